/*
 * Keeps one packet's text in a growable buffer and sets a writer and a reader on top of it, which
 * turn typed values into blank-terminated numbers and back. The contexts hold no position of their
 * own: setBuffer hands them a buffer, and its cursor moves as they work. The buffer supplies the
 * packet, array and sub-packet markers and the contexts supply the values between them, so begin
 * and end calls must nest the same way when writing and reading. Array methods run the
 * single-value method once per element.
 */
#pragma once

// The text packet form: every packet is one brace-delimited run of decimal
// numbers, quoted strings and bracket markers, readable and editable by
// hand. Numbers are written and read in the "C" convention.

#include <string>
#include <vector>

#include "PacketFile/ioContext.h"

class ioPacketFileAsciiBuffer : public ioPacketFileBuffer {
public:
    // Must not be 0: the buffer grows by doubling its size, and readPacketHeader stores a zero in
    // the first place at once.
    static constexpr std::int32_t kInitialSize = 50000;
    // A packet text longer than this is taken as damage.
    static constexpr std::int64_t kMaxText = std::int64_t(1) << 30;

    ioPacketFileAsciiBuffer();

    void beginPacket(ioWriteContext& context, bool hasReference, ioPacketType* type) override;
    void endPacket(ioWriteContext& context, ioBufferedStreamOutput& stream) override;
    // The read side steps over markers by their width, five characters for an opening one and two
    // for a closing one, so a change to these texts needs the same change there.
    void beginArray(ioWriteContext&) override { append("\n  [ ", 5); }
    void endArray(ioWriteContext&) override { append("] ", 2); }
    void beginSubPacket(ioWriteContext&) override { append("\n  < ", 5); }
    void endSubPacket(ioWriteContext&) override { append("> ", 2); }
    int readPacketHeader(ioReadContext& context, ioBufferedStreamInput& stream) override;
    // Drops whatever is still unread; the next readPacketHeader starts again at 0.
    void readEndPacket(ioReadContext&) override { mCursor = mLast + 1; }
    void readBeginArray(ioReadContext& context) override;
    // Tells only whether the array has a first element: readBeginArray sets mMore once, and
    // reading elements does not update it.
    bool arrayHasData() override { return mMore; }
    void readEndArray(ioReadContext& context) override;
    void readBeginSubPacket(ioReadContext& context) override;
    void readEndSubPacket(ioReadContext& context) override;

    void append(const char* text, std::int32_t n);
    void append(char c) { append(&c, 1); }

    // Read side: the text at the cursor (zero-terminated) and the step past
    // the next blank.
    const char* at() const { return mText.data() + mCursor; }
    void skipValue();
    // The closing brace still counts as text, so this stays false until a read step has passed it.
    bool atEnd() const { return mCursor > mLast; }
    // The next character, the one after a backslash instead; 0 at the end.
    int nextChar();
    // The next quoted string, or false.
    bool nextString(std::string& out);
    std::int32_t cursor() const { return mCursor; }

private:
    // Reused from packet to packet; it grows when needed and never shrinks.
    std::vector<char> mText;
    // When writing, the length of the text so far; when reading, the index of the next unread
    // character.
    std::int32_t mCursor = 0;
    // Index of the closing brace once a packet is loaded; -1 means there is no text to read.
    std::int32_t mLast = -1;
    bool mMore = false;
};

class ioWriteContextAscii : public ioWriteContext {
public:
    ioWriteContextAscii(ioBufferedStreamOutput* stream, ioPacketRegistry* registry);

    ioPacketFileBuffer* createBuffer() override { return new ioPacketFileAsciiBuffer; }
    // The static_cast checks nothing, so the buffer must be an ioPacketFileAsciiBuffer, as
    // createBuffer makes, or null. While it is null, writes do nothing.
    void setBuffer(ioPacketFileBuffer* buffer) override {
        mBuffer = static_cast<ioPacketFileAsciiBuffer*>(buffer);
    }
    void writeBool(bool value) override { format("%d ", value ? 1 : 0); }
    // Going through signed char gives the same text whether plain char is signed or not: the byte
    // 0xE9 is written as -23.
    void writeChar(char value) override { format("%d ", static_cast<int>(static_cast<signed char>(value))); }
    void writeUChar(unsigned char value) override { format("%d ", static_cast<int>(value)); }
    void writeShort(short value) override { format("%d ", static_cast<int>(value)); }
    void writeUShort(unsigned short value) override { format("%u ", static_cast<unsigned>(value)); }
    void writeInt(int value) override { format("%d ", value); }
    void writeUInt(unsigned int value) override { format("%u ", value); }
    void writeInt64(long long value) override { format("%lld ", value); }
    void writeUInt64(unsigned long long value) override { format("%llu ", value); }
    // Enough digits that every value reads back as itself.
    void writeFloat(float value) override { format("%.9g ", static_cast<double>(value)); }
    void writeDouble(double value) override { format("%.17g ", value); }
    void writeCString(const char* value) override;
    // The array methods write no count, so the reader must learn n some other way.
    void writeBoolArray(const bool* values, int n) override { each(values, n, &ioWriteContext::writeBool); }
    void writeCharArray(const char* values, int n) override { each(values, n, &ioWriteContext::writeChar); }
    void writeUCharArray(const unsigned char* values, int n) override {
        each(values, n, &ioWriteContext::writeUChar);
    }
    void writeShortArray(const short* values, int n) override {
        each(values, n, &ioWriteContext::writeShort);
    }
    void writeUShortArray(const unsigned short* values, int n) override {
        each(values, n, &ioWriteContext::writeUShort);
    }
    void writeIntArray(const int* values, int n) override { each(values, n, &ioWriteContext::writeInt); }
    void writeUIntArray(const unsigned int* values, int n) override {
        each(values, n, &ioWriteContext::writeUInt);
    }
    void writeInt64Array(const long long* values, int n) override {
        each(values, n, &ioWriteContext::writeInt64);
    }
    void writeUInt64Array(const unsigned long long* values, int n) override {
        each(values, n, &ioWriteContext::writeUInt64);
    }
    void writeFloatArray(const float* values, int n) override {
        each(values, n, &ioWriteContext::writeFloat);
    }
    void writeDoubleArray(const double* values, int n) override {
        each(values, n, &ioWriteContext::writeDouble);
    }
    // Escapes { } [ ] \ < > and the double quote with a backslash.
    void putChar(char c) override;
    ioPacketFileHeader getHeader() const override { return ioPacketFileHeader(ioWriteText); }

private:
    // The positions are 2 and 3 because the hidden this pointer counts as the first argument.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The member pointer dispatches virtually, so a derived writer's override runs for each
    // element. Null values, or n of 0 or less, write nothing.
    template <class T>
    void each(const T* values, int n, void (ioWriteContext::*write)(T)) {
        if (!values) return;
        for (int i = 0; i < n; ++i) (this->*write)(values[i]);
    }

