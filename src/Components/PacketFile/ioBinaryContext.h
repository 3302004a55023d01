/*
 * Couples typed read and write calls to a packet-sized memory buffer. A context gets its buffer
 * through setBuffer, and each value call becomes a put or a take at the buffer's cursor. The
 * writer copies values as they lie in memory, while the reader copies or reverses them depending
 * on one flag set at construction. Two thin subclasses fix that flag and the default form number.
 */
#pragma once

// The binary packet form: every packet is a record of three numbers (type
// index, has-reference flag, payload length) and its payload; every array
// group and sub-packet inside carries its own length, so a reader can skip
// what it does not read. Values are little-endian; files written
// big-endian are read by the swapping reader.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "PacketFile/ioContext.h"

// The packet being assembled (write) or the payload being read.
class ioPacketFileBinaryBuffer : public ioPacketFileBuffer {
public:
    // One open level, either the packet or a sub-packet. The two starts serve writing and hold the
    // offset of a length to fill in later; limit, arrayEnd and more serve reading. All offsets
    // count from the beginning of the data.
    struct ioSubPacket {
        std::int32_t subPacketStart = 0;
        std::int32_t arrayStart = 0;
        std::int32_t limit = 0;
        std::int32_t arrayEnd = 0;
        bool more = false;
    };

    // Must stay above zero, since growth doubles the current size until the data fits.
    static constexpr std::int32_t kInitialSize = 50000;
    // A payload length beyond this is taken as damage, not allocated.
    static constexpr std::int32_t kMaxPayload = 1 << 30;

    ioPacketFileBinaryBuffer();

    void beginPacket(ioWriteContext& context, bool hasReference, ioPacketType* type) override;
    void endPacket(ioWriteContext& context, ioBufferedStreamOutput& stream) override;
    void beginArray(ioWriteContext& context) override;
    void endArray(ioWriteContext& context) override;
    void beginSubPacket(ioWriteContext& context) override;
    void endSubPacket(ioWriteContext& context) override;
    int readPacketHeader(ioReadContext& context, ioBufferedStreamInput& stream) override;
    void readEndPacket(ioReadContext& context) override;
    void readBeginArray(ioReadContext& context) override;
    bool arrayHasData() override;
    void readEndArray(ioReadContext& context) override;
    void readBeginSubPacket(ioReadContext& context) override;
    void readEndSubPacket(ioReadContext& context) override;

    // Write side: appends at the cursor, growing the data by doubling.
    void put(const void* bytes, std::int32_t n);
    // Read side: the next n bytes, or null past the payload.
    const unsigned char* take(std::int32_t n);
    // While writing this includes the 12 header bytes; while reading it counts from the start of
    // the payload.
    std::int32_t cursor() const { return mCursor; }
    std::int32_t payloadSize() const { return mPayload; }
    // Reading stays within 32 bits: 50000 doubled 15 times is 1,638,400,000, which covers the
    // largest accepted payload and its closing zero.
    std::int32_t allocated() const { return static_cast<std::int32_t>(mData.size()); }
    // The zero-terminated string at the cursor, or null when the payload
    // holds no terminator.
    const char* takeString();

private:
    // Overwrites four bytes without moving the cursor or growing the data; the offset must lie
    // inside what was already written.
    void putInt32At(std::int32_t offset, std::int32_t value);

    // Grows but is not shrunk between packets, so one buffer reused for many packets soon stops
    // allocating. Growth moves the data and invalidates pointers obtained from take and
    // takeString.
    std::vector<unsigned char> mData;
    std::int32_t mCursor = 0;
    // Bytes of payload actually received, used by reading alone.
    std::int32_t mPayload = 0;
    // The front is the packet itself and the back the innermost open level. Empty between packets,
    // where the array reads do nothing.
    std::vector<ioSubPacket> mFrames;
};

class ioWriteContextBinary : public ioWriteContext {
public:
    ioWriteContextBinary(ioBufferedStreamOutput* stream, ioPacketRegistry* registry);

    ioPacketFileBuffer* createBuffer() override { return new ioPacketFileBinaryBuffer; }
    // The cast is unchecked: the buffer must be of the kind createBuffer makes. Until one is set,
    // the write calls drop their values.
    void setBuffer(ioPacketFileBuffer* buffer) override {
        mBuffer = static_cast<ioPacketFileBinaryBuffer*>(buffer);
    }
    void writeBool(bool value) override;
    void writeChar(char value) override { put(value); }
    void writeUChar(unsigned char value) override { put(value); }
    void writeShort(short value) override { put(value); }
    void writeUShort(unsigned short value) override { put(value); }
    void writeInt(int value) override { put(value); }
    void writeUInt(unsigned int value) override { put(value); }
    void writeInt64(long long value) override { put(value); }
    void writeUInt64(unsigned long long value) override { put(value); }
    void writeFloat(float value) override { put(value); }
    void writeDouble(double value) override { put(value); }
    void writeCString(const char* value) override;
    void writeBoolArray(const bool* values, int n) override;
    void writeCharArray(const char* values, int n) override { putArray(values, n); }
    void writeUCharArray(const unsigned char* values, int n) override { putArray(values, n); }
    void writeShortArray(const short* values, int n) override { putArray(values, n); }
    void writeUShortArray(const unsigned short* values, int n) override { putArray(values, n); }
    void writeIntArray(const int* values, int n) override { putArray(values, n); }
    void writeUIntArray(const unsigned int* values, int n) override { putArray(values, n); }
    void writeInt64Array(const long long* values, int n) override { putArray(values, n); }
    void writeUInt64Array(const unsigned long long* values, int n) override { putArray(values, n); }
    void writeFloatArray(const float* values, int n) override { putArray(values, n); }
    void writeDoubleArray(const double* values, int n) override { putArray(values, n); }
    // Goes into the packet like any other value, not straight to the stream.
    void putChar(char c) override { put(c); }
    ioPacketFileHeader getHeader() const override { return ioPacketFileHeader(ioWriteBinary); }

private:
    // Writes exactly sizeof(T) bytes, so the type of the argument decides the width on file.
    // writeBool passes an unsigned char for this reason.
    template <class T>
    void put(T value) {
        if (mBuffer) mBuffer->put(&value, sizeof value);
    }
    // One copy gives the same bytes as writing the elements one by one. No count is stored; the
    // reader has to know n from elsewhere.
    template <class T>
    void putArray(const T* values, int n) {
        if (mBuffer && values && n > 0) mBuffer->put(values, static_cast<std::int32_t>(sizeof(T)) * n);
    }

