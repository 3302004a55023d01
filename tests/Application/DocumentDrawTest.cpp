/*
 * Tests the registry that keeps a draw for the document objects whose class has a registered
 * factory, and the mesh draws it holds. DrawWorld supplies a document, a draw system, a selection
 * set and a candidate set, with the registry following both sets. Most tests change the model
 * inside step() or change a set, call update() on the registry, then read emission counts or draw
 * items to see which draws emitted again and with what state. The last two tests take the same
 * path through real GL rendering and through an application document, where the operation's end
 * does the updating.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "Application/DMG/akDMGCandidateSet.h"
#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGMeshDraw.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "ApplicationSupport.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDTransform.h"
#include "DocumentModel/CoreTestSupport.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRFBOPool.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "GraphicsScene/SceneItems.h"
#include "support/GLContext.h"

using akDMG::DocumentDraw;
using akDMG::ObjectDraw;
using akDMG::SelectionItem;

namespace {

// Counts its emissions; one small item each.
class CountingDraw : public ObjectDraw {
public:
    using ObjectDraw::ObjectDraw;
    // The iterators and the policy are ignored, so tests can call this with empty iterators and a
    // null policy. The counter belongs to the draw and not to the object: a draw that replaces
    // another starts again from 0.
    void draw(const akGR::DrawHandle& handle, ItemIterator, ItemIterator, ItemIterator, ItemIterator,
              vn::Reference<akGR::DrawPolicy>) override {
        ++emissions;
        akGR::DrawEmitter emitter(handle, this, false);
        emitter.setMesh(core_test::triangles(1));
        emitter.emit();
    }
    int emissions = 0;
};

// Has the plain function signature that registerObjectDraw takes. The registry it is called for
// holds the new draw and deletes it when another one replaces it.
ObjectDraw* countingDraw(DocumentDraw* registry, akDMD::Object* object) {
    return new CountingDraw(registry, object);
}

// A document of the core classes with the services a document's frame has:
// draw system, selection and candidate sets, and the registry connected to
// both sets' difference signals. No GL call is made unless a test draws.
struct DrawWorld : core_test::Core {
    // Declared before the draw system, which keeps its address, so it is also destroyed after it.
    // Only the picture test initializes it.
    akGR::DeviceContext deviceContext{nullptr};
    akGR::DrawSystem drawSystem{&deviceContext};
    // Released through destroy() and not by a smart pointer. A test that destroys it early must
    // set this to null, or the destructor would destroy it a second time.
    DocumentDraw* registry = nullptr;
    std::unique_ptr<akDMG::SelectionSet> selection;
    std::unique_ptr<akDMG::CandidateSet> candidates;

    DrawWorld() {
        services.base.info.add(&drawSystem);
        registry = new DocumentDraw(document);
        services.base.info.add(registry);
        // Only the probe class is registered by hand. Mesh objects get their draws without help
        // from this fixture.
        registry->registerObjectDraw(vn::TypeInfo::of<model_test::ProbeClass>(), &countingDraw);
        selection = std::make_unique<akDMG::SelectionSet>();
        candidates = std::make_unique<akDMG::CandidateSet>();
        services.base.info.add(selection.get());
        services.base.info.add(candidates.get());
        // The cast gives both list elements one type, since a braced list in a range-for cannot
        // mix pointer types. Both connections are held by the one client.
        for (akDMG::SelectionSet* set :
             {selection.get(), static_cast<akDMG::SelectionSet*>(candidates.get())})
            registry->followSelectionSet(*set, client);
    }
    // Disconnecting comes first so that no signal from either set can reach a destroyed registry.
    // The sets themselves are members and go only after this body has run.
    ~DrawWorld() {
        client.disconnectAll();
        if (registry) registry->destroy();
    }

    // Groups the additions in one batch that ends with this function. It calls no clear, so a test
    // that needs a fresh set clears it beforehand.
    static void select(akDMG::SelectionSet& set, std::initializer_list<akDMD::Object*> objects) {
        akDMG::SelectionSet::Batch batch(set);
        for (akDMD::Object* object : objects) batch.add(SelectionItem(object));
    }
    // The objects of the document that have a registered kind of draw.
    std::set<akDMD::Object*> drawable() const {
        // Worked out from the object classes alone, without asking the registry, so that comparing
        // it with drawn() is a real check. An object of any other class, such as the "test.blinn"
        // one, is left out.
        std::set<akDMD::Object*> out;
        for (akDMD::Object* object : document->getObjects())
            if (dynamic_cast<akDMD::MeshClass*>(object->getClass()) ||
                dynamic_cast<model_test::ProbeClass*>(object->getClass()))
                out.insert(object);
        return out;
    }
    std::set<akDMD::Object*> drawn() const {
        std::set<akDMD::Object*> out;
        // Also checks the registry's map itself: each draw must name the object it is filed under.
        for (const auto& entry : registry->getDraws()) {
            EXPECT_EQ(entry.second->getObject(), entry.first);
            out.insert(entry.first);
        }
        return out;
    }
    // Gives -1 when the object has no draw or one of another kind, a value no real count can
    // match, so the expectation fails without a null being dereferenced.
    int emissions(akDMD::Object* object) const {
        auto* draw = dynamic_cast<CountingDraw*>(registry->getObjectDraw(object));
        return draw ? draw->emissions : -1;
    }
    // Empty both for an object without a draw and for a draw that has no draw data. The pointers
    // are returned as they are, so two calls can be compared to tell whether the items were kept
    // or replaced.
    std::vector<akGR::DrawItem*> items(akDMD::Object* object) const {
        ObjectDraw* draw = registry->getObjectDraw(object);
        if (!draw || !draw->getDrawData()) return {};
        vn::vector<akGR::DrawItem*> all = draw->getDrawData()->getItems();
        return std::vector<akGR::DrawItem*>(all.begin(), all.end());
    }
    // Creating and adding happen in one step, so a single undo takes the object out again.
    akDMD::Object* probeObject() {
        akDMD::Object* object = nullptr;
        step([&] {
            object = services.makeObject(1);
            document->addObject(object);
        });
        return object;
    }

    // Holds the registry's connections to both sets. The destructor cuts them before the registry
    // goes.
    vnRTB::Client client;
};

}  // namespace

TEST(DocumentDraw, OneDrawPerDrawableObjectThroughAddRemoveUndoAndRedo) {
    DrawWorld w;
    // A class without a kind of draw: its objects get none.
    akDMD::Object* plain = nullptr;
    w.step([&] {
        plain = w.services.registry.find("test.blinn")->createObject();
        w.document->addObject(plain);
    });
    // No update has run yet, so the registry still reports itself modified even though the only
    // object added so far gets no draw.
    EXPECT_TRUE(w.registry->isModified());
    akDMD::Mesh* mesh = w.meshObject({2});
    akDMD::Object* probe = w.probeObject();
    akDMD::Object* second = w.probeObject();
    EXPECT_EQ(w.drawn(), w.drawable());
    // The mesh and the two probes; the plain object is in the document but not counted.
    EXPECT_EQ(w.drawn().size(), 3u);
    EXPECT_EQ(w.registry->getObjectDraw(plain), nullptr);

    w.registry->update();
    EXPECT_FALSE(w.registry->isModified());
    // Taking an object out deletes its draw at once and marks nothing.
    w.step([&] { w.document->deleteObject(second); });
    EXPECT_EQ(w.drawn(), w.drawable());
    EXPECT_FALSE(w.registry->isModified());

    // Each row runs one member function of the fixture's base. From {mesh, first probe}, the undos
    // give all three objects, then the mesh and the first probe, then the mesh alone; the redos go
    // back up to three and the last one repeats the delete.
    const struct {
        const char* step;
        bool (core_test::Core::*move)();
    } steps[] = {
        {"undo the delete", &core_test::Core::undo},
        {"undo the second probe", &core_test::Core::undo},
        {"undo the first probe", &core_test::Core::undo},
        {"redo the first probe", &core_test::Core::redo},
        {"redo the second probe", &core_test::Core::redo},
        {"redo the delete", &core_test::Core::redo},
        {"undo twice", &core_test::Core::undo},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Taken before the move, so that an object missing here but drawn afterwards is known to
        // have come back in this step.
        const std::set<akDMD::Object*> before = w.drawn();
        ASSERT_TRUE((w.*s.move)());
        // The table holds one move per row, so the second undo of this row is made here. Comparing
        // as std::string compares the text and not the literal's address.
        if (std::string(s.step) == "undo twice") {
            ASSERT_TRUE(w.undo());
        }
        EXPECT_EQ(w.drawn(), w.drawable());
        // Draws of returned objects are new, so they emit at the next update.
        for (akDMD::Object* object : w.drawn()) {
            if (before.count(object)) continue;
            EXPECT_TRUE(w.registry->getObjectDraw(object)->isModified());
        }
        // Emits what is pending, so every round starts from an updated registry.
        w.registry->update();
    }
    // The final two undos took back the delete and then the second probe's creation, which leaves
    // the mesh and the first probe.
    EXPECT_EQ(w.drawn(), (std::set<akDMD::Object*>{mesh->object(), probe}));
}

TEST(DocumentDraw, OnlyChangedDrawsEmitAgainUnderTheDocumentsOneId) {
    DrawWorld w;
    akDMD::Object* a = w.probeObject();
    akDMD::Object* b = w.probeObject();
    akDMD::Object* c = w.probeObject();
    // The id is only assigned by the first update that has a draw system; until then it is -1.
    EXPECT_EQ(w.registry->getId(), -1);
    w.registry->update();
    const int id = w.registry->getId();
    EXPECT_GT(id, 0);
    for (akDMD::Object* o : {a, b, c}) {
        EXPECT_EQ(w.emissions(o), 1);
        for (akGR::DrawItem* item : w.items(o)) EXPECT_EQ(item->id, id);
    }

    // The counts are totals since the start and not increases per row. For b they run 1, 2, 2, 2,
    // 3, 3: one emission at the first update, one when it is selected and one when the selection
    // is cleared. The rows build on each other, so their order matters.
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::map<akDMD::Object*, int> emitted;
    } cases[] = {
        {"nothing", [] {}, {{a, 1}, {b, 1}, {c, 1}}},
        {"b selected", [&] { DrawWorld::select(*w.selection, {b}); }, {{a, 1}, {b, 2}, {c, 1}}},
        {"c a candidate", [&] { DrawWorld::select(*w.candidates, {c}); }, {{a, 1}, {b, 2}, {c, 2}}},
        {"a's probe changed",
         [&] { w.step([&] { model_test::probe(a, 0)->x.assign(5.0); }); },
         {{a, 2}, {b, 2}, {c, 2}}},
        {"selection cleared", [&] { w.selection->clear(); }, {{a, 2}, {b, 3}, {c, 2}}},
        {"a selected, c still a candidate",
         [&] { DrawWorld::select(*w.selection, {a}); },
         {{a, 3}, {b, 3}, {c, 2}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.change);
        k.apply();
        // Changes only mark draws; the emission happens here, so the counts are read after this
        // call.
        w.registry->update();
        for (const auto& [object, count] : k.emitted) EXPECT_EQ(w.emissions(object), count);
        EXPECT_EQ(w.registry->getId(), id);
    }

    // Another document's registry draws under an id of its own; destroy
    // gives this one's back.
    DocumentDraw* other = new DocumentDraw(w.document);
    other->update();
    EXPECT_NE(other->getId(), id);
    other->destroy();
    w.registry->destroy();
    w.registry = nullptr;
    // Both registries have given their ids back by now, and the next id handed out is the first
    // registry's, so ids are reused after destroy().
    EXPECT_EQ(w.drawSystem.allocateId(), id);
}

TEST(DocumentDraw, SetResetAndReregisteredDraws) {
    DrawWorld w;
    akDMD::Object* a = w.probeObject();
    w.registry->update();
    ObjectDraw* registered = w.registry->getObjectDraw(a);

    // A second factory for the class: drawn objects keep their draws. The
    // factory is a plain function, so its count lives beside it and starts
    // again with each run of the case.
    static int made;
    made = 0;
    // The lambda has no captures and so converts to a function pointer. It can still count because
    // a static local needs no capture.
    w.registry->registerObjectDraw(vn::TypeInfo::of<model_test::ProbeClass>(),
                                   [](DocumentDraw* r, akDMD::Object* o) -> ObjectDraw* {
                                       ++made;
                                       return new CountingDraw(r, o);
                                   });
    EXPECT_EQ(w.registry->getObjectDraw(a), registered);
    // Registering a factory creates nothing by itself; it is used the next time a draw has to be
    // made.
    EXPECT_EQ(made, 0);

    auto* mine = new CountingDraw(w.registry, a);
    // Emits once by hand, outside the registry, so that the draw is unmodified before it is handed
    // over. The modified state seen after setObjectDraw must then come from that call.
    mine->update(akGR::DrawHandle(&w.drawSystem, w.registry->getId()), {}, {}, {}, {}, nullptr);
    EXPECT_FALSE(mine->isModified());
    w.registry->setObjectDraw(a, mine);  // the old one is deleted (ASan sees a leak otherwise)
    EXPECT_TRUE(mine->isModified());
    EXPECT_TRUE(w.registry->isModified());
    // Must be recognised as the draw already held. Deleting the old one here would delete the very
    // draw being set.
    w.registry->setObjectDraw(a, mine);  // the same draw again stays
    EXPECT_EQ(w.registry->getObjectDraw(a), mine);
    w.registry->update();
    // One emission from the update made by hand and one from the registry's update; setting the
    // draw twice adds none.
    EXPECT_EQ(mine->emissions, 2);

    // Replaces the custom draw with one from the factory registered last, which is why the count
    // of made draws goes from 0 to 1.
    w.registry->resetObjectDraw(a);
    EXPECT_EQ(made, 1);
    EXPECT_NE(w.registry->getObjectDraw(a), mine);
    w.registry->update();
    // A fresh draw with its own counter, so 1 and not 3.
    EXPECT_EQ(w.emissions(a), 1);
    EXPECT_EQ(w.items(a).size(), 1u);
}

TEST(MeshDraw, ItemsByStateLabelAndVisibility) {
    DrawWorld w;
    // The list gives the triangle count of each sub-mesh, so this mesh has three sub-meshes and
    // should yield three items labelled 0, 1 and 2.
    akDMD::Mesh* mesh = w.meshObject({1, 2, 3});
    akDMD::Object* object = mesh->object();
    // Selection decides the red, green and blue values, and being a candidate as well only raises
    // alpha from 82/255 to 102/255. The colours are compared exactly, so they are written as the
    // same divisions by 255 and not as rounded decimals.
    const struct {
        bool selected, candidate;
        vnUtil::Color color;
    } cases[] = {
        {false, false, {0.5f, 0.5f, 0.7f, 0.2f}},
        {true, true, {240 / 255.0f, 100 / 255.0f, 165 / 255.0f, 102 / 255.0f}},
        {true, false, {240 / 255.0f, 100 / 255.0f, 165 / 255.0f, 82 / 255.0f}},
        {false, true, {1, 1, 1, 10 / 255.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << ", candidate " << c.candidate);
        // Both sets are emptied first, since otherwise the state of the previous row would carry
        // over into this one.
        w.selection->clear();
        w.candidates->clear();
        if (c.selected) DrawWorld::select(*w.selection, {object});
        if (c.candidate) {
            akDMG::SelectionSet::Batch batch(*w.candidates);
            batch.add(SelectionItem(object, 2, 0));  // a part makes the object a candidate too
        }
        w.registry->update();
        const std::vector<akGR::DrawItem*> items = w.items(object);
        ASSERT_EQ(items.size(), 3u);
        std::set<int> labels;
        for (akGR::DrawItem* item : items) {
            labels.insert(item->label);
            EXPECT_EQ(item->color.red, c.color.red);
            EXPECT_EQ(item->color.green, c.color.green);
            EXPECT_EQ(item->color.blue, c.color.blue);
            EXPECT_EQ(item->color.alpha, c.color.alpha);
            // Membership in either set is enough, so only the first row expects false.
            EXPECT_EQ(item->drawnSeparately, c.selected || c.candidate);
            EXPECT_TRUE(item->subitem);
            EXPECT_TRUE(item->pickable);
            EXPECT_TRUE(item->drawEnabled);
            EXPECT_EQ(item->layer, 0);
            EXPECT_EQ(item->itemProperty, 0);
            EXPECT_EQ(std::string(item->name.c_str()), "Mesh");
            EXPECT_NE(item->material.get(), nullptr);
            EXPECT_EQ(item->owner, w.registry->getObjectDraw(object));
        }
        EXPECT_EQ(labels, (std::set<int>{0, 1, 2}));
    }
    // Its selection item is the whole object, whatever was hit.
    EXPECT_EQ(w.registry->getObjectDraw(object)->getSelectionItem(akGR::HitRecord{nullptr, 0, 2, true}),
              SelectionItem(object));

    // Hidden: the earlier items go and nothing is emitted; shown: back.
    for (bool visible : {false, true}) {
        w.step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(mesh);
            // Lowered before the commit, because only the visibility changes and the geometry
            // stays as it was.
            m.geometryChanged = false;
            mesh->setVisible(visible);
            m.commit();
        });
        w.registry->update();
        EXPECT_EQ(w.items(object).size(), visible ? 3u : 0u);
    }
}

// A selection change alone re-emits what the draw read last; changes of the
// mesh and of the shading, and undo, still reach the items, whatever
// selection changes come between. A transform change leaves the items be.
TEST(MeshDraw, FollowsMeshShadingAndUndoAcrossSelectionChanges) {
    DrawWorld w;
    akDMD::Mesh* mesh = w.meshObject({1, 2});
    akDMD::Object* object = mesh->object();
    akDMD::ShadingData* shading = object->findAttribute<akDMD::ShadingData>();
    ASSERT_NE(shading, nullptr);
    // Per label: the triangle count and the material.
    using Shown = std::map<int, std::pair<int, const akMAT::Material*>>;
    auto shown = [&] {
        Shown out;
        // Keyed by label, so the order in which the items come does not matter. A geometry of
        // another type shows as -1 triangles and fails the comparison.
        for (akGR::DrawItem* item : w.items(object)) {
            auto* geometry = dynamic_cast<akGR::CompactMeshGeometry*>(item->geometry.get());
            out[item->label] = {geometry ? geometry->mesh->getNumTriangles() : -1, item->material.get()};
        }
        return out;
    };
    // Reads the shading data at the moment of the call, so the expected materials follow each edit
    // and undo without being stored.
    auto materialOf = [&](int i) -> const akMAT::Material* {
        return shading->getMaterialData(mesh->getSubObject(i))->getMaterial().get();
    };
    auto expected = [&](int first, int second) {
        return Shown{{0, {first, materialOf(0)}}, {1, {second, materialOf(1)}}};
    };
    // The first update has to deal with the pending model change and the new selection together;
    // the second has only the selection change and re-emits what was read before. A draw that kept
    // old mesh or shading data would show it in the items afterwards.
    auto selectAndClear = [&] {
        DrawWorld::select(*w.selection, {object});
        w.registry->update();
        w.selection->clear();
        w.registry->update();
    };
    w.registry->update();
    EXPECT_EQ(shown(), expected(1, 2));

    w.step([&] {
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        // Replaces the second sub-mesh, so the expected triangle counts go from 1 and 2 to 1 and
        // 5.
        mesh->setMesh(1, core_test::triangles(5));
        m.commit();
    });
    selectAndClear();
    EXPECT_EQ(shown(), expected(1, 5));

    w.step([&] {
        akDMD::TypedMod<akDMD::ShadingData> m(shading);
        // Gives the first sub-object a material record of its own. Until then both sub-objects
        // resolve to the same material, as the end of the test confirms.
        shading->getOrCreateMaterialData(mesh->getSubObject(0));
        m.commit();
    });
    selectAndClear();
    EXPECT_NE(materialOf(0), materialOf(1));
    EXPECT_EQ(shown(), expected(1, 5));

    // Another attribute's change: the same items stay.
    const std::vector<akGR::DrawItem*> before = w.items(object);
    w.step([&] {
        akDMD::Transform* transform = object->findAttribute<akDMD::Transform>();
        ASSERT_NE(transform, nullptr);
        vnLinear::AffineMatrix moved;
        moved.translateLocal(1, 2, 3);
        akDMD::TypedMod<akDMD::Transform> m(transform);
        transform->setMatrix(moved);
        m.commit();
    });
    w.registry->update();
    // Compares item pointers, so items emitted again would fail here even if they looked the same.
    EXPECT_EQ(w.items(object), before);

    // Undo the transform, the shading record, then the mesh.
    for (int second : {5, 5, 2}) {
        ASSERT_TRUE(w.undo());
        selectAndClear();
        EXPECT_EQ(shown(), expected(1, second));
    }
    // With the shading record undone, both sub-objects share one material again.
    EXPECT_EQ(materialOf(0), materialOf(1));
}

// Several objects, each in its own state: every draw gets the runs of its
// own object from both sets, whatever order the objects were made in.
TEST(MeshDraw, EachObjectGetsItsOwnSelectionAndCandidateRuns) {
    DrawWorld w;
    std::vector<akDMD::Object*> objects;
    for (int i = 0; i < 6; ++i) objects.push_back(w.meshObject({1})->object());
    const vnUtil::Color plain{0.5f, 0.5f, 0.7f, 0.2f};
    const vnUtil::Color selected{240 / 255.0f, 100 / 255.0f, 165 / 255.0f, 82 / 255.0f};
    const vnUtil::Color both{240 / 255.0f, 100 / 255.0f, 165 / 255.0f, 102 / 255.0f};
    const vnUtil::Color candidate{1, 1, 1, 10 / 255.0f};
    // Alpha alone tells the four states apart: 0.2, 82/255, 102/255 and 10/255 all differ.
    // Anything but exactly one item gives -1, which matches none of them.
    auto alphaOf = [&](akDMD::Object* object) {
        const std::vector<akGR::DrawItem*> items = w.items(object);
        return items.size() == 1 ? items[0]->color.alpha : -1.0f;
    };
    // Lets every draw emit once as plain, so the later colours can only come from the changes in
    // the sets.
    w.registry->update();
    {
        akDMG::SelectionSet::Batch batch(*w.selection);
        // Selected are 1, 2, 4 and 5, candidates are 2 and 3. Object 2 is in both sets, 0 is in
        // neither, and 4 and 5 have only a selection entry, so a run handed to the wrong object
        // would change an alpha.
        for (int i : {1, 2, 4}) batch.add(SelectionItem(objects[i]));
        batch.add(SelectionItem(objects[5], 0, 0));  // a part selects the object too
    }
    {
        akDMG::SelectionSet::Batch batch(*w.candidates);
        for (int i : {2, 3}) batch.add(SelectionItem(objects[i], 0, 0));
    }
    w.registry->update();
    const vnUtil::Color expected[] = {plain, selected, both, candidate, selected, selected};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(alphaOf(objects[i]), expected[i].alpha) << i;

    // Cleared again, every object is back to plain.
    w.selection->clear();
    w.candidates->clear();
    w.registry->update();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(alphaOf(objects[i]), plain.alpha) << i;
}

// A registry without a draw system keeps every change for its first update
// with one, however many come: each draw then emits once.
TEST(DocumentDraw, ChangesWithoutADrawSystemWaitForTheFirstUpdate) {
    DrawWorld w;
    akDMD::Object* a = w.probeObject();
    akDMD::Object* b = w.probeObject();
    w.registry->update();
    ASSERT_EQ(w.emissions(a), 1);
    // Takes the draw system out of the services while the registry and its draws live on, so
    // update() has nothing to emit into.
    w.services.base.info.remove<akGR::DrawSystem>();
    // Marks both draws again and again with an update each time. The changes must neither be lost
    // nor pile up into several emissions.
    for (int i = 0; i < 500; ++i) {
        w.registry->getObjectDraw(a)->markModified();
        w.registry->getObjectDraw(b)->markModified();
        w.registry->update();
    }
    EXPECT_EQ(w.emissions(a), 1);
    w.services.base.info.add(&w.drawSystem);
    w.registry->update();
    // The first emission plus a single one for all 500 rounds.
    EXPECT_EQ(w.emissions(a), 2);
    EXPECT_EQ(w.emissions(b), 2);
    // Nothing is pending any more, so this update must leave the count at 2.
    w.registry->update();
    EXPECT_EQ(w.emissions(a), 2);
}

// A one-cube document drawn through the registry into a 64 x 64 target:
// the cube covers the centre pixel and leaves the corners as they were.
class MeshDrawPicture : public gltest::GLTest {};

TEST_F(MeshDrawPicture, OneCubeDocumentShowsTheCubeAtTheCentre) {
    DrawWorld w;
    w.deviceContext.initialize();
    // Destroyed before the fixture, because it is declared later. The device context's pointer to
    // it is therefore cleared at the end of the test.
    akGR::FBOPool pool;
    w.deviceContext.fboPool = &pool;
    {
        // This reference and the render target live in the inner block, so they are let go before
        // the device context is finalized below.
        vn::Reference<akGR::Default3DScene> scene(
            new akGR::Default3DScene(0, &w.deviceContext, akGR::SceneOptions()));
        w.drawSystem.setScene(vn::Reference<akGR::Scene>(scene.get()));
        // Starts without sub-meshes; the box added in the next step is the only geometry.
        akDMD::Mesh* mesh = w.meshObject({});
        w.step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(mesh);
            mesh->addMesh(scenetest::box({-1, -1, -1}, {1, 1, 1}));
            m.commit();
        });
        vn::Reference<akGR::RenderTarget> target = w.drawSystem.createRenderTarget();
        for (int i = 0; i < 3; ++i) target->clearColor[i] = 1;
        target->clearColor[3] = 1;
        target->addViewport(new akGR::Viewport(scenetest::topCamera(gltest::kScreenSize, 4),
                                               vn::Reference<akGR::Scene>(scene.get())));
        w.drawSystem.addRenderTarget(target, true);

        // The order matters: the registry emits its items first, then the draw system draws them
        // into the bound screen target, and the pixels are read back last.
        auto frame = [&] {
            w.registry->update();
            gltest::view().bindScreen();
            w.drawSystem.draw();
            w.drawSystem.finish();
            return gltest::view().readBack();
        };
        auto pixel = [](const std::vector<unsigned char>& p, int x, int y) {
            // Four bytes per pixel, row by row. With a size of 64 the centre (32, 32) starts at
            // byte 4 * (32 * 64 + 32) = 8320 and the corner (63, 63) at 16380. The fourth byte is
            // left out of the comparison.
            const unsigned char* at = &p[4 * (y * gltest::kScreenSize + x)];
            return std::vector<int>{at[0], at[1], at[2]};
        };
        const std::vector<unsigned char> with = frame();
        w.step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(mesh);
            m.geometryChanged = false;
            mesh->setVisible(false);
            m.commit();
        });
        // The same scene with the mesh hidden serves as the reference picture, so the test needs
        // no exact colours: the centre must differ and the corners must match.
        const std::vector<unsigned char> without = frame();
        const int last = gltest::kScreenSize - 1, centre = gltest::kScreenSize / 2;
        EXPECT_NE(pixel(with, centre, centre), pixel(without, centre, centre));
        for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
            EXPECT_EQ(pixel(with, x, y), pixel(without, x, y)) << x << ", " << y;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // The target is removed and the registry destroyed while the draw system still has its
        // scene; the scene is detached last. Setting the registry to null keeps the fixture's
        // destructor from destroying it again.
        w.drawSystem.removeRenderTarget(target);
        w.registry->destroy();
        w.registry = nullptr;
        w.drawSystem.setScene(vn::Reference<akGR::Scene>());
    }
    w.deviceContext.fboPool = nullptr;
    w.deviceContext.finalize();
}

// The open document makes the registry, publishes it, draws a mesh object
// added by an operation at the operation's end and re-emits it when the
// selection changes; a replaced document takes its registry along.
TEST(DocumentDrawInTheShell, AnOperationsMeshIsDrawnAtItsEnd) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app{&images, &factory, new app_test::Timers, 1};
    ASSERT_TRUE(app.newDocument());
    akUI::Document& document = *app.getCurrentDocument();
    // Borrowed from the document, so it must not be used after the document is replaced at the end
    // of the test.
    DocumentDraw* registry = document.getDocumentDraw();
    ASSERT_NE(registry, nullptr);

    akDMD::Mesh* mesh = nullptr;
    {
        // The operation lasts as long as this block. Inside it the current call information leads
        // to this document's registry.
        akUI::Context operation(&app, akUI::Context::Transacted);
        EXPECT_EQ(akSupport::CallInfo::current().get<DocumentDraw>(), registry);
        mesh = akDMD::MeshClass::createMesh();
        document.getDataModel()->addObject(mesh->object());
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        mesh->addMesh(scenetest::box({0, 0, 0}, {1, 1, 1}));
        m.commit();
    }
    // The test has not called update() itself, so the draw data found here comes from the
    // operation's end.
    ObjectDraw* draw = registry->getObjectDraw(mesh->object());
    ASSERT_NE(draw, nullptr);
    ASSERT_NE(draw->getDrawData(), nullptr);
    // Reads through the same draw pointer both times, so a changed alpha means that the existing
    // draw emitted again.
    auto colorOf = [&] {
        vn::vector<akGR::DrawItem*> items = draw->getDrawData()->getItems();
        EXPECT_EQ(items.size(), 1);
        return items.empty() ? -1.0f : items[0]->color.alpha;
    };
    EXPECT_EQ(colorOf(), 0.2f);
    EXPECT_GT(registry->getId(), 0);
    {
        akUI::Context operation(&app, akUI::Context::Transacted);
        DrawWorld::select(*document.getSelection(), {mesh->object()});
    }
    // The alpha of a mesh that is selected but not a candidate, up from the plain 0.2.
    EXPECT_EQ(colorOf(), 82 / 255.0f);
    // Between operations no call information is in force: nothing throws.
    EXPECT_NO_THROW(akDMG::SelectionSet().getDocumentDraw());
    // Marked by hand outside an operation, so the update has real work to do while no call
    // information is in force.
    registry->setModified();
    EXPECT_NO_THROW(registry->update());

    // Replaces the first document. The registry, draw and mesh pointers taken above belong to it
    // and are not used from here on.
    ASSERT_TRUE(app.newDocument());
    EXPECT_NE(app.getCurrentDocument()->getDocumentDraw(), nullptr);
}
