/*
 * Bounds a surface, or a function of its parameters, by evaluating it at chosen points and growing
 * a box around the values. Sampling goes through take, whose reported growth tells
 * nk_srf_sample_box when to stop and how much to pad. The plain box, the oriented box and the
 * normal's turn are all built on that routine, the last two by passing a callback and a Frame. A
 * surface's evaluator record may replace either box operation, and sampling is the fallback. The
 * pole flags use the box only to scale their tolerance and then test the four sides directly.
 */
#include "Kernel/nk_srf_sample.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_obox.h"
#include "Kernel/nk_surface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

enum { MAX_SAMPLE_DIM = 16 };

// A component is tested only where its flag is set, and a null flag array switches that side off.
// Equality with a limit passes.
bool exceeds(const nk_box* box, int dim, const nk_sample_limits* limits) {
    if (!limits) return false;
    for (int i = 0; i < dim; ++i) {
        if (limits->lower_flags && limits->lower_flags[i] && box->min[i] < limits->lower[i]) return true;
        if (limits->upper_flags && limits->upper_flags[i] && box->max[i] > limits->upper[i]) return true;
    }
    return false;
}

// Samples (u, v) into the box; the largest move of a side.
double take(nk_surface* s, double u, double v, int dim, nk_surface_fn f, void* data, nk_box* box,
            bool start) {
    double p[MAX_SAMPLE_DIM];
    if (f)
        f(s, u, v, data, p);
    else
        nk_srf_eval_point(u, v, s, p);
    double moved = 0.0;
    for (int i = 0; i < dim; ++i) {
        // The old box is ignored on a start sample, so it may be uninitialised; the reported move
        // stays 0.
        if (start) {
            box->min[i] = box->max[i] = p[i];
            continue;
        }
        if (p[i] < box->min[i]) {
            moved = std::max(moved, box->min[i] - p[i]);
            box->min[i] = p[i];
        }
        if (p[i] > box->max[i]) {
            moved = std::max(moved, p[i] - box->max[i]);
            box->max[i] = p[i];
        }
    }
    return moved;
}

void pad(nk_box* box, int dim, double d) {
    for (int i = 0; i < dim; ++i) {
        box->min[i] -= d;
        box->max[i] += d;
    }
}

// Point i of n equal steps from a to b: at(2, 5, 1, 4) = (3 * 2 + 1 * 5) / 4 = 2.75.
double at(double a, double b, int i, int n) { return ((n - i) * a + i * b) / n; }

// Distinct knot values of the domain along the bottom row (u) or left column.
std::vector<double> breaks(const nk_surface* s, bool along_v) {
    std::vector<double> out;
    for (nk_srf_node* n = s->node0; n; n = along_v ? n->vnext : n->unext) {
        const double x = along_v ? *n->v : *n->u;
        // Repeated knots collapse, so 0, 0, 1, 2 gives 0, 1, 2 and no empty patch arises later.
        if (out.empty() || x != out.back()) out.push_back(x);
        // The end is recognised by the knot's storage, not its value, and is included.
        if ((along_v ? n->v : n->u) == (along_v ? s->noden->v : s->noden->u)) break;
    }
    return out;
}

}  // namespace

int nk_srf_sample_point(nk_surface* surface, double u, double v, int dim, nk_surface_fn f, void* data,
                        nk_box* box, int start, int check, const nk_sample_limits* limits) {
    if (dim < 1 || dim > MAX_SAMPLE_DIM) return 0;
    take(surface, u, v, dim, f, data, box, start != 0);
    return check && exceeds(box, dim, limits) ? 1 : 0;
}

int nk_srf_sample_box_pass(nk_surface* surface, double ua, double va, double ub, double vb, int n, int dim,
                           nk_surface_fn f, void* data, nk_box* box, double* growth, int check,
                           const nk_sample_limits* limits) {
    *growth = 0.0;
    if (dim < 1 || dim > MAX_SAMPLE_DIM || n < 1) return 0;
    for (int i = 0; i <= n; ++i) {
        // Points with both indices even belong to the grid of n / 2 and are skipped, so passes
        // must double n. For n = 4, rows 1 and 3 take five points and rows 0, 2 and 4 take two: 16
        // new ones, the other 9 being the grid of 2. With n = 2 the whole grid is taken.
        const bool all = i % 2 == 1 || n == 2;
        for (int j = all ? 0 : 1; j <= n; j += all ? 1 : 2) {
            *growth = std::max(*growth,
                               take(surface, at(ua, ub, i, n), at(va, vb, j, n), dim, f, data, box, false));
            if (check && exceeds(box, dim, limits)) return 1;
        }
    }
    return 0;
}

