/*
 * Builds small plates with known corners, thickness, shift and boundaries, and checks what the
 * kernel makes of them. Nearly every test starts from `make_plate` and ends in `release`, since
 * the plate owns its boundary array and the boundaries in it. Boundary curves are judged through
 * `at` and `pieces`, which evaluate points and list the splines, while nk_check, nk_compare and
 * the readers are judged by their return codes. The stream tests write a plate to bytes and read
 * it back whole, cut short or with altered counts, under heap scopes that show what was left
 * allocated.
 */
#include "KernelTestSupport.h"
#include "StreamBodySupport.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_plate.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plate_test {
namespace {

using Types = std::vector<unsigned char>;
using Pts = std::vector<std::vector<double>>;

void release(void* obj) { nk_ob_free(&obj); }

// Types give one byte a segment, and points are pairs in the plate's own plane. A segment of type
// 2 uses two points, its start and its centre; the other types used here use one. So {2, 1} needs
// 2 + 1 = 3 points.
struct Boundary {
    Types types;
    Pts points;
};

// The plate of the examples: corners (0, 0, 0), (2, 0, 0), (0, 3, 0),
// thickness 0.5, with the given boundaries.
nk_plate* make_plate(const std::vector<Boundary>& boundaries, double shift = 0.0,
                     std::vector<double> p10 = {2, 0, 0}) {
    auto* p = static_cast<nk_plate*>(nk_ob_new(NK_PLATE));
    const double p00[3] = {0, 0, 0}, p01[3] = {0, 3, 0};
    nk_vec_copy(p00, p->P00, 3);
    nk_vec_copy(p10.data(), p->P10, 3);
    nk_vec_copy(p01, p->P01, 3);
    p->thickness = 0.5;
    p->shift = shift;
    p->boundary_count = static_cast<int>(boundaries.size());
    // Taken from the kernel's allocation hook because the plate owns this array: freeing the plate
    // must leave a counting heap empty.
    p->boundary = static_cast<nk_plate_boundary**>(nk_malloc_hook(sizeof(void*) * boundaries.size()));
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        const Boundary& b = boundaries[i];
        // The constructor works out the number of points from the types alone, so the check below
        // catches a Boundary whose two lists disagree before its points are copied in.
        nk_plate_boundary* r = nk_plate_boundary_new(b.types.data(), static_cast<int>(b.types.size()));
        EXPECT_EQ(r->npoints, static_cast<int>(b.points.size()));
        for (std::size_t k = 0; k < b.points.size(); ++k)
            r->points[2 * k] = b.points[k][0], r->points[2 * k + 1] = b.points[k][1];
        p->boundary[i] = r;
    }
    return p;
}

const Boundary kSquare{{1, 1, 1, 1}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
// An arc from (1, 0) about (0, 0) to the next segment's start (0, 1), then a line that closes back
// to (1, 0).
const Boundary kQuarter{{2, 1}, {{1, 0}, {0, 0}, {0, 1}}};
// Start and end lie opposite each other across the centre, so no single arc is determined. The
// curve then runs in straight lines through the centre.
const Boundary kHalf{{2, 1}, {{-1, 0}, {0, 0}, {1, 0}}};
// The closing type 0 ends the chain at (1, 1) without a segment back to the start, which gives two
// lines and an open curve.
const Boundary kOpen{{1, 1, 0}, {{0, 0}, {1, 0}, {1, 1}}};
const Boundary kOdd{{1, 3, 1}, {{0, 0}, {1, 0}, {1, 1}}};

std::vector<double> at(void* obj, double t, int side = 1) {
    std::vector<double> p(3);
    double* out[1] = {p.data()};
    // Asks for the point alone, with no derivatives; a negative result is a failure.
    EXPECT_GE(nk_eval1(t, obj, side, 0, out), 0);
    return p;
}

void expect_point(const std::vector<double>& p, std::vector<double> q, double tol = 1e-12) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], q[k], tol) << k;
}

