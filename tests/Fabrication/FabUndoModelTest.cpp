/*
 * Runs 300 pseudo-random edits, undos and redos on a prepared mesh, a slice set and a pipeline,
 * and compares the attributes with a plain model as it goes. Each edit changes the document and a
 * copied Expected entry together, and the entry is stored at the index the document's state has in
 * its own list. An undo or redo touches the document alone, and the check then looks up the entry
 * at the new doc.at. The assembly's step is followed outside that history.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "FabObjectsSupport.h"

namespace fab_undo_model_test {
namespace {

using namespace fabobj_test;
using akDMD::FabAssembly;
using akDMD::FabPipeline;

// Everything undo must bring back, as plain values.
struct Expected {
    // One index serves both lists because a mesh and its tree are stored together in a single
    // edit.
    int pair = -1;  // index of the stored mesh and tree, -1 for none
    bool switches[3] = {false, false, false};
    int parts = 0;
    std::string material = "Card";
    int sheets = 0;
    // Model, stock and third units, in that order. 4 is the value at the start and also what an
    // assignment outside 0 to 7 ends up as.
    int units[3] = {4, 4, 4};
    std::string asset;
    int errors = 0;
    bool linked = false;
};

TEST(FabUndoModel, SeededStepsAgreeWithAPlainModel) {
    FabDocument doc;
    akDMD::Mesh* preparedMesh = doc.makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
    akDMD::FabSlices* slices = doc.makeObject(&akDMD::FabSlicesClass::createSlices);
    FabPipeline* pipeline = doc.makeObject(&akDMD::FabPipelineClass::createPipeline);
    auto* prepared = preparedMesh->object()->findAttribute<akDMD::FabMesh>();
    auto* prep = pipeline->object()->findAttribute<akDMD::FabPrepParams>();
    auto* assembly = slices->object()->findAttribute<FabAssembly>();
    auto* layout = slices->object()->findAttribute<akDMD::FabLayout>();
    // Member pointers in the order of Expected::switches, so that one index names the same switch
    // in the attribute and in the model.
    akDMD::Value<bool> akDMD::FabPrepParams::*const switches[] = {
        &akDMD::FabPrepParams::shrinkwrap, &akDMD::FabPrepParams::hollow, &akDMD::FabPrepParams::thicken};

    // The states before these objects are out of reach.
    doc.states.erase(doc.states.begin(), doc.states.end() - 1);
    // The one state left now has index 0, matching the single entry expected starts with. If the
    // two lists began at different places, later checks would compare with the wrong entry.
    doc.at = 0;
    std::vector<Expected> expected(1);
    // The shared pointers keep old meshes alive, so a new mesh cannot get the address of an
    // earlier one and pass for it.
    std::vector<boost::shared_ptr<corvel::MyMesh>> meshes;
    // These pointers are compared and not followed.
    std::vector<const akDMD::FabMesh::Tree*> trees;
    double step = assembly->getStep();  // never undone

    // The fixed seed repeats the same run, so a step number from the trace can be reproduced.
    // Boost's distribution, unlike the standard one, does not vary with the standard library in
    // use.
    boost::random::mt19937 random(69);
    auto pick = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(random); };
    auto change = [&](auto body) {
        // Copied before the step, while doc.at still names the state being edited.
        Expected next = expected[doc.at];
        doc.step([&] { body(next); });
        // An edit after undos cuts off the states that could have been redone. With five entries
        // and two undos, doc.at is 2; the edit moves it to 3, the list is cut to three entries and
        // next lands at index 3.
        expected.resize(doc.at);
        expected.push_back(next);
    };
    // A failed ASSERT leaves just this lambda, which is why its callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test.
    auto check = [&] {
        const Expected& e = expected[doc.at];
        ASSERT_EQ(prepared->hasMesh(), e.pair >= 0);
        if (e.pair >= 0) {
            ASSERT_EQ(prepared->getMesh(), meshes[std::size_t(e.pair)]);
            ASSERT_EQ(prepared->getTree(), trees[std::size_t(e.pair)]);
        }
        for (int i = 0; i < 3; ++i) ASSERT_EQ((prep->*switches[i]).get(), e.switches[i]);
        ASSERT_EQ(assembly->numParts(), e.parts);
        ASSERT_EQ(std::string(assembly->getMaterialName().c_str()), e.material);
        ASSERT_EQ(assembly->getStep(), step);
        ASSERT_EQ(layout->numSheets(), e.sheets);
        ASSERT_EQ(pipeline->getModelUnits().get(), e.units[0]);
        ASSERT_EQ(pipeline->getStockUnits().get(), e.units[1]);
        ASSERT_EQ(pipeline->getThirdUnits().get(), e.units[2]);
        ASSERT_EQ(std::string(pipeline->getParentAssetId().c_str()), e.asset);
        ASSERT_EQ(pipeline->numErrors(), e.errors);
        ASSERT_EQ(pipeline->getSlicesAttribute(), e.linked ? slices : nullptr);
    };

    int undos = 0, redos = 0;
    for (int s = 0; s < 300; ++s) {
        SCOPED_TRACE(s);
        // Seven of the eleven outcomes edit, two undo and two redo.
        switch (pick(11)) {
            case 0:  // a new prepared mesh and tree
                change([&](Expected& e) {
                    akDMD::TypedMod<akDMD::FabMesh> m(prepared);
                    meshes.push_back(boost::shared_ptr<corvel::MyMesh>(new corvel::MyMesh));
                    auto* tree = new akDMD::FabMesh::Tree(std::vector<corvel::triangle_t<3>>());
                    trees.push_back(tree);
                    prepared->setMesh(meshes.back());
                    prepared->setTree(tree);
                    m.commit();
                    e.pair = int(meshes.size()) - 1;
                });
                break;
            case 1: {  // a switch
                const int i = pick(3);
                change([&](Expected& e) {
                    e.switches[i] = !e.switches[i];
                    (prep->*switches[i]).assign(e.switches[i]);
                });
                break;
            }
            case 2: {  // a new order
                const int n = pick(6);
                change([&](Expected& e) {
                    akDMD::TypedMod<FabAssembly> m(assembly, akDMD::TypedMod<FabAssembly>::Order);
                    FabAssembly::PartList list;
                    // Parts without geometry are enough, since the model compares their number.
                    for (int i = 0; i < n; ++i)
                        list.push_back(akDMD::AssembledPart::create(0, i, boost::shared_ptr<corvel::part_t>(),
                                                                    boost::shared_ptr<corvel::slice_t>(), 0));
                    // Read before setParts, because the step is rescaled from the old count to the
                    // new one.
                    const int m0 = assembly->numParts();
                    assembly->setParts(list);
                    m.commit();
                    // The step keeps its relative place in the order: step 2 of 4 parts becomes
                    // 2.5 of 5, and step 1 of 5 becomes 0.4 of 2, raised to 1. Testing for an old
                    // count of 0 first avoids dividing by it.
                    step = n == 0    ? 0
                           : m0 == 0 ? n
                           : n == m0 ? step
                                     : std::fmin(std::fmax(step * n / m0, 1.0), n);
                    e.parts = n;
                });
                break;
            }
            case 3: {  // the step or the material
                const int how = pick(3);
                change([&](Expected& e) {
                    akDMD::TypedMod<FabAssembly> m(assembly, how == 2 ? 2 : 4);
                    if (how == 0) assembly->nextStep();
                    if (how == 1) assembly->prevStep();
                    if (how == 2) {
                        e.material = e.material == "Card" ? "Wood" : "Card";
                        assembly->setMaterialName(e.material.c_str());
                    }
                    m.commit();
                    // Read back from the assembly, so what is tested is that later undos and redos
                    // leave the step where it was.
                    step = assembly->getStep();
                });
                break;
            }
            case 4: {  // a layout
                const int n = pick(4);
                change([&](Expected& e) {
                    akDMD::TypedMod<akDMD::FabLayout> m(layout);
                    akDMD::FabLayout::Sheets sheets(static_cast<std::size_t>(n));
                    layout->setSheets(sheets);
                    m.commit();
                    e.sheets = n;
                });
                break;
            }
            case 5: {  // a unit, sometimes outside the table
                // Units run from -1 to 8, so both ends of the table are overstepped by one.
                const int which = pick(3), unit = pick(10) - 1;
                change([&](Expected& e) {
                    akDMD::Value<int>* units[] = {&pipeline->getModelUnits(), &pipeline->getStockUnits(),
                                                  &pipeline->getThirdUnits()};
                    units[which]->assign(unit);
                    // A unit outside the table gives 4 and does not keep the previous one:
                    // assigning 8 over 2 is expected to read 4.
                    e.units[which] = unit >= 0 && unit <= 7 ? unit : 4;
                });
                break;
            }
            case 6: {  // errors, the asset or the link
                const int how = pick(4);
                change([&](Expected& e) {
                    akDMD::TypedMod<FabPipeline> m(pipeline);
                    if (how == 0) {
                        pipeline->appendErrors(
                            {boost::shared_ptr<corvel::error_t>(new akDMD::part_too_large_error_t)});
                        ++e.errors;
                    } else if (how == 1) {
                        pipeline->clearErrors();
                        e.errors = 0;
                    } else if (how == 2) {
                        // The loop counter makes each asset name different, so a wrong state
                        // cannot match by chance.
                        e.asset = "asset-" + std::to_string(s);
                        pipeline->setParentAssetId(e.asset.c_str());
                    } else {
                        e.linked = !e.linked;
                        pipeline->setSlicesAttribute(e.linked ? slices : nullptr);
                    }
                    m.commit();
                });
                break;
            }
            case 7:
            case 8:
                undos += doc.undo();
                break;
            case 9:
            case 10:  // up to three steps forward, each checked
                // The count is drawn once, giving one to three redos.
                for (int k = 1 + pick(3); k > 0; --k) {
                    redos += doc.redo();
                    ASSERT_NO_FATAL_FAILURE(check());
                }
                break;
        }
        ASSERT_NO_FATAL_FAILURE(check());
    }
    // Guards against a run in which undo and redo hardly took place and the checks proved little.
    EXPECT_GT(undos, 30);
    EXPECT_GT(redos, 5);
}

}  // namespace
}  // namespace fab_undo_model_test