int nk_srf_sample_box(nk_surface* surface, double ua, double va, double ub, double vb, int dim,
                      nk_surface_fn f, void* data, double tol, nk_box* box, int check,
                      const nk_sample_limits* limits) {
    if (dim < 1 || dim > MAX_SAMPLE_DIM) return 0;
    auto sample = [&](double u, double v, bool start) {
        take(surface, u, v, dim, f, data, box, start);
        return check && exceeds(box, dim, limits);
    };
    // The centre comes first because it initialises the box; every later sample only grows it.
    if (sample(0.5 * (ua + ub), 0.5 * (va + vb), true)) return 1;
    // The border: both v sides at sixths of u, the inner sixths of both u sides.
    for (int k = 0; k <= 6; ++k)
        if (sample(at(ua, ub, k, 6), va, false)) return 1;
    for (int k = 1; k < 6; ++k)
        if (sample(ub, at(va, vb, k, 6), false)) return 1;
    for (int k = 0; k <= 6; ++k)
        if (sample(at(ua, ub, k, 6), vb, false)) return 1;
    for (int k = 1; k < 6; ++k)
        if (sample(ua, at(va, vb, k, 6), false)) return 1;
    double growth = 0.0;
    // Starting at 4 leaves no gap: centre and border already hold the nine points of the grid of
    // 2, as the third sixth is each side's midpoint.
    for (int n : {4, 8}) {
        if (nk_srf_sample_box_pass(surface, ua, va, ub, vb, n, dim, f, data, box, &growth, check, limits))
            return 1;
        if (growth <= 0.5 * tol) {
            // With tol = 1e-6, a growth of 3e-8 pads by 1e-7 and one of 2e-7 by 2e-7. A return on
            // an exceeded limit leaves the box unpadded.
            pad(box, dim, std::max(growth, 0.1 * tol));
            return 0;
        }
    }
    // The pass of 8 still moved a side by more than tol / 2, so twice its growth is added: 4e-6
    // pads by 8e-6.
    pad(box, dim, 2.0 * growth);
    return 0;
}

int nk_srf_sampled_box(nk_surface* surface, int which, nk_box* box) {
    if (!surface || !surface->node0 || !surface->noden) return 1;
    const int dim = surface->dim;
    if (dim < 1 || dim > MAX_SAMPLE_DIM) return 1;
    if (which == 1) {
        nk_srf_node* n = surface->node ? surface->node : surface->node0;
        // The current patch spans from this node to its next neighbours, so the last row or column
        // has none.
        if (!n->unext || !n->vnext) return 1;
        nk_srf_sample_box(surface, *n->u, *n->v, *n->unext->u, *n->vnext->v, dim, nullptr, nullptr, 1e-6, box,
                          0, nullptr);
        return 0;
    }
    const std::vector<double> us = breaks(surface, false), vs = breaks(surface, true);
    double lo[MAX_SAMPLE_DIM], hi[MAX_SAMPLE_DIM];
    nk_box part{lo, hi};
    bool any = false;
    for (std::size_t j = 0; j + 1 < vs.size(); ++j)
        for (std::size_t i = 0; i + 1 < us.size(); ++i) {
            nk_srf_sample_box(surface, us[i], vs[j], us[i + 1], vs[j + 1], dim, nullptr, nullptr, 1e-6,
                              any ? &part : box, 0, nullptr);
            if (any) nk_box_merge(box, &part, box, dim);
            any = true;
        }
    return any ? 0 : 1;
}

