#include "Application/Fab/akUIFabPresets.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Base/vnFilename.h"
#include "Resources/akPLSTLua.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"

namespace akUI {

const char* const kMfgPresetsFile = "PyxoLumetraPresets.lua";

namespace {

std::string plain(const vnString::IString& path) { return path.asCStringWith(vnString::kConvertPlain); }

// What tells one version of a file from another: a change writes new
// bytes (time, size) or replaces the file (device, inode).
struct Version {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};

    bool operator==(const Version& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The version of the regular file at path; false when there is none.
bool versionOf(const std::string& path, Version& version) {
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    version = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    return true;
}

// The presets of one copy; false when it does not read as an array of
// preset dictionaries.
bool readPresets(const vnString::IString& path, vn::vector<FabPreset>& presets) {
    vn::Reference<akPLST::Item> root;
    try {
        akPLST::readLuaFile(root, path);
    } catch (const std::exception&) {
        return false;
    }
    vn::Reference<const akPLST::Array> array = akPLST::asConstArray(vn::Reference<const akPLST::Item>(root));
    if (!array) return false;
    vn::vector<FabPreset> read;
    read.reserve(array->size());
    for (int i = 0; i < array->size(); ++i) {
        FabPreset preset;
        if (!akPLST::ElementIO<FabPreset>::read(preset, array->get(i).get())) return false;
        read.push_back(preset);
    }
    presets = std::move(read);
    return true;
}

// What one version of one copy gave.
struct Read {
    std::string path;
    Version version;
    bool readable = false;
    vn::vector<FabPreset> presets;
};

// Issue 192: the list was read at every use (a slicing's match, a preset
// chosen, each method), four times for one drive line. Each copy is read
// once per version; main thread only.
Read& lastRead(bool user) {
    static Read reads[2];
    return reads[user ? 1 : 0];
}

// The copy at path as last read, read again when it has changed since;
// null when there is no file.
const Read* readCopy(const vnString::IString& path, bool user) {
    const std::string name = plain(path);
    Version version;
    if (path.isEmpty() || !versionOf(name, version)) return nullptr;
    Read& read = lastRead(user);
    if (read.path == name && read.version == version) return &read;
    read = Read{name, version, false, {}};
    read.readable = readPresets(path, read.presets);
    if (!read.readable) {
        read.presets.clear();
        if (user)
            std::fprintf(stderr, "The presets file %s cannot be read; the built-in presets are used\n",
                         name.c_str());
        else
            std::fprintf(stderr, "The presets file %s cannot be read\n", name.c_str());
    }
    return &read;
}

// The list, and whether a user copy exists that did not read.
vn::vector<FabPreset> load(bool& damagedUserCopy) {
    damagedUserCopy = false;
    if (const Read* user = readCopy(getUserPresetsPath(), true)) {
        if (user->readable) return user->presets;
        damagedUserCopy = true;
    }
    const Read* fallback = readCopy(getDefaultPresetsPath(), false);
    return fallback ? fallback->presets : vn::vector<FabPreset>();
}

// Stores the changed list; a damaged user copy is kept aside first.
bool store(const vn::vector<FabPreset>& presets, bool damagedUserCopy) {
    const vnString::IString user = getUserPresetsPath();
    if (user.isEmpty()) return false;
    if (damagedUserCopy) {
        std::error_code error;
        std::filesystem::rename(plain(user), plain(user) + ".bad", error);
    }
    return saveMfgPresets(presets);
}

bool inList(int index, const vn::vector<FabPreset>& presets) {
    return index >= 0 && index < int(presets.size());
}

}  // namespace

vnString::IString getUserPresetsPath() {
    akRES::ImageIO* images = akSupport::CallInfo::current().get<akRES::ImageIO>();
    if (!images) return vnString::IString();
    const vnString::IString folder = images->getApplicationSupportFolder();
    if (folder.isEmpty()) return vnString::IString();
    return vnOS::Filename::join(folder, vnString::IString(kMfgPresetsFile));
}

vnString::IString getDefaultPresetsPath() {
    akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>();
    if (!loader) return vnString::IString();
    return akRES::makeFilename(loader->getUIFolder(), vnString::IString(kMfgPresetsFile)).path;
}

vn::vector<FabPreset> loadMfgPresets() {
    bool damaged = false;
    return load(damaged);
}

bool saveMfgPresets(const vn::vector<FabPreset>& presets) {
    const vnString::IString user = getUserPresetsPath();
    if (user.isEmpty()) return false;
    vn::Reference<akPLST::Item> root;
    akPLST::convert(root, presets);
    std::string problem;
    if (akPLST::writeLuaFile(user, root, &problem)) return true;
    std::fprintf(stderr, "The presets file %s cannot be written: %s\n", plain(user).c_str(), problem.c_str());
    return false;
}

bool addStoredMfgPreset(const FabPreset& preset) {
    // Copied first: the argument may be an element of a list being replaced.
    const FabPreset added = preset;
    bool damaged = false;
    vn::vector<FabPreset> presets = load(damaged);
    presets.push_back(added);
    return store(presets, damaged);
}

bool deleteStoredMfgPreset(int index) {
    bool damaged = false;
    vn::vector<FabPreset> presets = load(damaged);
    // The shipped stock stays: the order flow asks for it by index.
    if (!inList(index, presets) || presets[index].builtin) return false;
    presets.erase(presets.begin() + index);
    return store(presets, damaged);
}

bool modifyStoredMfgPreset(int index, const FabPreset& preset) {
    const FabPreset changed = preset;
    bool damaged = false;
    vn::vector<FabPreset> presets = load(damaged);
    if (!inList(index, presets)) return false;
    presets[index] = changed;
    return store(presets, damaged);
}

}  // namespace akUI
