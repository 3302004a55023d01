/*
 * Checks how slice positions are laid out over a model: along the slice normal for the first
 * family, and along the up axis, around a circle or along a spline path for the second, depending
 * on the mode. The fixture sets the prepared mesh directly, so no preparation stage has to run,
 * and a test then fills both lists with marker values, calls a distribution function and reads the
 * lists back. Functions that take a modification are called through inMod(), the others inside a
 * bare step(). The remaining tests cover refreshing after a model change, undo, tilted frames and
 * units.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAFabSpline.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "FabObjectsSupport.h"

using namespace fabobj_test;
using akDMA::FabPipeline;
using akDMD::FabSliceParams;

namespace {

// The corners of an axis-aligned box, as a mesh without triangles.
vn::Reference<vnGeom::CompactMesh> box(vnLinear::Vector lo, vnLinear::Vector hi) {
    // Vertices are enough here, since the extents are measured from them. Coordinates are narrowed
    // to float, so tests that compare to 1e-9 use values float holds exactly, such as 3.25; a 0.1
    // would already be off by more than that.
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8));
    float* v = mesh->getVertices();
    for (int i = 0; i < 8; ++i, v += 3) {
        v[0] = float(i & 1 ? hi.x : lo.x);
        v[1] = float(i & 2 ? hi.y : lo.y);
        v[2] = float(i & 4 ? hi.z : lo.z);
    }
    return mesh;
}

vn::vector<double> toVn(const std::vector<double>& values) {
    vn::vector<double> out;
    out.assign(values.data(), values.data() + values.size());
    return out;
}

// A pipeline whose prepared mesh is set by the test; the identity slice
// frame makes z the slice normal and y the up axis.
struct Distributions : FabDocument {
    akDMD::Mesh* input = nullptr;
    akDMD::Mesh* prepared = nullptr;
    FabPipeline* controller = nullptr;
    FabSliceParams* params = nullptr;

    Distributions() {
        input = meshObject({2});
        prepared = makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
        akDMD::FabSlices* slices = makeObject(&akDMD::FabSlicesClass::createSlices);
        akDMD::FabPipeline* attribute = makeObject(&akDMD::FabPipelineClass::createPipeline);
        step([&] {
            akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
            attribute->setInputMeshAttribute(input);
            attribute->setPreparedMeshAttribute(prepared);
            attribute->setSlicesAttribute(slices);
            m.commit();
            controller = FabPipeline::getOrCreate(attribute);
        });
        // Kept for the fixture's lifetime, so the helpers edit and read the same parameter object
        // the controller uses.
        params = controller->getSliceParams();
    }

    // Replaces the mesh if there is one, so the prepared object never collects more than one
    // however often a test changes its model. The lists of positions stay as they were unless the
    // stages have been installed.
    void setModel(vn::Reference<vnGeom::CompactMesh> mesh) {
        step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(prepared);
            if (prepared->numMeshes() > 0)
                prepared->setMesh(0, mesh);
            else
                prepared->addMesh(mesh);
            m.commit();
        });
    }
    // A model spanning [lo, hi] along the normal and [upLo, upHi] along the up axis.
    void setModel(double lo, double hi, double upLo = 0, double upHi = 1) {
        // The x range is fixed at [0, 1]; with the identity frame it affects neither the normal
        // nor the up extent.
        setModel(box({0, upLo, lo}, {1, upHi, hi}));
    }
    // An omitted offset is written as 0, so calling this again also clears an earlier offset.
    void setMode(FabSliceParams::Mode mode, double offset = 0) {
        step([&] {
            akDMD::TypedMod<FabSliceParams> m(params);
            params->setMode(mode);
            params->sliceOffset.assign(offset, &m);
            m.commit();
        });
    }
    // Writes the lists directly, without any distribution rule. Tests use it to plant values such
    // as 99 and 98 that no rule would produce, which makes an untouched list recognisable.
    void setLists(const std::vector<double>& first, const std::vector<double>& second) {
        step([&] {
            akDMD::TypedMod<FabSliceParams> m(params);
            params->depths1.assign(toVn(first), &m);
            params->depths2.assign(toVn(second), &m);
            m.commit();
        });
    }
    std::vector<double> first() const { return {params->depths1.get().begin(), params->depths1.get().end()}; }
    std::vector<double> second() const {
        return {params->depths2.get().begin(), params->depths2.get().end()};
    }
    // Runs body inside one committed record of the parameters.
    template <class F>
    void inMod(F body) {
        // The commit comes after the body, so whatever the body writes through the modification,
        // even to both lists, ends up in one record.
        step([&] {
            akDMD::TypedMod<FabSliceParams> m(params);
            body(&m);
            m.commit();
        });
    }
};

// The size check is fatal to this helper only, which keeps the loop within both vectors; the
// calling test carries on after it.
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

}  // namespace

// By count, the extent is cut into equal cells and a position goes at each centre plus the offset:
// [0, 10] in 4 cells of 2.5 starts at 1.25, or 1.75 with an offset of 0.5. By spacing, the extent
// divided by the spacing is rounded to a count and the group is centred: 10 / 3 gives 3 positions
// around 5, so 2, 5, 8.
TEST(SliceDistributions, PositionsAlongTheNormalByCountAndBySpacing) {
    struct Case {
        double lo, hi, offset;
        int count;       // used when spacing is 0
        double spacing;  // the offset does not apply
        std::vector<double> expected;
    };
    const Case cases[] = {
        {0, 10, 0, 4, 0, {1.25, 3.75, 6.25, 8.75}},
        {0, 10, 0.5, 4, 0, {1.75, 4.25, 6.75, 9.25}},
        {0, 10, 0.5, 0, 3, {2, 5, 8}},
        {0, 10, 0, 0, 4, {3, 7}},  // 2.5 rounds to even
        {0, 10, 0, 0, 20, {}},     // no position fits
        {0, 10, 0, 0, 0, {}},      // count 0
        {-30, -20, 0, 2, 0, {-27.5, -22.5}},
        {-30, -20, 0, 0, 5, {-27.5, -22.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        SCOPED_TRACE(c.spacing);
        Distributions d;
        d.setModel(c.lo, c.hi);
        d.setMode(FabSliceParams::Stacked, c.offset);
        // Only the first list may change below: 99 has to go even where the result is empty, and
        // 98 has to survive.
        d.setLists({99}, {98});
        d.inMod([&](akDMD::Modification* m) {
            if (c.spacing > 0)
                EXPECT_TRUE(akDMA::distributeDepthsBySpacing(d.controller, m, c.spacing));
            else
                akDMA::distributeDepthsByCount(d.controller, m, c.count);
        });
        expectNear(d.first(), c.expected);
        for (double v : d.first()) {
            EXPECT_GE(v, c.lo);
            EXPECT_LE(v, c.hi);
        }
        EXPECT_EQ(d.second(), std::vector<double>{98});
    }
}

// Radial divides the full turn, so 4 slices lie a quarter turn apart and the offset is ignored.
// Interlocked uses the up axis: [-4, 6] in 2 cells has centres -1.5 and 3.5, which the offset
// moves to -1 and 4. Where the mode has no rule for the request, the second list is emptied rather
// than left alone.
TEST(SliceDistributions, SecondFamilyFollowsTheMode) {
    struct Case {
        FabSliceParams::Mode mode;
        double offset;
        int count;  // used when spacing is 0
        double spacing;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {FabSliceParams::Radial, 0.5, 4, 0, {0, M_PI / 2, M_PI, 3 * M_PI / 2}},
        {FabSliceParams::Interlocked, 0.5, 2, 0, {-1, 4}},  // up axis [-4, 6]
        {FabSliceParams::Interlocked, 0.5, 0, 3, {-2, 1, 4}},
        {FabSliceParams::Stacked, 0, 0, 3, {}},
        {FabSliceParams::Radial, 0, 0, 3, {}},
        {FabSliceParams::Spline, 0, 3, 0, {}},  // no path
        {FabSliceParams::Spline, 0, 0, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        SCOPED_TRACE(c.spacing);
        Distributions d;
        d.setModel(0, 10, -4, 6);
        d.setMode(c.mode, c.offset);
        d.setLists({99}, {98});
        d.inMod([&](akDMD::Modification* m) {
            // Unlike the functions of the previous test, these two write the second list, so now
            // 98 must go and 99 must stay.
            if (c.spacing > 0)
                EXPECT_TRUE(akDMA::distributeDepthsForMode(d.controller, m, c.spacing));
            else
                akDMA::distributeSecondDepths(d.controller, m, c.count);
        });
        expectNear(d.second(), c.expected);
        EXPECT_EQ(d.first(), std::vector<double>{99});
    }
}

TEST(SliceDistributions, RefusedSpacingsLeaveBothListsUnchanged) {
    // Besides values that are no positive finite length, the rule turns down spacings that would
    // yield too many slices: 1e-4 on a length of 10 would ask for 100000. Refusal is reported as
    // false and differs from a spacing that is merely too wide, which succeeds with an empty list.
    const double spacings[] = {0, -1, std::nan(""), std::numeric_limits<double>::infinity(), 1e-300, 1e-4};
    for (double spacing : spacings) {
        SCOPED_TRACE(spacing);
        Distributions d;
        d.setModel(0, 10, 0, 10);
        // In this mode both families have an extent of 10, so neither call can leave its list
        // alone merely for want of room.
        d.setMode(FabSliceParams::Interlocked);
        d.setLists({1, 2}, {3});
        d.inMod([&](akDMD::Modification* m) {
            EXPECT_FALSE(akDMA::distributeDepthsBySpacing(d.controller, m, spacing));
            EXPECT_FALSE(akDMA::distributeDepthsForMode(d.controller, m, spacing));
        });
        EXPECT_EQ(d.first(), (std::vector<double>{1, 2}));
        EXPECT_EQ(d.second(), std::vector<double>{3});
    }
}

// The shorter axis gets the count scaled by the ratio of the lengths: 10 * 5 / 20 = 2.5, which
// becomes 3. This rounding differs from the spacing rule, where 2.5 becomes 2. Equal lengths,
// including two of zero, give both axes the full count.
TEST(SliceDistributions, ProportionalSplitGivesTheLongerAxisTheFullCount) {
    struct Case {
        double normal, up;
        size_t count1, count2;
    };
    const Case cases[] = {
        {20, 5, 10, 3},  // 2.5 rounds away from zero
        {5, 20, 3, 10},
        {8, 8, 10, 10},
        {0, 0, 10, 10},  // a flat model
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.normal);
        Distributions d;
        d.setModel(0, c.normal, 0, c.up);
        d.setMode(FabSliceParams::Interlocked);
        d.step([&] { akDMA::distributeSlicesProportionally(d.controller, 10); });
        EXPECT_EQ(d.first().size(), c.count1);
        EXPECT_EQ(d.second().size(), c.count2);
    }
}

TEST(SliceDistributions, RefreshKeepsTheCountsAndFollowsTheModelInOneStep) {
    Distributions d;
    d.setModel(0, 10, 0, 4);
    d.setMode(FabSliceParams::Interlocked);
    // Only the sizes of these lists matter to the refresh, 4 and 2; the values are deliberately
    // not the ones the rule would give.
    d.setLists({5, 6, 7, 8}, {1, 2});
    d.setModel(-10, 10, 0, 8);
    d.step([&] { akDMA::refreshDepths(d.controller); });
    // The normal extent [-10, 10] in 4 cells of 5 starts at -7.5, and the up extent [0, 8] in 2
    // cells of 4 gives 2 and 6.
    expectNear(d.first(), {-7.5, -2.5, 2.5, 7.5});
    expectNear(d.second(), {2, 6});
    // One undo must bring back both lists, which shows that the refresh wrote them in a single
    // step.
    ASSERT_TRUE(d.undo());
    EXPECT_EQ(d.first(), (std::vector<double>{5, 6, 7, 8}));
    EXPECT_EQ(d.second(), (std::vector<double>{1, 2}));
}

// A spacing given as the least distance between slices: the nearest count
// of equal cells, one fewer where that many would be narrower than it.
TEST(SliceDistributions, SlicesApartAreTheCellsNoNarrowerThanTheSpacing) {
    struct Case {
        double length, spacing;
        int count;
    };
    const Case cases[] = {
        {3, 0.75, 4},     // cells of the spacing itself
        {4.25, 0.75, 5},  // 5.67 cells would be 0.7083 wide
        {4, 0.75, 5},     // 5.33 rounds down
        {1.25, 0.75, 1},  // one slice has no neighbour
        {0.25, 0.75, 0},  // as the spacing rule: nothing under half a spacing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Distributions d;
        // Both extents have the same length but start at -1 and 0, so a family laid along the
        // wrong axis would be noticed.
        d.setModel(-1, c.length - 1, 0, c.length);
        d.setMode(FabSliceParams::Interlocked);
        d.inMod([&](akDMD::Modification* m) {
            EXPECT_TRUE(akDMA::distributeDepthsApart(d.controller, m, 1, c.spacing));
            EXPECT_TRUE(akDMA::distributeDepthsApart(d.controller, m, 2, c.spacing));
        });
        std::vector<double> first, second;
        // With a count of 0 the loop does not run, so the division by the count is never reached.
        // For 1.25 at 0.75, 1.67 rounds to 2, but cells of 0.625 are too narrow, which leaves one
        // slice in the middle.
        for (int i = 0; i < c.count; ++i) {
            first.push_back(-1 + c.length / c.count * (i + 0.5));
            second.push_back(c.length / c.count * (i + 0.5));
        }
        expectNear(d.first(), first);
        expectNear(d.second(), second);
    }
}

// A family laid by spacing stays that far apart when the model changes, as
// many as the new extent holds; by count it kept its count and lay closer.
TEST(SliceDistributions, RefreshKeepsAFamilyLaidBySpacingAtItsSpacing) {
    Distributions d;
    d.setModel(0, 10, 0, 10);
    d.setMode(FabSliceParams::Interlocked);
    d.step([&] {
        akDMD::TypedMod<FabSliceParams> m(d.params);
        // The refresh further down depends on this setting; by count, the families would stay at 3
        // and 2 positions whatever the new extent. The two spacings differ so that each family has
        // to keep its own.
        d.params->setDistribution(FabSliceParams::BySpacing);
        EXPECT_TRUE(akDMA::distributeDepthsBySpacing(d.controller, &m, 3));
        EXPECT_TRUE(akDMA::distributeDepthsForMode(d.controller, &m, 4));
        m.commit();
    });
    expectNear(d.first(), {2, 5, 8});
    expectNear(d.second(), {3, 7});
    d.setModel(0, 16, 0, 6);
    d.step([&] { akDMA::refreshDepths(d.controller); });
    // 16 / 3 rounds to 5 positions centred on 8, hence 2 to 14 in steps of 3.
    expectNear(d.first(), {2, 5, 8, 11, 14});
    expectNear(d.second(), {1, 5});  // 1.5 rounds to even
}

TEST(SliceDistributions, TheControllerRefreshesThePositionsWhenThePreparedMeshChanges) {
    Distributions d;
    d.setModel(0, 10, 0, 4);
    d.setMode(FabSliceParams::Interlocked);
    d.setLists({5, 6, 7, 8}, {1, 2});
    // The stages are installed only now, after the starting lists are in place, so the next model
    // change is the one they react to. The table is shared and this fixture does not reset it, so
    // the test does so itself right after.
    akDMA::installStages(akDMA::pipelineStages());
    d.setModel(-10, 10, 0, 8);
    akDMA::pipelineStages() = akDMA::PipelineStages();
    expectNear(d.first(), {-7.5, -2.5, 2.5, 7.5});
    expectNear(d.second(), {2, 6});
}

TEST(SliceDistributions, AModelWithoutVerticesGivesNoPositions) {
    Distributions d;
    d.setMode(FabSliceParams::Interlocked);
    akDMA::ModelExtents none(d.controller);  // no mesh at all
    // A length of -1 marks an extent that holds no points, as distinct from 0 for a flat model,
    // which does receive slices in the proportional split.
    EXPECT_EQ(none.extent1.length(), -1);
    EXPECT_EQ(none.extent2.length(), -1);
    d.setModel(vn::Reference<vnGeom::CompactMesh>(new vnGeom::CompactMesh(0)));
    d.setLists({1}, {2});
    d.inMod([&](akDMD::Modification* m) {
        // The first call clears the first list and the second call the second, so the old values 1
        // and 2 must both be gone.
        akDMA::distributeDepthsByCount(d.controller, m, 4);
        EXPECT_TRUE(akDMA::distributeDepthsForMode(d.controller, m, 1));
    });
    EXPECT_TRUE(d.first().empty());
    EXPECT_TRUE(d.second().empty());
}

TEST(SliceDistributions, ExtentsFollowATiltedFrame) {
    Distributions d;
    d.setModel(0, 2, 0, 6);  // x [0, 1], y [0, 6], z [0, 2]
    d.step([&] {
        vnLinear::AffineMatrix frame = vnLinear::AffineMatrix::Identity;
        // Normal along (2, 0, 0) (scaled: only its direction counts), up along z.
        frame.m[2][0] = 2, frame.m[2][1] = 0, frame.m[2][2] = 0;
        // Row 1 of the frame is the up axis and row 2 the normal. Had the normal's length of 2
        // been left in, the first extent would come out as [0, 2] instead of the model's x range
        // [0, 1].
        frame.m[1][0] = 0, frame.m[1][1] = 0, frame.m[1][2] = 1;
        d.params->sliceFrame.assign(frame);
    });
    const akDMA::ModelExtents extents(d.controller);
    EXPECT_DOUBLE_EQ(extents.extent1.min, 0);
    EXPECT_DOUBLE_EQ(extents.extent1.max, 1);
    EXPECT_DOUBLE_EQ(extents.extent2.min, 0);
    EXPECT_DOUBLE_EQ(extents.extent2.max, 2);
}

TEST(SliceDistributions, SetInputMeshStoresTheFirstMeshAsOneStep) {
    Distributions d;
    const vn::Reference<vnGeom::CompactMesh> mesh = box({0, 0, 0}, {1, 1, 1});
    d.step([&] { akDMA::setInputMesh(d.controller, mesh); });
    ASSERT_EQ(d.input->numMeshes(), 1);
    // The very object passed in is stored, not a copy of it, so the pointers match; after the undo
    // they no longer do.
    EXPECT_EQ(d.input->getMesh(0), mesh.get());
    ASSERT_TRUE(d.undo());
    EXPECT_NE(d.input->getMesh(0), mesh.get());
}

TEST(SliceDistributions, SplineRulesPlacePositionsAlongThePath) {
    // The segment from (0, 0) to (3, 4) is 5 long. Fewer than two points make no path, which is
    // reported as -1 rather than 0.
    EXPECT_NEAR(akDMA::splineLength({{0, 0}, {3, 4}}, 0.001), 5, 1e-9);
    EXPECT_EQ(akDMA::splineLength({{1, 1}}, 0.001), -1);
    EXPECT_EQ(akDMA::splineLength({}, 0.001), -1);

    struct Case {
        std::vector<vnLinear::Point2> path;
        double offset;
        int count;  // used when spacing is 0
        double spacing;
        std::vector<double> expected;
    };
    // Cell width for 4 positions on a path of length 10. By spacing, a path holds more than an
    // axis of the same length: 4 positions 3 apart span 9, and the remaining 1 is split into 0.5
    // at each end. By count, the cell centres are used and shifted by the offset, as on an axis.
    const double cell = 2.5;
    const Case cases[] = {
        {{{0, 0}, {10, 0}}, 0.7, 0, 3, {0.5, 3.5, 6.5, 9.5}},  // the offset does not apply
        {{{0, 0}, {10, 0}},
         0.5,
         4,
         0,
         {0.5 + cell * 0.5, 0.5 + cell * 1.5, 0.5 + cell * 2.5, 0.5 + cell * 3.5}},
        {{{2, 2}}, 0, 4, 0, {}},
        {{{2, 2}}, 0, 0, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        Distributions d;
        d.setModel(0, 10, -4, 6);
        d.setMode(FabSliceParams::Spline, c.offset);
        d.step([&] {
            vn::vector<vnLinear::Point2> path;
            for (const auto& p : c.path) path.push_back(p);
            d.params->splinePoints.assign(path);
        });
        d.setLists({99}, {98});
        d.inMod([&](akDMD::Modification* m) {
            if (c.spacing > 0)
                EXPECT_TRUE(akDMA::distributeDepthsForMode(d.controller, m, c.spacing));
            else
                akDMA::distributeSecondDepths(d.controller, m, c.count);
        });
        expectNear(d.second(), c.expected);
        EXPECT_EQ(d.first(), std::vector<double>{99});
    }
}

TEST(SliceDistributions, DefaultSplinePathIsAnSAlongTheProjectedDiagonal) {
    Distributions d;
    // Identity frame: the plane's axes are the slicing frame's, x = y cross
    // z = x and y, so the box x [-4, 0], y [0, 2] projects onto itself (the
    // path tessellator lays it out along the same axes).
    d.setModel(box({-4, 0, 1}, {0, 2, 3}));
    d.setMode(FabSliceParams::Spline);
    // A placeholder path of two points, so the refresh has something to replace and the undo
    // something recognisable to restore.
    d.step([&] { d.params->splinePoints.assign(vn::vector<vnLinear::Point2>{{9, 9}, {8, 8}}); });
    d.step([&] { akDMA::refreshSplinePoints(d.controller); });
    const double n = std::sqrt(20.0);
    // Unit vector at right angles to the diagonal (4, 2), whose length is sqrt(20). The inner
    // points lie at one and three quarters of the diagonal, (-3, 0.5) and (-1, 1.5), and are
    // pushed 0.2 to opposite sides, to about (-3.089, 0.679) and (-0.911, 1.321).
    const double ux = -2 / n, uy = 4 / n;
    const std::vector<vnLinear::Point2> expected = {
        {-4, 0}, {-3 + 0.2 * ux, 0.5 + 0.2 * uy}, {-1 - 0.2 * ux, 1.5 - 0.2 * uy}, {0, 2}};
    const vn::vector<vnLinear::Point2>& got = d.params->splinePoints.get();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-12) << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-12) << i;
    }
    ASSERT_TRUE(d.undo());
    EXPECT_EQ(d.params->splinePoints.get().size(), 2u);
}

// The default path and the positions spaced along it are lengths: the same
// box read in feet, millimetres or centimetres gets the path and positions
// of inches in that unit. A bend of 0.2 in the run's unit bent the path in
// feet twelve times as far, and feet sliced otherwise (issue 184).
TEST(SliceDistributions, TheSplinePathAndItsPositionsAreTheSameLengthsInEveryUnit) {
    struct Unit {
        const char* name;
        double per_inch;
    };
    std::vector<vnLinear::Point2> inches;
    std::vector<double> positions;
    // Inches must come first: that pass stores the path and positions against which the other
    // units are compared.
    for (const Unit& u : {Unit{"in", 1}, Unit{"ft", 1 / 12.0}, Unit{"mm", 25.4}, Unit{"cm", 2.54}}) {
        SCOPED_TRACE(u.name);
        Distributions d;
        const double k = u.per_inch;
        // The same physical box in each unit: its x length of 10 inches is written as 254 in
        // millimetres.
        d.setModel(box({-4 * k, 0, k}, {6 * k, 3 * k, 3 * k}));
        d.setMode(FabSliceParams::Spline);
        d.step([&] {
            akDMD::TypedMod<FabSliceParams> m(d.params);
            // The unit is committed before the path is rebuilt, because the size of the bend
            // depends on it.
            d.params->units.assign(vnString::CString(u.name), &m);
            m.commit();
        });
        d.step([&] { akDMA::refreshSplinePoints(d.controller); });
        d.inMod([&](akDMD::Modification* m) {
            EXPECT_TRUE(akDMA::distributeDepthsForMode(d.controller, m, 0.6 * k));
        });
        const vn::vector<vnLinear::Point2>& path = d.params->splinePoints.get();
        const std::vector<double> along = d.second();
        if (u.per_inch == 1) {
            inches.assign(path.begin(), path.end());
            positions = along;
            ASSERT_EQ(inches.size(), 4u);
            // Guards against an empty comparison: the path is a little over 10 inches long, so a
            // spacing of 0.6 must give well over ten positions.
            ASSERT_GT(positions.size(), 10u);
            continue;
        }
        ASSERT_EQ(std::size_t(path.size()), inches.size());
        for (int i = 0; i < path.size(); ++i) {
            // Dividing by k turns the result back into inches. The tolerance is wider than
            // elsewhere because scaled coordinates such as 101.6 are rounded when stored as float.
            EXPECT_NEAR(path[i].x / k, inches[std::size_t(i)].x, 1e-6) << i;
            EXPECT_NEAR(path[i].y / k, inches[std::size_t(i)].y, 1e-6) << i;
        }
        ASSERT_EQ(along.size(), positions.size());
        for (size_t i = 0; i < along.size(); ++i) EXPECT_NEAR(along[i] / k, positions[i], 1e-5) << i;
    }
}
