/*
 * Creates a temporary file beside the target, offers it as a stream, and moves it over the target
 * on commit. A non-empty mTemporary means the object still has a file to rename or remove. close()
 * keeps a failure in mFailed, so commit() does not rename after an earlier bad close.
 */
#include "Document/Fabrication/akDMAOutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace akDMA {

namespace {

// The folder part of a path with its separator, "" for a bare name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// mkstemp gives 0600; a finished plan gets the mode a new file would.
void giveDefaultMode(int fd) {
    // The mask can be read only by setting it, hence the second call; a mask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : mTarget(target) {
    std::string pattern = folderOf(target);
    pattern.append(".plan-XXXXXX");
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        mError = std::strerror(errno);
        return;
    }
    giveDefaultMode(fd);
    mStream = fdopen(fd, "w");
    if (!mStream) {
        // Taken before close and unlink can change errno.
        mError = std::strerror(errno);
        ::close(fd);
        unlink(pattern.c_str());
        return;
    }
    mTemporary = pattern;
}

OutputFile::~OutputFile() {
    close();
    if (!mTemporary.empty()) unlink(mTemporary.c_str());
}

bool OutputFile::close() {
    if (mStream) {
        // Cleared so that an old code is not reported as the reason for this failure.
        errno = 0;
        if (std::ferror(mStream)) mFailed = true;
        if (std::fclose(mStream) != 0) mFailed = true;
        if (mFailed && mError.empty()) mError = errno ? std::strerror(errno) : "a write failed";
        mStream = nullptr;
    }
    return ok() && !mFailed;
}

bool OutputFile::commit() {
    bool written = close();
    if (written && std::rename(mTemporary.c_str(), mTarget.c_str()) != 0) {
        if (mError.empty()) mError = std::strerror(errno);
        written = false;
    }
    if (!written && !mTemporary.empty()) unlink(mTemporary.c_str());
    // Renamed or removed, the name is done with, so the destructor must not unlink it.
    mTemporary.clear();
    return written;
}

}  // namespace akDMA
