/*
 * Writes formatted text to message channels and to byte streams. A channel wraps standard output,
 * standard error or a file it opened, and compares its level with that of a message before
 * printing; the log, the indent scopes and the debug channels all work on one shared array of
 * channels. The output stream formats into a growing buffer, gathers the bytes in a fixed block
 * and hands them to its target when the block overflows or is flushed. After a write error it
 * drops all further output.
 */
#include "Base/vnOSMessageLog.h"

#include "Base/vnError.h"
#include "Base/vnImplBase.h"
#include "Base/vnOSStream.h"
#include "Base/vnString.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace vnOS {

// Message channels ----------------------------------------------------------------

class MessageChannelRecord {
public:
    explicit MessageChannelRecord(bool withoutFlush) : noFlush(withoutFlush) {}
    ~MessageChannelRecord() { closeOwned(); }

    void closeOwned() {
        // Only files opened by name are closed; standard output and standard error belong to the
        // process and stay open.
        if (file && ownsFile) std::fclose(file);
        file = nullptr;
        ownsFile = false;
    }

    void setIndent(std::int32_t value) {
        // Clamping keeps surplus unindent calls at 0 instead of building a prefix of negative
        // length.
        indent = value < 0 ? 0 : value;
        prefix = vnString::CString(indent, ' ');
    }

    // Uses up args, so a caller that writes to several channels has to start a new list for each
    // one.
    void write(const char* format, va_list args) {
        if (!file || !format) return;
        vnString::Utf8Scope utf8;
        if (indent < 1) {
            std::vfprintf(file, format, args);
            // The last character of the format decides, not that of the printed text. An empty
            // format leaves the state as it was.
            if (std::size_t n = std::strlen(format)) atLineStart = format[n - 1] == '\n';
        } else {
            // The prefix goes into the format, so line feeds that arrive
            // through arguments are not indented.
            std::string indented;
            // With indent 4 at a line start, "a\nb" becomes "    a\n    b", and the next message
            // continues the line after b without a prefix. The prefix holds only spaces, so it
            // adds no conversions to the format.
            const char* segment = format;
            while (const char* lf = std::strchr(segment, '\n')) {
                if (atLineStart) indented += prefix.c_str();
                indented.append(segment, static_cast<std::size_t>(lf - segment) + 1);
                atLineStart = true;
                segment = lf + 1;
            }
            // A format that ends in a line feed has no text left here; the prefix then waits for
            // the next message.
            if (*segment) {
                if (atLineStart) indented += prefix.c_str();
                indented += segment;
                atLineStart = false;
            }
            std::vfprintf(file, indented.c_str(), args);
        }
        if (!noFlush) std::fflush(file);
    }

    std::FILE* file = nullptr;
    std::int32_t level = 0;
    std::int32_t indent = 0;
    vnString::CString prefix;
    bool ownsFile = false;
    bool noFlush;
    bool atLineStart = true;
};

MessageChannel::MessageChannel(bool noFlush) : mRecord(new MessageChannelRecord(noFlush)) {}

MessageChannel::~MessageChannel() { delete mRecord; }

bool MessageChannel::open(const vnString::IString& name, bool append) {
    // The former file is closed even if the new one cannot be opened; the channel then has no
    // stream and ignores writes. Level and indent carry over.
    mRecord->closeOwned();
    mRecord->atLineStart = true;
    if (name.compare(vnString::IString(L"-")) == 0) {
        mRecord->file = stdout;
        mRecord->ownsFile = false;
    } else if (name.compare(vnString::IString(L"/dev/stderr")) == 0) {
        // The process's own stream, not a second one opened on its file:
        // it keeps its place and follows where descriptor 2 is sent.
        mRecord->file = stderr;
        mRecord->ownsFile = false;
    } else {
        mRecord->file = std::fopen(name.asCString(), append ? "a" : "w");
        mRecord->ownsFile = mRecord->file != nullptr;
    }
    return mRecord->file != nullptr;
}

