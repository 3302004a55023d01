// Notching crossing slices: slots, labels, joins and the problems reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer-notch.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"

namespace slicer_notch_test {
namespace {

using namespace corvel;
using namespace corvel::slicer;

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;
using errors_t = std::vector<boost::shared_ptr<corvel::error_t>>;

boost::shared_ptr<part_t> part_of(const polygons_t& polygons) {
    boost::shared_ptr<part_t> p(new part_t(4, 0.02));
    for (size_t i = 0; i < polygons.size(); ++i)
        p->install_polygon(polygons[i], i ? v3(0, 1, 0) : v3(0, 0, 1), 0);
    return p;
}

polygon_t rect(double x0, double y0, double x1, double y1) {
    return {v2(x0, y0), v2(x1, y0), v2(x1, y1), v2(x0, y1)};
}
polygon_t reversed(polygon_t p) { return polygon_t(p.rbegin(), p.rend()); }

mat_t<3> frame_of(v3 a, v3 b, v3 c) {
    mat_t<3> f;
    f.set_column(0, a);
    f.set_column(1, b);
    f.set_column(2, c);
    return f;
}

// A Z slice at height z (plane coordinates x, y) and a Y slice at y (x, z).
boost::shared_ptr<slice_t> z_slice(int number, double z, const part_list_t& parts,
                                   const std::string& label = "Z") {
    return boost::shared_ptr<slice_t>(new slice_t(label, mat_t<3>::identity(), number, z, parts));
}
boost::shared_ptr<slice_t> y_slice(int number, double y, const part_list_t& parts,
                                   const std::string& label = "Y") {
    return boost::shared_ptr<slice_t>(
        new slice_t(label, frame_of(v3(1, 0, 0), v3(0, 0, 1), v3(0, 1, 0)), number, y, parts));
}

struct run_t {
    prop_manager props;
    errors_t errors;
    std::string out;
    // The slot widths below are for a tool 0.002 wide (the default is 0).
    run_t() {
        register_props(props);
        props.set<double>("kerf", 0.002);
    }
    void notch_all(const slice_list_t& slices) {
        testing::internal::CaptureStdout();
        try {
            notch(slices, props, errors);
        } catch (...) {
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        out = testing::internal::GetCapturedStdout();
    }
};

bool has_vertex(const part_t& p, v2 q) {
    for (const auto& poly : p.polygons)
        for (const v2& v : poly)
            if (length(v - q) < 1e-6) return true;
    return false;
}

TEST(Notch, WaffleCubeGetsFourSlotsPerPart) {
    run_t r;
    r.props.set<bool>("is_waffle", true);
    r.props.set<double>("slice_depth", 5);
    // The 20^3 cube: four Z and four Y slices.
    std::vector<triangle_t<3>> tris;
    const v3 c[8] = {{-10, -10, -10}, {10, -10, -10}, {10, 10, -10}, {-10, 10, -10},
                     {-10, -10, 10},  {10, -10, 10},  {10, 10, 10},  {-10, 10, 10}};
    const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (const auto& f : q) {
        tris.emplace_back(c[f[0]], c[f[1]], c[f[2]]);
        tris.emplace_back(c[f[0]], c[f[2]], c[f[3]]);
    }
    const abb_tree_t<3, 2> tree(tris);
    testing::internal::CaptureStdout();
    const slice_list_t slices = make_slices(tree, r.props, mat_t<3>::identity());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(slices.size(), 8u);
    r.notch_all(slices);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.out.find("warning:"), std::string::npos);
    const double positions[4] = {-6.25, -1.25, 3.75, 8.75};
    for (const auto& s : slices) {
        ASSERT_EQ(s->parts.size(), 1u);
        const part_t& p = *s->parts[0];
        EXPECT_TRUE(p.errors.empty()) << p.name;
        EXPECT_EQ(p.joined_parts.size(), 4u);
        ASSERT_EQ(p.polygons.size(), 1u);
        EXPECT_GE(p.polygons[0].size(), 20u);  // 4 corners and 4 per slot
        // Z parts are slotted from x = 0.001 out through +x, Y parts from
        // x = -0.001 out through -x; each slot is 0.153 wide.
        const double x = s->label == "Z" ? 0.001 : -0.001;
        for (double d : positions)
            for (double side : {-0.0765, 0.0765})
                EXPECT_TRUE(has_vertex(p, v2(x, d + side))) << p.name << ' ' << d;
        EXPECT_NEAR(poly_area(p.polygons), 400 - 4 * 0.153 * 9.999, 1e-6);
        // One label per slot: the crossing slice numbers, in the material.
        EXPECT_FALSE(p.labels.empty());
        for (const auto& stroke : p.labels)
            for (const v2& v : stroke) EXPECT_TRUE(inside_polygons(p.polygons, v)) << p.name;
    }
}

TEST(Notch, FlippedPartsSwapBothSlots) {
    for (const char* flipped : {"Z-1", "Y-1"}) {
        run_t r;
        r.props.set<std::vector<std::string>>("flipped_parts", {flipped});
        const auto a = part_of({rect(-10, -10, 10, 10)});
        const auto b = part_of({rect(-10, -10, 10, 10)});
        const slice_list_t slices = {z_slice(1, 0, {a}), y_slice(1, 2, {b})};
        r.notch_all(slices);
        EXPECT_EQ(a->flip_notch, std::string(flipped) == "Z-1");
        EXPECT_EQ(b->flip_notch, std::string(flipped) == "Y-1");
        EXPECT_TRUE(has_vertex(*a, v2(-0.001, 2 - 0.0765))) << flipped;
        EXPECT_TRUE(has_vertex(*b, v2(0.001, 0.0765))) << flipped;
        EXPECT_NEAR(poly_area(a->polygons), 400 - 0.153 * 9.999, 1e-6);
    }
}

TEST(Notch, ProblemsAreRecordedOnTheParts) {
    {
        // Same labels: reported, not slotted.
        run_t r;
        const auto a = part_of({rect(-10, -10, 10, 10)});
        const auto b = part_of({rect(-10, -10, 10, 10)});
        r.notch_all({z_slice(1, 0, {a}, "Y"), y_slice(2, 0, {b})});
        ASSERT_EQ(a->errors.size(), 1u);
        EXPECT_TRUE(dynamic_cast<two_spline_parts_intersect_t*>(a->errors[0].get()));
        EXPECT_NEAR(poly_area(a->polygons), 400, 1e-6);
    }
    {
        // A crossing line through a hole of the Z part.
        run_t r;
        const auto a = part_of({rect(-10, -10, 10, 10), reversed(rect(-2, -1, 2, 1))});
        const auto b = part_of({rect(-10, -10, 10, 10)});
        r.notch_all({z_slice(1, 0, {a}), y_slice(3, 0.5, {b})});
        ASSERT_FALSE(a->errors.empty());
        auto* e = dynamic_cast<notch_intersects_hole_error_t*>(a->errors[0].get());
        ASSERT_TRUE(e);
        ASSERT_EQ(e->points.size(), 2u);
        EXPECT_NEAR(length(e->points[0] - v2(-2, 0.5)), 0, 1e-9);
        EXPECT_NEAR(length(e->points[1] - v2(2, 0.5)), 0, 1e-9);
        EXPECT_EQ(e->message(), "notch intersects hole in part");
    }
    {
        // A U-shaped Z part met twice by one Y slice.
        run_t r;
        const auto u = part_of({{v2(-10, -10), v2(10, -10), v2(10, 10), v2(5, 10), v2(5, -5), v2(-5, -5),
                                 v2(-5, 10), v2(-10, 10)}});
        const auto b = part_of({rect(-20, -10, 20, 10)});
        const auto y = y_slice(7, 5, {b});
        r.notch_all({z_slice(1, 0, {u}), y});
        ASSERT_FALSE(u->errors.empty());
        EXPECT_EQ(u->errors[0]->message(), "multiple notches against slice 7");
    }
    {
        // Nearly parallel normals (0.5 degrees): neither notched nor tested.
        run_t r;
        const double t = 0.5 * M_PI / 180;
        const auto a = part_of({rect(-10, -10, 10, 10)});
        const auto b = part_of({rect(-10, -10, 10, 10)});
        const auto tilted = boost::shared_ptr<slice_t>(new slice_t(
            "Y", frame_of(v3(1, 0, 0), v3(0, std::cos(t), -std::sin(t)), v3(0, std::sin(t), std::cos(t))), 1,
            0.1, {b}));
        r.notch_all({z_slice(1, 0, {a}), tilted});
        EXPECT_TRUE(a->errors.empty());
        EXPECT_NEAR(poly_area(a->polygons), 400, 1e-6);
        EXPECT_EQ(r.errors.size(), 1u);  // and so the two parts are not joined
    }
    {
        // A kerf above half the stock counts as half: the slot is half as wide.
        run_t r;
        r.props.set<double>("kerf", 0.1);
        const auto a = part_of({rect(-10, -10, 10, 10)});
        const auto b = part_of({rect(-10, -10, 10, 10)});
        r.notch_all({z_slice(1, 0, {a}), y_slice(1, 0, {b})});
        EXPECT_TRUE(has_vertex(*a, v2(0.03875, 0.03875)));
        EXPECT_NEAR(poly_area(a->polygons), 400 - 0.0775 * (10 - 0.03875), 1e-6);
    }
}

TEST(Notch, ComponentsOfTheAssembly) {
    run_t r;
    const auto p1 = part_of({rect(0, 0, 1, 1)});
    const auto p2 = part_of({rect(5, 0, 6, 1)});
    const slice_list_t slices = {z_slice(1, 0, {p1, p2})};
    r.notch_all(slices);
    ASSERT_EQ(r.errors.size(), 1u);
    const std::string text =
        "parts fall into multiple connected components; model will fall apart\ncomponents = [Z-1-1] [Z-1-2]";
    EXPECT_EQ(r.errors[0]->message(), text);
    EXPECT_EQ(r.out, "warning: " + text + "\n");

    p1->name = "P:1";
    p2->name = "P:2";
    run_t chunks;
    chunks.notch_all(slices);
    EXPECT_TRUE(chunks.errors.empty());

    run_t nothing;
    nothing.notch_all({});
    EXPECT_TRUE(nothing.errors.empty());
}

// Each crossing's number is fitted beside its slot before any slot is cut.
// A flipped part's slot runs the other way, through the number of the
// crossing beside it: that number is written smaller or left off in words,
// never across a slot.
TEST(Notch, LabelsFitTheSlotsCutAfterThem) {
    run_t r;
    r.props.set<std::vector<std::string>>("flipped_parts", {"Y-2"});
    const auto z = part_of({rect(-10, -10, 10, 10)});
    const auto a = part_of({rect(-10, -10, 10, 10)});
    const auto b = part_of({rect(-10, -10, 10, 10)});
    z->name = "Z-1";
    a->name = "Y-1";
    b->name = "Y-2";
    r.notch_all({z_slice(1, 0, {z}), y_slice(1, 0, {a}), y_slice(2, 0.2, {b})});
    for (const auto& p : {z, a, b}) {
        EXPECT_TRUE(p->labels_inside()) << p->name << ": a stroke runs outside the part";
        EXPECT_EQ(p->labels.size(), p->label_colors.size()) << p->name;
    }
    // The Z part names both crossings, each whole or in words.
    std::vector<std::string> named;
    for (const label_text_t& t : z->label_texts) named.push_back(t.text);
    for (const std::string& w : z->warnings) named.push_back(w.substr(7, 1));
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"1", "2"}));
    // Full size both numbers ran across the other slot: at least one is
    // smaller now.
    int smaller = 0;
    for (const label_text_t& t : z->label_texts) smaller += t.halvings > 0;
    EXPECT_GE(smaller + int(z->warnings.size()), 1);
}

}  // namespace
}  // namespace slicer_notch_test
