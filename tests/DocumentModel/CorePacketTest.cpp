/*
 * Saves documents and single objects to packet files in memory, loads them again and compares,
 * with the weight on history maps and mesh shading records. Files does the saving and loading, and
 * registerPackets names the packet types for both directions. A Collector made before a load takes
 * what is read, sorts it by type and deletes it at its end. ForgedHistory and FormShading have
 * static switches that make them write unusual or damaged packets, so the tests can see whether a
 * load recovers or fails.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "CoreTestSupport.h"
#include "Document/History/akHSTManager.h"
#include "Document/History/akHSTPackets.h"
#include "Geom/vnGeomMeshPackets.h"
#include "PacketFile/PacketFileSupport.h"

using namespace core_test;
using akDMD::History;
using akDMD::HistoryItem;
using akDMD::MaterialData;
using akDMD::MeshShadingData;
using document_test::Bytes;

namespace {

// A history attribute whose maps a test fills, and which can write a
// packet the system never would.
class ForgedHistory : public History {
public:
    // UnknownKind writes an item whose kind the reader does not know; ManagerIsAnother writes
    // sOther in the place of the manager.
    enum Form { Sound, UnknownKind, ManagerIsAnother };
    using History::History;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new ForgedHistory(owner); }
    // Static, so it applies to all ForgedHistory objects, including those already made, until it
    // is set back.
    static inline Form sForm = Sound;
    static inline const void* sOther = nullptr;  // written in place of the manager

    // The two part maps mirror each other, so an entry goes into both. willModify comes before
    // either map is touched.
    void put(int key, akDMD::SubObject part) {
        willModify();
        mKeyToPart[key] = part;
        mPartToKey[part] = key;
    }
    void put(int key, const HistoryItem& item) {
        willModify();
        mKeyToItem[key] = item;
    }

    // Any form but Sound lays the packet out by hand, in the order PeekHistory reads: the base
    // part, then a sub-packet with the manager reference and three counts. The first two counts
    // are zero; the third announces two items, under keys 3 and 4.
    void writePacket(akPF::WriteInterface& out) const {
        if (sForm == Sound) return History::writePacket(out);
        ioWriteContext& c = *out.context;
        writePacketBase(out);
        c.beginSubPacket();
        if (sForm == ManagerIsAnother) {
            c.writeReference(sOther, false);
        } else {
            akHST::writeManagerReference(out.clientInterface<akHST::WriteInterface>(), mManager);
            c.writeReference(mManager, false);
        }
        c.writeInt(0);
        c.writeInt(0);
        c.writeInt(2);
        c.writeInt(3);
        HistoryItem::ofInt(-7).write(c);
        c.writeInt(4);
        c.beginSubPacket();  // a kind from a later version, with its payload
        // The item has a sub-packet of its own and so ends at a known place. A reader that does
        // not know kind 9 can pass over the 2.5 and the 11 and still finish the history packet.
        c.writeInt(9);
        c.writeDouble(2.5);
        c.writeInt(11);
        c.endSubPacket();
        c.endSubPacket();
    }
};

// Reads a history packet field by field.
class PeekHistory : public akTXN::Object {
public:
    explicit PeekHistory(akPF::ReadInterface& in) : Object(akDMD::ReadInterface::managerOf(in)) {}
    // The first sub-packet is the base part, read here just to get past its three links. The
    // second holds what the test is after: the manager and the three counts.
    void readPacket(akPF::ReadInterface& in) {
        ioReadContext& c = *in.context;
        c.beginSubPacket();
        for (void*& slot : links) c.readObjectInto(&slot, 0);
        c.endSubPacket();
        c.beginSubPacket();
        manager = c.readObject();
        for (int& n : counts) n = c.readInt();
        c.endSubPacket();
        // The load creates the object, so this is how a test gets hold of it. The pointer is good
        // until the Collector that took the object deletes it.
        sLast = this;
    }
    // Writes nothing, since registerPackets uses this type for reading only.
    void writePacket(akPF::WriteInterface&) const {}

    void* links[3] = {};
    void* manager = nullptr;
    // Starting at -1 lets a zero that was read be told from a count that was never reached.
    int counts[3] = {-1, -1, -1};
    static inline PeekHistory* sLast = nullptr;
};

// A mesh shading data that can write the damaged forms a file may hold.
class FormShading : public MeshShadingData {
public:
    // Apart from Sound, each form breaks one rule of the entry list: an index occurs once, an
    // entry refers to a MaterialData, and a record belongs to one entry.
    enum Form { Sound, RepeatedIndex, ReferenceToAttribute, SameRecordTwice };
    using MeshShadingData::MeshShadingData;
    static inline Form sForm = Sound;

    void writePacket(akPF::WriteInterface& out) const {
        if (sForm == Sound) return MeshShadingData::writePacket(out);
        ioWriteContext& c = *out.context;
        akDMD::WriteInterface* own = akDMD::WriteInterface::of(out);
        c.beginSubPacket();
        writeShadingPart(out);
        c.endSubPacket();
        c.beginSubPacket();
        c.writeInt(2);
        // The map must not be empty here, and RepeatedIndex also reaches for its second record.
        // The test makes records for parts 0 and 1 to meet this.
        MaterialData* record = getMaterials().begin()->second;
        for (int i = 0; i < 2; ++i) {
            // RepeatedIndex writes index 0 twice, with two different records. The other forms
            // write 0 and 1, so that the fault lies in the reference alone.
            c.writeInt(sForm == RepeatedIndex ? 0 : i);
            if (sForm == ReferenceToAttribute && i == 1) {
                // The attribute is an object this file does hold, but it is not a MaterialData.
                c.writeReference(this, false);
                continue;
            }
            MaterialData* written =
                sForm == SameRecordTwice ? record : std::next(getMaterials().begin(), i)->second;
            // With SameRecordTwice both rounds pass the same record here, so entries 0 and 1 refer
            // to one object.
            own->writeObjectOnce(written);
            c.writeReference(written, false);
        }
        c.endSubPacket();
    }
};

// Builds the same attributes in the same order as the real mesh class, with FormShading in the
// place of MeshShadingData.
class FormMeshClass : public akDMD::Class {
public:
    FormMeshClass() : Class("test.formMesh") {}

protected:
    akDMD::Object* buildObject() override {
        akDMD::Object* object = akDMD::Object::create(this);
        object->addAttribute(akDMD::Mesh::create(object));
        object->addAttribute(akDMD::MeshTransform::create(object));
        object->addAttribute(akDMD::MeshBBox::create(object));
        object->addAttribute(new FormShading(object));
        return object;
    }
};

// Holds the mesh reader of the current load. registerPackets creates it and passes a bare pointer
// to the akDMD read interface, so it has to live until the load is over; the Collector drops it
// afterwards.
std::unique_ptr<vnGeom::packetFile::ReadInterface>& meshReader() {
    static std::unique_ptr<vnGeom::packetFile::ReadInterface> reader;
    return reader;
}

// Makes loads read history packets as PeekHistory; saves are not affected.
bool sPeek = false;

// The core packet types, the history's, and the test's own forms.
void registerPackets(akPF::RegisterPacketsMsg& message) {
    // Runs for saving and for loading alike. A type needs the same name both times, because the
    // name is what links a packet in the file to the type that reads it.
    akHST::onRegisterPackets(message);
    akPF::PacketRegistry& r = *message.registry();
    r.add<akDMD::Document>("tvnx.ak.dmd.document");
    r.add<akDMD::Object>("tvnx.ak.dmd.object");
    r.add<akDMD::BlinnMaterial>("tvnx.ak.dmd.blinnMaterial");
    r.add<akDMD::LayeredMaterial>("tvnx.ak.dmd.layeredMaterial");
    r.add<MaterialData>("tvnx.ak.dmd.materialData");
    r.add<akDMD::Camera>("tvnx.ak.dmd.camera");
    // Both types go by one packet name, which is how a packet written by History can be read by
    // PeekHistory.
    if (sPeek && !message.isWriting())
        r.add<PeekHistory>("tvnx.ak.dmd.history");
    else
        r.add<History>("tvnx.ak.dmd.history");
    r.add<ForgedHistory>("test.forgedHistory");
    r.add<akDMD::Mesh>("tvnx.ak.dmd.mesh");
    r.add<akDMD::MeshBBox>("tvnx.ak.dmd.meshBBox");
    r.add<MeshShadingData>("tvnx.ak.dmd.meshShadingData");
    r.add<FormShading>("test.formShading");
    r.add<akDMD::MeshTransform>("tvnx.ak.dmd.meshTransform");
    if (message.isWriting()) {
        vnGeom::registerMeshPacketTypes(*r.packetTypes(), nullptr);
        message.writeInterface()->clientInterfaces.push_back(
            new akDMD::WriteInterface(*message.writeInterface()));
    } else {
        akPF::ReadInterface& in = *message.readInterface();
        // Made from the context of this load and before the mesh packet types are registered,
        // since their registration takes the reader. A later load replaces it.
        meshReader() = std::make_unique<vnGeom::packetFile::ReadInterface>(in.context);
        vnGeom::registerMeshPacketTypes(*r.packetTypes(), meshReader().get());
        in.clientInterfaces.push_back(new akDMD::ReadInterface(in, in.txnManager(), meshReader().get()));
    }
}

// Restores the type that was lost in the void pointer, so that the right destructor runs.
template <class T>
void deleteAs(void* p) {
    delete static_cast<T*>(p);
}

// Keeps what a read brings and deletes it at the end.
class Collector : public akPF::Reader {
public:
    // The registry of a load first becomes reachable in its register message, so connecting takes
    // two stages: here to the message, then in onRegister to the registry's objectsRead. A
    // Collector must therefore exist before the load starts.
    explicit Collector(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Collector>(this, &Collector::onRegister),
            client);
    }
    ~Collector() override {
        // Each object goes through the delete function noted for its type, and the mesh reader
        // goes after them. Pointers copied from the lists below are invalid from then on.
        for (auto& [pointer, remove] : all) remove(pointer);
        meshReader().reset();
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        // The same message is sent for a save, and some tests save while a Collector is alive; a
        // save reads no objects, so there is nothing to connect.
        if (!message.isWriting())
            vnRTB::connectMember(
                message.registry()->objectsRead,
                new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Collector>(this, &Collector::onRead),
                client);
    }
    // Claims the object if its type is exactly T, noting it for deletion and in the list if one is
    // given. A false answer lets onRead try the next type.
    template <class T>
    bool take(vn::TypeInfo type, void* object, std::vector<T*>* list = nullptr) {
        if (type != vn::TypeInfo::of<T>()) return false;
        all.emplace_back(object, &deleteAs<T>);
        if (list) list->push_back(static_cast<T*>(object));
        return true;
    }
    void onRead(vn::TypeInfo type, void* o) {
        // The chain stops at the first type that claims the object, so it is noted once and
        // deleted once. An object of no listed type reaches the end and fails the test with its
        // type name; the comma then supplies the bool that the failure macro does not.
        take(type, o, &documents) || take(type, o, &objects) || take<akDMD::Camera>(type, o) ||
            take(type, o, &blinns) || take(type, o, &layereds) || take(type, o, &records) ||
            take(type, o, &histories) || take(type, o, &forged) || take<PeekHistory>(type, o) ||
            take<akHST::Manager>(type, o) || take<akDMD::Mesh>(type, o) || take<akDMD::MeshBBox>(type, o) ||
            take(type, o, &shadings) || take(type, o, &formShadings) || take<akDMD::MeshTransform>(type, o) ||
            (ADD_FAILURE() << type.name(), true);
    }

    std::vector<std::pair<void*, void (*)(void*)>> all;
    std::vector<akDMD::Document*> documents;
    std::vector<akDMD::Object*> objects;
    std::vector<akDMD::BlinnMaterial*> blinns;
    std::vector<akDMD::LayeredMaterial*> layereds;
    std::vector<MaterialData*> records;
    std::vector<History*> histories;
    std::vector<ForgedHistory*> forged;
    std::vector<MeshShadingData*> shadings;
    std::vector<FormShading*> formShadings;
};

class ObjectWriter : public akPF::Writer {
public:
    void writeObjects(akPF::WriteInterface& out) override {
        // The interface looked up here is the one registerPackets adds for a save, so registration
        // has to come first.
        for (const akTXN::Object* o : objects) akDMD::WriteInterface::of(out)->writeObject(o);
    }
    std::vector<const akTXN::Object*> objects;
};

// A Core that can save to memory and load from it. The two classes it adds to the registry build
// the objects that carry ForgedHistory and FormShading.
struct Files : Core {
    Files() {
        document_test::hookModule(services.base.bus, &registerPackets);
        services.registry.add(
            new material_test::OneAttributeClass("test.forgedHistory", &ForgedHistory::make));
        services.registry.add(new FormMeshClass);
    }
    ~Files() {
        // An ASSERT that fails returns from the test early, but this destructor still runs, so the
        // static switches do not leak into the next test.
        ForgedHistory::sForm = ForgedHistory::Sound;
        FormShading::sForm = FormShading::Sound;
        sPeek = false;
    }

    Bytes save(std::vector<const akTXN::Object*> objects) {
        ObjectWriter writer;
        writer.objects = std::move(objects);
        akPF::Header header;
        EXPECT_TRUE(header.init(document_test::image(8, 8)));
        bool written = false;
        Bytes bytes = document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
            // Passed out through a captured variable because writeToMemory answers the bytes.
            written = akPF::writeDocumentFile(out, header, writer, true);
        });
        EXPECT_TRUE(written);
        return bytes;
    }
    // Answers just whether the load succeeded. What was read reaches the test through a Collector,
    // which also takes care of deleting it.
    bool load(const Bytes& bytes) {
        akPF::Header header;
        return document_test::readFromMemory(bytes, header, &services.manager);
    }
};

}  // namespace

TEST(HistoryPackets, ANewHistoryWritesItsManagerThenThreeZeroCounts) {
    Files f;
    const Bytes bytes = f.save({f.document});
    sPeek = true;
    // Cleared so that a pointer from an earlier load cannot pass for the result of this one.
    PeekHistory::sLast = nullptr;
    Collector collector(f.services.base.bus);
    ASSERT_TRUE(f.load(bytes));
    ASSERT_NE(PeekHistory::sLast, nullptr);
    EXPECT_NE(PeekHistory::sLast->manager, nullptr);
    EXPECT_EQ(std::vector<int>(PeekHistory::sLast->counts, PeekHistory::sLast->counts + 3),
              (std::vector<int>{0, 0, 0}));
}

TEST(HistoryPackets, ADocumentReadAndWrittenAgainGivesTheSameFile) {
    Files f;
    akDMD::Mesh* mesh = f.meshObject({3, 5});
    f.step([&] {
        akDMD::TypedMod<akDMD::ShadingData> m(shadingOf(mesh));
        // A record for part 1 gives the file some shading content beyond what a new document
        // holds.
        shadingOf(mesh)->getOrCreateMaterialData(mesh->getSubObject(1));
        m.commit();
    });
    const Bytes first = f.save({f.document});
    Collector collector(f.services.base.bus);
    ASSERT_TRUE(f.load(first));
    ASSERT_EQ(collector.documents.size(), 1u);
    ASSERT_EQ(collector.histories.size(), 1u);
    const History* history = collector.histories[0];
    ASSERT_NE(history->getManager(), nullptr);
    EXPECT_EQ(collector.documents[0]->getHistory(), history);
    EXPECT_TRUE(history->getKeyToPart().empty() && history->getPartToKey().empty() &&
                history->getKeyToItem().empty());
    // Comparing whole files also catches differences in packet order or in fields that no check
    // above looks at. The collector owns the document being saved, so it must still be alive.
    EXPECT_EQ(f.save({collector.documents[0]}), first);
}

TEST(HistoryPackets, MapEntriesComeBackAndAnUnknownKindReadsEmpty) {
    Files f;
    // In single precision 1e-300 would become zero, so this value shows that coordinates keep
    // their full double range.
    const double p[3] = {1.5, -2, 1e-300};
    // Of length 1, as a direction should be: 0.36 + 0.64.
    const double d[3] = {0, 0.6, 0.8};
    double m[12];
    // Twelve different values from -1 to 1.75, so that swapped or shifted matrix entries would
    // show.
    for (int i = 0; i < 12; ++i) m[i] = i * 0.25 - 1;
    const std::vector<HistoryItem> items = {
        HistoryItem::ofBool(true),
        HistoryItem::ofInt(-123456),
        HistoryItem::ofDouble(0.1),
        HistoryItem::ofUnitVector(d, false),
        HistoryItem::ofPoint(p),
        HistoryItem::ofPointDirection(HistoryItem::PointDirection, p, d),
        HistoryItem::ofPointDirection(HistoryItem::PointDirection2, d, p, false),
        HistoryItem::ofMatrix(m),
        HistoryItem()};
    ForgedHistory* history = nullptr;
    f.step([&] {
        // Objects of this class have the single attribute that ForgedHistory::make returns, which
        // is why the cast holds.
        history = static_cast<ForgedHistory*>(
            f.services.registry.find("test.forgedHistory")->createObject()->getAttributes()[0]);
        f.document->addObject(history->object());
        // The nine items take keys 10 to 18, in the order of the list, so the check after the load
        // can find each by its index.
        for (std::size_t i = 0; i < items.size(); ++i) history->put(int(10 + i), items[i]);
        history->put(3, akDMD::SubObject{f.defaultMaterial->object(), 1, 2});
    });
    {
        // The enclosing block ends this collector before the next load. Two collectors alive at
        // once would both take the objects and delete them twice.
        Collector collector(f.services.base.bus);
        ASSERT_TRUE(f.load(f.save({f.document})));
        ASSERT_EQ(collector.forged.size(), 1u);
        const ForgedHistory* read = collector.forged[0];
        ASSERT_EQ(read->getKeyToItem().size(), int(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            auto found = read->getKeyToItem().find(int(10 + i));
            ASSERT_NE(found, read->getKeyToItem().end());
            EXPECT_TRUE(found->second == items[i]);
            EXPECT_EQ(found->second.kind(), items[i].kind());
        }
        // Parts come back as the keys the objects' first attributes give:
        // empty for every attribute of the system.
        ASSERT_EQ(read->getKeyToPart().size(), 1);
        EXPECT_TRUE(read->getKeyToPart().begin()->second.isEmpty());
        EXPECT_EQ(read->getKeyToPart().begin()->first, 3);
    }
    // Switched after the first save, so the same history object now writes the hand-made packet in
    // place of its real maps.
    ForgedHistory::sForm = ForgedHistory::UnknownKind;
    Collector collector(f.services.base.bus);
    ASSERT_TRUE(f.load(f.save({history->object()})));
    ASSERT_EQ(collector.forged.size(), 1u);
    const auto& read = collector.forged[0]->getKeyToItem();
    // Both entries must survive: key 3 with its value of -7, and key 4 as an empty item because
    // its kind is unknown.
    ASSERT_EQ(read.size(), 2);
    EXPECT_TRUE(read.find(3)->second == HistoryItem::ofInt(-7));
    EXPECT_EQ(read.find(4)->second.kind(), HistoryItem::None);
}

TEST(HistoryPackets, AManagerReferenceThatNamesNoManagerFailsTheRead) {
    Files f;
    ForgedHistory* history = nullptr;
    f.step([&] {
        history = static_cast<ForgedHistory*>(
            f.services.registry.find("test.forgedHistory")->createObject()->getAttributes()[0]);
        f.document->addObject(history->object());
    });
    // An attribute whose packet is in the file before the history's.
    akDMD::Mesh* mesh = f.meshObject({1});
    ForgedHistory::sForm = ForgedHistory::ManagerIsAnother;
    ForgedHistory::sOther = mesh;
    const Bytes bytes = f.save({mesh->object(), history->object()});
    Collector collector(f.services.base.bus);
    packet_test::MessageCapture quiet;
    EXPECT_FALSE(f.load(bytes));
    // A failed load may still have delivered the history. If it did, the mesh must not have been
    // taken for its manager; if nothing was delivered, the loop has nothing to check.
    for (const ForgedHistory* read : collector.forged) EXPECT_EQ(read->getManager(), nullptr);
}

TEST(ShadingPackets, RecordsComeBackUnderTheirIndicesWithTheReadMaterials) {
    Files f;
    akDMD::BlinnMaterial* other = nullptr;
    f.step([&] {
        other = f.add(akDMD::BlinnMaterialClass::createMaterial());
        akDMD::TypedMod<akDMD::Material> m(other);
        other->setColor({0.25f, 0.5f, 0.75f, 1});
        m.commit();
    });
    akDMD::Mesh* mesh = f.meshObject({1, 1, 1});
    f.step([&] {
        akDMD::TypedMod<akDMD::ShadingData> m(shadingOf(mesh));
        shadingOf(mesh)->getOrCreateMaterialData(mesh->getSubObject(0));
        // A record takes the material that is current when it is made: part 0 got the default one,
        // part 2 gets the other. Part 1 has no record, so the stored indices have a gap that the
        // load must keep.
        f.document->setCurrentMaterial(other);
        shadingOf(mesh)->getOrCreateMaterialData(mesh->getSubObject(2));
        m.commit();
    });
    Collector collector(f.services.base.bus);
    ASSERT_TRUE(f.load(f.save({f.document})));
    ASSERT_EQ(collector.shadings.size(), 1u);
    ASSERT_EQ(collector.layereds.size(), 1u);
    ASSERT_EQ(collector.blinns.size(), 2u);
    const MeshShadingData* read = collector.shadings[0];
    ASSERT_EQ(read->getMaterials().size(), 2);
    // Loaded materials are new objects with new addresses, so they are recognized by color. Red
    // and blue are what the match looks at, and null means that no loaded material fits.
    auto readBlinn = [&](const akMAT::Color& color) -> akDMD::BlinnMaterial* {
        for (akDMD::BlinnMaterial* b : collector.blinns)
            if (b->getColor().r == color.r && b->getColor().b == color.b) return b;
        return nullptr;
    };
    struct Case {
        const MaterialData* record;
        const akDMD::BlinnMaterial* base;
    };
    const Case cases[] = {{read->getDefaultMaterialData(), readBlinn(f.defaultMaterial->getColor())},
                          {read->getMaterials().find(0)->second, readBlinn(f.defaultMaterial->getColor())},
                          {read->getMaterials().find(2)->second, readBlinn(other->getColor())}};
    for (const Case& c : cases) {
        // The distance from the start of the array is the number of the case.
        SCOPED_TRACE(&c - cases);
        ASSERT_NE(c.base, nullptr);
        // The links must lead to the objects that came out of the file, not to the originals,
        // which are still alive in f.
        EXPECT_EQ(c.record->getShadingData(), read);
        EXPECT_EQ(c.record->getBaseMaterial(), c.base);
        EXPECT_EQ(c.record->getLayeredMaterial(), collector.layereds[0]);
        EXPECT_EQ(layersOf(c.record), layersFor(c.base, collector.layereds[0]));
    }
}

TEST(ShadingPackets, AnEntryThatNamesNoFreeRecordFailsTheRead) {
    for (FormShading::Form form :
         {FormShading::RepeatedIndex, FormShading::ReferenceToAttribute, FormShading::SameRecordTwice}) {
        SCOPED_TRACE(int(form));
        // Built anew for each form: its destructor sets the switch back to Sound, so the next
        // round starts from an intact state.
        Files f;
        akDMD::Mesh* mesh = nullptr;
        f.step([&] {
            mesh = f.add(
                f.services.registry.find("test.formMesh")->createObject()->findAttribute<akDMD::Mesh>());
            akDMD::TypedMod<akDMD::ShadingData> m(shadingOf(mesh));
            shadingOf(mesh)->getOrCreateMaterialData(mesh->getSubObject(0));
            shadingOf(mesh)->getOrCreateMaterialData(mesh->getSubObject(1));
            m.commit();
        });
        // Just the writing is altered. FormShading has no readPacket of its own, so the load runs
        // the inherited reading code on the damaged list.
        FormShading::sForm = form;
        const Bytes bytes = f.save({mesh->object()});
        Collector collector(f.services.base.bus);
        packet_test::MessageCapture quiet;
        EXPECT_FALSE(f.load(bytes));
        // No record is held by two entries.
        for (const FormShading* read : collector.formShadings) {
            // The default record is included because it must not be shared with an entry of the
            // map either.
            std::vector<const MaterialData*> held = {read->getDefaultMaterialData()};
            for (const auto& entry : read->getMaterials()) held.push_back(entry.second);
            // Compares each pair once. A null slot holds no record, so two of them do not count as
            // sharing.
            for (std::size_t i = 0; i < held.size(); ++i)
                for (std::size_t j = i + 1; j < held.size(); ++j)
                    if (held[i]) {
                        EXPECT_NE(held[i], held[j]);
                    }
        }
    }
}
