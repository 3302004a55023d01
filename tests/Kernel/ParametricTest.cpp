/*
 * Drives the kernel's generic object calls through two small classes whose geometry can be worked
 * out by hand. The fixture puts their records into the class table before each test and clears the
 * slots afterwards, so objects are created and released inside the test body. A generic call
 * checks its arguments, then reaches the callbacks here; some of these count their calls in a
 * shared record, which shows whether a call was refused early or passed on. Extraction, smoothness
 * and display are checked the same way, as they build on domain, split, knots and iso-curves.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace parametric_test {
namespace {

// Test-only classes in free ids: a piecewise quadratic curve in 3D (segment i
// runs over [i, i + 1] as p + s d + s^2 a with s = t - i) with copy and split,
// and a patch S(u, v) = (u v, v, 0) whose Su vanishes along v = 0.
constexpr int kCurve = 40;
constexpr int kPatch = 41;

// Holds no pointers, so a byte copy is a complete copy. lo and hi trim the domain without touching
// the coefficients: a piece cut to [0.25, 0.75] still evaluates segment 0 at the original
// parameter.
struct TestCurve {
    int id;
    double lo, hi;
    int segments;
    double seg[4][3][3];  // p, d, a per segment
};

// u_intervals changes only the reported knots, not the shape. Set it to at least 1 before knots
// are requested, since patch_knots divides by it.
struct TestPatch {
    int id;
    int u_intervals;
};

// Reset by SetUp, so each test counts from zero.
struct Calls {
    int evaluations = 0, last_nder = -1, transforms = 0, displays = 0;
} calls;

TestCurve* as_curve(void* obj) { return static_cast<TestCurve*>(obj); }

void* curve_create(nk_class_record*) { return nk_base::create(kCurve, sizeof(TestCurve)); }
int curve_destroy(void** obj) { return nk_base::destroy(obj, sizeof(TestCurve)); }
// Allocates through nk_ob_new so that the copy is an object of its own, to be freed separately; a
// failed allocation is passed on as null.
void* curve_copy(void* obj) {
    void* out = nk_ob_new(kCurve);
    if (out) std::memcpy(out, obj, sizeof(TestCurve));
    return out;
}
int curve_dim(void*) { return 3; }
// Records the call and leaves the geometry alone, enough to tell whether the guard let it through.
int curve_transform(void*, double**) {
    ++calls.transforms;
    return 0;
}
int curve_display(void*) {
    ++calls.displays;
    return 0;
}
int curve_domain(void* obj, double* d) {
    d[0] = as_curve(obj)->lo;
    d[1] = as_curve(obj)->hi;
    return 0;
}
int curve_evaluate(double t, void* obj, int side, int nder, double** out) {
    ++calls.evaluations;
    calls.last_nder = nder;
    TestCurve* c = as_curve(obj);
    int i = static_cast<int>(std::floor(t));
    // At a joint a negative side selects the earlier segment: t = 1 gives i = 0 and s = 1, the end
    // of segment 0, instead of the start of segment 1.
    if (side < 0 && t == i) --i;
    // Keeps the domain ends inside the table: with two segments, t = 2 evaluates segment 1 at s =
    // 1, and t = 0 from the left falls back to segment 0.
    i = i < 0 ? 0 : (i >= c->segments ? c->segments - 1 : i);
    double s = t - i;
    const auto& g = c->seg[i];
    for (int k = 0; k < 3; ++k) {
        if (out[0]) out[0][k] = g[0][k] + s * g[1][k] + s * s * g[2][k];
        if (nder >= 1 && out[1]) out[1][k] = g[1][k] + 2 * s * g[2][k];
        if (nder >= 2 && out[2]) out[2][k] = 2 * g[2][k];
    }
    return 0;
}
// Counts intervals, not knots: [0, 2] gives 2 and [0.25, 0.75] gives 1. The 1e-12 slack keeps a
// rounding error at an integer end from adding a sliver interval.
int curve_knot_count(void* obj) {
    TestCurve* c = as_curve(obj);
    return static_cast<int>(std::ceil(c->hi - 1e-12) - std::floor(c->lo + 1e-12));
}
// Writes both ends and the integers strictly between them: [0.25, 2] gives 0.25, 1, 2 and returns
// 3. The buffer needs room for one value more than the interval count.
int curve_knots(void* obj, double* t) {
    TestCurve* c = as_curve(obj);
    int n = 0;
    t[n++] = c->lo;
    for (int k = static_cast<int>(std::floor(c->lo)) + 1; k < c->hi; ++k) t[n++] = k;
    t[n++] = c->hi;
    return n;
}
// Returns the part before t and leaves obj with the rest. Nothing before t gives null; when
// everything lies before t the result is obj itself, so a caller must compare pointers before
// freeing both.
void* curve_split(void* obj, double t) {
    TestCurve* c = as_curve(obj);
    if (t <= c->lo) return nullptr;
    if (t >= c->hi) return obj;
    // Copied before either domain is trimmed, so a failed copy leaves the source unchanged.
    auto* before = static_cast<TestCurve*>(curve_copy(obj));
    if (!before) return nullptr;
    before->hi = t;
    c->lo = t;
    return before;
}

// At most four segments fit the table. Callers fill in the coefficients with set_segment.
TestCurve* new_curve(int segments) {
    auto* c = static_cast<TestCurve*>(nk_ob_new(kCurve));
    c->lo = 0;
    c->hi = segments;
    c->segments = segments;
    return c;
}

// Lists are copied whole into arrays of three, so none may be longer. Leaving out a gives a
// straight segment.
void set_segment(TestCurve* c, int i, std::initializer_list<double> p, std::initializer_list<double> d,
                 std::initializer_list<double> a = {0, 0, 0}) {
    std::copy(p.begin(), p.end(), c->seg[i][0]);
    std::copy(d.begin(), d.end(), c->seg[i][1]);
    std::copy(a.begin(), a.end(), c->seg[i][2]);
}

void* patch_create(nk_class_record*) { return nk_base::create(kPatch, sizeof(TestPatch)); }
int patch_destroy(void** obj) { return nk_base::destroy(obj, sizeof(TestPatch)); }
int patch_dim(void*) { return 3; }
int patch_domain(void*, double* d) {
    d[0] = d[1] = 0;
    d[2] = d[3] = 1;
    return 0;
}
int patch_evaluate(double u, double v, void*, int, int order, double** out) {
    // Order is S, Su, Sv, Suu, Suv, Svv. Order 1 fills three slots and order 2 all six; only Suv
    // is nonzero among the second derivatives, and the normal test at v = 0 relies on it.
    double values[6][3] = {{u * v, v, 0}, {v, 0, 0}, {u, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    int slots = (order + 1) * (order + 2) / 2;
    for (int k = 0; k < slots && k < 6; ++k)
        if (out[k]) std::memcpy(out[k], values[k], sizeof values[k]);
    return 0;
}
int patch_knot_count(void* obj, int* nu, int* nv) {
    if (nu) *nu = static_cast<TestPatch*>(obj)->u_intervals;
    if (nv) *nv = 1;
    return 0;
}
int patch_knots(void* obj, double* u, double* v) {
    int n = static_cast<TestPatch*>(obj)->u_intervals;
    for (int i = 0; i <= n; ++i) u[i] = static_cast<double>(i) / n;
    v[0] = 0, v[1] = 1;
    return 0;
}
// Fixes u when dir is 1, giving (value t, t, 0), otherwise v, giving (t value, value, 0). The
// result is a new test curve owned by the caller, so drawing it reaches curve_display.
void* patch_iso(void*, double value, int dir) {
    TestCurve* c = new_curve(1);
    if (dir == 1)
        set_segment(c, 0, {0, 0, 0}, {value, 1, 0});
    else
        set_segment(c, 0, {0, value, 0}, {value, 0, 0});
    return c;
}

// No project or iso is given here: GuardedEntries expects -1 from the base for the first and null
// for the second.
nk_class_record curve_record = {
    .parent = NK_POB1,
    .name = "TEST_CURVE",
    .size = sizeof(TestCurve),
    .copy = curve_copy,
    .create = curve_create,
    .destroy = curve_destroy,
    .display = curve_display,
    .dim = curve_dim,
    .transform = curve_transform,
    .domain = curve_domain,
    .nparams = 1,
    .evaluate1 = curve_evaluate,
    .knot_count1 = curve_knot_count,
    .knots1 = curve_knots,
    .split = curve_split,
};

// Uses the kernel's own nk_pob2_display, which puts that routine under test through the knots and
// iso callbacks.
nk_class_record patch_record = {
    .parent = NK_POB2,
    .name = "TEST_PATCH",
    .size = sizeof(TestPatch),
    .create = patch_create,
    .destroy = patch_destroy,
    .display = nk_pob2_display,
    .dim = patch_dim,
    .domain = patch_domain,
    .nparams = 2,
    .evaluate2 = patch_evaluate,
    .knot_count2 = patch_knot_count,
    .knots2 = patch_knots,
    .iso = patch_iso,
};

class Parametric : public ::testing::Test {
protected:
    void SetUp() override {
        nk_class_table()[kCurve] = &curve_record;
        nk_class_table()[kPatch] = &patch_record;
        calls = {};
    }
    // Empties both slots so that later tests don't find these classes registered.
    void TearDown() override {
        nk_class_table()[kCurve] = nullptr;
        nk_class_table()[kPatch] = nullptr;
    }
};

// nk_ob_free wants a void**, and a typed pointer's address is not one, so a local copy goes in and
// the caller's pointer is cleared by hand.
template <typename T>
void release(T*& obj) {
    void* raw = obj;
    nk_ob_free(&raw);
    obj = nullptr;
}

TEST_F(Parametric, GuardedEntries) {
    // Declared before any object is made, so the final check that nothing is live covers them all.
    kt::HeapScope heap;
    TestCurve* c = new_curve(1);
    set_segment(c, 0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    double r[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double* three_rows[4] = {r[0], r[1], r[2], nullptr};
    double* four_rows[4] = {r[0], r[1], r[2], r[3]};
    EXPECT_EQ(nk_ob_transform(c, three_rows), -1);
    EXPECT_EQ(calls.transforms, 0) << "the method is not called";
    EXPECT_EQ(nk_ob_transform(c, four_rows), 0);
    EXPECT_EQ(calls.transforms, 1);

    double p[3], d1[3], d2[3];
    // With no output requested the call succeeds without reaching the evaluator.
    double* none[2] = {nullptr, nullptr};
    EXPECT_EQ(nk_eval1(0.5, c, 1, 1, none), 0);
    EXPECT_EQ(calls.evaluations, 0);
    // A hole in the middle does not lower nder, because the second derivative is still wanted. The
    // curve is (t, t^2, 0), so y is 0.25 and its second derivative 2.
    double* gap[3] = {p, nullptr, d2};
    EXPECT_EQ(nk_eval1(0.5, c, 1, 2, gap), 0);
    EXPECT_EQ(calls.last_nder, 2);
    EXPECT_DOUBLE_EQ(p[1], 0.25);
    EXPECT_DOUBLE_EQ(d2[1], 2.0);
    double* lowered[3] = {p, d1, nullptr};
    EXPECT_EQ(nk_eval1(0.5, c, 1, 2, lowered), 0);
    EXPECT_EQ(calls.last_nder, 1) << "nder lowered to the last output given";
    EXPECT_EQ(nk_eval1(0.5, c, 1, -1, lowered), -1);
    EXPECT_EQ(nk_eval1(0.5, c, 1, 1, nullptr), -1);
    EXPECT_EQ(nk_eval1_0(0.5, c, nullptr), 0);
    EXPECT_EQ(nk_eval1_1(1.0, c, nullptr, d1), 0);
    EXPECT_DOUBLE_EQ(d1[1], 2.0);

    TestPatch* patch = static_cast<TestPatch*>(nk_ob_new(kPatch));
    patch->u_intervals = 1;
    EXPECT_EQ(nk_eval1_0(0.5, patch, p), -1) << "a two-parameter object";
    EXPECT_EQ(nk_eval2(0, 0, c, 1, 0, gap), -1) << "a one-parameter object";
    EXPECT_EQ(nk_eval2(0, 0, patch, 1, -1, gap), -1);
    EXPECT_EQ(nk_eval2(0, 0, patch, 1, 0, nullptr), -1);
    EXPECT_EQ(nk_eval2(0, 0, nullptr, 1, 0, gap), -1);
    EXPECT_EQ(nk_eval2_0(0.5, 1, patch, p), 0);
    EXPECT_DOUBLE_EQ(p[0], 0.5);
    EXPECT_EQ(nk_ob_nparams(patch), 2);
    EXPECT_EQ(nk_ob_nparams(c), 1);
    double dom[4];
    EXPECT_EQ(nk_domain(c, nullptr), -1);
    EXPECT_EQ(nk_ob_project(c, p, dom), -1) << "the base project answers -1";
    EXPECT_EQ(nk_ob_knot_count(c), 1);
    EXPECT_EQ(nk_ob_knots(c, nullptr), -1);
    int nu = -1, nv = -1;
    EXPECT_EQ(nk_ob_knot_count2(patch, &nu, &nv), 0);
    EXPECT_EQ(nu, 1);
    EXPECT_EQ(nk_ob_knot_count2(c, &nu, &nv), -1);

    // Just past the end of [0, 1] is accepted within a tolerance, while 1.1 below is refused.
    void* u_iso = nk_ob_iso(patch, 1 + 1e-11, 1);
    EXPECT_NE(u_iso, nullptr);
    nk_ob_free(&u_iso);
    EXPECT_EQ(nk_ob_iso(patch, 1.1, 1), nullptr);
    EXPECT_EQ(nk_ob_iso(patch, 0.5, 3), nullptr);
    EXPECT_EQ(nk_ob_iso(c, 0.5, 1), nullptr);
    release(patch);
    release(c);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST_F(Parametric, Extract) {
    kt::HeapScope heap;
    TestCurve* c = new_curve(1);
    set_segment(c, 0, {0, 0, 0}, {1, 2, 0});
    // Requested ranges are cut to the domain [0, 1]: (-1, 2) yields the whole curve and (0.5, 2)
    // yields [0.5, 1]. An empty or reversed range yields null.
    struct Case {
        double t0, t1;
        bool made;
        double lo, hi;
    } cases[] = {{0.25, 0.75, true, 0.25, 0.75}, {-1, 2, true, 0, 1},       {0.5, 0.5, false, 0, 0},
                 {0.5, 2, true, 0.5, 1},         {-1, 0.25, true, 0, 0.25}, {0.75, 0.25, false, 0, 0}};
    for (const auto& k : cases) {
        void* part = nk_ob_extract(c, k.t0, k.t1);
        ASSERT_EQ(part != nullptr, k.made) << k.t0 << " " << k.t1;
        if (!part) continue;
        double d[2], a[3], b[3];
        nk_domain(part, d);
        EXPECT_DOUBLE_EQ(d[0], k.lo);
        EXPECT_DOUBLE_EQ(d[1], k.hi);
        nk_eval1_0(d[0], part, a);
        nk_eval1_0(d[0], c, b);
        // Exact equality is fair: the part carries the same coefficients and is evaluated at the
        // same parameter as the source.
        EXPECT_EQ(nk_vec_dist(a, b, 3), 0.0) << "the same geometry";
        nk_ob_free(&part);
    }
    EXPECT_EQ(c->lo, 0.0) << "the source is untouched";
    EXPECT_EQ(c->hi, 1.0);
    release(c);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(nk_ob_extract(nullptr, 0, 1), nullptr);
}

TEST_F(Parametric, TangentAndCurvature) {
    TestCurve* c = new_curve(2);
    // At t = 0 the derivatives are (2, 0, 0) and (0, 2, 0), so the curvature is 2 / 4 = 0.5 along
    // y.
    set_segment(c, 0, {0, 0, 0}, {2, 0, 0}, {0, 1, 0});
    set_segment(c, 1, {2, 1, 0}, {0, 0, 0});  // vanishing first derivative
    double pos[3], tan[3], curv[3];
    EXPECT_EQ(nk_eval1_tan_curv(0.0, c, 1, pos, tan, curv), 0);
    EXPECT_DOUBLE_EQ(tan[0], 1.0);
    EXPECT_DOUBLE_EQ(curv[1], 0.5) << "K = (d2 - (d2.T)T) / |d1|^2";
    EXPECT_DOUBLE_EQ(curv[0], 0.0);
    // The left side matters: segment 0 ends with derivative (2, 2, 0), whereas segment 1 has none
    // to give at the same parameter.
    EXPECT_EQ(nk_eval1_tangent_left(1.0, c, tan), 0);
    EXPECT_NEAR(tan[1], 2 / std::sqrt(8.0), 1e-15);

    // Nonzero values first, so the zeros checked below must have been written by the failing call.
    tan[0] = curv[0] = 7;
    EXPECT_EQ(nk_eval1_tan_curv(1.5, c, 1, pos, tan, curv), -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tan[i], 0.0);
        EXPECT_EQ(curv[i], 0.0);
    }
    EXPECT_EQ(nk_eval1_tangent(1.5, c, tan), -1);
    EXPECT_EQ(nk_eval1_tan_curv(1.5, c, 1, pos, nullptr, nullptr), 0) << "position alone";
    EXPECT_DOUBLE_EQ(pos[1], 1.0);

    // The threshold is a length: 5 passes with 0, while 1e-20 under 1e-10 answers 1. A negative or
    // NaN threshold, or dimension 0, is an error, -1.
    struct Case {
        double d1[3], d2[3], thresh;
        int n, expected;
    } cases[] = {{{3, 4, 0}, {0, 0, 0}, 0, 3, 0},
                 {{1e-20, 0, 0}, {0, 0, 0}, 1e-10, 3, 1},
                 {{1, 0, 0}, {0, 0, 0}, -1, 3, -1},
                 {{1, 0, 0}, {0, 0, 0}, NAN, 3, -1},
                 {{1, 0, 0}, {0, 0, 0}, 0, 0, -1}};
    for (const auto& k : cases)
        EXPECT_EQ(nk_tan_curv_from_derivs(k.d1, k.d2, k.thresh, k.n, tan, curv), k.expected) << k.thresh;
    EXPECT_EQ(nk_tan_curv_from_derivs(cases[0].d1, nullptr, 0, 3, tan, curv), -1) << "curvature without d2";
    release(c);
}

TEST_F(Parametric, NormalOnTheCollapsedSide) {
    TestPatch* patch = static_cast<TestPatch*>(nk_ob_new(kPatch));
    patch->u_intervals = 1;
    double pos[3], su[3], sv[3], normal[3];
    EXPECT_EQ(nk_eval2_normal(0.5, 0.5, patch, 1, pos, su, sv, normal), 0);
    EXPECT_DOUBLE_EQ(normal[2], 1.0);
    EXPECT_DOUBLE_EQ(su[0], 0.5);
    // Su is zero at v = 0, so Su x Sv gives no direction. Suv = (1, 0, 0) crossed with Sv = (0.5,
    // 1, 0) points along +z, and the answer 1 tells this case from the ordinary 0. The returned su
    // stays zero.
    EXPECT_EQ(nk_eval2_normal(0.5, 0.0, patch, 1, pos, su, sv, normal), 1) << "from second derivatives";
    EXPECT_DOUBLE_EQ(normal[2], 1.0);
    EXPECT_DOUBLE_EQ(su[0], 0.0);
    EXPECT_EQ(nk_eval2_normal_only(0.5, 0.0, patch, 9, normal), 1) << "side out of range counts as 1";
    EXPECT_EQ(nk_eval2_point_normal(0.25, 1.0, patch, 3, pos, normal), 0);
    EXPECT_DOUBLE_EQ(pos[0], 0.25);
    EXPECT_EQ(nk_ob_pole_sides(patch, 0.5, 0.0, nullptr), 0);
    release(patch);
}

TEST_F(Parametric, SmoothnessAcrossKnots) {
    // A turn of 0.25 degrees counts as smooth and one of 1 degree does not, whichever way it
    // bends.
    struct Case {
        double degrees;
        int smooth;
    } cases[] = {{1.0, 0}, {0.25, 1}, {0.0, 1}, {-1.0, 0}};
    for (const auto& k : cases) {
        TestCurve* c = new_curve(2);
        double a = k.degrees * M_PI / 180.0;
        set_segment(c, 0, {0, 0, 0}, {1, 0, 0});
        // Starts where segment 0 ends, so only the tangent direction changes at the knot.
        set_segment(c, 1, {1, 0, 0}, {std::cos(a), std::sin(a), 0});
        EXPECT_EQ(nk_ob_is_smooth(c), k.smooth) << k.degrees;
        release(c);
    }
    TestCurve* single = new_curve(1);
    set_segment(single, 0, {0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(nk_ob_is_smooth(single), 1) << "no interior knot";
    release(single);

    TestPatch* patch = static_cast<TestPatch*>(nk_ob_new(kPatch));
    patch->u_intervals = 1;
    EXPECT_EQ(nk_ob_is_smooth(patch), 1) << "a single interval in both directions";
    // Now there is an interior knot at u = 0.5 to test, but the surface is the same on both sides,
    // so it stays smooth.
    patch->u_intervals = 2;
    EXPECT_EQ(nk_ob_is_smooth(patch), 1);
    // A plain object with no parameters answers 0 rather than counting as smooth. It lives on the
    // stack and is not released.
    nk_ob point = {NK_GOB};
    EXPECT_EQ(nk_ob_is_smooth(&point), 0);

    // The display draws the iso-curve at the interior u knot only.
    EXPECT_EQ(nk_ob_display(patch), 0);
    // u_intervals is still 2, giving knots 0, 0.5, 1 and so one interior iso-curve; v has no
    // interior knot to add another.
    EXPECT_EQ(calls.displays, 1);
    release(patch);
}

}  // namespace
}  // namespace parametric_test
