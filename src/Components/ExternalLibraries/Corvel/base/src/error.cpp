/*
 * Turns printf-style arguments into strings and passes the library's text to one replaceable sink.
 * The printf-style calls format first and hand over the whole text at once, while the two streams
 * gather characters and pass them on at each newline or flush. Both routes end in current_sink,
 * shared by all threads without a lock, so it has to be set before other threads print. Progress
 * reports use a separate callback that may be absent, and a failed assertion goes to the sink
 * before it is thrown.
 */
#include "ExternalLibraries/Corvel/base/src/error.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace corvel {

data_error::~data_error() = default;
degeneracy_error::~degeneracy_error() = default;
error_t::~error_t() = default;

exceptional_error_t::exceptional_error_t(const std::string& context, const std::exception& e)
    : message_(context + ": " + e.what()) {}

exceptional_error_t::~exceptional_error_t() = default;

namespace {

std::string vformat(const char* fmt, va_list args) {
    // Short texts fit the local buffer and need a single pass.
    char buffer[32];
    // The first vsnprintf uses up args, so the second pass needs its own copy, released on every
    // return path.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    if (n < 0) {
        va_end(again);
        return std::string();
    }
    if (n < static_cast<int>(sizeof buffer)) {
        va_end(again);
        return std::string(buffer, static_cast<size_t>(n));
    }
    std::string result(static_cast<size_t>(n), '\0');
    // The size n + 1 leaves room for the terminator, which lands on the one the string already
    // keeps past its n characters.
    std::vsnprintf(result.data(), static_cast<size_t>(n) + 1, fmt, again);
    va_end(again);
    return result;
}

void default_sink(const char* text, bool warning) {
    std::ostream& out = warning ? std::cerr : std::cout;
    out << text << std::flush;
}

// Never null, since set_log_sink swaps null for the default; callers therefore invoke it
// unchecked.
log_sink_t current_sink = &default_sink;

// Collects a stream's text and hands it to the sink a line at a time.
class sink_buffer : public std::streambuf {
public:
    explicit sink_buffer(bool warning) : warning_(warning) {}
    // Passes on a last line that had no newline, at the latest when its thread ends.
    ~sink_buffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_.push_back(traits_type::to_char_type(c));
        if (c == '\n') sync();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize k = 0; k < n; ++k) overflow(traits_type::to_int_type(s[k]));
        return n;
    }
    int sync() override {
        if (!pending_.empty()) {
            // Pending text is emptied before the sink runs, so a sink that writes to this same
            // stream starts a fresh line instead of repeating this one.
            const std::string text = std::move(pending_);
            pending_.clear();
            current_sink(text.c_str(), warning_);
        }
        return 0;
    }

private:
    bool warning_;
    std::string pending_;
};

void print_flushed(const char* fmt, va_list args) {
    const std::string text = vformat(fmt, args);
    if (!text.empty()) current_sink(text.c_str(), false);
}

}  // namespace

void set_log_sink(log_sink_t sink) { current_sink = sink ? sink : &default_sink; }

namespace {
progress_sink_t current_progress = nullptr;
}

void set_progress_sink(progress_sink_t sink) { current_progress = sink; }

void report_progress(const char* step, const char* item, long done, long total) {
    if (current_progress) current_progress(step, item, done, total);
}

std::ostream& log_stream() {
    thread_local sink_buffer buffer(false);
    thread_local std::ostream stream(&buffer);
    return stream;
}

std::ostream& warn_stream() {
    thread_local sink_buffer buffer(true);
    thread_local std::ostream stream(&buffer);
    return stream;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string result = vformat(fmt, args);
    va_end(args);
    return result;
}

std::string short_number(double value) {
    if (!std::isfinite(value) || value == 0) return format("%g", value);
    // Rounding comes before the decimals are chosen because it can change the decade: 9.9996
    // becomes 10, which takes 2 decimals, not 3.
    const double rounded = std::strtod(format("%.4g", value).c_str(), nullptr);
    const double size = std::fabs(rounded);
    if (size < 1e-5 || size >= 1e15) return format("%.4g", rounded);
    const int decimals = std::max(0, 3 - static_cast<int>(std::floor(std::log10(size))));
    std::string text = format("%.*f", decimals, rounded);
    // Only zeros after a decimal point may go: 2.500 becomes 2.5 and 2.000 becomes 2, but 14400
    // has no point and keeps its zeros.
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

void log_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    print_flushed(fmt, args);
    va_end(args);
}

void report_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    print_flushed(fmt, args);
    va_end(args);
}

void assertion_failed(const char* function, const char* file, int line, const char* condition) {
    const data_error error(
        format("%s:%s:%d: %s, condition = %s", file, function, line, "assertion failed", condition));
    current_sink((std::string(error.what()) + "\n").c_str(), false);
    throw error;
}

}  // namespace corvel