TEST(Plates, BoxAndMapping) {
    nk_plate* p = make_plate({{{1, 1, 1}, {{1, 1}, {2, 1}, {1, 2}}}});
    double lo[3], hi[3];
    ASSERT_EQ(nk_ob_get_box(p, lo, hi), 0);
    // The box comes from the corners and not from the boundary, whose triangle covers only 1 to 2
    // in x and y. The thickness extends against the normal, hence z from -0.5 to 0.
    const double elo[3] = {0, 0, -0.5}, ehi[3] = {2, 3, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(lo[k], elo[k]);
        EXPECT_DOUBLE_EQ(hi[k], ehi[k]);
    }
    EXPECT_EQ(nk_ob_box(p), nullptr) << "a plate keeps no box";
    EXPECT_EQ(nk_ob_set_box(p, lo, hi), -1);
    EXPECT_EQ(nk_ob_dim(p), 3);
    nk_curve* c = nk_plate_boundary_curve(p, 0);
    ASSERT_NE(c, nullptr);
    expect_point(at(c, 0), {1, 1, 0});
    nk_curve_free(&c);
    // A boundary curve is a separate object built from the plate's current fields, so a changed
    // shift shows only in a curve made afterwards. The shift, too, goes against the normal.
    p->shift = 0.25;
    c = nk_plate_boundary_curve(p, 0);
    expect_point(at(c, 0), {1, 1, -0.25});
    nk_curve_free(&c);
    EXPECT_EQ(nk_plate_boundary_curve(p, 1), nullptr);
    EXPECT_EQ(nk_plate_boundary_curve(p, -1), nullptr);
    release(p);
}

TEST(Plates, ChecksAsATable) {
    struct Case {
        const char* what;
        std::vector<double> p10;
        std::vector<Boundary> boundaries;
        double thickness;
        int expected;
    } cases[] = {
        {"square", {2, 0, 0}, {kSquare}, 0.5, 0},
        {"axes 1.4 degrees apart", {2, 0.05, 0}, {kSquare}, 0.5, 2},
        {"axes 0.3 degrees apart", {2, 0.01, 0}, {kSquare}, 0.5, 0},
        {"parallel axes", {0, 1, 0}, {kSquare}, 0.5, 2},
        {"no thickness", {2, 0, 0}, {kSquare}, 0, 3},
        {"no boundary", {2, 0, 0}, {}, 0.5, 4},
        {"type 3", {2, 0, 0}, {kSquare, kOdd}, 0.5, 6},
        {"open chain", {2, 0, 0}, {kOpen}, 0.5, 6},
    };
    for (const Case& c : cases) {
        nk_plate* p = make_plate(c.boundaries, 0, c.p10);
        p->thickness = c.thickness;
        EXPECT_EQ(nk_check(p), c.expected) << c.what;
        release(p);
    }
    nk_plate* p = make_plate({kSquare, kSquare});
    // The count stays 2 while the second boundary is gone, a state `make_plate` cannot produce.
    // The release below must cope with it too.
    nk_plate_boundary_free(&p->boundary[1]);
    EXPECT_EQ(nk_check(p), 5);
    release(p);
}

struct Piece {
    double t0, t1;
    bool line;
};

// Walks by the count nbs and not to a null link, because a spline's next need not end in null: a
// single one points to itself. A piece counts as a line when it has degree 1 and no weights, so an
// arc, which is rational, does not.
std::vector<Piece> pieces(nk_curve* c) {
    std::vector<Piece> out;
    nk_spline* s = c->bs0;
    for (int i = 0; i < c->nbs; ++i, s = s->next) {
        double d[2];
        nk_domain(s, d);
        out.push_back({d[0], d[1], s->m == 1 && s->rat == 0});
    }
    return out;
}