void MessageChannel::print(std::int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(level, format, args);
    va_end(args);
}

void MessageChannel::vprint(std::int32_t level, const char* format, va_list args) {
    // A channel at level 2 prints messages of level 1 and 2 but not 3. At the initial level 0,
    // messages above 0 are held back.
    if (mRecord->level >= level) mRecord->write(format, args);
}

// This overload has no level test; debug channels use it after checking their own switch.
void MessageChannel::vprint(const char* format, va_list args) { mRecord->write(format, args); }

std::int32_t MessageChannel::getLevel() const { return mRecord->level; }

void MessageChannel::setLevel(std::int32_t level) { mRecord->level = level; }

std::int32_t MessageChannel::indent() {
    std::int32_t previous = mRecord->indent;
    // Without a stream the indent stays unchanged, but the current value is still returned.
    if (mRecord->file) mRecord->setIndent(previous + 4);
    return previous;
}

std::int32_t MessageChannel::unindent() {
    std::int32_t previous = mRecord->indent;
    if (mRecord->file) mRecord->setIndent(previous - 4);
    return previous;
}

std::int32_t MessageChannel::getIndent() const { return mRecord->indent; }

bool MessageChannel::hasStream() const { return mRecord->file != nullptr; }

const vnString::CString& MessageChannel::formatSeconds(double seconds) const {
    // One string serves all channels, so the returned reference shows the new text after the next
    // call on any of them.
    static vnString::CString text;
    if (!mRecord->file) {
        text = vnString::CString();
    } else if (seconds < 60.0) {
        text.format("%.3f seconds", seconds);
    } else {
        // Whole seconds; clamped so that absurd values cannot overflow.
        double whole = seconds < 1e15 ? seconds : 1e15;
        long long total = static_cast<long long>(whole);
        // 125.7 seconds is cut to 125 and gives "02:05 minutes".
        text.format("%02lld:%02lld minutes", total / 60, total % 60);
    }
    return text;
}

// Message log -------------------------------------------------------------------------

MessageChannel* MessageLog::instance() {
    // Destroyed at exit in the order 3, 2, 1, 0.
    static MessageChannel channels[ChannelCount];
    return channels;
}

void MessageLog::print(std::int32_t level, const char* format, ...) {
    MessageChannel* channels = instance();
    for (int i = 0; i < 2; ++i) {
        va_list args;
        // Restarted for each channel, because a list that has been passed to a print call cannot
        // be used again.
        va_start(args, format);
        channels[i].vprint(level, format, args);
        va_end(args);
    }
}

MessageLog::IndentScope::IndentScope(std::int32_t level) : mIndented(false) {
    MessageChannel& console = MessageLog::instance()[0];
    if (console.getLevel() >= level) {
        console.indent();
        // Remembered so that the destructor undoes exactly what was done here, even if the
        // channel's level changes while the scope is alive.
        mIndented = true;
    }
}

MessageLog::IndentScope::~IndentScope() {
    if (mIndented) MessageLog::instance()[0].unindent();
}

// Debug channels ------------------------------------------------------------------------

bool DebugChannel::globalOverride = false;

void DebugChannel::print(const char* format, ...) const {
    if (!isEnabled()) return;
    va_list args;
    va_start(args, format);
    MessageLog::instance()[0].vprint(format, args);
    va_end(args);
}

// Text output stream ----------------------------------------------------------------------

namespace {
constexpr std::int32_t kOutputSize = 4096;
constexpr std::int32_t kFirstFormatSize = 4096;
// Beyond this the text is not formatted at all: only a broken format asks for it.
constexpr std::int32_t kMaxFormatSize = 1 << 28;
}  // namespace

class OStreamImpl : public vn::ImplBase {
public:
    explicit OStreamImpl(IOStream& out) : target(out), output(new char[kOutputSize]) {}

