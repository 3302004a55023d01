#include "Document/Fabrication/akDMAOutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace akDMA {

namespace {

// The folder part of a path with its separator, "" for a bare name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// mkstemp gives 0600; a finished plan gets the mode a new file would.
void giveDefaultMode(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : mTarget(target) {
    std::string pattern = folderOf(target);
    pattern.append(".plan-XXXXXX");
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    giveDefaultMode(fd);
    mStream = fdopen(fd, "w");
    if (!mStream) {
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
        if (std::ferror(mStream)) mFailed = true;
        if (std::fclose(mStream) != 0) mFailed = true;
        mStream = nullptr;
    }
    return ok() && !mFailed;
}

bool OutputFile::commit() {
    const bool written = close();
    if (!written || std::rename(mTemporary.c_str(), mTarget.c_str()) != 0) {
        if (!mTemporary.empty()) unlink(mTemporary.c_str());
        mTemporary.clear();
        return false;
    }
    mTemporary.clear();
    return true;
}

}  // namespace akDMA
