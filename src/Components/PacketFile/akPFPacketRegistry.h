#pragma once

// The document layer's packet registry: binds classes of the document,
// fabrication and history modules to named packet types, so that a
// document file is written object by object and read back into new objects
// without the packet layer knowing these classes.
//
// For one file there is one ReadInterface or WriteInterface (the packet
// layer's client context), one PacketRegistry, and one client interface per
// module that takes part. When the packet layer asks for its types, the
// interface broadcasts RegisterPacketsMsg on the message bus of the current
// call context; each module's listener adds its classes with
// PacketRegistry::add<T> and appends its own client interface.
//
// A class T given to add<T> provides:
//   explicit T(akPF::ReadInterface&);              reading constructor
//   void readPacket(akPF::ReadInterface&);         reads the members
//   void writePacket(akPF::WriteInterface&) const; writes the members
//   void prepareAfterRead();                       optional: runs once the
//                                                  whole file is read
// Both members run inside the object's sub-packet.

#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnTypeInfo.h"
#include "Base/vnVector.h"
#include "PacketFile/ioContext.h"
#include "PacketFile/ioPacketType.h"
#include "Support/akBroadcaster.h"

namespace akTXN {
class Manager;
}

namespace akPF {

class PacketRegistry;
class ReadInterface;
class WriteInterface;

// Asks every module to register its packet classes for one file.
class RegisterPacketsMsg : public akSupport::Broadcaster::Message {
public:
    RegisterPacketsMsg(ReadInterface* readInterface, PacketRegistry* registry)
        : mReadInterface(readInterface), mRegistry(registry) {}
    RegisterPacketsMsg(WriteInterface* writeInterface, PacketRegistry* registry)
        : mWriteInterface(writeInterface), mRegistry(registry) {}

    ReadInterface* readInterface() const { return mReadInterface; }
    WriteInterface* writeInterface() const { return mWriteInterface; }
    PacketRegistry* registry() const { return mRegistry; }
    bool isWriting() const { return mWriteInterface != nullptr; }

private:
    ReadInterface* mReadInterface = nullptr;
    WriteInterface* mWriteInterface = nullptr;
    PacketRegistry* mRegistry;
};

// Whether T has a preparation step after reading.
template <class T>
concept PreparedAfterRead = requires(T& object) {
    object.prepareAfterRead();
};

// The registered classes of one file, their wrappers and packet types.
class PacketRegistry {
public:
    // Runs the preparation of one object read.
    class InvokePrepare {
    public:
        virtual ~InvokePrepare() = default;
        virtual void prepare() = 0;
    };

    template <class T, bool Prepared = PreparedAfterRead<T>>
    class TypedInvokePrepare;

    using PrepareList = vn::vector<InvokePrepare*>;

    // Reads and writes the objects of one registered class.
    class Wrapper {
    public:
        Wrapper(const char* name, ReadInterface* readInterface, PacketRegistry* registry,
                PrepareList* prepareList)
            : mName(name), mReadInterface(readInterface), mRegistry(registry), mPrepareList(prepareList) {}
        Wrapper(const Wrapper&) = delete;
        Wrapper& operator=(const Wrapper&) = delete;
        virtual ~Wrapper() = default;

        void writeObject(const void* object, WriteInterface& writeInterface) {
            doWriteObject(object, writeInterface);
        }
        // The read step of the wrapper's packet type: builds the object and
        // hands it to the objects-read signal.
        void read(ioClientReadContext& client);
        const char* name() const { return mName; }
        // The packet type made for the wrapper at registration.
        ioPacketType* packetType() const { return mPacketType; }
        void setPacketType(ioPacketType* type) { mPacketType = type; }

    protected:
        virtual void doReadObject(void*& object, vn::TypeInfo& type) = 0;
        virtual void doWriteObject(const void* object, WriteInterface& writeInterface) = 0;

        const char* mName;  // not copied: the registering module's text lives as long as the program
        ReadInterface* mReadInterface;
        PacketRegistry* mRegistry;
        PrepareList* mPrepareList;
        ioPacketType* mPacketType = nullptr;
    };

    template <class T>
    class TypedWrapper;

    // readInterface is null when the registry is for writing.
    PacketRegistry(ioSimplePacketRegistry* packetTypes, ReadInterface* readInterface)
        : mPacketTypes(packetTypes), mReadInterface(readInterface) {}
    PacketRegistry(const PacketRegistry&) = delete;
    PacketRegistry& operator=(const PacketRegistry&) = delete;
    // Deletes the wrappers, then the preparation records, then disconnects
    // the objects-read signal.
    ~PacketRegistry();

    // Registers T under the packet type name; a second registration of T
    // replaces its wrapper.
    template <class T>
    void add(const char* name);

    ioSimplePacketRegistry* packetTypes() const { return mPacketTypes; }
    ReadInterface* readInterface() const { return mReadInterface; }
    // Prepares the objects read, the last read first.
    void prepareAll();
    // Adds an entry of the caller's own to the preparation list; owned.
    void queuePrepare(InvokePrepare* entry) { mPrepareList.push_back(entry); }

    // The wrapper of the object's most derived class; null when that class
    // was not registered.
    template <class T>
    Wrapper* wrapperFor(const T& object) const {
        return wrapperFor(vn::TypeInfo(typeid(object)));
    }
    Wrapper* wrapperFor(const vn::TypeInfo& type) const;

    // Sent once for every object read, with its class and address, after its
    // members are read and its reference defined.
    vnRTB::Signal2Args<vn::TypeInfo, void*> objectsRead;
    // One wrapper per registered class; owned.
    vn::map<vn::TypeInfo, Wrapper*> wrappers;

private:
    void addWrapper(const vn::TypeInfo& type, Wrapper* wrapper);

