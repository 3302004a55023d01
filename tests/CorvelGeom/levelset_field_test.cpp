// Level-set operations beside the band, the march and the extraction: the
// upwind step's three rules on either side, the far-field rule, segment
// joining with reversal, and a signed field shrunk inward.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_map>

#include "ExternalLibraries/Corvel/geom/src/levelset-3d.h"
#include "levelset_fixtures.h"

using namespace corvel;
using namespace mesh_fixtures;
using cell_t = vec_t<3, int>;
using grid_t = std::unordered_map<cell_t, double, hash_t>;
using testing::HasSubstr;

namespace {

TEST(LevelSetFieldTest, StepValueFollowsTheUpwindNeighbours) {
    struct Case {
        const char* name;
        int sign;
        std::vector<std::pair<cell_t, double>> neighbours;
        double expected;
    };
    // With spacing 1 the expected value u solves the sum of (u - a)^2 = 1 over the axes used, a
    // being the smaller neighbour on an axis. Two zeros give 2u^2 = 1, so u = sqrt(0.5). With 0
    // and 2, one axis alone gives 1, which is below 2, so the second axis drops out. Inside, the
    // step goes down: 0.3 - 1 = -0.7.
    const Case cases[] = {
        {"one neighbour", 1, {{cell_t(1, 0, 0), 0.0}}, 1.0},
        {"smaller of two on one axis", 1, {{cell_t(-1, 0, 0), 0.5}, {cell_t(1, 0, 0), 0.2}}, 1.2},
        {"two axes", 1, {{cell_t(1, 0, 0), 0.0}, {cell_t(0, 1, 0), 0.0}}, std::sqrt(0.5)},
        {"three axes",
         1,
         {{cell_t(1, 0, 0), 0.0}, {cell_t(0, 1, 0), 0.0}, {cell_t(0, 0, -1), 0.0}},
         std::sqrt(1.0 / 3)},
        {"two axes far apart", 1, {{cell_t(1, 0, 0), 0.0}, {cell_t(0, 1, 0), 2.0}}, 1.0},
        {"inside, two axes", -1, {{cell_t(1, 0, 0), 0.0}, {cell_t(0, -1, 0), 0.0}}, -std::sqrt(0.5)},
        {"inside from an outside value", -1, {{cell_t(0, 0, 1), 0.3}}, -0.7},
        {"no neighbour", 1, {}, 1e50},
    };
    for (const Case& c : cases) {
        levelset_t ls = empty_levelset(1.0);
        for (const auto& [cell, value] : c.neighbours) ls.grid[cell] = value;
        const double v =
            c.sign > 0 ? ls.stepped_value<1>(cell_t(0, 0, 0)) : ls.stepped_value<-1>(cell_t(0, 0, 0));
        // The tolerance grows with the expected value because neighbouring doubles near 1e50 lie
        // far more than 1e-12 apart; for small values it stays at 1e-12.
        EXPECT_NEAR(v, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.name;
    }
}

TEST(LevelSetFieldTest, FarCellsGoUnlessNextToACrossing) {
    levelset_t ls = empty_levelset(1.0);
    ls.max_distance = 1.5;
    // With the limit at 1.5, the cells at 2.5 and 3.5 go, while the one at exactly 1.5 stays. The
    // cells at 4.0 and -4.0 are also beyond the limit but survive: they differ by (1, 1, 1) and
    // have opposite signs, so a diagonal neighbour counts as a crossing.
    ls.grid = {{cell_t(0, 0, 0), -0.5}, {cell_t(1, 0, 0), 0.5}, {cell_t(2, 0, 0), 1.5},
               {cell_t(3, 0, 0), 2.5},  {cell_t(4, 0, 0), 3.5}, {cell_t(0, 5, 0), 4.0},
               {cell_t(1, 6, 1), -4.0}};
    testing::internal::CaptureStdout();
    ls.discard_far_field(0.0);
    ls.add_to_distance_field(-0.25);
    EXPECT_THAT(levelset_messages(testing::internal::GetCapturedStdout()),
                testing::ElementsAre("discarded far field around 0, distance 1.5: removed 2, keeping 5",
                                     "added -0.25 to distance field."));
    EXPECT_FALSE(ls.grid.count(cell_t(3, 0, 0)));
    EXPECT_FALSE(ls.grid.count(cell_t(4, 0, 0)));
    EXPECT_EQ(ls.grid.at(cell_t(0, 5, 0)), 3.75);
    EXPECT_EQ(ls.grid.at(cell_t(1, 6, 1)), -4.25);
    EXPECT_EQ(ls.grid.at(cell_t(2, 0, 0)), 1.25);
}

TEST(LevelSetFieldTest, JoinSegmentsTable) {
    using Lines = std::vector<std::vector<int>>;
    struct Case {
        const char* name;
        Lines segments;
        bool allow_reverse;
        Lines expected;
    };
    // A closed chain repeats its joining vertex at both ends, as in 3, 1, 2, 3. When reversal is
    // allowed, {3, 2} is turned to follow 2 and {1, 3} is turned to precede 1.
    const Case cases[] = {
        {"closed triangle out of order", {{1, 2}, {3, 1}, {2, 3}}, false, {{3, 1, 2, 3}}},
        {"reversed piece stays apart", {{1, 2}, {3, 2}}, false, {{1, 2}, {3, 2}}},
        {"reversed piece appended", {{1, 2}, {3, 2}}, true, {{1, 2, 3}}},
        {"reversed piece prepended", {{1, 2}, {1, 3}}, true, {{3, 1, 2}}},
        {"two chains", {{1, 2}, {5, 6}, {2, 3}, {6, 7}}, false, {{1, 2, 3}, {5, 6, 7}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(join_segments(c.segments, c.allow_reverse, equal<int>()), c.expected) << c.name;
}

TEST(LevelSetFieldTest, SignedOffsetShrinksTheSurface) {
    MyMesh cube = weld_exact(cube_soup(P(0, 0, 0), 10));
    testing::internal::CaptureStdout();
    levelset_t ls(cube, 0.25, true, -1.0);
    // A positive offset raises the values, so the zero surface moves inward. The shift of 0.5
    // exceeds the default band of about 0.433 at this spacing, so the field has to be extended
    // before extraction. The remaining side is 10 - 2 * 0.5 = 9.
    ls.offset(0.5, false);
    const boost::shared_ptr<MyMesh> inner = ls.extract_surface(0.0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(is_closed(*inner));
    EXPECT_NEAR(mesh_volume(*inner), 9.0 * 9.0 * 9.0, 0.01 * 729);
    const box_t<3, double> box = mesh_bounding_box(*inner);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.min[i], 0.5, 0.05);
        EXPECT_NEAR(box.max[i], 9.5, 0.05);
    }
}

}  // namespace
