/*
 * Puts new contents under a file's name without exposing a half-written file. The main function
 * first resolves links, then looks at what the final name holds: streams are written in place, a
 * regular file or a free name goes through a temporary, and the rest is refused. On the temporary
 * path the order matters: fill, take over owner and mode, sync, close, rename, then sync the
 * folder. Errors travel as a false result plus an optional message, and the overload for a memory
 * buffer only supplies a writing callback.
 */
#include "Base/vnOSReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vnOS {

namespace {

// The folder part of path with its slash, or empty.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Returns false in every case so that callers can report and leave in one statement. The code is a
// parameter because cleanup calls made before reporting may overwrite errno.
bool fail(std::string* error, const std::string& what, int code) {
    if (error) *error = what + ": " + std::strerror(code);
    return false;
}

bool refuse(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Follows symbolic links from path to the name of what they finally name, which need not exist yet.
bool resolveLinks(std::string& path, std::string* error) {
    // A chain that has not ended after 40 links is treated as a loop and reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            return fail(error, "cannot look at \"" + path + "\"", errno);
        }
        if (!S_ISLNK(st.st_mode)) return true;
        // One byte more than the reported length, so that a result shorter than the buffer proves
        // the target was read whole; readlink cuts silently and adds no terminator. A reported
        // size of 0 gives 256 bytes.
        std::vector<char> target(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0) return fail(error, "cannot read the link \"" + path + "\"", errno);
            if (std::size_t(n) < target.size()) {
                const std::string to(target.data(), std::size_t(n));
                // A relative target counts from the folder of the link, not from the working
                // directory: /a/b pointing to c/d becomes /a/c/d.
                path = to.empty() || to[0] == '/' ? to : folderOf(path) + to;
                break;
            }
            target.resize(target.size() * 2);  // the link grew since lstat
        }
    }
    return fail(error, "cannot follow the links of \"" + path + "\"", ELOOP);
}

// A new file beside path, created exclusively; -1 and errno when none can be made.
int createBeside(const std::string& path, mode_t mode, std::string& created) {
    // The temporary must share the target's folder, because rename cannot move a file between file
    // systems.
    const std::size_t slash = path.rfind('/');
    const std::string folder = folderOf(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // These bits only make a collision unlikely; O_EXCL below is what guarantees that the file is
    // new.
    std::uint64_t bits = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (std::uint64_t(::getpid()) << 40) ^
                         std::uint64_t(reinterpret_cast<std::uintptr_t>(&created));
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each attempt steps to another value. Dropping the low 16 bits leaves 48, which fill
        // exactly the twelve hex digits of the suffix, so /d/a.txt gets a name like /d/.a.txt.<12
        // digits>.tmp.
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(bits >> 16));
        const std::string candidate = folder + "." + name + suffix;
        int fd;
        do {
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        // Only a name already taken is worth another try; other errors would meet the next name as
        // well.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Makes a rename in the folder durable; best effort.
void syncFolder(const std::string& path) {
    // A path without a slash has an empty folder part, which stands for the working directory.
    // Failures are ignored because the rename has already taken effect.
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Renaming over one of these would put a regular file in place of the pipe or device. Sockets and
// block devices are not included and end up refused by the caller.
bool isStream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// A FIFO or a device takes the bytes where it is.
bool writeInPlace(const std::string& path, const std::function<bool(int, const char*)>& write,
                  std::string* error) {
    int fd;
    do {
        // There is no O_CREAT, so a name that vanished is an error, and O_NOCTTY keeps a terminal
        // from becoming the controlling one.
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(error, "cannot open \"" + path + "\"", errno);
    struct stat st;
    // The name may have come to mean something else since the caller's lstat, so the type is
    // checked again on the descriptor itself before a byte is written.
    if (::fstat(fd, &st) != 0 || !isStream(st.st_mode)) {
        ::close(fd);
        return refuse(error, "\"" + path + "\" changed while it was opened");
    }
    const bool wrote = write(fd, path.c_str());
    // A close error is reported only when the callback succeeded; otherwise its own failure is the
    // one to report.
    if (::close(fd) != 0 && wrote) return fail(error, "cannot finish writing \"" + path + "\"", errno);
    return wrote || refuse(error, "writing \"" + path + "\" failed");
}

}  // namespace

bool replaceFileContents(const std::string& path,
                         const std::function<bool(int fd, const char* writtenPath)>& write,
                         std::string* error) {
    if (path.empty()) return refuse(error, "no file name to write");
    std::string target = path;
    if (!resolveLinks(target, error)) return false;

    struct stat old;
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    // ENOENT just means that a new file will be made.
    if (!exists && errno != ENOENT) return fail(error, "cannot look at \"" + target + "\"", errno);
    if (exists && S_ISDIR(old.st_mode)) return refuse(error, "\"" + target + "\" is a folder, not a file");
    if (exists && isStream(old.st_mode)) return writeInPlace(target, write, error);
    if (exists && !S_ISREG(old.st_mode)) return refuse(error, "\"" + target + "\" is not a regular file");

    // Readable by the owner alone until it takes the old file's bits.
    std::string temporary;
    // A new file gets 0666 less the umask, as an ordinary open would give it.
    const int fd = createBeside(target, exists ? 0600 : 0666, temporary);
    if (fd < 0) return fail(error, "cannot create a file beside \"" + target + "\"", errno);
    // Before the descriptor is closed: drops the temporary and says why (code 0: no system error).
    const auto abandon = [&](int code, const std::string& what) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return code ? fail(error, what, code) : refuse(error, what);
    };
    if (!write(fd, temporary.c_str())) return abandon(0, "writing \"" + target + "\" failed");
    if (exists) {
        struct stat now;
        if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            (void)::fchown(fd, old.st_uid, old.st_gid);  // only where allowed
        // Must follow fchown, which can clear the set-user and set-group bits. The mask drops the
        // file type and keeps the permission, set-id and sticky bits.
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return abandon(errno, "cannot keep the permissions of \"" + target + "\"");
    }
    // The data has to reach the disk before the rename, or a crash could leave the name pointing
    // at incomplete contents.
    if (::fsync(fd) != 0) return abandon(errno, "cannot write \"" + target + "\"");
    const int closed = ::close(fd);
    if (closed != 0) {
        // abandon cannot be used from here on, since it would close the descriptor a second time.
        // errno is saved before unlink can change it.
        const int code = errno;
        ::unlink(temporary.c_str());
        return fail(error, "cannot write \"" + target + "\"", code);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return fail(error, "cannot replace \"" + target + "\"", code);
    }
    syncFolder(target);
    return true;
}

bool replaceFileContents(const std::string& path, const void* data, std::size_t size, std::string* error) {
    const auto* bytes = static_cast<const char*>(data);
    return replaceFileContents(
        path,
        [&](int fd, const char*) {
            // write may take fewer bytes than offered, so the loop goes on from where it stopped.
            // With size 0 it does not run, and the file becomes empty.
            for (std::size_t done = 0; done < size;) {
                const ssize_t n = ::write(fd, bytes + done, size - done);
                if (n <= 0) return false;
                done += std::size_t(n);
            }
            return true;
        },
        error);
}

}  // namespace vnOS
