#pragma once

// Sends message channel 0 (where debug channels print) to a file while it
// lives and gives back what was printed.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Base/vnOSMessageLog.h"
#include "Base/vnString.h"

class LogCapture {
public:
    LogCapture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/logcaptureXXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) close(fd);
        mPath = pattern;
        vnOS::MessageLog::instance()[0].open(vnString::IString(mPath.c_str()), false);
    }
    ~LogCapture() {
        finish();
        unlink(mPath.c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything printed so far; ends the capture.
    std::string text() {
        finish();
        std::ifstream in(mPath);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    void finish() { vnOS::MessageLog::instance()[0].open(vnString::IString(L"-"), false); }

    std::string mPath;
};
