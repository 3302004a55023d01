/*
 * Turns log lines into printable text and hands them to a sink or, when none is set, to standard
 * error. Problem lines always take that path through emit, trace lines only while verbose is on.
 * The sink, program name and verbose flag live in one process-wide state; its mutex covers the
 * first two and is held during output.
 */
#include "Platform/vnPlatformLog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "Platform/vnPlatformValue.h"

namespace vnPlatform {

namespace {

struct State {
    std::mutex mutex;
    Log::Sink sink;
    std::string program = program_invocation_short_name;
    // Atomic because trace reads it without taking the mutex.
    std::atomic<bool> verbose{false};
};

State& state() {
    // Built on first use, so logging works even from another file's static initialisers.
    static State s;
    return s;
}

void emit(const std::string& raw) {
    const std::string line = Log::printable(raw);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.sink) {
        // Runs with the mutex held, so a sink must not log or call setSink or setProgramName: the
        // mutex is not recursive.
        s.sink(line);
        return;
    }
    // One write, so lines from two threads never mix.
    std::string text = s.program.empty() ? line : s.program + ": " + line;
    text += '\n';
    std::size_t done = 0;
    // A write may take only part of the text, so the loop resumes at done; an error other than
    // EINTR drops the rest.
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

}  // namespace

std::string Log::printable(const std::string& text, bool oneLine) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if ((c < 0x20 && (oneLine || (c != '\n' && c != '\t'))) || c == 0x7f)
                escape(c);
            else
                out += char(c);
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, at);
        // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
        if (length == 0 || (c == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0)) {
            // A malformed byte is escaped alone and scanning resumes at the next; a C1 pair goes
            // whole, 0xC2 0x9B becoming \xc2\x9b.
            escape(c);
            if (length == 2) escape(static_cast<unsigned char>(text[at + 1]));
            at += length == 2 ? 2 : 1;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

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
