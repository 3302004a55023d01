/*
 * Answers lookups of preset names and colours from one process-wide cache of a parsed Lua property
 * list. The public lookups go through current(), which decides from the clock and the file's
 * status whether the cached result still holds, and parses again if not. Each parse yields the
 * property list itself, which loadMaterialPresets() clones for callers, and a flat list that the
 * name and colour lookups scan. The cache has no lock, and the reference current() returns shows
 * new contents once a later call refreshes it.
 */
#include "Document/Fabrication/akDMAMaterialPresets.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>

#include <cstdint>
#include <vector>

#include "Base/vnFilename.h"
#include "Resources/PropertyList/akPLST.h"
#include "Resources/akPLSTLua.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace akDMA {

namespace {

struct Preset {
    vnString::CString name;
    vnUtil::Color face;
    vnUtil::Color edge;
};

// What one version of one file gave.
struct Cache {
    // Also true for a missing or malformed file, so that the empty answer is cached like a good
    // one.
    bool filled = false;
    vnString::CString path;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    // No real file has size -1, so a file that appears after a failed look is always parsed.
    std::int64_t size = -1;
    vn::Reference<akPLST::Array> presets;  // null: no presets
    std::vector<Preset> list;
    // Carried over whenever the cache is replaced, so it counts over the whole run.
    int parses = 0;
    std::int64_t checkedAt = 0;  // clock time of the last look at the file
};

// A file is looked at again at most this often: a look costs a system
// call, and colours are asked for on every frame.
constexpr std::int64_t kRecheckMilliseconds = 500;

std::function<std::int64_t()>& clock() {
    static std::function<std::int64_t()> c;
    return c;
}

std::int64_t now() {
    if (clock()) return clock()();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Cache& cache() {
    static Cache c;
    return c;
}

// The "diffuse" colour of the preset's dictionary under key; opaque black
// when anything on the way is missing or of the wrong kind.
vnUtil::Color colourOf(const vn::Reference<const akPLST::Dictionary>& preset, const char* key) {
    vnUtil::Color colour;
    vn::Reference<const akPLST::Dictionary> look = akPLST::asConstDictionary(preset->get(key));
    if (!look) return colour;
    vn::Reference<const akPLST::Array> diffuse = akPLST::asConstArray(look->get("diffuse"));
    if (!diffuse || diffuse->size() < 4) return colour;
    // All four are checked before converting, so a bad channel gives plain black and not a
    // half-filled colour.
    for (int i = 0; i < 4; ++i)
        if (!akPLST::asConstDouble(diffuse->get(i))) return colour;
    akPLST::convert(colour, vn::Reference<const akPLST::Item>(diffuse.get()));
    return colour;
}

// The presets of a parsed root; false for a malformed one.
bool readPresets(const vn::Reference<akPLST::Item>& root, std::vector<Preset>& out) {
    vn::Reference<akPLST::Array> array = akPLST::asArray(root);
    if (!array) return false;
    for (int i = 0; i < array->size(); ++i) {
        vn::Reference<const akPLST::Dictionary> preset =
            akPLST::asConstDictionary(vn::Reference<const akPLST::Item>(array->get(i).get()));
        vn::Reference<const akPLST::String> name =
            preset ? akPLST::asConstString(preset->get("name")) : vn::Reference<const akPLST::String>();
        // One bad element rejects the whole file: if the third of five has no name, two are
        // already in out, and the caller must clear them.
        if (!name) return false;
        Preset p;
        akPLST::convert(p.name, vn::Reference<const akPLST::Item>(name.get()));
        p.face = colourOf(preset, "face");
        p.edge = colourOf(preset, "edge");
        out.push_back(p);
    }
    return true;
}

// The presets of the current file, parsed again only when the file changed.
const Cache& current() {
    Cache& c = cache();
    const akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>();
    if (!loader) {
        // With filled false, the next call that has a loader looks at the file at once, whatever
        // the time.
        c = Cache{false, {}, 0, 0, -1, {}, {}, c.parses, 0};
        return c;
    }
    // The file's name is worked out again only when the folder changes.
    static vnString::IString sFolder, path;
    static vnString::CString narrow;
    const vnString::IString folder = loader->getDMDFolder();
    // The empty test covers the first call, when a default sFolder could equal the loader's
    // folder.
    if (narrow.empty() || !(folder == sFolder)) {
        sFolder = folder;
        path = vnOS::Filename::join(folder, vnString::IString("FabMaterials.lua"));
        narrow = vnString::CString(path.asCString());
    }
    const std::int64_t time = now();
    // After a look at 1000 ms, a call at 1499 reuses the cache and one at 1500 looks again. A
    // negative difference, possible once the clock is replaced, also forces a look.
    if (c.filled && c.path == narrow && time - c.checkedAt >= 0 && time - c.checkedAt < kRecheckMilliseconds)
        return c;
    struct stat status {};
    if (stat(narrow.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        c = Cache{true, narrow, 0, 0, -1, {}, {}, c.parses, time};
        return c;
    }
    // Set before the comparison, so an unchanged file also starts a new waiting period.
    c.checkedAt = time;
    if (c.filled && c.path == narrow && c.seconds == status.st_mtim.tv_sec &&
        c.nanoseconds == status.st_mtim.tv_nsec && c.size == status.st_size)
        return c;
    // The stamp comes from before the read, so a later write that alters time or size is noticed
    // at the next look.
    Cache fresh{true,         narrow, status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_size, {}, {},
                c.parses + 1, time};
    vn::Reference<akPLST::Item> root;
    akPLST::readLuaFile(root, path);
    if (readPresets(root, fresh.list))
        fresh.presets = akPLST::asArray(root);
    else
        fresh.list.clear();
    // A malformed file is stored too, with null presets and its stamp, and is not parsed again
    // until it changes.
    c = fresh;
    return c;
}

}  // namespace

vn::Reference<akPLST::Array> loadMaterialPresets() {
    const Cache& c = current();
    if (!c.presets) return vn::Reference<akPLST::Array>();
    // A copy: callers may change what they get.
    vn::Reference<akPLST::Item> copy;
    c.presets->clone(copy);
    return akPLST::asArray(copy);
}

void collectMaterialNames(vn::vector<vnString::CString>& names, const vn::Reference<akPLST::Array>& presets) {
    names.clear();
    if (!presets) return;
    for (int i = 0; i < presets->size(); ++i) {
        vnString::CString name;
        if (vn::Reference<akPLST::Dictionary> preset = akPLST::asDictionary(presets->get(i)))
            akPLST::convert(name, vn::Reference<const akPLST::Item>(preset->get("name").get()));
        // An element that is no dictionary still adds an empty name, so names[i] belongs to
        // presets[i].
        names.push_back(name);
    }
}

vn::vector<vnString::CString> getMaterialNames() {
    vn::vector<vnString::CString> names;
    for (const Preset& p : current().list) names.push_back(p.name);
    return names;
}

vnString::CString getMaterialPresetName(int index) {
    // An index holds only for the file version it came from; an edited file may put another preset
    // there.
    const std::vector<Preset>& list = current().list;
    return index >= 0 && std::size_t(index) < list.size() ? list[std::size_t(index)].name
                                                          : vnString::CString();
}

int findMaterialPreset(const vnString::CString& name) {
    const std::vector<Preset>& list = current().list;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i);
    return -1;
}

vnUtil::Color getMaterialPresetColours(const vnString::CString& name, int selector) {
    // With duplicate names the first wins, as in findMaterialPreset().
    for (const Preset& p : current().list)
        if (p.name == name) return selector == 1 ? p.edge : p.face;
    return vnUtil::Color{0.0f, 0.0f, 0.0f, 1.0f};
}

// Reads the cache directly, so asking for the count never causes a parse.
int materialPresetParses() { return cache().parses; }

void setMaterialPresetClock(std::function<std::int64_t()> milliseconds) { clock() = std::move(milliseconds); }

}  // namespace akDMA
