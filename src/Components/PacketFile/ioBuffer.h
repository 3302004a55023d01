#pragma once

// The chain of buffers under every packet-file stream. The bottom buffer
// talks to a byte source (a descriptor or a vnOS::IOStream); transforming
// layers (checksum framing, LZW) stack on top, each owning the one below.
// Every buffer keeps a status code; once non-zero it moves no more bytes and
// the code travels up the chain.

#include <cstdint>
#include <cstring>
#include <memory>

#include "Base/vnError.h"

namespace vnString {
class IString;
}
namespace vnOS {
class IOStream;
}

// Buffer status codes.
enum ioBufferStatus : std::int32_t {
    ioBufferGood = 0,
    ioBufferCannotOpen = 1,
    ioBufferEndOfFile = 2,
    ioBufferDeviceFull = 3,
    ioBufferChecksumError = 4,
    ioBufferEndOfCompressed = 5,
    ioBufferIOError = 6,
};

// A buffer of a fixed capacity and direction; abstract over its byte source.
class ioBuffer {
public:
    using ProgressFunction = void (*)(std::int64_t total);

    ioBuffer(bool isInput, std::int32_t capacity);
    ioBuffer(const ioBuffer&) = delete;
    ioBuffer& operator=(const ioBuffer&) = delete;
    // Deletes the whole chain below.
    virtual ~ioBuffer();

    virtual bool seek(std::int64_t offset, int whence);
    virtual std::int64_t tell();
    // Completes what a transforming layer still owes its output.
    virtual void finish();
    // 0 descriptor, 1 compression, 2 checksum, 3 stream.
    virtual int kind() const = 0;
    virtual void close() = 0;
    // Fills up to size bytes from the byte source; returns the count.
    virtual std::int32_t readRaw(unsigned char* memory, std::int32_t size) = 0;
    // Sends size bytes to the byte source.
    virtual void writeRaw(const unsigned char* memory, std::int32_t size) = 0;

    // Copies count bytes in (output direction).
    void write(const void* memory, std::int32_t count);
    // Delivers up to count bytes (input direction); fewer only once the
    // status is non-zero.
    std::int32_t read(void* memory, std::int32_t count);
    // Input: the next byte when the buffer holds one, without a transfer.
    bool takeByte(unsigned char& byte) {
        if (mPosition >= mFill) return false;
        byte = mData[static_cast<std::size_t>(mPosition++)];
        return true;
    }
    // Input: count bytes when the buffer holds them all, without a transfer.
    bool takeBytes(unsigned char* into, std::int32_t count) {
        if (mFill - mPosition < count) return false;
        std::memcpy(into, mData.get() + mPosition, static_cast<std::size_t>(count));
        mPosition += count;
        return true;
    }
    // Input: the bytes held and not taken yet, without a transfer; skip
    // takes count of them.
    const unsigned char* held(std::int32_t& count) const {
        count = mFill - mPosition;
        return mData.get() + mPosition;
    }
    void skip(std::int32_t count) { mPosition += count; }
    void fill();
    void flush();
    // Flushes this buffer and all below, then takes the status from below.
    void flushChain();
    // Copies the next buffer's failure: 1, 3, 4, 6 always; 2 and 5 with all.
    void takeStatusFromNext(bool all);

    void setNext(ioBuffer* next) { mNext = next; }
    ioBuffer* next() const { return mNext; }
    // Finishes this layer and hands over the buffer below.
    ioBuffer* detachNext();
    std::int32_t status() const { return mStatus; }
    bool isOk() const { return mStatus == ioBufferGood; }
    void setStatus(std::int32_t status) { mStatus = status; }
    void setProgress(ProgressFunction progress) { mProgress = progress; }

    bool isInput() const { return mIsInput; }
    std::int32_t capacity() const { return mCapacity; }
    std::int32_t position() const { return mPosition; }
    std::int32_t filled() const { return mFill; }
    std::int64_t total() const { return mTotal; }
    const vnUtil::Error& error() const { return mError; }

protected:
    // Step shared by write and flush: hands what the buffer holds to the
    // byte source.
    void transferOut();
    // Step shared by read and fill: refills from the byte source.
    void transferIn();

    vnUtil::Error mError;
    std::unique_ptr<unsigned char[]> mData;
    std::int32_t mCapacity;
    std::int32_t mPosition = 0;
    std::int32_t mFill = 0;
    std::int64_t mTotal = 0;  // wide: a long stream must not overflow it
    std::int32_t mStatus = ioBufferGood;
    bool mIsInput;
    ioBuffer* mNext = nullptr;
    ProgressFunction mProgress = nullptr;
};

// A buffer on a file descriptor; moves 256 KiB per system call.
class ioBufferFD : public ioBuffer {
public:
    static constexpr std::int32_t kCapacity = 262144;

    explicit ioBufferFD(bool isInput);
    // Does not close the descriptor; close does.
    ~ioBufferFD() override = default;

    // Opens the path (UTF-8 narrow form); status 1 on failure.
    void open(const vnString::IString& path);
    // Takes over an open descriptor; close closes it.
    void adopt(int descriptor);
    void setTruncate(bool truncate) { mTruncate = truncate; }
    // Output: close first syncs the file to the device; a failed sync is an
    // input/output error.
    void setSyncOnClose(bool sync) { mSyncOnClose = sync; }
    int descriptor() const { return mDescriptor; }

    bool seek(std::int64_t offset, int whence) override;
    std::int64_t tell() override;
    int kind() const override { return 0; }
    void close() override;
    std::int32_t readRaw(unsigned char* memory, std::int32_t size) override;
    void writeRaw(const unsigned char* memory, std::int32_t size) override;

private:
    int mDescriptor = -1;
    bool mOwnsDescriptor = false;
    bool mTruncate = true;
    bool mSyncOnClose = false;
};

// A buffer on a vnOS::IOStream that it does not own; moves 4 KiB at a time.
class ioBufferTCP : public ioBuffer {
public:
    static constexpr std::int32_t kCapacity = 4096;

    explicit ioBufferTCP(bool isInput);

    // A null stream sets status 6.
    void attach(vnOS::IOStream* stream);

    int kind() const override { return 3; }
    // Forgets the stream; the stream stays open.
    void close() override { mStream = nullptr; }
    std::int32_t readRaw(unsigned char* memory, std::int32_t size) override;
    void writeRaw(const unsigned char* memory, std::int32_t size) override;

private:
    vnOS::IOStream* mStream = nullptr;
};
