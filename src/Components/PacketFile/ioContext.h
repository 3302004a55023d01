#pragma once

// Packet-file contexts. A write context turns a client's packets into a
// file of one write method; a read context hands every packet of a file
// to the read operation of its type. The encoding of packets, groups,
// sub-packets and values belongs to the form (a packet buffer and the
// context's value operations); this level keeps the packet stack, the
// groups and nesting, the references and the state.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/vnReference.h"
#include "PacketFile/ioReferenceMap.h"

class ioBufferedStreamInput;
class ioBufferedStreamOutput;
class ioPacketRegistry;
class ioPacketType;
class ioWriteContext;
class ioReadContext;

enum ioWriteMethod : std::int32_t {
    ioWriteText = 0,
    ioWriteBinary = 1,
    ioWriteTaggedText = 2,
    ioWriteTaggedBinary = 3,
};

// Read form codes.
enum ioReadForm : std::int32_t {
    ioFormBinary = 1,
    ioFormBinarySwapped = 2,
    ioFormText = 3,
    ioFormTaggedBinary = 4,
    ioFormTaggedBinarySwapped = 5,
    ioFormTaggedText = 6,
};

// Context states.
enum ioContextState : std::int32_t {
    ioStateGood = 0,
    ioStateFailed = 1,
    ioStateCannotOpen = 2,
    ioStateEndOfFile = 3,
    ioStateBadData = 4,
    ioStateDeviceFull = 5,
    ioStateStopped = 6,
    ioStateChecksumError = 7,
};

// The five header lines of every packet file.
struct ioPacketFileHeader {
    bool valid = false;
    bool byteOrder = true;  // binary values little-endian
    std::int32_t method = 0;

    ioPacketFileHeader() = default;
    explicit ioPacketFileHeader(std::int32_t writeMethod)
        : valid(true), byteOrder(true), method(writeMethod) {}

    void write(ioBufferedStreamOutput& stream) const;
    void read(ioBufferedStreamInput& stream);
};

// The buffer of one open packet in one form.
class ioPacketFileBuffer {
public:
    virtual ~ioPacketFileBuffer() = default;

    virtual void beginPacket(ioWriteContext& context, bool hasReference, ioPacketType* type) = 0;
    virtual void endPacket(ioWriteContext& context, ioBufferedStreamOutput& stream) = 0;
    virtual void beginArray(ioWriteContext& context) = 0;
    virtual void endArray(ioWriteContext& context) = 0;
    virtual void beginSubPacket(ioWriteContext& context) = 0;
    virtual void endSubPacket(ioWriteContext& context) = 0;
    // Reads the packet's record and sets type (null for an index outside
    // the table); returns the has-reference flag.
    virtual int readPacketHeader(ioReadContext& context, ioBufferedStreamInput& stream) = 0;
    virtual void readEndPacket(ioReadContext& context) = 0;
    virtual void readBeginArray(ioReadContext& context) = 0;
    virtual bool arrayHasData() = 0;
    virtual void readEndArray(ioReadContext& context) = 0;
    virtual void readBeginSubPacket(ioReadContext& context) = 0;
    virtual void readEndSubPacket(ioReadContext& context) = 0;

    void reset(ioPacketType* packetType);
    bool isArrayOpen() const { return arrayOpen[static_cast<std::size_t>(depth)] != 0; }
    void setArrayOpen(bool open) { arrayOpen[static_cast<std::size_t>(depth)] = open; }
    void deeper();

    std::vector<unsigned char> arrayOpen;  // one flag per sub-packet depth
    std::int32_t depth = 0;
    bool live = true;  // a writer emits the packet, a reader checks its reference, only when set
    ioPacketType* type = nullptr;
};

// What every context shares.
class ioContext {
public:
    using MessageHook = void (*)(const char* text);
    using AbortFunction = void (*)();

    explicit ioContext(ioPacketRegistry* registry);
    ioContext(const ioContext&) = delete;
    ioContext& operator=(const ioContext&) = delete;
    virtual ~ioContext();

    virtual void forgetObject(const void* object);
    virtual void forgetReference(int number);
    virtual ioPacketFileBuffer* createBuffer() = 0;
    virtual void setBuffer(ioPacketFileBuffer* buffer) = 0;

    std::int32_t state() const { return mState; }
    void setState(std::int32_t state) { mState = state; }
    ioPacketRegistry* registry() const { return mRegistry; }
    void setRegistry(ioPacketRegistry* registry) { mRegistry = registry; }
    ioReferenceMap& references() { return *mReferences; }
    ioPacketFileBuffer* current() const { return mCurrent; }

    // Formats at most 1023 characters and hands them to the hook, or to
    // standard error without one.
    static void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void setMessageHook(MessageHook hook);
    static void setAbortFunction(AbortFunction function);

protected:
    void pushBuffer(ioPacketType* type);
    void popBuffer();
    // A non-zero stream status becomes the state.
    void takeStreamStatus(std::int32_t streamStatus);
    // The fatal-stop report. The process goes on: the caller fails the
    // context, and reading ends at the next packet boundary.
    void reportFatal();

    ioPacketRegistry* mRegistry;
    ioPacketFileBuffer* mCurrent = nullptr;
    vn::Reference<ioReferenceMap> mReferences;
    std::vector<std::unique_ptr<ioPacketFileBuffer>> mBuffers;
    std::int32_t mTop = -1;
    std::int32_t mState = ioStateGood;
};

// Writes packets of one method to an output stream.
class ioWriteContext : public ioContext {
public:
    ioWriteContext(ioBufferedStreamOutput* stream, ioPacketRegistry* registry);

