/*
 * Writes documents and single objects to a packet file in memory, reads them back and compares the
 * two. A save runs a list of steps through the document module's write interface, while a load
 * announces each object to a collector, which then owns it. One hooked function registers the
 * packet types for both directions, so the two sides agree on the names. The collector learns of
 * the reading registry through the registration message, so it must exist before the load starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "Document/History/akHSTPackets.h"
#include "Document/Model/akDMDHistory.h"
#include "ModelTestSupport.h"

namespace packet_test {
namespace {

using namespace model_test;
using document_test::Bytes;

// An attribute holding a sub-object key, stored through the interfaces.
class KeyHolder : public akDMD::Attribute {
public:
    using Attribute::Attribute;
    // The key goes into a sub-packet of its own after the base data. The module's interface is
    // looked up from the general one, which works only because registration has added it to the
    // client interfaces.
    void writePacket(akPF::WriteInterface& out) const {
        writePacketBase(out);
        out.context->beginSubPacket();
        akDMD::WriteInterface::of(out)->writeSubObject(key);
        out.context->endSubPacket();
    }
    // Must take the same steps in the same order as writePacket: base data first, then the
    // sub-packet with the key.
    void readPacket(akPF::ReadInterface& in) {
        readPacketBase(in);
        in.context->beginSubPacket();
        key = akDMD::ReadInterface::of(in)->readSubObject();
        in.context->endSubPacket();
    }
    akDMD::SubObject key;
};

// The document module's packet types as the file listeners would register
// them, with the module's client interface.
void registerDocumentPackets(akPF::RegisterPacketsMsg& message) {
    // Untransacted is left out, and the test that expects a failed write depends on that.
    akPF::PacketRegistry& registry = *message.registry();
    registry.add<akDMD::Document>("tvnx.ak.dmd.document");
    registry.add<akDMD::Object>("tvnx.ak.dmd.object");
    registry.add<Probe>("test.probe");
    registry.add<KeyHolder>("test.keyHolder");
    registry.add<akDMD::Camera>("tvnx.ak.dmd.camera");
    registry.add<akDMD::MeshTransform>("tvnx.ak.dmd.meshTransform");
    registry.add<akDMD::History>("tvnx.ak.dmd.history");
    akHST::onRegisterPackets(message);
    // The same message serves both directions, so the module's interface is added to the side that
    // the message was sent for.
    if (message.isWriting())
        message.writeInterface()->clientInterfaces.push_back(
            new akDMD::WriteInterface(*message.writeInterface()));
    else
        message.readInterface()->clientInterfaces.push_back(
            new akDMD::ReadInterface(*message.readInterface(), message.readInterface()->txnManager()));
}

// Runs its steps through the document module's write interface.
class StepWriter : public akPF::Writer {
public:
    // A failed ASSERT leaves only this function, so no step runs but the write around it goes on.
    void writeObjects(akPF::WriteInterface& out) override {
        akDMD::WriteInterface* own = akDMD::WriteInterface::of(out);
        ASSERT_NE(own, nullptr);
        for (auto& step : steps) step(*own);
    }
    // The steps run during the save and not when they are pushed, so anything they capture by
    // reference must still exist then.
    std::vector<std::function<void(akDMD::WriteInterface&)>> steps;
};

// Keeps every object read and deletes them at the end (their destructors
// touch nothing else).
class Collector : public akPF::Reader {
public:
    // Two connections are needed. The signal for objects read belongs to a registry that arrives
    // with the registration message, so all the constructor can do is wait for that message.
    explicit Collector(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Collector>(this, &Collector::onRegister),
            client);
    }
    ~Collector() override {
        for (akTXN::Object* o : all) delete o;
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        // Writing sends the same message, but there is nothing to collect from it.
        if (message.isWriting()) return;
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Collector>(this, &Collector::onRead), client);
    }
    // The pointer arrives without a type, so it is cast to the exact class it was announced as and
    // only then converted to the common base. A direct cast to the base could give a wrong address
    // where the base is not at the start of the object.
    void onRead(vn::TypeInfo type, void* object) {
        if (type == vn::TypeInfo::of<akDMD::Document>()) {
            documents.push_back(static_cast<akDMD::Document*>(object));
            all.push_back(documents.back());
        } else if (type == vn::TypeInfo::of<akDMD::Object>()) {
            objects.push_back(static_cast<akDMD::Object*>(object));
            all.push_back(objects.back());
        } else if (type == vn::TypeInfo::of<Probe>()) {
            all.push_back(static_cast<Probe*>(object));
        } else if (type == vn::TypeInfo::of<akDMD::Camera>()) {
            all.push_back(static_cast<akDMD::Camera*>(object));
        } else if (type == vn::TypeInfo::of<akDMD::MeshTransform>()) {
            all.push_back(static_cast<akDMD::MeshTransform*>(object));
        } else if (type == vn::TypeInfo::of<akDMD::History>()) {
            all.push_back(static_cast<akDMD::History*>(object));
        } else if (type == vn::TypeInfo::of<akHST::Manager>()) {
            all.push_back(static_cast<akHST::Manager*>(object));
        } else if (type == vn::TypeInfo::of<KeyHolder>()) {
            keyHolders.push_back(static_cast<KeyHolder*>(object));
            all.push_back(keyHolders.back());
        } else {
            // An object of a type without a branch here is not kept and fails the test, so a newly
            // registered packet type needs a branch too.
            ADD_FAILURE() << type.name();
        }
    }
    // This list owns the objects; the three below hold some of the same pointers for easy access
    // and delete nothing.
    std::vector<akTXN::Object*> all;
    std::vector<akDMD::Document*> documents;
    std::vector<akDMD::Object*> objects;
    std::vector<KeyHolder*> keyHolders;
};

struct Files {
    Services services;
    // With standIns a new document comes with a camera object and a history object; without them
    // it starts with no camera object.
    explicit Files(bool standIns) : services(standIns) {
        document_test::hookModule(services.base.bus, &registerDocumentPackets);
    }
    // Writes the steps; false when the write failed.
    bool save(StepWriter& writer, Bytes& bytes) {
        akPF::Header header;
        EXPECT_TRUE(header.init(document_test::image(64, 64)));
        // Set from inside the callback, because writeToMemory gives back the bytes and not the
        // result of the write.
        bool written = false;
        bytes = document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
            written = akPF::writeDocumentFile(out, header, writer, true);
        });
        return written;
    }
    Bytes saveDocument(const akDMD::Document* document) {
        StepWriter writer;
        writer.steps.push_back([&](akDMD::WriteInterface& out) { out.writeObject(document); });
        Bytes bytes;
        EXPECT_TRUE(save(writer, bytes));
        return bytes;
    }
    // The collector is not used here, but it has to be built, and so connected, before the call;
    // otherwise nothing would take over the objects read.
    bool load(const Bytes& bytes, Collector& collector) {
        (void)collector;
        akPF::Header header;
        return document_test::readFromMemory(bytes, header, &services.manager);
    }
};

// An object may have no class, for instance when its identifier was unknown on reading, so the
// pointer is tested first.
const char* identifierOf(const akDMD::Object* o) {
    return o->getClass() ? o->getClass()->getIdentifier().c_str() : "";
}

TEST(DocumentPackets, AThreeObjectDocumentRoundTrips) {
    Files files(false);
    Services& s = files.services;
    akDMD::Document* document = akDMD::Document::create(&s.manager);
    // A local that is not added to the registry. It must outlive the object it makes, which is why
    // the document is disposed before the test returns.
    ProbeClass unregistered("test.unregistered", 1);  // known when written, not when read
    akDMD::Object* written[] = {s.makeObject(2, "test.a"), s.makeObject(3, "test.b"),
                                unregistered.createObject()};
    for (akDMD::Object* o : written) document->addObject(o);
    // The link runs from the first object to the third, so reading must restore a pointer between
    // attributes of different objects.
    probe(written[0], 1)->link(*probe(written[2], 0));
    probe(written[0], 1)->x.assign(1.25);
    // Two different values, so the counter stands at 2 when the file is written. The zero expected
    // after reading then shows that counters are not carried over.
    probe(written[1], 2)->y.assign(-3.5);
    probe(written[1], 2)->y.assign(-4.5);
    ASSERT_EQ(probe(written[1], 2)->modificationCount(), 2u);

    const Bytes bytes = files.saveDocument(document);
    Collector collector(s.base.bus);
    ASSERT_TRUE(files.load(bytes, collector));
    ASSERT_EQ(collector.documents.size(), 1u);
    akDMD::Document* read = collector.documents[0];
    std::vector<akDMD::Object*> objects(read->getObjects().begin(), read->getObjects().end());
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_STREQ(identifierOf(objects[0]), "test.a");
    EXPECT_STREQ(identifierOf(objects[1]), "test.b");
    EXPECT_EQ(objects[2]->getClass(), nullptr);  // an identifier nobody registered
    // The tolerances are compared exactly, so they must come back without rounding.
    EXPECT_EQ(read->getDistanceTolerance(), 1e-6);
    EXPECT_EQ(read->getAngleTolerance(), 0.03490658503988659);
    EXPECT_EQ(read->getCameraObject(), nullptr);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i]->getDocument(), read);
        // Stops the test on a mismatch, since the loop below uses one index for both attribute
        // lists.
        ASSERT_EQ(objects[i]->getAttributes().size(), written[i]->getAttributes().size());
        for (int k = 0; k < objects[i]->getAttributes().size(); ++k) {
            Probe* p = probe(objects[i], k);
            EXPECT_EQ(p->object(), objects[i]);
            EXPECT_EQ(p->modificationCount(), 0u);
            EXPECT_EQ(p->tag(), probe(written[i], k)->tag());
            EXPECT_EQ(p->x.get(), probe(written[i], k)->x.get());
            EXPECT_EQ(p->y.get(), probe(written[i], k)->y.get());
        }
    }
    EXPECT_EQ(probe(objects[0], 1)->ringNext(), probe(objects[2], 0));
    EXPECT_EQ(probe(objects[2], 0)->ringPrev(), probe(objects[0], 1));
    // A probe linked to no other is a ring of one. After reading, its neighbour must be the new
    // probe itself, not null.
    EXPECT_EQ(probe(objects[1], 0)->ringNext(), probe(objects[1], 0));
    s.dispose(document);
}

TEST(DocumentPackets, TheHistoryObjectIsWrittenLast) {
    Files files(true);
    Services& s = files.services;
    akDMD::Document* document = akDMD::Document::create(&s.manager);
    // The test adds only the two named objects; the camera and history objects in the expected
    // order come with the document.
    document->addObject(s.makeObject(1, "test.a"));
    document->addObject(s.makeObject(1, "test.b"));
    const Bytes bytes = files.saveDocument(document);

    Collector collector(s.base.bus);
    ASSERT_TRUE(files.load(bytes, collector));
    ASSERT_EQ(collector.documents.size(), 1u);
    akDMD::Document* read = collector.documents[0];
    std::vector<std::string> order;
    for (akDMD::Object* o : read->getObjects()) order.push_back(identifierOf(o));
    EXPECT_EQ(order,
              (std::vector<std::string>{akDMD::kCameraClassId, "test.a", "test.b", akDMD::kHistoryClassId}));
    // Reading must also find the two special objects again, as the same objects that stand first
    // and last in the list.
    EXPECT_EQ(read->getCameraObject(), read->getObjects().front());
    EXPECT_EQ(read->getHistoryObject(), read->getObjects().back());
    s.dispose(document);
}

TEST(DocumentPackets, WriteObjectOnceWritesAnObjectOnceAndWriteObjectEveryTime) {
    struct Case {
        const char* name;
        bool firstOnce, secondOnce;
        std::size_t packets;
    };
    // Both calls mark the object as written, but only writeObjectOnce looks at the mark. So "every
    // time, then once" gives one packet, while "once, then every time" gives two.
    const Case cases[] = {{"once, once", true, true, 1},
                          {"every time twice", false, false, 2},
                          {"every time, then once", false, true, 1},
                          {"once, then every time", true, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files(false);
        akDMD::Object* object = files.services.makeObject(2, "test.a");
        StepWriter writer;
        // The flag is captured by value because the step runs later, when this loop variable is
        // gone.
        for (bool once : {c.firstOnce, c.secondOnce})
            writer.steps.push_back([&, once](akDMD::WriteInterface& out) {
                if (once)
                    out.writeObjectOnce(object);
                else
                    out.writeObject(object);
            });
        // The cast gives the null pointer a type, so that the call is the one for objects.
        writer.steps.push_back([](akDMD::WriteInterface& out) {
            out.writeObject(static_cast<akDMD::Object*>(nullptr));  // nothing for null
        });
        Bytes bytes;
        ASSERT_TRUE(files.save(writer, bytes));
        Collector collector(files.services.base.bus);
        ASSERT_TRUE(files.load(bytes, collector));
        // The object has two attributes, so "every time twice" reads two objects and four things
        // in all.
        EXPECT_EQ(collector.objects.size(), c.packets);
        // The attributes' packets go once whatever: the object writes them once.
        EXPECT_EQ(collector.all.size(), c.packets + 2);
        files.services.dispose(object);
    }
}

TEST(DocumentPackets, AnObjectOfAClassWithoutAPacketTypeFailsTheFile) {
    Files files(false);
    akDMD::Object* object = akDMD::Object::create(nullptr);
    object->addAttribute(new Untransacted(object, 0));  // no packet type registered
    StepWriter writer;
    writer.steps.push_back([&](akDMD::WriteInterface& out) { out.writeObject(object); });
    Bytes bytes;
    // The failure comes back as the result of the save, not as an exception.
    EXPECT_FALSE(files.save(writer, bytes));
    files.services.dispose(object);
}

TEST(DocumentPackets, ASubObjectKeyReadsBackEmpty) {
    Files files(false);
    Services& s = files.services;
    akDMD::Document* document = akDMD::Document::create(&s.manager);
    akDMD::Object* target = s.makeObject(2, "test.a");
    document->addObject(target);
    akDMD::Object* holder = akDMD::Object::create(nullptr);
    auto* key = new KeyHolder(holder);
    // A filled key whose target is in the same file, to show that it comes back empty even then.
    key->key = akDMD::SubObject{target, 3, 4};
    holder->addAttribute(key);
    document->addObject(holder);
    akDMD::Object* nullHolder = akDMD::Object::create(nullptr);
    // Its key is left as constructed, so writing a key with no target is covered as well.
    nullHolder->addAttribute(new KeyHolder(nullHolder));
    document->addObject(nullHolder);

    const Bytes bytes = files.saveDocument(document);
    Collector collector(s.base.bus);
    ASSERT_TRUE(files.load(bytes, collector));
    ASSERT_EQ(collector.keyHolders.size(), 2u);
    for (KeyHolder* read : collector.keyHolders) {
        EXPECT_TRUE(read->key.isEmpty());
        // The attribute is still attached to an object, so only the key is lost and not its
        // holder.
        EXPECT_NE(read->object(), nullptr);
    }
    s.dispose(document);
}

TEST(DocumentPackets, TheTransformAndTheViewComeBackBitForBit) {
    Files files(true);
    Services& s = files.services;
    akDMD::Document* document = akDMD::Document::create(&s.manager);
    akDMD::Object* object = akDMD::Object::create(nullptr);
    auto* transform = new akDMD::MeshTransform(object);
    object->addAttribute(transform);
    document->addObject(object);
    vnLinear::AffineMatrix matrix;
    // Values that a lossy path would change: negative zero, numbers below the normal range such as
    // 1e-310, and 0.30000000000000004, which is a different double from 0.3.
    const double values[12] = {-0.0,
                               std::numeric_limits<double>::denorm_min(),
                               1.0 / 3.0,
                               2.5,
                               -1e5,
                               7.0,
                               0.1,
                               0.2,
                               0.30000000000000004,
                               -4.0,
                               1e-310,
                               12345.678};
    std::memcpy(matrix.m, values, sizeof values);
    {
        // The matrix is set while a record on the transform is open, and the commit then announces
        // the change.
        akDMD::TypedMod<akDMD::Transform> m(transform);
        transform->setMatrix(matrix);
        m.commit();
    }
    vnLinear::AffineMatrix view;
    view.rotate(0.3, vnLinear::UnitVector::Y);
    view.translateLocal(0.5, -1, -9);
    ASSERT_TRUE(document->getCamera()->setViewMatrix(view));

    const Bytes bytes = files.saveDocument(document);
    Collector collector(s.base.bus);
    ASSERT_TRUE(files.load(bytes, collector));
    ASSERT_EQ(collector.documents.size(), 1u);
    akDMD::Document* read = collector.documents[0];
    // The three are the camera, the object added above and the history, so the one to look at is
    // second.
    ASSERT_EQ(read->getObjects().size(), 3);
    const akDMD::Object* readObject = *std::next(read->getObjects().begin());
    // Looked up by its base class, although it was written and read as a MeshTransform.
    const auto* readTransform = readObject->findAttribute<akDMD::Transform>();
    ASSERT_NE(readTransform, nullptr);
    // Compared as bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(readTransform->getMatrix().m, values, sizeof values), 0);
    ASSERT_NE(read->getCamera(), nullptr);
    EXPECT_TRUE(read->getCamera()->camera().getViewMatrix() == view);
    EXPECT_EQ(read->getCamera()->object(), read->getCameraObject());
    s.dispose(document);
}

}  // namespace
}  // namespace packet_test
