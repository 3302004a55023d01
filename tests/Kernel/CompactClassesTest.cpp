/*
 * Checks the kernel objects that wrap a compact surface or a compact spline, classes 34 and 35,
 * through the generic entries for evaluation, boxes, domains, copies, printing and streams.
 * Helpers build a kernel form, wrap its compact copy and free the original, so a test owns just
 * the wrapper. Stream tests write an object to memory, read it back and compare, and they need a
 * kt::StreamScope alive while they do so. Damaged or unsuitable streams must give null and leave
 * nothing allocated, which a kt::HeapScope counts.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_compact.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKCompactSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace compact_classes_test {
namespace {

using Vec = std::vector<double>;
using Net = std::vector<std::vector<std::vector<double>>>;
using Bytes = std::vector<unsigned char>;
using Vecs = std::vector<std::vector<double>>;

// A bicubic with a crease (full knot) at u = 1 and at v = 1.
const Vec kU{0, 0, 0, 1, 1, 1, 2, 2, 2}, kV{0, 0, 0, 1, 1, 1, 2, 2, 2};

// Nine knots at degree 3 call for 9 - 3 + 1 = 7 points each way. The flag passes to both the
// points and the surface, which must agree on whether a weight follows the coordinates.
nk_surface* creased(int rat = 0) {
    return kt::make_surface(3, 3, 3, kU, kV, kt::grid_points(7, 7, 3, rat), rat);
}

// A class-34 object holding a copy of the kernel surface (freed here).
void* surface_object(nk_surface* s) {
    // Takes over the surface passed in, so the caller must not use it afterwards. The returned
    // object is the caller's, to be released with nk_ob_free.
    auto* obj = static_cast<nk_compact_surface*>(nk_ob_new(NK_COMPACT_SURFACE));
    obj->compact = new vnNK::nkCompactSurface(s);
    nk_srf_free(&s);
    return obj;
}

// A cubic with one simple knot at 1 inside the domain 0 to 2, so it has two spans. The seven knots
// go with five points.
void* spline_object() {
    nk_spline* s =
        kt::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 1}, {4, 1, 2}});
    auto* obj = static_cast<nk_compact_spline*>(nk_ob_new(NK_COMPACT_SPLINE));
    obj->compact = new vnNK::nkCompactSpline(s);
    nk_spline_free(&s);
    return obj;
}

// These casts are unchecked, so the caller must know the class of the object. The pointer returned
// still belongs to the object and is valid only until that is freed.
vnNK::nkCompactSurface* surface_of(void* obj) { return static_cast<nk_compact_surface*>(obj)->compact; }
vnNK::nkCompactSpline* spline_of(void* obj) { return static_cast<nk_compact_spline*>(obj)->compact; }

// A failed write is recorded but does not stop the test, and the bytes written so far are
// returned.
Bytes written(void* obj) {
    kt::MemoryStream s;
    EXPECT_EQ(nk_ob_write(obj, &s), 0);
    return s.bytes;
}

// Gives null when the stream is refused; otherwise the caller must free the object. The bytes are
// copied into the stream, so the same buffer can be read again.
void* read_back(const Bytes& bytes) {
    kt::MemoryStream s;
    s.bytes = bytes;
    return nk_ob_read(&s);
}

TEST(CompactClasses, RegisteredBetweenSurfacesAndSurfaceLists) {
    EXPECT_EQ(nk_class_find("NK_COMPACT_SURFACE"), 34);
    EXPECT_EQ(nk_class_find("NK_COMPACT_SPLINE"), 35);
    EXPECT_EQ(nk_class_get(34)->parent, NK_POB2);
    EXPECT_EQ(nk_class_get(35)->parent, NK_POB1);
    EXPECT_EQ(nk_class_get(34)->nparams, 2);
    EXPECT_EQ(nk_class_get(35)->nparams, 1);
    EXPECT_EQ(nk_class_get(34)->size, static_cast<int>(sizeof(nk_compact_surface)));
}

TEST(CompactClasses, EvalTwoRefusesBadCallsAndWritesNothing) {
    void* srf = surface_object(creased());
    void* spl = spline_object();
    // The value 7 is a marker: if a refused call stores anything in the output, the comparison
    // after the calls shows it.
    Vec p(3, 7.0);
    double* out[1] = {p.data()};
    EXPECT_EQ(nk_eval2(0.5, 0.5, srf, 1, -1, out), -1);
    EXPECT_EQ(nk_eval2(0.5, 0.5, srf, 1, 0, nullptr), -1);
    EXPECT_EQ(nk_eval2(0.5, 0.5, spl, 1, 0, out), -1);
    EXPECT_EQ(nk_eval2(0.5, 0.5, nullptr, 1, 0, out), -1);
    EXPECT_EQ(p, Vec(3, 7.0));
    // A side outside 1 .. 4 evaluates nothing either, but answers 0.
    EXPECT_EQ(nk_eval2(0.5, 0.5, srf, 5, 0, out), 0);
    EXPECT_EQ(p, Vec(3, 7.0));
    nk_ob_free(&srf);
    nk_ob_free(&spl);
}

TEST(CompactClasses, SidesPickTheSpansAroundACrease) {
    // The crease at (1, 1) joins four patches whose first derivatives may differ, so the side
    // decides which patch answers. Side 1 takes the upper span in both directions, 2 the lower one
    // in u, 3 the lower one in both and 4 the lower one in v.
    Net P = kt::grid_points(7, 7, 3);
    void* srf = surface_object(creased());
    // side, span start in u, span start in v (0.5: the span below the crease)
    struct Case {
        int side;
        double ua, va;
    } cases[] = {{1, 1.0, 1.0}, {2, 0.5, 1.0}, {3, 0.5, 0.5}, {4, 1.0, 0.5}};
    for (auto [side, ua, va] : cases) {
        Vec got[3] = {Vec(3), Vec(3), Vec(3)};
        double* out[3] = {got[0].data(), got[1].data(), got[2].data()};
        ASSERT_EQ(nk_eval2(1.0, 1.0, srf, side, 1, out), 0);
        // The reference is evaluated at (1, 1) too, but with the spans that ua and va select, so
        // 0.5 continues the lower patch up to its edge. Its first index counts u derivatives and
        // its second v derivatives, which puts the u derivative in got[1] and the v derivative in
        // got[2].
        auto ref = kt::surface_reference(3, 3, 3, kU, kV, P, 0, 1.0, 1.0, 1, 1, ua, va);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[0][c], ref[0][0][c], 1e-12) << side;
            EXPECT_NEAR(got[1][c], ref[1][0][c], 1e-12) << side;
            EXPECT_NEAR(got[2][c], ref[0][1][c], 1e-12) << side;
        }
    }
    nk_ob_free(&srf);
}

TEST(CompactClasses, EmptyObjects) {
    void* srf = nk_ob_new(NK_COMPACT_SURFACE);
    void* spl = nk_ob_new(NK_COMPACT_SPLINE);
    EXPECT_EQ(nk_ob_copy(spl), nullptr);
    EXPECT_EQ(nk_ob_copy(srf), nullptr);
    // Filled with 9 so that the zeros expected from nk_domain must have been written by the call.
    double d[4] = {9, 9, 9, 9};
    EXPECT_EQ(nk_domain(srf, d), 0);
    for (double x : d) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(nk_ob_dim(srf), 0);
    EXPECT_EQ(nk_ob_box(srf), nullptr);
    EXPECT_EQ(nk_ob_box_corners(srf, d, d + 2), -1);
    // Without a compact form only the wrapper itself is counted.
    EXPECT_EQ(nk_ob_bytes(srf), static_cast<int>(sizeof(nk_compact_surface)));
    EXPECT_EQ(nk_ob_bytes(spl), static_cast<int>(sizeof(nk_compact_spline)));
    // An empty object travels as the flag 0 alone.
    for (void* obj : {srf, spl}) {
        kt::StreamScope hooks;
        Bytes b = written(obj);
        void* back = read_back(b);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nk_class_id(back), nk_class_id(obj));
        EXPECT_EQ(static_cast<nk_compact_surface*>(back)->compact, nullptr);
        nk_ob_free(&back);
    }
    nk_ob_free(&srf);
    nk_ob_free(&spl);
}

// The kernel's print of a compact object is its dump, a line at a time
// through the print hook; the default hook writes to standard error.
TEST(CompactClasses, PrintGoesThroughThePrintHook) {
    // Static, so that the lambda can reach it without a capture; a lambda with a capture would not
    // convert to the function pointer that +keep asks for.
    static std::string dumped;
    const auto keep = [](const char* line) { dumped.append(line).append("\n"); };
    void* objects[] = {surface_object(creased()), spline_object()};
    for (void* obj : objects) {
        dumped.clear();
        if (nk_class_id(obj) == NK_COMPACT_SURFACE)
            surface_of(obj)->dump(+keep);
        else
            spline_of(obj)->dump(+keep);
        // Guards the comparison below, which two empty texts would also pass.
        ASSERT_GT(dumped.size(), 40u);
        dumped = "CLASS: " + std::string(nk_class_name(nk_class_id(obj))) + "\n" + dumped;
        {
            kt::PrintCapture capture;
            EXPECT_EQ(nk_ob_print(obj, 1), 0);
            EXPECT_EQ(capture.text(), dumped);
        }
        // The capture hook is gone by now, so the same text must come out through the default
        // path, on standard error.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(nk_ob_print(obj, 1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), dumped);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "standard output is the program's";
        nk_ob_free(&obj);
    }
}

TEST(CompactClasses, BoxesDomainsAndMemorySizes) {
    void* srf = surface_object(creased());
    vnNK::nkCompactSurface* c = surface_of(srf);
    // Counts the stored numbers: the knots of both directions, then one group of dimh values for
    // each control point. Eight bytes for each of them, added to the two structures, give the size
    // expected.
    const long doubles =
        (c->nu + 2 * c->mu) + (c->nv + 2 * c->mv) + (c->nu + c->mu) * (c->nv + c->mv) * c->dimh;
    const long base =
        static_cast<long>(sizeof(nk_compact_surface) + sizeof(vnNK::nkCompactSurface)) + 8 * doubles;
    EXPECT_EQ(nk_ob_bytes(srf), base);
    double lo[3], hi[3];
    // The size is taken before and after this call on purpose. Asking for the corners creates the
    // wrapper's box, and from then on its bytes belong to the object's size.
    ASSERT_EQ(nk_ob_box_corners(srf, lo, hi), 0);
    EXPECT_EQ(nk_ob_bytes(srf), base + nk_box_bytes(nk_ob_box(srf), 3));
    double want_lo[3], want_hi[3];
    c->getBox(want_lo, want_hi);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(lo[k], want_lo[k]);
        EXPECT_EQ(hi[k], want_hi[k]);
    }
    EXPECT_EQ(nk_ob_dim(srf), 3);
    double d[4];
    // The four values are both lower bounds followed by both upper bounds, here 0, 0, 2, 2, and
    // not one pair for each direction. A spline fills only the first two.
    EXPECT_EQ(nk_domain(srf, d), 0);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 2.0);
    EXPECT_EQ(d[3], 2.0);
    // The box reset forgets the compact surface's cached box.
    EXPECT_EQ(nk_ob_box_invalidate(srf), 0);
    // If the flag stayed set, a later request could return a box from before a change to the
    // points.
    EXPECT_FALSE(c->boxValid);

    void* spl = spline_object();
    vnNK::nkCompactSpline* s = spline_of(spl);
    const long sd = (s->span + 2 * s->degree) + (s->span + s->degree) * s->dimh;
    EXPECT_EQ(nk_ob_bytes(spl),
              static_cast<long>(sizeof(nk_compact_spline) + sizeof(vnNK::nkCompactSpline)) + 8 * sd);
    ASSERT_EQ(nk_ob_box_corners(spl, lo, hi), 0);
    EXPECT_EQ(nk_domain(spl, d), 0);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 2.0);
    nk_ob_free(&srf);
    nk_ob_free(&spl);
}

TEST(CompactClasses, CopiesAndStreamRoundTrips) {
    kt::StreamScope hooks;
    void* srf = surface_object(creased(1));
    void* spl = spline_object();
    for (void* obj : {srf, spl}) {
        // Creates the box on the original first; without it, the null box of the copy would prove
        // nothing.
        nk_ob_box(obj);
        void* copy = nk_ob_copy(obj);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(static_cast<nk_compact_surface*>(copy)->box, nullptr) << "the box is not copied";
        // The copy is written, not the original, so the comparisons with obj below test copying
        // and streaming together. They are exact, since neither step may round a number.
        void* back = read_back(written(copy));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nk_class_id(back), nk_class_id(obj));
        if (nk_class_id(obj) == NK_COMPACT_SURFACE) {
            vnNK::nkCompactSurface *a = surface_of(obj), *b = surface_of(back);
            EXPECT_EQ(b->mu, a->mu);
            EXPECT_EQ(b->mv, a->mv);
            EXPECT_EQ(b->nu, a->nu);
            EXPECT_EQ(b->nv, a->nv);
            EXPECT_EQ(b->formu, a->formu);
            EXPECT_EQ(b->formv, a->formv);
            EXPECT_EQ(b->dimh, a->dimh);
            EXPECT_TRUE(b->inputRat);
            // The knots compared run from firstKnotU to lastKnotU, both included.
            for (int i = a->firstKnotU; i <= a->lastKnotU; ++i) EXPECT_EQ(b->uKnots[i], a->uKnots[i]) << i;
            for (int j = a->firstKnotV; j <= a->lastKnotV; ++j) EXPECT_EQ(b->vKnots[j], a->vKnots[j]) << j;
            for (long k = 0; k < static_cast<long>(a->countU) * a->countV * a->dimh; ++k)
                EXPECT_EQ(b->cvs[k], a->cvs[k]) << k;
        } else {
            vnNK::nkCompactSpline *a = spline_of(obj), *b = spline_of(back);
            EXPECT_EQ(b->degree, a->degree);
            EXPECT_EQ(b->span, a->span);
            EXPECT_EQ(b->form, a->form);
            for (int i = a->firstKnot; i <= a->lastKnot; ++i) EXPECT_EQ(b->knots[i], a->knots[i]) << i;
            for (int k = 0; k < a->numCVs * a->dimh; ++k) EXPECT_EQ(b->cvs[k], a->cvs[k]) << k;
        }
        nk_ob_free(&back);
        nk_ob_free(&copy);
    }
    nk_ob_free(&srf);
    nk_ob_free(&spl);
}

// Builds a stream by hand: the tag with its closing zero byte, the flag as four bytes with the
// highest first, then the nested object. Flag 1 gives 0, 0, 0, 1, so for NK_COMPACT_SPLINE the
// nested object starts after 18 + 4 = 22 bytes.
Bytes tagged(const char* tag, int flag, const Bytes& nested) {
    Bytes b(tag, tag + std::string(tag).size() + 1);
    auto u = static_cast<unsigned>(flag);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(u >> s));
    b.insert(b.end(), nested.begin(), nested.end());
    return b;
}

TEST(CompactClasses, StreamsThatDoNotFitAreRefused) {
    // Set up before any kernel object is made, so the last check covers the inputs as well as
    // whatever a refused read had allocated.
    kt::HeapScope heap;
    kt::StreamScope hooks;
    // A homogeneous kernel surface would make a four-dimensional compact
    // surface, which a class-34 object's three-coordinate box cannot hold.
    nk_surface* h = kt::make_surface(3, 3, 3, kU, kV, kt::grid_points(7, 7, 3, -1), -1);
    nk_spline* line = kt::make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 1, 1}});
    // Splines that would not write back what they read: falling knots, and
    // non-finite knots or points.
    const double inf = std::numeric_limits<double>::infinity();
    const Vecs cubic{{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 1}, {4, 1, 2}};
    // The knots drop from 2 to 1 after the third one, which breaks the rule that they must not
    // decrease.
    nk_spline* falling = kt::make_spline(3, 3, {0, 0, 0, 2, 1, 1, 1}, cubic);
    nk_spline* infinite = kt::make_spline(3, 3, {0, 0, 0, 1, inf, inf, inf}, cubic);
    Vecs nan_points = cubic;
    nan_points[2][1] = std::nan("");
    nk_spline* nan_point = kt::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, nan_points);
    // The pairs cover a surface with the wrong dimension, a spline where a surface belongs, a
    // surface where a spline belongs, and the three splines with bad numbers.
    struct Case {
        const char* tag;
        void* nested;
    } cases[] = {{"NK_COMPACT_SURFACE", h},       {"NK_COMPACT_SURFACE", line},
                 {"NK_COMPACT_SPLINE", h},        {"NK_COMPACT_SPLINE", falling},
                 {"NK_COMPACT_SPLINE", infinite}, {"NK_COMPACT_SPLINE", nan_point}};
    for (auto [tag, nested] : cases) {
        Bytes inner;
        {
            kt::MemoryStream s;
            // The nested object must write without error, so that the null below is the reader's
            // refusal and not the result of a broken input.
            ASSERT_EQ(nk_ob_write(nested, &s), 0);
            inner = s.bytes;
        }
        EXPECT_EQ(read_back(tagged(tag, 1, inner)), nullptr) << tag;
        // Flag 1 promises a nested object, so a stream that ends right after it is an error,
        // unlike the flag 0 of an empty object.
        EXPECT_EQ(read_back(tagged(tag, 1, {})), nullptr) << tag << " without its nested object";
    }
    nk_srf_free(&h);
    for (nk_spline* s : {line, falling, infinite, nan_point}) nk_spline_free(&s);
    // Copying a class-34 object whose surface is not three-dimensional gives null.
    void* odd = surface_object(kt::make_surface(3, 3, 3, kU, kV, kt::grid_points(7, 7, 3, -1), -1));
    EXPECT_EQ(nk_ob_copy(odd), nullptr);
    // The box has room for three coordinates, so none is made for this surface either.
    EXPECT_EQ(nk_ob_box(odd), nullptr);
    nk_ob_free(&odd);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(CompactClasses, EveryCutFailsCleanly) {
    // Degrees 1 and 2 with 2 by 3 weighted points keep the stream short, which matters because it
    // is read once for each of its bytes.
    void* srf =
        surface_object(kt::make_surface(3, 1, 2, {0, 1}, {0, 0, 1, 1}, kt::grid_points(2, 3, 3, 1), 1));
    void* spl = spline_object();
    for (void* obj : {srf, spl}) {
        Bytes whole;
        {
            kt::StreamScope hooks;
            whole = written(obj);
        }
        // Tries each proper prefix, from no bytes to all but the last. A cut may fall within the
        // tag, the flag, a number or the nested object, and whatever was built up to there must be
        // released.
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            // A fresh scope for each cut ties a leak to the cut that caused it.
            kt::HeapScope heap;
            kt::StreamScope hooks;
            kt::MemoryStream s;
            s.bytes = whole;
            s.limit = cut;
            EXPECT_EQ(nk_ob_read(&s), nullptr) << "cut at " << cut;
            EXPECT_TRUE(heap.heap.live.empty()) << "cut at " << cut;
        }
    }
    nk_ob_free(&srf);
    nk_ob_free(&spl);
}

TEST(CompactClasses, ConvertingMethodsAnswerAsTheKernelForm) {
    void* srf = surface_object(creased());
    // The kernel surface built here is the test's own and is freed at the end; the compact object
    // does not depend on it.
    nk_surface* kernel = surface_of(srf)->buildSurface();
    double point[3];
    double* out[1] = {point};
    // Takes a point that lies on the surface, at (0.3, 1.4), so both searches have a true solution
    // to find.
    ASSERT_EQ(nk_eval2(0.3, 1.4, srf, 1, 0, out), 0);
    double got[2] = {-1, -1}, want[2] = {-1, -1};
    // Return values and parameters are compared exactly, not within a tolerance, so the wrapper
    // has to give just what the kernel surface gives.
    EXPECT_EQ(nk_ob_point_on(srf, point, 1e-9, got), nk_ob_point_on(kernel, point, 1e-9, want));
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(nk_ob_project(srf, point, got), nk_ob_project(kernel, point, want));
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    void* empty = nk_ob_new(NK_COMPACT_SURFACE);
    // With nothing to convert, both calls answer 0 and do not fail.
    EXPECT_EQ(nk_ob_point_on(empty, point, 1e-9, got), 0);
    EXPECT_EQ(nk_ob_project(empty, point, got), 0);
    nk_ob_free(&empty);
    nk_srf_free(&kernel);
    nk_ob_free(&srf);
}

TEST(CompactClasses, FuzzSeedsReadBack) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    // The seed files are found through the environment, so without the variable the test is
    // skipped rather than failed.
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    kt::HeapScope heap;
    kt::StreamScope hooks;
    for (const char* name : {"compactsurface", "compactspline"}) {
        std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        void* obj = read_back(bytes);
        ASSERT_NE(obj, nullptr) << name;
        EXPECT_NE(static_cast<nk_compact_surface*>(obj)->compact, nullptr) << name;
        // Writing the object again must give the file's bytes exactly, so a change to the stream
        // layout shows up here.
        EXPECT_EQ(written(obj), bytes) << name;
        nk_ob_free(&obj);
    }
    EXPECT_TRUE(heap.heap.live.empty());
}

// A spline of a form not yet known (-2), three-dimensional: writing it finds
// the form, and the box found on the way is not written, so what it writes
// reads back to an object that writes the same bytes, as the fuzz target
// checks; its check may have asked for the box first.
TEST(CompactClasses, ASplineOfUnknownFormWritesWhatItReadsBackTo) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    kt::HeapScope heap;
    kt::StreamScope hooks;
    std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/compact-spline-round-trip",
                       std::ios::binary);
    ASSERT_TRUE(file);
    const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Runs once with the check before writing and once without, because the bytes must not depend
    // on what was asked of the object earlier.
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        void* obj = read_back(bytes);
        ASSERT_NE(obj, nullptr);
        // Makes sure that the seed still holds the unknown form, without which the test would pass
        // without testing its case.
        ASSERT_EQ(static_cast<nk_compact_spline*>(obj)->compact->form, -2);
        if (checked) {
            EXPECT_EQ(nk_check(obj), 0);
        }
        // This is not compared with the file, since writing replaces the unknown form by the one
        // it finds. Only the second writing must repeat the first.
        const Bytes first = written(obj);
        void* again = read_back(first);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(written(again), first);
        nk_ob_free(&again);
        nk_ob_free(&obj);
    }
    // The pools may keep blocks for reuse after their objects are freed, so they are emptied
    // before the count of live blocks.
    nk_pools_empty();
    EXPECT_TRUE(heap.heap.live.empty());
}

}  // namespace
}  // namespace compact_classes_test