namespace {

nk_evaluator* evaluator_of(nk_surface* s) {
    return s ? static_cast<nk_evaluator*>(nk_attr_find(&s->attrs, NK_ATTR_SRF_EVALUATOR)) : nullptr;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// O is the origin and a3 the unit normal. b1 and b2 are dual to the tangent directions a1 and a2
// kept in the nk_obox: b1 gives 1 on a1 and 0 on a2 and a3, b2 likewise for a2. Dot products thus
// give coordinates along axes that need not be perpendicular.
struct Frame {
    double O[3], a3[3], b1[3], b2[3];
};

int frame_coordinates(void* user, double u, double v, void* data, double* out) {
    const Frame* f = static_cast<const Frame*>(data);
    double p[3];
    nk_srf_eval_point(u, v, static_cast<nk_surface*>(user), p);
    const double d[3] = {p[0] - f->O[0], p[1] - f->O[1], p[2] - f->O[2]};
    out[0] = dot3(f->b1, d);
    out[1] = dot3(f->b2, d);
    out[2] = dot3(f->a3, d);
    return 0;
}

// (x, 1 - x^2) with x the normal's component along the frame normal.
int normal_turn(void* user, double u, double v, void* data, double* out) {
    nk_surface* s = static_cast<nk_surface*>(user);
    const Frame* f = static_cast<const Frame*>(data);
    double p[3], n[3];
    double x = 0.0;
    // Without a normal x stays 0, giving (0, 1), which counts as a full quarter turn and breaks
    // both limits.
    if (nk_srf_normal_at(u, v, s, p, n) >= 0) x = dot3(n, f->a3);
    out[0] = x;
    out[1] = 1.0 - x * x;
    return 0;
}

}  // namespace

int nk_srf_evaluator_box(nk_surface* surface, int which, nk_box* box) {
    nk_evaluator* record = evaluator_of(surface);
    if (record && record->ops && record->ops[NK_SRF_EVALUATOR_BOX])
        return reinterpret_cast<nk_srf_evaluator_box_fn>(record->ops[NK_SRF_EVALUATOR_BOX])(surface, which,
                                                                                            box);
    return nk_srf_sampled_box(surface, which, box);
}

int nk_srf_evaluator_obox(nk_surface* s, nk_obox* box) {
    nk_evaluator* record = evaluator_of(s);
    if (record && record->ops && record->ops[NK_SRF_EVALUATOR_OBOX])
        return reinterpret_cast<nk_srf_evaluator_obox_fn>(record->ops[NK_SRF_EVALUATOR_OBOX])(s, box);
    if (!s || !s->node0 || !s->noden || s->dim != 3) return 2;
    const double ua = *s->node0->u, ub = *s->noden->u, va = *s->node0->v, vb = *s->noden->v;
    Frame f;
    double Su[3], Sv[3];
    nk_srf_eval_d1(0.5 * (ua + ub), 0.5 * (va + vb), s, f.O, Su, Sv);
    const double tau = 1e-9, lu = std::sqrt(dot3(Su, Su)), lv = std::sqrt(dot3(Sv, Sv));
    if (lu < tau || lv < tau) return 2;
    double* a1 = box->a1;
    double* a2 = box->a2;
    for (int k = 0; k < 3; ++k) {
        // Written before the cross product is tested, so a return of 2 can leave these two axes
        // changed.
        a1[k] = Su[k] / lu;
        a2[k] = Sv[k] / lv;
    }
    cross3(a1, a2, f.a3);
    const double l3 = std::sqrt(dot3(f.a3, f.a3));
    if (l3 < tau) return 2;
    for (int k = 0; k < 3; ++k) box->a3[k] = f.a3[k] /= l3;
    cross3(f.a3, a2, f.b1);
    cross3(f.a3, a1, f.b2);
    // s1 is negative, and dividing by it also corrects b1's direction. For a1 = (1, 0, 0) and a2 =
    // (0.6, 0.8, 0), b1 goes from (-0.8, 0.6, 0) to (1, -0.75, 0), which is 0 on a2.
    const double s1 = dot3(f.b1, a1), s2 = dot3(f.b2, a2);
    for (int k = 0; k < 3; ++k) {
        f.b1[k] /= s1;
        f.b2[k] /= s2;
    }
    // Tolerance from the surface's own box.
    double lo[3], hi[3];
    nk_box whole{lo, hi};
    double tol = 1e-6;
    if (nk_srf_evaluator_box(s, 0, &whole) == 0)
        for (int k = 0; k < 3; ++k) tol = std::max(tol, 0.1 * (hi[k] - lo[k]));
    double flo[3], fhi[3];
    nk_box frame_box{flo, fhi};
    nk_srf_sample_box(s, ua, va, ub, vb, 3, frame_coordinates, &f, tol, &frame_box, 0, nullptr);
    // Stop once the normal turns by more than 30 degrees.
    const int lower_flags[2] = {1, 0}, upper_flags[2] = {0, 1};
    // The cosine of 30 degrees and its squared sine, 1 - 3/4 = 0.25. Both are needed: a reversed
    // normal has x = -1 and 1 - x * x = 0, which only the lower limit catches.
    const double lower[2] = {std::sqrt(3.0) / 2.0, 0.0}, upper[2] = {0.0, 0.25};
    const nk_sample_limits limits{lower_flags, upper_flags, lower, upper};
    double tlo[2], thi[2];
    nk_box turn{tlo, thi};
    const int stopped = nk_srf_sample_box(s, ua, va, ub, vb, 2, normal_turn, &f, 0.001, &turn, 1, &limits);
    // The origin is the low corner along a1 and a2 but the middle along a3: heights from -1 to 3
    // put it at 1 with half_thickness 2.
    for (int k = 0; k < 3; ++k)
        box->origin[k] = f.O[k] + a1[k] * flo[0] + a2[k] * flo[1] + f.a3[k] * 0.5 * (flo[2] + fhi[2]);
    box->extent1 = fhi[0] - flo[0];
    box->extent2 = fhi[1] - flo[1];
    box->half_thickness = 0.5 * (fhi[2] - flo[2]);
    // If not stopped, the measure is the padded maximum of 1 - x * x over the samples.
    box->measure = stopped ? 1.0 : thi[1];
    return 0;
}

nk_box* nk_srf_patch_box(nk_surface* s, nk_box* box) {
    if (!s || !s->node0 || s->dim < 1 || s->dim > MAX_SAMPLE_DIM) return nullptr;
    const int d = s->dim;
    nk_box* out = box ? box : nk_box_new(d);
    if (!out) return nullptr;
    bool ok = true;
    if (nk_srf_has_evaluator(s)) {
        ok = nk_srf_evaluator_box(s, 1, out) == 0;
    } else {
        const bool homogeneous = s->ratu < 0 || s->ratv < 0;
        nk_srf_node* row = s->node ? s->node : s->node0;
        bool first = true;
        for (int j = 0; ok && j <= s->mv; ++j, row = row ? row->vnext : nullptr) {
            nk_srf_node* n = row;
            for (int i = 0; i <= s->mu; ++i, n = n ? n->unext : nullptr) {
                if (!n || !n->Pw) {
                    ok = false;
                    break;
                }
                // Negative flags mean coordinates stored multiplied by their weight: (4, 2, 6)
                // with weight 2 is the point (2, 1, 3).
                const double w = homogeneous && n->Pw[d] != 0.0 ? n->Pw[d] : 1.0;
                double p[MAX_SAMPLE_DIM];
                for (int c = 0; c < d; ++c) p[c] = n->Pw[c] / w;
                nk_box_extend(first ? nullptr : out, p, out, d);
                first = false;
            }
        }
    }
    // Only a box allocated here is freed; a caller's box may be left partly extended.
    if (!ok && !box) nk_box_free(&out, d);
    return ok ? out : nullptr;
}

void nk_srf_evaluator_poles(nk_surface* s) {
    if (!s || !s->node0 || !s->noden || s->dim < 1 || s->dim > MAX_SAMPLE_DIM) return;
    const int d = s->dim;
    double lo[MAX_SAMPLE_DIM], hi[MAX_SAMPLE_DIM];
    nk_box whole{lo, hi};
    double tol = 1e-5, extent = 0.0;
    if (nk_srf_evaluator_box(s, 0, &whole) == 0)
        for (int k = 0; k < d; ++k) extent = std::max(extent, hi[k] - lo[k]);
    // The two tolerances meet at extent 10; an extent of 50 gives 5e-5.
    if (extent > 10.0) tol = 1e-6 * extent;
    const double us = *s->node0->u, ue = *s->noden->u, vs = *s->node0->v, ve = *s->noden->v;
    // Corner and far end of each side: v start, u end, v end, u start.
    const double sides[4][4] = {{us, vs, ue, vs}, {ue, vs, ue, ve}, {us, ve, ue, ve}, {us, vs, us, ve}};
    bool pole[4];
    for (int k = 0; k < 4; ++k) {
        const double* c = sides[k];
        double corner[MAX_SAMPLE_DIM] = {};
        double* out[1] = {corner};
        nk_srf_evaluator_eval(c[0], c[1], 0, 0, s, out);
        pole[k] = true;
        for (int j = 1; j <= 10 && pole[k]; ++j) {
            double p[MAX_SAMPLE_DIM];
            // A sample that fails to evaluate is skipped and leaves the verdict as it stands.
            if (nk_srf_eval_point(at(c[0], c[2], j, 10), at(c[1], c[3], j, 10), s, p) < 0) continue;
            double d2 = 0.0;
            for (int i = 0; i < d; ++i) d2 += (p[i] - corner[i]) * (p[i] - corner[i]);
            pole[k] = d2 <= tol * tol;
        }
    }
    // Bit 1 marks the start side and bit 2 the end side. Sides of constant v set polev, those of
    // constant u set poleu, which is why sides 1 and 3 appear in reverse order.
    s->polev = (pole[0] ? 1 : 0) | (pole[2] ? 2 : 0);
    s->poleu = (pole[1] ? 2 : 0) | (pole[3] ? 1 : 0);
}
