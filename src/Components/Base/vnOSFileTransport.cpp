/*
 * Carries out file and folder operations on local paths through POSIX and C stdio calls, and
 * supplies generic copy and move routines written against the transport interface. A folder copy
 * makes the destination folder and then goes through File::copyTo for each entry, which leads back
 * to the same routine for local children. A local move tries a rename first and falls back to copy
 * and remove. The answer to whether a name is a folder is cached after the first successful stat,
 * so code that changes the name also resets that cache.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Base/vnFilename.h"
#include "Base/vnOSFile.h"
#include "Base/vnOSSystem.h"

using vnString::IString;
using vnUtil::Error;

namespace vnOS {

namespace {

// The random letters of temporary names come from the C generator, seeded once while loading.
[[maybe_unused]] const bool kSeeded = [] {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return true;
}();

char randomLetter() { return static_cast<char>('a' + std::rand() % 25); }

// Takes a saved errno value, because calls made while cleaning up may overwrite errno before the
// result is built.
Error openFailure(int error) {
    if (error == ENOENT) return fileError(ErrFileDoesNotExist);
    if (error == EEXIST) return fileError(ErrFileExists);
    return fileError(ErrIO);
}

const char* systemText(int error) {
    const char* text = std::strerror(error);
    return text && *text ? text : "unknown error";
}

// The folder part of a name, or the temporary folder when it has none; ends with '/'.
std::string folderOf(const LocalFileTransport& transport) {
    std::string folder = transport.getDirectory().asCString();
    if (folder.empty()) {
        Filename temporary;
        getTemporaryDirectory(temporary);
        folder = temporary.path.asCString();
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// Generic operations ---------------------------------------------------------

FileTransport::~FileTransport() = default;

Error FileTransport::openTemporary(std::int32_t mode) {
    return Error(-1, "This function is not implemented. mode=%d", mode);
}

Error FileTransport::createTemporaryDirectory() {
    return Error(-1, "%s", "This function is not implemented.");
}

Error FileTransport::createDirectories() { return Error(-1, "%s", "This function is not implemented."); }

Error FileTransport::getOwnerAndGroup(FileInfo& info) {
    info.owner = "Unknown";
    info.group = "Unknown";
    return Error(-1, "%s", "This function still not supported.");
}

Error FileTransport::copyTo(FileTransport& other) {
    if (isOpen() || other.isOpen()) return fileError(ErrFileOpen);
    // Opening the destination for writing truncates it, so a file copied onto its own name would
    // be emptied before the first read.
    if (getName() == other.getName()) return fileError(ErrNoOverwritePermission);
    if (isDirectory()) {
        Error created = other.createDirectory();
        // A destination folder that is already there is accepted and the entries are merged into
        // it. If the existing thing is not a folder, copyContents reports ErrNotDirectory.
        if (created.code != 0 && created.code != ErrFileExists) return created;
        return copyContents(other, false);
    }
    // The source is opened first, so a missing or unreadable source leaves the destination as it was.
    Error opened = open(kModeRead | 2);
    if (opened.code != 0) return opened;
    if (other.open(kModeCopyDestination | kModeWrite).code != 0) {
        // The source is already open here and has to be released before the early return.
        close();
        return fileError(ErrIO);
    }
    Error first;
    unsigned char block[4096];
    for (;;) {
        std::uint32_t count = 0;
        Error readResult = read(block, sizeof block, &count);
        if (readResult.code != 0 && readResult.code != ErrEndOfFile) {
            first = readResult;
            break;
        }
        // The last bytes can arrive together with ErrEndOfFile, so they are written before the end
        // test below. A local file of 5000 bytes gives 4096 bytes with success, then 904 bytes
        // with ErrEndOfFile. One of exactly 4096 bytes ends with a second read that returns no
        // bytes.
        if (count > 0) {
            Error written = other.write(block, count, nullptr);
            if (written.code != 0) {
                first = written;
                break;
            }
        }
        if (readResult.code == ErrEndOfFile) break;
    }
    // Both ends are closed whether or not the loop failed. The first failure in the order
    // transfer, source, destination is the one returned.
    Error closedSource = close();
    Error closedDestination = other.close();
    if (first.code != 0) return first;
    if (closedSource.code != 0) return closedSource;
    return closedDestination;
}

Error FileTransport::copyContents(FileTransport& other, bool removeSource) {
    if (!isDirectory() || !other.isDirectory()) return fileError(ErrNotDirectory);
    vn::vector<IString> names;
    Error listed = list(names, false);
    if (listed.code != 0) return listed;
    const IString source = getName();
    const IString destination = other.getName();
    Error first;
    for (const IString& entry : names) {
        // Local listings contain these two entries; following them would copy the folder into
        // itself or climb to its parent.
        if (entry == IString(L".") || entry == IString(L"..")) continue;
        IString from = source;
        if (from.isEmpty() || from[from.length() - 1] != getSeparator()) from += getSeparator();
        from += entry;
        IString to = destination;
        if (to.isEmpty() || to[to.length() - 1] != other.getSeparator()) to += other.getSeparator();
        to += entry;
        File fromFile(from);
        File toFile(to);
        Error result =
            (fromFile.transport && toFile.transport) ? fromFile.copyTo(toFile) : fileError(ErrNotImplemented);
        if (result.code == 0 && removeSource) result = fromFile.remove(kRemoveNoRecursion);
        // A failing entry does not stop the remaining ones; the first error is kept for the
        // caller.
        if (result.code != 0 && first.code == 0) first = result;
    }
    return first;
}

Error FileTransport::moveTo(FileTransport& other) {
    if (isOpen()) return fileError(ErrFileOpen);
    if (getName() == other.getName()) return fileError(ErrNoOverwritePermission);
    Error copied = copyTo(other);
    if (copied.code != 0) return copied;
    // The source goes only after the whole copy succeeded, so a failed copy leaves it in place.
    return remove();
}

FileTransportFactory::~FileTransportFactory() = default;

// Local transport -------------------------------------------------------------

LocalFileTransport::LocalFileTransport(const IString& path) : name(path) {}

LocalFileTransport::~LocalFileTransport() { close(); }

// Read with text is 4 | 1 and gives "r"; read with low bits 2 is 6 and gives "rb"; copy
// destination with write is 40 and gives "wb". Append replaces the letters chosen before it and
// gives "a+" or "a+b". The copy-destination bit itself adds no letter. The result points into the
// caller's buffer.
const char* LocalFileTransport::openMode(std::int32_t mode, char (&buffer)[8]) {
    std::string text;
    if (mode & kModeRead) text = "r";
    if (mode & kModeWrite) text += "w";
    if (mode & kModeAppend) text = "a+";
    if ((mode & 3) != kModeText) text += "b";
    std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

Error LocalFileTransport::read(void* buffer, std::uint32_t length, std::uint32_t* count) {
    if (!file) return fileError(ErrIO);
    const std::size_t n = std::fread(buffer, 1, length, file);
    // The count is stored before the end and error tests, so a short last read hands over both its
    // bytes and ErrEndOfFile. Callers must use the count before acting on the code.
    if (count) *count = static_cast<std::uint32_t>(n);
    if (std::feof(file)) return fileError(ErrEndOfFile);
    // A failing read is reported, so a copy cannot loop on it forever.
    if (std::ferror(file)) return fileError(ErrIO);
    return Error();
}

Error LocalFileTransport::write(const void* buffer, std::uint32_t length, std::uint32_t* count) {
    if (!file) return fileError(ErrIO);
    const std::size_t n = std::fwrite(buffer, 1, length, file);
    if (count) *count = static_cast<std::uint32_t>(n);
    if (n < length) return fileError(ErrIO);
    return Error();
}

Error LocalFileTransport::open(std::int32_t mode) {
    char buffer[8];
    const char* cMode = openMode(mode, buffer);
    // A transport holds one stream at a time; the former one is closed here, otherwise its handle
    // would be lost.
    close();
    file = std::fopen(name.asCString(), cMode);
    if (!file) return openFailure(errno);
    return Error();
}

Error LocalFileTransport::openTemporary(std::int32_t mode) {
    char buffer[8];
    const char* cMode = openMode(mode, buffer);
    close();
    const std::string folder = folderOf(*this);
    Filename parts(name);
    std::string prefix = IString(parts.getBaseName(), parts.getExtension()).asCString();
    // With process id 1234 the fallback prefix is VNTMP1234, to which mkstemp's six letters are
    // added.
    if (prefix.empty() || prefix == ".") prefix = "VNTMP" + std::to_string(getpid());
    int error = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string path = folder + prefix + "XXXXXX";
        // mkstemp overwrites the six X characters in place and creates the file, so each attempt
        // starts from a freshly built path.
        const int fd = mkstemp(path.data());
        if (fd >= 0) {
            file = fdopen(fd, cMode);
            if (file) {
                // The transport takes on the path really created, and the cached folder answer for
                // the old name is dropped.
                name = IString(path.c_str());
                statDone = false;
                return Error();
            }
            // Saved first, since close and unlink may change errno.
            error = errno;
            ::close(fd);
            // mkstemp has already created the file, so it is deleted again when no stream could be
            // attached to it.
            unlink(path.c_str());
            break;
        }
        error = errno;
        // Only a name clash justifies another try, this time with five random letters as the
        // prefix. Other errors would come back on the next attempt as well.
        if (error != EEXIST) break;
        prefix.clear();
        for (int i = 0; i < 5; ++i) prefix += randomLetter();
    }
    return openFailure(error);
}

// May be called repeatedly: the pointer is cleared, so the destructor and the opening methods can
// call it without checking.
Error LocalFileTransport::close() {
    if (file) std::fclose(file);
    file = nullptr;
    return Error();
}

Error LocalFileTransport::createDirectory() {
    if (mkdir(name.asCString(), 0777) == 0) return Error();
    return fileError(errno == EEXIST ? ErrFileExists : ErrIO);
}

Error LocalFileTransport::createTemporaryDirectory() {
    const std::string folder = folderOf(*this);
    int error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string path = folder;
        for (int i = 0; i < 10; ++i) path += randomLetter();
        name = IString(path.c_str());
        statDone = false;
        // isDirectory returns this value when stat fails, so it must not keep the answer for the
        // former name.
        isDir = false;
        if (mkdir(path.c_str(), 0777) == 0) return Error();
        error = errno;
    }
    return fileError(error == EEXIST ? ErrFileExists : ErrIO);
}

Error LocalFileTransport::createDirectories() {
    // An existing folder ends the recursion, so only the missing part of the path is created.
    if (isDirectory()) return Error();
    const std::int32_t cut = name.rfind(L'/');
    // For "a/b/c" the calls go up through "a/b" to "a", then create "a", "a/b" and "a/b/c" on the
    // way back. A cut of 0, as in "/a", leaves only the root above, and a negative cut means there
    // is no parent part.
    if (cut > 0) {
        LocalFileTransport parent(IString(name, 0, cut));
        Error made = parent.createDirectories();
        if (made.code != 0) return made;
    }
    return createDirectory();
}

Error LocalFileTransport::list(vn::vector<IString>& names, bool fullPaths) {
    names.clear();
    IString folder = name;
    if (folder.isEmpty() || folder[folder.length() - 1] != L'/') folder += L'/';
    DIR* dir = opendir(folder.asCString());
    // A folder that cannot be opened gives an empty list and success, so a good result does not
    // prove that the folder exists.
    if (!dir) return Error();
    // readdir also delivers "." and "..", and they stay in the list; callers that descend must
    // skip them.
    while (const dirent* entry = readdir(dir)) {
        IString entryName(entry->d_name);
        names.push_back(fullPaths ? IString(folder, entryName) : entryName);
    }
    closedir(dir);
    return Error();
}

Error LocalFileTransport::moveTo(FileTransport& other) {
    FileInfo mine;
    Error queried = getInfo(mine);
    if (queried.code != 0) return queried;
    FileInfo theirs;
    // If this query fails, theirs keeps its defaults with exists false, and the destination is
    // treated as absent.
    other.getInfo(theirs);
    if (!mine.exists) return fileError(ErrFileDoesNotExist);
    // Rename needs two local paths, and it cannot replace a folder with a file or a file with a
    // folder, so such pairs go to the generic move.
    if (getKind() == other.getKind() && (mine.isDirectory == theirs.isDirectory || !theirs.exists)) {
        // Rename fails between file systems, for example; the generic copy and remove then takes
        // over.
        if (std::rename(name.asCString(), other.getName().asCString()) == 0) return Error();
    }
    return FileTransport::moveTo(other);
}

bool LocalFileTransport::isSymbolicLink() const {
    struct stat status;
    // lstat describes the link itself, where stat would follow it and describe the target.
    return lstat(name.asCString(), &status) == 0 && S_ISLNK(status.st_mode);
}

Error LocalFileTransport::remove() {
    // A link is unlinked even when it points to a folder; the folder it names stays.
    struct stat status;
    const bool folder = lstat(name.asCString(), &status) == 0 && S_ISDIR(status.st_mode);
    if (folder) {
        if (rmdir(name.asCString()) == 0) return Error();
        // POSIX lets rmdir report a folder that still has entries with either of these two codes.
        return fileError(errno == ENOTEMPTY || errno == EEXIST ? ErrDirectoryNotEmpty : ErrIO);
    }
    if (unlink(name.asCString()) == 0) return Error();
    return fileError(ErrIO);
}

bool LocalFileTransport::isDirectory() {
    // Only a successful stat is cached. A path that was missing is asked for again, so a folder
    // created after a first negative answer is still recognised.
    if (!statDone) {
        std::string path = name.asCString();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat status;
        if (stat(path.c_str(), &status) == 0) {
            statDone = true;
            isDir = S_ISDIR(status.st_mode);
        }
    }
    return isDir;
}

IString LocalFileTransport::getDirectory() const {
    const std::int32_t cut = name.rfind(L'/');
    // The final separator is kept: "/a/b.txt" gives "/a/". A name without a separator gives an
    // empty string, which folderOf takes as the sign to use the temporary folder.
    return cut < 0 ? IString() : IString(name, 0, cut + 1);
}

IString LocalFileTransport::getFileName() const {
    const std::int32_t cut = name.rfind(L'/');
    return cut < 0 ? IString() : IString(name, cut + 1, -1);
}

Error LocalFileTransport::getInfo(FileInfo& info) {
    struct stat status;
    if (stat(name.asCString(), &status) != 0) {
        // A missing name, or a path that runs through something other than a folder, counts as an
        // answer: success with exists left false. Other failures are reported as errors.
        if (errno == ENOENT || errno == ENOTDIR) return Error();
        return Error(ErrIO, "%s", systemText(errno));
    }
    info.isDirectory = S_ISDIR(status.st_mode);
    info.isFile = S_ISREG(status.st_mode);
    // Devices, sockets and pipes count as not existing here, though their size and times are still
    // filled in.
    info.exists = info.isDirectory || info.isFile;
    info.size = status.st_size;
    info.modificationTime = static_cast<std::int32_t>(status.st_mtime);
    info.changeTime = static_cast<std::int32_t>(status.st_ctime);
    if (info.exists) {
        info.readable = access(name.asCString(), R_OK) == 0;
        info.writable = access(name.asCString(), W_OK) == 0;
    }
    return Error();
}

Error LocalFileTransport::getOwnerAndGroup(FileInfo& info) {
    info.owner = "Unknown";
    info.group = "Unknown";
    return Error(-1, "Failed to query Owner/Group of %s", name.asCString());
}

FileTransport* LocalFileTransportFactory::createTransport(const IString& name) {
    const std::int32_t colon = name.find(L':');
    if (colon >= 0 && IString(name, 0, colon) == IString(L"file")) {
        IString path(name, colon + 1, -1);
        path.stripLeading(L'/');
        path.prepend(L'/');
        return new LocalFileTransport(path);
    }
    return new LocalFileTransport(name);
}

}  // namespace vnOS
