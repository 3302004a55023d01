// Flat parts: nesting polygons into parts, installing outlines, notches and
// the part error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>

#include "ExternalLibraries/Corvel/geom/src/part.h"

using namespace corvel;

namespace {

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;

const v3 kBlue(0, 0, 1), kGreen(0, 1, 0), kRed(1, 0, 0);

polygon_t square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

polygon_t reversed(polygon_t p) { return polygon_t(p.rbegin(), p.rend()); }

template <class F>
std::string error_of(F f) {
    try {
        f();
    } catch (const data_error& e) {
        return e.what();
    }
    return "";
}

TEST(PolygonsToParts, NestsHolesAndIslands) {
    const polygons_t input = {
        reversed(square(4, 4, 6, 6)),  // island inside the hole, given clockwise
        {{0, 0}, {1, 1}, {2, 2}},      // zero area: dropped
        square(0, 0, 10, 10),
        square(2, 2, 8, 8),  // hole, given counter-clockwise
    };
    const part_list_t parts = polygons_to_parts(input, 3.5, 0.25, 0.01);
    ASSERT_EQ(parts.size(), 2u);

    const part_t& island = *parts[0];
    ASSERT_EQ(island.polygons.size(), 1u);
    EXPECT_EQ(island.polygons[0], square(4, 4, 6, 6));
    EXPECT_EQ(island.colors[0], kBlue);
    EXPECT_EQ(island.gaps[0], 0.25);

    const part_t& outer = *parts[1];
    ASSERT_EQ(outer.polygons.size(), 2u);
    EXPECT_EQ(outer.polygons[0], square(0, 0, 10, 10));
    EXPECT_EQ(outer.polygons[1], reversed(square(2, 2, 8, 8)));
    EXPECT_EQ(outer.colors, (std::vector<v3>{kBlue, kGreen}));
    EXPECT_EQ(outer.gaps, (std::vector<double>{0.25, 0}));
    EXPECT_EQ(outer.gap_spacing, 3.5);
    EXPECT_EQ(outer.min_point_spacing, 0.01);
    EXPECT_EQ(outer.box.min, v2(0, 0));
    EXPECT_EQ(outer.box.max, v2(10, 10));

    EXPECT_TRUE(polygons_to_parts({{{0, 0}, {1, 0}, {2, 0}}}, 1, 0, 0).empty());
}

// A layer of many regions, given in a shuffled order with either
// orientation: a round plate of 400 sides holding a grid of square holes,
// every other hole holding an island, every third island a hole of its own,
// and separate squares beside the plate. Each outline takes the holes it
// holds directly, in their order in the input, and nothing else.
TEST(PolygonsToParts, ManyRegionsNestAsTheyLie) {
    struct Made {
        polygon_t polygon;
        int parent;  // index into the list, -1 for none
    };
    std::vector<Made> made;
    polygon_t plate;
    for (int k = 0; k < 400; ++k)
        plate.push_back(v2(30 * std::cos(2 * M_PI * k / 400), 30 * std::sin(2 * M_PI * k / 400)));
    made.push_back({plate, -1});
    for (int i = -9; i <= 9; ++i)
        for (int j = -9; j <= 9; ++j) {
            const double x = 2.5 * i, y = 2.5 * j;
            if (x * x + y * y > 22 * 22) continue;
            const int hole = int(made.size());
            made.push_back({square(x - 1, y - 1, x + 1, y + 1), 0});
            if ((i + j) % 2) continue;
            const int island = int(made.size());
            made.push_back({square(x - 0.6, y - 0.6, x + 0.6, y + 0.6), hole});
            if (island % 3 == 0) made.push_back({square(x - 0.2, y - 0.2, x + 0.2, y + 0.2), island});
        }
    for (int k = 0; k < 50; ++k) made.push_back({square(40 + 2 * k, 0, 41 + 2 * k, 1), -1});

    std::vector<size_t> order(made.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    boost::random::mt19937 random(7);
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random() % i]);
    polygons_t input;
    for (const size_t i : order) input.push_back(random() % 2 ? made[i].polygon : reversed(made[i].polygon));

