/*
 * Exercises FabSlices, which takes over cut slices in reset and links them to generators. In
 * Stacked mode there is one generator per slice; in Interlocked mode there is one per depths1 and
 * depths2 entry, linked to the slice of its family at that position. The parameters must therefore
 * have their mode and depths before reset runs. Further tests follow the keys that name a slice
 * through its generator, the grouping of part tessellations, undo, saving and reading, and
 * placement. The last one feeds in slices made by the real slicer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "FabTestSupport.h"
#include "support/corvel_shapes.h"

namespace slice_set_test {
namespace {

using namespace fab_test;
using akDMD::TypedMod;
using Generator = FabSlices::Generator;
using SlicePtr = boost::shared_ptr<corvel::slice_t>;

// The mode change needs a record around it; callers do this before reset, which picks the kind of
// generators by mode.
void setMode(FabSliceParams& p, FabSliceParams::Mode mode) {
    TypedMod<FabSliceParams> m(&p);
    p.setMode(mode);
    m.commit();
}

// Returns plain pointers in the set's order, so that tests can compare identity across resets.
// They own nothing and may dangle once the set has replaced its generators.
std::vector<Generator*> generatorsOf(const FabSlices& set) {
    std::vector<Generator*> out;
    for (const auto& g : set.generators()) out.push_back(g.get());
    return out;
}

corvel::mat_t<3> identityFrame() { return slicerFrame(vnLinear::AffineMatrix::Identity); }

// Three depths1 entries and two depths2 entries; the first-family slices
// hit 0.25 and 0.75 but not 0.5, the second family hits 1.5 and 2.5, and a
// stray second-family slice at 0.5 matches no depths2 entry.
struct Interlocked : Pipeline {
    Interlocked() {
        setMode(*params, FabSliceParams::Interlocked);
        params->depths1.assign(list({0.25, 0.5, 0.75}));
        params->depths2.assign(list({1.5, 2.5}));
    }
    std::vector<SlicePtr> cut() const {
        const corvel::mat_t<3> f = identityFrame();
        // The order fixes the slice indices used below: 0 and 1 are first family, 2 and 3 second
        // family, and 4 is the stray one.
        return {slice(f, 0.25), slice(f, 0.75), slice(secondFamily(f), 1.5), slice(secondFamily(f), 2.5),
                slice(secondFamily(f), 0.5)};
    }
};

TEST(SliceSet, AStackedRunGivesOneGeneratorPerSlice) {
    Pipeline f;
    setMode(*f.params, FabSliceParams::Stacked);
    const double positions[] = {-1.0, 0.25, 0.5, 2.0, 3.75};
    std::vector<SlicePtr> slices;
    for (double at : positions) slices.push_back(slice(identityFrame(), at, 2));
    FabSlices::PartList parts, biscuits{boost::shared_ptr<corvel::part_t>(new corvel::part_t(4, 0.02))};
    FabSlices::PartToSlice map;
    for (const SlicePtr& s : slices)
        for (const auto& part : s->parts) parts.push_back(part), map[part] = s;
    // reset empties the containers it is given, so the slices are copied and the first part is
    // kept here for the comparisons afterwards.
    const std::vector<SlicePtr> given = slices;
    const auto firstPart = parts[0];

    f.slices->reset(slices, parts, biscuits, map);
    EXPECT_TRUE(slices.empty());
    EXPECT_TRUE(parts.empty());
    EXPECT_TRUE(biscuits.empty());
    EXPECT_TRUE(map.empty());

    ASSERT_EQ(f.slices->numSlices(), 5);
    EXPECT_EQ(f.slices->getParts().size(), 10u);
    EXPECT_EQ(f.slices->getBiscuits().size(), 1u);
    EXPECT_EQ(f.slices->sliceOf(firstPart), given[0]);
    const std::vector<Generator*> generators = generatorsOf(*f.slices);
    ASSERT_EQ(generators.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.slices->getSlice(i), given[i]);
        EXPECT_EQ(f.slices->stackedDepths()[i], positions[i]);
        EXPECT_EQ(generators[i]->index(), i);
        EXPECT_EQ(generators[i]->sliceIndex(), i);
        // No depths1 or depths2 entry stands behind a stacked generator, so value() is null and
        // the position is found in stackedDepths.
        EXPECT_EQ(generators[i]->value(), nullptr);
        EXPECT_EQ(generators[i]->position(), positions[i]);
        EXPECT_EQ(f.slices->partTessellations(i).size(), 0);
        const akDMD::SubObject key = f.slices->getSubObject(i);
        EXPECT_EQ(key.object, f.object);
        EXPECT_EQ(f.slices->sliceIndex(key), i);
        EXPECT_TRUE(f.slices->hasSlice(key));
        // The families exist for interlocked slices; a stacked slice is not counted as first
        // family even though it lies in the unturned frame.
        EXPECT_FALSE(f.slices->isFirstFamily(key));
    }
    // Index 5 is one past the last slice and yields a key without an object.
    EXPECT_EQ(f.slices->getSubObject(5).object, nullptr);
}

TEST(SliceSet, AnInterlockedRunLinksEachEntryToTheSliceOfItsFamily) {
    Interlocked f;
    resetWith(*f.slices, f.cut());
    const std::vector<Generator*> g = generatorsOf(*f.slices);
    ASSERT_EQ(g.size(), 5u);
    // Generators come in list order, three for depths1 and then two for depths2, and index()
    // restarts at 0 for the second list. The entry 0.5 gets -1 because the slice at 0.5 belongs to
    // the other family; 0.25 finds slice 0, 0.75 slice 1, 1.5 slice 2 and 2.5 slice 3.
    const int expectedIndex[] = {0, 1, 2, 0, 1};
    const int expectedSlice[] = {0, -1, 1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g[i]->value(), i < 3 ? &f.params->depths1 : &f.params->depths2);
        EXPECT_EQ(g[i]->index(), expectedIndex[i]);
        EXPECT_EQ(g[i]->sliceIndex(), expectedSlice[i]);
    }
    EXPECT_EQ(f.slices->stackedDepths().size(), 0);
    // The stray slice at 0.5 (index 4) has no generator and so no key.
    EXPECT_EQ(f.slices->generatorOfSlice(4), nullptr);
    EXPECT_EQ(f.slices->getSubObject(4).object, nullptr);
    for (int s = 0; s < 4; ++s) {
        const akDMD::SubObject key = f.slices->getSubObject(s);
        EXPECT_EQ(f.slices->sliceIndex(key), s);
        EXPECT_EQ(f.slices->isFirstFamily(key), s < 2);
    }
    // A key whose generator is gone, or of another object, names nothing.
    akDMD::SubObject otherObject = f.slices->getSubObject(0);
    // Just an address that differs from the set's object. The rest of the key still matches a live
    // generator, so the object alone must make it stale.
    otherObject.object = reinterpret_cast<akDMD::Object*>(f.params);
    for (const akDMD::SubObject& stale : {akDMD::SubObject{f.object, 1 << 30, 0}, otherObject}) {
        EXPECT_EQ(f.slices->sliceIndex(stale), -1);
        EXPECT_FALSE(f.slices->hasSlice(stale));
        EXPECT_FALSE(f.slices->isFirstFamily(stale));
    }
}

TEST(SliceSet, TheSameCountsKeepTheGeneratorsAndAChangedCountReplacesThem) {
    Interlocked f;
    resetWith(*f.slices, f.cut());
    const std::vector<Generator*> before = generatorsOf(*f.slices);
    const akDMD::SubObject key = f.slices->getSubObject(0);

    // Moved entries, same counts: the same objects, linked anew.
    f.params->depths1.assign(list({0.75, 0.6, 0.25}));
    // The slices lie where they did before, so 0.75 now finds slice 1, 0.6 finds none and 0.25
    // finds slice 0.
    resetWith(*f.slices, f.cut());
    EXPECT_EQ(generatorsOf(*f.slices), before);
    EXPECT_EQ(before[0]->sliceIndex(), 1);
    EXPECT_EQ(before[1]->sliceIndex(), -1);
    EXPECT_EQ(before[2]->sliceIndex(), 0);
    EXPECT_EQ(f.slices->sliceIndex(key), 1);  // the key follows its generator

    // Ids, not addresses: a new generator may take a freed one's place.
    auto ids = [&]() {
        std::set<std::uint32_t> out;
        for (Generator* g : generatorsOf(*f.slices)) out.insert(g->id());
        return out;
    };
    // The first round shrinks depths1 from three entries to one, the second shrinks depths2 from
    // two to one. A change in either list replaces the generators of both, so no id may survive a
    // round.
    for (int which = 1; which <= 2; ++which) {
        SCOPED_TRACE(which);
        const std::set<std::uint32_t> kept = ids();
        (which == 1 ? f.params->depths1 : f.params->depths2).assign(list({0.25}));
        resetWith(*f.slices, f.cut());
        const std::set<std::uint32_t> now = ids();
        // Without this the loop below would pass on an empty set.
        EXPECT_FALSE(now.empty());
        for (std::uint32_t id : now) EXPECT_EQ(kept.count(id), 0u) << id;
    }
    // The key named a generator that has been replaced, so it does not move on to the new one at
    // the same place.
    EXPECT_EQ(f.slices->sliceIndex(key), -1);
}

TEST(SliceSet, ANormalOffByTheToleranceInAnyComponentIsTheSecondFamily) {
    struct Case {
        int component;
        double offset;
        bool first;
    };
    // An offset of 1e-12 already counts as another normal and 1e-13 does not, so the limit lies
    // between them or at 1e-12 itself. Both signs are tried, since a comparison without the
    // absolute value would let negative offsets through.
    const Case cases[] = {{0, 1e-12, false}, {1, 1e-12, false}, {1, -1e-12, false}, {2, 1e-12, false},
                          {0, 1e-13, true},  {1, -1e-13, true}, {2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.component << " " << c.offset);
        Pipeline f;
        setMode(*f.params, FabSliceParams::Interlocked);
        // Both lists hold the same position, so the normal alone decides which of the two
        // generators gets the slice.
        f.params->depths1.assign(list({1.0}));
        f.params->depths2.assign(list({1.0}));
        corvel::mat_t<3> frame = identityFrame();
        // Column 2 of the frame is the slice normal.
        frame(c.component, 2) += c.offset;
        resetWith(*f.slices, {slice(frame, 1.0)});
        const std::vector<Generator*> g = generatorsOf(*f.slices);
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(g[0]->sliceIndex(), c.first ? 0 : -1);
        EXPECT_EQ(g[1]->sliceIndex(), c.first ? -1 : 0);
    }
}

TEST(SliceSet, ResetWithoutParametersChangesNothing) {
    Pipeline f;
    f.slices->setSliceParams(nullptr);
    std::vector<SlicePtr> slices{slice(identityFrame(), 1.0)};
    FabSlices::PartList parts, biscuits;
    FabSlices::PartToSlice map;
    EXPECT_THROW(f.slices->reset(slices, parts, biscuits, map), std::logic_error);
    // The exception has to come before anything is taken over: the caller still has its slice and
    // the set is still empty.
    EXPECT_EQ(slices.size(), 1u);
    EXPECT_EQ(f.slices->numSlices(), 0);
}

TEST(SliceSet, ComponentsComeFromTheFirstMultipleComponentsError) {
    Pipeline f;
    setMode(*f.params, FabSliceParams::Stacked);
    // Three parts in slice 0 and two in slice 1, which gives the five group numbers compared
    // below.
    resetWith(*f.slices, {slice(identityFrame(), 0, 3), slice(identityFrame(), 1, 2)});
    for (int i = 0; i < 2; ++i) {
        FabSlices::TessellationList list;
        for (int j = 0; j < int(f.slices->getSlice(i)->parts.size()); ++j) {
            FabSlices::TessellationList::value_type t;
            akDMD::FabPartTessellation::MeshList none;
            list.push_back(akDMD::FabPartTessellation::create(none, none, none));
            // 7 is a marker that no expected component number uses, so untouched groups can be
            // told from assigned ones.
            list.back()->setGroup(7);
        }
        f.slices->setPartTessellations(i, list);
        // The set takes the tessellations over and leaves the caller's list empty, as reset does
        // with its containers.
        EXPECT_EQ(list.size(), 0);
    }
    // Lists the groups of slice 0 first and then those of slice 1, one per part in part order.
    auto groups = [&]() {
        std::vector<int> out;
        for (int i = 0; i < 2; ++i)
            for (const auto& t : f.slices->partTessellations(i)) out.push_back(t->getGroup());
        return out;
    };
    const auto& p0 = f.slices->getSlice(0)->parts;
    const auto& p1 = f.slices->getSlice(1)->parts;

    // Without the error the groups stay as they are.
    FabSlices::ErrorList errors{
        boost::shared_ptr<corvel::error_t>(new corvel::slicer::part_too_small_error_t)};
    f.slices->setComponents(errors);
    // An error of another kind carries no components, so the count stays 0.
    EXPECT_EQ(f.slices->componentCount(), 0);
    EXPECT_EQ(groups(), (std::vector<int>{7, 7, 7, 7, 7}));

    auto components = [](std::vector<std::vector<boost::shared_ptr<corvel::part_t>>> list) {
        auto* e = new corvel::slicer::multiple_components_error_t;
        e->components = std::move(list);
        return boost::shared_ptr<corvel::error_t>(e);
    };
    // Groups 1 and 2 are equally large: the first of them wins. p0[2] is in
    // two groups and keeps the later; p1[1] is in none.
    errors.push_back(components({{p0[0]}, {p0[1], p0[2]}, {p1[0], p0[2]}, {}}));
    // A second error of the same kind, which must be ignored; if it were used, the count would be
    // 1 and all groups 0.
    errors.push_back(components({{p0[0], p0[1], p0[2], p1[0], p1[1]}}));
    f.slices->setComponents(errors);
    // The empty fourth group counts as well. The sizes are 1, 2, 2 and 0, so the largest is group
    // 1. p0[2] is numbered 1 and then 2, while p1[1], being in no group, drops from 7 to 0.
    EXPECT_EQ(f.slices->componentCount(), 4);
    EXPECT_EQ(f.slices->largestComponent(), 1);
    EXPECT_EQ(groups(), (std::vector<int>{0, 1, 2, 2, 0}));

    // All groups empty: the largest stays 0.
    f.slices->setComponents({components({{}, {}})});
    EXPECT_EQ(f.slices->componentCount(), 2);
    EXPECT_EQ(f.slices->largestComponent(), 0);
}

TEST(SliceSet, UndoOfAResetBringsBackTheEarlierSlicesAndGenerators) {
    Pipeline f;
    akTXN::Manager& manager = f.manager();
    setMode(*f.params, FabSliceParams::Stacked);
    manager.beginTransaction();
    resetWith(*f.slices, {slice(identityFrame(), 0.5), slice(identityFrame(), 1.5)});
    manager.commit();
    // Holding the reference gives gotoState something to return to after the second transaction.
    const vn::Reference<akTXN::State> first = manager.currentState();
    const std::vector<Generator*> before = generatorsOf(*f.slices);
    const SlicePtr firstSlice = f.slices->getSlice(0);

    manager.beginTransaction();
    resetWith(*f.slices, {slice(identityFrame(), 3.0)});
    manager.commit();
    const vn::Reference<akTXN::State> second = manager.currentState();
    ASSERT_EQ(f.slices->numSlices(), 1);

    manager.gotoState(first);
    ASSERT_EQ(f.slices->numSlices(), 2);
    EXPECT_EQ(f.slices->getSlice(0), firstSlice);
    // Undo brings back the same generator objects, not rebuilt equals, so pointers taken before
    // the second reset must be valid again.
    EXPECT_EQ(generatorsOf(*f.slices), before);
    EXPECT_EQ(f.slices->stackedDepths().size(), 2);
    EXPECT_EQ(f.slices->generatorOfSlice(1), before[1]);
    EXPECT_EQ(before[1]->position(), 1.5);
    // Redo works the same way: the single slice at 3.0 returns without another reset.
    manager.gotoState(second);
    EXPECT_EQ(f.slices->numSlices(), 1);
    EXPECT_EQ(f.slices->stackedDepths()[0], 3.0);
}

TEST(SliceSet, AReadSetHoldsItsVisibilityAndParameterLinkOnly) {
    FabricationFiles files;
    akDMD::Object* object = akDMD::Object::create(nullptr);
    auto* params = new FabSliceParams(object);
    auto* set = new FabSlices(object);
    object->addAttribute(params);
    object->addAttribute(set);
    set->setSliceParams(params);
    set->setVisible(false);
    setMode(*params, FabSliceParams::Stacked);
    // The set has a slice when it is saved, so finding none after the read shows that slices and
    // generators are not restored from the file.
    resetWith(*set, {slice(identityFrame(), 1.0)});
    const document_test::Bytes bytes = files.save({object});

    Collected read(files.services.base.bus);
    ASSERT_TRUE(read.load(bytes, files.services.manager));
    ASSERT_EQ(read.sets.size(), 1u);
    ASSERT_EQ(read.params.size(), 1u);
    EXPECT_FALSE(read.sets[0]->isVisible());
    // The link must lead to the parameters created by the read, not to those that were saved.
    EXPECT_EQ(read.sets[0]->getSliceParams(), read.params[0]);
    EXPECT_EQ(read.sets[0]->numSlices(), 0);
    EXPECT_EQ(read.sets[0]->generators().size(), 0);
    files.services.dispose(object);
}

TEST(SliceSet, AReadLinkThatNamesNoParametersFailsTheRead) {
    FabricationFiles files;
    akDMD::Object* object = akDMD::Object::create(nullptr);
    auto* set = new FabSlices(object);
    object->addAttribute(set);
    // The link names the object, not slice parameters.
    set->setSliceParams(reinterpret_cast<FabSliceParams*>(object));
    const document_test::Bytes bytes = files.save({object});
    // The mistyped pointer is needed only while saving; clearing it keeps the later disposal from
    // meeting it.
    set->setSliceParams(nullptr);
    Collected read(files.services.base.bus);
    EXPECT_FALSE(read.load(bytes, files.services.manager));
    files.services.dispose(object);
}

TEST(SliceSet, ThePlacementOfASliceAndItsThicknessOffset) {
    Pipeline f;
    setMode(*f.params, FabSliceParams::Stacked);
    f.params->stockDepth.assign(0.5);
    corvel::mat_t<3> frame;  // x → y, y → z, normal → x
    frame.set_column(0, {0, 1, 0});
    frame.set_column(1, {0, 0, 1});
    frame.set_column(2, {1, 0, 0});
    resetWith(*f.slices, {slice(frame, 2.0)});
    vnLinear::AffineMatrix m;
    FabSlices::sliceMatrix(f.slices->getSlice(0), m);
    vnLinear::Point placed;
    // The point is carried by the frame's columns: 3 along y, 4 along z, plus the slice position 2
    // along the normal x, giving (2, 3, 4).
    m.transformPoint(placed, vnLinear::Point(3, 4, 0));
    EXPECT_EQ(placed, vnLinear::Point(2, 3, 4));
    // Half the stock depth along the normal: 0.5 / 2 = 0.25 in x.
    const vnLinear::Vector offset = f.slices->sliceThicknessOffset(0);
    EXPECT_EQ(offset.x, 0.25);
    EXPECT_EQ(offset.y, 0.0);
    EXPECT_EQ(offset.z, 0.0);
}

// The real slicer on a 4 × 3 × 2 box, its slices handed to reset.
TEST(SliceSet, TheSlicersOwnSlicesLinkToTheirGeneratorsExactly) {
    shapes::Mesh box = shapes::cube();
    for (auto& v : box.vertices) v = {v[0] * 4, v[1] * 3, v[2] * 2};
    const corvel::abb_tree_t<3, 2> tree(shapes::triangles(box));
    struct Case {
        const char* name;
        FabSliceParams::Mode mode;
        int slices;      // cut by the slicer
        int generators;  // linked to a slice
    };
    const Case cases[] = {{"stacked", FabSliceParams::Stacked, 4, 4},
                          {"interlocked", FabSliceParams::Interlocked, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline f;
        FabSliceParams& p = *f.params;
        setMode(p, c.mode);
        // Half a unit of stock stays under the default spacing of 0.6, so the depth rule does not
        // change the spacing here.
        p.stockDepth.assign(0.5);
        // Unsorted, with one entry outside the box in each family.
        p.depths1.assign(list({1.25, 0.75, 7.0}));
        p.depths2.assign(list({2.5, 9.0, 0.5}));
        const boost::shared_ptr<corvel::prop_manager> props = p.buildProps();
        std::vector<SlicePtr> slices =
            corvel::slicer::make_slices(tree, *props, slicerFrame(p.sliceFrame.get()));
        ASSERT_EQ(int(slices.size()), c.slices);
        // Kept so that each generator can be compared with the slice at its index after the set
        // has taken them over.
        const std::vector<SlicePtr> cut = slices;
        resetWith(*f.slices, slices);

        int linked = 0;
        for (Generator* g : generatorsOf(*f.slices)) {
            // Entries outside the box are never cut, so 7.0 and 9.0 are the only positions allowed
            // to stay without a slice. In the stacked case the generators follow the slices and
            // this branch is not expected.
            if (g->sliceIndex() < 0) {
                EXPECT_TRUE(g->position() == 7.0 || g->position() == 9.0) << g->position();
                continue;
            }
            ++linked;
            // Compared without a tolerance: the slicer's position must equal the generator's bit
            // for bit. The next check follows the link back from slice to generator.
            EXPECT_EQ(g->position(), cut[std::size_t(g->sliceIndex())]->position);
            EXPECT_EQ(f.slices->generatorOfSlice(g->sliceIndex()), g);
        }
        EXPECT_EQ(linked, c.generators);
        // The reverse direction: no slice from the slicer may be left without a generator, which
        // would also leave it without a key.
        for (int i = 0; i < f.slices->numSlices(); ++i)
            EXPECT_NE(f.slices->generatorOfSlice(i), nullptr) << i;
    }
}

}  // namespace
}  // namespace slice_set_test
