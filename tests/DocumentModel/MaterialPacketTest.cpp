/*
 * Saves a document with images and materials to memory, reads it back and compares the result with
 * the original. The same packet names stand for the Test classes when writing and for the Read
 * classes when reading, whose updateRenderMaterial() logs each call before doing the work. Files
 * writes and loads the bytes, while a Collector, which must exist before the load, hears of the
 * objects read and sorts them by type. The log then shows how often, in which order and in what
 * state the materials were prepared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MaterialTestSupport.h"
#include "PacketFile/PacketFileSupport.h"
#include "Render/vnImagePackets.h"

namespace material_packet_test {
namespace {

using document_test::Bytes;
using material_test::Materials;

// What the prepare pass did, in order.
std::vector<std::string>& prepared() {
    // Shared by all tests of the program and not emptied by a load, so a test that checks it
    // clears it first.
    static std::vector<std::string> log;
    return log;
}

// Read back as these, so the prepare pass can be watched.
class ReadBlinn : public akDMD::BlinnMaterial {
public:
    using BlinnMaterial::BlinnMaterial;
    // Logs before calling the base, so an entry tells the state the pass found and not the one it
    // leaves. A material whose image is filled but whose map key is not gives "first unmapped with
    // image".
    void updateRenderMaterial() override {
        prepared().push_back(std::string(getName().asCString()) +
                             (blinn().colorMapKey ? " mapped" : " unmapped") +
                             (getImage() ? " with image" : ""));
        BlinnMaterial::updateRenderMaterial();
    }
};

class ReadPlanar : public akDMD::PlanarProjMaterial {
public:
    using PlanarProjMaterial::PlanarProjMaterial;
    // The bare name is enough here, as only the order of these is checked.
    void updateRenderMaterial() override {
        prepared().push_back(getName().asCString());
        PlanarProjMaterial::updateRenderMaterial();
    }
};

class ReadLayered : public akDMD::LayeredMaterial {
public:
    using LayeredMaterial::LayeredMaterial;
    void updateRenderMaterial() override {
        prepared().push_back(getName().asCString());
        LayeredMaterial::updateRenderMaterial();
    }
};

std::unique_ptr<vnImage::packetFile::ReadInterface>& imageReader() {
    // Kept outside the registration because the registered packet types and the read interface get
    // a plain pointer to it. There is one at a time: each load replaces the last, and the
    // Collector frees it at the end.
    static std::unique_ptr<vnImage::packetFile::ReadInterface> reader;
    return reader;
}

// Runs for writing and for reading alike, and isWriting() tells which. The names in both branches
// must agree, or a packet written under one would find no class on reading.
void registerPackets(akPF::RegisterPacketsMsg& message) {
    akPF::PacketRegistry& registry = *message.registry();
    registry.add<akDMD::Document>("tvnx.ak.dmd.document");
    registry.add<akDMD::Object>("tvnx.ak.dmd.object");
    if (message.isWriting()) {
        // The classes the fixture really creates, as the objects to be written are of these types.
        registry.add<material_test::FilledImage>("tvnx.ak.dmd.image");
        registry.add<material_test::TestBlinn>("tvnx.ak.dmd.blinnMaterial");
        registry.add<material_test::TestLayered>("tvnx.ak.dmd.layeredMaterial");
        registry.add<material_test::TestPlanar>("tvnx.ak.dmd.planarProjMaterial");
        // No image reader is needed for writing, hence the null.
        vnImage::registerImagePacketTypes(*registry.packetTypes(), nullptr);
        message.writeInterface()->clientInterfaces.push_back(
            new akDMD::WriteInterface(*message.writeInterface()));
    } else {
        registry.add<akDMD::Image>("tvnx.ak.dmd.image");
        // A material written as TestBlinn comes back as ReadBlinn, which is what lets the log see
        // the prepare pass.
        registry.add<ReadBlinn>("tvnx.ak.dmd.blinnMaterial");
        registry.add<ReadLayered>("tvnx.ak.dmd.layeredMaterial");
        registry.add<ReadPlanar>("tvnx.ak.dmd.planarProjMaterial");
        akPF::ReadInterface& in = *message.readInterface();
        // Must be made before the next two calls, which both take its address.
        imageReader() = std::make_unique<vnImage::packetFile::ReadInterface>(in.context);
        vnImage::registerImagePacketTypes(*registry.packetTypes(), imageReader().get());
        in.clientInterfaces.push_back(
            new akDMD::ReadInterface(in, in.txnManager(), nullptr, imageReader().get()));
    }
}

class DocumentWriter : public akPF::Writer {
public:
    explicit DocumentWriter(const akDMD::Document* d) : mDocument(d) {}
    void writeObjects(akPF::WriteInterface& out) override {
        // Only the document is handed over; its objects and their attributes are reached from
        // there.
        akDMD::WriteInterface::of(out)->writeObject(mDocument);
    }

private:
    const akDMD::Document* mDocument;
};

// Keeps the documents read and deletes them at the end.
class Collector : public akPF::Reader {
public:
    // Connects to the registration message, so it has to be constructed before the load it is
    // meant to watch.
    Collector(akSupport::Broadcaster& bus, model_test::Services& services) : mServices(services) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Collector>(this, &Collector::onRegister),
            client);
    }
    ~Collector() override {
        // Deleting a document takes the attributes listed below with it. The image reader goes
        // after the documents.
        for (akDMD::Document* d : documents) mServices.dispose(d);
        imageReader().reset();
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        // A save sends this message too and reads nothing, so it is passed over. For a load, the
        // connection is made on the registry that came with the message.
        if (!message.isWriting())
            vnRTB::connectMember(
                message.registry()->objectsRead,
                new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Collector>(this, &Collector::onRead),
                client);
    }
    // Matches the exact class registered for reading, not a base: a test for BlinnMaterial would
    // miss every ReadBlinn. The exact match is also what makes the cast from void* valid. Other
    // types, such as plain objects, are ignored.
    void onRead(vn::TypeInfo type, void* object) {
        if (type == vn::TypeInfo::of<akDMD::Document>())
            documents.push_back(static_cast<akDMD::Document*>(object));
        if (type == vn::TypeInfo::of<akDMD::Image>()) images.push_back(static_cast<akDMD::Image*>(object));
        if (type == vn::TypeInfo::of<ReadBlinn>()) blinns.push_back(static_cast<ReadBlinn*>(object));
        if (type == vn::TypeInfo::of<ReadLayered>()) layereds.push_back(static_cast<ReadLayered*>(object));
        if (type == vn::TypeInfo::of<ReadPlanar>()) planars.push_back(static_cast<ReadPlanar*>(object));
    }
    std::vector<akDMD::Document*> documents;
    // This list and the three after it only borrow: the pointers are good until the destructor
    // disposes of the documents.
    std::vector<akDMD::Image*> images;
    std::vector<ReadBlinn*> blinns;
    std::vector<ReadLayered*> layereds;
    std::vector<ReadPlanar*> planars;
    vnRTB::Client client;

private:
    // Used in the destructor, so the services must outlive the collector; the tests declare their
    // Files first for that reason.
    model_test::Services& mServices;
};

struct Files : Materials {
    // Hooks registerPackets() to the bus, so every save and load of this fixture goes through it.
    Files() : Materials(false) { document_test::hookModule(services.base.bus, &registerPackets); }

    Bytes save() {
        akPF::Header header;
        EXPECT_TRUE(header.init(document_test::image(64, 64)));
        DocumentWriter writer(document);
        // Carries the result out of the lambda, as writeToMemory() returns the bytes. The checks
        // here are EXPECT because ASSERT cannot be used in a function that returns a value.
        bool written = false;
        Bytes bytes = document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
            written = akPF::writeDocumentFile(out, header, writer, true);
        });
        EXPECT_TRUE(written);
        return bytes;
    }
    // The header read is dropped. The objects are built under the fixture's own transaction
    // manager and reach the test through a Collector.
    bool load(const Bytes& bytes) {
        akPF::Header header;
        return document_test::readFromMemory(bytes, header, &services.manager);
    }
};

TEST(MaterialPackets, ImagesAndMaterialsSurviveAndArePreparedTwiceLastFirst) {
    Files f;
    // Four different words, some with the top bit set, so a swapped or sign-extended word would
    // show.
    const vnOS::Uuid uuid(0x01020304, 0xa0b0c0d0, 0xffffffff, 7);
    material_test::FilledImage* image = f.image(uuid, 40, 40);
    material_test::TestBlinn* blinn = f.blinn();
    material_test::TestLayered* layered = f.layered();
    material_test::TestPlanar* planar = f.planar();
    f.change(blinn, [&] {
        blinn->setName(vnString::IString("first"));
        blinn->setColor({0.25f, 0.5f, 0.75f, 1});
        // Negative zero equals zero as a number, so it only survives if the bits themselves are
        // written.
        blinn->setShading(-0.0, 0.8);
        blinn->render().setTextureUV(0.3, 0.6);
        // compare() takes no notice of this flag or of the name, so the flag is checked by itself
        // after the load.
        blinn->render().useColorMap = false;
        blinn->attach(image);
    });
    f.change(planar, [&] {
        planar->setName(vnString::IString("second"));
        planar->attach(image);
        vnLinear::AffineMatrix frame;
        frame.translateLocal(1, 2, 3);
        planar->setFrame(frame);
        planar->setSize({2, 3, 4});
        planar->setAngle(0.25);
        planar->setOffset(-1.5);
    });
    f.change(layered, [&] {
        layered->setName(vnString::IString("third"));
        layered->add(blinn);
        layered->add(planar);
    });
    const Bytes bytes = f.save();
    // Drops what earlier loads may have logged, so the count of six below holds.
    prepared().clear();
    Collector read(f.services.base.bus, f.services);
    ASSERT_TRUE(f.load(bytes));
    ASSERT_EQ(read.images.size(), 1u);
    ASSERT_EQ(read.blinns.size(), 1u);
    ASSERT_EQ(read.layereds.size(), 1u);
    ASSERT_EQ(read.planars.size(), 1u);

    const akDMD::Image& i = *read.images[0];
    EXPECT_EQ(i.getUuid(), uuid);
    EXPECT_TRUE(i.isEmbedded());
    ASSERT_TRUE(i.getImage());
    ASSERT_EQ(i.getImage()->getWidth(), 40);
    // All 40 * 40 * 4 = 6400 bytes must match.
    EXPECT_EQ(std::memcmp(i.getImage()->rawData(), image->getImage()->rawData(), 40 * 40 * 4), 0);
    EXPECT_TRUE(i.getKey());

    const ReadBlinn& b = *read.blinns[0];
    // The reference must lead to the image object read from the file, not to the original or to a
    // second copy.
    EXPECT_EQ(b.getImage(), &i);
    EXPECT_EQ(b.compare(*blinn), 0);
    // An equality check would accept +0 here; signbit tells the two apart.
    EXPECT_TRUE(std::signbit(b.getColorUV()[0])) << "the sign of zero survives";
    EXPECT_EQ(b.getTextureUV()[1], 0.6);
    EXPECT_FALSE(b.getTextureFlag());
    EXPECT_EQ(b.blinn().colorMapKey.shim(), i.getKey().shim());

    const ReadPlanar& p = *read.planars[0];
    EXPECT_EQ(p.getImage(), &i);
    EXPECT_EQ(p.compare(*planar), 0);
    // Exact equality, with no tolerance: the projection worked out after reading must match the
    // original's to the last bit.
    EXPECT_TRUE(p.projection().getProjection() == planar->projection().getProjection());

    const ReadLayered& l = *read.layereds[0];
    ASSERT_EQ(l.getLayers().size(), 2);
    EXPECT_EQ(l.getLayers()[0], &b);
    EXPECT_EQ(l.getLayers()[1], &p);
    EXPECT_EQ(l.layered().getLayers().size(), 2);

    // Twice each, the material read last first; the Blinn material's map
    // arrives only in the pass, its image reference already filled.
    std::vector<std::string> order;
    for (const std::string& s : prepared()) order.push_back(s);
    // Three materials, two passes over each. The entries stand in pairs, so the even positions
    // start a new material.
    ASSERT_EQ(order.size(), 6u);
    // Cuts at the first space, where the Blinn entries add their state; the names used here must
    // therefore contain none.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find(' ')); };
    for (int k = 0; k < 6; k += 2) EXPECT_EQ(nameOf(order[k]), nameOf(order[k + 1])) << k;
    // The layered material was read last: its layers' packets came first.
    EXPECT_EQ(nameOf(order[0]), "third");
    // Finds where the pair of the Blinn material starts, as its place among the layers is left
    // open. With the order third, third, second, second, first, first neither test matches and the
    // result is 4.
    const std::size_t blinnAt =
        order[0].rfind("first", 0) == 0 ? 0 : (order[2].rfind("first", 0) == 0 ? 2 : 4);
    EXPECT_EQ(order[blinnAt], "first unmapped with image");
    // The second entry shows what the first call did: the key is there now, even though the
    // texture flag is off.
    EXPECT_EQ(order[blinnAt + 1], "first mapped with image");
}

TEST(MaterialPackets, OneDocumentReadTwiceGivesTwoCacheEntries) {
    Files f;
    f.image(vnOS::Uuid(5, 6, 7, 8), 3, 2);
    const Bytes bytes = f.save();
    Collector read(f.services.base.bus, f.services);
    ASSERT_TRUE(f.load(bytes));
    ASSERT_TRUE(f.load(bytes));
    // One Collector hears both loads, so the two copies stand in the order they were read.
    ASSERT_EQ(read.images.size(), 2u);
    // Equal because the identifier is the same, yet each attribute must have entered a key of its
    // own.
    EXPECT_EQ(read.images[0]->compare(*read.images[1]), 0);
    EXPECT_NE(read.images[0]->getKey().shim(), read.images[1]->getKey().shim());
    // The second entry gives an image of its own, 3 wide and 2 high.
    EXPECT_EQ(read.images[1]->getKey().access()->getImage()->getHeight(), 2);
}

}  // namespace
}  // namespace material_packet_test
