#include "Document/History/akHSTPackets.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <typeinfo>

#include "Document/History/akHSTManager.h"
#include "PacketFile/ioAsciiContext.h"
#include "PacketFile/ioBinaryContext.h"
#include "Support/akCallInfo.h"

namespace akHST {

namespace {

// Fails the write: a history that cannot be written must not save as if it had been.
void failWrite(akPF::WriteInterface& out) {
    if (out.context) out.context->setState(ioStateFailed);
}

void writeThroughWrapper(WriteInterface* out, const void* object, const vn::TypeInfo& type) {
    if (!out || !object) return;
    akPF::WriteInterface& owner = out->writeInterface();
    akPF::PacketRegistry::Wrapper* wrapper = owner.registry() ? owner.registry()->wrapperFor(type) : nullptr;
    if (!wrapper) {
        failWrite(owner);
        return;
    }
    wrapper->writeObject(object, owner);
}

// How many more values the packet being read can hold at most: each takes
// at least one byte (binary) or character (text). The text form reads
// zeros past the end without failing, so a count is checked against it.
int valuesLeft(ioReadContext& c) {
    ioPacketFileBuffer* buffer = c.current();
    if (!buffer) return INT_MAX;
    // A count comes per participant: the buffer's kind is worked out once
    // per dynamic type rather than cast for every count.
    enum Kind { Binary, Text, Other };
    thread_local const std::type_info* lastType = nullptr;
    thread_local Kind lastKind = Other;
    const std::type_info& type = typeid(*buffer);
    if (lastType != &type) {
        lastKind = dynamic_cast<ioPacketFileBinaryBuffer*>(buffer)  ? Binary
                   : dynamic_cast<ioPacketFileAsciiBuffer*>(buffer) ? Text
                                                                    : Other;
        lastType = &type;
    }
    if (lastKind == Binary) {
        auto* binary = static_cast<ioPacketFileBinaryBuffer*>(buffer);
        return binary->payloadSize() - binary->cursor();
    }
    if (lastKind == Text)
        return static_cast<int>(std::strlen(static_cast<ioPacketFileAsciiBuffer*>(buffer)->at()));
    return INT_MAX;
}

}  // namespace

int readCount(ioReadContext& c) {
    const int n = c.readInt();
    if (n < 0 || n > valuesLeft(c)) c.failData();
    return c.failed() ? 0 : n;
}

// --- registration ----------------------------------------------------------------------

void registerPacketsHook() {
    static bool sNeedsConnection = true;
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    if (!bus || !bus->needsConnection(sNeedsConnection)) return;
    vnRTB::connectGlobal(bus->getSignal<akPF::RegisterPacketsMsg>(0),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(&onRegisterPackets));
}

void onRegisterPackets(akPF::RegisterPacketsMsg& message) {
    message.registry()->add<Manager>("tvnx.ak.hst.manager");
    message.registry()->add<Relation>("tvnx.ak.hst.relation");
    if (akPF::WriteInterface* out = message.writeInterface())
        out->clientInterfaces.push_back(new WriteInterface(*out));
    if (akPF::ReadInterface* in = message.readInterface())
        in->clientInterfaces.push_back(new ReadInterface(*in));
}

void writeManagerReference(WriteInterface* out, Manager* manager) {
    if (manager) writeThroughWrapper(out, manager, vn::TypeInfo(typeid(*manager)));
}

void writeRelationReference(WriteInterface* out, Relation* relation) {
    if (relation) writeThroughWrapper(out, relation, vn::TypeInfo(typeid(*relation)));
}

// --- participants ----------------------------------------------------------------------

void Participant::read(akPF::ReadInterface& in, const vn::vector<Relation*>& allowed) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    state = c.readInt();
    if (state < Free || state > Modified) c.failData();
    relations.clear();
    c.beginSubPacket();
    const int n = readCount(c);
    for (int i = 0; i < n && !c.failed(); ++i) {
        // Only relations the manager holds: no raw pointer may outlive its relation.
        auto* candidate = static_cast<Relation*>(c.readObject());
        if (std::binary_search(allowed.begin(), allowed.end(), candidate, std::less<const Relation*>()))
            relations.insert(candidate);
    }
    c.endSubPacket();
    c.endSubPacket();
}

void Participant::write(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    c.writeInt(state);
    c.beginSubPacket();
    c.writeInt(relations.size());
    for (Relation* r : relations) c.writeReference(r, false);
    c.endSubPacket();
    c.endSubPacket();
}

// --- key hierarchy -----------------------------------------------------------------------

