/*
 * Tests the records that hold intersection results: headers with circular lists of points,
 * segments and curves, and the step that finds a surface point's foot. The first test fills
 * headers by hand and runs them through the generic object calls for copying, comparing, counting
 * bytes, checking and streaming, then shows that freeing the headers frees their lists. The others
 * replace global print, display and error hooks to observe what the kernel reports, and put the
 * old hooks back afterwards.
 */
#include "BrepSupport.h"
#include "KernelTestSupport.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_xresult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace intersection_result_test {
namespace {

// Takes the pointer by value, so the caller's variable still holds the old address afterwards and
// must not be used again.
void release(void* obj) { nk_ob_free(&obj); }

// Allocates through the kernel's hook, because the record is later freed by the kernel along with
// its header. Fresh memory has no defined content, hence the assignment of an empty T.
template <typename T>
T* record() {
    auto* r = static_cast<T*>(nk_malloc_hook(sizeof(T)));
    *r = T{};
    return r;
}

// Appends a record to a circular list.
template <typename T>
void push(T** head, T* r) {
    // The first record becomes a ring of one, its own neighbour on both sides.
    if (!*head) {
        *head = r->next = r->prev = r;
        return;
    }
    // The last record is the one before the head. It must be read first, as the head's prev is
    // overwritten at the end.
    T* last = (*head)->prev;
    r->prev = last, r->next = *head, last->next = r, (*head)->prev = r;
}

// Builds a header with two reference points, one pseg of three items and one curve segment with
// its three curves. Two calls with the same vb give equal contents at different addresses; vb
// alters a single number in the second reference point.
nk_xss_header* xss_with_points(double vb) {
    auto* h = static_cast<nk_xss_header*>(nk_ob_new(NK_XSS_HEADER));
    for (int i = 0; i < 2; ++i) {
        auto* r = record<nk_refpt>();
        r->V_id = i;
        r->Va[0] = i;
        r->Vb[0] = i, r->Vb[1] = i == 1 ? vb : 0;
        push(&h->refpt0, r);
    }
    auto* p = record<nk_pseg>();
    push(&h->pseg0, p);
    for (int i = 0; i < 3; ++i) push(&p->item0, record<nk_pseg_item>());
    double a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, pa[2] = {0, 0}, pb[2] = {1, 1};
    auto* c = record<nk_cseg>();
    c->crv = kt::line_curve(a, b, 3, 0, 1);
    c->pcrvA = kt::line_curve(pa, pb, 2, 0, 1);
    c->pcrvB = kt::line_curve(pa, pb, 2, 0, 1);
    push(&h->cseg0, c);
    return h;
}

// C is (t, 0, 0) and S is (t, 0, dist), so the two points really lie dist apart.
nk_csxd* csxd(double t, int from, int to, double dist) {
    auto* p = record<nk_csxd>();
    p->t = t, p->from = from, p->to = to, p->dist = dist;
    p->C[0] = t, p->S[0] = t, p->S[2] = dist;
    return p;
}

TEST(IntersectionResults, CopiesComparesAndStreams) {
    kt::HeapScope heap;
    void* xss = xss_with_points(0);
    void* same = xss_with_points(0);
    void* other = xss_with_points(0.5);
    EXPECT_EQ(nk_compare(xss, same), 0);
    // One differing coordinate in the second reference point is enough, so the comparison goes
    // beyond the first list entry.
    EXPECT_EQ(nk_compare(xss, other), 521);
    // This kind of header cannot be copied, which is why the equal one was built by hand.
    EXPECT_EQ(nk_ob_copy(xss), nullptr);
    EXPECT_EQ(nk_ob_count(xss), 1);
    // 52 per curve segment and its curves, 32 + 3 x 196 for the pseg, 104
    // per reference point.
    auto* h = static_cast<nk_xss_header*>(xss);
    int curves = nk_ob_bytes(h->cseg0->crv) + nk_ob_bytes(h->cseg0->pcrvA) + nk_ob_bytes(h->cseg0->pcrvB);
    EXPECT_EQ(nk_ob_bytes(xss),
              static_cast<int>(sizeof(nk_xss_header)) + 52 + curves + 32 + 3 * 196 + 2 * 104);
    // The sub-object is the stored curve itself, not a copy, so it must not be released
    // separately.
    EXPECT_EQ(nk_ob_sub(xss, 0), h->cseg0->crv);

    auto* xcc = static_cast<nk_xcc_header*>(nk_ob_new(NK_XCC_HEADER));
    EXPECT_EQ(xcc->eps, -1);
    xcc->eps = 0.5;
    push(&xcc->ccxd0, record<nk_ccxd>());
    auto* xcc_copy = static_cast<nk_xcc_header*>(nk_ob_copy(xcc));
    ASSERT_NE(xcc_copy, nullptr);
    // The copy gets the default eps and not the 0.5 of its source, yet the comparison below still
    // finds the two equal.
    EXPECT_EQ(xcc_copy->eps, -1);
    EXPECT_EQ(nk_compare(xcc, xcc_copy), 0);
    EXPECT_EQ(nk_ob_bytes(xcc), static_cast<int>(sizeof(nk_xcc_header)) + 108);

    auto* xcs = static_cast<nk_xcs_header*>(nk_ob_new(NK_XCS_HEADER));
    push(&xcs->csxd0, csxd(0.5, 0, 0, 0));
    auto* xcs_copy = static_cast<nk_xcs_header*>(nk_ob_copy(xcs));
    xcs_copy->csxd0->dist = 3;
    EXPECT_EQ(nk_compare(xcs, xcs_copy), 0) << "dist is not compared";
    // For this header eps does take part in the comparison, and even a tiny value counts as a
    // difference.
    xcs_copy->eps = 1e-30;
    EXPECT_EQ(nk_compare(xcs, xcs_copy), 518);
    EXPECT_EQ(nk_ob_bytes(xcs), static_cast<int>(sizeof(nk_xcs_header)) + 124);

    auto* xff = static_cast<nk_xff_header*>(nk_ob_new(NK_XFF_HEADER));
    EXPECT_EQ(nk_ob_copy(xff), nullptr);
    EXPECT_EQ(nk_check(xff), 2) << "a null face is a bad face";
    xff->fA = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // With the first face in place the check gets further and stops at a different code.
    EXPECT_EQ(nk_check(xff), 3);
    // Nothing below frees this record or its edge directly; the header must do so, or the final
    // heap check fails.
    auto* tedl = record<nk_tedl>();
    tedl->te = nk_tedge_new(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, nullptr, 0, nullptr);
    push(&xff->nteAdp, tedl);

    auto* xss3 = static_cast<nk_xss_3d_header*>(nk_ob_new(NK_XSS_3D_HEADER));
    xss3->ftol = -1;
    EXPECT_EQ(nk_check(xss3), 7);

    kt::MemoryStream s;
    // Results are not meant for files: every one of these classes refuses both writing and reading
    // with -2, and none is chained to a next object.
    for (void* obj : {xss, static_cast<void*>(xcc), static_cast<void*>(xcs), static_cast<void*>(xff),
                      static_cast<void*>(xss3)}) {
        nk_class_record* r = nk_class_get(nk_class_id(obj));
        EXPECT_EQ(r->write(obj, &s), -2) << r->name;
        EXPECT_EQ(r->read(&s, obj), -2) << r->name;
        EXPECT_EQ(nk_ob_next(obj), nullptr);
    }
    // The header only refers to the face. Its address is saved now because the header is gone by
    // the time the face is released.
    nk_face* face = xff->fA;
    for (void* obj :
         {xss, same, other, static_cast<void*>(xcc), static_cast<void*>(xcc_copy), static_cast<void*>(xcs),
          static_cast<void*>(xcs_copy), static_cast<void*>(xff), static_cast<void*>(xss3)})
        release(obj);
    release(face);
    // The face check's projections keep spare splines in the pool.
    nk_pools_empty();
    EXPECT_TRUE(heap.heap.live.empty()) << "freed headers leave nothing live";
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(IntersectionResults, CurveSurfacePrintAndDisplay) {
    auto* xcs = static_cast<nk_xcs_header*>(nk_ob_new(NK_XCS_HEADER));
    double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    nk_curve* crv = kt::line_curve(a, b, 3, 0, 4);
    xcs->crv = crv;
    // Enters the surface at 1 and leaves it at 2, enters again at 3 to the end.
    push(&xcs->csxd0, csxd(1, 1, 0, 0));
    push(&xcs->csxd0, csxd(2, 0, -1, 0.5));
    push(&xcs->csxd0, csxd(3, -1, 0, 0));
    {
        // At level 1 the header prints as a single line. The capture stays active, so the search
        // after the level 2 print runs over both outputs.
        kt::PrintCapture capture;
        nk_class_get(NK_XCS_HEADER)->print(xcs, 1);
        std::string text = capture.text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        nk_ob_print(xcs, 2);
        EXPECT_NE(capture.text().find("Curve is from above surface, to within surface.\n"),
                  std::string::npos);
    }
    // The hooks are plain function pointers, so their lambdas cannot capture anything; static
    // counters can be reached without it. They are reset below in case the test runs more than
    // once.
    static int points, pieces;
    points = pieces = 0;
    nk_point_display_fn old_point = nk_point_display_hook;
    nk_spline_display_fn old_spline = nk_spline_display_hook;
    nk_point_display_hook = [](double*) { return ++points, 0; };
    nk_spline_display_hook = [](int, double*) { return ++pieces, 0; };
    EXPECT_EQ(nk_ob_display(xcs), 0);
    nk_point_display_hook = old_point;
    nk_spline_display_hook = old_spline;
    // Three C points, plus S of the second record, whose dist is 0.5: 3 + 1 = 4.
    EXPECT_EQ(points, 4) << "every C, and S where dist > 0";
    EXPECT_GE(pieces, 1) << "the piece between t = 1 and t = 2";
    release(xcs);
    // The header does not own the curve it was given, so the curve is freed here, after the
    // header.
    nk_curve_free(&crv);
}

struct ErrorReport {
    int routine = 0, code = 0, library = 0, severity = 0;
};
// Filled by the error hook, which cannot capture a local variable.
ErrorReport last_error;

TEST(IntersectionResults, FootStep) {
    nk_error_fn old = nk_error_hook;
    nk_error_hook = [](int routine, int code, int library, int severity, int*) {
        last_error = {routine, code, library, severity};
        return 0;
    };
    double S0[3] = {1, 2, 3}, P[3] = {2, 5, -1};
    struct Case {
        double Su[3], Sv[3];
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{2, 0.5, 0}, {0.25, 1, 1}},
        {{1, 1, 1}, {1, -1, 0.5}},
    };
    for (const Case& c : cases) {
        double u = 0, v = 0;
        int status = 0;
        // Moves from (0.5, 0.25) to the parameters of P's foot on the tangent plane at S0. In the
        // first case P - S0 = (1, 3, -4) and the derivatives are unit x and y, so the result is u
        // = 1.5 and v = 3.25.
        nk_srf_foot_step(0.5, 0.25, S0, c.Su, c.Sv, P, &u, &v, &status);
        // Least squares by the normal equations, solved by Cramer's rule.
        double d[3] = {P[0] - S0[0], P[1] - S0[1], P[2] - S0[2]};
        auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
        double a = dot(c.Su, c.Su), b = dot(c.Su, c.Sv), e = dot(c.Sv, c.Sv);
        double r = dot(d, c.Su), s = dot(d, c.Sv), det = a * e - b * b;
        EXPECT_NEAR(u, 0.5 + (r * e - b * s) / det, 1e-12);
        EXPECT_NEAR(v, 0.25 + (a * s - b * r) / det, 1e-12);
    }
    // Clears any earlier report so that the checks below see only the one from the degenerate
    // case.
    last_error = {};
    // Sv is twice Su, so there is no tangent plane: the determinant is 14 * 56 - 28 * 28 = 0.
    // Starting u and v at 7 proves that the zeros are written by the call.
    double Su[3] = {1, 2, 3}, Sv[3] = {2, 4, 6}, u = 7, v = 7;
    int status = 0;
    nk_srf_foot_step(0.5, 0.25, S0, Su, Sv, P, &u, &v, &status);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(last_error.routine, 6095);
    EXPECT_EQ(last_error.code, 1);
    EXPECT_EQ(last_error.library, 904);
    EXPECT_EQ(last_error.severity, 2);
    nk_error_hook = old;
}

}  // namespace
}  // namespace intersection_result_test
