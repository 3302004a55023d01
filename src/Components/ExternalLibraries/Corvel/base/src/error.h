// Error types, assertion reports and printf-style text helpers of the
// fabrication geometry library.
#pragma once

#include <exception>
#include <iosfwd>
#include <string>

namespace corvel {

// Bad input data or a broken invariant. Thrown and caught by value.
class data_error : public std::exception {
public:
    explicit data_error(const std::string& message) : message_(message) {}
    ~data_error() override;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Degenerate geometry (for example parallel lines).
class degeneracy_error : public data_error {
public:
    using data_error::data_error;
    ~degeneracy_error() override;
};

// A problem with the user's model that is reported, not thrown. Held by
// boost::shared_ptr<error_t> in error lists.
class error_t {
public:
    virtual ~error_t();
    virtual std::string message() const = 0;
};

// Records an exception that was caught: "context: what()".
class exceptional_error_t : public error_t {
public:
    exceptional_error_t(const std::string& context, const std::exception& e);
    ~exceptional_error_t() override;
    std::string message() const override { return message_; }

private:
    std::string message_;
};

// printf-style formatting into a string of exactly the formatted length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A measure as a message shows it: at most four significant digits, written
// out in full from 1e-5 to 1e15 (14400, 0.001667) and with an exponent
// beyond (4e-06, 1e+30).
std::string short_number(double value);

// Where the library's progress lines and diagnostics go: by default
// progress to standard output and warnings to standard error, each flushed.
// A program that speaks to its users in its own words installs a sink (its
// debug channels, say); nullptr restores the default. Set it before the
// library runs, not while it prints.
using log_sink_t = void (*)(const char* text, bool warning);
void set_log_sink(log_sink_t sink);

// Streams whose text reaches the sink at each newline or flush: the
// progress lines and the warnings. One pair per thread.
std::ostream& log_stream();
std::ostream& warn_stream();

// printf-style progress line to the sink; adds nothing of its own.
void log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Same effect as log_printf; the name some report paths use.
void report_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Progress of a long step for a program that shows it: the step ("slicing",
// "laying out"), what it counts ("layer", "part") and how many of them are
// done of the total. No sink by default; like the log sink, set it before
// the library runs. The library calls it from the thread doing the work.
using progress_sink_t = void (*)(const char* step, const char* item, long done, long total);
void set_progress_sink(progress_sink_t sink);
void report_progress(const char* step, const char* item, long done, long total);

// Writes "file:function:line: assertion failed, condition = text" to the
// sink as progress and throws it as a data_error.
[[noreturn]] void assertion_failed(const char* function, const char* file, int line, const char* condition);

}  // namespace corvel

// Checks a condition; on failure reports the enclosing function's short name,
// this file and line, and the condition as written.
#define CORVEL_ASSERT(cond)                                                           \
    do {                                                                              \
        if (!(cond)) ::corvel::assertion_failed(__func__, __FILE__, __LINE__, #cond); \
    } while (0)