    ~OStreamImpl() override {
        // The remaining text is sent here, so the target must outlive this object.
        flush();
        delete[] formatBuffer;
        delete[] output;
    }

    void append(const char* bytes, std::size_t n) {
        // With 4000 bytes held and 200 to add, 96 fill the block, it is flushed, and the other 104
        // start the next one. Text that fills the block exactly stays there until the next append
        // or flush.
        while (static_cast<std::size_t>(fill) + n > static_cast<std::size_t>(kOutputSize)) {
            std::size_t room = static_cast<std::size_t>(kOutputSize - fill);
            std::memcpy(output + fill, bytes, room);
            fill = kOutputSize;
            flush();
            bytes += room;
            n -= room;
        }
        std::memcpy(output + fill, bytes, n);
        fill += static_cast<std::int32_t>(n);
    }

    void flush() {
        const char* next = output;
        std::uint32_t remaining = static_cast<std::uint32_t>(fill);
        // The target may take fewer bytes than offered, so the rest is offered again. An error
        // from an earlier flush skips the loop, and the text is discarded below.
        while (remaining > 0 && error.code == 0) {
            std::uint32_t written = 0;
            error = target.write(next, remaining, &written);
            if (error.code == 0 && written == 0) {
                // A target that accepts nothing would keep this loop going forever.
                error = fileError(ErrIO);
                break;
            }
            // Without this limit a target that reports too many bytes would make the unsigned
            // remainder wrap round.
            if (written > remaining) written = remaining;
            next += written;
            remaining -= written;
        }
        fill = 0;  // unwritten bytes are dropped after an error
    }

    void vformat(const char* format, va_list args) {
        if (!formatBuffer) {
            formatCapacity = kFirstFormatSize;
            formatBuffer = new char[static_cast<std::size_t>(formatCapacity)];
        }
        for (;;) {
            va_list copy;
            // Each attempt uses up its list, so the original is kept for a retry with a larger
            // buffer.
            va_copy(copy, args);
            // Cleared first, so the value read afterwards comes from this call and not from an
            // older failure.
            errno = 0;
            std::int32_t n = vn::vsnprintf(formatBuffer, formatCapacity, format, copy);
            const int failure = errno;
            va_end(copy);
            if (n >= 0) {
                append(formatBuffer, static_cast<std::size_t>(n));
                return;
            }
            // Gives up without output when a retry cannot help or the limit is reached. Otherwise
            // the capacity doubles, from 4096 to 8192 and so on.
            if (vn::formatFailedForGood(failure) || formatCapacity >= kMaxFormatSize) return;
            delete[] formatBuffer;
            // Cleared before the allocation, so that if new throws, the destructor does not free
            // the old buffer a second time.
            formatBuffer = nullptr;
            formatCapacity *= 2;
            formatBuffer = new char[static_cast<std::size_t>(formatCapacity)];
        }
    }

    IOStream& target;
    vnUtil::Error error;
    char* formatBuffer = nullptr;
    char* output;
    std::int32_t fill = 0;
    std::int32_t formatCapacity = 0;
};

OStream::OStream(IOStream& stream) : mImpl(new OStreamImpl(stream)), mOwns(true) {}

OStream::~OStream() {
    if (mOwns) delete mImpl;
}

void OStream::write(const vnString::CString& text) {
    mImpl->append(text.c_str(), static_cast<std::size_t>(text.length()));
}

void OStream::put(char ch) { mImpl->append(&ch, 1); }

void OStream::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    mImpl->vformat(format, args);
    va_end(args);
}

void OStream::vprintf(const char* format, va_list args) { mImpl->vformat(format, args); }

void OStream::flush() { mImpl->flush(); }

// Text still held in the block has not met the target yet; flush first to learn whether it was
// written.
vnUtil::Error OStream::getError() const { return mImpl->error; }

std::int32_t OStream::getFormatCapacity() const { return mImpl->formatCapacity; }

}  // namespace vnOS
