// The document reader: any bytes read as a document give true or false,
// never a crash or a leak; the objects read are handed over whatever the
// result, and after a true result every reference between them resolves to
// an object of the same file. Files may carry a dependency history: after a
// true result every history manager read is sound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/vnOSStream.h"
#include "Document/History/akHSTManager.h"
#include "Document/History/akHSTPackets.h"
#include "FuzzSupport.h"
#include "PacketFile/akPFDocumentFile.h"
#include "PacketFile/ioBufferedStream.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnManager.h"

namespace {

// Feeds the input bytes to the document reader through an in-memory stream and checks what comes
// out. Small packet classes stand beside the real history packets; registerClasses enters them
// when the reader asks for its types, and a Collector on the same bus receives each object read
// and owns it from then on. The checks then run over the collected lists, so the Collector has to
// exist before the read starts and the transaction manager has to outlive it.
class Node : public akTXN::Object {
public:
    explicit Node(akPF::ReadInterface& in) : akTXN::Object(*in.txnManager()) {}
    void readPacket(akPF::ReadInterface& in) { value = in.context->readInt(); }
    void writePacket(akPF::WriteInterface& out) const { out.context->writeInt(value); }
    int value = 0;
};

class Link : public akTXN::Object {
public:
    explicit Link(akPF::ReadInterface& in) : akTXN::Object(*in.txnManager()) {}
    // The calls follow the packet's field order: an int, an object reference, a float in a
    // sub-packet, then an optional array. Changing the order changes which bytes reach which
    // field.
    void readPacket(akPF::ReadInterface& in) {
        ioReadContext& c = *in.context;
        value = c.readInt();
        target = c.readObject();
        c.beginSubPacket();
        weight = c.readFloat();
        c.endSubPacket();
        c.beginArray();
        // Without array data, pair keeps its initial zeros.
        if (c.arrayHasData()) c.readIntArray(pair, 2);
    }
    void writePacket(akPF::WriteInterface& out) const { out.context->writeInt(value); }
    // Leaves a mark that the target compares with the reader's result for every link.
    void prepareAfterRead() { prepared = true; }
    int value = 0;
    void* target = nullptr;
    float weight = 0;
    int pair[2] = {0, 0};
    bool prepared = false;
};

// Stands in for the document's history attribute: refers to a manager.
class HistoryOwner : public akTXN::Object {
public:
    explicit HistoryOwner(akPF::ReadInterface& in) : akTXN::Object(*in.txnManager()) {}
    void readPacket(akPF::ReadInterface& in) { manager = in.context->readObject(); }
    void writePacket(akPF::WriteInterface&) const {}
    void* manager = nullptr;
};

void registerClasses(akPF::RegisterPacketsMsg& message) {
    message.registry()->add<Node>("node");
    message.registry()->add<Link>("link");
    message.registry()->add<HistoryOwner>("test.history.attribute");
    akHST::onRegisterPackets(message);
}

// What a manager read from any file must satisfy.
void checkSound(const akHST::Manager& m) {
    VN_FUZZ_CHECK(m.keyHierarchy != nullptr);
    for (const auto& r : m.relations) VN_FUZZ_CHECK(r->manager == &m);
    for (const auto& entry : m.participants)
        for (akHST::Relation* r : entry.second->relations)
            VN_FUZZ_CHECK(m.relations.find(vn::Reference<akHST::Relation>(r)) != m.relations.end());
    for (const auto& entry : m.keyHierarchy->children)
        for (int child : entry.second) {
            auto up = m.keyHierarchy->parents.find(child);
            // Checks only that each child has a parents entry, not which parent it names.
            VN_FUZZ_CHECK(up != m.keyHierarchy->parents.end());
        }
    for (int i = 0; i < m.freeKeys.size(); ++i) {
        VN_FUZZ_CHECK(m.freeKeys[i] >= 0 && m.freeKeys[i] < m.nextKey);
        // Strictly rising order also rules out duplicates. With nextKey 5, the keys 1, 3 pass,
        // while 3, 3 fails here and 1, 5 fails the range check above.
        VN_FUZZ_CHECK(i == 0 || m.freeKeys[i - 1] < m.freeKeys[i]);
    }
}

class Collector : public akPF::Reader {
public:
    explicit Collector(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Collector>(this, &Collector::onRegister),
            client);
    }
    // Relations are released last, so those collected are still alive while the managers are being
    // deleted.
    ~Collector() override {
        for (Node* n : nodes) delete n;
        for (Link* l : links) delete l;
        for (HistoryOwner* o : owners) delete o;
        for (akHST::Manager* m : managers) delete m;
        relations.clear();
    }
    // The registry arrives with the message, so the subscription to its objects is made here and
    // not in the constructor.
    void onRegister(akPF::RegisterPacketsMsg& message) {
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Collector>(this, &Collector::onObjectRead),
            client);
    }
    // The pointer comes untyped, and the type tag alone decides the cast. A type without a branch
    // stops the run, so a newly registered class whose objects are announced here needs its own
    // branch and list.
    void onObjectRead(vn::TypeInfo type, void* object) {
        if (type == vn::TypeInfo::of<Node>())
            nodes.push_back(static_cast<Node*>(object));
        else if (type == vn::TypeInfo::of<Link>())
            links.push_back(static_cast<Link*>(object));
        else if (type == vn::TypeInfo::of<HistoryOwner>())
            owners.push_back(static_cast<HistoryOwner*>(object));
        else if (type == vn::TypeInfo::of<akHST::Manager>())
            managers.push_back(static_cast<akHST::Manager*>(object));
        else if (type == vn::TypeInfo::of<akHST::Relation>())
            relations.push_back(vn::Reference<akHST::Relation>(static_cast<akHST::Relation*>(object)));
        else
            VN_FUZZ_CHECK(false);
    }
    std::vector<Node*> nodes;
    std::vector<Link*> links;
    std::vector<HistoryOwner*> owners;
    std::vector<akHST::Manager*> managers;
    std::vector<vn::Reference<akHST::Relation>> relations;
};

