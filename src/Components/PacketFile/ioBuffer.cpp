/*
 * Moves bytes between callers and a byte source through a fixed block of memory. Writes collect in
 * the block and leave through writeRaw when it overflows or is flushed; reads drain it and refill
 * it through readRaw. In output mPosition is the number of bytes held, in input it is the next
 * byte to hand out and mFill the end of the valid ones. The loops run while mStatus is good, so
 * the raw functions stop them by setting it. A descriptor and a vnOS stream provide the two
 * concrete sources here.
 */
#include "PacketFile/ioBuffer.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Base/vnOSStream.h"
#include "Base/vnString.h"

ioBuffer::ioBuffer(bool isInput, std::int32_t capacity)
    : mData(new unsigned char[capacity]), mCapacity(capacity), mIsInput(isInput) {}

// Each buffer deletes the next, so deleting the top one frees the chain. Nothing is flushed here,
// so output still held must be flushed beforehand.
ioBuffer::~ioBuffer() { delete mNext; }

// The default for buffers that cannot be repositioned.
bool ioBuffer::seek(std::int64_t, int) { return false; }

std::int64_t ioBuffer::tell() { return 0; }

void ioBuffer::finish() {}

// An empty buffer makes no call to the byte source. Otherwise the block counts as empty afterwards
// even if writeRaw failed; the failure shows in mStatus.
void ioBuffer::transferOut() {
    if (mPosition >= 1) {
        writeRaw(mData.get(), mPosition);
        mTotal += mPosition;
        mPosition = 0;
        mFill = 0;
        if (mProgress) mProgress(mTotal);
    }
}

// Overwrites the block from its start, so bytes not taken yet are lost. read calls it once the
// block is drained.
void ioBuffer::transferIn() {
    mPosition = 0;
    std::int32_t got = readRaw(mData.get(), mCapacity);
    // A byte source that failed may answer -1; it holds nothing then.
    mFill = got > 0 ? got : 0;
    mTotal += mFill;
    if (mProgress) mProgress(mTotal);
}

void ioBuffer::write(const void* memory, std::int32_t count) {
    const unsigned char* source = static_cast<const unsigned char*>(memory);
    while (count > 0 && mStatus == ioBufferGood) {
        // With a capacity of 4096 and an empty buffer, 10000 bytes go out as two direct sends of
        // 4096, and the last 1808 are copied in. A count equal to the capacity is copied and stays
        // until the next write or flush.
        if (mPosition == 0 && count > mCapacity && !mIsInput) {
            // More than fits: the first buffer-full goes out as the overflow
            // would send it, without the copy.
            writeRaw(source, mCapacity);
            mTotal += mCapacity;
            if (mProgress) mProgress(mTotal);
            source += mCapacity;
            count -= mCapacity;
            continue;
        }
        std::int32_t space = mCapacity - mPosition;
        if (count <= space) {
            std::memcpy(mData.get() + mPosition, source, count);
            mPosition += count;
            return;
        }
        // Topping up first makes each overflow transfer a full block, however the caller splits
        // its writes.
        if (space > 0) {
            std::memcpy(mData.get() + mPosition, source, space);
            mPosition += space;
            source += space;
            count -= space;
        }
        if (mStatus != ioBufferGood) break;
        if (mIsInput) {
            mPosition = 0;
            mFill = 0;
        } else {
            transferOut();
        }
    }
}

std::int32_t ioBuffer::read(void* memory, std::int32_t count) {
    unsigned char* target = static_cast<unsigned char*>(memory);
    std::int32_t wanted = count;
    // A readRaw that brings no bytes must also set a status, or this loop would ask forever. Bytes
    // still held are not delivered once the status is non-zero.
    while (wanted > 0 && mStatus == ioBufferGood) {
        // The request is for one capacity, not for all that is wanted; since wanted is at least
        // that large, the caller's memory cannot be overrun.
        if (mPosition >= mFill && wanted >= mCapacity) {
            // The same transfer as a refill, straight into the caller's memory.
            mPosition = 0;
            mFill = 0;
            std::int32_t got = readRaw(target, mCapacity);
            got = got > 0 ? got : 0;
            mTotal += got;
            if (mProgress) mProgress(mTotal);
            target += got;
            wanted -= got;
            continue;
        }
        std::int32_t available = mFill - mPosition;
        if (wanted <= available) {
            std::memcpy(target, mData.get() + mPosition, wanted);
            mPosition += wanted;
            wanted = 0;
            break;
        }
        if (available > 0) {
            std::memcpy(target, mData.get() + mPosition, available);
            mPosition += available;
            target += available;
            wanted -= available;
        }
        if (mStatus != ioBufferGood) break;
        transferIn();
    }
    return count - wanted;
}

// Replaces the contents, so bytes still held are discarded.
void ioBuffer::fill() {
    if (mStatus == ioBufferGood) transferIn();
}

// For input this throws away what was read ahead; for output it sends even a partly filled block.
void ioBuffer::flush() {
    if (mStatus != ioBufferGood) return;
    if (mIsInput) {
        mPosition = 0;
        mFill = 0;
    } else {
        transferOut();
    }
}

void ioBuffer::flushChain() {
    // This layer goes first, because its output may land in the buffer below, which is then
    // flushed in turn.
    flush();
    if (mNext) {
        mNext->flushChain();
        if (mNext->mStatus >= 1 && mNext->mStatus <= 6) mStatus = mNext->mStatus;
    }
}

