/*
 * Saves fabrication objects to a document file in memory, reads them back, and checks what
 * survives the trip. Files holds the document and its services; its save and load both rely on
 * registerPackets, which ties packet names to classes for the direction in hand. A Collector has
 * to be connected to the bus before load runs, because it hears of read objects through a signal
 * of the registry and then owns them. While sForms is on, two subclasses write the layouts of
 * older or damaged files, and reading still goes to the real classes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Document/History/akHSTManager.h"
#include "Document/History/akHSTPackets.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "FabObjectsSupport.h"
#include "Geom/vnGeomMeshPackets.h"
#include "PacketFile/PacketFileSupport.h"
#include "Support/akLimits.h"

namespace fab_objects_packet_test {
namespace {

using namespace fabobj_test;
using akDMD::FabAssembly;
using akDMD::FabPipeline;
using document_test::Bytes;

// Writes the packet forms older or damaged files hold.
class FormPipeline : public FabPipeline {
public:
    enum Form { EmptyArrays, UnitsOutsideTheTable };
    using FabPipeline::FabPipeline;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new FormPipeline(owner); }
    // Static because writePacket gets no argument but the stream. A test sets it before saving,
    // and it matters once sForms registers this class for writing.
    static inline Form sForm = EmptyArrays;
    // Keeps the outline the FabPipeline reader expects: the base in a sub-packet of its own, then
    // a second one with three null links, the units array and one more array. Arrays are closed by
    // endSubPacket too, so the four begin calls need the four end calls in just this order.
    void writePacket(akPF::WriteInterface& out) const {
        ioWriteContext& c = *out.context;
        c.beginSubPacket();
        writePacketBase(out);
        c.endSubPacket();
        c.beginSubPacket();
        for (int i = 0; i < 3; ++i) c.writeReference(nullptr, false);
        c.beginArray();
        const int units[3] = {9, -3, 2};
        // With EmptyArrays the units array is opened and closed with nothing in it, and the reader
        // is expected to leave the three units at 4. The other form puts in 9, -3 and 2, of which
        // the 2 alone lies in the table of 0 to 7.
        if (sForm == UnitsOutsideTheTable) c.writeIntArray(units, 3);
        c.endSubPacket();
        c.beginArray();
        c.endSubPacket();
        c.endSubPacket();
    }
};

// Writes the step only, as an older writer did.
class FormAssembly : public FabAssembly {
public:
    using FabAssembly::FabAssembly;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new FormAssembly(owner); }
    // The step is a plain integer and the array after it stays empty, so the reader finds no
    // material name and has to fall back on the default. sForm has no effect here.
    void writePacket(akPF::WriteInterface& out) const {
        ioWriteContext& c = *out.context;
        c.beginSubPacket();
        writePacketBase(out);
        c.endSubPacket();
        c.beginSubPacket();
        c.writeInt(5);
        c.beginArray();
        c.endSubPacket();
        c.endSubPacket();
    }
};

// Keeps the mesh reader alive for the length of a read. registerPackets creates it and hands its
// pointer to the mesh packet types and to the document's ReadInterface, so a local there would be
// gone too soon. ~Collector resets it after deleting the read objects.
std::unique_ptr<vnGeom::packetFile::ReadInterface>& meshReader() {
    static std::unique_ptr<vnGeom::packetFile::ReadInterface> reader;
    return reader;
}

// Writes the test's forms in place of the pipeline and assembly classes.
bool sForms = false;

// Runs for saving and for loading alike. A class must have the same packet name in both
// directions, or what was written would not find its class again.
void registerPackets(akPF::RegisterPacketsMsg& message) {
    akHST::onRegisterPackets(message);
    akPF::PacketRegistry& r = *message.registry();
    r.add<akDMD::Document>("tvnx.ak.dmd.document");
    r.add<akDMD::Object>("tvnx.ak.dmd.object");
    r.add<akDMD::BlinnMaterial>("tvnx.ak.dmd.blinnMaterial");
    r.add<akDMD::LayeredMaterial>("tvnx.ak.dmd.layeredMaterial");
    r.add<akDMD::MaterialData>("tvnx.ak.dmd.materialData");
    r.add<akDMD::Camera>("tvnx.ak.dmd.camera");
    r.add<akDMD::History>("tvnx.ak.dmd.history");
    r.add<akDMD::Mesh>("tvnx.ak.dmd.mesh");
    r.add<akDMD::MeshBBox>("tvnx.ak.dmd.meshBBox");
    r.add<akDMD::MeshShadingData>("tvnx.ak.dmd.meshShadingData");
    r.add<akDMD::MeshTransform>("tvnx.ak.dmd.meshTransform");
    // The form takes over the real class's packet name, so the file looks as if a FabAssembly had
    // written it. The isWriting test keeps FabAssembly as the class for reading, which makes the
    // real reader meet the old layout. The pipeline below works the same way.
    if (sForms && message.isWriting())
        r.add<FormAssembly>("tvnx.ak.dmd.fab.assembly");
    else
        r.add<FabAssembly>("tvnx.ak.dmd.fab.assembly");
    r.add<akDMD::FabLayout>("tvnx.ak.dmd.fab.layout");
    r.add<akDMD::FabMesh>("tvnx.ak.dmd.fab.mesh");
    if (sForms && message.isWriting())
        r.add<FormPipeline>("tvnx.ak.dmd.fab.pipeline");
    else
        r.add<FabPipeline>("tvnx.ak.dmd.fab.pipeline");
    r.add<akDMD::FabPrepParams>("tvnx.ak.dmd.fab.prepParams");
    r.add<akDMD::FabSliceParams>("tvnx.ak.dmd.fab.sliceParams");
    r.add<akDMD::FabSlices>("tvnx.ak.dmd.fab.slices");
    r.add<akDMD::FabSlicesBBox>("tvnx.ak.dmd.fab.slicesBBox");
    if (message.isWriting()) {
        // Writing needs no mesh reader, hence the null. The interface added next is the
        // document-level writer that Files::save asks for through WriteInterface::of.
        vnGeom::registerMeshPacketTypes(*r.packetTypes(), nullptr);
        message.writeInterface()->clientInterfaces.push_back(
            new akDMD::WriteInterface(*message.writeInterface()));
    } else {
        akPF::ReadInterface& in = *message.readInterface();
        // The reader has to exist before the two calls below, as both take its pointer. Assigning
        // here also drops a reader left from an earlier load.
        meshReader() = std::make_unique<vnGeom::packetFile::ReadInterface>(in.context);
        vnGeom::registerMeshPacketTypes(*r.packetTypes(), meshReader().get());
        in.clientInterfaces.push_back(new akDMD::ReadInterface(in, in.txnManager(), meshReader().get()));
    }
}

// Serves as deleter and as type tag: deleteAs<T> has its own address for each T, so Collector can
// store it beside an object and later tell the class from it. The pointer must have started out as
// a T*, because the cast back from void* adjusts nothing.
template <class T>
void deleteAs(void* p) {
    delete static_cast<T*>(p);
}

// Keeps what a read brings and deletes it at the end.
class Collector : public akPF::Reader {
public:
    // Connects to the registration message, which comes before any object is read. Constructing
    // the Collector after load would leave it with nothing.
    explicit Collector(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Collector>(this, &Collector::onRegister),
            client);
    }
    ~Collector() override {
        // Deletes in the reverse of the order of reading, through the deleter stored with each
        // object. The mesh reader goes last, so it is still there while the objects are destroyed.
        for (auto it = all.rbegin(); it != all.rend(); ++it) it->second(it->first);
        meshReader().reset();
    }
    // A save sends this message too, with a registry for writing that reads nothing, so the
    // objectsRead signal is connected for a load alone.
    void onRegister(akPF::RegisterPacketsMsg& message) {
        if (!message.isWriting())
            vnRTB::connectMember(
                message.registry()->objectsRead,
                new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Collector>(this, &Collector::onRead),
                client);
    }
    // Compares the exact type, so an object of a derived class is not taken as its base. On a
    // match the object is kept for deletion and true is returned; otherwise nothing is stored.
    template <class T>
    bool take(vn::TypeInfo type, void* object) {
        if (type != vn::TypeInfo::of<T>()) return false;
        all.emplace_back(object, &deleteAs<T>);
        return true;
    }
    // The chain stops at the first class that takes the object. A Document was already taken by
    // the line before it, so its type is tested again at the end just to keep it from counting as
    // unknown. A type outside the list fails the test by name, and the object is not kept.
    void onRead(vn::TypeInfo type, void* o) {
        if (take<akDMD::Document>(type, o)) document = static_cast<akDMD::Document*>(o);
        take<akDMD::Object>(type, o) || take<akDMD::BlinnMaterial>(type, o) ||
            take<akDMD::LayeredMaterial>(type, o) || take<akDMD::MaterialData>(type, o) ||
            take<akDMD::Camera>(type, o) || take<akDMD::History>(type, o) || take<akHST::Manager>(type, o) ||
            take<akDMD::Mesh>(type, o) || take<akDMD::MeshBBox>(type, o) ||
            take<akDMD::MeshShadingData>(type, o) || take<akDMD::MeshTransform>(type, o) ||
            take<FabAssembly>(type, o) || take<akDMD::FabLayout>(type, o) || take<akDMD::FabMesh>(type, o) ||
            take<FabPipeline>(type, o) || take<akDMD::FabPrepParams>(type, o) ||
            take<akDMD::FabSliceParams>(type, o) || take<akDMD::FabSlices>(type, o) ||
            take<akDMD::FabSlicesBBox>(type, o) || type == vn::TypeInfo::of<akDMD::Document>() ||
            (ADD_FAILURE() << type.name(), true);
    }
    // The first attribute of class A among the read objects.
    template <class A>
    A* find() const {
        // Matches the stored deleter against the one for A, which finds exact classes and spares a
        // second type field. Objects are searched in the order they were read, and null means none
        // was found.
        for (const auto& [object, remove] : all)
            if (remove == &deleteAs<A>) return static_cast<A*>(object);
        return nullptr;
    }

    std::vector<std::pair<void*, void (*)(void*)>> all;
    akDMD::Document* document = nullptr;
};

// Gives the two forms identifiers of their own, by which the tests create them from the registry
// like ordinary object classes.
struct Files : FabDocument {
    Files() {
        document_test::hookModule(services.base.bus, &registerPackets);
        services.registry.add(new material_test::OneAttributeClass("test.formPipeline", &FormPipeline::make));
        services.registry.add(new material_test::OneAttributeClass("test.formAssembly", &FormAssembly::make));
    }
    // sForms is global, so it is cleared here to keep the next test, or the next case of a loop,
    // from writing the forms unasked.
    ~Files() { sForms = false; }
    // Writes the given object through a local Writer, with a header made from an 8 by 8 image. A
    // failed write is reported but the bytes are still returned, so the load that follows may fail
    // as well.
    Bytes save(const akTXN::Object* object) {
        struct Writer : akPF::Writer {
            const akTXN::Object* object = nullptr;
            void writeObjects(akPF::WriteInterface& out) override {
                akDMD::WriteInterface::of(out)->writeObject(object);
            }
        } writer;
        writer.object = object;
        akPF::Header header;
        EXPECT_TRUE(header.init(document_test::image(8, 8)));
        bool written = false;
        Bytes bytes = document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
            written = akPF::writeDocumentFile(out, header, writer, true);
        });
        EXPECT_TRUE(written);
        return bytes;
    }
    // The header is read and dropped. The objects reach the test through a connected Collector,
    // and the result tells just whether the read succeeded.
    bool load(const Bytes& bytes) {
        akPF::Header header;
        return document_test::readFromMemory(bytes, header, &services.manager);
    }
};

TEST(FabPackets, ADocumentKeepsLinksSettingsAndNamesButNoDerivedData) {
    Files f;
    akDMD::Mesh* input = f.meshObject({4});
    akDMD::Mesh* prepared = f.makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
    akDMD::FabSlices* slices = f.makeObject(&akDMD::FabSlicesClass::createSlices);
    FabPipeline* pipeline = f.makeObject(&akDMD::FabPipelineClass::createPipeline);
    auto* prep = pipeline->object()->findAttribute<akDMD::FabPrepParams>();
    auto* assembly = slices->object()->findAttribute<FabAssembly>();
    f.step([&] {
        akDMD::TypedMod<FabPipeline> m(pipeline);
        pipeline->setInputMeshAttribute(input);
        pipeline->setPreparedMeshAttribute(prepared);
        pipeline->setSlicesAttribute(slices);
        // 0 and 7 are the ends of the unit table and 5 lies inside it. None is the default 4, so a
        // unit that failed to travel would show.
        pipeline->getModelUnits().assign(0, &m);
        pipeline->getStockUnits().assign(5, &m);
        pipeline->getThirdUnits().assign(7, &m);
        pipeline->setParentAssetId("asset-17");
        pipeline->appendErrors({boost::shared_ptr<corvel::error_t>(new akDMD::part_too_large_error_t)});
        m.commit();
        prep->shrinkwrap.assign(true);
        prep->thicken.assign(true);
        auto* fab = prepared->object()->findAttribute<akDMD::FabMesh>();
        akDMD::TypedMod<akDMD::FabMesh> p(fab);
        // The mesh, the tree, the parts and the error above are set so that there is something for
        // the file to leave out.
        fab->setMesh(boost::shared_ptr<corvel::MyMesh>(new corvel::MyMesh));
        fab->setTree(new akDMD::FabMesh::Tree(std::vector<corvel::triangle_t<3>>()));
        p.commit();
        akDMD::TypedMod<FabAssembly> a(assembly, 2);
        FabAssembly::PartList list;
        for (int i = 0; i < 8; ++i)
            list.push_back(akDMD::AssembledPart::create(0, i, boost::shared_ptr<corvel::part_t>(),
                                                        boost::shared_ptr<corvel::slice_t>(), 0));
        assembly->setParts(list);
        assembly->setStep(3.7);
        assembly->setMaterialName("Wood");
        a.commit();
    });

    // Declared after f and therefore destroyed before it, so the read objects are deleted while
    // the services still exist.
    Collector collector(f.services.base.bus);
    ASSERT_TRUE(f.load(f.save(f.document)));
    ASSERT_NE(collector.document, nullptr);
    const FabPipeline* read = collector.find<FabPipeline>();
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getInputMeshAttribute(), nullptr);
    EXPECT_EQ(read->getInputMeshAttribute()->numMeshes(), 1);
    ASSERT_NE(read->getPreparedMeshAttribute(), nullptr);
    EXPECT_NE(read->getPreparedMeshAttribute()->object()->findAttribute<akDMD::FabMesh>(), nullptr);
    // The link must lead to the very object the read created, not to a second copy.
    EXPECT_EQ(read->getSlicesAttribute(), collector.find<akDMD::FabSlices>());
    EXPECT_EQ(read->getModelUnits().get(), 0);
    EXPECT_EQ(read->getStockUnits().get(), 5);
    EXPECT_EQ(read->getThirdUnits().get(), 7);
    EXPECT_EQ(read->getParentAssetId(), vnString::CString("asset-17"));
    EXPECT_EQ(read->getController(), nullptr);
    EXPECT_EQ(read->numErrors(), 0);

    const auto* readPrep = collector.find<akDMD::FabPrepParams>();
    EXPECT_TRUE(readPrep->shrinkwrap.get());
    EXPECT_FALSE(readPrep->hollow.get());
    EXPECT_TRUE(readPrep->thicken.get());
    const auto* readMesh = collector.find<akDMD::FabMesh>();
    EXPECT_FALSE(readMesh->hasMesh());
    EXPECT_FALSE(readMesh->hasTree());
    EXPECT_EQ(collector.find<akDMD::FabLayout>()->numSheets(), 0);
    EXPECT_FALSE(collector.find<akDMD::FabSlicesBBox>()->isValid());

    // The step read is kept for the first rebuilt list.
    FabAssembly* readAssembly = collector.find<FabAssembly>();
    // The 3.7 set above comes back as 3, because the file holds the step as a whole number.
    EXPECT_EQ(readAssembly->getStep(), 3);
    EXPECT_EQ(readAssembly->getMaterialName(), vnString::CString("Wood"));
    f.step([&] {
        FabAssembly::PartList list;
        for (int i = 0; i < 12; ++i)
            list.push_back(akDMD::AssembledPart::create(0, i, boost::shared_ptr<corvel::part_t>(),
                                                        boost::shared_ptr<corvel::slice_t>(), 0));
        readAssembly->setParts(list);
    });
    // Rescaling from the 8 saved parts would give 3 * 12 / 8 = 4.5, and an assembly that was not
    // read would jump to step 12 with its first list.
    EXPECT_EQ(readAssembly->getStep(), 3);
}

TEST(FabPackets, OlderAndDamagedFormsReadAsTheDefaults) {
    struct Case {
        const char* what;
        const char* identifier;
        FormPipeline::Form form;
    };
    const Case cases[] = {{"pipeline with empty arrays", "test.formPipeline", FormPipeline::EmptyArrays},
                          {"assembly without a name", "test.formAssembly", FormPipeline::EmptyArrays}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Files for each case gives an empty document. Its destructor clears sForms, which
        // is why the flag is set again in every round.
        Files f;
        FormPipeline::sForm = c.form;
        sForms = true;
        akDMD::Object* object = nullptr;
        f.step([&] {
            object = f.services.registry.find(c.identifier)->createObject();
            f.document->addObject(object);
        });
        Collector collector(f.services.base.bus);
        ASSERT_TRUE(f.load(f.save(object)));
        // Just one object is saved per case, so the presence of a pipeline tells which case is
        // running.
        if (const FabPipeline* read = collector.find<FabPipeline>()) {
            EXPECT_EQ(read->getModelUnits().get(), 4);
            EXPECT_EQ(read->getStockUnits().get(), 4);
            EXPECT_EQ(read->getThirdUnits().get(), 4);
            EXPECT_EQ(read->getParentAssetId(), vnString::CString(""));
        } else {
            const FabAssembly* assembly = collector.find<FabAssembly>();
            ASSERT_NE(assembly, nullptr);
            // The step is 5 although no parts were read, so it is not cut down to the empty list.
            EXPECT_EQ(assembly->getStep(), 5);
            // Card is the name a new assembly gets from the presets in twoPresets.
            EXPECT_EQ(assembly->getMaterialName(), vnString::CString("Card"));
        }
    }
}

// A unit code outside the table fails the read by the setting's name and the
// codes it takes, as a length outside its range does, rather than reading as
// inches.
TEST(FabPackets, AUnitCodeOutsideTheTableFailsTheRead) {
    Files f;
    FormPipeline::sForm = FormPipeline::UnitsOutsideTheTable;
    sForms = true;
    akDMD::Object* object = nullptr;
    f.step([&] {
        object = f.services.registry.find("test.formPipeline")->createObject();
        f.document->addObject(object);
    });
    // Takes what the failed read made, to free it.
    Collector collector(f.services.base.bus);
    (void)akSupport::takeRefusal();
    // The refusal is cleared beforehand so that the text checked next can come from this read
    // alone. save reports its own failure, so a false here belongs to the load.
    EXPECT_FALSE(f.load(f.save(object)));
    // Of the units 9, -3 and 2, the first bad one is named, and the -3 goes unmentioned.
    EXPECT_EQ(
        akSupport::takeRefusal(),
        "the project's model unit must be one of 0 (mm), 1 (cm), 2 (m), 3 (km), 4 (in), 5 (ft), 6 (yd), "
        "7 (mi), not '9'");
}

}  // namespace
}  // namespace fab_objects_packet_test
