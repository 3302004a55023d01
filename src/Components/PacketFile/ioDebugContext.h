/*
 * Wraps a plain text or binary context in a template that puts a tag ahead of each value on
 * writing and checks it on reading. The wrapper overrides the value operations: it handles the tag
 * through putChar or getChar, then calls the base class's operation by qualified name, so the base
 * alone decides how the value is encoded. Writer and reader must therefore make the same sequence
 * of calls with the same kinds. On the read side the context state is the shared switch: once it
 * is failed, tags are no longer consumed or compared.
 */
#pragma once

// Type-tagged forms: the plain text and binary forms with a one-character
// tag naming its kind before every value, checked on reading, so a
// disagreement between the code that wrote a file and the code that reads
// it is caught at the first value that differs.
//
// A mismatch is reported through the packet layer's message function; the
// read then fails (state 4): values read after it are zero or empty, with
// no further report, and reading ends at the next packet boundary.

#include "PacketFile/ioContext.h"

// The tags and the kind names used in reports.
namespace ioTag {
// These characters are the file format: changing one makes tagged files already written fail on
// reading. Unsigned scalars with a signed partner use its letter in upper case, and the arrays use
// 'B' and the ten digits. All are positive ASCII values, so they fit a signed char and survive the
// conversions to int in reports.
constexpr signed char kBool = 'b', kChar = 'c', kUChar = 'C', kShort = 'h', kUShort = 'H', kInt = 'i',
                      kUInt = 'I', kInt64 = 'l', kUInt64 = 'L', kFloat = 'f', kDouble = 'd', kCString = 's',
                      kReference = 'r', kBoolArray = 'B', kCharArray = '1', kUCharArray = '2',
                      kShortArray = '3', kUShortArray = '4', kIntArray = '5', kUIntArray = '6',
                      kInt64Array = '7', kUInt64Array = '8', kFloatArray = '9', kDoubleArray = '0';
// "(invalid type)" for a byte that is no tag.
const char* name(int tag);
// The three report lines and the fatal report; the context is failed.
void reportMismatch(int got, int expected);
}  // namespace ioTag

// Base picks the encoding and M the method number announced in the header, so the two must agree.
// The qualified Base:: calls bypass virtual dispatch; an unqualified call would come straight back
// to the override and recurse without end. The constructors are inherited, since the wrapper has
// no state of its own.
template <class Base, ioWriteMethod M>
class ioWriteContextDebug : public Base {
public:
    using Base::Base;

    using ioWriteContext::writeReference;
    // Overriding this overload would hide the one taking an object pointer, which is why the
    // using-declaration above brings both back into scope. The result is the base's, unchanged by
    // the tag.
    int writeReference(int number, bool define) override {
        this->putChar(ioTag::kReference);
        return Base::writeReference(number, define);
    }
    void writeBool(bool v) override {
        this->putChar(ioTag::kBool);
        Base::writeBool(v);
    }
    void writeChar(char v) override {
        this->putChar(ioTag::kChar);
        Base::writeChar(v);
    }
    void writeUChar(unsigned char v) override {
        this->putChar(ioTag::kUChar);
        Base::writeUChar(v);
    }
    void writeShort(short v) override {
        this->putChar(ioTag::kShort);
        Base::writeShort(v);
    }
    void writeUShort(unsigned short v) override {
        this->putChar(ioTag::kUShort);
        Base::writeUShort(v);
    }
    // writeInt(5) puts 'i' first and then whatever the base writes for 5; a reader has to take
    // them in that order.
    void writeInt(int v) override {
        this->putChar(ioTag::kInt);
        Base::writeInt(v);
    }
    void writeUInt(unsigned int v) override {
        this->putChar(ioTag::kUInt);
        Base::writeUInt(v);
    }
    void writeInt64(long long v) override {
        this->putChar(ioTag::kInt64);
        Base::writeInt64(v);
    }
    void writeUInt64(unsigned long long v) override {
        this->putChar(ioTag::kUInt64);
        Base::writeUInt64(v);
    }
    void writeFloat(float v) override {
        this->putChar(ioTag::kFloat);
        Base::writeFloat(v);
    }
    void writeDouble(double v) override {
        this->putChar(ioTag::kDouble);
        Base::writeDouble(v);
    }
    void writeCString(const char* v) override {
        this->putChar(ioTag::kCString);
        Base::writeCString(v);
    }
    // This class puts one tag before the whole array, not one per element. The tag tells the
    // element kind but not n, so a tag match says nothing about the length: the reader must know n
    // from elsewhere.
    void writeBoolArray(const bool* v, int n) override {
        this->putChar(ioTag::kBoolArray);
        Base::writeBoolArray(v, n);
    }
    void writeCharArray(const char* v, int n) override {
        this->putChar(ioTag::kCharArray);
        Base::writeCharArray(v, n);
    }
    void writeUCharArray(const unsigned char* v, int n) override {
        this->putChar(ioTag::kUCharArray);
        Base::writeUCharArray(v, n);
    }
    void writeShortArray(const short* v, int n) override {
        this->putChar(ioTag::kShortArray);
        Base::writeShortArray(v, n);
    }
    void writeUShortArray(const unsigned short* v, int n) override {
        this->putChar(ioTag::kUShortArray);
        Base::writeUShortArray(v, n);
    }
    void writeIntArray(const int* v, int n) override {
        this->putChar(ioTag::kIntArray);
        Base::writeIntArray(v, n);
    }
    void writeUIntArray(const unsigned int* v, int n) override {
        this->putChar(ioTag::kUIntArray);
        Base::writeUIntArray(v, n);
    }
    void writeInt64Array(const long long* v, int n) override {
        this->putChar(ioTag::kInt64Array);
        Base::writeInt64Array(v, n);
    }
    void writeUInt64Array(const unsigned long long* v, int n) override {
        this->putChar(ioTag::kUInt64Array);
        Base::writeUInt64Array(v, n);
    }
    void writeFloatArray(const float* v, int n) override {
        this->putChar(ioTag::kFloatArray);
        Base::writeFloatArray(v, n);
    }
    void writeDoubleArray(const double* v, int n) override {
        this->putChar(ioTag::kDoubleArray);
        Base::writeDoubleArray(v, n);
    }
    // Announces the tagged method in place of the base's plain one. Without this override the file
    // would be opened with a plain reader, which would take the tags for data.
    ioPacketFileHeader getHeader() const override { return ioPacketFileHeader(M); }
};