// Expects for each boundary the kind of every piece and the form of the curve, 1 for closed and 0
// for open. kHalf becomes two lines through its centre plus the closing one. kOpen and kOdd fail
// nk_check, yet a curve is still built from them, and type 3 is drawn as a line.
TEST(Plates, BoundariesBecomeCurvesOfLinesAndArcs) {
    nk_plate* p = make_plate({kSquare, kQuarter, kHalf, kOpen, kOdd});
    struct Case {
        int index;
        std::vector<bool> lines;
        int form;
    } cases[] = {
        {0, {true, true, true, true}, 1}, {1, {false, true}, 1},
        {2, {true, true, true}, 1},       {3, {true, true}, 0},
        {4, {true, true, true}, 1},
    };
    for (const Case& c : cases) {
        nk_curve* curve = nk_plate_boundary_curve(p, c.index);
        ASSERT_NE(curve, nullptr) << c.index;
        std::vector<Piece> got = pieces(curve);
        ASSERT_EQ(got.size(), c.lines.size()) << c.index;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Piece i occupies the parameters from i to i + 1 whatever its length, so the joints
            // lie at whole numbers.
            EXPECT_DOUBLE_EQ(got[i].t0, i) << c.index;
            EXPECT_DOUBLE_EQ(got[i].t1, i + 1.0) << c.index;
            EXPECT_EQ(got[i].line, c.lines[i]) << c.index << " piece " << i;
        }
        EXPECT_EQ(nk_curve_form(curve), c.form) << c.index;
        if (c.index == 1) {
            // The quarter circle passes through (0.7071, 0.7071) and never
            // leaves its circle.
            expect_point(at(curve, 0.5), {std::sqrt(0.5), std::sqrt(0.5), 0});
            for (int i = 0; i <= 100; ++i)
                EXPECT_NEAR(nk_vec_len(at(curve, i / 100.0).data(), 3), 1.0, 1e-12);
        }
        // The first of the two lines that replace the half circle ends at the centre, at parameter
        // 1.
        if (c.index == 2) expect_point(at(curve, 1), {0, 0, 0});
        nk_curve_free(&curve);
    }
    release(p);
}

TEST(Plates, ArcsOnATiltedPlateStayOnTheirCircles) {
    // A plate on a tilted frame with a shift; a boundary of arcs of radius 2.
    nk_plate* p =
        make_plate({{{2, 2, 2, 2}, {{2, 0}, {0, 0}, {0, 2}, {0, 0}, {-2, 0}, {0, 0}, {0, -2}, {0, 0}}}});
    const double p00[3] = {1, 2, 3}, p10[3] = {3, 2, 5}, p01[3] = {1, 5, 3};
    // Only the corners are replaced. Boundary points are stored in plate coordinates, so they
    // follow the new frame unchanged. The axes (2, 0, 2) and (0, 3, 0) are perpendicular and act
    // as unit directions, which is why radius 2 stays 2 in space.
    nk_vec_copy(p00, p->P00, 3), nk_vec_copy(p10, p->P10, 3), nk_vec_copy(p01, p->P01, 3);
    p->shift = 0.1;
    nk_curve* c = nk_plate_boundary_curve(p, 0);
    ASSERT_NE(c, nullptr);
    // The centre (0, 0) maps to P00 - shift n.
    double n[3] = {-1 / std::sqrt(2.0), 0, 1 / std::sqrt(2.0)}, centre[3];
    nk_vec_add_scaled(p00, -0.1, n, centre, 3);
    for (int i = 0; i <= 400; ++i) {
        // Four arcs cover the parameters 0 to 4, so each is sampled in 100 steps. The distance to
        // the centre tests the radius, and the product with n tests that the point stays in the
        // plate's plane.
        std::vector<double> q = at(c, 4.0 * i / 400);
        EXPECT_NEAR(nk_vec_dist(q.data(), centre, 3), 2.0, 2e-12) << i;
        EXPECT_NEAR(nk_vec_dot_diff(q.data(), centre, n, 3), 0.0, 1e-12);
    }
    nk_curve_free(&c);
    release(p);
}

