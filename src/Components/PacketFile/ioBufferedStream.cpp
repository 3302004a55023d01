/*
 * Presents a stack of buffers as one stream. A file or vnOS::IOStream buffer sits at the bottom,
 * checksum and compression layers are pushed on top of it, and reads and writes enter at mHead.
 * After a call into the chain, the head's failure is translated into mStatus, which stays set when
 * later calls succeed. open, attach and adopt replace the chain and start again with a good
 * status; when they fail, the chain is dropped but the status stays to tell why.
 */
#include "PacketFile/ioBufferedStream.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "PacketFile/ioBufferChecksum.h"
#include "PacketFile/ioBufferCompress.h"

namespace {

// Callers test for ioBufferGood first: it has no case here and would come out as ioStreamIOError.
std::int32_t streamStatusOf(std::int32_t bufferStatus) {
    switch (bufferStatus) {
        case ioBufferCannotOpen:
            return ioStreamCannotOpen;
        case ioBufferEndOfFile:
            return ioStreamEndOfFile;
        case ioBufferEndOfCompressed:
            return ioStreamEndOfCompressed;
        case ioBufferDeviceFull:
            return ioStreamDeviceFull;
        case ioBufferChecksumError:
            return ioStreamChecksumError;
        default:
            return ioStreamIOError;
    }
}

}  // namespace

ioBufferedStream::~ioBufferedStream() { delete mHead; }

// A good head leaves mStatus alone, so an earlier failure is not wiped out by a later success or
// by removing the layer that caused it.
void ioBufferedStream::copyStatus() {
    if (mHead && mHead->status() != ioBufferGood) mStatus = streamStatusOf(mHead->status());
}

void ioBufferedStream::setHead(ioBuffer* head) {
    delete mHead;
    mHead = head;
}

void ioBufferedStream::close() {
    if (!mHead) return;
    mHead->close();
    copyStatus();
    setHead(nullptr);
}

void ioBufferedStream::removeTop() {
    ioBuffer* top = mHead;
    // Detached before the delete below, because deleting a buffer takes the chain under it along.
    mHead = top->detachNext();
    // Finishing may have failed below; that failure is the stream's now.
    if (top->status() != ioBufferGood && top->status() != ioBufferEndOfCompressed &&
        top->status() != ioBufferEndOfFile)
        mStatus = streamStatusOf(top->status());
    delete top;
    copyStatus();
}

void ioBufferedStream::enableChecksum(bool on) {
    if (!mHead) return;
    if (on) {
        ioBuffer* layer = new ioBufferChecksum(mIsInput);
        layer->setNext(mHead);
        mHead = layer;
    } else if (mHead->next()) {
        // Only a head with a buffer below it is removed, so switching off once too often leaves
        // the byte source in place.
        removeTop();
    }
}

void ioBufferedStream::enableCompression(bool on) {
    if (!mHead) return;
    if (on) {
        ioBuffer* layer = new ioBufferCompress(mIsInput);
        layer->setNext(mHead);
        mHead = layer;
    } else if (mHead->next()) {
        removeTop();
        // A read that met the end code has left status 3 behind. Clearing it lets plain data after
        // the compressed part be read; other failures stay.
        if (mStatus == ioStreamEndOfCompressed) mStatus = ioStreamGood;
    }
}

// ---------------------------------------------------------------------------

void ioBufferedStreamInput::open(const vnString::IString& path) {
    setHead(nullptr);
    mStatus = ioStreamGood;
    auto* buffer = new ioBufferFD(true);
    buffer->open(path);
    mHead = buffer;
    // Copied before the buffer may be dropped, so the reason for a failed open outlives it.
    copyStatus();
    if (!buffer->isOk()) setHead(nullptr);
}

void ioBufferedStreamInput::attach(vnOS::IOStream* stream) {
    setHead(nullptr);
    mStatus = ioStreamGood;
    auto* buffer = new ioBufferTCP(true);
    buffer->attach(stream);
    mHead = buffer;
    copyStatus();
    if (!buffer->isOk()) setHead(nullptr);
}

std::int32_t ioBufferedStreamInput::read(void* memory, std::int32_t count) {
    if (!mHead) {
        // An earlier cause, such as ioStreamCannotOpen, is kept rather than replaced by the
        // general error.
        if (mStatus == ioStreamGood) mStatus = ioStreamIOError;
        return 0;
    }
    std::int32_t got = mHead->read(memory, count);
    copyStatus();
    return got;
}

