/*
 * Exercises the material records that a mesh's shading data keeps by sub-object index, next to one
 * default record that stands in for parts without their own. All but one test build a Core, change
 * the mesh inside core.step under a TypedMod, and then read the result. Two lookups tell the cases
 * apart: getMaterialData falls back to the default, while findMaterialData answers null when the
 * part has no record. What a record draws is checked by comparing layersOf with layersFor of the
 * expected base and layered materials. Undo is expected to bring back the same record objects, so
 * tests keep raw pointers across it and compare them.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "CoreTestSupport.h"

using namespace core_test;
using akDMD::MaterialData;
using akDMD::MeshShadingData;
using akDMD::SubObject;

namespace {

// The classes of the records an object's modified signal carried.
struct ModLog {
    // The connected callback holds this object's address, so a log must stay in place while its
    // client is connected. Only changes made after construction are logged.
    explicit ModLog(akDMD::Object* object) {
        vnRTB::connectMember(
            object->modified,
            new vnRTB::FunctionArgMember<const akDMD::Modification&, ModLog>(this, &ModLog::on), client);
    }
    // A record that is neither a shading nor a mesh change still leaves an entry, so the expected
    // lists also catch extra signals and their order.
    void on(const akDMD::Modification& m) {
        if (dynamic_cast<const akDMD::TypedMod<akDMD::ShadingData>*>(&m))
            kinds.push_back("shading");
        else if (dynamic_cast<const akDMD::TypedMod<akDMD::Mesh>*>(&m))
            kinds.push_back("mesh");
        else
            kinds.push_back("other");
    }
    std::vector<std::string> kinds;
    vnRTB::Client client;
};

// Keys come out in the container's own order. The tests compare with lists such as {-1, 0, 1, 2,
// 4}, so they rely on ascending iteration with negative indices first.
std::vector<int> keysOf(const MeshShadingData* shading) {
    std::vector<int> out;
    for (const auto& entry : shading->getMaterials()) out.push_back(entry.first);
    return out;
}

// Makes a record for each index inside one committed change.
void createRecords(Core& core, akDMD::Mesh* mesh, const std::vector<int>& indices) {
    core.step([&] {
        // The record is opened before the first creation and committed after the last, so the
        // object hears of one shading change however many indices are given.
        akDMD::TypedMod<akDMD::ShadingData> m(shadingOf(mesh));
        // The index need not belong to an existing mesh: callers also pass -1, and 5 for an object
        // with two meshes.
        for (int i : indices) shadingOf(mesh)->getOrCreateMaterialData(mesh->getSubObject(i));
        m.commit();
    });
}

// Answers for the transaction that is open now, so it has to be called before the commit. Without
// a set of open records the answer is false.
bool modifiedInOpenTransaction(akTXN::Manager& manager, akTXN::Object* object) {
    const akTXN::BulletinSet* records = manager.openRecords();
    return records && records->count(object) != 0;
}

}  // namespace

TEST(ShadingData, AMeshWithoutARecordDrawsWithTheDefaultUntilItGetsOne) {
    Core core;
    akDMD::Mesh* mesh = core.meshObject({4, 4, 4});
    MeshShadingData* shading = shadingOf(mesh);
    EXPECT_TRUE(shading->hasPartMaterials());
    MaterialData* fallback = shading->getDefaultMaterialData();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getShadingData(), shading);
    EXPECT_EQ(fallback->getBaseMaterial(), core.defaultMaterial);
    EXPECT_EQ(fallback->getLayeredMaterial(), core.layeredMaterial);
    EXPECT_EQ(layersOf(fallback), layersFor(core.defaultMaterial, core.layeredMaterial));
    // The three lookups differ for a part without a record: getMaterialData gives the default,
    // hasMaterialData is false and findMaterialData is null.
    EXPECT_EQ(shading->getMaterialData(mesh->getSubObject(1)), fallback);
    EXPECT_FALSE(shading->hasMaterialData(mesh->getSubObject(1)));
    EXPECT_EQ(shading->findMaterialData(mesh->getSubObject(1)), nullptr);

    // Only index 1 gets a record. The parts on either side, 0 and 2, must go on answering the
    // default, which shows that creation does not spill over to neighbours.
    createRecords(core, mesh, {1});
    MaterialData* own = shading->getMaterialData(mesh->getSubObject(1));
    ASSERT_NE(own, fallback);
    EXPECT_EQ(shading->findMaterialData(mesh->getSubObject(1)), own);
    EXPECT_EQ(layersOf(own), layersOf(fallback));
    // Equal layers but different material objects: a record builds a material of its own instead
    // of sharing the default's.
    EXPECT_NE(own->getMaterial().get(), fallback->getMaterial().get());
    EXPECT_EQ(shading->getMaterialData(mesh->getSubObject(0)), fallback);
    EXPECT_EQ(shading->getMaterialData(mesh->getSubObject(2)), fallback);
    // Asking again answers the same record.
    core.step([&] { EXPECT_EQ(shading->getOrCreateMaterialData(mesh->getSubObject(1)), own); });
}

TEST(ShadingData, ACurrentMaterialThatIsNotBlinnLeavesOnlyTheLayeredLayer) {
    Core core;
    akDMD::Mesh* mesh = core.meshObject({2});
    core.step([&] {
        // The current material has to be set before the record is made, because a new record takes
        // its base from the document at that moment. A planar projection material is no Blinn
        // material, so the base stays null and only the layered one is left.
        core.document->setCurrentMaterial(core.add(core.make<akDMD::PlanarProjMaterial>("test.planar")));
        akDMD::TypedMod<akDMD::ShadingData> m(shadingOf(mesh));
        shadingOf(mesh)->getOrCreateMaterialData(mesh->getSubObject(0));
        m.commit();
    });
    const MaterialData* record = shadingOf(mesh)->findMaterialData(mesh->getSubObject(0));
    EXPECT_EQ(record->getBaseMaterial(), nullptr);
    EXPECT_EQ(layersOf(record), layersFor(nullptr, core.layeredMaterial));
}

TEST(ShadingData, WithoutADocumentInTheCallContextARecordStartsEmpty) {
    model_test::Services services(false);
    akDMD::RegisterClassesMsg message(&services.registry);
    akDMD::registerCoreClasses(message);
    // There is no Core here, so the classes are registered by hand before the mesh is created, and
    // the object is disposed of by hand at the end.
    akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
    ASSERT_NE(mesh, nullptr);
    const MaterialData* fallback = shadingOf(mesh)->getDefaultMaterialData();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getBaseMaterial(), nullptr);
    EXPECT_EQ(fallback->getLayeredMaterial(), nullptr);
    EXPECT_TRUE(layersOf(fallback).empty());
    services.dispose(mesh->object());
}

TEST(ShadingData, FewerMeshesDropTheRecordsAboveInOneCommittedChange) {
    Core core;
    auto* mesh = static_cast<ShrinkMesh*>(core.meshObject({1, 1, 1, 1, 1}, true));
    MeshShadingData* shading = shadingOf(mesh);
    // Index 3 is left out on purpose of the key lists below, and -1 lies under any mesh count, so
    // it must survive the shrinking.
    createRecords(core, mesh, {0, 1, 2, 4, -1});
    // The pointers are taken while the records can still be looked up; after the shrink
    // findMaterialData could no longer find them.
    std::vector<MaterialData*> dropped = {shading->findMaterialData(mesh->getSubObject(2)),
                                          shading->findMaterialData(mesh->getSubObject(4))};

    ModLog log(mesh->object());
    // Replacing mesh 0 leaves five meshes, so no index falls past the end and the records stay as
    // they are.
    core.step([&] {
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        mesh->setMesh(0, triangles(3));
        m.commit();
    });
    // The count stays: no change of the shading data.
    EXPECT_EQ(log.kinds, (std::vector<std::string>{"mesh", "other"}));
    EXPECT_EQ(keysOf(shading), (std::vector<int>{-1, 0, 1, 2, 4}));

    log.kinds.clear();
    core.step([&] {
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        // Two meshes remain, at indices 0 and 1. The records at 2 and 4 are dropped, while -1, 0
        // and 1 are kept.
        mesh->keep(2);
        m.commit();
        // Checked inside the step: the records are already inactive once the mesh change has
        // committed, not only after the whole step has ended.
        for (MaterialData* record : dropped) EXPECT_TRUE(!record->isTxnActive());
    });
    // The shading change commits while the mesh change propagates, before
    // the object hears of the mesh change; the box follows as a response.
    EXPECT_EQ(log.kinds, (std::vector<std::string>{"shading", "mesh", "other"}));
    EXPECT_EQ(keysOf(shading), (std::vector<int>{-1, 0, 1}));

    core.undo();
    EXPECT_EQ(keysOf(shading), (std::vector<int>{-1, 0, 1, 2, 4}));
    // Undo revives the same record object rather than making an equal one, so pointers held
    // elsewhere become valid to use again.
    EXPECT_EQ(shading->findMaterialData(mesh->getSubObject(4)), dropped[1]);
    EXPECT_TRUE(dropped[1]->isTxnActive());
}

TEST(ShadingData, ClearingDeletesEveryRecordButTheDefault) {
    Core core;
    akDMD::Mesh* mesh = core.meshObject({1, 1});
    MeshShadingData* shading = shadingOf(mesh);
    // Index 5 lies past the two meshes, so clearing is also shown to reach records that no mesh
    // uses.
    createRecords(core, mesh, {0, 5});
    std::vector<MaterialData*> records = {shading->findMaterialData(mesh->getSubObject(0)),
                                          shading->findMaterialData(mesh->getSubObject(5))};
    core.step([&] {
        akDMD::TypedMod<akDMD::ShadingData> m(shading);
        shading->clearMaterialData();
        m.commit();
        for (MaterialData* record : records) EXPECT_TRUE(!record->isTxnActive());
    });
    EXPECT_TRUE(shading->getMaterials().empty());
    EXPECT_TRUE(shading->getDefaultMaterialData()->isTxnActive());
    EXPECT_EQ(shading->getMaterialData(mesh->getSubObject(5)), shading->getDefaultMaterialData());

    // Removing an index without a record changes nothing.
    core.step([&] {
        akDMD::TypedMod<akDMD::ShadingData> m(shading);
        shading->removeMaterialData(mesh->getSubObject(3));
        // This has to run between the removal and the end of the step, while the transaction is
        // still open. An open TypedMod alone must not count as a change of the shading data.
        EXPECT_FALSE(modifiedInOpenTransaction(core.manager(), shading));
        m.commit();
    });
}

TEST(ShadingData, UndoingARemovalRestoresTheRecordAndTellsTheObjectAfterTheRebuild) {
    Core core;
    akDMD::Mesh* mesh = core.meshObject({1, 1});
    MeshShadingData* shading = shadingOf(mesh);
    createRecords(core, mesh, {1});
    MaterialData* record = shading->findMaterialData(mesh->getSubObject(1));
    // Kept to show that the undo builds a new material for the record instead of reusing the one
    // it had before the removal.
    const akMAT::Material* before = record->getMaterial().get();

    core.step([&] {
        akDMD::TypedMod<akDMD::ShadingData> m(shading);
        shading->removeMaterialData(mesh->getSubObject(1));
        m.commit();
    });
    EXPECT_FALSE(shading->hasMaterialData(mesh->getSubObject(1)));

    // What a draw would pick up at each restored signal.
    struct Draw {
        akDMD::MeshShadingData* shading;
        SubObject key;
        std::vector<const akMAT::Material*> seen;
        // Reads through the falling-back lookup, as a draw would. If the signal came before the
        // record was restored, this would note the default's material instead.
        void on(const akDMD::Object*) { seen.push_back(shading->getMaterialData(key)->getMaterial().get()); }
        vnRTB::Client client;
    } draw{shading, mesh->getSubObject(1), {}, {}};
    vnRTB::connectMember(mesh->object()->restored,
                         new vnRTB::FunctionArgMember<const akDMD::Object*, Draw>(&draw, &Draw::on),
                         draw.client);

    core.undo();
    ASSERT_EQ(shading->findMaterialData(mesh->getSubObject(1)), record);
    ASSERT_FALSE(draw.seen.empty());
    // Only the last signal is held to the final state. Earlier ones may come while the restore is
    // still under way.
    EXPECT_EQ(draw.seen.back(), record->getMaterial().get());
    EXPECT_NE(record->getMaterial().get(), before);
    EXPECT_EQ(layersOf(record), layersFor(core.defaultMaterial, core.layeredMaterial));
}

TEST(ShadingData, RemappingRetargetsMappedMaterialsAndKeepsTheRest) {
    Core core;
    akDMD::BlinnMaterial* source = core.defaultMaterial;
    akDMD::LayeredMaterial* sourceLayered = core.layeredMaterial;
    akDMD::BlinnMaterial* other = nullptr;
    akDMD::BlinnMaterial* destination = nullptr;
    akDMD::LayeredMaterial* destinationLayered = nullptr;
    core.step([&] {
        other = core.add(akDMD::BlinnMaterialClass::createMaterial());
        destination = core.add(akDMD::BlinnMaterialClass::createMaterial());
        destinationLayered = core.add(akDMD::LayeredMaterialClass::createMaterial());
    });
    akDMD::Mesh* mesh = core.meshObject({1, 1, 1});  // default: source over source layered
    MeshShadingData* shading = shadingOf(mesh);
    // Record 0 is made while source is current, so it starts as source over the source's layered
    // material.
    createRecords(core, mesh, {0});
    core.step([&] { core.document->setCurrentMaterial(other); });
    // Record 2 starts from other, which the map does not mention, over the source's layered
    // material, which it does. It therefore changes in one half only.
    createRecords(core, mesh, {2});
    core.step([&] { core.document->setLayeredMaterial(destinationLayered); });
    akDMD::Mesh* untouched = core.meshObject({1});  // other over the destination's layered material

    akDMD::ObjectMap map(nullptr);
    map.set(source->object(), destination->object());
    map.set(sourceLayered->object(), destinationLayered->object());

    // The transaction is opened by hand instead of through core.step, so that its records can be
    // inspected before the commit below.
    core.manager().beginTransaction();
    shading->remapObjects(map);
    shadingOf(untouched)->remapObjects(map);
    struct Case {
        const MaterialData* record;
        const akDMD::BlinnMaterial* base;
        const akDMD::LayeredMaterial* layered;
        bool modified;
    };
    // The third case keeps its base but still counts as modified, since its layered material is
    // mapped. The fourth refers to nothing the map replaces, so remapping must not even record a
    // change for it.
    const Case cases[] = {
        {shading->getDefaultMaterialData(), destination, destinationLayered, true},
        {shading->findMaterialData(mesh->getSubObject(0)), destination, destinationLayered, true},
        {shading->findMaterialData(mesh->getSubObject(2)), other, destinationLayered, true},
        {shadingOf(untouched)->getDefaultMaterialData(), other, destinationLayered, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(c.record->getBaseMaterial(), c.base);
        EXPECT_EQ(c.record->getLayeredMaterial(), c.layered);
        EXPECT_EQ(layersOf(c.record), layersFor(c.base, c.layered));
        EXPECT_EQ(modifiedInOpenTransaction(core.manager(), const_cast<MaterialData*>(c.record)), c.modified);
    }
    core.manager().commit();
}

TEST(ShadingData, AMappedObjectWithoutTheMaterialLeavesTheReference) {
    Core core;
    akDMD::Mesh* mesh = core.meshObject({1});
    akDMD::Mesh* stranger = core.meshObject({1});
    akDMD::ObjectMap map(nullptr);
    // The source material's object is mapped to a mesh object, which offers no Blinn material to
    // point at. The record must then keep its old base rather than lose it.
    map.set(core.defaultMaterial->object(), stranger->object());
    core.step([&] { shadingOf(mesh)->remapObjects(map); });
    const MaterialData* fallback = shadingOf(mesh)->getDefaultMaterialData();
    EXPECT_EQ(fallback->getBaseMaterial(), core.defaultMaterial);
    EXPECT_EQ(layersOf(fallback), layersFor(core.defaultMaterial, core.layeredMaterial));
}

TEST(ShadingData, ACopyHasItsOwnRecordsOfTheSameMaterials) {
    Core core;
    akDMD::Mesh* mesh = core.meshObject({1, 1});
    createRecords(core, mesh, {1});
    // With no current material in the document, a copy that took its base from there would end up
    // with null. Finding the default material in the copy below shows that it came from the copied
    // records.
    core.step([&] { core.document->setCurrentMaterial(nullptr); });
    akDMD::Mesh* target = core.meshObject({1, 1});
    akDMD::Attribute* copy = nullptr;
    core.step([&] {
        copy = shadingOf(mesh)->createInstance(0, akDMD::CopyContext{target->object(), shadingOf(mesh)});
    });
    auto* shading = dynamic_cast<MeshShadingData*>(copy);
    ASSERT_NE(shading, nullptr);
    EXPECT_EQ(shading->object(), target->object());
    EXPECT_EQ(keysOf(shading), std::vector<int>{1});
    // Index 0 has no record and so compares the two defaults; index 1 compares the two records
    // made for it.
    for (SubObject key : {mesh->getSubObject(0), mesh->getSubObject(1)}) {
        const MaterialData* a = shadingOf(mesh)->getMaterialData(key);
        const MaterialData* b = shading->getMaterialData(key);
        EXPECT_NE(a, b);
        EXPECT_EQ(b->getShadingData(), shading);
        EXPECT_EQ(b->getBaseMaterial(), core.defaultMaterial);
        EXPECT_EQ(layersOf(b), layersOf(a));
    }
    // The target already had shading data from its creation, so the extra copy is removed again in
    // its own step.
    core.step([&] { copy->txnDelete(); });
}
