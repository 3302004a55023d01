#pragma once

// Diagnostic and text output: the process-wide message log with its four
// channels, one-byte debug channels, and a buffered text writer over any
// byte stream.

#include <cstdarg>
#include <cstdint>

namespace vnString {
class CString;
class IString;
}  // namespace vnString

namespace vnUtil {
class Error;
}

namespace vnOS {

class IOStream;
class MessageChannelRecord;

class MessageChannel {
public:
    // noFlush false: the stream is flushed after every message.
    explicit MessageChannel(bool noFlush = false);
    ~MessageChannel();

    // "-" selects standard output and "/dev/stderr" standard error (neither owned); any
    // other name is opened for appending or writing. True when a stream is attached afterwards.
    bool open(const vnString::IString& name, bool append);

    void print(std::int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void vprint(std::int32_t level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
    void vprint(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    std::int32_t getLevel() const;
    void setLevel(std::int32_t level);

    // Four more or fewer spaces before every line; ignored without a stream.
    // Both return the previous indentation.
    std::int32_t indent();
    std::int32_t unindent();
    std::int32_t getIndent() const;

    bool hasStream() const;

    // Text of an elapsed time, shared by all calls (the next call overwrites it).
    const vnString::CString& formatSeconds(double seconds) const;

private:
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    MessageChannelRecord* mRecord;
};

class MessageLog {
public:
    enum { ChannelCount = 4 };

    // The four channels; channel 0 is the console.
    static MessageChannel* instance();

    // To channels 0 and 1, each filtered by its own level.
    static void print(std::int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Indents channel 0 for its lifetime when that channel's level admits the given one.
    class IndentScope {
    public:
        explicit IndentScope(std::int32_t level);
        ~IndentScope();

    private:
        IndentScope(const IndentScope&) = delete;
        IndentScope& operator=(const IndentScope&) = delete;
        bool mIndented;
    };
};

// One byte; copied bytewise by the tables that hold it.
class DebugChannel {
public:
    bool isEnabled() const { return enabled || globalOverride; }
    void enable(bool on) { enabled = on; }

    // To channel 0 of the message log, without a level test, when enabled.
    void print(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    static bool globalOverride;

    bool enabled = false;
};

class OStreamImpl;

class OStream {
public:
    explicit OStream(IOStream& stream);
    ~OStream();  // flushes

    void write(const vnString::CString& text);
    void put(char ch);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void flush();

    // The result of the last write to the target; sticky once it failed.
    vnUtil::Error getError() const;

    std::int32_t getFormatCapacity() const;

private:
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;

    OStreamImpl* mImpl;
    bool mOwns;
};

}  // namespace vnOS