    PrepareList mPrepareList;
    vn::vector<Wrapper*> mReplaced;  // still called by their packet types
    ioSimplePacketRegistry* mPacketTypes;
    ReadInterface* mReadInterface;
};

template <class T>
class PacketRegistry::TypedInvokePrepare<T, true> : public InvokePrepare {
public:
    explicit TypedInvokePrepare(T* object) : mObject(object) {}
    void prepare() override { mObject->prepareAfterRead(); }

private:
    T* mObject;
};

class BaseReadInterface;
class BaseWriteInterface;

// The client context of one document file being read.
class ReadInterface : public ioClientReadContext {
public:
    explicit ReadInterface(ioReadContext* readContext) { context = readContext; }
    ReadInterface(const ReadInterface&) = delete;
    ReadInterface& operator=(const ReadInterface&) = delete;
    // Deletes the client interfaces, then the registry, then disconnects.
    ~ReadInterface() override;

    void setTxnManager(akTXN::Manager* manager) { mTxnManager = manager; }
    akTXN::Manager* txnManager() const { return mTxnManager; }
    PacketRegistry* registry() const { return mRegistry; }
    // Connected to the registration signal of the file's packet types:
    // builds the registry and has the modules fill it.
    void registerPackets(ioSimplePacketRegistry& packetTypes);

    // The first client interface of type I, or null.
    template <class I>
    I* clientInterface() const {
        for (BaseReadInterface* i : clientInterfaces)
            if (I* found = dynamic_cast<I*>(i)) return found;
        return nullptr;
    }

    // One per participating module; owned.
    vn::vector<BaseReadInterface*> clientInterfaces;
    vnRTB::Client client;

private:
    akTXN::Manager* mTxnManager = nullptr;
    PacketRegistry* mRegistry = nullptr;
};

// The client context of one document file being written.
class WriteInterface : public ioClientWriteContext {
public:
    explicit WriteInterface(ioWriteContext* writeContext) { context = writeContext; }
    WriteInterface(const WriteInterface&) = delete;
    WriteInterface& operator=(const WriteInterface&) = delete;
    virtual ~WriteInterface();

    PacketRegistry* registry() const { return mRegistry; }
    void registerPackets(ioSimplePacketRegistry& packetTypes);

    template <class I>
    I* clientInterface() const {
        for (BaseWriteInterface* i : clientInterfaces)
            if (I* found = dynamic_cast<I*>(i)) return found;
        return nullptr;
    }

    // Sent once, after the type table: the connected writers write their objects.
    vnRTB::SignalArg<WriteInterface&> writeSignal;
    vn::vector<BaseWriteInterface*> clientInterfaces;
    vnRTB::Client client;

private:
    PacketRegistry* mRegistry = nullptr;
};

// Base of a module's reading state for one file.
class BaseReadInterface : public ioClientReadContext {
public:
    explicit BaseReadInterface(ReadInterface& owner) : mOwner(&owner) { context = owner.context; }
    ReadInterface& readInterface() const { return *mOwner; }
    // Runs once every packet is read and every reference resolved, before
    // anything is prepared: false fails the file.
    virtual bool finishRead() { return true; }

    vnRTB::Client client;

private:
    ReadInterface* mOwner;
};

// Base of a module's writing state for one file.
class BaseWriteInterface : public ioClientWriteContext {
public:
    explicit BaseWriteInterface(WriteInterface& owner) : mOwner(&owner) { context = owner.context; }
    BaseWriteInterface(const BaseWriteInterface&) = delete;
    BaseWriteInterface& operator=(const BaseWriteInterface&) = delete;
    virtual ~BaseWriteInterface() = default;
    WriteInterface& writeInterface() const { return *mOwner; }

    vnRTB::Client client;

private:
    WriteInterface* mOwner;
};

template <class T>
class PacketRegistry::TypedWrapper : public Wrapper {
public:
    using ReadMember = void (T::*)(ReadInterface&);
    using WriteMember = void (T::*)(WriteInterface&) const;

    TypedWrapper(const char* name, ReadInterface* readInterface, PacketRegistry* registry,
                 PrepareList* prepareList, ReadMember readMember, WriteMember writeMember)
        : Wrapper(name, readInterface, registry, prepareList), mRead(readMember), mWrite(writeMember) {}

protected:
    void doReadObject(void*& object, vn::TypeInfo& type) override {
        T* created = new T(*mReadInterface);
        object = created;
        type = vn::TypeInfo::of<T>();
        if constexpr (PreparedAfterRead<T>) mPrepareList->push_back(new TypedInvokePrepare<T, true>(created));
        ioReadContext& context = *mReadInterface->context;
        context.beginSubPacket();
        (created->*mRead)(*mReadInterface);
        context.endSubPacket();
        context.defineObject(created);
    }

    void doWriteObject(const void* object, WriteInterface& writeInterface) override {
        ioWriteContext& context = *writeInterface.context;
        context.beginPacket(mPacketType, object);
        context.beginSubPacket();
        (static_cast<const T*>(object)->*mWrite)(writeInterface);
        context.endSubPacket();
        context.endPacket();
    }

private:
    ReadMember mRead;
    WriteMember mWrite;
};

template <class T>
void PacketRegistry::add(const char* name) {
    auto* wrapper =
        new TypedWrapper<T>(name, mReadInterface, this, &mPrepareList, &T::readPacket, &T::writePacket);
    auto* type = new ioSimplePacketType(name, new ioMemberReadCallback<Wrapper>(wrapper, &Wrapper::read));
    wrapper->setPacketType(type);
    mPacketTypes->add(type);
    addWrapper(vn::TypeInfo::of<T>(), wrapper);
}

}  // namespace akPF
