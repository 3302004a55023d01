/*
 * Checks how a sliced model is turned into draw items: which colours are read from the colour
 * script, which draw class an object gets, and which caps, outlines and walls a slice set shows. A
 * FabWorld supplies the document, registry and selection sets, a SliceSet is cut with hand-made
 * slices, and PartMeshes supply meshes whose addresses tell later which part an item belongs to.
 * Items are built when the registry updates, so a test changes the model, the selection or the
 * colours first, updates, and then reads the items. The colour table is shared between worlds, so
 * a read made for one draw shows in another.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Application/DMG/akDMGFabAssemblyDraw.h"
#include "Application/DMG/akDMGFabDraws.h"
#include "Application/DMG/akDMGFabSlicesDraw.h"
#include "Application/DMG/akDMGMeshDraw.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "FabDrawSupport.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Resources/akRESLoader.h"

namespace fab_slices_draw_test {
namespace {

using akDMG::FabColorTable;
using akDMG::FabSlicesDraw;
using akDMG::SelectionItem;
using namespace fabdraw_test;

// The slices draw of the world's slice-set object.
FabSlicesDraw* slicesDraw(FabWorld& w, akDMD::Object* object) {
    // Null when the object has no draw or one of another class. The callers update the registry
    // first, because the draw is looked up there and not made here, and they assert the result
    // before using it.
    return dynamic_cast<FabSlicesDraw*>(w.registry->getObjectDraw(object));
}

// --- colours ------------------------------------------------------------------------

TEST(FabColors, TheFifteenKeysFillTheTableAndAMissingEntryKeepsItsColour) {
    FabWorld w;
    const vnUtil::Color before{0.5f, 0.5f, 0.5f, 0.5f};
    // Grey in every channel is the marker for an entry that was not read: an entry that still
    // equals it afterwards was left alone by the read.
    paintTable(before);
    akDMG::readFabColors(akDMG::FabColors::Slices);
    // The fixture numbers its colours like the table, so entry i must hold colour i. An entry
    // filled from its neighbour's key fails under its own key name.
    for (int i = 0; i < FabColorTable::SliceColorCount; ++i)
        EXPECT_TRUE(sameColor(akDMG::fabColorTable().slice[i], fixtureColor(i))) << FabColorTable::key(i);
    EXPECT_TRUE(sameColor(akDMG::fabColorTable().prepMesh, before)) << "the slices read leaves it";
    akDMG::readFabColors(akDMG::FabColors::PrepMesh);
    // The prepared mesh's colour comes after the slice colours, as number 14 counted from zero,
    // and has a read of its own. The first read must not fill it and the second must.
    EXPECT_TRUE(sameColor(akDMG::fabColorTable().prepMesh, fixtureColor(14)));

    // Entries that are no colour keep what the table held: each case puts
    // something else under "sliceCapColor" and leaves out the other keys.
    const struct {
        const char* name;
        std::string script;  // empty: no file at all
    } cases[] = {
        {"missing key", colorScript({{"sliceSideColor", "array(0, 0, 0, 1)"}})},
        {"short array", colorScript({{"sliceCapColor", "array(1, 1, 1)"}})},
        {"text in the array", colorScript({{"sliceCapColor", "array(1, \"one\", 1, 1)"}})},
        {"not an array", colorScript({{"sliceCapColor", "1"}})},
        {"root not a dictionary", "plist(array(1, 2, 3, 4))\n"},
        {"no plist", "-- nothing\n"},
        {"no file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Painted again for each case, since the table outlives the loop pass and would otherwise
        // carry over what the previous case left in it.
        paintTable(before);
        // An empty script stands for a missing file, so the file is deleted. Writing the empty
        // text instead would leave a file that can be opened, which is a different case.
        if (c.script.empty())
            std::filesystem::remove(w.dmgFolder() + "/Fab.lua");
        else
            w.writeColors(c.script);
        // The capture starts before both reads and ends after them, so the text holds what either
        // one reported, and the report stays out of the test's own output.
        testing::internal::CaptureStderr();
        akDMG::readFabColors(akDMG::FabColors::Slices);
        akDMG::readFabColors(akDMG::FabColors::PrepMesh);
        const std::string said = testing::internal::GetCapturedStderr();
        // The cap entry is checked and not the whole table, because the first case does supply a
        // valid "sliceSideColor", which the read may take over.
        EXPECT_TRUE(sameColor(akDMG::fabColorTable().slice[FabColorTable::SliceCap], before));
        EXPECT_TRUE(sameColor(akDMG::fabColorTable().prepMesh, before));
        if (c.script.empty()) {
            // Just the missing file has to be reported by name here. What the other cases print is
            // not tested.
            EXPECT_NE(said.find("Fab.lua"), std::string::npos) << said;
        }
    }
}

// The colour under "sliceCapColor" becomes the cap shader's; a draw made
// later reads the file again, keeps the shaders of the earlier draw as
// they were, and both draws outline in the later colours.
TEST(FabColors, EachSlicesDrawReadsTheFileAndAllShareTheLatestRead) {
    FabWorld w(colorScript(
        {{"sliceCapColor", "array(0.2, 0.4, 0.6, 0.5)"}, {"primaryLineColor", "array(0.25, 0.5, 0.75, 1)"}}));
    SliceSet first(w, 0.5, akDMD::FabSliceParams::Stacked);
    PartMeshes meshes;
    // One slice with one part is the smallest cut that has a cap shader and outlines to look at.
    // The part's meshes are used by both slice sets, so one outline address finds the items of
    // either.
    first.cut(w, {labelledSlice("Z", identityFrame(), 0.0, 1)}, {tessellationList({meshes.tessellation()})});
    w.registry->update();
    FabSlicesDraw* a = slicesDraw(w, first.object);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(
        sameColor(a->getShader(FabSlicesDraw::SliceCap)->color, vnUtil::Color{0.2f, 0.4f, 0.6f, 0.5f}));

    w.writeColors(
        colorScript({{"sliceCapColor", "array(1, 0, 0, 1)"}, {"primaryLineColor", "array(0, 1, 0, 1)"}}));
    SliceSet second(w, 0.5, akDMD::FabSliceParams::Stacked);
    second.cut(w, {labelledSlice("Z", identityFrame(), 0.0, 1)}, {tessellationList({meshes.tessellation()})});
    w.registry->update();
    FabSlicesDraw* b = slicesDraw(w, second.object);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(sameColor(b->getShader(FabSlicesDraw::SliceCap)->color, vnUtil::Color{1, 0, 0, 1}));
    // The first draw's shader must still hold the colour of the first file: making the second draw
    // read the table anew but did not touch shaders that already existed.
    EXPECT_TRUE(
        sameColor(a->getShader(FabSlicesDraw::SliceCap)->color, vnUtil::Color{0.2f, 0.4f, 0.6f, 0.5f}));
    // Nothing in the first slice set changed, so its draw is marked by hand. The update then makes
    // its items again, and these take the line colour from the table as it is now.
    a->markModified();
    w.registry->update();
    for (akDMD::Object* object : {first.object, second.object}) {
        int outlines = 0;
        for (akGR::DrawItem* item : w.items(object))
            if (meshOf(item) == meshes.outline.get()) {
                ++outlines;
                EXPECT_TRUE(sameColor(item->color, vnUtil::Color{0, 1, 0, 1}));
            }
        // One outline per cap of the single part, so two. The count also makes the loop fail when
        // it met no outline and therefore compared no colour.
        EXPECT_EQ(outlines, 2);
    }
}

// --- registration -------------------------------------------------------------------

template <class M>
int listeners(akSupport::Broadcaster& bus) {
    // Counts the handlers connected to the signal of message M by walking its linked list of
    // connections. An empty list has a null head and gives 0.
    int count = 0;
    for (vnRTB::Connection* c = bus.getSignal<M>(0).head; c; c = c->next) ++count;
    return count;
}

// Each bus gets the two listeners once; the resource listener has the
// loader read "FabDMG.lua" of its DMG folder.
TEST(FabDrawHooks, ConnectOncePerBusAndAgainOnANewBus) {
    fabobj_test::PresetFolder bundle("");
    const std::string dmg = bundle.folder.path() + "/Data/Resources/DMG";
    // The folders have to exist before the file is written, as an output stream creates a file but
    // no directories. The stream is a temporary, so the script is closed and on disk when the
    // statement ends.
    std::filesystem::create_directories(dmg);
    std::ofstream(dmg + "/FabDMG.lua")
        << "createResourceLibrary({ ResourceLibrary = \"FabProbe\" }, \"resource\", "
           "{}, {}, {}, {})\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A new bus in each round. If the hooks remembered in one global flag that they had
        // connected, the second bus would end up with no listeners and the counts below would be
        // 0.
        akSupport::Broadcaster bus;
        akSupport::CallInfo info;
        info.add(&bus);
        akSupport::CallInfo::setProvider([&info]() -> const akSupport::CallInfo& { return info; });
        akDMG::initModule();
        // Runs after initModule on the same bus. The counts of one below hold for the two calls
        // together, so the pair must not connect a listener twice.
        akDMG::initializeFabDraws();
        EXPECT_EQ(listeners<akDMG::RegisterObjectDrawMsg>(bus), 1);
        EXPECT_EQ(listeners<akRES::ReadResourceFilesMsg>(bus), 1);
        akRES::ReadResourceFilesMsg read(&bundle.loader);
        bus.broadcast(read);
        EXPECT_NE(bundle.loader.findLibrary(vnString::CString("FabProbe")), nullptr);
        // The provider refers to the local info, which points at the local bus. It is taken out
        // before both go out of scope, or later code would reach a dead object through it.
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    }
}

// The message gives slice sets the slices draw and prepared meshes theirs;
// other objects keep what they had; each of two documents gets its own.
TEST(FabDrawHooks, TheMessageRegistersTheFactoriesOfBothFabricationClasses) {
    FabWorld w;
    SliceSet set(w, 0.5, akDMD::FabSliceParams::Stacked);
    akDMD::Mesh* prepared = w.makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
    akDMD::Mesh* plain = w.meshObject({1});
    w.registry->update();
    EXPECT_NE(dynamic_cast<FabSlicesDraw*>(w.registry->getObjectDraw(set.object)), nullptr);
    EXPECT_NE(dynamic_cast<akDMG::FabPrepMeshDraw*>(w.registry->getObjectDraw(prepared->object())), nullptr);
    EXPECT_NE(dynamic_cast<akDMG::MeshDraw*>(w.registry->getObjectDraw(plain->object())), nullptr);
    akDMD::Object* pipeline = set.params->object();
    // The object that holds the slice parameters is in the same document but gets no draw, which
    // shows that a draw depends on the object's class.
    EXPECT_EQ(w.registry->getObjectDraw(pipeline), nullptr);

    // The first world stays alive beside this one, so the two registries hold their draws at the
    // same time and comparing the two addresses means something.
    FabWorld other;
    SliceSet otherSet(other, 0.5, akDMD::FabSliceParams::Stacked);
    other.registry->update();
    akDMG::ObjectDraw* second = other.registry->getObjectDraw(otherSet.object);
    EXPECT_NE(dynamic_cast<FabSlicesDraw*>(second), nullptr);
    EXPECT_NE(second, w.registry->getObjectDraw(set.object));
}

// --- the walk and the lookup --------------------------------------------------------

TEST(FabSlicesMeshIterator, EveryPartOnceAcrossEmptySlices) {
    FabWorld w;
    SliceSet set(w, 0.5, akDMD::FabSliceParams::Stacked);
    PartMeshes meshes;
    const auto s0 = labelledSlice("Z", identityFrame(), 0.0, 2);
    const auto s1 = labelledSlice("Z", identityFrame(), 1.0, 0);
    const auto s2 = labelledSlice("Z", identityFrame(), 2.0, 1);
    const auto t00 = meshes.tessellation(), t01 = meshes.tessellation(), t20 = meshes.tessellation();
    // The middle slice has neither parts nor tessellations. The walk must step over it and go from
    // position (0, 1) straight to (2, 0), keeping the slice's own index instead of counting the
    // slices it visited.
    set.cut(w, {s0, s1, s2}, {tessellationList({t00, t01}), {}, tessellationList({t20})});

    std::vector<std::pair<int, int>> positions;
    std::vector<akDMD::FabPartTessellation*> found;
    for (akDMG::FabSlicesMeshIterator it(set.slices); it.isValid(); it.next()) {
        positions.push_back({it.sliceIndex(), it.partIndex()});
        found.push_back(it.tessellation().get());
        EXPECT_EQ(it.subObject(), set.slices->getSubObject(it.sliceIndex()));
    }
    EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {2, 0}}));
    EXPECT_EQ(found, (std::vector<akDMD::FabPartTessellation*>{t00.get(), t01.get(), t20.get()}));

    const akDMG::FabPartTessellationMap map(set.slices);
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.find(s0->parts[0]).get(), t00.get());
    EXPECT_EQ(map.find(s0->parts[1]).get(), t01.get());
    EXPECT_EQ(map.find(s2->parts[0]).get(), t20.get());
    // A part that belongs to none of the slices gives a null pointer, so a caller can look up a
    // part without knowing whether it was tessellated.
    EXPECT_EQ(map.find(boost::shared_ptr<corvel::part_t>(new corvel::part_t(4, 0.02))).get(), nullptr);

    // No slices at all: the walk starts at its end.
    SliceSet none(w, 0.5, akDMD::FabSliceParams::Stacked);
    EXPECT_FALSE(akDMG::FabSlicesMeshIterator(none.slices).isValid());
    EXPECT_EQ(akDMG::FabPartTessellationMap(none.slices).size(), 0);
}

// --- the slices draw ----------------------------------------------------------------

// Two slices: "Z" at depth 0.25 along z with parts A (largest group) and B
// (another group, with an error), and "Y" at depth 1.5 along y with part C
// (largest group, with an error). Stock 0.5 thick.
struct TwoSlices {
    // Declared before the slice set, whose initializer already uses it. Members are destroyed in
    // reverse order, so the world also outlives the set.
    FabWorld w;
    SliceSet set{w, 0.5, akDMD::FabSliceParams::Stacked};
    PartMeshes a, b, c;
    boost::shared_ptr<corvel::slice_t> z = labelledSlice("Z", identityFrame(), 0.25, 2);
    boost::shared_ptr<corvel::slice_t> y =
        labelledSlice("Y", fab_test::secondFamily(identityFrame()), 1.5, 1);

    TwoSlices() {
        // The errors are put on the parts before the cut hands the slices to the set.
        z->parts[1]->errors.push_back(boost::shared_ptr<corvel::error_t>(new TestError));
        y->parts[0]->errors.push_back(boost::shared_ptr<corvel::error_t>(new TestError));
        // The last argument lists the connected groups: A and C form group 0 with two parts, B
        // alone is group 1. That makes group 0 the largest, and it is why B, although it has an
        // error, is drawn as a part outside the group.
        set.cut(
            w, {z, y},
            {tessellationList({a.tessellation(), b.tessellation()}), tessellationList({c.tessellation()})},
            {{z->parts[0], y->parts[0]}, {z->parts[1]}});
    }
};

TEST(FabSlicesDraw, ItemsByPartSliceFamilyAndState) {
    TwoSlices f;
    FabWorld& w = f.w;
    // The cap shaders expected below rest on group 0 being the largest, so the test stops here if
    // it is not.
    ASSERT_EQ(f.set.slices->largestComponent(), 0);
    w.registry->update();
    FabSlicesDraw* draw = slicesDraw(w, f.set.object);
    ASSERT_NE(draw, nullptr);

    // Expected placements: slice "Z" lies at z 0.25, caps 0.25 above and
    // below; slice "Y" has axes x, z and normal y at y 1.5.
    const vnLinear::Vector X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    const vnLinear::AffineMatrix zSlice = rows(X, Y, Z, {0, 0, 0.25});
    // Caps lie half the stock thickness to either side of the slice. With stock 0.5 that is 0.25 +
    // 0.25 = 0.5 and 0.25 - 0.25 = 0 here, and 1.5 + 0.25 = 1.75 and 1.5 - 0.25 = 1.25 for "Y".
    const vnLinear::AffineMatrix zCaps[2] = {rows(X, Y, Z, {0, 0, 0.5}), rows(X, Y, Z, {0, 0, 0})};
    const vnLinear::AffineMatrix ySlice = rows(X, Z, Y, {0, 1.5, 0});
    const vnLinear::AffineMatrix yCaps[2] = {rows(X, Z, Y, {0, 1.75, 0}), rows(X, Z, Y, {0, 1.25, 0})};
    struct Part {
        const PartMeshes* meshes;
        int slice;
        const vnLinear::AffineMatrix* placement;
        const vnLinear::AffineMatrix* caps;
        int capShader;
        bool second;
    };
    // Being outside the largest group wins over having an error: B has both and gets the component
    // cap. C is in the group, so its error shows.
    const Part parts[] = {
        {&f.a, 0, &zSlice, zCaps, FabSlicesDraw::SliceCap, false},
        {&f.b, 0, &zSlice, zCaps, FabSlicesDraw::ComponentCap, false},  // errors, but outside the group
        {&f.c, 1, &ySlice, yCaps, FabSlicesDraw::ErrorCap, true},
    };

    // Each slice goes through the four combinations of candidate and selected. In the two middle
    // rows the slices differ, so a state applied to the whole set instead of one slice is noticed.
    const struct {
        bool zCandidate, zSelected, yCandidate, ySelected;
    } states[] = {{false, false, false, false},
                  {true, false, false, true},
                  {false, true, true, false},
                  {true, true, true, true}};
    for (const auto& state : states) {
        SCOPED_TRACE(testing::Message() << "z " << state.zCandidate << state.zSelected << " y "
                                        << state.yCandidate << state.ySelected);
        w.selection->clear();
        w.candidates->clear();
        {
            // The batches end at the closing brace, so both sets are complete before the registry
            // updates and the items are read.
            akDMG::SelectionSet::Batch selected(*w.selection);
            akDMG::SelectionSet::Batch candidates(*w.candidates);
            for (int s : {0, 1}) {
                const akDMD::SubObject key = f.set.slices->getSubObject(s);
                const SelectionItem item(key.object, key.index1, key.index2);
                if (s == 0 ? state.zSelected : state.ySelected) selected.add(item);
                if (s == 0 ? state.zCandidate : state.yCandidate) candidates.add(item);
            }
        }
        w.registry->update();
        const std::vector<akGR::DrawItem*> items = w.items(f.set.object);
        EXPECT_EQ(items.size(), 3u * 6u) << "two caps, two outlines and two walls per part";
        std::map<std::string, int> seen;
        for (const Part& part : parts) {
            const bool candidate = part.slice == 0 ? state.zCandidate : state.yCandidate;
            const bool selected = part.slice == 0 ? state.zSelected : state.ySelected;
            // Each family has four line colours in a row: plain, candidate, selected, both.
            // Candidate adds 1 and selected adds 2, so slice "Y" when just selected uses
            // SecondaryLine + 2, and with both states SecondaryLine + 3.
            const int outline = (part.second ? FabColorTable::SecondaryLine : FabColorTable::PrimaryLine) +
                                (candidate ? 1 : 0) + (selected ? 2 : 0);
            for (akGR::DrawItem* item : items) {
                const vnGeom::CompactMesh* mesh = meshOf(item);
                std::string kind;
                if (mesh == part.meshes->face.get()) kind = "cap";
                if (mesh == part.meshes->outline.get()) kind = "outline";
                if (mesh == part.meshes->sides[0].get() || mesh == part.meshes->sides[1].get()) kind = "side";
                // The item belongs to another part, whose own pass of the outer loop checks it.
                // The totals after the loops make sure that no kind was missed.
                if (kind.empty()) continue;
                SCOPED_TRACE(kind + " of slice " + std::to_string(part.slice));
                ++seen[kind];
                // The label carries the slice index. It is what a hit hands back and what
                // getSelectionItem turns into a slice further down.
                EXPECT_EQ(item->label, part.slice);
                EXPECT_EQ(std::string(item->name.c_str()), "FabSlices");
                EXPECT_TRUE(item->pickable);
                EXPECT_EQ(item->layer, 0);
                EXPECT_EQ(item->itemProperty, 0);
                if (kind == "cap") {
                    EXPECT_TRUE(matricesNear(item->transform, part.caps[0]) ||
                                matricesNear(item->transform, part.caps[1]));
                    EXPECT_EQ(item->shader.get(), draw->getShader(part.capShader).get());
                    // A cap takes its colour from the shader, so the item's own colour stays
                    // white. Outlines are the reverse: no shader, and the colour on the item.
                    EXPECT_TRUE(sameColor(item->color, vnUtil::Color{1, 1, 1, 1}));
                    EXPECT_TRUE(item->subitem);
                } else if (kind == "outline") {
                    EXPECT_TRUE(matricesNear(item->transform, part.caps[0]) ||
                                matricesNear(item->transform, part.caps[1]));
                    EXPECT_EQ(item->shader.get(), nullptr);
                    EXPECT_TRUE(sameColor(item->color, fixtureColor(outline))) << FabColorTable::key(outline);
                    EXPECT_EQ(item->drawnSeparately, candidate || selected);
                } else {
                    // Walls span the thickness and sit at the slice's own placement, where caps
                    // and outlines are moved by half the stock.
                    EXPECT_TRUE(matricesNear(item->transform, *part.placement));
                    // Shaders come in pairs, a cap and the wall that goes with it one slot later.
                    EXPECT_EQ(item->shader.get(), draw->getShader(part.capShader + 1).get());
                }
            }
            // Both caps: one above and one below.
            std::set<double> capHeights;
            // Row 3 of the matrix is the position. The slice normal is z for "Z" and y for "Y", so
            // that component is the cap's height. Two different heights prove the caps are not
            // both on one side, which the either-or check above would accept.
            for (akGR::DrawItem* item : items)
                if (meshOf(item) == part.meshes->face.get())
                    capHeights.insert(item->transform.m[3][part.second ? 1 : 2]);
            EXPECT_EQ(capHeights.size(), 2u);
        }
        EXPECT_EQ(seen["cap"], 6);
        EXPECT_EQ(seen["outline"], 6);
        EXPECT_EQ(seen["side"], 6);
    }

    // The shaders' colours are the six first entries of the table.
    for (int slot = 0; slot < FabSlicesDraw::ShaderCount; ++slot)
        EXPECT_TRUE(sameColor(draw->getShader(slot)->color, fixtureColor(slot))) << slot;
    // Lit from the slicing frame's third and second axes.
    EXPECT_NEAR(draw->getShader(0)->lightAxis0.z, 1, 1e-12);
    // The slicing frame is the identity, so its third axis is z and its second is y, and those
    // components are 1.
    EXPECT_NEAR(draw->getShader(0)->lightAxis1.y, 1, 1e-12);

    // A hit's label names the slice; an unknown label names nothing.
    const akDMD::SubObject key = f.set.slices->getSubObject(1);
    EXPECT_EQ(draw->getSelectionItem(akGR::HitRecord{draw, 0, 1, true}),
              SelectionItem(key.object, key.index1, key.index2));
    // The set has slices 0 and 1, so label 7 must give an item without an object rather than an
    // index past the end.
    EXPECT_EQ(draw->getSelectionItem(akGR::HitRecord{draw, 0, 7, true}).object, nullptr);

    // Hidden: what it showed goes; shown again: back.
    for (bool visible : {false, true}) {
        // Hiding comes first and showing second, so the second pass proves that the 3 x 6 = 18
        // items are built again after having been dropped.
        w.step([&] {
            akDMD::TypedMod<akDMD::FabSlices> m(f.set.slices);
            f.set.slices->setVisible(visible);
            m.commit();
        });
        w.registry->update();
        EXPECT_EQ(w.items(f.set.object).size(), visible ? 18u : 0u);
    }
}

// Parts without a tessellation, slices whose part list is empty while
// tessellations are listed, and a set without slices draw nothing for
// themselves and leave the others alone.
TEST(FabSlicesDraw, MissingPartsAndTessellationsDrawNothingForThem) {
    FabWorld w;
    SliceSet set(w, 0.5, akDMD::FabSliceParams::Stacked);
    w.registry->update();
    EXPECT_EQ(w.items(set.object).size(), 0u) << "before slicing";

    PartMeshes kept, orphan;
    const auto partless = labelledSlice("Z", identityFrame(), 0.0, 0);
    const auto holes = labelledSlice("Z", identityFrame(), 1.0, 3);
    // The first slice has a tessellation but no part to go with it. The second has three parts and
    // two entries: null for the first, a real one for the second, and none for the third. One part
    // in the whole set can be drawn.
    set.cut(w, {partless, holes},
            {tessellationList({orphan.tessellation()}), tessellationList({nullptr, kept.tessellation()})});
    w.registry->update();
    std::set<const vnGeom::CompactMesh*> meshes;
    // A set of meshes, not of items: the two caps share one face and the two outlines one outline
    // mesh, so the six items of the part come down to four addresses.
    for (akGR::DrawItem* item : w.items(set.object)) meshes.insert(meshOf(item));
    EXPECT_EQ(meshes, (std::set<const vnGeom::CompactMesh*>{kept.face.get(), kept.outline.get(),
                                                            kept.sides[0].get(), kept.sides[1].get()}));
}

}  // namespace
}  // namespace fab_slices_draw_test
