/*
 * Checks how classes are registered for document files and how their objects survive writing and
 * reading. Functions hooked to a message bus register the classes by name, a ListWriter hands
 * objects to writeDocumentFile, and a CollectingReader gathers what is read back from memory.
 * Hooks and reader are set up before the file is read. The last test wires a write interface by
 * hand to see which connections remain once it is deleted.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "PacketFile/ioPacketFile.h"

using namespace document_test;

namespace {

// Holds ids in the order prepareAfterRead was called. It outlives a single test, so a test that
// uses it has to clear it first.
std::vector<int> gPrepared;

// A class whose objects are prepared after the whole file is read.
class Prepped : public akTXN::Object {
public:
    Prepped(akTXN::Manager& manager, int i) : akTXN::Object(manager), id(i) {}
    // Used on reading: id stays 0 until readPacket fills it, so gPrepared gets the right ids only
    // if preparing comes later.
    explicit Prepped(akPF::ReadInterface& in) : akTXN::Object(*in.txnManager()) {}
    void readPacket(akPF::ReadInterface& in) { id = in.context->readInt(); }
    void writePacket(akPF::WriteInterface& out) const { out.context->writeInt(id); }
    void prepareAfterRead() { gPrepared.push_back(id); }
    int id = 0;
};

// Derived from a registered class and registered under its own name.
class SpecialNode : public Node {
public:
    SpecialNode(akTXN::Manager& manager, int v) : Node(manager, v) {}
    // The class adds no fields or packet methods, so its packets hold what Node writes and the
    // registered name tells the two apart.
    explicit SpecialNode(akPF::ReadInterface& in) : Node(in) {}
};

// A class of a module that appends no client interface of its own.
class Loner : public akTXN::Object {
public:
    class OwnInterface : public akPF::BaseReadInterface {
        using BaseReadInterface::BaseReadInterface;
    };
    Loner(akTXN::Manager& manager, double v) : akTXN::Object(manager), value(v) {}
    explicit Loner(akPF::ReadInterface& in)
        : akTXN::Object(*in.txnManager()), foundOwnInterface(in.clientInterface<OwnInterface>() != nullptr) {}
    void readPacket(akPF::ReadInterface& in) { value = in.context->readDouble(); }
    void writePacket(akPF::WriteInterface& out) const { out.context->writeDouble(value); }
    double value = 0;
    // Starts as true, so a false value proves that the reading constructor made its lookup and got
    // null.
    bool foundOwnInterface = true;
};

void registerExtras(akPF::RegisterPacketsMsg& message) {
    message.registry()->add<Prepped>("prepped");
    message.registry()->add<SpecialNode>("special");
    message.registry()->add<Loner>("loner");
}

// The void pointer has to be cast back to the exact class named by type before the return converts
// it to the base, because the base need not lie at the same address. An unlisted class fails the
// test and gives null.
akTXN::Object* adoptExtras(vn::TypeInfo type, void* object) {
    if (type == vn::TypeInfo::of<Prepped>()) return static_cast<Prepped*>(object);
    if (type == vn::TypeInfo::of<SpecialNode>()) return static_cast<SpecialNode*>(object);
    if (type == vn::TypeInfo::of<Loner>()) return static_cast<Loner*>(object);
    ADD_FAILURE() << type.name();
    return nullptr;
}

// Writes the objects in a document file and reads them back into reader.
void roundTrip(akTXN::Manager& manager, const std::vector<const akTXN::Object*>& objects,
               CollectingReader& reader) {
    ListWriter writer;
    writer.objects = objects;
    akPF::Header header;
    ASSERT_TRUE(header.init(image(16, 16)));
    Bytes file = writeToMemory([&](ioBufferedStreamOutput& out) {
        // A failed ASSERT leaves only this lambda, so roundTrip would still go on to read whatever
        // was written.
        ASSERT_TRUE(akPF::writeDocumentFile(out, header, writer, true));
    });
    reader.adopt = &adoptExtras;
    akPF::Header back;
    EXPECT_TRUE(readFromMemory(file, back, &manager));
}

}  // namespace

TEST(DocumentRegistry, PreparesInReverseReadingOrderAfterResolution) {
    Services services;
    hookModule(services.bus, &registerExtras);
    akTXN::Manager manager;
    Prepped a(manager, 1), b(manager, 2), c(manager, 3);
    CollectingReader reader(services.bus);
    gPrepared.clear();
    // Runs as each object is announced. If objects were prepared right after their own packets,
    // the list would no longer be empty when a later one is heard.
    reader.onRead = [](vn::TypeInfo, void*) { EXPECT_TRUE(gPrepared.empty()); };
    roundTrip(manager, {&a, &b, &c}, reader);
    EXPECT_EQ(gPrepared, std::vector<int>({3, 2, 1}));
    EXPECT_EQ(reader.definedWhenHeard, std::vector<bool>(3, true));
}

TEST(DocumentRegistry, WritesUnderTheMostDerivedClass) {
    Services services;
    hookModule(services.bus);
    hookModule(services.bus, &registerExtras);
    akTXN::Manager manager;
    SpecialNode special(manager, 5);
    Node plain(manager, 6);
    CollectingReader reader(services.bus);
    std::vector<std::string> classes;
    reader.onRead = [&](vn::TypeInfo type, void*) { classes.push_back(type.name()); };
    roundTrip(manager, {&special, &plain}, reader);
    // The expected names come from typeid because their text differs between compilers.
    EXPECT_EQ(classes, std::vector<std::string>({typeid(SpecialNode).name(), typeid(Node).name()}));
    ASSERT_EQ(reader.all<SpecialNode>().size(), 1u);
    EXPECT_EQ(reader.all<SpecialNode>()[0]->value, 5);
}

TEST(DocumentRegistry, AModuleWithoutItsOwnInterfaceIsReadAndWritten) {
    Services services;
    hookModule(services.bus, &registerExtras);
    akTXN::Manager manager;
    Loner loner(manager, 2.25);
    CollectingReader reader(services.bus);
    roundTrip(manager, {&loner}, reader);
    std::vector<Loner*> read = reader.all<Loner>();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->value, 2.25);
    EXPECT_FALSE(read[0]->foundOwnInterface);
}

// A class registered twice keeps both packet types readable: packets of the
// first name still reach a live wrapper.
TEST(DocumentRegistry, AReplacedWrapperStillReadsItsPackets) {
    Services services;
    hookModule(services.bus);
    akTXN::Manager manager;
    Node a(manager, 7);
    ListWriter writer;
    writer.objects = {&a};
    akPF::Header header;
    ASSERT_TRUE(header.init(image(16, 16)));
    Bytes file = writeToMemory([&](ioBufferedStreamOutput& out) {
        ASSERT_TRUE(akPF::writeDocumentFile(out, header, writer, true));
    });

    // A second bus, so that the registrations used for reading can differ from those the file was
    // written with.
    Services reading;
    // The file's packet carries the first name, so the wrapper behind that name has to stay alive
    // after this registration replaces it; if it were freed, reading would call a dead object.
    hookModule(reading.bus,
               [](akPF::RegisterPacketsMsg& message) { message.registry()->add<Node>("renamed"); });
    hookModule(reading.bus);  // runs first: registers node, then renamed replaces its wrapper
    CollectingReader reader(reading.bus);
    akPF::Header back;
    EXPECT_TRUE(readFromMemory(file, back, &manager));
    ASSERT_EQ(reader.all<Node>().size(), 1u);
    EXPECT_EQ(reader.all<Node>()[0]->value, 7);
}

TEST(DocumentRegistry, DestroyingTheWriteInterfaceLeavesNoConnection) {
    Services services;
    hookModule(services.bus);
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    ioSimplePacketRegistry types(false);
    std::unique_ptr<ioWriteContext> context(ioCreateWriteContext(&out, ioWriteTaggedBinary, &types));
    // Held by a plain pointer so that it can be deleted while types, writer and listener are still
    // alive and their ends of the connections can be inspected.
    auto* in = new akPF::WriteInterface(context.get());
    // The connection is tied to in->client, so here the client dies and the signal lives on.
    vnRTB::connectMember(types.registration,
                         new vnRTB::FunctionArgMember<ioSimplePacketRegistry&, akPF::WriteInterface>(
                             in, &akPF::WriteInterface::registerPackets),
                         in->client);
    ListWriter writer;
    // The opposite case: the signal belongs to the interface and dies with it, while writer.client
    // lives on and must not keep a dangling connection.
    vnRTB::connectMember(in->writeSignal,
                         new vnRTB::FunctionArgMember<akPF::WriteInterface&, akPF::Writer>(
                             &writer, &akPF::Writer::writeObjects),
                         writer.client);
    context->beginFile();
    in->writeSignal.send(*in);
    context->endFile();
    EXPECT_EQ(context->state(), ioStateGood);
    EXPECT_EQ(writer.calls, 1);
    ASSERT_NE(in->registry(), nullptr);
    // One live module interface here and none after the delete shows that the write interface owns
    // it.
    EXPECT_EQ(ModuleWriteInterface::sLive, 1);
    EXPECT_NE(in->clientInterface<ModuleWriteInterface>(), nullptr);
    // The listener is already connected to the bus once constructed, so the next statement gives
    // it a second connection.
    CollectingReader listener(services.bus);
    vnRTB::connectMember(in->registry()->objectsRead,
                         new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, CollectingReader>(
                             &listener, &CollectingReader::onObjectRead),
                         listener.client);

    delete in;
    EXPECT_EQ(ModuleWriteInterface::sLive, 0);
    EXPECT_EQ(writer.client.head, nullptr);
    EXPECT_EQ(types.registration.head, nullptr);
    // Only the listener's own connection to the bus is left.
    ASSERT_NE(listener.client.head, nullptr);
    // A null next means exactly one connection is left, so the one to the deleted registry is
    // gone.
    EXPECT_EQ(listener.client.head->next, nullptr);
}