    // Set by setBuffer and not deleted by this class.
    ioPacketFileAsciiBuffer* mBuffer = nullptr;
};

class ioReadContextAscii : public ioReadContext {
public:
    ioReadContextAscii(ioBufferedStreamInput* stream, ioPacketRegistry* registry,
                       std::int32_t form = ioFormText);

    ioPacketFileBuffer* createBuffer() override { return new ioPacketFileAsciiBuffer; }
    // The same rule as for the writer: an ioPacketFileAsciiBuffer or null. While it is null,
    // numbers read as 0 and strings as null.
    void setBuffer(ioPacketFileBuffer* buffer) override {
        mBuffer = static_cast<ioPacketFileAsciiBuffer*>(buffer);
    }
    // Only the low byte counts: 2 is true, 256 is false.
    bool readBool() override { return (readLong() & 0xFF) != 0; }
    // The mask undoes the sign that writeChar wrote: -23 & 0xFF is 233, the byte 0xE9 again.
    char readChar() override { return static_cast<char>(readLong() & 0xFF); }
    unsigned char readUChar() override { return static_cast<unsigned char>(readLong() & 0xFF); }
    // Cut to 16 bits, not clamped as in readInt: 65535 reads as -1 and 65536 as 0.
    short readShort() override { return static_cast<short>(readLong() & 0xFFFF); }
    unsigned short readUShort() override { return static_cast<unsigned short>(readLong() & 0xFFFF); }
    int readInt() override;
    unsigned int readUInt() override;
    long long readInt64() override;
    unsigned long long readUInt64() override;
    float readFloat() override { return static_cast<float>(parseDouble()); }
    double readDouble() override { return parseDouble(); }
    const char* readCString() override;
    void readBoolArray(bool* values, int n) override { each(values, n, &ioReadContext::readBool); }
    void readCharArray(char* values, int n) override { each(values, n, &ioReadContext::readChar); }
    void readUCharArray(unsigned char* values, int n) override { each(values, n, &ioReadContext::readUChar); }
    void readShortArray(short* values, int n) override { each(values, n, &ioReadContext::readShort); }
    void readUShortArray(unsigned short* values, int n) override {
        each(values, n, &ioReadContext::readUShort);
    }
    void readIntArray(int* values, int n) override { each(values, n, &ioReadContext::readInt); }
    void readUIntArray(unsigned int* values, int n) override { each(values, n, &ioReadContext::readUInt); }
    void readInt64Array(long long* values, int n) override { each(values, n, &ioReadContext::readInt64); }
    void readUInt64Array(unsigned long long* values, int n) override {
        each(values, n, &ioReadContext::readUInt64);
    }
    void readFloatArray(float* values, int n) override { each(values, n, &ioReadContext::readFloat); }
    void readDoubleArray(double* values, int n) override { each(values, n, &ioReadContext::readDouble); }
    int getChar() override;

private:
    // Not virtual: a tagged reader must not check a second tag.
    long long readLong();
    // Not virtual either, so readFloat does not run a derived class's readDouble.
    double parseDouble();
    // With null values nothing is read, so the cursor stays in front of the elements. After a
    // failure the readers of this class fill the array with 0 or false.
    template <class T>
    void each(T* values, int n, T (ioReadContext::*read)()) {
        if (!values) return;
        for (int i = 0; i < n; ++i) values[i] = (this->*read)();
    }

    ioPacketFileAsciiBuffer* mBuffer = nullptr;
    // readCString returns a pointer into it, so a caller must copy the text before the next call.
    std::string mString;  // the last string read
};
