// Marks on parts: the small-part filter, name labels and registration marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer-layers.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-marks.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace slicer_marks_test {
namespace {

using namespace corvel;
using namespace corvel::slicer;

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;

boost::shared_ptr<part_t> part_of(const polygons_t& polygons) {
    boost::shared_ptr<part_t> p(new part_t(4, 0.02));
    for (size_t i = 0; i < polygons.size(); ++i)
        p->install_polygon(polygons[i], i ? v3(0, 1, 0) : v3(0, 0, 1), 0);
    return p;
}

polygon_t square(v2 c, double half) { return box_polygon(c, v2(half, half)); }
polygon_t reversed(polygon_t p) { return polygon_t(p.rbegin(), p.rend()); }

boost::shared_ptr<slice_t> slice_of(int number, const part_list_t& parts) {
    return boost::shared_ptr<slice_t>(new slice_t("", mat_t<3>::identity(), number, 0, parts));
}

TEST(FilterSmallParts, MarksOutlinesUpToTheFilterArea) {
    const auto exact = part_of({{v2(0, 0), v2(0.5, 0), v2(0.5, 0.25), v2(0, 0.25)}});
    const auto holed =
        part_of({square(v2(5, 0), std::sqrt(0.126) / 2), reversed(square(v2(5, 0), std::sqrt(0.1) / 2))});
    const auto flat = part_of({});
    flat->polygons.push_back({v2(0, 0), v2(1, 0), v2(2, 0)});
    const auto s = slice_of(1, {exact, holed, flat});
    EXPECT_EQ(filter_small_parts(s, 0.125), 2);
    ASSERT_EQ(exact->errors.size(), 1u);
    EXPECT_EQ(exact->errors[0]->message(), "part is smaller than filter area.");
    EXPECT_TRUE(holed->errors.empty());
    EXPECT_EQ(s->parts.size(), 3u);
    EXPECT_EQ(filter_small_parts(s, 0), 1);  // only the zero-area outline
    EXPECT_EQ(flat->errors.size(), 2u);
    EXPECT_EQ(filter_small_parts(slice_of(2, {}), 1), 0);
}

bool all_horizontal(const part_t& p) {
    for (const auto& stroke : p.labels)
        for (size_t i = 1; i < stroke.size(); ++i)
            if (!std::isfinite(stroke[i][0])) return false;
    return true;
}

TEST(LabelPart, NamesAtTheRoomiestPlace) {
    const auto empty = part_of({square(v2(0, 0), 2)});
    label_part(empty);
    EXPECT_TRUE(empty->labels.empty());

    // An L shape: the roomy arm is on the right.
    const auto roomy = part_of({{v2(0, 0), v2(20, 0), v2(20, 10), v2(2, 10), v2(2, 20), v2(0, 20)}});
    roomy->name = "12";
    label_part(roomy);
    ASSERT_FALSE(roomy->labels.empty());
    for (const auto& stroke : roomy->labels)
        for (const v2& p : stroke) EXPECT_TRUE(inside_polygons(roomy->polygons, p)) << p[0] << ',' << p[1];
    for (const v3& c : roomy->label_colors) EXPECT_EQ(c, v3(1, 0, 0));

    // Horizontal writing: the same name on a rotated copy of a square keeps
    // its strokes' extent wider than tall.
    const auto turned = part_of({{v2(0, -5), v2(5, 0), v2(0, 5), v2(-5, 0)}});
    turned->name = "WWWW";
    label_part(turned);
    box_t<2, double> ink;
    for (const auto& stroke : turned->labels)
        for (const v2& p : stroke) ink.enlarge(p);
    EXPECT_GT(ink.sizes()[0], 2 * ink.sizes()[1]);
    EXPECT_TRUE(all_horizontal(*turned));

    // A sliver: nothing fits, the name is centred on the box.
    const auto thin = part_of({{v2(0, 0), v2(10, 0), v2(10, 1e-7), v2(0, 1e-7)}});
    thin->name = "7";
    // Drawn through every point: thinned, its outline would be a diagonal
    // across it, which no name may cross.
    thin->min_point_spacing = 0;
    label_part(thin);
    ASSERT_FALSE(thin->labels.empty());
    box_t<2, double> thin_ink;
    for (const auto& stroke : thin->labels)
        for (const v2& p : stroke) thin_ink.enlarge(p);
    EXPECT_NEAR(thin_ink.center()[0], 5, 0.5);
    EXPECT_LT(thin_ink.sizes()[1], 1e-6);
}

struct marks_fixture {
    boost::shared_ptr<slice_t> previous, layer3, layer4;
    part_list_t mark_parts;
    mark_table_t table;
    disjoint_sets_t joined;

