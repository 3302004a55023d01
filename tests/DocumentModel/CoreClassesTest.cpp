/*
 * Checks the descriptors that build the core objects: which are registered and in what order,
 * which attributes they build, what the creation functions answer and what the statistics count.
 * The tests find descriptors by identifier in a registry, build objects through them and dispose
 * of those objects again. Types are compared by their exact dynamic type, so a derived class would
 * not pass for the expected one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <typeindex>
#include <vector>

#include "CoreTestSupport.h"

using namespace core_test;

namespace {

// What printStatistics writes to a stream of the caller's, read back.
std::string printedStatistics(akDMD::Class& descriptor) {
    // A temporary file gives printStatistics a real stream to write to, and the system removes it
    // when it is closed.
    std::FILE* out = std::tmpfile();
    if (!out) return "(no temporary file)";
    descriptor.printStatistics(out);
    // After the write the file position equals the number of bytes written, so it sizes the
    // buffer. The resize after the rewind then trims the text to what fread really delivered.
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    return text;
}

// Logs its identifier when deleted.
class Marker : public akDMD::Class {
public:
    Marker(const char* identifier, std::vector<std::string>& log) : Class(identifier), mLog(log) {}
    ~Marker() override { mLog.push_back(getIdentifier().c_str()); }

protected:
    akDMD::Object* buildObject() override { return nullptr; }

private:
    // Held by reference and written to in the destructor, so the log must outlive the marker.
    std::vector<std::string>& mLog;
};

std::vector<std::type_index> attributeTypes(const akDMD::Object* object) {
    std::vector<std::type_index> out;
    // The dereference makes typeid answer the dynamic type; on the pointer itself it would answer
    // the same pointer type for all entries.
    for (const akDMD::Attribute* a : object->getAttributes()) out.emplace_back(typeid(*a));
    return out;
}

// Identifiers in the order of registration. The registration test pairs them by index with a list
// of types, so the two lists must change together.
const std::vector<const char*> kCoreOrder = {akDMD::kBlinnMaterialClassId,
                                             akDMD::kImageClassId,
                                             akDMD::kLayeredMaterialClassId,
                                             akDMD::kPlanarProjMaterialClassId,
                                             akDMD::kCameraClassId,
                                             akDMD::kHistoryClassId,
                                             akDMD::kMeshClassId};

}  // namespace

TEST(CoreClasses, TheListenerRegistersTheSevenInOrderAndNothingElse) {
    // Declared outside the block because the markers write to it while the registry is being
    // destroyed at the block's end.
    std::vector<std::string> replacedOrder;
    {
        // Built without the core descriptors, so the markers are the first to take these
        // identifiers.
        model_test::Services services(false);
        // A marker under each identifier is replaced as the listener adds the
        // real descriptor; replaced descriptors go with the registry in the
        // order they were replaced.
        for (const char* id : kCoreOrder) services.registry.add(new Marker(id, replacedOrder));
        // The hook comes before the broadcast, since the listener has to be connected to receive
        // the message.
        akDMD::hookCoreClassRegistration();
        akDMD::RegisterClassesMsg message(&services.registry);
        services.base.bus.broadcast(message);

        const std::vector<std::type_index> expected = {typeid(akDMD::BlinnMaterialClass),
                                                       typeid(akDMD::ImageClass),
                                                       typeid(akDMD::LayeredMaterialClass),
                                                       typeid(akDMD::PlanarProjMaterialClass),
                                                       typeid(akDMD::CameraClass),
                                                       typeid(akDMD::HistoryClass),
                                                       typeid(akDMD::MeshClass)};
        for (std::size_t i = 0; i < kCoreOrder.size(); ++i) {
            const akDMD::Class* found = services.registry.find(kCoreOrder[i]);
            ASSERT_NE(found, nullptr) << kCoreOrder[i];
            EXPECT_EQ(std::type_index(typeid(*found)), expected[i]) << kCoreOrder[i];
        }
        // Lookup has to be exact: an identifier in another case, cut short, or with a trailing
        // space finds nothing.
        for (const char* other : {"", "tvnx.ak.dmd.meshclass", "tvnx.ak.dmd.fabPipelineClass",
                                  "tvnx.ak.dmd.mesh", "tvnx.ak.dmd.meshClass "})
            EXPECT_EQ(services.registry.find(other), nullptr) << '"' << other << '"';
    }
    EXPECT_EQ(replacedOrder, std::vector<std::string>(kCoreOrder.begin(), kCoreOrder.end()));
}

TEST(CoreClasses, EachClassBuildsItsAttributesInOrderInNoDocument) {
    Core core;
    struct Case {
        const char* id;
        std::vector<std::type_index> types;
    };
    // The order counts as much as the set. The creation functions are expected to answer the first
    // attribute of their object, so Mesh has to lead its list.
    const Case cases[] = {
        {akDMD::kMeshClassId,
         {typeid(akDMD::Mesh), typeid(akDMD::MeshTransform), typeid(akDMD::MeshBBox),
          typeid(akDMD::MeshShadingData)}},
        {akDMD::kHistoryClassId, {typeid(akDMD::History)}},
        {akDMD::kCameraClassId, {typeid(akDMD::Camera)}},
        {akDMD::kBlinnMaterialClassId, {typeid(akDMD::BlinnMaterial)}},
        {akDMD::kImageClassId, {typeid(akDMD::Image)}},
        {akDMD::kLayeredMaterialClassId, {typeid(akDMD::LayeredMaterial)}},
        {akDMD::kPlanarProjMaterialClassId, {typeid(akDMD::PlanarProjMaterial)}},
    };
    for (const Case& c : cases) {
        akDMD::Object* object = core.services.registry.find(c.id)->createObject();
        EXPECT_EQ(attributeTypes(object), c.types) << c.id;
        EXPECT_EQ(object->getDocument(), nullptr) << c.id;
        EXPECT_EQ(object->getClass(), core.services.registry.find(c.id));
        core.services.dispose(object);
    }
}

TEST(CoreClasses, CreationFunctionsAnswerTheNamedAttributeOfANewObject) {
    Core core;
    // Paired by index with the identifiers below.
    const std::vector<akDMD::Attribute*> made = {
        akDMD::MeshClass::createMesh(), akDMD::HistoryClass::createHistory(),
        akDMD::CameraClass::createCamera(), akDMD::BlinnMaterialClass::createMaterial(),
        akDMD::LayeredMaterialClass::createMaterial()};
    const std::vector<const char*> ids = {akDMD::kMeshClassId, akDMD::kHistoryClassId, akDMD::kCameraClassId,
                                          akDMD::kBlinnMaterialClassId, akDMD::kLayeredMaterialClassId};
    for (std::size_t i = 0; i < made.size(); ++i) {
        ASSERT_NE(made[i], nullptr) << ids[i];
        EXPECT_EQ(made[i]->object()->getAttributes()[0], made[i]) << ids[i];
        EXPECT_EQ(made[i]->object()->getDocument(), nullptr) << ids[i];
        EXPECT_STREQ(made[i]->object()->getClass()->getIdentifier().c_str(), ids[i]);
        core.services.dispose(made[i]->object());
    }

    // Without the descriptor in the registry there is nothing to make.
    model_test::Services bare(false);
    // The registry of core still exists at this point, so a null answer shows that the creation
    // functions look in the Services made last.
    EXPECT_EQ(akDMD::MeshClass::createMesh(), nullptr);
    EXPECT_EQ(akDMD::HistoryClass::createHistory(), nullptr);
    EXPECT_EQ(akDMD::BlinnMaterialClass::createMaterial(), nullptr);
    EXPECT_EQ(akDMD::LayeredMaterialClass::createMaterial(), nullptr);
}

TEST(CoreClasses, ANewDocumentHoldsTheRealCameraAndHistoryObjects) {
    Core core;
    EXPECT_NE(core.document->getCamera(), nullptr);
    ASSERT_NE(core.document->getHistory(), nullptr);
    EXPECT_EQ(core.document->getHistory()->object(), core.document->getHistoryObject());
    EXPECT_NE(core.document->getHistoryManager(), nullptr);
    // The way through the document and the way through its history attribute must end at the same
    // manager.
    EXPECT_EQ(core.document->getHistoryManager(), core.document->getHistory()->getManager());
}

TEST(CoreClasses, StatisticsCountImageKilobytesAndMeshTriangles) {
    Core core;
    // A descriptor of its own, apart from the registered one, so nothing else adds to its count.
    akDMD::ImageClass images;
    images.resetStatistics();
    // At 256 pixels to the kilobyte, 10000 pixels make 39.06, cut to 39. Each image is cut down by
    // itself: adding up the pixels first would give 10255 / 256, which is 40.
    images.addStatistics(core.image(vnOS::Uuid(1, 2, 3, 4), 100, 100)->object());
    images.addStatistics(core.image(vnOS::Uuid(1, 2, 3, 5), 15, 17)->object());  // 255 pixels: 0 KB
    EXPECT_EQ(images.statistic, 39);
    // Standard output is captured so that anything printed there, and not to the stream passed in,
    // shows up in the check further down.
    testing::internal::CaptureStdout();
    EXPECT_EQ(printedStatistics(images), "    numImageKBytes: 39\n");

    akDMD::MeshClass meshes;
    // A leftover value proves that the reset clears it; otherwise the total would be 5 + 12 + 20 =
    // 37 and not 32.
    meshes.statistic = 5;
    meshes.resetStatistics();
    meshes.addStatistics(core.meshObject({12, 20})->object());
    // A mesh without parts adds nothing.
    meshes.addStatistics(core.meshObject({})->object());
    EXPECT_EQ(meshes.statistic, 32);
    EXPECT_EQ(printedStatistics(meshes), "    numMeshTriangles: 32\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a report goes only where its caller asks";

    images.resetStatistics();
    EXPECT_EQ(images.statistic, 0);
}
