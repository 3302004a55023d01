#include "ExternalLibraries/Corvel/base/src/error.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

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
    std::vsnprintf(result.data(), static_cast<size_t>(n) + 1, fmt, again);
    va_end(again);
    return result;
}

void print_flushed(const char* fmt, va_list args) {
    std::vprintf(fmt, args);
    std::fflush(stdout);
}

}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string result = vformat(fmt, args);
    va_end(args);
    return result;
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
    std::cout << error.what() << std::endl;
    throw error;
}

}  // namespace corvel