// The reading twin of the writer above. Each override checks its tag and then calls the base read
// even after a mismatch, relying on a failed context to yield zeros or empty strings, so every
// call still returns a value.
template <class Base>
class ioReadContextDebug : public Base {
public:
    // The form code is passed on to the base and is not consulted by the tag check, so the caller
    // must pick the code that matches Base.
    ioReadContextDebug(ioBufferedStreamInput* stream, ioPacketRegistry* registry, std::int32_t form)
        : Base(stream, registry, form) {}

    int readReference() override {
        readType(ioTag::kReference);
        return Base::readReference();
    }
    bool readBool() override {
        readType(ioTag::kBool);
        return Base::readBool();
    }
    char readChar() override {
        readType(ioTag::kChar);
        return Base::readChar();
    }
    unsigned char readUChar() override {
        readType(ioTag::kUChar);
        return Base::readUChar();
    }
    short readShort() override {
        readType(ioTag::kShort);
        return Base::readShort();
    }
    unsigned short readUShort() override {
        readType(ioTag::kUShort);
        return Base::readUShort();
    }
    // Signedness counts as a difference: a value written by writeUInt carries 'I', so reading it
    // here, where 'i' is expected, fails although both kinds have the same size.
    int readInt() override {
        readType(ioTag::kInt);
        return Base::readInt();
    }
    unsigned int readUInt() override {
        readType(ioTag::kUInt);
        return Base::readUInt();
    }
    long long readInt64() override {
        readType(ioTag::kInt64);
        return Base::readInt64();
    }
    unsigned long long readUInt64() override {
        readType(ioTag::kUInt64);
        return Base::readUInt64();
    }
    float readFloat() override {
        readType(ioTag::kFloat);
        return Base::readFloat();
    }
    double readDouble() override {
        readType(ioTag::kDouble);
        return Base::readDouble();
    }
    const char* readCString() override {
        readType(ioTag::kCString);
        return Base::readCString();
    }
    // An array must be read back as an array: ten bools written one by one carry 'b' each, and
    // this call would stop at the first of them because it expects 'B'.
    void readBoolArray(bool* v, int n) override {
        readType(ioTag::kBoolArray);
        Base::readBoolArray(v, n);
    }
    void readCharArray(char* v, int n) override {
        readType(ioTag::kCharArray);
        Base::readCharArray(v, n);
    }
    void readUCharArray(unsigned char* v, int n) override {
        readType(ioTag::kUCharArray);
        Base::readUCharArray(v, n);
    }
    void readShortArray(short* v, int n) override {
        readType(ioTag::kShortArray);
        Base::readShortArray(v, n);
    }
    void readUShortArray(unsigned short* v, int n) override {
        readType(ioTag::kUShortArray);
        Base::readUShortArray(v, n);
    }
    void readIntArray(int* v, int n) override {
        readType(ioTag::kIntArray);
        Base::readIntArray(v, n);
    }
    void readUIntArray(unsigned int* v, int n) override {
        readType(ioTag::kUIntArray);
        Base::readUIntArray(v, n);
    }
    void readInt64Array(long long* v, int n) override {
        readType(ioTag::kInt64Array);
        Base::readInt64Array(v, n);
    }
    void readUInt64Array(unsigned long long* v, int n) override {
        readType(ioTag::kUInt64Array);
        Base::readUInt64Array(v, n);
    }
    void readFloatArray(float* v, int n) override {
        readType(ioTag::kFloatArray);
        Base::readFloatArray(v, n);
    }
    void readDoubleArray(double* v, int n) override {
        readType(ioTag::kDoubleArray);
        Base::readDoubleArray(v, n);
    }

    // Checks the next tag; a mismatch is reported once and fails the read.
    void readType(signed char expected) {
        // Leaves the stream alone after a failure, which also keeps one mismatch from causing a
        // report for every later value.
        if (this->failed()) return;
        // Consumes the tag, so on a match the base read starts exactly at the value. It is not put
        // back on a mismatch.
        signed char got = static_cast<signed char>(this->getChar());
        if (got < 0 || got == expected) return;
        if (this->failed()) return;  // the data ran out: already failed, not a mismatch
        // The casts to unsigned char keep the codes within two hex digits in the report.
        ioTag::reportMismatch(static_cast<unsigned char>(got), static_cast<unsigned char>(expected));
        // reportFatal only reports and leaves the state as it is; failData then sets the state
        // that the check at the top of this method looks at.
        this->reportFatal();
        this->failData();
    }
};
