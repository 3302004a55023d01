/*
 * Checks the kernel's triangular patches against a reference computed here from the same control
 * points. make_patch copies a list of points into a kernel object, evaluate runs nk_eval2 on it,
 * and bernstein sums the basis directly, so both sides must agree on the row-by-row point order.
 * Other tests take iso-curves, compare copies, and send a patch through the stream, display and
 * allocation hooks. A patch made in a test is handed back through release.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_tribezier.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace triangular_patch_test {
namespace {

using Vec = std::vector<double>;

// The parameter is a copy of the caller's pointer, so the caller's own pointer keeps its old value
// and must not be used again.
void release(void* obj) { nk_ob_free(&obj); }

// A patch of degree d over the given points (dim + rat doubles each, row by
// row); a rational patch stores them homogeneous.
nk_tribezier* make_patch(int d, int dim, int rat, const std::vector<Vec>& points, int type = 0) {
    auto* t = static_cast<nk_tribezier*>(nk_ob_new(NK_TRIBEZIER));
    nk_tribezier_set(t, d, dim, rat, type);
    // The size comes from the degree, dimension and rational flag stored by nk_tribezier_set, so
    // that call has to come first.
    t->P = nk_alloc_doubles(static_cast<int>(nk_tribezier_doubles(t)));
    // Nothing compares the list with the degree: callers must pass (d + 1)(d + 2) / 2 points of at
    // least dim + rat values.
    for (std::size_t i = 0; i < points.size(); ++i)
        for (int k = 0; k < dim + rat; ++k) t->P[i * (dim + rat) + k] = points[i][k];
    return t;
}

// Weights are drawn from 0.5 to 2, so they stay positive and the weight sum inside the triangle
// cannot vanish when the reference divides by it.
std::vector<Vec> random_points(int d, int dim, int rat, std::mt19937& rng) {
    std::uniform_real_distribution<double> coord(-2, 2), weight(0.5, 2);
    std::vector<Vec> out;
    for (int i = 0; i < (d + 1) * (d + 2) / 2; ++i) {
        Vec p;
        for (int k = 0; k < dim; ++k) p.push_back(coord(rng));
        if (rat) {
            double w = weight(rng);
            for (auto& x : p) x *= w;
            p.push_back(w);
        }
        out.push_back(p);
    }
    return out;
}

double fact(int n) { return std::tgamma(n + 1.0); }

// The patch by its Bernstein sum, divided by the weight when rational.
Vec bernstein(int d, int dim, int rat, const std::vector<Vec>& P, double u, double v) {
    const double w = 1 - u - v;
    Vec h(static_cast<std::size_t>(dim + rat), 0.0);
    // Point i is entry e of row r, at index r (r + 1) / 2 + e, and its exponents a, b, c add up to
    // d. For d = 3, r = 2, e = 1 the index is 4 and the exponents are 1, 1, 1.
    for (int r = 0, i = 0; r <= d; ++r)
        for (int e = 0; e <= r; ++e, ++i) {
            int a = d - r, b = r - e, c = e;
            double f =
                fact(d) / (fact(a) * fact(b) * fact(c)) * std::pow(w, a) * std::pow(u, b) * std::pow(v, c);
            for (int k = 0; k < dim + rat; ++k) h[k] += f * P[i][k];
        }
    if (rat)
        for (int k = 0; k < dim; ++k) h[k] /= h[dim];
    h.resize(static_cast<std::size_t>(dim));
    return h;
}

// Position and the five derivatives through the class's evaluation.
int evaluate(nk_tribezier* t, double u, double v, int nder, std::vector<Vec>* out) {
    // The vectors are sized before their addresses are taken. Entries the kernel does not fill
    // read as zero; the order is position, d/du, d/dv, then the uu, uv and vv second derivatives.
    out->assign(6, Vec(3, 0.0));
    double* o[6];
    for (int i = 0; i < 6; ++i) o[i] = (*out)[i].data();
    return nk_eval2(u, v, t, 1, nder, o);
}

TEST(TriangularPatches, LayoutLocateIsoAndSlots) {
    // Point i holds (i, 10 i, 100 i).
    std::vector<Vec> pts;
    for (int i = 0; i < 10; ++i) pts.push_back({double(i), 10.0 * i, 100.0 * i});
    nk_tribezier* t = make_patch(3, 3, 0, pts, 7);
    EXPECT_EQ(nk_tribezier_doubles(t), 30);
    // b(1, 1, 1) is point 1 of row 2: the only interior coefficient.
    std::vector<Vec> unit(10, Vec{0, 0, 0});
    unit[4] = {1, 1, 1};
    nk_tribezier* bump = make_patch(3, 3, 0, unit);
    Vec centre = bernstein(3, 3, 0, unit, 1.0 / 3, 1.0 / 3);
    std::vector<Vec> out;
    evaluate(bump, 1.0 / 3, 1.0 / 3, 0, &out);
    EXPECT_NEAR(out[0][0], centre[0], 1e-15);
    EXPECT_NEAR(centre[0], 6.0 / 27, 1e-15);
    release(bump);

    // The expected codes are 2 on the side u + v = 1, 1 well inside, 3 where u is a hair below
    // zero, and 0 outside the triangle.
    struct Where {
        double u, v;
        int expected;
    } places[] = {{0.5, 0.5, 2}, {0.3, 0.3, 1}, {-5e-11, 0.5, 3}, {1.2, 0, 0}};
    for (const Where& w : places) EXPECT_EQ(nk_class_get(NK_TRIBEZIER)->locate2(t, w.u, w.v), w.expected);

    // The edge u = 0 in dir 1: the last points of the rows, knots 0 and 1.
    nk_spline* edge = nullptr;
    ASSERT_NE(nk_tribezier_iso(t, 0, 1, &edge), nullptr);
    EXPECT_EQ(*edge->node0->t, 0.0);
    EXPECT_EQ(*edge->noden->t, 1.0);
    int r = 0;
    // Row r ends at index r (r + 1) / 2 + r, and x equals the index, so the four nodes read 0, 2,
    // 5, 9.
    for (nk_snode* n = edge->node0; n; n = n->next, ++r) EXPECT_EQ(n->Pw[0], r * (r + 1) / 2 + r);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(nk_tribezier_iso(t, 0.25, 1, &edge), edge) << "the reused spline";
    EXPECT_EQ(*edge->noden->t, 0.75);
    nk_spline_release(&edge);
    // At u = 1 the line has shrunk to a corner, and 3 is not one of the directions 0, 1, 2; both
    // give null.
    EXPECT_EQ(nk_tribezier_iso(t, 1, 1, nullptr), nullptr);
    EXPECT_EQ(nk_tribezier_iso(t, 0.5, 3, nullptr), nullptr);

    // Transforms leave the patch alone; the box is the points'.
    const double p[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    EXPECT_EQ(nk_ob_reflect(t, p, n), 0);
    EXPECT_EQ(t->P[29], 900);
    double lo[3], hi[3];
    EXPECT_EQ(nk_ob_get_box(t, lo, hi), 0);
    EXPECT_EQ(hi[2], 900);
    EXPECT_EQ(lo[1], 0);
    void* c = nk_ob_copy(t);
    EXPECT_EQ(nk_compare(t, c), 0);
    static_cast<nk_tribezier*>(c)->P[5] += 1;
    EXPECT_EQ(nk_compare(t, c), 505);
    // P[5] still differs as well, yet 504 is reported instead of 505, so the type is compared
    // before the coefficients.
    nk_tribezier_set(static_cast<nk_tribezier*>(c), 3, 3, 0, 8);
    EXPECT_EQ(nk_compare(t, c), 504);
    release(c);
    EXPECT_EQ(nk_check(t), 0);
    release(t);
}

TEST(TriangularPatches, OracleOfPositionsDerivativesAndIsoCurves) {
    std::mt19937 rng(19);
    // u and v start at 0.05 and their sum stays below 0.9, so steps of h around the point do not
    // leave the triangle.
    std::uniform_real_distribution<double> unit(0.05, 0.45);
    for (int d = 1; d <= 6; ++d)
        for (int rat : {0, 1}) {
            std::vector<Vec> P = random_points(d, 3, rat, rng);
            nk_tribezier* t = make_patch(d, 3, rat, P);
            for (int i = 0; i < 5; ++i) {
                double u = unit(rng), v = unit(rng);
                std::vector<Vec> got;
                // With two orders of derivatives asked for, success is 2 for a rational patch and
                // 0 for a polynomial one, so a test for zero alone would reject good results.
                ASSERT_EQ(evaluate(t, u, v, 2, &got), rat ? 2 : 0);
                Vec ref = bernstein(d, 3, rat, P, u, v);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[0][k], ref[k], 1e-12 * std::fmax(1, std::fabs(ref[k])));
                // Central differences of positions and of first derivatives.
                const double h = 1e-5;
                // First derivatives are checked against differences of the reference, second ones
                // against differences of the kernel's own first derivatives, so an error in the
                // first would show up in both.
                Vec up = bernstein(d, 3, rat, P, u + h, v), um = bernstein(d, 3, rat, P, u - h, v);
                Vec vp = bernstein(d, 3, rat, P, u, v + h), vm = bernstein(d, 3, rat, P, u, v - h);
                std::vector<Vec> du_p, du_m, dv_p, dv_m;
                evaluate(t, u + h, v, 1, &du_p);
                evaluate(t, u - h, v, 1, &du_m);
                evaluate(t, u, v + h, 1, &dv_p);
                evaluate(t, u, v - h, 1, &dv_m);
                for (int k = 0; k < 3; ++k) {
                    auto near = [&](double a, double b) {
                        EXPECT_NEAR(a, b, 1e-7 * std::fmax(1, std::fabs(b)))
                            << "degree " << d << " rat " << rat;
                    };
                    near(got[1][k], (up[k] - um[k]) / (2 * h));
                    near(got[2][k], (vp[k] - vm[k]) / (2 * h));
                    near(got[3][k], (du_p[1][k] - du_m[1][k]) / (2 * h));
                    near(got[4][k], (dv_p[1][k] - dv_m[1][k]) / (2 * h));
                    near(got[5][k], (dv_p[2][k] - dv_m[2][k]) / (2 * h));
                }
            }
            // Iso-curves lie on the patch along their lines.
            for (int dir : {0, 1, 2})
                for (double value : {0.0, 0.3}) {
                    nk_spline* c = nk_tribezier_iso(t, value, dir, nullptr);
                    ASSERT_NE(c, nullptr);
                    for (int i = 0; i <= 20; ++i) {
                        double s = (1 - value) * i / 20, x[3];
                        nk_eval1_0(s, c, x);
                        // dir 0 holds 1 - u - v, dir 1 holds u and dir 2 holds v. With value 0.3,
                        // dir 0 and i = 10, s is 0.35 and the point is u = v = 0.35.
                        double u = dir == 2 ? s : dir == 1 ? value : 1 - value - s;
                        double v = dir == 2 ? value : s;
                        Vec ref = bernstein(d, 3, rat, P, u, v);
                        for (int k = 0; k < 3; ++k)
                            EXPECT_NEAR(x[k], ref[k], 1e-12 * std::fmax(1, std::fabs(ref[k])));
                    }
                    nk_spline_release(&c);
                }
            release(t);
        }
}

TEST(TriangularPatches, LowDegreesAndVanishingWeights) {
    // Issue 88: a linear patch evaluates (the reduction starts at its degree).
    nk_tribezier* flat = make_patch(1, 3, 0, {{0, 0, 0}, {2, 0, 0}, {0, 4, 1}});
    std::vector<Vec> out;
    ASSERT_EQ(evaluate(flat, 0.25, 0.5, 1, &out), 0);
    EXPECT_EQ(out[0], (Vec{0.5, 2, 0.5}));
    EXPECT_EQ(out[1], (Vec{2, 0, 0}));
    EXPECT_EQ(out[2], (Vec{0, 4, 1}));
    EXPECT_EQ(evaluate(flat, 0.25, 0.5, 3, &out), -1) << "third derivatives are not served";
    release(flat);

    // At (0.5, 0) the homogeneous result is half the sum of the first two points. The first case
    // gives (1, 1, 0, 0), a direction without weight. In the third the halves cancel, and the u
    // derivative, second point minus first, is (-2, -4, 0, -2), which divides to (1, 2, 0).
    struct Case {
        const char* what;
        std::vector<Vec> points;
        int nder;
        int expected;
        Vec position;
    } cases[] = {
        {"position at infinity", {{1, 2, 0, 1}, {1, 0, 0, -1}, {0, 0, 1, 1}}, 0, -2, {}},
        {"no weight anywhere", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, -1, {}},
        {"the derivative stands in", {{1, 2, 0, 1}, {-1, -2, 0, -1}, {0, 0, 1, 1}}, 1, 1, {1, 2, 0}},
        {"second derivatives refused there", {{1, 2, 0, 1}, {-1, -2, 0, -1}, {0, 0, 1, 1}}, 2, -1, {}},
    };
    for (const Case& c : cases) {
        nk_tribezier* t = make_patch(1, 3, 1, c.points);
        EXPECT_EQ(evaluate(t, 0.5, 0, c.nder, &out), c.expected) << c.what;
        if (!c.position.empty()) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[0][k], c.position[k], 1e-15) << c.what;
        }
        release(t);
    }
}

std::vector<unsigned char> written(void* obj) {
    kt::MemoryStream s;
    EXPECT_EQ(nk_ob_write(obj, &s), 0);
    return s.bytes;
}

TEST(TriangularPatches, StreamDisplayAndBadBodies) {
    std::mt19937 rng(4);
    std::vector<unsigned char> bytes;
    nk_pools_empty();
    {
        kt::HeapScope heap;
        kt::StreamScope hooks;
        nk_tribezier* t = make_patch(2, 3, 1, random_points(2, 3, 1, rng), 5);
        bytes = written(t);
        kt::MemoryStream in;
        in.bytes = bytes;
        void* back = nk_ob_read(&in);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nk_compare(t, back), 0);
        EXPECT_EQ(written(back), bytes);
        // A lambda must capture nothing to become a plain function pointer, so the counter is
        // static. A count other than 3 adds 100, so a total of 3 means three calls with a count of
        // 3.
        static int spans;
        spans = 0;
        nk_spline_display_fn old = nk_spline_display_hook;
        nk_spline_display_hook = [](int count, double*) {
            spans += count == 3 ? 1 : 100;
            return 0;
        };
        EXPECT_EQ(nk_ob_display(back), 0);
        EXPECT_EQ(spans, 3) << "the three boundary curves";
        nk_spline_display_hook = old;
        release(back);
        nk_tribezier_set(t, 0, 3, 1, 5);
        kt::MemoryStream refused;
        EXPECT_EQ(nk_ob_write(t, &refused), -1);
        // The degree goes back to 2 before the release, so that the patch again describes the
        // array P really holds.
        nk_tribezier_set(t, 2, 3, 1, 5);
        release(t);
        nk_pools_empty();
        EXPECT_TRUE(heap.heap.live.empty());
    }
    kt::StreamScope hooks;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        kt::HeapScope heap;
        kt::MemoryStream s;
        s.bytes = bytes;
        s.limit = cut;
        EXPECT_EQ(nk_ob_read(&s), nullptr) << cut;
        EXPECT_TRUE(heap.heap.live.empty()) << cut;
    }
    // A degree of 255 promises 32,896 points: nothing is allocated ahead of
    // the data that does not come.
    {
        kt::HeapScope heap;
        kt::MemoryStream s;
        s.bytes = bytes;
        const std::size_t head = std::string("NK_TRIBEZIER").size() + 1;
        s.bytes[head + 7] = 255;
        EXPECT_EQ(nk_ob_read(&s), nullptr);
        // Reserving by the promised degree would take 32,896 * 4 * 8 bytes, over a megabyte; the
        // peak has to stay below 16 KiB.
        EXPECT_LT(heap.heap.peak_bytes, 16384u);
    }
    if (const char* root = std::getenv("VN_TEST_SOURCE_DIR")) {
        std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/tribezier", std::ios::binary);
        ASSERT_TRUE(file);
        kt::MemoryStream in;
        in.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        void* obj = nk_ob_read(&in);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(written(obj), in.bytes);
        release(obj);
    }
}

}  // namespace
}  // namespace triangular_patch_test
