/*
 * Runs a long random walk of edits, undo and redo on a real document and on a plain model of it,
 * and compares the two after each operation. The model stores one whole Expected per history
 * state, and core.at selects the one that holds now, so undo and redo need no model code of their
 * own. ShadingModel::step copies the current expectation, lets the change alter both the document
 * and the copy, and then stores the copy in place of any redo branch. check walks the document and
 * holds every mesh and record against the expectation. A second, fixed test destroys a mesh object
 * with records and moves back and forth over that step.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <map>
#include <vector>

#include "CoreTestSupport.h"

namespace shading_undo_model_test {
namespace {

using namespace core_test;
using akDMD::MaterialData;

// What a record must draw.
struct Pair {
    // Null when the document's current material was null or not a Blinn one at the time the record
    // was made.
    const akDMD::BlinnMaterial* base = nullptr;
    const akDMD::LayeredMaterial* layered = nullptr;
};

struct MeshModel {
    int meshes = 0;
    Pair fallback;
    // Keys may lie at or past the mesh count: a record can be made for such an index and stays
    // until the next mesh change trims it.
    std::map<int, Pair> entries;
};

// The whole expected state after a step.
struct Expected {
    std::map<int, MeshModel> meshes;  // by id, the objects in the document
    akDMD::Material* current = nullptr;
};

struct ShadingModel {
    Core core;
    // Runs parallel to the core's states: expected[core.at] describes the document as it is now.
    std::vector<Expected> expected;
    // Entries are kept after a delete, because undo can bring the object back under the same
    // pointer and id.
    std::map<int, ShrinkMesh*> meshes;  // every mesh ever made, by id
    akDMD::BlinnMaterial* second = nullptr;
    akDMD::Material* planar = nullptr;
    // Not turned back by undo, so an id from an abandoned branch is never given to another mesh.
    int nextId = 0;

    ShadingModel() {
        core.step([&] {
            second = core.add(akDMD::BlinnMaterialClass::createMaterial());
            planar = core.add(core.make<akDMD::PlanarProjMaterial>("test.planar"));
        });
        // The states before the materials existed are out of reach.
        core.states.erase(core.states.begin(), core.states.end() - 1);
        // One state is left after the erase, so the position becomes 0, in line with the single
        // expectation pushed below.
        core.at = 0;
        Expected start;
        start.current = core.defaultMaterial;
        expected.push_back(start);
    }

    const Expected& now() const { return expected[core.at]; }

    // The cast gives a null base both for no current material and for the planar one, which is how
    // a new record is expected to start.
    Pair startingPair(const Expected& e) const {
        return Pair{dynamic_cast<const akDMD::BlinnMaterial*>(e.current), core.layeredMaterial};
    }

    // Runs change in one step and records what it must leave.
    template <class F>
    void step(F change) {
        Expected next = now();
        core.step([&] { change(next); });
        // core.step has already moved core.at to the new state. Going from state 3 to 4, the
        // resize keeps entries 0 to 3, which drops any redo entries, and the push puts the new one
        // at 4. This holds only while each step adds exactly one state.
        expected.resize(core.at);
        expected.push_back(next);
    }

    // A failed ASSERT returns from this function alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    static void checkRecord(const MaterialData* record, const Pair& pair, const akDMD::ShadingData* owner) {
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->isTxnActive());
        ASSERT_EQ(record->getShadingData(), owner);
        ASSERT_EQ(record->getBaseMaterial(), pair.base);
        ASSERT_EQ(record->getLayeredMaterial(), pair.layered);
        ASSERT_EQ(layersOf(record), layersFor(pair.base, pair.layered));
    }

    void check() const {
        const Expected& e = now();
        ASSERT_EQ(core.document->getCurrentMaterial(), e.current);
        int inDocument = 0;
        // The materials are objects of the document too, so only objects with a mesh are counted.
        // The equal count together with the lookup by id shows that no unexpected mesh is left.
        for (akDMD::Object* o : core.document->getObjects())
            if (o->findAttribute<akDMD::Mesh>()) ++inDocument;
        ASSERT_EQ(inDocument, int(e.meshes.size()));
        for (const auto& [id, model] : e.meshes) {
            SCOPED_TRACE(id);
            const ShrinkMesh* mesh = meshes.at(id);
            ASSERT_EQ(mesh->object()->getDocument(), core.document);
            ASSERT_EQ(mesh->numMeshes(), model.meshes);
            const akDMD::MeshShadingData* shading = shadingOf(mesh);
            ASSERT_NO_FATAL_FAILURE(checkRecord(shading->getDefaultMaterialData(), model.fallback, shading));
            // Comparing the sizes first means that finding each expected index below also rules
            // out surplus records.
            ASSERT_EQ(shading->getMaterials().size(), int(model.entries.size()));
            for (const auto& [index, pair] : model.entries) {
                SCOPED_TRACE(index);
                ASSERT_NO_FATAL_FAILURE(
                    checkRecord(shading->findMaterialData(mesh->getSubObject(index)), pair, shading));
            }
        }
    }
};

TEST(ShadingUndoModel, SeededStepsAgreeWithAPlainModel) {
    ShadingModel m;
    // The fixed seed makes a failure repeatable. The results of std distributions may differ
    // between standard libraries, while Boost's come with the library used here.
    boost::random::mt19937 random(20261213);
    // Gives 0 to n - 1, so n must be at least 1.
    auto pick = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(random); };
    // Answers -1 when no mesh is alive; operations that need a mesh then do nothing in that round.
    auto anyMesh = [&]() -> int {
        const auto& live = m.now().meshes;
        return live.empty() ? -1 : std::next(live.begin(), pick(int(live.size())))->first;
    };
    auto shadingChange = [&](int id, auto body) {
        m.step([&](Expected& e) {
            // The record is opened before the body and committed after it, so the body only has to
            // change the shading data and the model.
            akDMD::TypedMod<akDMD::ShadingData> record(shadingOf(m.meshes[id]));
            body(e, e.meshes[id]);
            record.commit();
        });
    };
    // These guard the test itself: if other weights or another seed made the walk miss undo, redo
    // or dropped records, the limits at the end would fail.
    int undos = 0, redos = 0, drops = 0;
    for (int s = 0; s < 300; ++s) {
        SCOPED_TRACE(s);
        const int id = anyMesh();
        // Records, mesh changes and undo twice as often as the rest.
        static const int kOps[] = {0, 1, 2, 2, 3, 4, 5, 5, 6, 6, 8};
        // The 11 is the length of kOps and has to change with it.
        const int op = kOps[pick(11)];
        switch (op) {
            case 0: {  // a new mesh object
                const int n = 1 + pick(4);
                m.step([&](Expected& e) {
                    auto* mesh = static_cast<ShrinkMesh*>(m.core.services.registry.find("test.shrinkMesh")
                                                              ->createObject()
                                                              ->findAttribute<akDMD::Mesh>());
                    m.core.add(mesh);
                    akDMD::TypedMod<akDMD::Mesh> record(mesh);
                    for (int i = 0; i < n; ++i) mesh->addMesh(triangles(1 + i));
                    record.commit();
                    const int newId = m.nextId++;
                    m.meshes[newId] = mesh;
                    // The default record starts from the current material as it stands in this
                    // state, so the pair is taken from e.
                    e.meshes[newId] = MeshModel{n, m.startingPair(e), {}};
                });
                break;
            }
            case 1:  // delete a mesh object
                if (id >= 0)
                    m.step([&](Expected& e) {
                        m.meshes[id]->object()->destroyObject();
                        e.meshes.erase(id);
                    });
                break;
            case 2:  // a record for any index, inside the mesh count or not
                if (id >= 0) {
                    const int index = pick(6);
                    shadingChange(id, [&](Expected& e, MeshModel& model) {
                        shadingOf(m.meshes[id])->getOrCreateMaterialData(m.meshes[id]->getSubObject(index));
                        // emplace leaves an existing entry alone, just as getOrCreateMaterialData
                        // answers the existing record even if the current material has changed
                        // since.
                        model.entries.emplace(index, m.startingPair(e));
                    });
                }
                break;
            case 3:  // remove one record, or all
                if (id >= 0) {
                    // 0 to 5 remove one record, whether it exists or not, and 6 clears them all.
                    const int index = pick(7);
                    shadingChange(id, [&](Expected&, MeshModel& model) {
                        if (index == 6) {
                            shadingOf(m.meshes[id])->clearMaterialData();
                            model.entries.clear();
                        } else {
                            shadingOf(m.meshes[id])->removeMaterialData(m.meshes[id]->getSubObject(index));
                            model.entries.erase(index);
                        }
                    });
                }
                break;
            case 4: {  // the current material new records start from
                akDMD::Material* choices[] = {m.core.defaultMaterial, m.second, m.planar, nullptr};
                akDMD::Material* chosen = choices[pick(4)];
                m.step([&](Expected& e) {
                    m.core.document->setCurrentMaterial(chosen);
                    e.current = chosen;
                });
                break;
            }
            case 5:  // change the meshes: fewer, one more, or the same count
                if (id >= 0) {
                    ShrinkMesh* mesh = m.meshes[id];
                    const int how = pick(3);
                    m.step([&](Expected& e) {
                        MeshModel& model = e.meshes[id];
                        akDMD::TypedMod<akDMD::Mesh> record(mesh);
                        if (how == 0 && model.meshes > 0) {
                            // With three meshes this picks 0, 1 or 2, so the count always falls
                            // and may reach zero.
                            model.meshes = pick(model.meshes);
                            mesh->keep(model.meshes);
                        } else if (how == 1 || model.meshes == 0) {
                            // Also taken when there are no meshes, since replacing mesh 0 needs
                            // one to be there.
                            mesh->addMesh(triangles(2));
                            ++model.meshes;
                        } else {
                            mesh->setMesh(0, triangles(3));
                        }
                        record.commit();
                        // Any mesh change drops the records of indices past the end.
                        const auto before = model.entries.size();
                        // Applies to growth as well: with records at 1 and 5, going from two
                        // meshes to three drops 5, although it was past the end before.
                        model.entries.erase(model.entries.lower_bound(model.meshes), model.entries.end());
                        drops += int(before != model.entries.size());
                    });
                }
                break;
            case 6:  // undo or redo up to three steps, each checked
            case 8:
                for (int k = 1 + pick(3); k > 0; --k) {
                    // An undo or redo that answers false adds nothing to its count, and the state
                    // must still match the same expectation.
                    if (op == 6)
                        undos += m.core.undo();
                    else
                        redos += m.core.redo();
                    ASSERT_NO_FATAL_FAILURE(m.check());
                }
                break;
        }
        ASSERT_NO_FATAL_FAILURE(m.check());
    }
    // The walk covered what it is for.
    EXPECT_GT(undos, 50);
    EXPECT_GT(redos, 8);
    EXPECT_GT(drops, 8);
}

TEST(ShadingUndoModel, DeletingAMeshObjectThenUndoRedoAndDestroyLeavesNothingBehind) {
    // Run under the address sanitizer, a record that outlives its owners
    // shows as a leak.
    Core core;
    akDMD::Mesh* mesh = core.meshObject({1, 1, 1});
    core.step([&] {
        akDMD::TypedMod<akDMD::ShadingData> m(shadingOf(mesh));
        // Index 7 has no mesh behind it, so its record must go and come back with the object just
        // like the others.
        for (int i : {0, 2, 7}) shadingOf(mesh)->getOrCreateMaterialData(mesh->getSubObject(i));
        m.commit();
    });
    MaterialData* fallback = shadingOf(mesh)->getDefaultMaterialData();
    core.step([&] { mesh->object()->destroyObject(); });
    EXPECT_FALSE(fallback->isTxnActive());
    ASSERT_TRUE(core.undo());
    EXPECT_EQ(shadingOf(mesh)->getMaterials().size(), 3);
    // The default record is the same object after the undo, not a new one with equal materials.
    EXPECT_EQ(shadingOf(mesh)->getDefaultMaterialData(), fallback);
    EXPECT_TRUE(fallback->isTxnActive());
    ASSERT_TRUE(core.redo());
    EXPECT_FALSE(fallback->isTxnActive());
    // Ends with the object back in the document and a redo still possible, so the core is torn
    // down in that state.
    ASSERT_TRUE(core.undo());
}

}  // namespace
}  // namespace shading_undo_model_test
