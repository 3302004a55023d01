/*
 * Checks the fabrication attributes on live objects: how they are built, how they change within a
 * step, and what undo and redo bring back. A test typically makes an object through its class,
 * finds the attribute it needs on that object, and changes it inside doc.step, which gives one
 * unit for undo. Where several values change together, a TypedMod encloses them and is committed
 * before the step ends. The helpers build closed meshes and small trees whose element counts are
 * known in advance, so that the size estimates can be checked by arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <typeindex>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "FabObjectsSupport.h"
#include "Fabrication/FabTestSupport.h"

namespace fab_objects_test {
namespace {

using namespace fabobj_test;
using akDMD::FabAssembly;
using akDMD::FabLayout;
using akDMD::FabMesh;
using akDMD::FabPipeline;

// typeid of the dereferenced pointer gives the dynamic class, so the list shows the concrete
// attributes in the order the object holds them.
std::vector<std::type_index> attributeTypes(const akDMD::Object* object) {
    std::vector<std::type_index> out;
    for (const akDMD::Attribute* a : object->getAttributes()) out.emplace_back(typeid(*a));
    return out;
}

// A closed mesh of two rings of n vertices between two poles: 2n + 2
// vertices, 4n faces.
boost::shared_ptr<corvel::MyMesh> bipyramid(int n) {
    // Needs n of at least 3 to enclose a volume. Vertices are added as top, upper ring, lower
    // ring, bottom; with n = 3 that makes 8 vertices and 12 faces.
    boost::shared_ptr<corvel::MyMesh> mesh(new corvel::MyMesh);
    std::vector<corvel::MyMesh::VertexHandle> ring[2];
    const auto top = mesh->add_vertex(corvel::MyMesh::Point(0, 0, 2));
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            ring[r].push_back(
                mesh->add_vertex(corvel::MyMesh::Point(std::cos(a), std::sin(a), r == 0 ? 1 : -1)));
        }
    const auto bottom = mesh->add_vertex(corvel::MyMesh::Point(0, 0, -2));
    for (int i = 0; i < n; ++i) {
        // Wraps round to close the ring: with n = 3, i = 2 is joined to j = 0.
        const int j = (i + 1) % n;
        // The four faces of a segment all wind counter-clockwise seen from outside, so neighbours
        // run along a shared edge in opposite directions. A half-edge mesh depends on that;
        // turning one face round would make add_face meet an edge side already in use. The bottom
        // face therefore names j before i.
        mesh->add_face(top, ring[0][i], ring[0][j]);
        mesh->add_face(ring[0][i], ring[1][i], ring[1][j]);
        mesh->add_face(ring[0][i], ring[1][j], ring[0][j]);
        mesh->add_face(bottom, ring[1][j], ring[1][i]);
    }
    return mesh;
}

// Triangle i lies in the plane x = i, so no two of them touch. The tests pass the raw pointer on
// to setTree and never delete it themselves.
FabMesh::Tree* treeOf(int triangles) {
    std::vector<corvel::triangle_t<3>> list;
    for (int i = 0; i < triangles; ++i)
        list.emplace_back(corvel::vec_t<3, double>(i, 0, 0), corvel::vec_t<3, double>(i, 1, 0),
                          corvel::vec_t<3, double>(i, 0, 1));
    return new FabMesh::Tree(list);
}

FabMesh* fabMeshOf(akDMD::Mesh* mesh) { return mesh->object()->findAttribute<FabMesh>(); }

TEST(FabClasses, EachClassBuildsItsAttributesInOrderInNoDocument) {
    FabDocument doc;
    struct Case {
        akDMD::Attribute* made;
        std::vector<std::type_index> types;
    };
    // The create calls run while this table is built, with doc as the current services. The
    // expected types are in order, since the order of attributes is part of what is checked.
    const Case cases[] = {
        {akDMD::FabPrepMeshClass::createPrepMesh(),
         {typeid(akDMD::Mesh), typeid(akDMD::MeshTransform), typeid(akDMD::MeshBBox),
          typeid(akDMD::MeshShadingData), typeid(FabMesh)}},
        {akDMD::FabSlicesClass::createSlices(),
         {typeid(akDMD::FabSlices), typeid(akDMD::FabSlicesBBox), typeid(FabLayout), typeid(FabAssembly)}},
        {akDMD::FabPipelineClass::createPipeline(),
         {typeid(FabPipeline), typeid(akDMD::FabPrepParams), typeid(akDMD::FabSliceParams)}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.made, nullptr);
        // Each create function returns the first attribute of its object, and the rest are reached
        // through object().
        EXPECT_EQ(c.made->object()->getAttributes()[0], c.made);
        EXPECT_EQ(attributeTypes(c.made->object()), c.types);
        EXPECT_EQ(c.made->object()->getDocument(), nullptr);
        // These objects were never added to a document, so the test has to dispose of them itself.
        doc.services.dispose(c.made->object());
    }
    // No class is added to these services, and the same three calls now return null although doc
    // and its classes still exist. Callers must expect null when a class is not registered.
    model_test::Services bare(false);
    EXPECT_EQ(akDMD::FabPrepMeshClass::createPrepMesh(), nullptr);
    EXPECT_EQ(akDMD::FabSlicesClass::createSlices(), nullptr);
    EXPECT_EQ(akDMD::FabPipelineClass::createPipeline(), nullptr);
}

TEST(PreparedMesh, TheEstimateCountsEachElementKind) {
    FabDocument doc;
    // With n = 499 there are 2 * 499 + 2 = 1000 vertices and 4 * 499 = 1996 faces. Three edges per
    // face, each shared by two faces, give 1996 * 3 / 2 = 2994 edges and twice as many half-edges.
    boost::shared_ptr<corvel::MyMesh> mesh = bipyramid(499);
    ASSERT_EQ(mesh->n_vertices(), 1000u);
    ASSERT_EQ(mesh->n_edges(), 2994u);
    ASSERT_EQ(mesh->n_halfedges(), 5988u);
    ASSERT_EQ(mesh->n_faces(), 1996u);
    FabMesh* prepared = fabMeshOf(doc.makeObject(&akDMD::FabPrepMeshClass::createPrepMesh));
    doc.step([&] {
        akDMD::TypedMod<FabMesh> m(prepared);
        prepared->setTree(treeOf(2));  // before any mesh: counts nothing
        EXPECT_EQ(prepared->treeBytes(), 0);
        prepared->setMesh(mesh);
        prepared->setTree(treeOf(2));
        m.commit();
    });
    // The weights are bytes per vertex, half-edge, edge and face: 71000 + 95808 + 95808 + 7984 =
    // 270600.
    EXPECT_EQ(prepared->meshBytes(), 71 * 1000 + 16 * 5988 + 32 * 2994 + 4 * 1996);
    EXPECT_EQ(prepared->meshBytes(), 270600);
    // The tree holds just 2 triangles, yet its estimate equals that of the mesh, so the figure
    // follows the mesh and not the tree's own size. That is also why it was 0 before a mesh was
    // set.
    EXPECT_EQ(prepared->treeBytes(), 270600);
}

TEST(PreparedMesh, UndoBringsBackThePreviousMeshAndTreeTogether) {
    FabDocument doc;
    FabMesh* prepared = fabMeshOf(doc.makeObject(&akDMD::FabPrepMeshClass::createPrepMesh));
    EXPECT_FALSE(prepared->hasMesh());
    EXPECT_FALSE(prepared->hasTree());
    // Sets mesh and tree under one modification, so that a single undo has to bring back both.
    auto store = [&](boost::shared_ptr<corvel::MyMesh> mesh, FabMesh::Tree* tree) {
        doc.step([&] {
            akDMD::TypedMod<FabMesh> m(prepared);
            prepared->setMesh(mesh);
            prepared->setTree(tree);
            m.commit();
        });
    };
    boost::shared_ptr<corvel::MyMesh> first = bipyramid(3), second = bipyramid(5);
    FabMesh::Tree* firstTree = treeOf(1);
    store(first, firstTree);
    store(second, treeOf(3));
    // Pointers are compared, not contents: undo must return the same mesh and the same tree. The
    // replaced tree therefore has to stay alive as long as the history can return to it.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(prepared->getMesh(), first);
    EXPECT_EQ(prepared->getTree(), firstTree);
    // This undo goes back past the first store, to the state in which the object was created.
    ASSERT_TRUE(doc.undo());
    EXPECT_FALSE(prepared->hasMesh());
    EXPECT_FALSE(prepared->hasTree());
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(prepared->getMesh(), first);
}

TEST(Assembly, StepsMoveWithinTheEntries) {
    FabDocument doc;
    FabAssembly* assembly =
        doc.makeObject(&akDMD::FabSlicesClass::createSlices)->object()->findAttribute<FabAssembly>();
    EXPECT_EQ(assembly->getStep(), 1.0);
    EXPECT_EQ(assembly->getMaterialName(), vnString::CString("Card"));
    // An empty assembly ignores every move and is not marked modified.
    doc.step([&] {
        // An empty assembly has no step to move to, so even setStep(4) leaves it at 1. The records
        // are looked at inside the step, while they are still open.
        assembly->nextStep();
        assembly->prevStep();
        assembly->setStep(4);
        EXPECT_EQ(doc.manager().openRecords()->count(assembly), 0u);
    });
    EXPECT_EQ(assembly->getStep(), 1.0);

    auto entries = [&](int n) {
        FabAssembly::PartList list;
        for (int i = 0; i < n; ++i)
            list.push_back(akDMD::AssembledPart::create(0, i, boost::shared_ptr<corvel::part_t>(),
                                                        boost::shared_ptr<corvel::slice_t>(), 0));
        return list;
    };
    struct Case {
        int parts;
        double step;
        void (FabAssembly::*move)();
        double expected;
    };
    // A move from between two steps lands on the neighbouring whole one: 2.5 goes on to 3, not
    // 3.5, and 1.5 goes back to 1. The ends hold, so 10 of 10 stays at 10, and going back from
    // 0.25 gives 1.
    const Case cases[] = {
        {10, 9.5, &FabAssembly::nextStep, 10}, {10, 10, &FabAssembly::nextStep, 10},
        {10, 10, &FabAssembly::prevStep, 9},   {10, 1.5, &FabAssembly::prevStep, 1},
        {10, 2.5, &FabAssembly::nextStep, 3},  {10, 0.25, &FabAssembly::prevStep, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        doc.step([&] {
            akDMD::TypedMod<FabAssembly> m(assembly, akDMD::TypedMod<FabAssembly>::Order);
            FabAssembly::PartList list = entries(c.parts);
            assembly->setParts(list);
            // Has to come after setParts, which rescales the step for the new list and would
            // otherwise change the starting value.
            assembly->setStep(c.step);
            (assembly->*c.move)();
            m.commit();
        });
        EXPECT_EQ(assembly->getStep(), c.expected);
    }
}

TEST(Assembly, ANewListRescalesTheStep) {
    FabDocument doc;
    FabAssembly* assembly =
        doc.makeObject(&akDMD::FabSlicesClass::createSlices)->object()->findAttribute<FabAssembly>();
    auto entries = [&](int n) {
        FabAssembly::PartList list;
        for (int i = 0; i < n; ++i)
            list.push_back(akDMD::AssembledPart::create(0, i, boost::shared_ptr<corvel::part_t>(),
                                                        boost::shared_ptr<corvel::slice_t>(), i));
        return list;
    };
    // setParts swaps its argument with the stored list, so it needs a named list it can change.
    // Afterwards that list holds the earlier entries, which its size shows.
    auto replace = [&](int n) {
        doc.step([&] {
            akDMD::TypedMod<FabAssembly> m(assembly, akDMD::TypedMod<FabAssembly>::Order);
            FabAssembly::PartList list = entries(n);
            const int before = assembly->numParts();
            assembly->setParts(list);
            EXPECT_EQ(list.size(), before);  // the old entries leave with the list
            m.commit();
        });
    };
    struct Case {
        int from, to;
        double step, expected;
    };
    // The step keeps its share of the list: 5 of 10 becomes 10 of 20, and 2 of 3 becomes 200 of
    // 300. An empty list gives 0, and going from an empty list leads to the last step, 12 of 12.
    // For 4 to 2 the share of step 1 would be 0.5, but a list with entries does not go below 1.
    const Case cases[] = {
        {0, 12, 1, 12}, {10, 20, 5, 10},    {20, 10, 20, 10}, {10, 0, 4, 0},
        {0, 12, 0, 12}, {10, 10, 3.5, 3.5}, {4, 2, 1, 1},     {3, 300, 2, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        replace(c.from);
        // With no entries setStep is ignored, so the step given for the cases starting from 0 is
        // not applied.
        if (c.from > 0) {
            doc.step([&] {
                akDMD::TypedMod<FabAssembly> m(assembly, akDMD::TypedMod<FabAssembly>::Step);
                assembly->setStep(c.step);
                m.commit();
            });
        }
        replace(c.to);
        EXPECT_EQ(assembly->getStep(), c.expected);
        EXPECT_EQ(assembly->numParts(), c.to);
    }
}

TEST(Assembly, UndoKeepsTheStepWhileTheListAndNameReturn) {
    FabDocument doc;
    FabAssembly* assembly =
        doc.makeObject(&akDMD::FabSlicesClass::createSlices)->object()->findAttribute<FabAssembly>();
    doc.step([&] {
        akDMD::TypedMod<FabAssembly> m(assembly, akDMD::TypedMod<FabAssembly>::Order);
        FabAssembly::PartList list;
        for (int i = 0; i < 6; ++i)
            list.push_back(akDMD::AssembledPart::create(1, i, boost::shared_ptr<corvel::part_t>(),
                                                        boost::shared_ptr<corvel::slice_t>(), 2));
        assembly->setParts(list);
        m.commit();
    });
    // The first list puts the assembly at its last entry, 6 of 6.
    EXPECT_EQ(assembly->getStep(), 6);
    doc.step([&] {
        // The mask joins two kinds of change, and getChanges returns it as 6.
        akDMD::TypedMod<FabAssembly> m(assembly, akDMD::TypedMod<FabAssembly>::Step | 2);
        EXPECT_EQ(m.getChanges(), 6);
        assembly->prevStep();
        assembly->setMaterialName("Wood");
        // Named because setParts swaps with it; after the call it holds the six old entries.
        FabAssembly::PartList none;
        assembly->setParts(none);
        m.commit();
    });
    EXPECT_EQ(assembly->numParts(), 0);
    EXPECT_EQ(assembly->getStep(), 0);
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(assembly->numParts(), 6);
    EXPECT_EQ(assembly->getMaterialName(), vnString::CString("Card"));
    // Emptying the list took the step to 0, and undo leaves it there although the six entries and
    // the name are back. The step is a viewing position outside the undo history, so code must
    // cope with a step of 0 beside a filled list.
    EXPECT_EQ(assembly->getStep(), 0);
    // The second argument of create comes back as the part index and the last one as the pending
    // count.
    EXPECT_EQ(assembly->getParts()[3]->getPartIndex(), 3);
    EXPECT_EQ(assembly->getParts()[3]->getPendingCount(), 2);
}

TEST(Layout, SheetsAreTakenOverAndCounted) {
    FabDocument doc;
    FabLayout* layout =
        doc.makeObject(&akDMD::FabSlicesClass::createSlices)->object()->findAttribute<FabLayout>();
    // A new layout has no sheet list at all, and numSheets answers 0 for that null.
    EXPECT_EQ(layout->getSheets(), nullptr);
    EXPECT_EQ(layout->numSheets(), 0);
    boost::shared_ptr<corvel::part_t> part(new corvel::part_t(4, 0.02));
    part->polygons.push_back({{0, 0}, {1, 0}, {1, 1}});
    // Three sheets with 4, 0 and 2 placements that share one part. The empty sheet in the middle
    // must keep its place and still be counted.
    FabLayout::Sheets sheets(3);
    for (int i = 0; i < 4; ++i)
        sheets[0].emplace_back(corvel::vec_t<2, double>(i, 0), 0.0, part, part->polygons);
    for (int i = 0; i < 2; ++i)
        sheets[2].emplace_back(corvel::vec_t<2, double>(0, i), 90.0, part, part->polygons);
    doc.step([&] {
        akDMD::TypedMod<FabLayout> m(layout);
        layout->setSheets(sheets);
        m.commit();
    });
    // setSheets takes the contents out of the caller's list, so sheets must not be used afterwards
    // as if it were still filled.
    EXPECT_TRUE(sheets.empty());
    EXPECT_EQ(layout->numSheets(), 3);
    ASSERT_NE(layout->getSheets(), nullptr);
    EXPECT_EQ((*layout->getSheets())[0].size(), 4u);
    EXPECT_EQ((*layout->getSheets())[1].size(), 0u);
    EXPECT_EQ((*layout->getSheets())[2].size(), 2u);
    // The bound counts the shared part once for each of the 6 placements, so the estimate is not
    // reduced for sharing. It must lie above the bound, as more than the bare structures is
    // counted.
    EXPECT_GT(layout->layoutBytes(), 6 * int(sizeof(corvel::LayoutInfo) + sizeof(corvel::part_t)));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(layout->numSheets(), 0);
    EXPECT_EQ(akDMD::part_too_large_error_t().message(), "part is larger than the material stock.");
}

TEST(SliceSetBox, TheBoxIsComputedOncePerChangeAndAgainAfterUndo) {
    FabDocument doc;
    akDMD::FabSlices* slices = doc.makeObject(&akDMD::FabSlicesClass::createSlices);
    FabPipeline* pipeline = doc.makeObject(&akDMD::FabPipelineClass::createPipeline);
    auto* box = slices->object()->findAttribute<akDMD::FabSlicesBBox>();
    EXPECT_TRUE(box->computeBox().isUnset());  // no slices
    // An unset box is a result like any other: it is remembered, and the second call does not
    // compute it again.
    EXPECT_EQ(box->computations(), 1);
    box->computeBox();
    EXPECT_EQ(box->computations(), 1);

    // Both slices use this one frame and differ in the second argument, 0.5 and 1.5.
    const corvel::mat_t<3> frame = fab_test::slicerFrame(vnLinear::AffineMatrix());
    doc.step([&] {
        akDMD::TypedMod<akDMD::FabSlices> m(slices);
        slices->setSliceParams(pipeline->object()->findAttribute<akDMD::FabSliceParams>());
        fab_test::resetWith(*slices, {fab_test::slice(frame, 0.5), fab_test::slice(frame, 1.5)});
        // Slice 0 shows a face of 3 triangles; slice 1's part has no face.
        akDMD::FabPartTessellation::MeshList faces, none, outlines, sides;
        faces.push_back(core_test::triangles(3));
        akDMD::FabSlices::TessellationList first, second;
        first.push_back(akDMD::FabPartTessellation::create(faces, outlines, sides));
        second.push_back(akDMD::FabPartTessellation::create(none, outlines, sides));
        slices->setPartTessellations(0, first);
        slices->setPartTessellations(1, second);
        m.commit();
    });
    // The change has dropped the remembered box, and nothing is computed until somebody asks.
    EXPECT_FALSE(box->isValid());
    const vnLinear::Box3 whole = box->computeBox();
    const vnLinear::Box3 one = box->computeBox(slices->getSubObject(0));
    EXPECT_TRUE(box->computeBox(slices->getSubObject(1)).isUnset());
    EXPECT_FALSE(whole.isUnset());
    // Slice 1 adds nothing to the whole, since its part has no meshes, so the whole box has to
    // equal that of slice 0.
    EXPECT_TRUE(whole.min == one.min && whole.max == one.max);
    box->computeBox();
    // Four calls since the change raised the count from 1 to 2, so asking for the box of a single
    // slice costs no further computation.
    EXPECT_EQ(box->computations(), 2);
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(box->computeBox().isUnset());
    // Undo must drop the remembered box as well; otherwise the box of the slices just removed
    // would be returned.
    EXPECT_EQ(box->computations(), 3);
}

TEST(Pipeline, ANewOneHasNoLinksNoErrorsAndInches) {
    FabDocument doc;
    FabPipeline* pipeline = doc.makeObject(&akDMD::FabPipelineClass::createPipeline);
    EXPECT_EQ(pipeline->getInputMeshAttribute(), nullptr);
    EXPECT_EQ(pipeline->getPreparedMeshAttribute(), nullptr);
    EXPECT_EQ(pipeline->getSlicesAttribute(), nullptr);
    EXPECT_EQ(pipeline->getController(), nullptr);
    EXPECT_EQ(pipeline->numErrors(), 0);
    // Code 4 stands for inches and is the default for all three units.
    EXPECT_EQ(pipeline->getModelUnits().get(), 4);
    EXPECT_EQ(pipeline->getStockUnits().get(), 4);
    EXPECT_EQ(pipeline->getThirdUnits().get(), 4);
    EXPECT_EQ(pipeline->getParentAssetId(), vnString::CString(""));
}

TEST(Pipeline, ErrorsAppendAfterTheEarlierOnesAndNothingLeavesNoTrace) {
    FabDocument doc;
    FabPipeline* pipeline = doc.makeObject(&akDMD::FabPipelineClass::createPipeline);
    using Errors = FabPipeline::ErrorList;
    // Three separate objects of one class, so that comparing pointers shows the order even though
    // their messages are the same.
    const boost::shared_ptr<corvel::error_t> a(new akDMD::part_too_large_error_t),
        b(new akDMD::part_too_large_error_t), c(new akDMD::part_too_large_error_t);
    doc.step([&] {
        pipeline->appendErrors(Errors());
        // Appending an empty list must not open a record, or the step would mark a pipeline as
        // modified that did not change.
        EXPECT_EQ(doc.manager().openRecords()->count(pipeline), 0u);
        // Two calls in one step add up to three errors, so a later call does not replace what an
        // earlier one added.
        pipeline->appendErrors(Errors{a, b});
        pipeline->appendErrors(Errors{c});
    });
    ASSERT_EQ(pipeline->numErrors(), 3);
    EXPECT_EQ(pipeline->getError(0), a);
    EXPECT_EQ(pipeline->getError(1), b);
    EXPECT_EQ(pipeline->getError(2), c);
    doc.step([&] { pipeline->clearErrors(); });
    EXPECT_EQ(pipeline->numErrors(), 0);
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(pipeline->numErrors(), 3);
}

TEST(Pipeline, AUnitOutsideTheTableBecomesInches) {
    FabDocument doc;
    FabPipeline* pipeline = doc.makeObject(&akDMD::FabPipelineClass::createPipeline);
    // 0 and 7 are the ends of the table, and 8 and -1 lie just outside. Because 7 comes right
    // before 8, getting 4 shows that a bad code sets inches and does not merely keep the old
    // value. A file with such a code is treated differently: its read fails.
    for (int unit : {0, 7, 8, -1, 1000}) {
        SCOPED_TRACE(unit);
        doc.step([&] { pipeline->getStockUnits().assign(unit); });
        EXPECT_EQ(pipeline->getStockUnits().get(), unit >= 0 && unit <= 7 ? unit : 4);
    }
}

TEST(Pipeline, UndoingTheDeletionOfThePipelineObjectRestoresTheController) {
    FabDocument doc;
    FabPipeline* pipeline = doc.makeObject(&akDMD::FabPipelineClass::createPipeline);
    // A bare transaction object is enough, as the test looks just at whether it is active.
    struct Controller : akTXN::Object {
        using Object::Object;
    };
    Controller* controller = nullptr;
    doc.step([&] {
        controller = new Controller(doc.manager());
        akDMD::TypedMod<FabPipeline> m(pipeline);
        pipeline->setController(controller);
        m.commit();
    });
    // Deleting the pipeline's object also takes the controller out of the transaction, although
    // the controller is no attribute of that object.
    doc.step([&] { pipeline->object()->destroyObject(); });
    EXPECT_FALSE(controller->isTxnActive());
    ASSERT_TRUE(doc.undo());
    // Undo has to revive the same controller and keep the link to it. The pointers taken before
    // the deletion are used again here, so the deleted objects must stay in memory while the
    // history can bring them back.
    EXPECT_TRUE(controller->isTxnActive());
    EXPECT_EQ(pipeline->getController(), controller);
}

}  // namespace
}  // namespace fab_objects_test