    ioPacketFileBinaryBuffer* mBuffer = nullptr;
};

// Reads the binary form; the two byte orders differ in how numbers are put together.
class ioReadContextBinary : public ioReadContext {
public:
    // The byte order is fixed for the life of the reader and applies to the packet headers as well
    // as to the payload.
    ioReadContextBinary(ioBufferedStreamInput* stream, ioPacketRegistry* registry, std::int32_t form,
                        bool swapped);

    ioPacketFileBuffer* createBuffer() override { return new ioPacketFileBinaryBuffer; }
    void setBuffer(ioPacketFileBuffer* buffer) override {
        mBuffer = static_cast<ioPacketFileBinaryBuffer*>(buffer);
    }
    // Any non-zero byte counts as true, not just the 1 that the writer produces.
    bool readBool() override { return take<unsigned char>() != 0; }
    char readChar() override { return take<char>(); }
    unsigned char readUChar() override { return take<unsigned char>(); }
    short readShort() override { return take<short>(); }
    unsigned short readUShort() override { return take<unsigned short>(); }
    int readInt() override { return take<int>(); }
    unsigned int readUInt() override { return take<unsigned int>(); }
    long long readInt64() override { return take<long long>(); }
    unsigned long long readUInt64() override { return take<unsigned long long>(); }
    float readFloat() override { return take<float>(); }
    double readDouble() override { return take<double>(); }
    const char* readCString() override;
    void readBoolArray(bool* values, int n) override;
    void readCharArray(char* values, int n) override { takeArray(values, n); }
    void readUCharArray(unsigned char* values, int n) override { takeArray(values, n); }
    void readShortArray(short* values, int n) override { takeArray(values, n); }
    void readUShortArray(unsigned short* values, int n) override { takeArray(values, n); }
    void readIntArray(int* values, int n) override { takeArray(values, n); }
    void readUIntArray(unsigned int* values, int n) override { takeArray(values, n); }
    void readInt64Array(long long* values, int n) override { takeArray(values, n); }
    void readUInt64Array(unsigned long long* values, int n) override { takeArray(values, n); }
    void readFloatArray(float* values, int n) override { takeArray(values, n); }
    void readDoubleArray(double* values, int n) override { takeArray(values, n); }
    // Yields 0 to 255, so a byte 0xFF comes back as 255. Past the payload it gives 0 and not a
    // negative end mark; the failed context tells the difference.
    int getChar() override { return take<unsigned char>(); }

    // Four bytes straight from the stream, in the file's byte order.
    virtual int readStreamInt(ioBufferedStreamInput& stream);

protected:
    // A read past the payload gives zeros and fails the context.
    template <class T>
    T take() {
        // Zeroed first, because without bytes it is returned as it stands.
        T value{};
        const unsigned char* bytes = takeBytes(sizeof(T));
        if (bytes) copyElement(&value, bytes, sizeof(T));
        return value;
    }
    template <class T>
    void takeArray(T* values, int n) {
        if (!values || n <= 0) return;
        // The product is made in 64 bits since it can exceed 32: 300,000,000 doubles are
        // 2,400,000,000 bytes. Such a count gets zeros instead of a wrapped size.
        const long long total = static_cast<long long>(n) * static_cast<long long>(sizeof(T));
        const unsigned char* bytes =
            total <= INT32_MAX ? takeBytes(static_cast<std::int32_t>(total)) : nullptr;
        // An array is delivered whole or not at all; a payload holding half of it still gives
        // zeros throughout.
        if (!bytes) {
            std::fill(values, values + n, T{});
            return;
        }
        // Bytes are reversed within an element, not across the array, so the elements keep their
        // order.
        for (int i = 0; i < n; ++i) copyElement(values + i, bytes + i * sizeof(T), sizeof(T));
    }
    const unsigned char* takeBytes(std::int32_t n);
    // Reverses the bytes when the file's order differs: a short stored as 01 02 becomes 02 01 in
    // memory, the value 258. It also spares the source any alignment need, as values in a payload
    // may start at odd offsets.
    void copyElement(void* to, const unsigned char* from, std::size_t size) const;

    // Without a buffer the reads give zeros and empty strings, and the context is not marked as
    // failed.
    ioPacketFileBinaryBuffer* mBuffer = nullptr;
    bool mSwapped;
};

class ioReadContextBinarySameEndian : public ioReadContextBinary {
public:
    ioReadContextBinarySameEndian(ioBufferedStreamInput* stream, ioPacketRegistry* registry,
                                  std::int32_t form = ioFormBinary)
        : ioReadContextBinary(stream, registry, form, false) {}
};

// For files whose numbers have their highest byte first.
class ioReadContextBinarySwapped : public ioReadContextBinary {
public:
    ioReadContextBinarySwapped(ioBufferedStreamInput* stream, ioPacketRegistry* registry,
                               std::int32_t form = ioFormBinarySwapped)
        : ioReadContextBinary(stream, registry, form, true) {}
};
