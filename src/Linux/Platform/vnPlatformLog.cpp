#include "Platform/vnPlatformLog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace vnPlatform {

namespace {

struct State {
    std::mutex mutex;
    Log::Sink sink;
    std::string program = program_invocation_short_name;
    std::atomic<bool> verbose{false};
};

State& state() {
    static State s;
    return s;
}

void emit(const std::string& line) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.sink) {
        s.sink(line);
        return;
    }
    // One write, so lines from two threads never mix.
    std::string text = s.program.empty() ? line : s.program + ": " + line;
    text += '\n';
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

}  // namespace

void Log::problem(const std::string& line) { emit(line); }

void Log::trace(const std::string& line) {
    if (state().verbose) emit(line);
}

void Log::setVerbose(bool verbose) { state().verbose = verbose; }
bool Log::isVerbose() { return state().verbose; }

void Log::setProgramName(const std::string& name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.program = name;
}

void Log::setSink(Sink sink) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}

}  // namespace vnPlatform
