// The physics-driven layout: settings, chords, convex pieces, bodies,
// settling, frames and the driver.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include <box2d/box2d.h>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"

using namespace corvel;

namespace {

using v2 = vec_t<2, double>;
const double kPi = 3.14159265358979323846;

// Needs at least one outline. The outer boundary goes in first because placed_outline reads
// polygon 0 as the part's shape; the outlines after it are holes.
part_ptr make_part(const polygons_t& outlines, const std::string& name = "") {
    part_ptr part(new part_t(1, 0.1));
    part->install_polygon(outlines[0], vec_t<3, double>(0, 0, 1), 0);
    for (std::size_t i = 1; i < outlines.size(); ++i)
        part->install_polygon(outlines[i], vec_t<3, double>(0, 1, 0), 0);
    part->name = name;
    return part;
}

// Takes a width and a height, not a second corner. Positive sizes give a counterclockwise outline,
// which the area checks count on for a positive sign.
polygon_t rect(double x, double y, double w, double h) {
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// Counterclockwise from the point at angle zero, without repeating that point at the end.
polygon_t regular(int n, double r, double cx = 0, double cy = 0) {
    polygon_t p;
    for (int i = 0; i < n; ++i)
        p.push_back(v2(cx + r * std::cos(2 * kPi * i / n), cy + r * std::sin(2 * kPi * i / n)));
    return p;
}

// Both arms are t thick and meet at the origin, so t must be less than w and h. The corner at (t,
// t) is the one that turns inward and keeps the shape from being convex.
polygon_t ell(double w, double h, double t) { return {{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}}; }

// Gives each test a property set of its own with the registered defaults, so a value changed in
// one test does not reach another.
struct settings_t {
    prop_manager props;
    settings_t() { register_layout_props(props); }
};

// Outline of a placement in sheet coordinates: turned about the part's box
// min corner, then moved to the position.
polygon_t placed_outline(const LayoutInfo& info) {
    // LayoutInfo holds degrees. At 90 degrees an offset of (10, 0) from the box corner becomes (0,
    // 10).
    const double a = info.angle * kPi / 180, c = std::cos(a), s = std::sin(a);
    polygon_t out;
    for (const v2& p : info.part->polygons[0]) {
        const v2 d = p - info.part->box.min;
        out.push_back(info.position + v2(c * d[0] - s * d[1], s * d[0] + c * d[1]));
    }
    return out;
}

// Google Test allows one stdout capture at a time, so f must not start another. It must not throw
// either, since the capture would then stay open; tests that expect an exception open and close
// theirs by hand.
std::string capture(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(LayoutSettings, RegisteredWithDefaultsAndHelp) {
    settings_t s;
    struct row {
        const char* name;
        bool is_int;
        // Whole-number settings are held here as doubles too and cast back before the comparison.
        double value;
        const char* info;
    };
    const row rows[] = {
        {"layout_slow_threshold", false, 0.01,
         "in physics-based layout, speed threshold for when a body should be frozen"},
        {"layout_slow_angular_threshold", false, 0.01,
         "in physics-based layout, angular speed threshold for when a body should be frozen"},
        {"layout_slow_count", true, 10,
         "in physics-based layout, number of steps an object has to be slow before it is frozen"},
        {"layout_offset", false, 0.005,
         "in physics-based layout, amount to expand each polygon in the convex decomposition"},
        {"layout_steps_per_frame", true, 20,
         "in physics-based layout, number of simulation steps to take between exporting a visualization "
         "frame"},
        {"overlap_threshold", false, 1e-6, "area threshold for which to count overlaps."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        boost::shared_ptr<base_prop> p;
        // Properties are looked up by type as well as by name, so each kind needs its own calls;
        // the base pointer then lets both share the checks of help, group and units.
        if (r.is_int) {
            EXPECT_EQ(s.props.get<int>(r.name), static_cast<int>(r.value));
            p = s.props.get_prop<int>(r.name);
        } else {
            EXPECT_EQ(s.props.get<double>(r.name), r.value);
            p = s.props.get_prop<double>(r.name);
        }
        EXPECT_EQ(p->info, r.info);
        EXPECT_EQ(p->group, 3);
        EXPECT_TRUE(p->advanced);
        EXPECT_EQ(p->units, "");
    }
}

TEST(SegmentInsidePolygon, Chords) {
    // A square with a notch from the top down to (3, 3).
    const polygon_t arrow = {{0, 0}, {6, 0}, {6, 6}, {3, 3}, {0, 6}};
    // A block with a slot whose bottom lies on the line y = 0.
    const polygon_t slot = {{0, 0}, {0, -2}, {5, -2}, {5, 0}, {5, 2},
                            {3, 2}, {3, 0},  {2, 0},  {2, 2}, {-1, 2}};
    // The chord is given by two vertex indices, not by points. The rows cover both directions of
    // the closing edge, where the index wraps from the last vertex to the first.
    struct row {
        const polygon_t* poly;
        int k0, k1;
        bool inside;
    } rows[] = {
        {&arrow, 0, 1, true},   // an edge
        {&arrow, 4, 0, true},   // the closing edge
        {&arrow, 0, 4, true},   // the same, reversed
        {&arrow, 1, 3, true},   // a diagonal inside
        {&arrow, 2, 4, false},  // leaves over the notch: the angle test
        {&arrow, 0, 2, false},  // through the notch vertex
        {&slot, 0, 3, false},   // along the slot's bottom edge
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.k0 << "-" << r.k1);
        EXPECT_EQ(segment_inside_polygon(*r.poly, r.k0, r.k1), r.inside);
    }
    // The notched square has 5 vertices, so -1 is just below the valid indices and 5 just above
    // them.
    for (auto [k0, k1] : {std::pair{-1, 2}, std::pair{0, 5}}) {
        // Keeps what the failing call prints out of the test log. The capture is closed after the
        // catch, so it ends whether or not the data_error came.
        testing::internal::CaptureStdout();
        try {
            segment_inside_polygon(arrow, k0, k1);
            ADD_FAILURE() << "no error";
        } catch (const data_error& e) {
            EXPECT_NE(std::string(e.what()).find("segment_inside_polygon"), std::string::npos);
            // The message must quote the broken condition, so a reader of the error can see which
            // range was missed.
            EXPECT_NE(std::string(e.what()).find("0 <= min(k0,k1) && max(k0,k1) < n"), std::string::npos);
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(ConvexDecomposition, FanSizes) {
    struct row {
        int n;
        // A polygon of n corners makes n - 2 triangles, shared out over fans of at most 6
        // triangles, which is 8 corners. For 9 corners the 7 triangles split 3 + 4, giving sizes 5
        // and 6; for 15 the 13 split 4 + 4 + 5, giving 6, 6 and 7. An empty list leaves the sizes
        // unchecked.
        std::vector<std::size_t> sizes;
    } rows[] = {{3, {3}}, {4, {4}}, {8, {8}}, {9, {5, 6}}, {14, {8, 8}}, {15, {6, 6, 7}}, {64, {}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.n);
        const polygon_t c = regular(r.n, 1);
        const polygons_t fans = split_convex_polygon(c);
        if (!r.sizes.empty()) {
            ASSERT_EQ(fans.size(), r.sizes.size());
            for (std::size_t j = 0; j < fans.size(); ++j) EXPECT_EQ(fans[j].size(), r.sizes[j]);
        }
        double area = 0;
        for (const polygon_t& f : fans) {
            // Eight corners is Box2D's usual limit for one polygon shape.
            EXPECT_LE(f.size(), 8u);
            // Fans spread from the same first corner. Together with the shared edges and the equal
            // area below, this shows that they cover the polygon without a gap.
            EXPECT_EQ(f[0], c[0]);
            area += signed_poly_area(f);
        }
        EXPECT_NEAR(area, signed_poly_area(c), 1e-12);
        // Neighbouring fans share one edge.
        for (std::size_t j = 1; j < fans.size(); ++j) EXPECT_EQ(fans[j][1], fans[j - 1].back());
    }
}

// The pieces and the outline are in the same frame and scale, so they can be compared directly.
struct decomposed_t {
    polygons_t pieces;
    polygon_t outline;  // world units, from the box min corner
    double area;
};

// Runs decompose_part on a fresh state and returns its world-unit pieces. The outlines must run
// counterclockwise for the area to be positive, and just the first one enters the returned outline
// and area.
decomposed_t decompose(const polygons_t& outlines) {
    settings_t set;
    layout_state_t s(set.props, 100, 100);  // scale 0.1
    part_ptr part = make_part(outlines);
    decompose_part(s, part);
    // The part keeps a copy of the pieces in its own units, one for each piece in the state.
    EXPECT_EQ(part->convex_pieces.size(), s.convex[part].size());
    polygon_t outline;
    for (const v2& p : outlines[0]) outline.push_back((p - part->box.min) * s.scale);
    return {s.convex[part], outline, signed_poly_area(outline)};
}

// Compares within 1e-6 world units, because the pieces have been through scaling and need not
// match a corner exactly.
bool has_point(const polygons_t& pieces, const v2& p) {
    for (const polygon_t& c : pieces)
        for (const v2& q : c)
            if (length(q - p) < 1e-6) return true;
    return false;
}

TEST(ConvexDecomposition, PiecesOfParts) {
    struct row {
        const char* name;
        polygon_t outline;
        // The L has one inward corner, so one cut makes it convex. The 14-gon and 15-gon are
        // convex already but have more than 8 corners, and split into 2 and 3 fans as in FanSizes.
        int pieces;  // -1: not checked
    } rows[] = {
        {"rectangle", rect(0, 0, 40, 20), 1},
        {"corner cut", {{0, 0}, {40, 0}, {40, 30}, {30, 40}, {0, 40}}, 1},
        {"L", ell(60, 50, 10), 2},
        {"14-gon", regular(14, 30, 50, 50), 2},
        {"15-gon", regular(15, 30, 50, 50), 3},
        {"64-gon", regular(64, 30, 50, 50), -1},
        {"star", {{0, 0}, {20, 8}, {40, 0}, {32, 20}, {40, 40}, {20, 32}, {0, 40}, {8, 20}}, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const decomposed_t d = decompose({r.outline});
        if (r.pieces >= 0) {
            EXPECT_EQ(static_cast<int>(d.pieces.size()), r.pieces);
        }
        double summed = 0;
        for (const polygon_t& c : d.pieces) {
            EXPECT_GE(c.size(), 3u);
            EXPECT_LE(c.size(), 8u);
            EXPECT_TRUE(is_convex(c));
            // A positive area means the piece is counterclockwise, as its outline is.
            EXPECT_GT(signed_poly_area(c), 0);
            summed += signed_poly_area(c);
        }
        // The pieces cover the outline and do not overlap each other.
        EXPECT_LE(poly_area(polygon_difference({d.outline}, d.pieces)), 1e-3 * d.area);
        // Where pieces overlap, their summed area exceeds the area of their union. For the L the
        // area is 10 world units, so the slack is 0.01.
        EXPECT_NEAR(summed, poly_area(polygon_union(d.pieces)), 1e-3 * d.area);
    }
    // The pieces are in body units: origin at the box min corner, scale 0.1.
    EXPECT_EQ(decompose({rect(10, 20, 40, 20)}).pieces[0].size(), 4u);
    // The far corner (50, 40) less the box corner (10, 20) is (40, 20), which scales to (4, 2).
    EXPECT_TRUE(has_point(decompose({rect(10, 20, 40, 20)}).pieces, v2(4, 2)));
    // The 45 degree cut stays an edge.
    const decomposed_t cut = decompose({{{0, 0}, {40, 0}, {40, 30}, {30, 40}, {0, 40}}});
    EXPECT_TRUE(has_point(cut.pieces, v2(4, 3)));
    EXPECT_TRUE(has_point(cut.pieces, v2(3, 4)));
    // Sharp turns keep every vertex; a finely divided circle loses some.
    for (int n : {14, 15, 64}) {
        const polygon_t c = regular(n, 30, 50, 50);
        // The same shift and scale that decompose applies, so that each original corner can be
        // looked up among the pieces.
        const v2 m = bounding_box(polygons_t{c}).min;
        const polygons_t pieces = decompose({c}).pieces;
        int kept = 0;
        for (const v2& p : c) kept += has_point(pieces, (p - m) * 0.1);
        // At 15 corners the outline turns 24 degrees at each one, at 64 less than 6, and there
        // some corners are dropped as nearly straight.
        if (n < 64) {
            EXPECT_EQ(kept, n);
        } else {
            EXPECT_LT(kept, n);
        }
    }
}

TEST(ConvexDecomposition, HolesChangeNothing) {
    const polygon_t outer = ell(60, 50, 20);
    const polygon_t hole = {{5, 5}, {5, 15}, {15, 15}, {15, 5}};  // clockwise
    // Equal point for point, not just in area: the pieces follow the outer outline alone, so a
    // part with holes is handled as a solid one.
    EXPECT_EQ(decompose({outer, hole}).pieces, decompose({outer}).pieces);
}

TEST(ConvexDecomposition, ExpandedPiecesInPartUnits) {
    settings_t set;
    layout_state_t s(set.props, 200, 100);  // scale 0.05
    part_ptr part = make_part({rect(10, 10, 40, 20)});
    decompose_part(s, part);
    ASSERT_EQ(part->convex_pieces.size(), 1u);
    const box_t<2, double> b = bounding_box(part->convex_pieces);
    // The offset is in world units: 0.005 / 0.05 = 0.1 part units on each side, so the box runs
    // from -0.1 to 40.1 and from -0.1 to 20.1. The pieces in the state carry no such margin, as
    // the exact corners found in PiecesOfParts show.
    const double grow = 0.005 / s.scale;  // layout_offset, back in part units
    EXPECT_NEAR(b.min[0], -grow, 1e-6);
    EXPECT_NEAR(b.min[1], -grow, 1e-6);
    EXPECT_NEAR(b.max[0], 40 + grow, 1e-6);
    EXPECT_NEAR(b.max[1], 20 + grow, 1e-6);
}

TEST(LayoutBodies, SliversNeverReachBox2D) {
    // Points closer than Box2D's weld distance, or a hull without area.
    EXPECT_FALSE(fits_box2d_polygon({{0, 0}, {1, 0}, {1.001, 0.0001}}));
    // Three distinct points, but on one line, so the hull has no area.
    EXPECT_FALSE(fits_box2d_polygon({{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_FALSE(fits_box2d_polygon({{0, 0}, {1, 0}}));
    EXPECT_TRUE(fits_box2d_polygon({{0, 0}, {1, 0}, {0, 1}}));

    settings_t set;
    layout_state_t s(set.props, 100, 100);
    const int page = s.add_page();
    part_ptr part = make_part({rect(0, 0, 10, 10)});
    // Sets the pieces directly instead of calling decompose_part, to be sure that a sliver reaches
    // create_part_body. The sliver is left out and the unit square still becomes a fixture.
    s.convex[part] = {{{0, 0}, {1, 0}, {1.001, 0.0001}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    b2Body* body = create_part_body(s, page, 2, 2, part);
    int fixtures = 0;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) ++fixtures;
    EXPECT_EQ(fixtures, 1);
}

TEST(LayoutBodies, DestroyBody) {
    settings_t set;
    layout_state_t s(set.props, 100, 100);
    const int page = s.add_page();
    part_ptr a = make_part({rect(0, 0, 10, 10)}), b = make_part({rect(0, 0, 10, 10)});
    decompose_part(s, a);
    // Decomposed but given no body, so that removing it from the page must fail.
    decompose_part(s, b);
    create_part_body(s, page, 1, 1, a);
    // Compared by difference below, so bodies that belong to the page itself do not matter.
    const int bodies = s.worlds[page]->GetBodyCount();
    testing::internal::CaptureStdout();
    try {
        DestroyBody(s, page, b.get());
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_NE(std::string(e.what()).find("it != parts[page].end()"), std::string::npos);
    }
    testing::internal::GetCapturedStdout();
    // Read just before the removal: destroying the body must let go of exactly one reference to
    // the part.
    const long uses = a.use_count();
    DestroyBody(s, page, a.get());
    EXPECT_EQ(s.parts[page].size(), 0u);
    EXPECT_EQ(s.worlds[page]->GetBodyCount(), bodies - 1);
    EXPECT_EQ(a.use_count(), uses - 1);
    // The state has one page, so page 5 is refused by a bounds check instead of being created.
    EXPECT_THROW(create_part_body(s, 5, 0, 0, a), std::out_of_range);
}

TEST(LayoutBodies, DropLandsOnTheFirstSettledPart) {
    settings_t set;
    layout_state_t s(set.props, 100, 100);  // world 10 x 10
    const int page = s.add_page();
    // At scale 0.1 the low part is 5 by 2 and the high one 2 by 2. Placed at x = 2 the high part
    // spans 2 to 4, wholly above the low part's 1 to 6.
    part_ptr low = make_part({rect(0, 0, 50, 20)}), high = make_part({rect(0, 0, 20, 20)});
    decompose_part(s, low);
    decompose_part(s, high);
    b2Body* floor_part = create_part_body(s, page, 1, 0, low);  // top at y = 2
    set_category(floor_part, settled_category, 0xFFFF, 2);
    b2Body* body = create_part_body(s, page, 2, 9, high);
    set_category(body, falling_category, 0xFFFB, 2);
    drop_body(s.worlds[page], body, 0.01);
    // Box2D's query boxes are fattened by 0.1, so it stops a little above.
    const double bottom = fixture_box(body).min[1];
    // It may sink by no more than 1e-3 into the part below, and the upper bound leaves room for
    // the fattened box plus the tolerance of 0.01.
    EXPECT_GE(bottom, 2 - 1e-3);
    EXPECT_LE(bottom, 2 + 0.15);

    // A tolerance larger than the gap leaves the body where it is.
    body->SetTransform(b2Vec2(6, 0.05f), 0);
    // At x = 6 the body is beside the low part, so what lies below it is the floor, 0.05 away, and
    // the tolerance is 1.
    drop_body(s.worlds[page], body, 1.0);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 0.05f);
    // A body on the floor casts no ray.
    body->SetTransform(b2Vec2(6, 0), 0);
    // From y = 0 a ray down to the floor would have no length, which Box2D's ray cast does not
    // accept.
    drop_body(s.worlds[page], body, 0.01);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 0);
}

TEST(LayoutBodies, QueryRefusesUnknownCategories) {
    settings_t set;
    layout_state_t s(set.props, 100, 100);
    const int page = s.add_page();
    part_ptr p = make_part({rect(0, 0, 10, 10)});
    decompose_part(s, p);
    // Category 1 is Box2D's default for a new fixture; set_category is left out on purpose, so the
    // callback meets a category it does not know.
    create_part_body(s, page, 2, 2, p);  // still category 1
    MyQueryCallback q;
    b2AABB box;
    // The box covers the body, which lies at 2 to 3 both ways, so the callback is sure to be
    // called. Its exception comes out through QueryAABB.
    box.lowerBound.Set(2, 2);
    box.upperBound.Set(3, 3);
    try {
        s.worlds[page]->QueryAABB(&q, box);
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_STREQ(e.what(), "unknown collision category");
    }
}

TEST(LayoutFrames, AnglesAndPositions) {
    settings_t set;
    layout_state_t s(set.props, 200, 100);  // scale 0.05
    const int page = s.add_page();
    struct row {
        // Whole turns are taken off and the sign is kept: 370 becomes 10 and -370 becomes -10,
        // while -90 is not turned into 270.
        double degrees, expected;
    } rows[] = {{-90, -90}, {370, 10}, {0, 0}, {-370, -10}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.degrees);
        part_ptr p = make_part({rect(0, 0, 10, 10)}, "p");
        decompose_part(s, p);
        b2Body* body = create_part_body(s, page, 1, 2, p);
        body->SetTransform(b2Vec2(1, 2), static_cast<float>(r.degrees * kPi / 180));
        frames_t out;
        export_layout_frame(out, s, false);
        ASSERT_EQ(out.size(), 1u);
        // Indexed by frame, then sheet, then placement.
        ASSERT_EQ(out[0][0].size(), 1u);
        EXPECT_NEAR(out[0][0][0].angle, r.expected, 1e-4);
        // World units go back to sheet units: 1 / 0.05 = 20 and 2 / 0.05 = 40.
        EXPECT_NEAR(out[0][0][0].position[0], 20, 1e-5);
        EXPECT_NEAR(out[0][0][0].position[1], 40, 1e-5);
        // With the last argument false no overlaps are worked out, so there is nothing to draw.
        EXPECT_TRUE(out[0][0][0].polygons.empty());
        // The page is shared by the rows, so the body has to go before the next row expects a
        // single placement.
        DestroyBody(s, page, p.get());
    }
}

TEST(LayoutFrames, SlowBodyFreezesAfterTheCount) {
    settings_t set;
    set.props.set<int>("layout_steps_per_frame", 1);
    layout_state_t s(set.props, 100, 100);
    const int page = s.add_page();
    // Without gravity the body stays at rest, so it counts as slow from the first pass and the
    // freeze depends on the count alone.
    s.worlds[page]->SetGravity(b2Vec2(0, 0));
    part_ptr p = make_part({rect(0, 0, 10, 10)});
    decompose_part(s, p);
    b2Body* body = create_part_body(s, page, 4, 4, p);
    set_category(body, falling_category, 0xFFFB, 2);
    frames_t out;
    // One short of the default layout_slow_count of 10.
    simulate_page(s, page, 9, out);  // nine slow passes: still counting
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
    EXPECT_EQ(s.step, 9);
    simulate_page(s, page, 100, out);  // the tenth freezes it; nothing moves
    EXPECT_EQ(body->GetType(), b2_staticBody);
    // The freeze comes before the pass would step, and with no moving body left the call returns
    // early, well short of its 100 passes.
    EXPECT_EQ(s.step, 9);
    EXPECT_EQ(out.size(), 10u);  // one frame per pass at one step per frame
    // A sheet of static bodies stops at once without stepping.
    simulate_page(s, page, 100, out);
    EXPECT_EQ(s.step, 9);
    // The call that stops at once still exports one frame, so the count goes from 10 to 11.
    EXPECT_EQ(out.size(), 11u);
}

TEST(LayoutFrames, OverlapsAndRemoval) {
    settings_t set;
    layout_state_t s(set.props, 100, 100);  // world 10 x 10
    const int page = s.add_page();
    part_ptr big = make_part({rect(0, 0, 30, 20)}, "a"), small = make_part({rect(0, 0, 20, 20)}, "b");
    part_ptr touching = make_part({rect(0, 0, 10, 10)}, "c"), outside = make_part({rect(0, 0, 10, 10)}, "d");
    for (const part_ptr& p : {big, small, touching, outside}) decompose_part(s, p);
    create_part_body(s, page, 1, 1, big);        // 1..4 x 1..3
    create_part_body(s, page, 2, 1, small);      // overlaps big by 2 x 2 world = 20 x 20 sheet
    create_part_body(s, page, 4, 5, touching);   // touches nothing
    create_part_body(s, page, 9.5, 5, outside);  // crosses the right border
    // The result is in the frame of the first body given. Seen from big the same overlap would run
    // from x = 10 to 30, as small lies one world unit further right.
    const polygons_t o = overlap_polygons(s, s.parts[page][small], s.parts[page][big]);
    EXPECT_NEAR(poly_area(o), 400, 1e-2);
    // In small's own frame: x from 0 to 20.
    EXPECT_NEAR(bounding_box(o).min[0], 0, 1e-3);
    EXPECT_NEAR(bounding_box(o).max[0], 20, 1e-3);

    frames_t out;
    const std::string log = capture([&] { export_layout_frame(out, s, true); });
    EXPECT_NE(log.find("getting overlaps\n"), std::string::npos);
    // Areas are reported in sheet units: 2 by 2 world units are 4, and 4 / (0.1 * 0.1) = 400.
    EXPECT_NE(log.find("overlap area: 400"), std::string::npos);
    // One pair overlaps. Crossing the sheet's border does not count here, though it does for the
    // removal below.
    EXPECT_NE(log.find("final part overlaps = 1\n"), std::string::npos);
    // Sorted by name; the overlap goes to the later part of the pair.
    ASSERT_EQ(out[0][0].size(), 4u);
    int with_overlap = 0;
    for (const LayoutInfo& info : out[0][0]) with_overlap += !info.polygons.empty();
    EXPECT_EQ(with_overlap, 1);
    EXPECT_EQ(out[0][0][0].part, big);
    EXPECT_EQ(out[0][0][3].part, outside);

    std::vector<part_ptr> removed = remove_overlapping_parts(s);
    // Of the overlapping pair one part goes and the other stays, and the part across the border
    // goes for leaving the sheet.
    EXPECT_EQ(std::set<part_ptr>(removed.begin(), removed.end()), (std::set<part_ptr>{small, outside}));
    EXPECT_EQ(s.parts[page].size(), 2u);
    // An oversize part may leave the sheet.
    create_part_body(s, page, 9.5, 8, outside);
    // The same crossing of the border is now accepted, because the part is listed as oversize.
    s.oversize.insert(outside);
    EXPECT_TRUE(remove_overlapping_parts(s).empty());
}

TEST(LayoutDriver, EmptyListAndBadFrameStep) {
    settings_t set;
    frames_t frames;
    const std::string log = capture([&] { frames = layout_parts_box2d({}, 600, 400, set.props); });
    EXPECT_EQ(log, "getting overlaps\n");
    ASSERT_EQ(frames.size(), 1u);
    // With no parts there is still one frame, and it has no sheets, so callers may read the last
    // frame.
    EXPECT_TRUE(frames[0].empty());
    // A frame step must be at least one; zero and negative values are refused with an error.
    for (int bad : {0, -3}) {
        set.props.set<int>("layout_steps_per_frame", bad);
        EXPECT_THROW(layout_parts_box2d({make_part({rect(0, 0, 10, 10)})}, 600, 400, set.props), data_error);
    }
}

TEST(LayoutDriver, OneSmallPart) {
    settings_t set;
    part_ptr p = make_part({ell(80, 60, 20)}, "L");
    frames_t frames;
    const std::string log = capture([&] {
        // The second part has no polygons. It is dropped before the counting, so the log speaks of
        // 1 part, not 2.
        frames = layout_parts_box2d({p, part_ptr(new part_t(1, 0.1))}, 600, 400, set.props);
    });
    EXPECT_NE(log.find("\nnew page: 1 parts remaining\n"), std::string::npos);
    EXPECT_NE(log.find("initial fill: 1 out of 1 parts placed\n"), std::string::npos);
    // The first fill placed everything, so no later attempt has to be made.
    EXPECT_EQ(log.find("trial fill"), std::string::npos);
    ASSERT_GE(frames.size(), 2u);
    const layout_t& last = frames.back();
    ASSERT_EQ(last.size(), 1u);
    ASSERT_EQ(last[0].size(), 1u);
    const box_t<2, double> b = bounding_box(polygons_t{placed_outline(last[0][0])});
    const box_t<2, double> sheet(v2(0, 0), v2(600, 400));
    EXPECT_TRUE(sheet.contains(b));
    EXPECT_LT(b.min[1], 5.0);  // it fell to the floor
    EXPECT_FALSE(p->convex_pieces.empty());
}

TEST(LayoutDriver, PartsThatNeverFit) {
    settings_t set;
    struct row {
        const char* name;
        // Each part exceeds the 600 by 400 sheet in one direction. The tall one would fit if
        // turned on its side, but the check takes parts as they stand.
        double w, h;
    } rows[] = {{"too wide", 700, 50}, {"too tall", 50, 500}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        part_ptr big = make_part({rect(0, 0, r.w, r.h)}, "big");
        frames_t frames;
        const std::string log = capture([&] { frames = layout_parts_box2d({big}, 600, 400, set.props); });
        EXPECT_NE(log.find("Can't fit part.  Increase stock size.\n"), std::string::npos);
        ASSERT_EQ(frames.back().size(), 1u);
        ASSERT_EQ(frames.back()[0].size(), 1u);
        const LayoutInfo& info = frames.back()[0][0];
        // Exact values, since such a part is put at the origin and not moved by the simulation.
        EXPECT_EQ(info.position, v2(0, 0));
        EXPECT_EQ(info.angle, 0);
    }
    // With a part that fits, the wide one goes to the origin of an empty sheet.
    part_ptr wide = make_part({rect(0, 0, 700, 50)}, "wide"),
             small = make_part({rect(0, 0, 50, 50)}, "small");
    frames_t frames;
    capture([&] { frames = layout_parts_box2d({small, wide}, 600, 400, set.props); });
    // Counts over all sheets, so a part placed twice is noticed as well as one left out.
    int found = 0;
    for (const auto& sheet : frames.back())
        for (const LayoutInfo& info : sheet)
            if (info.part == wide) {
                ++found;
                EXPECT_EQ(info.position, v2(0, 0));
            }
    EXPECT_EQ(found, 1);
}

// Sizes come from the index alone, so every call with the same n builds the same shapes and runs
// can be compared. For i = 3 the size is 20 + 111 % 101 = 30.
std::vector<part_ptr> mixed_parts(int n) {
    std::vector<part_ptr> parts;
    for (int i = 0; i < n; ++i) {
        const double size = 20 + (i * 37 % 101);  // 20 .. 120
        // Appended, not "p" + ...: g++ 12 at -O3 reports a false overlap (-Wrestrict) in the string insert.
        std::string name = "p";
        // Starting at 100 keeps the names at three digits for the counts used here, so sorting by
        // name keeps the order of the list.
        name += std::to_string(100 + i);
        switch (i % 3) {
            case 0:
                parts.push_back(make_part({rect(0, 0, size, 20 + (i * 13 % 60))}, name));
                break;
            case 1:
                // The smallest size is 20, so the arms of 12 are thinner than either side and the
                // L stays a proper outline.
                parts.push_back(make_part({ell(size, 20 + size / 2, 12)}, name));
                break;
            default:
                // Centred away from the origin, so a placement that forgot to subtract the box
                // corner would show.
                parts.push_back(make_part({regular(32, size / 2, 200, 100)}, name));
                break;
        }
    }
    return parts;
}

// Checks a finished layout from the placements alone: the turned and moved outlines lie inside the
// sheet, do not overlap within it, and account for each part once.
void check_layout(const layout_t& layout, const std::vector<part_ptr>& parts, double w, double h) {
    // A multiset keeps repeats, so a part placed twice is counted twice.
    std::multiset<part_t*> seen;
    for (const auto& sheet : layout) {
        std::vector<polygon_t> outlines;
        for (const LayoutInfo& info : sheet) {
            seen.insert(info.part.get());
            outlines.push_back(placed_outline(info));
            const box_t<2, double> b = bounding_box(polygons_t{outlines.back()});
            // The slack allows for Box2D's single-precision positions and angles.
            EXPECT_GE(b.min[0], -1e-3) << info.part->name;
            EXPECT_GE(b.min[1], -1e-3) << info.part->name;
            EXPECT_LE(b.max[0], w + 1e-3) << info.part->name;
            EXPECT_LE(b.max[1], h + 1e-3) << info.part->name;
        }
        // Each pair is compared once, and just within its own sheet.
        for (std::size_t i = 0; i < outlines.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_LE(poly_area(polygon_intersection({outlines[i]}, {outlines[j]})), 1e-4)
                    << sheet[i].part->name << " " << sheet[j].part->name;
    }
    // The equal total together with one sighting of each listed part leaves no room for a part
    // that was not asked for.
    EXPECT_EQ(seen.size(), parts.size());
    for (const part_ptr& p : parts) EXPECT_EQ(seen.count(p.get()), 1u) << p->name;
}

TEST(LayoutDriver, MixedPartsSettleInsideWithoutOverlap) {
    settings_t set;
    const std::vector<part_ptr> parts = mixed_parts(30);
    frames_t frames;
    capture([&] { frames = layout_parts_box2d(parts, 600, 400, set.props); });
    ASSERT_FALSE(frames.empty());
    check_layout(frames.back(), parts, 600, 400);

    // The same list again gives the same run.
    frames_t again;
    capture([&] { again = layout_parts_box2d(parts, 600, 400, set.props); });
    // The sizes are asserted before any indexing, so a run that differs stops the test instead of
    // reading past an end.
    ASSERT_EQ(again.size(), frames.size());
    ASSERT_EQ(again.back().size(), frames.back().size());
    for (std::size_t k = 0; k < again.back().size(); ++k) {
        ASSERT_EQ(again.back()[k].size(), frames.back()[k].size());
        for (std::size_t i = 0; i < again.back()[k].size(); ++i) {
            EXPECT_EQ(again.back()[k][i].part, frames.back()[k][i].part);
            // Compared exactly, without a tolerance: the simulation has to repeat to the last bit.
            EXPECT_EQ(again.back()[k][i].position, frames.back()[k][i].position);
        }
    }
}

// Without the replay the run keeps its last frame alone: the layout of the
// run with it.
TEST(LayoutDriver, WithoutTheReplayTheLayoutAlone) {
    settings_t set;
    const std::vector<part_ptr> parts = mixed_parts(30);
    frames_t replayed, last;
    capture([&] { replayed = layout_parts_box2d(parts, 600, 400, set.props); });
    capture([&] { last = layout_parts_box2d(parts, 600, 400, set.props, {.replay = false}); });
    // Makes sure the first run did keep earlier frames; with a single frame the comparison would
    // show nothing.
    ASSERT_GT(replayed.size(), 1u);
    ASSERT_EQ(last.size(), 1u);
    ASSERT_EQ(last[0].size(), replayed.back().size());
    for (std::size_t k = 0; k < last[0].size(); ++k) {
        ASSERT_EQ(last[0][k].size(), replayed.back()[k].size());
        for (std::size_t i = 0; i < last[0][k].size(); ++i) {
            EXPECT_EQ(last[0][k][i].part, replayed.back()[k][i].part);
            EXPECT_EQ(last[0][k][i].position, replayed.back()[k][i].position);
            EXPECT_EQ(last[0][k][i].angle, replayed.back()[k][i].angle);
        }
    }
}

// Every new sheet is offered each part still left, so the work grows with
// the sheets times the parts (minutes for a 52-in torus cut into 1,356
// pieces). Past the run's work the parts left are packed by their boxes on
// sheets after the nested ones: each part once, inside its sheet, clear of
// the others.
TEST(LayoutDriver, PastItsWorkThePartsLeftArePackedByTheirBoxes) {
    settings_t set;
    // Twice as many parts as in the tests above, so that the small work limit runs out while some
    // are still left.
    const std::vector<part_ptr> parts = mixed_parts(60);
    std::vector<part_ptr> boxed;
    frames_t frames;
    const std::string log = capture([&] {
        frames = layout_parts_box2d(parts, 600, 400, set.props,
                                    {.replay = false, .max_work = 3000, .spacing = 2, .boxed = &boxed});
    });
    ASSERT_EQ(frames.size(), 1u);
    check_layout(frames.back(), parts, 600, 400);
    ASSERT_FALSE(boxed.empty());
    // At least one part must be boxed and at least one nested, or the order of the sheets checked
    // below would mean nothing.
    ASSERT_LT(boxed.size(), parts.size());
    EXPECT_NE(
        log.find("layout work spent: " + std::to_string(boxed.size()) + " parts packed by their boxes\n"),
        std::string::npos)
        << log;
    const std::set<part_ptr> by_box(boxed.begin(), boxed.end());
    bool boxes_began = false;
    for (const auto& sheet : frames.back()) {
        ASSERT_FALSE(sheet.empty());
        // The first part decides which kind of sheet this is, and the others on it must be of the
        // same kind.
        const bool all_boxed = by_box.count(sheet.front().part) > 0;
        for (const LayoutInfo& info : sheet)
            EXPECT_EQ(by_box.count(info.part) > 0, all_boxed) << info.part->name;
        // Once a boxed sheet has been seen, no nested sheet may follow.
        EXPECT_TRUE(all_boxed || !boxes_began) << "a nested sheet after the boxed ones";
        boxes_began = boxes_began || all_boxed;
    }
    // With the work it may do by default the same parts are nested, none boxed.
    boxed.assign(1, parts[0]);
    capture([&] { layout_parts_box2d(parts, 600, 400, set.props, {.replay = false, .boxed = &boxed}); });
    EXPECT_TRUE(boxed.empty());
}

// Parts wider or taller than the sheet each take a sheet of their own at
// once, alone at its origin; they were offered every later sheet in turn,
// which settled every part left for each (a 40-inch interlocked torus ran
// for many minutes). The parts that fit share the other sheets.
TEST(LayoutDriver, OversizePartsTakeASheetEachAtOnce) {
    settings_t set;
    std::vector<part_ptr> big;
    for (int i = 0; i < 3; ++i) {
        // 700 is wider than the sheet's 600 and, in the next line, 500 is taller than its 400,
        // which makes six oversize parts in all.
        big.push_back(make_part({rect(0, 0, 700, 50)}, "wide" + std::to_string(i)));
        big.push_back(make_part({rect(0, 0, 50, 500)}, "tall" + std::to_string(i)));
    }
    const std::vector<part_ptr> fitting = mixed_parts(8);
    std::vector<part_ptr> all = fitting;
    all.insert(all.end(), big.begin(), big.end());
    frames_t frames;
    const std::string log = capture([&] { frames = layout_parts_box2d(all, 600, 400, set.props); });
    std::size_t said = 0;
    // Counts the messages; searching on from one past the last hit finds the next one. One message
    // per oversize part means that none was tried again on a later sheet.
    for (std::size_t at = log.find("Can't fit part."); at != std::string::npos;
         at = log.find("Can't fit part.", at + 1))
        ++said;
    EXPECT_EQ(said, big.size());
    ASSERT_FALSE(frames.empty());
    layout_t rest;
    int alone = 0;
    for (const auto& sheet : frames.back()) {
        bool has_big = false;
        for (const LayoutInfo& info : sheet)
            if (std::find(big.begin(), big.end(), info.part) != big.end()) {
                has_big = true;
                EXPECT_EQ(sheet.size(), 1u) << info.part->name << " shares its sheet";
                EXPECT_EQ(info.position, v2(0, 0)) << info.part->name;
            }
        if (has_big)
            ++alone;
        else
            rest.push_back(sheet);
    }
    // Six sheets with one oversize part each.
    EXPECT_EQ(alone, int(big.size()));
    // The oversize sheets are kept out of this check, as their outlines reach past the border. An
    // oversize part that slipped in among the rest would also break the count here.
    check_layout(rest, fitting, 600, 400);
}

}  // namespace