    // What each part holds, as the input's polygons in their input order.
    std::vector<int> depth(made.size(), 0);
    for (size_t i = 0; i < made.size(); ++i)
        for (int p = made[i].parent; p >= 0; p = made[size_t(p)].parent) ++depth[i];
    std::map<size_t, std::vector<size_t>> expected;  // outline -> its holes, by input position
    for (size_t k = 0; k < order.size(); ++k)
        if (depth[order[k]] % 2 == 0) expected[k];
    for (size_t k = 0; k < order.size(); ++k) {
        const int p = made[order[k]].parent;
        if (depth[order[k]] % 2 == 0) continue;
        const size_t at = size_t(std::find(order.begin(), order.end(), size_t(p)) - order.begin());
        expected[at].push_back(k);
    }
    const auto counter_clockwise = [](const polygon_t& p) {
        return signed_poly_area(p) > 0 ? p : reversed(p);
    };
    const part_list_t parts = polygons_to_parts(input, 0, 0.25, 0);
    ASSERT_EQ(parts.size(), expected.size());
    size_t n = 0;
    for (const auto& [outline, holes] : expected) {
        const part_t& part = *parts[n++];
        ASSERT_EQ(part.polygons.size(), 1 + holes.size());
        EXPECT_EQ(part.polygons[0], counter_clockwise(input[outline]));
        for (size_t h = 0; h < holes.size(); ++h)
            EXPECT_EQ(part.polygons[1 + h], reversed(counter_clockwise(input[holes[h]])));
        EXPECT_EQ(part.box.min, bounding_box(part.polygons).min);
        EXPECT_EQ(part.box.max, bounding_box(part.polygons).max);
    }
}

TEST(PolygonsToParts, LikeAModel) {
    boost::shared_ptr<part_t> model(new part_t(2, 0.5));
    EXPECT_THROW(polygons_to_parts_like(model, {square(0, 0, 1, 1)}), std::out_of_range);
    model->install_polygon(square(0, 0, 1, 1), kBlue, 0.75);
    const part_list_t parts = polygons_to_parts_like(model, {square(5, 5, 6, 6)});
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->gap_spacing, 2);
    EXPECT_EQ(parts[0]->min_point_spacing, 0.5);
    EXPECT_EQ(parts[0]->gaps, std::vector<double>{0.75});
}

TEST(PartInstallPolygon, IgnoresShortPolygonsAndRefusesRed) {
    part_t part(1, 0.1);
    part.install_polygon({{0, 0}, {5, 5}}, kBlue, 0);
    EXPECT_TRUE(part.polygons.empty());
    EXPECT_TRUE(part.colors.empty());
    EXPECT_TRUE(part.box.empty());

    part.install_polygon({{1, 2}, {4, 2}, {1, 7}}, kBlue, 0);
    part.install_polygon(part.polygons[0], kGreen, 0);  // an argument that lives in the part
    ASSERT_EQ(part.polygons.size(), 2u);
    EXPECT_EQ(part.polygons[1], part.polygons[0]);
    EXPECT_EQ(part.box.min, v2(1, 2));
    EXPECT_EQ(part.box.max, v2(4, 7));

    const std::string message = error_of([&] { part.install_polygon(square(0, 0, 9, 9), kRed, 0); });
    EXPECT_NE(message.find("install_polygon"), std::string::npos);
    EXPECT_NE(message.find("condition = color != vec_t<3>(1,0,0)"), std::string::npos);
    EXPECT_EQ(part.polygons.size(), 2u);
}

// A 1 x 10 bar, optionally with a hole.
part_t bar() {
    part_t part(1, 0.1);
    part.install_polygon(square(0, 0, 1, 10), kBlue, 0.5);
    return part;
}

TEST(PartSubtractPolygons, NotchSplitsTheBar) {
    const polygons_t notch = {square(-1, 3, 2, 4)};
    part_t part = bar();
    part.subtract_polygons(notch, 0);
    ASSERT_EQ(part.polygons.size(), 2u);
    EXPECT_NEAR(signed_poly_area(part.polygons[0]), 6, 1e-6);
    EXPECT_NEAR(signed_poly_area(part.polygons[1]), 3, 1e-6);
    EXPECT_EQ(part.colors, (std::vector<v3>{kBlue, kBlue}));
    EXPECT_EQ(part.gaps, (std::vector<double>{0.5, 0.5}));
    ASSERT_EQ(part.errors.size(), 1u);
    EXPECT_EQ(part.errors[0]->message(), "joinery split part into multiple components");

    // The small piece vanishes; the box follows what is left.
    part_t kept = bar();
    kept.subtract_polygons(notch, 4);
    ASSERT_EQ(kept.polygons.size(), 1u);
    EXPECT_NEAR(signed_poly_area(kept.polygons[0]), 6, 1e-6);
    EXPECT_TRUE(kept.errors.empty());
    EXPECT_NEAR(kept.box.min[1], 4, 1e-6);
    EXPECT_NEAR(kept.box.max[1], 10, 1e-6);

    // A cut over everything leaves nothing and reports nothing.
    part_t gone = bar();
    gone.subtract_polygons({square(-1, -1, 2, 11)}, 0);
    EXPECT_TRUE(gone.polygons.empty());
    EXPECT_TRUE(gone.colors.empty());
    EXPECT_TRUE(gone.gaps.empty());
    EXPECT_TRUE(gone.errors.empty());
    gone = bar();
    gone.subtract_polygons({square(-1, -1, 2, 11)}, 0.5);
    EXPECT_TRUE(gone.polygons.empty());

    // A notch into the side keeps one piece and its hole.
    part_t holed = bar();
    holed.install_polygon(reversed(square(0.25, 6, 0.75, 8)), kGreen, 0);
    holed.subtract_polygons({square(0.5, 1, 2, 2)}, 0);
    ASSERT_EQ(holed.polygons.size(), 2u);
    EXPECT_EQ(holed.colors, (std::vector<v3>{kBlue, kGreen}));
    EXPECT_NEAR(signed_poly_area(holed.polygons), 10 - 0.5 - 1, 1e-6);
    EXPECT_TRUE(holed.errors.empty());
}