TEST(Plates, TransformsKeepTheShiftedPlateInPlace) {
    // Issue 87: folding the shift moves the corners with it, so an identity
    // transform leaves the box of a shifted plate where it was.
    nk_plate* p = make_plate({kSquare}, 0.25);
    double lo[3], hi[3], lo2[3], hi2[3];
    nk_ob_get_box(p, lo, hi);
    double r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0}, r3[4] = {0, 0, 0, 1};
    double* identity[4] = {r0, r1, r2, r3};
    EXPECT_EQ(nk_ob_transform(p, identity), 0);
    EXPECT_EQ(p->shift, 0.0);
    nk_ob_get_box(p, lo2, hi2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], lo2[k], 1e-15);
        EXPECT_NEAR(hi[k], hi2[k], 1e-15);
    }
    // Translate, scale and reflect act on the corners.
    const double v[3] = {1, 2, 3}, c[3] = {0, 0, 0}, q[3] = {0, 0, 1};
    // Folding has left P00 at z = -0.25. The translation takes it to 2.75, scaling by 2 about the
    // origin to 5.5, and reflection in the plane z = 0 to -5.5. Scaling also doubles the thickness
    // from 0.5 to 1.
    EXPECT_EQ(nk_ob_translate(p, v), 0);
    EXPECT_DOUBLE_EQ(p->P10[0], 3);
    EXPECT_EQ(nk_ob_scale(p, c, 2), 0);
    EXPECT_DOUBLE_EQ(p->thickness, 1);
    EXPECT_DOUBLE_EQ(p->P00[2], 2 * (3 - 0.25));
    EXPECT_EQ(nk_ob_reflect(p, c, q), 0);
    EXPECT_DOUBLE_EQ(p->P00[2], -2 * (3 - 0.25));
    // A zero last row gives every point the weight 0, so there is nothing to divide by and the
    // transform is refused.
    double z[4] = {0, 0, 0, 0};
    double* flat[4] = {r0, r1, r2, z};
    EXPECT_EQ(nk_ob_transform(p, flat), -1);
    release(p);
}

// ---------------------------------------------------------------- copies and the stream

std::vector<unsigned char> written(void* obj) {
    kt::MemoryStream s;
    EXPECT_EQ(nk_ob_write(obj, &s), 0);
    return s.bytes;
}

TEST(Plates, CopyCompareAndStream) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_plate* p = make_plate({kSquare, kQuarter, kOpen}, 0.125);
    p->nurbs_representation = nk_ob_new(NK_CURVE);
    void* c = nk_ob_copy(p);
    ASSERT_NE(c, nullptr);
    // The attached curve is not copied, and nk_compare ignores it, since p and c count as equal
    // although only p has one.
    EXPECT_EQ(static_cast<nk_plate*>(c)->nurbs_representation, nullptr);
    EXPECT_EQ(nk_compare(p, c), 0);
    // The code of a difference is 500 plus the number of the field. Every change is made to a
    // fresh copy, so the two boundary rows also show that a copy has its own boundaries: with
    // shared ones p would change as well and compare equal.
    struct Change {
        const char* what;
        void (*apply)(nk_plate*);
        int expected;
    } changes[] = {
        {"P00", [](nk_plate* x) { x->P00[0] = 1e-3; }, 1},
        {"P01", [](nk_plate* x) { x->P01[1] = 4; }, 2},
        {"P10", [](nk_plate* x) { x->P10[2] = 1; }, 3},
        {"thickness", [](nk_plate* x) { x->thickness = 1; }, 4},
        {"a point", [](nk_plate* x) { x->boundary[1]->points[3] = 0.5; }, 7},
        {"a type", [](nk_plate* x) { x->boundary[0]->types[2] = 2; }, 7},
        {"shift", [](nk_plate* x) { x->shift = 0; }, 8},
    };
    for (const Change& change : changes) {
        void* d = nk_ob_copy(p);
        change.apply(static_cast<nk_plate*>(d));
        EXPECT_EQ(nk_compare(p, d), 500 + change.expected) << change.what;
        release(d);
    }
    std::vector<unsigned char> bytes = written(p);
    kt::MemoryStream in;
    in.bytes = bytes;
    // kOpen makes p fail nk_check, so nk_ob_read must return null here, while `read_body` below
    // still delivers the plate for comparison.
    EXPECT_EQ(nk_ob_read(&in) == nullptr, nk_check(p) != 0) << "what reads is what passes the check";
    void* back = kt::read_body(in);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nk_compare(p, back), 0);
    EXPECT_EQ(written(back), bytes);
    // Measured against c because p also carries the attached curve, which neither c nor the plate
    // read back has.
    EXPECT_EQ(nk_ob_bytes(back), nk_ob_bytes(c));
    release(back);
    release(c);
    release(p);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

