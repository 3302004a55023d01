// The document reader: any bytes read as a document give true or false,
// never a crash or a leak; the objects read are handed over whatever the
// result, and after a true result every reference between them resolves to
// an object of the same file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/vnOSStream.h"
#include "FuzzSupport.h"
#include "PacketFile/akPFDocumentFile.h"
#include "PacketFile/ioBufferedStream.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnManager.h"

namespace {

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
    void readPacket(akPF::ReadInterface& in) {
        ioReadContext& c = *in.context;
        value = c.readInt();
        target = c.readObject();
        c.beginSubPacket();
        weight = c.readFloat();
        c.endSubPacket();
        c.beginArray();
        if (c.arrayHasData()) c.readIntArray(pair, 2);
    }
    void writePacket(akPF::WriteInterface& out) const { out.context->writeInt(value); }
    void prepareAfterRead() { prepared = true; }
    int value = 0;
    void* target = nullptr;
    float weight = 0;
    int pair[2] = {0, 0};
    bool prepared = false;
};

void registerClasses(akPF::RegisterPacketsMsg& message) {
    message.registry()->add<Node>("node");
    message.registry()->add<Link>("link");
}

class Collector : public akPF::Reader {
public:
    explicit Collector(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Collector>(this, &Collector::onRegister),
            client);
    }
    ~Collector() override {
        for (Node* n : nodes) delete n;
        for (Link* l : links) delete l;
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Collector>(this, &Collector::onObjectRead),
            client);
    }
    void onObjectRead(vn::TypeInfo type, void* object) {
        if (type == vn::TypeInfo::of<Node>())
            nodes.push_back(static_cast<Node*>(object));
        else if (type == vn::TypeInfo::of<Link>())
            links.push_back(static_cast<Link*>(object));
        else
            VN_FUZZ_CHECK(false);
    }
    std::vector<Node*> nodes;
    std::vector<Link*> links;
};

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
    akTXN::Manager manager;
    {
        Collector collector(bus);
        ioBufferedStreamInput in;
        in.attach(&memory);
        akPF::Header header;
        const bool read = akPF::readDocumentFile(in, header, &manager);
        VN_FUZZ_CHECK(!read || header.isValid());
        for (Link* link : collector.links) {
            VN_FUZZ_CHECK(link->prepared == read);
            if (!read || !link->target) continue;
            bool found = false;
            for (Node* n : collector.nodes) found = found || link->target == n;
            for (Link* l : collector.links) found = found || link->target == l;
            VN_FUZZ_CHECK(found);
        }
        in.close();
    }
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    return 0;
}