// What a cut severs from the part and is smaller than severed_area falls
// out with the cut's material: the part keeps its largest piece, whole, of
// the area it had less the cut and the severed piece; larger pieces stay
// and the part is told split.
TEST(PartSubtractPolygons, PiecesSmallerThanTheSeveredAreaFallOut) {
    // A slot across the corner at the origin, between x + y = 0.05 and
    // x + y = 0.2: it severs a triangle of 0.00125 and takes 0.01875 more.
    const polygon_t corner_slot = {{1.05, -1}, {1.2, -1}, {-1, 1.2}, {-1, 1.05}};
    ASSERT_GT(signed_poly_area(corner_slot), 0);
    struct Case {
        const char* name;
        polygons_t cut;
        double severed_area;
        std::vector<double> pieces;  // the areas left, largest first
    };
    const Case cases[] = {
        {"SliverAtACornerFallsOut", {corner_slot}, 0.01, {10 - 0.02}},
        {"SliverStaysWithoutASeveredArea", {corner_slot}, 0, {10 - 0.02, 0.00125}},
        {"PieceLargerThanTheSeveredAreaStays", {square(-1, 3, 2, 4)}, 2.9, {6, 3}},
        {"PieceUnderTheSeveredAreaFallsOut", {square(-1, 3, 2, 4)}, 3.5, {6}},
        {"LargestPieceStaysUnderAnySeveredArea", {square(-1, 3, 2, 4)}, 100, {6}},
        {"OnlyTheSmallPiecesFallOut", {square(-1, 3, 2, 3.5), square(-1, 6, 2, 6.5)}, 2.9, {3.5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        part_t part = bar();
        part.subtract_polygons(c.cut, 1e-4, c.severed_area);
        ASSERT_EQ(part.polygons.size(), c.pieces.size());
        for (std::size_t k = 0; k < c.pieces.size(); ++k) {
            EXPECT_NEAR(signed_poly_area(part.polygons[k]), c.pieces[k], 1e-6) << k;
            EXPECT_EQ(part.colors[k], kBlue);
        }
        EXPECT_EQ(part.errors.size(), c.pieces.size() > 1 ? 1u : 0u);
        const box_t<2, double> box = bounding_box(part.polygons);
        EXPECT_EQ(part.box.min, box.min);
        EXPECT_EQ(part.box.max, box.max);
    }
}

TEST(PartSubtractPolygons, ChecksItsPart) {
    struct Case {
        const char* condition;
        part_t part;
    };
    std::vector<Case> cases;
    cases.push_back({"polygons.size()", part_t(1, 0)});
    cases.push_back({"signed_poly_area(polygons[0]) > 0", part_t(1, 0)});
    cases.back().part.install_polygon(reversed(square(0, 0, 1, 1)), kBlue, 0);
    cases.push_back({"signed_poly_area(polygons[k]) <= 0", bar()});
    cases.back().part.install_polygon(square(0.2, 1, 0.8, 2), kGreen, 0);
    cases.push_back({"colors[k]==vec_t<3>(0,1,0)", bar()});
    cases.back().part.install_polygon(reversed(square(0.2, 1, 0.8, 2)), kBlue, 0);
    cases.push_back({"gaps[k]==0", bar()});
    cases.back().part.install_polygon(reversed(square(0.2, 1, 0.8, 2)), kGreen, 0.1);
    for (Case& c : cases) {
        const std::string message = error_of([&] { c.part.subtract_polygons({square(5, 5, 6, 6)}, 0); });
        EXPECT_NE(message.find(std::string("subtract_polygons:")), std::string::npos) << c.condition;
        EXPECT_NE(message.find(std::string("condition = ") + c.condition), std::string::npos) << message;
    }
}

TEST(PartErrors, ThinMessage) {
    thin_part_error_t thin;
    EXPECT_EQ(thin.message(), "part is thin near []");
    thin.thin_areas.push_back({{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(thin.message(), "part is thin near [[[0,0], [1,0], [0,1]]]");
    thin.thin_areas.push_back({{0.5, 1.0 / 3}});
    EXPECT_EQ(thin.message(), "part is thin near [[[0,0], [1,0], [0,1]], [[0.5,0.333333]]]");
}

}  // namespace
