// Between stacked layers: outlines of the next layer and biscuits.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer-layers.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "support/corvel_shapes.h"

using namespace corvel;
using namespace corvel::slicer;

namespace {

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;
using errors_t = std::vector<boost::shared_ptr<corvel::error_t>>;

// Runs the steps that relate one layer to the next: drawing the upper layer's outline on the part
// below, and pinning neighbouring layers with biscuits. Small rectangles are wrapped into parts
// and stacked into numbered slices, so the expected strokes, holes and ticks can be worked out by
// hand. The last test starts from a triangle model instead and takes it through slicing, outlining
// and biscuits in turn, then reads the resulting error to see that empty bands separate the
// pieces. Results are read back from the parts, which the steps change in place, so a test that
// needs a clean part builds a new one.
boost::shared_ptr<part_t> square_part(double x0, double y0, double x1, double y1) {
    boost::shared_ptr<part_t> p(new part_t(4, 0.02));
    p->install_polygon({v2(x0, y0), v2(x1, y0), v2(x1, y1), v2(x0, y1)}, v3(0, 0, 1), 0);
    return p;
}

// Numbers count from 1 and depths from 0 in steps of 0.5. The slice's constructor also renames the
// parts it is given.
slice_list_t layers(std::vector<part_list_t> parts) {
    slice_list_t out;
    for (size_t i = 0; i < parts.size(); ++i)
        out.push_back(boost::shared_ptr<slice_t>(new slice_t(
            "", mat_t<3>::identity(), static_cast<int>(i + 1), 0.5 * static_cast<double>(i), parts[i])));
    return out;
}

TEST(Outline, DrawsTheNextLayerInsideThePart) {
    const auto a = square_part(0, 0, 4, 4);
    const auto b = square_part(1, 1, 3, 3);
    const slice_list_t s = layers({{a}, {b}});
    outline(s, 0.5);
    ASSERT_EQ(a->labels.size(), 1u);
    EXPECT_EQ(a->label_colors[0], v3(1, 1, 0));
    // The stroke starts at the polygon's last corner, (1, 3), and returns to it, so four corners
    // give five points.
    const polygon_t expected = {v2(1, 3), v2(1, 1), v2(3, 1), v2(3, 3), v2(1, 3)};
    ASSERT_EQ(a->labels[0].size(), expected.size());
    // The bound allows each coordinate to be off by up to 2e-6.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_LE(length(a->labels[0][i] - expected[i]), 2e-6 * std::sqrt(2.0));
    EXPECT_NE(a->labels[0][1], expected[1]);  // jittered
    EXPECT_TRUE(b->labels.empty());           // the last layer gets nothing

    // The same shapes on new parts must give exactly the same strokes, so the jitter has to be
    // repeatable and not depend on earlier calls.
    const auto again = square_part(0, 0, 4, 4);
    outline(layers({{again}, {square_part(1, 1, 3, 3)}}), 0.5);
    EXPECT_EQ(again->labels, a->labels);
}

TEST(Outline, OnlyWhereTheNextLayerRunsWellInside) {
    struct {
        double x0, y0, x1, y1;
        size_t strokes;
    } cases[] = {
        {0, 0, 4, 4, 0},  // on the boundary
        {4, 0, 8, 4, 0},  // boxes only touch
        {9, 9, 10, 10, 0},
        {2, 1, 6, 3, 2},  // half outside: split at the last corner
    };
    for (const auto& c : cases) {
        const auto a = square_part(0, 0, 4, 4);
        outline(layers({{a}, {square_part(c.x0, c.y0, c.x1, c.y1)}}), 0.5);
        ASSERT_EQ(a->labels.size(), c.strokes) << c.x0;
        for (const auto& stroke : a->labels)
            for (const v2& p : stroke) {
                // Strokes stay the given 0.5 inside the 4 x 4 part, so between 0.5 and 3.5; the
                // 1e-5 leaves room for the jitter.
                EXPECT_GE(p[0], 0.5 - 1e-5);
                EXPECT_LE(p[0], 3.5 + 1e-5);
                EXPECT_GE(p[1], 0.5 - 1e-5);
                EXPECT_LE(p[1], 3.5 + 1e-5);
            }
        // The path runs (2, 3), (2, 1), then right until it is cut at (3.5, 1). It comes back in
        // at (3.5, 3) and ends at (2, 3), so the two strokes share that corner exactly, jitter
        // included.
        if (c.strokes == 2) {
            EXPECT_NEAR(length(a->labels[0].back() - v2(3.5, 1)), 0, 1e-5);
            EXPECT_NEAR(length(a->labels[1].front() - v2(3.5, 3)), 0, 1e-5);
            EXPECT_EQ(a->labels[0].front(), a->labels[1].back());
        }
    }
    outline({}, 0.5);
}

TEST(Biscuits, PinEveryAdjacentPair) {
    prop_manager props;
    register_props(props);
    const auto a = square_part(0, 0, 4, 4);
    const auto b = square_part(0, 0, 4, 4);
    errors_t errors;
    const part_list_t biscuits = add_biscuits(layers({{a}, {b}}), errors, props);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(biscuits.size(), 2u);
    // Each anchor lies 80 % of the way from the box's centre to its edge: 2 + 0.8 * 2 = 3.6
    // towards +x and 2 - 1.6 = 0.4 towards -x.
    const v2 centres[2] = {v2(3.6, 2), v2(0.4, 2)};
    const v2 ticks[2] = {v2(0, 1), v2(1, 0)};
    const float L = static_cast<float>(1.25 * 0.045);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(biscuits[i]->name, "L1P0-L2P0");
        EXPECT_NEAR(length(biscuits[i]->box.center() - centres[i]), 0, 0.01);
        // Both parts carry the same hole, point and tick, so the layers can be lined up. Polygon 0
        // is the outline, which puts the hole of mark i at i + 1; labels[i] fits because each of
        // these two marks draws a single tick.
        for (const auto& p : {a, b}) {
            EXPECT_NEAR(length(p->mark_points[i] - centres[i]), 0, 1e-12);
            EXPECT_NEAR(poly_area(p->polygons[i + 1]), 0.0225 * 0.0225, 1e-12);
            const v2 tick = p->labels[i][1] - p->labels[i][0];
            EXPECT_NEAR(length(tick - static_cast<double>(L) * ticks[i]), 0, 1e-7);
        }
    }

