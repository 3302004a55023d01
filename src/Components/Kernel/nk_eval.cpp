/*
 * Evaluates points, derivatives, tangents, curvatures and normals of parametric objects through
 * their class records. One-parameter classes (NK_POB1) go through nk_eval1 and two-parameter ones
 * (NK_POB2) through nk_eval2; the tangent, normal and smoothness routines build on these and take
 * another route where first derivatives vanish. The side argument settles what is read at a knot:
 * 1 for the right and -1 for the left with one parameter, 1 to 4 for the quadrants with two.
 * Evaluations report failure as a negative value, whereas the smoothness tests answer 0 when they
 * cannot evaluate.
 */
#include "Kernel/nk_eval.h"

#include "Kernel/nk_brep.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_crease.h"
#include "Kernel/nk_srf_obox.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <vector>

namespace {

// Doubles on the stack up to N, from the allocation hook beyond.
template <int N>
struct Scratch {
    double local[N];
    double* data;
    int size;
    // The array is cleared, so coordinates that an evaluator does not write read as zero. data is
    // null when the hook fails, and users must test it first.
    explicit Scratch(int n) : data(n <= N ? local : nk_alloc_doubles(n)), size(n) {
        if (data)
            for (int i = 0; i < n; ++i) data[i] = 0.0;
    }
    ~Scratch() {
        if (data != local) nk_free_doubles(&data, size);
    }
    // Copying is ruled out because data may point into the object's own local array or own a block
    // that two destructors would free.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// One null result covers a null object, a class outside the ancestor's family and an id without a
// record, so callers need a single test.
nk_class_record* family(void* obj, int ancestor) {
    if (!obj || !nk_is_a(nk_class_id(obj), ancestor)) return nullptr;
    return nk_class_get(nk_class_id(obj));
}

// The object's own domain length of one direction (0 u or t, 1 v), or -1.
bool domain_of(void* obj, double* d) { return nk_domain(obj, d) == 0; }

double box_diagonal(void* obj, int n) {
    nk_box* box = nk_ob_box(obj);
    // Without a box the size counts as 1, which keeps the vanishing limit built from it above
    // zero.
    if (!box || !box->min || !box->max) return 1.0;
    return nk_vec_dist(box->min, box->max, n);
}

int tangent_from_side(double t, void* obj, int side, double* tangent) {
    return nk_eval1_tan_curv(t, obj, side, nullptr, tangent, nullptr);
}

}  // namespace

int nk_ob_project(void* obj, const double* point, double* params) {
    nk_class_record* record = family(obj, NK_POB);
    if (!record || !point || !params || !record->project) return -1;
    return record->project(obj, point, params);
}

int nk_ob_point_on(void* obj, const double* point, double tol, double* params) {
    nk_class_record* record = family(obj, NK_POB);
    if (!record || !point || !params || !record->point_on) return -1;
    return record->point_on(obj, point, tol, params);
}

// d receives two values (start, end) for one parameter and four (u start, v start, u end, v end)
// for two, so the caller must provide room to match.
int nk_domain(void* obj, double* d) {
    nk_class_record* record = family(obj, NK_POB);
    if (!record || !d || !record->domain) return -1;
    return record->domain(obj, d);
}

int nk_ob_nparams(void* obj) {
    nk_class_record* record = family(obj, NK_POB);
    return record ? record->nparams : -1;
}

// Trailing null outputs lower the order before the call: nder 2 with only out[0] set is evaluated
// at order 0. A null below the highest wanted output is passed on to the class.
int nk_eval1(double t, void* obj, int side, int nder, double** out) {
    nk_class_record* record = family(obj, NK_POB1);
    if (!record || !out || nder < 0 || !record->evaluate1) return -1;
    while (nder >= 0 && !out[nder]) --nder;
    if (nder < 0) return 0;
    return record->evaluate1(t, obj, side, nder, out);
}

int nk_eval1_0(double t, void* obj, double* pos) {
    // The class is tested before pos, so an object of the wrong kind fails even when no output is
    // wanted.
    if (!family(obj, NK_POB1)) return -1;
    if (!pos) return 0;
    double* out[1] = {pos};
    return nk_eval1(t, obj, 1, 0, out);
}

int nk_eval1_0_left(double t, void* obj, double* pos) {
    if (!family(obj, NK_POB1)) return -1;
    if (!pos) return 0;
    double* out[1] = {pos};
    return nk_eval1(t, obj, -1, 0, out);
}

int nk_eval1_1(double t, void* obj, double* pos, double* d1) {
    double* out[2] = {pos, d1};
    return nk_eval1(t, obj, 1, 1, out);
}

int nk_eval1_1_left(double t, void* obj, double* pos, double* d1) {
    double* out[2] = {pos, d1};
    return nk_eval1(t, obj, -1, 1, out);
}

int nk_ob_knot_count(void* obj) {
    nk_class_record* record = family(obj, NK_POB1);
    return record && record->knot_count1 ? record->knot_count1(obj) : -1;
}

int nk_ob_knots(void* obj, double* t) {
    nk_class_record* record = family(obj, NK_POB1);
    return record && t && record->knots1 ? record->knots1(obj, t) : -1;
}

// Cuts a copy, so obj itself stays whole. The code relies on split returning the part before the
// cut and leaving the rest in its argument: with domain 0 to 10, t0 2 and t1 5, the first cut
// leaves 2 to 10 in the copy and the second returns 2 to 5. A bound outside the domain, or within
// tolerance of its ends, makes no cut. The caller owns the result.
void* nk_ob_extract(void* obj, double t0, double t1) {
    nk_class_record* record = family(obj, NK_POB1);
    double d[2];
    if (!record || !record->split || !domain_of(obj, d)) return nullptr;
    double e = std::fabs(d[1] - d[0]) * nk_tol_1e10;
    if (t1 - t0 <= e) return nullptr;
    void* copy = nk_ob_copy(obj);
    if (!copy) return nullptr;
    double h[2];
    if (d[0] + e < t0 && t0 < d[1] - e) {
        if (!domain_of(copy, h)) {
            nk_ob_free(&copy);
            return nullptr;
        }
        double e2 = std::fabs(h[1] - h[0]) * nk_tol_1e10;
        if (h[0] + e2 < t0 && t0 < h[1] - e2) {
            void* before = record->split(copy, t0);
            if (!before) {
                nk_ob_free(&copy);
                return nullptr;
            }
            // When split hands back the copy itself there is no separate front piece, and freeing
            // it would destroy the result.
            if (before != copy) nk_ob_free(&before);
        }
    }
    if (d[0] + e < t1 && t1 < d[1] - e) {
        // The domain is read again because the cut at t0 has moved the copy's start.
        if (!domain_of(copy, h)) {
            nk_ob_free(&copy);
            return nullptr;
        }
        double e2 = std::fabs(h[1] - h[0]) * nk_tol_1e10;
        if (t1 <= h[0] + e2) {
            nk_ob_free(&copy);
            return nullptr;
        }
        if (t1 >= h[1] - e2) return copy;
        void* before = record->split(copy, t1);
        if (before == copy) return copy;
        // A null from split comes through here too: the copy is freed and null is returned, so
        // nothing leaks.
        nk_ob_free(&copy);
        return before;
    }
    return copy;
}

// The curvature vector is d2 without its part along d1, divided by the squared length of d1. On a
// circle of radius 2 with d1 (0, 2) and d2 (-2, 0), a is 4, along is 0 and the curvature is (-0.5,
// 0), whose length is 1/2. A d1 no longer than thresh gives zeroed outputs and 1, which tells the
// caller to find the tangent another way.
int nk_tan_curv_from_derivs(const double* d1, const double* d2, double thresh, int n, double* tangent,
                            double* curvature) {
    // The negated comparison turns away a NaN threshold as well as a negative one.
    if (!d1 || (curvature && !d2) || n <= 0 || !(thresh >= 0.0)) return -1;
    double a = nk_vec_len2(d1, n);
    if (thresh * thresh >= a) {
        if (tangent) nk_vec_zero(tangent, n);
        if (curvature) nk_vec_zero(curvature, n);
        return 1;
    }
    double len = std::sqrt(a);
    // d2 is read in full before either output is written: they may share storage with it.
    double along = curvature ? nk_vec_dot(d2, d1, n) / a : 0.0;
    if (curvature) {
        for (int i = 0; i < n; ++i) curvature[i] = (d2[i] - along * d1[i]) / a;
        if (nk_vec_dot(d1, curvature, n) / len > nk_vec_len(curvature, n) * nk_tol_sqrt_eps)
            nk_vec_zero(curvature, n);
    }
    if (tangent)
        for (int i = 0; i < n; ++i) tangent[i] = d1[i] / len;
    return 0;
}

int nk_eval1_tangent_fallback(void* obj, int side, double* tangent, double t) {
    // Splines take their tangent from their control data; curves and reversed
    // trimming edges join them with their own classes.
    if (!obj || !tangent) return -1;
    if (nk_class_id(obj) == NK_SPLINE)
        return nk_spline_tangent_fallback(static_cast<nk_spline*>(obj), side, tangent, t);
    // A curve takes it from the spline its evaluation used.
    if (nk_class_id(obj) == NK_CURVE && static_cast<nk_curve*>(obj)->bs)
        return nk_spline_tangent_fallback(static_cast<nk_curve*>(obj)->bs, side, tangent, t);
    // A reversed trimming edge runs its 3D edge backwards.
    if (nk_class_id(obj) == NK_TEDGE && static_cast<nk_tedge*>(obj)->revedge == 1) {
        nk_curve* edge = nk_te_edge(static_cast<nk_tedge*>(obj));
        // The edge is read at -t, where left and right change places: the left side at t 2 is the
        // right side at -2. The direction is then negated to follow the trimming edge.
        if (!edge || nk_eval1_tangent_fallback(edge, side < 0 ? 1 : -1, tangent, -t) != 0) return -1;
        for (int k = 0; k < 3; ++k) tangent[k] = -tangent[k];
        return 0;
    }
    return -1;
}

// On success this passes on the evaluator's own result, not the 0 or 1 of the derivative step. If
// neither tangent nor curvature is wanted it is a plain point evaluation.
int nk_eval1_tan_curv(double t, void* obj, int side, double* pos, double* tangent, double* curvature) {
    nk_class_record* record = family(obj, NK_POB1);
    if (!record) return -1;
    if (!tangent && !curvature) return pos ? nk_eval1(t, obj, side, 0, &pos) : 0;
    int n = nk_ob_dim(obj);
    if (n < 1) return -1;
    // Clearing comes before the evaluation, so a failed one leaves zeros rather than old values.
    if (tangent) nk_vec_zero(tangent, n);
    if (curvature) nk_vec_zero(curvature, n);
    Scratch<5> d1(n), d2(n);
    if (!d1.data || !d2.data) return -1;
    double* out[3] = {pos, d1.data, curvature ? d2.data : nullptr};
    int result = nk_eval1(t, obj, side, curvature ? 2 : 1, out);
    if (result < 0) return result;
    // The limit for a vanishing derivative is a speed, so it follows the object's size and
    // parametrisation: a box diagonal of 100 over a domain of length 10 gives 10 * nk_tol_eps. An
    // empty domain leaves the diagonal undivided.
    double x = box_diagonal(obj, n);
    double d[2];
    if (domain_of(obj, d) && d[1] != d[0]) x /= std::fabs(d[1] - d[0]);
    int r = nk_tan_curv_from_derivs(d1.data, d2.data, x * nk_tol_eps, n, tangent, curvature);
    // The fallback supplies a direction only, and the curvature stays zero. If curvature alone was
    // asked for, a vanishing derivative ends as -1 below.
    if (r == 1 && tangent) return nk_eval1_tangent_fallback(obj, side, tangent, t) == 0 ? result : -1;
    if (r != 0) return -1;
    return result;
}

int nk_eval1_tangent(double t, void* obj, double* tangent) {
    return nk_eval1_tan_curv(t, obj, 1, nullptr, tangent, nullptr);
}

int nk_eval1_curvature(double t, void* obj, double* curvature) {
    return nk_eval1_tan_curv(t, obj, 1, nullptr, nullptr, curvature);
}

int nk_eval1_tangent_left(double t, void* obj, double* tangent) {
    return nk_eval1_tan_curv(t, obj, -1, nullptr, tangent, nullptr);
}

int nk_eval1_curvature_left(double t, void* obj, double* curvature) {
    return nk_eval1_tan_curv(t, obj, -1, nullptr, nullptr, curvature);
}

int nk_eval2(double u, double v, void* obj, int side, int order, double** out) {
    if (!out || order < 0 || !obj) return -1;
    nk_class_record* record = family(obj, NK_POB2);
    if (!record || !record->evaluate2) return -1;
    return record->evaluate2(u, v, obj, side, order, out);
}

// Surfaces and faces (through their surface) have pole sides; other classes
// have none.
int nk_ob_pole_sides(void* obj, double u, double v, int* flags) {
    if (obj && nk_class_id(obj) == NK_FACE) obj = static_cast<nk_face*>(obj)->srf;
    if (!obj || nk_class_id(obj) != NK_SURFACE) return 0;
    return nk_srf_pole_sides(static_cast<nk_surface*>(obj), u, v, flags) ? 1 : 0;
}

int nk_eval2_0(double u, double v, void* obj, double* pos) {
    if (!family(obj, NK_POB2)) return -1;
    if (!pos) return 0;
    double* out[1] = {pos};
    return nk_eval2(u, v, obj, 1, 0, out);
}

int nk_ob_knot_count2(void* obj, int* nu, int* nv) {
    nk_class_record* record = family(obj, NK_POB2);
    return record && record->knot_count2 ? record->knot_count2(obj, nu, nv) : -1;
}

int nk_ob_knots2(void* obj, double* u, double* v) {
    nk_class_record* record = family(obj, NK_POB2);
    return record && record->knots2 ? record->knots2(obj, u, v) : -1;
}

void* nk_ob_iso(void* obj, double value, int dir) {
    if (!obj || (dir != 1 && dir != 2)) return nullptr;
    nk_class_record* record = family(obj, NK_POB2);
    double d[4];
    if (!record || !record->iso || !domain_of(obj, d)) return nullptr;
    // The domain lists both starts before both ends, so dir 1 takes d[0] and d[2] for u, and dir 2
    // takes d[1] and d[3] for v.
    double lo = dir == 1 ? d[0] : d[1], hi = dir == 1 ? d[2] : d[3];
    double e = std::fabs(hi - lo) * nk_tol_1e10;
    // Rounding just past an end is tolerated, but the value is passed on without being clamped.
    if (value < lo - e || value > hi + e) return nullptr;
    return record->iso(obj, value, dir);
}

// Normally the normal is su x sv. On a pole side, or where that product fails its test, it comes
// from the product's rate of change on a step into the domain, and the result is 1 to tell the two
// apart. pos, su and sv may be null; normal may not.
int nk_eval2_normal(double u, double v, void* obj, int side, double* pos, double* su, double* sv,
                    double* normal) {
    if (!normal) return -1;
    if (side < 1 || side > 4) side = 1;
    int n = nk_ob_dim(obj);
    if (n < 1) return -1;
    // Six vectors of at least three coordinates; those below 3D stay zero-padded.
    int w = n < 3 ? 3 : n;
    Scratch<48> scratch(6 * w);
    if (!scratch.data) return -1;
    double* vec[6];
    for (int i = 0; i < 6; ++i) vec[i] = scratch.data + i * w;
    // The slots are the position, the u and v derivatives, then the uu, uv and vv ones. The first
    // call fills them up to order 1, and the second derivatives are fetched only when the fallback
    // needs them.
    double* out[6] = {pos ? pos : vec[0], vec[1], vec[2], vec[3], vec[4], vec[5]};
    int result = nk_eval2(u, v, obj, side, 1, out);
    if (result < 0) return result;
    if (su) nk_vec_copy(vec[1], su, n);
    if (sv) nk_vec_copy(vec[2], sv, n);
    double cross[3];
    int flags[4] = {0, 0, 0, 0};
    int degenerate = nk_ob_pole_sides(obj, u, v, flags) || nk_vec_cross_test(vec[1], vec[2], cross) != 0;
    if (degenerate) {
        result = nk_eval2(u, v, obj, side, 2, out);
        if (result < 0) return result;
        double d[4];
        if (!domain_of(obj, d)) return -1;
        // At a domain end only one direction leads inwards, whatever side says. Elsewhere side
        // picks the quadrant: 1 is (+, +), 2 is (-, +), 3 is (-, -) and 4 is (+, -).
        double su_sign, sv_sign;
        if (std::fabs(u - d[0]) <= 1e-10)
            su_sign = 1.0;
        else if (std::fabs(u - d[2]) <= 1e-10)
            su_sign = -1.0;
        else
            su_sign = side == 2 || side == 3 ? -1.0 : 1.0;
        if (std::fabs(v - d[1]) <= 1e-10)
            sv_sign = 1.0;
        else if (std::fabs(v - d[3]) <= 1e-10)
            sv_sign = -1.0;
        else
            sv_sign = side == 3 || side == 4 ? -1.0 : 1.0;
        double a[3], b[3], c1[3], c2[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = su_sign * vec[3][i] + sv_sign * vec[4][i];
            b[i] = su_sign * vec[4][i] + sv_sign * vec[5][i];
        }
        // This is the product rule for su x sv, with a and b the changes of su and sv along the
        // step. At the tip of the cone (v cos u, v sin u, v), with u and v 0, su is zero, sv is
        // (1, 0, 1) and a is (0, 1, 0); the sum is (1, 0, -1), the direction found further up the
        // cone.
        nk_vec_cross(a, vec[2], c1);
        nk_vec_cross(vec[1], b, c2);
        nk_vec_add(c1, c2, cross, 3);
        result = 1;
    }
    // normal needs room for three coordinates whatever the object's dimension; a planar object's
    // padded vectors give a normal along z.
    nk_vec_copy(cross, normal, 3);
    if (!nk_vec_normalize(normal, 3)) return -1;
    return result;
}

int nk_eval2_normal_only(double u, double v, void* obj, int side, double* normal) {
    return nk_eval2_normal(u, v, obj, side, nullptr, nullptr, nullptr, normal);
}

int nk_eval2_point_normal(double u, double v, void* obj, int side, double* pos, double* normal) {
    return nk_eval2_normal(u, v, obj, side, pos, nullptr, nullptr, normal);
}

namespace {

// count is the number of knot intervals, so there are count + 1 knots and the loop visits only the
// inner ones. The ends, and with them the seam of a closed curve, are not compared. A single
// interval counts as smooth without evaluation, and a tangent that cannot be found counts as not
// smooth.
int smooth1(void* obj) {
    int count = nk_ob_knot_count(obj);
    if (count < 0) return 0;
    if (count < 2) return 1;
    int n = nk_ob_dim(obj);
    if (n < 1) return 0;
    Scratch<128> knots(count + 1);
    Scratch<8> right(n), left(n);
    if (!knots.data || !right.data || !left.data) return 0;
    if (nk_ob_knots(obj, knots.data) < 0) return 0;
    for (int i = 1; i < count; ++i) {
        if (tangent_from_side(knots.data[i], obj, 1, right.data) < 0) return 0;
        if (tangent_from_side(knots.data[i], obj, -1, left.data) < 0) return 0;
        if (nk_vec_dot(right.data, left.data, n) < nk_cos_half_deg) return 0;
    }
    return 1;
}

// At each crossing tested, the normals of quadrants 2 to 4 are compared with that of quadrant 1; a
// failed evaluation counts as not smooth. Objects outside 3D give 0, and a single patch gives 1 at
// once.
int smooth2(void* obj, const nk_srf_net_bounds* known) {
    if (nk_ob_dim(obj) != 3) return 0;
    int nu = 0, nv = 0;
    if (nk_ob_knot_count2(obj, &nu, &nv) < 0 || nu < 1 || nv < 1) return 0;
    if (nu == 1 && nv == 1) return 1;
    // A direction of one interval is tested at its middle instead of at knots.
    const int cu = nu == 1 ? 1 : nu - 1, cv = nv == 1 ? 1 : nv - 1;
    // Where a surface's net vouches for the normals, only crossings on a knot
    // of full multiplicity are evaluated.
    unsigned char local[256];
    std::vector<unsigned char> heap;
    unsigned char* full_u = local;
    if (cu + cv > 256) full_u = (heap = std::vector<unsigned char>(static_cast<std::size_t>(cu + cv))).data();
    // Both rows of flags share one block, cu entries for u followed by cv for v, which is why the
    // loop below can scan them in one run.
    unsigned char* full_v = full_u + cu;
    bool vouched = false;
    if (nk_class_id(obj) == NK_SURFACE) {
        vouched = nk_srf_crease_lines(static_cast<nk_surface*>(obj), known, cu, cv, full_u, full_v) == 1;
        bool any = false;
        for (int i = 0; vouched && i < cu + cv; ++i) any = any || full_u[i];
        // With no flagged line in either direction there is no crossing left to evaluate, so the
        // knots need not be read.
        if (vouched && !any) return 1;
    }
    Scratch<128> u(nu + 1), v(nv + 1);
    if (!u.data || !v.data || nk_ob_knots2(obj, u.data, v.data) < 0) return 0;
    double mid_u = 0.5 * (u.data[0] + u.data[1]), mid_v = 0.5 * (v.data[0] + v.data[1]);
    // Skipping the first knot makes index 0 the first inner one: with nu 3, cu is 2 and the values
    // are knots 1 and 2. The end knots are not tested.
    const double* us = nu == 1 ? &mid_u : u.data + 1;
    const double* vs = nv == 1 ? &mid_v : v.data + 1;
    for (int i = 0; i < cu; ++i)
        for (int j = 0; j < cv; ++j) {
            if (vouched && !full_u[i] && !full_v[j]) continue;
            double first[3], other[3];
            if (nk_eval2_normal_only(us[i], vs[j], obj, 1, first) < 0) return 0;
            for (int side = 2; side <= 4; ++side) {
                if (nk_eval2_normal_only(us[i], vs[j], obj, side, other) < 0) return 0;
                if (nk_vec_dot(first, other, 3) < nk_cos_half_deg) return 0;
            }
        }
    return 1;
}

}  // namespace

// 0 also answers for null and for objects that are not parametric, not just for creased ones.
int nk_ob_is_smooth(void* obj) {
    if (family(obj, NK_POB1)) return smooth1(obj);
    if (family(obj, NK_POB2)) return smooth2(obj, nullptr);
    return 0;
}

int nk_srf_is_smooth(nk_surface* surface, const nk_srf_net_bounds* known) {
    return family(surface, NK_POB2) ? smooth2(surface, known) : 0;
}

int nk_iso_display_steps() { return 0; }

int nk_pob2_display(void* obj) {
    int nu = 0, nv = 0;
    if (nk_ob_knot_count2(obj, &nu, &nv) < 0 || nu < 0 || nv < 0) return -1;
    Scratch<128> u(nu + 1), v(nv + 1);
    if (!u.data || !v.data || nk_ob_knots2(obj, u.data, v.data) < 0) return -1;
    int steps = nk_iso_display_steps();
    int result = 0;
    for (int dir = 1; dir <= 2; ++dir) {
        const double* k = dir == 1 ? u.data : v.data;
        int count = dir == 1 ? nu : nv;
        for (int j = 1; j <= count; ++j)
            for (int s = 0; s <= steps; ++s) {
                // With 0 steps only s 0 runs and the value is the knot k[j - 1]: for knots 0, 1
                // and 2 the curve at 1 is drawn, the first knot is skipped and the last is not
                // reached.
                double value = k[j - 1] + s * (k[j] - k[j - 1]) / (steps + 1);
                if (value == k[0]) continue;
                void* iso = nk_ob_iso(obj, value, dir);
                // A failure is remembered but does not stop the remaining curves from being drawn.
                if (!iso || nk_ob_display(iso) != 0) result = -1;
                // The iso curve belongs to this loop and is freed on each pass; nk_ob_free accepts
                // a null one.
                nk_ob_free(&iso);
            }
    }
    return result;
}
