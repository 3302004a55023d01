#pragma once

// Sends message channel 0 (where debug channels print) to a file for the
// lifetime of the capture and gives back what was printed.

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Base/vnOSMessageLog.h"
#include "Base/vnString.h"
#include "Support/akDebug.h"

class TraceCapture {
public:
    TraceCapture() {
        akSupport::debugChannels();  // opens channel 0 on stderr first
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/supporttraceXXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) close(fd);
        mPath = pattern;
        vnOS::MessageLog::instance()[0].open(vnString::IString(mPath.c_str()), false);
    }
    ~TraceCapture() {
        finish();
        unlink(mPath.c_str());
    }

    // Everything printed so far; ends the capture.
    std::string text() {
        finish();
        std::ifstream in(mPath);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    void finish() { vnOS::MessageLog::instance()[0].open(vnString::IString(L"/dev/stderr"), false); }

    std::string mPath;
};

inline int countLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}