    // Squares that do not overlap get no biscuit, and that is reported as one error.
    errors_t apart_errors;
    const part_list_t none =
        add_biscuits(layers({{square_part(0, 0, 1, 1)}, {square_part(5, 5, 6, 6)}}), apart_errors, props);
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(apart_errors.size(), 1u);

    errors_t empty_errors;
    EXPECT_TRUE(add_biscuits({}, empty_errors, props).empty());
    EXPECT_TRUE(empty_errors.empty());
}

// Blocks 2 x 2 x 1 one above the other, each gap high between them.
std::vector<triangle_t<3>> stacked_blocks(int count, double gap) {
    std::vector<triangle_t<3>> out;
    for (int k = 0; k < count; ++k)
        for (triangle_t<3> t : shapes::triangles(shapes::cube())) {
            // The cube is doubled in x and y only, and block k is raised by k * (1 + gap): with a
            // gap of 1 the lifts are 0, 2 and 4.
            for (int i = 0; i < 3; ++i) t[i] = v3(2 * t[i][0], 2 * t[i][1], t[i][2] + k * (1 + gap));
            out.push_back(t);
        }
    return out;
}

// Stacked layers that an empty band of the model separates do not touch:
// no mark and no outline joins them, the numbers stay dense, and the model
// is told to fall apart there, band by band.
TEST(Biscuits, NoneAcrossAnEmptyBand) {
    for (int blocks : {2, 3}) {
        const abb_tree_t<3, 2> model(stacked_blocks(blocks, 1));
        prop_manager props;
        register_props(props);
        props.set<double>("slice_depth", 0.155);
        // Only one capture of stdout may be open at a time, so it has to be closed again before
        // the next round of the loop.
        testing::internal::CaptureStdout();
        const slice_list_t s = make_slices(model, props, mat_t<3>::identity());
        outline(s, 0.155);
        errors_t errors;
        const part_list_t biscuits = add_biscuits(s, errors, props);
        testing::internal::GetCapturedStdout();

        std::vector<size_t> below;  // index of the layer under each band
        for (size_t k = 0; k < s.size(); ++k) {
            EXPECT_EQ(s[k]->number, static_cast<int>(k + 1));
            // The count of empty planes is kept on the layer above the band, hence k - 1 for the
            // one below.
            if (k > 0 && s[k]->empty_planes_before > 0) below.push_back(k - 1);
        }
        // Stops here on a wrong count, since the loops over the bands would pass without checking
        // anything if none were found.
        ASSERT_EQ(below.size(), static_cast<size_t>(blocks - 1)) << blocks;
        for (size_t b : below) {
            for (const v3& colour : s[b]->parts.at(0)->label_colors)
                EXPECT_NE(colour, v3(1, 1, 0)) << "layer " << s[b]->number << " shows the next";
            // Spelled as biscuits are named, with layer numbers from 1 and part indices from 0.
            const std::string across = format("L%dP0-L%dP0", s[b]->number, s[b + 1]->number);
            for (const auto& mark : biscuits) EXPECT_NE(mark->name, across);
        }
        EXPECT_FALSE(biscuits.empty());  // the layers of each block are pinned

        // One error covers all the bands together. The pointer taken from it is owned by errors
        // and valid only as long as that list.
        ASSERT_EQ(errors.size(), 1u);
        const auto* apart = dynamic_cast<const multiple_components_error_t*>(errors[0].get());
        ASSERT_NE(apart, nullptr);
        const std::string line = apart->summary();
        EXPECT_EQ(apart->components.size(), static_cast<size_t>(blocks)) << line;
        for (size_t b : below) {
            const std::string where =
                format("lies between layers %d and %d, which nothing joins", s[b]->number, s[b + 1]->number);
            EXPECT_NE(line.find(where), std::string::npos) << line;
        }
        // Each band is the gap to within a layer: 1 high, its foot 1 above the last.
        const std::regex band("an empty band ([0-9.]+) high, ([0-9.]+) above the foot of layer 1");
        // Counts the bands found and also places them: the foot of band told is expected at 1 + 2
        // * told, so 1 and then 3, give or take one layer of 0.155.
        int told = 0;
        for (std::sregex_iterator m(line.begin(), line.end(), band), end; m != end; ++m, ++told) {
            EXPECT_NEAR(std::stod((*m)[1]), 1, 0.155) << line;
            EXPECT_NEAR(std::stod((*m)[2]), 1 + 2 * told, 0.155) << line;
        }
        // Without this count, a summary that mentions no band would pass the loop unnoticed.
        EXPECT_EQ(told, blocks - 1) << line;
    }
}

}  // namespace