void KeyHierarchy::read(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    const int entries = readCount(c);
    for (int e = 0; e < entries && !c.failed(); ++e) {
        const int parent = c.readInt();
        const int n = readCount(c);
        for (int i = 0; i < n && !c.failed(); ++i) {
            const int child = c.readInt();
            addPair(children, parent, child);
            addPair(parents, child, parent);
        }
    }
    c.endSubPacket();
}

void KeyHierarchy::write(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    c.writeInt(children.size());
    for (const auto& entry : children) {
        c.writeInt(entry.first);
        c.writeInt(entry.second.size());
        for (int child : entry.second) c.writeInt(child);
    }
    c.endSubPacket();
}

ReadInterface::~ReadInterface() {
    for (Relation* r : relationsRead)
        if (relationsTaken.find(r) == relationsTaken.end()) vn::Reference<Relation> last(r);
}

// --- manager -----------------------------------------------------------------------------

void Manager::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    ReadInterface* history = in.clientInterface<ReadInterface>();
    if (!history) c.failData();
    if (history) history->managersRead.insert(this);
    c.beginSubPacket();

    vn::set<Relation*> held;
    c.beginSubPacket();
    const int n = readCount(c);
    for (int i = 0; i < n && !c.failed(); ++i) {
        // A reference may name any object of the file; only relations read
        // from it are taken, and one that resolves to nothing is skipped.
        auto* candidate = static_cast<Relation*>(c.readObject());
        if (history && history->relationsRead.find(candidate) != history->relationsRead.end() &&
            held.insert(candidate).second) {
            relations.insert(vn::Reference<Relation>(candidate));
            history->relationsTaken.insert(candidate);
        }
    }
    c.endSubPacket();
    vn::vector<Relation*> allowed;
    allowed.reserve(held.size());
    for (Relation* r : held) allowed.push_back(r);

    c.beginSubPacket();
    const int m = readCount(c);
    for (int i = 0; i < m && !c.failed(); ++i) {
        c.beginSubPacket();
        const int key = c.readInt();
        vn::Reference<Participant> p(new Participant(*manager()));
        p->read(in, allowed);
        // A sound file lists keys ascending, so the end is the place to try first.
        const int before = participants.size();
        participants.insert(participants.end(), ParticipantMap::value_type(key, p));
        if (participants.size() == before) c.failData();  // a key listed twice
        c.endSubPacket();
    }
    c.endSubPacket();

    keyHierarchy->read(in);

    c.beginSubPacket();
    nextKey = c.readInt();
    if (nextKey < 0) c.failData();
    const int f = readCount(c);
    for (int i = 0; i < f && !c.failed(); ++i) {
        const int key = c.readInt();
        // Free keys are allocated-range keys, ascending and unique, or
        // associateKeys would hand one out twice.
        if (key < 0 || key >= nextKey || (!freeKeys.empty() && key <= freeKeys.back())) c.failData();
        freeKeys.push_back(key);
    }
    c.endSubPacket();

    c.endSubPacket();
}

void Manager::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    WriteInterface* history = out.clientInterface<WriteInterface>();
    if (!history) {
        failWrite(out);
        return;
    }
    c.beginSubPacket();

    c.beginSubPacket();
    c.writeInt(relations.size());
    for (const vn::Reference<Relation>& r : relations) {
        // The relation's packet lands in the stream ahead of this one.
        writeRelationReference(history, r.get());
        c.writeReference(r.get(), false);
    }
    c.endSubPacket();

    c.beginSubPacket();
    c.writeInt(participants.size());
    for (const auto& entry : participants) {
        c.beginSubPacket();
        c.writeInt(entry.first);
        entry.second->write(out);
        c.endSubPacket();
    }
    c.endSubPacket();

    keyHierarchy->write(out);

    c.beginSubPacket();
    c.writeInt(nextKey);
    c.writeInt(freeKeys.size());
    for (int key : freeKeys) c.writeInt(key);
    c.endSubPacket();

    c.endSubPacket();
}

void Manager::prepareAfterRead() {
    // A relation whose stored manager is another object (a damaged file)
    // leaves this manager, so no relation names a manager that lacks it.
    vn::vector<Relation*> foreign;
    for (const vn::Reference<Relation>& r : relations) {
        if (r->storedManager() == this)
            r->manager = this;
        else
            foreign.push_back(r.get());
    }
    for (Relation* r : foreign) {
        for (auto& entry : participants) entry.second->relations.erase(r);
        relations.erase(vn::Reference<Relation>(r));
    }
    broadcastRegisterRelations();
}

}  // namespace akHST