// The provider is a plain function with no state of its own, so this pointer leads it to the
// current run's info.
akSupport::CallInfo* gInfo = nullptr;
const akSupport::CallInfo& currentInfo() { return *gInfo; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    akSupport::Broadcaster bus;
    akSupport::CallInfo info;
    info.add(&bus);
    gInfo = &info;
    akSupport::CallInfo::setProvider(&currentInfo);
    ioContext::setMessageHook([](const char*) {});
    vnRTB::connectGlobal(bus.getSignal<akPF::RegisterPacketsMsg>(0),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(&registerClasses));

    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    if (size) memory.write(data, static_cast<std::uint32_t>(size), nullptr);
    memory.openForRead();
    // Declared outside the block below, because the objects read are constructed on this manager
    // and must be gone before it is.
    akTXN::Manager manager;
    {
        Collector collector(bus);
        ioBufferedStreamInput in;
        in.attach(&memory);
        akPF::Header header;
        const bool read = akPF::readDocumentFile(in, header, &manager);
        VN_FUZZ_CHECK(!read || header.isValid());
        for (Link* link : collector.links) {
            // Both directions count: a successful read has prepared every link, and a failed one
            // has prepared none.
            VN_FUZZ_CHECK(link->prepared == read);
            // A null target is accepted, and after a failed read targets are not examined at all.
            if (!read || !link->target) continue;
            bool found = false;
            // The target is only compared by address, never dereferenced, so a bad pointer is
            // reported by the check below.
            for (Node* n : collector.nodes) found = found || link->target == n;
            for (Link* l : collector.links) found = found || link->target == l;
            VN_FUZZ_CHECK(found);
        }
        if (read)
            for (akHST::Manager* m : collector.managers) {
                checkSound(*m);
                // A file's relations have no editor factories here: the update
                // plans around them and never calls one.
                manager.beginTransaction();
                VN_FUZZ_CHECK(m->update() == 0);
                // The second call runs on what the first left behind and must return 0 as well.
                VN_FUZZ_CHECK(m->update() == 0);
                manager.commit();
                checkSound(*m);
            }
        in.close();
    }
    // info lives on this function's stack, so the provider that reaches it through gInfo is
    // replaced before the return.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    return 0;
}