    virtual int writeReference(const void* object, bool define);
    virtual int writeReference(int number, bool define);
    virtual void writeBool(bool value) = 0;
    virtual void writeChar(char value) = 0;
    virtual void writeUChar(unsigned char value) = 0;
    virtual void writeShort(short value) = 0;
    virtual void writeUShort(unsigned short value) = 0;
    virtual void writeInt(int value) = 0;
    virtual void writeUInt(unsigned int value) = 0;
    virtual void writeInt64(long long value) = 0;
    virtual void writeUInt64(unsigned long long value) = 0;
    virtual void writeFloat(float value) = 0;
    virtual void writeDouble(double value) = 0;
    virtual void writeCString(const char* value) = 0;
    virtual void writeBoolArray(const bool* values, int n) = 0;
    virtual void writeCharArray(const char* values, int n) = 0;
    virtual void writeUCharArray(const unsigned char* values, int n) = 0;
    virtual void writeShortArray(const short* values, int n) = 0;
    virtual void writeUShortArray(const unsigned short* values, int n) = 0;
    virtual void writeIntArray(const int* values, int n) = 0;
    virtual void writeUIntArray(const unsigned int* values, int n) = 0;
    virtual void writeInt64Array(const long long* values, int n) = 0;
    virtual void writeUInt64Array(const unsigned long long* values, int n) = 0;
    virtual void writeFloatArray(const float* values, int n) = 0;
    virtual void writeDoubleArray(const double* values, int n) = 0;
    virtual void putChar(char c) = 0;
    virtual ioPacketFileHeader getHeader() const = 0;

    // Header, registry preparation and type table.
    void beginFile();
    // A packet of the registered type of that name; an unknown name sets
    // state 1 and writes nothing. Returns the type's packet count.
    int beginPacket(const char* name, const void* object);
    int beginPacket(ioPacketType* type, const void* object);
    void endPacket();
    void beginArray();
    void beginSubPacket();
    void endSubPacket();
    // The end-of-file packet; a packet still open gives state 1.
    void endFile();
    bool isDefined(const void* object);
    void cancelPacket();
    ioBufferedStreamOutput* stream() const { return mStream; }

protected:
    ioBufferedStreamOutput* mStream;
    bool mWriteTypeNames = true;
    ioPacketType* mStringType = nullptr;
};

// Reads the packets of one file.
class ioReadContext : public ioContext {
public:
    ioReadContext(ioBufferedStreamInput* stream, ioPacketRegistry* registry, std::int32_t form);

    virtual bool arrayHasData();
    virtual void defineObject(void* object);
    virtual void* readObject();
    virtual void* readObject(int* number);
    virtual void readObjectInto(void** slot, int value);
    virtual void readDefinition(void* object);
    virtual int readReference();
    virtual void defineReference(int number, void* object);
    virtual void defineMarkedReference(int number, void* object);
    virtual void requestObject(int number, void** slot, int value);
    virtual void useReference(int number);
    virtual void useObject(const void* object);
    virtual bool readBool() = 0;
    virtual char readChar() = 0;
    virtual unsigned char readUChar() = 0;
    virtual short readShort() = 0;
    virtual unsigned short readUShort() = 0;
    virtual int readInt() = 0;
    virtual unsigned int readUInt() = 0;
    virtual long long readInt64() = 0;
    virtual unsigned long long readUInt64() = 0;
    virtual float readFloat() = 0;
    virtual double readDouble() = 0;
    // Valid until the next string read or the next packet at this level.
    virtual const char* readCString() = 0;
    virtual void readBoolArray(bool* values, int n) = 0;
    virtual void readCharArray(char* values, int n) = 0;
    virtual void readUCharArray(unsigned char* values, int n) = 0;
    virtual void readShortArray(short* values, int n) = 0;
    virtual void readUShortArray(unsigned short* values, int n) = 0;
    virtual void readIntArray(int* values, int n) = 0;
    virtual void readUIntArray(unsigned int* values, int n) = 0;
    virtual void readInt64Array(long long* values, int n) = 0;
    virtual void readUInt64Array(unsigned long long* values, int n) = 0;
    virtual void readFloatArray(float* values, int n) = 0;
    virtual void readDoubleArray(double* values, int n) = 0;
    virtual int getChar() = 0;

    // Reads the type table and every packet; see the state codes.
    void readPackets(class ioClientReadContext& client);
    void beginArray();
    void beginSubPacket();
    void endSubPacket();
    int packetReference() const { return mPacketReference; }
    void* objectForReference(int number) { return mReferences->objectFor(number); }
    void cancelPacket();
    std::int32_t form() const { return mForm; }
    std::int32_t packetsRead() const { return mPacketsRead; }
    void requestStop() { mStopRequested = true; }
    ioBufferedStreamInput* stream() const { return mStream; }
    // Damaged data: state 4 unless the context failed already. Reads after
    // it give zeros and empty strings.
    void failData();
    bool failed() const { return mState != ioStateGood; }

protected:
    void readPacket(class ioClientReadContext& client);
    ioPacketType* currentType() const;

    ioBufferedStreamInput* mStream;
    std::int32_t mPacketReference = -1;
    bool mReferenceDefined = false;
    ioPacketType* mEofType = nullptr;
    std::int32_t mPacketsRead = 0;
    bool mStopRequested = false;
    std::int32_t mForm;
};

// The base of a module's reading state.
class ioClientReadContext {
public:
    virtual ~ioClientReadContext() = default;
    virtual void onPacketBegin() {}
    virtual void onPacketEnd() {}

    ioReadContext* context = nullptr;
};

// The base of a module's writing state.
class ioClientWriteContext {
public:
    ioWriteContext* context = nullptr;
};
