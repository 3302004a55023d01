#pragma once

// Packet types and the registry of one file's types: by name for the code
// that writes and reads, by index for the packet records, whose indexes
// refer to the type table at the head of the file. A writer indexes its
// types in registration order and writes the table; a reader registers by
// name only and takes the indexes from the table it reads.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/vnRTB.h"

class ioClientReadContext;
class ioWriteContext;
class ioBufferedStreamInput;
class ioBufferedStreamOutput;

// A named kind of packet with the operation that reads it.
class ioPacketType {
public:
    explicit ioPacketType(const char* name);
    ioPacketType(const ioPacketType&) = delete;
    ioPacketType& operator=(const ioPacketType&) = delete;
    virtual ~ioPacketType();

    // Reads one packet. Default: the packet is skipped and its reference
    // is not demanded.
    virtual void read(ioClientReadContext& client);
    virtual void unusedDefinition(ioClientReadContext& client, void* object);
    virtual void unresolvedReference(ioClientReadContext& client, void* object, int value);

    const char* name() const { return mName.c_str(); }
    std::int32_t index() const { return mIndex; }
    void setIndex(std::int32_t index) { mIndex = index; }
    // Packets of the type written or read through any context.
    std::int32_t count() const { return mCount; }
    std::int32_t addPacket() { return ++mCount; }
    // 1: an unresolved reference was reported; 2: an unused definition.
    std::int32_t flags() const { return mFlags; }
    void addFlags(std::int32_t flags) { mFlags |= flags; }

private:
    std::string mName;
    std::int32_t mIndex = -1;
    std::int32_t mCount = 0;
    std::int32_t mFlags = 0;
};

// "packetFile_EOF": ends the packets of a file.
class ioPacketEOF : public ioPacketType {
public:
    ioPacketEOF();
    void read(ioClientReadContext& client) override;
    // Begins a packet of this type without an object; the caller ends it.
    virtual void write(ioWriteContext& context);
};

// "packetFile_string": a packet whose object is a copy of one string. The
// copies belong to the type and go with it.
class ioPacketString : public ioPacketType {
public:
    ioPacketString();
    void read(ioClientReadContext& client) override;

private:
    std::vector<std::unique_ptr<char[]>> mCopies;
};

// Reads a packet on behalf of a simple packet type.
class ioReadCallback {
public:
    virtual ~ioReadCallback() = default;
    virtual void read(ioClientReadContext& client) = 0;
};

// Calls a member function of an object of class T.
template <class T>
class ioMemberReadCallback : public ioReadCallback {
public:
    ioMemberReadCallback(T* object, void (T::*member)(ioClientReadContext&))
        : mObject(object), mMember(member) {}
    void read(ioClientReadContext& client) override { (mObject->*mMember)(client); }

private:
    T* mObject;
    void (T::*mMember)(ioClientReadContext&);
};

// A packet type that reads through a callback it owns.
class ioSimplePacketType : public ioPacketType {
public:
    ioSimplePacketType(const char* name, ioReadCallback* callback);
    ~ioSimplePacketType() override;
    void read(ioClientReadContext& client) override;

private:
    ioReadCallback* mCallback;
};

// The types of one file; owns every type added to it.
class ioPacketRegistry {
public:
    // Longest type name a table line may carry.
    static constexpr int kMaxNameLength = 79;

    explicit ioPacketRegistry(bool namedOnly);
    ioPacketRegistry(const ioPacketRegistry&) = delete;
    ioPacketRegistry& operator=(const ioPacketRegistry&) = delete;
    virtual ~ioPacketRegistry();

    // Adds the client's types.
    virtual void registerTypes() = 0;

    void add(ioPacketType* type) { addType(type, !mNamedOnly); }
    // Indexed: a type without index gets the next one; a type that has one
    // is left alone. Otherwise the type is entered by name only.
    void addType(ioPacketType* type, bool indexed);
    ioPacketType* find(const char* name) const;
    ioPacketType* typeAt(int index) const;
    std::int32_t indexedCount() const { return static_cast<std::int32_t>(mIndexed.size()); }
    // Once: the built-in types, then the client's.
    void prepare();
    void writeTable(ioBufferedStreamOutput& stream, bool withNames);
    // 0 on success, 1 on a stream failure, 4 on a bad line or an index gap.
    int readTable(ioBufferedStreamInput& stream);

private:
    std::vector<ioPacketType*> mIndexed;
    std::map<std::string, ioPacketType*> mByName;
    std::vector<std::unique_ptr<ioPacketType>> mOwned;
    std::set<ioPacketType*> mOwnedSet;
    bool mBuiltinsAdded = false;
    bool mNamedOnly;
};

// A registry whose types come from the functions connected to its signal.
class ioSimplePacketRegistry : public ioPacketRegistry {
public:
    explicit ioSimplePacketRegistry(bool namedOnly) : ioPacketRegistry(namedOnly) {}
    void registerTypes() override { registration.send(*this); }

    vnRTB::SignalArg<ioSimplePacketRegistry&> registration;
};