    marks_fixture() {
        previous = slice_of(2, {part_of({square(v2(0, 0), 5)})});
        layer3 = slice_of(3, {part_of({square(v2(0, 0), 5)})});
        layer4 = slice_of(4, {part_of({square(v2(30, 0), 5)}), part_of({square(v2(2, 0), 5)})});
    }
    bool mark(v2 size, v2 direction) {
        return make_mark(table, size, direction, previous, layer3, 0, layer4, mark_parts, joined, 4, 0.02,
                         0.025);
    }
};

TEST(MakeMark, FirstMarkBetweenTwoOverlappingSquares) {
    marks_fixture f;
    const v2 s(0.2, 0.3);
    ASSERT_TRUE(f.mark(s, v2(1, 0)));
    const part_t& P = *f.layer3->parts[0];
    const part_t& Q = *f.layer4->parts[1];
    EXPECT_TRUE(f.layer4->parts[0]->mark_points.empty());
    // Anchor: 80 % towards the +x edge of P's box, clear inside the overlap.
    const v2 M(4, 0);
    EXPECT_EQ(P.mark_points, std::vector<v2>{M});
    EXPECT_EQ(Q.mark_points, std::vector<v2>{M});
    for (const part_t* p : {&P, &Q}) {
        ASSERT_EQ(p->polygons.size(), 2u);
        EXPECT_EQ(p->colors[1], v3(0, 1, 0));
        EXPECT_NEAR(poly_area(p->polygons[1]), 0.2 * 0.2, 1e-12);
        ASSERT_EQ(p->labels.size(), 1u);
        const float L = static_cast<float>(1.25 * 0.3);
        EXPECT_EQ(p->labels[0], (polygon_t{M, M + v2(0, L)}));
        EXPECT_EQ(p->label_colors[0], v3(0.6, 0.2, 1.0));
    }
    ASSERT_EQ(f.mark_parts.size(), 1u);
    const part_t& m = *f.mark_parts[0];
    EXPECT_EQ(m.name, "L3P0-L4P1");
    const double F = 0.15;
    const polygon_t hexagon = {v2(4 - F, -F),        v2(4 + F, -F),        v2(4 + F, 2 * F / 3),
                               v2(4 + 2 * F / 3, F), v2(4 - 2 * F / 3, F), v2(4 - F, 2 * F / 3)};
    ASSERT_EQ(m.polygons.size(), 1u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(length(m.polygons[0][i] - hexagon[i]), 0, 1e-7) << i;
    EXPECT_EQ(m.gaps, std::vector<double>{0.025});
    EXPECT_EQ(f.joined.find(reinterpret_cast<long>(&P)), f.joined.find(reinterpret_cast<long>(&Q)));
}

TEST(MakeMark, NumbersSkipTakenOnesAndStopAt255) {
    struct {
        std::vector<bool> previous, slice;
        int number;
        std::vector<v2> tick_ends;  // unit directions, in bit order
    } cases[] = {
        {{true, true}, {true}, 3, {v2(0, 1), v2(1, 0)}},
        {{true, true, true, true}, {}, 5, {v2(0, 1), v2(0, -1)}},
        {{}, {}, 1, {v2(0, 1)}},
    };
    for (const auto& c : cases) {
        marks_fixture f;
        f.table[f.previous] = c.previous;
        f.table[f.layer3] = c.slice;
        ASSERT_TRUE(f.mark(v2(0.2, 0.2), v2(1, 0)));
        const part_t& P = *f.layer3->parts[0];
        ASSERT_EQ(P.labels.size(), c.tick_ends.size()) << c.number;
        for (size_t i = 0; i < c.tick_ends.size(); ++i) {
            const v2 d = (P.labels[i][1] - P.labels[i][0]) / 0.25;
            EXPECT_NEAR(length(d - c.tick_ends[i]), 0, 1e-6);
        }
        EXPECT_TRUE(f.table[f.layer3][c.number - 1]);
        EXPECT_TRUE(f.table[f.layer4][c.number - 1]);
    }
    marks_fixture full;
    full.table[full.previous] = std::vector<bool>(255, true);
    testing::internal::CaptureStdout();
    EXPECT_THROW(full.mark(v2(0.2, 0.2), v2(1, 0)), data_error);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("condition = mark < 256"), std::string::npos);
    EXPECT_EQ(full.layer3->parts[0]->polygons.size(), 1u);  // no unmatched hole
    EXPECT_EQ(full.layer4->parts[1]->polygons.size(), 1u);
    EXPECT_TRUE(full.mark_parts.empty());
}

// With the slice's 255 numbers taken, a mark numbered by part takes the
// lowest number free on both of its parts; with a part's own numbers all
// taken, the lowest free between the pair; and only a pair whose 255
// numbers are all taken gets no more: the mark is left off, in words that
// name both parts, and neither part changes.
TEST(MakeMark, NumbersByPartThenByPairOnceTheSlicesNumbersRunOut) {
    marks_fixture f;
    f.table[f.previous] = std::vector<bool>(255, true);
    part_mark_table_t by_part;
    const part_t* P = f.layer3->parts[0].get();
    const part_t* Q = f.layer4->parts[1].get();
    by_part[P] = {true, true, false, true};
    by_part[Q] = {false, false, true};
    ASSERT_TRUE(make_mark(f.table, v2(0.2, 0.2), v2(1, 0), f.previous, f.layer3, 0, f.layer4, f.mark_parts,
                          f.joined, 4, 0.02, 0.025, &by_part));
    // Number 5: bits 0 and 2, ticks along +y and -y.
    ASSERT_EQ(P->labels.size(), 2u);
    EXPECT_NEAR(length((P->labels[1][1] - P->labels[1][0]) / 0.25 - v2(0, -1)), 0, 1e-6);
    EXPECT_TRUE(by_part[P].at(4));
    EXPECT_TRUE(by_part[Q].at(4));
    EXPECT_TRUE(by_part.of_pair(P, Q).at(4));
    EXPECT_EQ(Q->labels, P->labels);

    const struct {
        const char* name;
        std::vector<bool> pair;
        size_t ticks;  // of the number taken; 0: no mark
    } cases[] = {
        {"a part's numbers all taken: the pair's first", {}, 1},
        {"the pair's 1 and 2 taken: 3", {true, true}, 2},
        {"the pair's 255 taken: none", std::vector<bool>(255, true), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        marks_fixture full;
        full.table[full.previous] = std::vector<bool>(255, true);
        full.layer3->parts[0]->name = "7:3";
        full.layer4->parts[1]->name = "8";
        const part_t *p = full.layer3->parts[0].get(), *q = full.layer4->parts[1].get();
        part_mark_table_t crowded;
        crowded[p] = std::vector<bool>(255, true);
        crowded.of_pair(p, q) = c.pair;
        const bool made = make_mark(full.table, v2(0.2, 0.2), v2(1, 0), full.previous, full.layer3, 0,
                                    full.layer4, full.mark_parts, full.joined, 4, 0.02, 0.025, &crowded);
        EXPECT_EQ(made, c.ticks > 0);
        EXPECT_EQ(p->labels.size(), c.ticks);
        EXPECT_EQ(q->labels.size(), c.ticks);
        EXPECT_EQ(p->polygons.size(), c.ticks > 0 ? 2u : 1u);
        EXPECT_EQ(full.mark_parts.size(), c.ticks > 0 ? 1u : 0u);
        // Glued face to face, marked or not.
        EXPECT_EQ(full.joined.find(reinterpret_cast<long>(p)), full.joined.find(reinterpret_cast<long>(q)));
        if (c.ticks == 0) {
            ASSERT_EQ(p->warnings.size(), 1u);
            EXPECT_NE(p->warnings[0].find("registration mark to part 8 left off"), std::string::npos)
                << p->warnings[0];
        } else {
            EXPECT_TRUE(p->warnings.empty());
        }
    }
    // Without the part table the slice's numbers are all there is.
    marks_fixture bare;
    bare.table[bare.previous] = std::vector<bool>(255, true);
    testing::internal::CaptureStdout();
    EXPECT_THROW(bare.mark(v2(0.2, 0.2), v2(1, 0)), data_error);
    testing::internal::GetCapturedStdout();
}

// Holes of no size (a diameter of 0) are none: no mark, no hole, no mark
// part, whether the anchor has room or a place would be searched for; the
// overlapping parts are still glued.
TEST(MakeMark, HolesOfNoSizeMakeNoMarkButGlueTheParts) {
    for (const double x : {2.0, -9.0}) {
        SCOPED_TRACE(x);
        marks_fixture f;
        f.layer4 = slice_of(4, {part_of({square(v2(x, 0), 5)})});
        EXPECT_FALSE(f.mark(v2(0, 0), v2(1, 0)));
        const part_t &P = *f.layer3->parts[0], &Q = *f.layer4->parts[0];
        for (const part_t* p : {&P, &Q}) {
            EXPECT_EQ(p->polygons.size(), 1u);
            EXPECT_TRUE(p->labels.empty());
            EXPECT_TRUE(p->mark_points.empty());
        }
        EXPECT_TRUE(f.mark_parts.empty());
        EXPECT_EQ(f.joined.find(reinterpret_cast<long>(&P)), f.joined.find(reinterpret_cast<long>(&Q)));
    }
}

TEST(MakeMark, SearchesInsideANarrowOverlapAndSkipsDisjointParts) {
    marks_fixture f;
    f.layer4 = slice_of(4, {part_of({square(v2(50, 50), 1)}), part_of({square(v2(-9, 0), 5)})});
    // Overlap x in [-5, -4]: the anchor at +x lies outside it.
    ASSERT_TRUE(f.mark(v2(0.1, 0.1), v2(1, 0)));
    const v2 M = f.layer3->parts[0]->mark_points.at(0);
    const box_t<2, double> clear(M - v2(0.25, 0.25), M + v2(0.25, 0.25));
    EXPECT_TRUE(box_inside_polygons({square(v2(-4.5, 0), 0.5)}, clear) ||
                (M[0] - 0.25 >= -5 - 1e-9 && M[0] + 0.25 <= -4 + 1e-9));
    EXPECT_TRUE(f.layer4->parts[0]->mark_points.empty());
    marks_fixture apart;
    apart.layer4 = slice_of(4, {part_of({square(v2(50, 50), 1)})});
    EXPECT_FALSE(apart.mark(v2(0.1, 0.1), v2(1, 0)));
}

}  // namespace
}  // namespace slicer_marks_test