// Offset of the first boundary's point-double count in a plate body: after
// the tag, 11 doubles, the boundary count, the segment count and the types.
std::size_t points_count_offset(const std::vector<unsigned char>& bytes, int nsegments) {
    std::size_t tag = std::string(reinterpret_cast<const char*>(bytes.data())).size() + 1;
    return tag + 88 + 4 + 4 + static_cast<std::size_t>(nsegments);
}

TEST(Plates, BadBodiesFailCleanly) {
    std::vector<unsigned char> bytes;
    {
        kt::StreamScope hooks;
        nk_plate* p = make_plate({kQuarter, kOpen});
        bytes = written(p);
        release(p);
    }
    kt::StreamScope hooks;
    // Tries every length short of the full body. The heap scope is new for each cut, so a leak is
    // reported with the length that caused it.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        kt::HeapScope heap;
        kt::MemoryStream s;
        s.bytes = bytes;
        s.limit = cut;
        EXPECT_EQ(nk_ob_read(&s), nullptr) << cut;
        EXPECT_TRUE(heap.heap.live.empty()) << cut;
    }
    // Point counts that disagree with the types (issue 87: the reader took
    // them on trust and the boundary curve read past the points), and
    // counts that promise more than arrives.
    std::size_t at_m = points_count_offset(bytes, 2);
    struct Corruption {
        std::size_t offset;
        int value;
    } corruptions[] = {
        {at_m, 4},           {at_m, 8},           {at_m, -2},      {at_m - 6, 1},
        {at_m - 6, 1 << 30}, {at_m - 6, 1 << 26}, {at_m - 10, -1}, {at_m - 10, 1 << 29},
    };
    for (const Corruption& c : corruptions) {
        kt::HeapScope heap;
        kt::MemoryStream s;
        s.bytes = bytes;
        // Writes the value with the high byte first, as the body stores its ints: 8 becomes 0, 0,
        // 0, 8.
        for (int k = 0; k < 4; ++k)
            s.bytes[c.offset + k] = static_cast<unsigned char>(c.value >> (24 - 8 * k));
        EXPECT_EQ(nk_ob_read(&s), nullptr) << c.offset << " " << c.value;
        EXPECT_TRUE(heap.heap.live.empty());
        EXPECT_LT(heap.heap.peak_bytes, 16384u) << "memory in step with the data";
    }
}

TEST(Plates, DisplayDrawsEachBoundary) {
    nk_spline_display_fn old = nk_spline_display_hook;
    // Static because the hook is a plain function pointer, and a lambda that captured a local
    // could not be converted to one.
    static int spans;
    spans = 0;
    nk_spline_display_hook = [](int, double*) {
        ++spans;
        return 0;
    };
    nk_plate* p = make_plate({kSquare, kOpen});
    EXPECT_EQ(nk_ob_display(p), 0);
    // Four lines of kSquare and two of kOpen, each of them one span.
    EXPECT_EQ(spans, 6);
    // Moves the second point of kOpen from (1, 0) onto the first at (0, 0), and the display must
    // report the failure.
    p->boundary[1]->points[2] = 0;  // a zero-length line
    EXPECT_EQ(nk_ob_display(p), -1);
    release(p);
    nk_spline_display_hook = old;
}

}  // namespace
}  // namespace plate_test
