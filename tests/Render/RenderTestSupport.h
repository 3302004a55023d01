/*
 * Supplies scratch files, fixture bytes and a count of logged lines. LogCapture puts its file in a
 * TempFolder of its own and points channel 0 of the shared message log there, so two captures must
 * not overlap.
 */
#pragma once

// Helpers of the image tests: a temporary folder, whole-file reads and a
// capture of the message log's console channel.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/vnOSMessageLog.h"
#include "Base/vnString.h"

namespace render_test {

using Bytes = std::vector<unsigned char>;

class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a modifiable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "renderXXXXXX").string();
        mPath = mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

inline Bytes readFile(const std::string& path) {
    // A file that cannot be opened gives empty bytes, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fixture of tests/Render/data.
inline Bytes fixture(const std::string& name) { return readFile(std::string(RENDER_TEST_DATA) + "/" + name); }

// Sends the console channel to a file while it lives.
class LogCapture {
public:
    LogCapture() : mPath(mFolder.file("log.txt")) {
        vnOS::MessageLog::instance()[0].open(vnString::IString(mPath.c_str()), false);
    }
    ~LogCapture() { vnOS::MessageLog::instance()[0].open(vnString::IString("/dev/stderr"), false); }
    int lines() {
        // Moves the channel off the file before reading it. This ends the capture, so later
        // messages are not counted.
        vnOS::MessageLog::instance()[0].open(vnString::IString("/dev/stderr"), false);
        int n = 0;
        for (unsigned char c : readFile(mPath)) n += c == '\n';
        return n;
    }

private:
    // Must stay declared before mPath, whose initializer asks this folder for a file name.
    TempFolder mFolder;
    std::string mPath;
};

}  // namespace render_test