void ioBuffer::takeStatusFromNext(bool all) {
    if (!mNext) return;
    switch (mNext->mStatus) {
        case ioBufferCannotOpen:
        case ioBufferDeviceFull:
        case ioBufferChecksumError:
        case ioBufferIOError:
            mStatus = mNext->mStatus;
            break;
        // These two mark an end rather than a failure, so they pass upwards on request alone.
        case ioBufferEndOfFile:
        case ioBufferEndOfCompressed:
            if (all) mStatus = mNext->mStatus;
            break;
        default:
            break;
    }
}

ioBuffer* ioBuffer::detachNext() {
    // Must come before the unlinking, as a layer may still write its last bytes to the buffer
    // below. With mNext cleared, the destructor no longer deletes that buffer and the caller takes
    // it over.
    finish();
    ioBuffer* below = mNext;
    mNext = nullptr;
    return below;
}

// ---------------------------------------------------------------------------

ioBufferFD::ioBufferFD(bool isInput) : ioBuffer(isInput, kCapacity) {}

void ioBufferFD::open(const vnString::IString& path) {
    // Without truncation an existing file keeps its bytes, and writing starts over them from the
    // beginning.
    int flags = mIsInput ? O_RDONLY : (O_WRONLY | O_CREAT | (mTruncate ? O_TRUNC : 0));
    int fd;
    do {
        fd = ::open(path.asCString(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        mStatus = ioBufferCannotOpen;
        return;
    }
    mDescriptor = fd;
    mOwnsDescriptor = true;
}

// A negative whence goes to the end of the file and ignores the offset. Only the descriptor moves;
// bytes in the block stay, so flush before seeking.
bool ioBufferFD::seek(std::int64_t offset, int whence) {
    off_t result = whence < 0 ? ::lseek(mDescriptor, 0, SEEK_END) : ::lseek(mDescriptor, offset, whence);
    return result != static_cast<off_t>(-1);
}

// Gives the descriptor's position, not the caller's: after one full refill from the start of a
// file it is 262144, even if 100 bytes were taken.
std::int64_t ioBufferFD::tell() { return ::lseek(mDescriptor, 0, SEEK_CUR); }

void ioBufferFD::adopt(int descriptor) {
    if (descriptor < 0) {
        mStatus = ioBufferCannotOpen;
        return;
    }
    mDescriptor = descriptor;
    mOwnsDescriptor = true;
}

// Does not flush, so that has to come first. An adopted or opened descriptor is closed once;
// resetting it to -1 makes a second call harmless and turns later transfers into input/output
// errors.
void ioBufferFD::close() {
    if (mOwnsDescriptor && mDescriptor >= 0) {
        if (mSyncOnClose && !mIsInput && mStatus == ioBufferGood && ::fsync(mDescriptor) != 0)
            mStatus = ioBufferIOError;
        int result;
        do {
            result = ::close(mDescriptor);
        } while (result < 0 && errno == EINTR);
        if (result < 0) mStatus = ioBufferIOError;
    }
    mDescriptor = -1;
    mOwnsDescriptor = false;
}

std::int32_t ioBufferFD::readRaw(unsigned char* memory, std::int32_t size) {
    if (mDescriptor < 0) mStatus = ioBufferIOError;
    while (mStatus == ioBufferGood) {
        ssize_t n = ::read(mDescriptor, memory, static_cast<size_t>(size));
        // A short count is returned as it is, and the loop in read asks again. Zero from the
        // system means the end of the file, while interrupted or not-ready calls are repeated.
        if (n > 0) return static_cast<std::int32_t>(n);
        if (n == 0) {
            mStatus = ioBufferEndOfFile;
            return 0;
        }
        if (errno != EINTR && errno != EAGAIN) mStatus = ioBufferIOError;
    }
    return -1;
}

void ioBufferFD::writeRaw(const unsigned char* memory, std::int32_t size) {
    if (mDescriptor < 0) mStatus = ioBufferIOError;
    while (size > 0 && mStatus == ioBufferGood) {
        ssize_t n = ::write(mDescriptor, memory, static_cast<size_t>(size));
        // The system may accept part of the block: if it takes 100000 of 262144 bytes, the next
        // round sends the other 162144.
        if (n >= 0) {
            memory += n;
            size -= static_cast<std::int32_t>(n);
        } else if (errno == ENOSPC) {
            mStatus = ioBufferDeviceFull;
        } else if (errno != EINTR && errno != EAGAIN) {
            mStatus = ioBufferIOError;
        }
    }
}

// ---------------------------------------------------------------------------

ioBufferTCP::ioBufferTCP(bool isInput) : ioBuffer(isInput, kCapacity) {}

void ioBufferTCP::attach(vnOS::IOStream* stream) {
    mStream = stream;
    if (!stream) mStatus = ioBufferIOError;
}

std::int32_t ioBufferTCP::readRaw(unsigned char* memory, std::int32_t size) {
    if (!mStream) {
        mStatus = ioBufferIOError;
        return 0;
    }
    std::uint32_t count = 0;
    // The error counts only when no byte came. Bytes that arrive along with an error keep the
    // status good, since read would not hand them out otherwise.
    mError = mStream->read(memory, static_cast<std::uint32_t>(size), &count);
    if (count > static_cast<std::uint32_t>(size)) count = 0;  // a stream that claims too much is not believed
    if (count == 0) {
        // No byte and no error would have the caller ask forever: that is the end.
        mStatus = mError.code != 0 ? ioBufferIOError : ioBufferEndOfFile;
    }
    return static_cast<std::int32_t>(count);
}

void ioBufferTCP::writeRaw(const unsigned char* memory, std::int32_t size) {
    if (!mStream) {
        mStatus = ioBufferIOError;
        return;
    }
    // No count is requested, so success is judged by the error code alone.
    mError = mStream->write(memory, static_cast<std::uint32_t>(size), nullptr);
    if (mError.code != 0) mStatus = ioBufferIOError;
}