// Takes a byte straight from the head when it can and otherwise goes through read, which also
// updates the status. A zero byte in the data looks like a failure, so callers that care must
// check status().
int ioBufferedStreamInput::getChar() {
    unsigned char c = 0;
    if (mHead && mHead->takeByte(c)) return c;
    return read(&c, 1) == 1 ? c : 0;
}

// With size 4 and the input "abcdef", stores "abc" and the terminator and leaves "def" for the
// next call. On a stream that has already failed the text comes back empty.
void ioBufferedStreamInput::readLine(char* text, std::int32_t size) {
    if (!text || size < 1) return;
    std::int32_t n = 0;
    if (mStatus == ioStreamGood) {
        while (n < size - 1) {
            int c = getChar();
            if (mStatus != ioStreamGood) break;
            text[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
    }
    text[n] = 0;
}

// Without digits the result is 0. A failure makes getChar return 0, which is neither blank nor
// digit, so both loops end.
int ioBufferedStreamInput::readInt() {
    int c = getChar();
    while (c == '\t' || c == '\n' || c == ' ') c = getChar();
    bool negative = false;
    int held = 0;
    if (c == '-') {
        negative = true;
        held = 1;
        c = getChar();
    }
    long long value = 0;
    while (c >= '0' && c <= '9' && held < 39) {
        // Stops growing once past INT_MAX, so value is at most 21474836479 and cannot overflow.
        // Further digits are still consumed, up to 39 characters with the sign: 99999999999 stops
        // at 9999999999 and returns INT_MAX.
        if (value <= INT_MAX) value = value * 10 + (c - '0');
        ++held;
        c = getChar();
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------

void ioBufferedStreamOutput::open(const vnString::IString& path) {
    setHead(nullptr);
    mStatus = ioStreamGood;
    auto* buffer = new ioBufferFD(false);
    // Both settings go in before the open, since truncation is decided there; changing them on the
    // stream later affects only the next open.
    buffer->setTruncate(mTruncate);
    buffer->setSyncOnClose(mSyncOnClose);
    buffer->open(path);
    mHead = buffer;
    copyStatus();
    if (!buffer->isOk()) setHead(nullptr);
}

void ioBufferedStreamOutput::adopt(int descriptor) {
    setHead(nullptr);
    mStatus = ioStreamGood;
    auto* buffer = new ioBufferFD(false);
    buffer->setSyncOnClose(mSyncOnClose);
    buffer->adopt(descriptor);
    mHead = buffer;
    copyStatus();
    if (!buffer->isOk()) setHead(nullptr);
}

void ioBufferedStreamOutput::attach(vnOS::IOStream* stream) {
    setHead(nullptr);
    mStatus = ioStreamGood;
    auto* buffer = new ioBufferTCP(false);
    buffer->attach(stream);
    mHead = buffer;
    copyStatus();
    if (!buffer->isOk()) setHead(nullptr);
}

void ioBufferedStreamOutput::close() {
    if (!mHead) return;
    // The flush and its status come first, while all layers are still open.
    mHead->flushChain();
    copyStatus();
    mHead->close();
    copyStatus();
    // The layers close the buffers below them, whose failures (the last
    // write, the sync, the close) would otherwise stay down there.
    for (ioBuffer* below = mHead->next(); below && mStatus == ioStreamGood; below = below->next())
        if (below->status() != ioBufferGood && below->status() != ioBufferEndOfCompressed)
            mStatus = streamStatusOf(below->status());
    setHead(nullptr);
}

void ioBufferedStreamOutput::write(const void* memory, std::int32_t count) {
    if (!mHead) {
        if (mStatus == ioStreamGood) mStatus = ioStreamIOError;
        return;
    }
    mHead->write(memory, count);
    copyStatus();
}

void ioBufferedStreamOutput::puts(const char* text) {
    if (text) write(text, static_cast<std::int32_t>(std::strlen(text)));
}

void ioBufferedStreamOutput::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void ioBufferedStreamOutput::vprintf(const char* format, va_list args) {
    char text[1024];
    // vsnprintf returns the length the whole text would have had: for 2000, only 1023 characters
    // are in the buffer. A negative result writes nothing and leaves the status unchanged.
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    write(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}

void ioBufferedStreamOutput::putChar(int c) {
    unsigned char byte = static_cast<unsigned char>(c);
    write(&byte, 1);
}

void ioBufferedStreamOutput::flush() {
    if (!mHead) return;
    mHead->flushChain();
    copyStatus();
}
