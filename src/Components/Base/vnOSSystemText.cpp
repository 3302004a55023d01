/*
 * Finds the folder of the running executable, creates uniquely named temporary files and formats
 * identifiers as text. The executable's path is read once, when the singleton is first used. A
 * temporary name combines a prefix, the process id and random characters in the folder picked by
 * getTemporaryDirectory, and is claimed by creating the file. The folder override and the name
 * source are process-wide and unlocked, so set them before threads ask for names.
 */
#include "Base/vnOSSystem.h"

#include "Base/vnFilename.h"
#include "Base/vnString.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace vnOS {

// Application folder ------------------------------------------------------

ApplicationInfo& ApplicationInfo::instance() {
    static ApplicationInfo info;
    return info;
}

ApplicationInfo::ApplicationInfo() : mDirectory(new vnString::IString) {
    char path[PATH_MAX + 1];
    // readlink writes no terminator, so the buffer has one byte more than the limit passed here,
    // for the zero stored at path[n].
    ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return;  // nothing reported: the folder stays empty
    path[n] = 0;
    Filename executable{vnString::IString(path)};
    *mDirectory = executable.getDirectory();
}

ApplicationInfo::~ApplicationInfo() { delete mDirectory; }

const vnString::IString& ApplicationInfo::getApplicationDirectory() { return *mDirectory; }

// Temporary folder and names ------------------------------------------------

namespace {

vnString::IString& temporaryDirectory() {
    static vnString::IString folder;
    return folder;
}

std::uint64_t systemRandom() {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
}

TempNameSource sNameSource = systemRandom;

constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAttempts = 100;

}  // namespace

void setTemporaryDirectory(const vnString::IString& path) { temporaryDirectory() = path; }

void getTemporaryDirectory(Filename& filename) {
    if (!temporaryDirectory().isEmpty()) {
        filename = temporaryDirectory();
    } else if (const char* tmp = std::getenv("TMPDIR")) {
        filename = vnString::IString(tmp);
    } else {
        filename = vnString::IString(L"/usr/tmp");
    }
}

void setTempNameSource(TempNameSource source) { sNameSource = source ? source : systemRandom; }

void getTempFilename(Filename& filename, const vnString::IString& suffix) {
    getTempFilename(filename, suffix, vnString::IString(L"VNTMP"));
}

void getTempFilename(Filename& filename, const vnString::IString& suffix, const vnString::IString& prefix) {
    Filename folder;
    getTemporaryDirectory(folder);

    vnString::IString stem;
    stem.format("%S.%d", prefix.c_str(), static_cast<int>(getpid()));

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        vnString::IString name(stem);
        // Each attempt draws new bits and takes six base-62 digits, lowest first: 63 gives 63 % 62
        // = 1, then 63 / 62 = 1, then zeros, hence BBAAAA. With process id 1234 and suffix txt,
        // the default prefix yields VNTMP.1234BBAAAA.txt.
        std::uint64_t bits = sNameSource();
        for (int i = 0; i < 6; ++i, bits /= 62) name += static_cast<wchar_t>(kNameChars[bits % 62]);
        if (!suffix.isEmpty()) {
            name += L'.';
            name += suffix;
        }
        vnString::IString path = Filename::join(folder.path, name);
        // Exclusive creation: an existing file or a planted symlink (even a
        // dangling one) makes open fail instead of being followed.
        int fd = ::open(path.asCString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays on disk to hold the name, so removing it is left to the caller.
            filename = path;
            return;
        }
        // Only a taken name is worth another draw; a missing folder or denied access would fail
        // again with any name.
        if (errno != EEXIST) break;
    }
    // An empty filename is how the caller learns of failure.
    filename = vnString::IString();
}

// Unique identifiers ----------------------------------------------------------

vnString::CString Uuid::asString() const {
    vnString::CString text;
    text.format("%08x-%08x-%08x-%08x", getWord(0), getWord(1), getWord(2), getWord(3));
    return text;
}

}  // namespace vnOS
