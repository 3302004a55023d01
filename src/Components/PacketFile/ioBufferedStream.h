#pragma once

// Buffered byte streams over a file or a vnOS::IOStream, with checksum
// framing and LZW compression switched on and off while open, and the few
// text operations the packet-file header and type table need. Every
// operation copies the chain's failure into the stream status.

#include <cstdarg>
#include <cstdint>

#include "PacketFile/ioBuffer.h"

// Stream status codes.
enum ioStreamStatus : std::int32_t {
    ioStreamGood = 0,
    ioStreamCannotOpen = 1,
    ioStreamEndOfFile = 2,
    ioStreamEndOfCompressed = 3,
    ioStreamDeviceFull = 4,
    ioStreamChecksumError = 5,
    ioStreamIOError = 6,
};

// What the input and output streams share: the status and the chain.
class ioBufferedStream {
public:
    explicit ioBufferedStream(bool isInput) : mIsInput(isInput) {}
    ioBufferedStream(const ioBufferedStream&) = delete;
    ioBufferedStream& operator=(const ioBufferedStream&) = delete;
    // Deletes the chain without flushing or closing it.
    virtual ~ioBufferedStream();

    virtual void open(const vnString::IString& path) = 0;
    virtual void close();
    virtual void attach(vnOS::IOStream* stream) = 0;

    std::int32_t status() const { return mStatus; }
    bool isOpen() const { return mHead != nullptr; }
    // On: a checksum layer goes on top. Off: the top layer is finished and
    // removed, so layers go off in the reverse order they went on.
    void enableChecksum(bool on);
    // The same for compression; off also turns status 3 back into 0.
    void enableCompression(bool on);

    ioBuffer* head() const { return mHead; }

protected:
    // A non-zero status of the head replaces the stream status.
    void copyStatus();
    void removeTop();
    void setHead(ioBuffer* head);

    std::int32_t mStatus = ioStreamGood;
    bool mIsInput;
    ioBuffer* mHead = nullptr;
};

class ioBufferedStreamInput : public ioBufferedStream {
public:
    ioBufferedStreamInput() : ioBufferedStream(true) {}

    void open(const vnString::IString& path) override;
    void attach(vnOS::IOStream* stream) override;

    // Returns the bytes delivered.
    std::int32_t read(void* memory, std::int32_t count);
    // The next byte, 0 after a failure.
    int getChar();
    // Reads up to size - 1 bytes through the first line feed (kept) and
    // terminates the text.
    void readLine(char* text, std::int32_t size);
    // A decimal number after blanks, tabs and line feeds; the character that
    // ends it is consumed. Saturates instead of overflowing.
    int readInt();
};

class ioBufferedStreamOutput : public ioBufferedStream {
public:
    ioBufferedStreamOutput() : ioBufferedStream(false) {}

    void open(const vnString::IString& path) override;
    void attach(vnOS::IOStream* stream) override;
    // Writes to an open descriptor, which the stream then owns.
    void adopt(int descriptor);
    // Flushes and finishes the chain before releasing the byte source. A
    // failure anywhere in the chain, down to closing the descriptor, becomes
    // the stream's status.
    void close() override;

    void write(const void* memory, std::int32_t count);
    void puts(const char* text);
    // Formats into 1024 bytes; longer output is cut to 1023 characters.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void putChar(int c);
    void flush();
    void setTruncate(bool truncate) { mTruncate = truncate; }
    // Files opened or adopted later are synced to the device when closed.
    void setSyncOnClose(bool sync) { mSyncOnClose = sync; }

private:
    bool mTruncate = true;
    bool mSyncOnClose = false;
};