namespace rooms_test {
namespace {

using namespace corvel;
using namespace corvel::slicer;
using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;

// A round part of many points with a hole, and the layer above it: small
// squares scattered over it, some across its edge or its hole, some off it,
// one over the hole and one covering it all; a line drawn on the round part, a text on a square.
struct layers_t {
    part_list_t below, above;
    layers_t() {
        polygon_t round, hole;
        for (int i = 0; i < 400; ++i) {
            const double a = 2 * M_PI * i / 400;
            round.push_back(v2(6 + 6 * std::cos(a), 6 + 6 * std::sin(a)));
            hole.push_back(v2(8 + 0.7 * std::cos(-a), 6 + 0.7 * std::sin(-a)));
        }
        boost::shared_ptr<part_t> p(new part_t(4, 0.02));
        p->install_polygon(round, v3(0, 0, 1), 0);
        p->install_polygon(hole, v3(0, 1, 0), 0);
        p->labels.push_back({v2(2, 9), v2(10, 9)});
        p->label_colors.push_back(v3(0, 0, 1));
        below.push_back(p);
        for (int k = 0; k < 60; ++k) {
            boost::shared_ptr<part_t> q(new part_t(4, 0.02));
            const v2 c(-0.5 + 13 * ((k * 37) % 60) / 60.0, -0.5 + 13 * ((k * 11) % 60) / 60.0);
            q->install_polygon(box_polygon(c, v2(0.3 + 0.01 * (k % 7), 0.25)), v3(0, 0, 1), 0);
            q->name.append(std::to_string(k + 2));
            if (k == 5) q->add_label("5", c, 0.3, v2(1, 0));
            above.push_back(q);
        }
        // One over the hole, one across its edge.
        for (const v2 half : {v2(0.9, 0.9), v2(0.3, 0.25)}) {
            boost::shared_ptr<part_t> q(new part_t(4, 0.02));
            q->install_polygon(box_polygon(v2(half[0] > 0.5 ? 8 : 8.7, 6), half), v3(0, 0, 1), 0);
            q->name.append(half[0] > 0.5 ? "over" : "across");
            above.push_back(q);
        }
        // And one over the whole of it: marks made twice from one side
        // find the first there.
        boost::shared_ptr<part_t> cover(new part_t(4, 0.02));
        cover->install_polygon(box_polygon(v2(6, 6), v2(7, 7)), v3(0, 0, 1), 0);
        cover->name.append("cover");
        above.push_back(cover);
    }
};

// Whether every mark on the parts lies where a mark may: the box it is
// searched for (its clearance about its point) in the material of both its
// parts as they were before the marks, off their edges and off the lines
// drawn on them; and no two marks' boxes on a part meeting.
void expect_marks_placed_soundly(const part_list_t& parts, const std::vector<polygons_t>& outlines,
                                 const std::vector<polygons_t>& lines, v2 clearance, size_t least) {
    size_t made = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const part_t& part = *parts[i];
        for (const v2& M : part.mark_points) {
            const box_t<2, double> box(M - clearance * 0.999, M + clearance * 0.999);
            EXPECT_TRUE(box_inside_polygons(outlines[i], box))
                << "part " << i << " mark at " << M[0] << ", " << M[1];
            for (const polygon_t& line : lines[i])
                for (size_t k = 1; k < line.size(); ++k)
                    EXPECT_FALSE(segment_meets_box(line[k - 1], line[k], box))
                        << "part " << i << " mark at " << M[0] << ", " << M[1];
        }
        for (size_t a = 0; a < part.mark_boxes.size(); ++a)
            for (size_t b = a + 1; b < part.mark_boxes.size(); ++b) {
                const box_t<2, double>&x = part.mark_boxes[a], &y = part.mark_boxes[b];
                EXPECT_TRUE(x.max[0] < y.min[0] || y.max[0] < x.min[0] || x.max[1] < y.min[1] ||
                            y.max[1] < x.min[1])
                    << "part " << i << " marks " << a << " and " << b;
            }
        made += part.mark_points.size();
    }
    EXPECT_GE(made, 2 * least);  // each mark is on two parts
}

// The marks made from a part of many points to many small parts (across
// its edge, its hole or its slots, inside it, off it, over it), with the
// run's rooms, each lie in both parts' material, off their edges and lines
// and off the other marks: the overlap read near a small part alone is the
// overlap of the two.
TEST(MarkRooms, PlaceEveryMarkInBothPartsOffEdgesLinesAndMarks) {
    for (int slotted = 0; slotted < 2; ++slotted) {
        layers_t l;
        if (slotted) {
            // A square part, its right side cut by narrow slots, each side
            // of many points: small parts across a slot meet two runs of
            // its edges.
            polygon_t slots(1, v2(0, 0));
            const auto to = [&](v2 b) {
                const v2 a = slots.back();
                for (int i = 1; i <= 40; ++i) slots.push_back(a + (b - a) * (i / 40.0));
            };
            to(v2(12, 0));
            for (int t = 0; t < 12; ++t) {
                to(v2(12, t + 0.3));
                to(v2(9.5, t + 0.3));
                to(v2(9.5, t + 0.7));
                to(v2(12, t + 0.7));
                to(v2(12, t + 1));
            }
            to(v2(0, 12));
            to(v2(0, 0.3));
            l.below[0]->polygons[0] = slots;
            l.below[0]->box = bounding_box(l.below[0]->polygons);
        }
        std::vector<polygons_t> outlines, lines;
        part_list_t parts = l.above;
        parts.push_back(l.below[0]);
        for (const auto& part : parts) {
            outlines.push_back(part->polygons);
            lines.emplace_back();
            for (size_t k : part->line_strokes()) lines.back().push_back(part->labels[k]);
        }
        const auto s1 = boost::shared_ptr<slice_t>(new slice_t("", mat_t<3>::identity(), 1, 0, l.below));
        const auto s2 = boost::shared_ptr<slice_t>(new slice_t("", mat_t<3>::identity(), 2, 0.155, l.above));
        mark_table_t marks;
        part_mark_table_t by_part;
        mark_rooms_t rooms;
        disjoint_sets_t joined;
        part_list_t made;
        for (const v2 direction : {v2(1, 0), v2(1, 0), v2(-1, 0), v2(0, 1)})
            make_mark(marks, v2(0.0225, 0.045), direction, s1, s1, 0, s2, made, joined, 4, 0.02, 0, &by_part,
                      &rooms);
        SCOPED_TRACE(slotted ? "slotted" : "round");
        // The part over the hole has room about it, the overlap's corners.
        EXPECT_FALSE(l.above[60]->mark_points.empty());
        expect_marks_placed_soundly(parts, outlines, lines, v2(0.0225, 0.045) * 2.5, 20);
    }
}

// A round part and small squares across its edge, half on it, in the
// layer above it or below it: each overlap (0.6 x 1.2 in, the squares 2 in
// apart along the edge) has room for many marks, so each pair gets one, in
// both parts' material, off their edges, lines and the other marks. The
// ticks of the marks made before, near the round part's own anchor, do not
// send the search for the next one away from its overlap.
TEST(MarkRooms, EveryPartAcrossAnEdgeGetsItsMark) {
    for (int small_below = 0; small_below < 2; ++small_below) {
        SCOPED_TRACE(small_below ? "small parts below" : "small parts above");
        const int n = 24;
        const double radius = 2.0 * n / (2 * M_PI);
        polygon_t round;
        for (int i = 0; i < 600; ++i) {
            const double a = 2 * M_PI * i / 600;
            round.push_back(v2(radius * std::cos(a), radius * std::sin(a)));
        }
        part_list_t big(1, boost::shared_ptr<part_t>(new part_t(4, 0.02))), small;
        big[0]->install_polygon(round, v3(0, 0, 1), 0);
        big[0]->name = "1";
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * (k + 0.5) / n;
            boost::shared_ptr<part_t> q(new part_t(4, 0.02));
            q->install_polygon(box_polygon(v2(radius * std::cos(a), radius * std::sin(a)), v2(0.6, 0.6)),
                               v3(0, 0, 1), 0);
            q->name = std::to_string(k + 2);
            small.push_back(q);
        }
        std::vector<polygons_t> outlines, lines;
        part_list_t parts = small;
        parts.push_back(big[0]);
        for (const auto& part : parts) {
            outlines.push_back(part->polygons);
            lines.emplace_back();
        }
        const part_list_t &below = small_below ? small : big, &above = small_below ? big : small;
        const slice_list_t slices = {
            boost::shared_ptr<slice_t>(new slice_t("", mat_t<3>::identity(), 1, 0, below)),
            boost::shared_ptr<slice_t>(new slice_t("", mat_t<3>::identity(), 2, 0.155, above))};
        prop_manager props;
        register_props(props);
        std::vector<boost::shared_ptr<corvel::error_t>> errors;
        add_biscuits(slices, errors, props);
        int unmarked = 0;
        for (const auto& q : small) unmarked += q->mark_points.empty() ? 1 : 0;
        EXPECT_EQ(unmarked, 0);
        const double d = props.get<double>("biscuit_diameter");
        expect_marks_placed_soundly(parts, outlines, lines, v2(d / 2, d) * 2.5, n);  // the first layer's size
    }
}

