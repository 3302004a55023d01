/*
 * Saves a document with one mesh object to memory, loads the bytes through the same services and
 * compares what arrives with the original. Writing and reading register different classes under
 * one mesh packet name: the writer's class can produce deviating packets, and the plain mesh
 * attribute has to read them. A static selects the packet form, so it must be set before the save.
 * The collector must be connected before the load, since it learns of the objects from the
 * registry's signal and afterwards owns them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "Document/Model/akDMDMesh.h"
#include "Geom/vnGeomMeshPackets.h"
#include "ModelTestSupport.h"
#include "PacketFile/PacketFileSupport.h"

namespace mesh_packet_test {
namespace {

using namespace model_test;
using akDMD::Mesh;
using akDMD::MeshBBox;
using document_test::Bytes;

// A mesh attribute that writes its packet in one of the forms a damaged or
// older file may hold; read back as a plain mesh attribute.
class FormMesh : public Mesh {
public:
    // NoFlag writes the meshes but leaves the visibility array empty. The last two forms keep the
    // mesh count and put a null reference, or one to the transform, where each mesh should be
    // named.
    enum Form { Sound, NoFlag, ZeroReference, TransformReference };
    using Mesh::Mesh;
    // Shared by all instances, because the packet code calls writePacket with no argument that
    // could carry the form.
    static inline Form sForm = Sound;

    void writePacket(akPF::WriteInterface& out) const {
        if (sForm == Sound) return Mesh::writePacket(out);
        ioWriteContext& c = *out.context;
        const akDMD::Attribute* transform = object()->findAttribute<akDMD::MeshTransform>();
        // The transform is written ahead of this packet's own content, so that the references
        // below name an object the file really holds, only of the wrong type.
        if (sForm == TransformReference) akDMD::WriteInterface::of(out)->writeObjectOnce(transform);
        writePacketBase(out);
        // The inner sub-packet holds the count and the references, and the outer one goes on after
        // it with the visibility array. Each begin needs its end in this order, or the reader
        // would take the flag from the wrong level.
        c.beginSubPacket();
        c.beginSubPacket();
        c.writeInt(numMeshes());
        for (int i = 0; i < numMeshes(); ++i) {
            if (sForm == NoFlag) {
                vnGeom::writeMeshPacket(c, getMesh(i), 1.0, true);
                c.writeReference(getMesh(i), false);
            } else {
                c.writeReference(sForm == ZeroReference ? nullptr : transform, false);
            }
        }
        c.endSubPacket();
        c.beginArray();
        if (sForm != NoFlag) c.writeBool(true);
        c.endSubPacket();
    }
};

class FormMeshClass : public akDMD::Class {
public:
    FormMeshClass() : Class("test.mesh") {}

protected:
    akDMD::Object* buildObject() override {
        akDMD::Object* object = akDMD::Object::create(this);
        object->addAttribute(new FormMesh(object));
        object->addAttribute(akDMD::MeshTransform::create(object));
        object->addAttribute(MeshBBox::create(object));
        return object;
    }
};

// The mesh reader of the file being read; the test owns it.
std::unique_ptr<vnGeom::packetFile::ReadInterface>& meshReader() {
    // A function static, because registerPackets is a free function with nowhere to keep it. The
    // packet types and the document's read interface get only the raw pointer, so the reader has
    // to last through the whole load. The next load replaces it.
    static std::unique_ptr<vnGeom::packetFile::ReadInterface> reader;
    return reader;
}

void registerPackets(akPF::RegisterPacketsMsg& message) {
    akPF::PacketRegistry& registry = *message.registry();
    registry.add<akDMD::Document>("tvnx.ak.dmd.document");
    registry.add<akDMD::Object>("tvnx.ak.dmd.object");
    registry.add<akDMD::MeshTransform>("tvnx.ak.dmd.meshTransform");
    registry.add<MeshBBox>("tvnx.ak.dmd.meshBBox");
    if (message.isWriting()) {
        // The name is the one the reading branch gives to Mesh, which is how a packet written by
        // FormMesh comes back as a plain mesh attribute.
        registry.add<FormMesh>("tvnx.ak.dmd.mesh");
        vnGeom::registerMeshPacketTypes(*registry.packetTypes(), nullptr);
        message.writeInterface()->clientInterfaces.push_back(
            new akDMD::WriteInterface(*message.writeInterface()));
    } else {
        registry.add<Mesh>("tvnx.ak.dmd.mesh");
        akPF::ReadInterface& in = *message.readInterface();
        // Must come before the two calls below, which both take the raw pointer.
        meshReader() = std::make_unique<vnGeom::packetFile::ReadInterface>(in.context);
        vnGeom::registerMeshPacketTypes(*registry.packetTypes(), meshReader().get());
        in.clientInterfaces.push_back(new akDMD::ReadInterface(in, in.txnManager(), meshReader().get()));
    }
}

class DocumentWriter : public akPF::Writer {
public:
    explicit DocumentWriter(const akDMD::Document* d) : mDocument(d) {}
    void writeObjects(akPF::WriteInterface& out) override {
        akDMD::WriteInterface::of(out)->writeObject(mDocument);
    }

private:
    const akDMD::Document* mDocument;
};

// Keeps what was read and deletes it at the end.
class Collector : public akPF::Reader {
public:
    // Connects to the bus at once, so a collector made before load hears that load's registration.
    // From there it hooks itself to the new registry's objectsRead signal; registrations for
    // writing are passed over.
    explicit Collector(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Collector>(this, &Collector::onRegister),
            client);
    }
    ~Collector() override {
        // Covers a failed load too: whatever was reported before the failure is in the list and is
        // deleted here.
        for (akTXN::Object* o : all) delete o;
        meshReader().reset();
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        if (!message.isWriting())
            vnRTB::connectMember(
                message.registry()->objectsRead,
                new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Collector>(this, &Collector::onRead),
                client);
    }
    void onRead(vn::TypeInfo type, void* object) {
        // A void pointer may only be cast back to the type it came from. Each branch therefore
        // casts to the exact class first and lets the push into all convert to the base. Types not
        // listed here are not collected.
        if (type == vn::TypeInfo::of<akDMD::Document>()) {
            documents.push_back(static_cast<akDMD::Document*>(object));
            all.push_back(documents.back());
        } else if (type == vn::TypeInfo::of<akDMD::Object>()) {
            all.push_back(static_cast<akDMD::Object*>(object));
        } else if (type == vn::TypeInfo::of<Mesh>()) {
            meshes.push_back(static_cast<Mesh*>(object));
            all.push_back(meshes.back());
        } else if (type == vn::TypeInfo::of<MeshBBox>()) {
            all.push_back(static_cast<MeshBBox*>(object));
        } else if (type == vn::TypeInfo::of<akDMD::MeshTransform>()) {
            all.push_back(static_cast<akDMD::MeshTransform*>(object));
        }
    }
    std::vector<akTXN::Object*> all;
    std::vector<akDMD::Document*> documents;
    std::vector<Mesh*> meshes;
};

struct MeshFiles {
    // The false keeps the camera and history classes out of the registry; registerPackets names no
    // packet types for them either.
    Services services{false};
    akDMD::Document* document = nullptr;
    akDMD::Object* object = nullptr;

    MeshFiles() {
        document_test::hookModule(services.base.bus, &registerPackets);
        services.registry.add(new FormMeshClass);
        document = akDMD::Document::create(&services.manager);
        object = services.registry.find("test.mesh")->createObject();
        document->addObject(object);
    }
    ~MeshFiles() {
        services.dispose(document);
        // The form outlives the fixture, so it is put back here, even when an ASSERT ends a test
        // early. A test must set it after making its fixture and before save.
        FormMesh::sForm = FormMesh::Sound;
    }
    Mesh* mesh() const { return object->findAttribute<Mesh>(); }

    Bytes save() {
        akPF::Header header;
        EXPECT_TRUE(header.init(document_test::image(64, 64)));
        DocumentWriter writer(document);
        bool written = false;
        Bytes bytes = document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
            written = akPF::writeDocumentFile(out, header, writer, true);
        });
        EXPECT_TRUE(written);
        return bytes;
    }
    bool load(const Bytes& bytes) {
        akPF::Header header;
        return document_test::readFromMemory(bytes, header, &services.manager);
    }
};

vn::Reference<vnGeom::CompactMesh> oddMesh(float shift) {
    // Four vertices of three floats, the first being -0, the smallest denormal and 1/3. Negative
    // zero, denormals such as 1e-40 and fractions with no exact binary form would show any
    // rounding or flush to zero on the way. The shift is the x of the second vertex and tells two
    // meshes apart.
    const float values[] = {-0.0f,       std::numeric_limits<float>::denorm_min(),
                            1.0f / 3.0f, shift,
                            -1e9f,       7.25f,
                            0.1f,        0.2f,
                            0.3f,        1e-40f,
                            5.5f,        -2.0f};
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4, values));
    const vnGeom::MeshTriangle triangles[] = {{0, 1, 2}, {0, 2, 3}};
    mesh->setTriangles(2, triangles);
    return mesh;
}

TEST(MeshPackets, MeshesComeBackBitForBitWithTheirTrianglesAndFlag) {
    MeshFiles f;
    {
        akDMD::TypedMod<Mesh> m(f.mesh());
        f.mesh()->addMesh(oddMesh(4.0f));
        f.mesh()->addMesh(oddMesh(-8.5f));
        f.mesh()->setVisible(false);
        m.commit();
    }
    const Bytes bytes = f.save();
    Collector collector(f.services.base.bus);
    ASSERT_TRUE(f.load(bytes));
    ASSERT_EQ(collector.meshes.size(), 1u);
    const Mesh* read = collector.meshes[0];
    EXPECT_FALSE(read->isVisible());
    ASSERT_EQ(read->numMeshes(), 2);
    for (int i = 0; i < 2; ++i) {
        const vnGeom::CompactMesh* a = f.mesh()->getMesh(i);
        const vnGeom::CompactMesh* b = read->getMesh(i);
        ASSERT_EQ(b->getNumVertices(), a->getNumVertices());
        // Compares the bytes of all twelve floats, because == would accept 0 for -0.
        EXPECT_EQ(std::memcmp(a->getVertices(), b->getVertices(), sizeof(float) * 3 * 4), 0);
        ASSERT_EQ(b->getNumTriangles(), 2);
        for (int t = 0; t < 2; ++t) EXPECT_TRUE(a->getTriangles()[t] == b->getTriangles()[t]);
    }
    const MeshBBox* box = read->object()->findAttribute<MeshBBox>();
    ASSERT_NE(box, nullptr);
    // The box attribute arrives without a valid box, so the computeBox below has to work from the
    // meshes that were read.
    EXPECT_FALSE(box->isValid());
    const vnLinear::Box3 expected = f.object->findAttribute<MeshBBox>()->computeBox();
    const vnLinear::Box3 got = box->computeBox();
    EXPECT_TRUE(got.min == expected.min && got.max == expected.max);
}

TEST(MeshPackets, AnEmptyVisibilityArrayReadsVisible) {
    MeshFiles f;
    {
        akDMD::TypedMod<Mesh> m(f.mesh());
        f.mesh()->addMesh(oddMesh(1.0f));
        // Hidden before the save, so the visible result after the load can only come from the
        // reader's handling of the empty array.
        f.mesh()->setVisible(false);
        m.commit();
    }
    FormMesh::sForm = FormMesh::NoFlag;
    const Bytes bytes = f.save();
    Collector collector(f.services.base.bus);
    ASSERT_TRUE(f.load(bytes));
    ASSERT_EQ(collector.meshes.size(), 1u);
    EXPECT_TRUE(collector.meshes[0]->isVisible());
    EXPECT_EQ(collector.meshes[0]->numMeshes(), 1);
}

TEST(MeshPackets, AReferenceThatNamesNoMeshFailsTheRead) {
    for (FormMesh::Form form : {FormMesh::ZeroReference, FormMesh::TransformReference}) {
        SCOPED_TRACE(int(form));
        MeshFiles f;
        {
            akDMD::TypedMod<Mesh> m(f.mesh());
            f.mesh()->addMesh(oddMesh(1.0f));
            m.commit();
        }
        // Set anew in each pass, since the fixture of the pass before has reset it to Sound.
        FormMesh::sForm = form;
        const Bytes bytes = f.save();
        Collector collector(f.services.base.bus);
        packet_test::MessageCapture quiet;
        EXPECT_FALSE(f.load(bytes));
        // A mesh attribute may have been reported before the read failed. If so, it must hold no
        // null entries; if none was reported, the loop has nothing to test.
        for (const Mesh* read : collector.meshes)
            for (int i = 0; i < read->numMeshes(); ++i) EXPECT_NE(read->getMesh(i), nullptr);
    }
}

}  // namespace
}  // namespace mesh_packet_test
