#include "PacketFile/akPFPacketRegistry.h"

#include "Support/akCallInfo.h"

namespace akPF {

namespace {

void broadcast(RegisterPacketsMsg& message) {
    // The bus is a precondition of registration; without one no module hears
    // and no class is registered.
    if (auto* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>()) bus->broadcast(message);
}

}  // namespace

// --- registry ----------------------------------------------------------------

PacketRegistry::~PacketRegistry() {
    for (auto& entry : wrappers) delete entry.second;
    for (Wrapper* wrapper : mReplaced) delete wrapper;
    for (InvokePrepare* record : mPrepareList) delete record;
    objectsRead.disconnectAll();
}

void PacketRegistry::addWrapper(const vn::TypeInfo& type, Wrapper* wrapper) {
    auto found = wrappers.find(type);
    if (found == wrappers.end()) {
        wrappers.insert(type, wrapper);
        return;
    }
    // The replaced wrapper's packet type stays with the packet types; it
    // must not call into a deleted wrapper, so it keeps the wrapper alive
    // until the registry goes.
    mReplaced.push_back(found->second);
    found->second = wrapper;
}

PacketRegistry::Wrapper* PacketRegistry::wrapperFor(const vn::TypeInfo& type) const {
    auto found = wrappers.find(type);
    return found == wrappers.end() ? nullptr : found->second;
}

void PacketRegistry::prepareAll() {
    for (int i = mPrepareList.size(); i-- > 0;) mPrepareList[i]->prepare();
}

void PacketRegistry::Wrapper::read(ioClientReadContext& client) {
    (void)client;  // the wrapper reads through its own read interface
    void* object = nullptr;
    vn::TypeInfo type = vn::TypeInfo::of<void>();
    doReadObject(object, type);
    mRegistry->objectsRead.send(type, object);
}

// --- interfaces --------------------------------------------------------------

ReadInterface::~ReadInterface() {
    for (BaseReadInterface* i : clientInterfaces) delete i;
    clientInterfaces.clear();
    delete mRegistry;
    mRegistry = nullptr;
    client.disconnectAll();
}

void ReadInterface::registerPackets(ioSimplePacketRegistry& packetTypes) {
    // The packet layer asks once per file; a second request starts afresh.
    delete mRegistry;
    mRegistry = new PacketRegistry(&packetTypes, this);
    RegisterPacketsMsg message(this, mRegistry);
    broadcast(message);
}

WriteInterface::~WriteInterface() {
    for (BaseWriteInterface* i : clientInterfaces) delete i;
    clientInterfaces.clear();
    delete mRegistry;
    mRegistry = nullptr;
    writeSignal.disconnectAll();
    client.disconnectAll();
}

void WriteInterface::registerPackets(ioSimplePacketRegistry& packetTypes) {
    delete mRegistry;
    mRegistry = new PacketRegistry(&packetTypes, nullptr);
    RegisterPacketsMsg message(this, mRegistry);
    broadcast(message);
}

}  // namespace akPF