// Texts written one after another through a label room are kept or
// refused as the part read whole keeps or refuses them: texts of many
// sizes, directions and places over a part with a mark and a line on it.
TEST(LabelRoom, KeepsAndRefusesTheTextsThePartReadWholeDoes) {
    boost::shared_ptr<part_t> parts[2];
    for (auto& p : parts) {
        p.reset(new part_t(4, 0.02));
        p->install_polygon({v2(0, 0), v2(40, 0), v2(40, 3), v2(20, 3), v2(20, 6), v2(0, 6)}, v3(0, 0, 1), 0);
        p->mark_boxes.push_back(box_t<2, double>(v2(10, 1), v2(10.5, 1.5)));
        p->labels.push_back({v2(25, 0.5), v2(25, 2.5)});
        p->label_colors.push_back(v3(0, 0, 1));
        p->text_clearance = 0.01;
    }
    label_room_t room(*parts[1]);
    std::vector<bool> kept[2];
    for (int k = 0; k < 400; ++k) {
        const v2 at(0.1 * ((k * 53) % 400), 0.015 * ((k * 29) % 400));
        const double size = 0.1 + 0.05 * (k % 9);
        const v2 direction = k % 3 ? v2(1, 0) : v2(0.6, 0.8);
        const std::string text = std::to_string(k);
        kept[0].push_back(parts[0]->add_label_inside(text, at, size, direction));
        kept[1].push_back(parts[1]->add_label_inside(text, at, size, direction, room));
    }
    EXPECT_EQ(kept[0], kept[1]);
    EXPECT_EQ(parts[0]->labels, parts[1]->labels);
    const size_t some = static_cast<size_t>(std::count(kept[0].begin(), kept[0].end(), true));
    EXPECT_GT(some, 20u);
    EXPECT_LT(some, 380u);
}

}  // namespace
}  // namespace rooms_test
