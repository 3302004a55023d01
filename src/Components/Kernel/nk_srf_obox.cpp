/*
 * Fits a thin slanted box around the control net of one surface patch and measures points against
 * it, so that callers can rule a patch out cheaply. nk_srf_obox takes a possibly oblique frame
 * from the tangents at the domain's centre, expresses the net in it through dual vectors and
 * stores the extremes as a parallelogram plus a half thickness. nk_obox_near compares a point's
 * distance to that parallelogram, found by nk_parallelogram_dist2, with the thickness.
 * nk_srf_pole_sides stands apart and reads just the surface's pole flags, closure and domain ends.
 */
#include "Kernel/nk_srf_obox.h"

#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_sample.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Lengths below this count as zero: tangents, their cross product and, squared, the edges of the
// net.
constexpr double kTau = 1e-9;

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Dual of a against the plane of b and n: scaled so that dual . a = 1.
void dual(const double* n, const double* b, const double* a, double* out) {
    cross(n, b, out);
    const double s = dot(out, a);
    // If the three vectors are dependent and s is exactly 0, the dual becomes the zero vector, so
    // coordinates taken with it are 0 instead of infinite.
    for (int k = 0; k < 3; ++k) out[k] = s != 0.0 ? out[k] / s : 0.0;
}

// Squared distance from d (relative to the segment's start) to the segment
// t * e, t in [0, 1]; t out.
double segment_dist2(const double* d, const double* e, double* t) {
    const double ee = dot(e, e);
    // A segment of zero length is treated as its start point, which lets the side search handle
    // collapsed parallelograms.
    double s = ee > 0.0 ? std::clamp(dot(d, e) / ee, 0.0, 1.0) : 0.0;
    *t = s;
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = d[k] - s * e[k];
    return dot(r, r);
}

}  // namespace

// The box starts zeroed and is null when memory runs out; it comes from calloc, so it must go back
// through nk_srf_obox_free and not delete.
nk_obox* nk_srf_obox_new() { return static_cast<nk_obox*>(std::calloc(1, sizeof(nk_obox))); }

void nk_srf_obox_free(nk_obox** box) {
    if (!box) return;
    std::free(*box);
    *box = nullptr;
}

double nk_parallelogram_dist2(const double* origin, const double* a1, const double* a2, const double*,
                              double extent1, double extent2, const double* point, double* out) {
    double e1[3], e2[3], d[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = a1[k] * extent1;
        e2[k] = a2[k] * extent2;
        d[k] = point[k] - origin[k];
    }
    // Inside the plane's foot: solve the 2 x 2 normal equations.
    const double g11 = dot(e1, e1), g12 = dot(e1, e2), g22 = dot(e2, e2);
    const double r1 = dot(d, e1), r2 = dot(d, e2);
    const double det = g11 * g22 - g12 * g12;
    // A side of zero length makes det 0 and skips the solve; the side search below needs no
    // division by det.
    if (det > 1e-300 * std::max(1.0, g11 * g22)) {
        const double s = (r1 * g22 - r2 * g12) / det, t = (r2 * g11 - r1 * g12) / det;
        if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) {
            double r[3];
            for (int k = 0; k < 3; ++k) r[k] = d[k] - s * e1[k] - t * e2[k];
            out[0] = s * extent1;
            out[1] = t * extent2;
            return dot(r, r);
        }
    }
    // Otherwise on one of the four sides.
    double best = 1e300, bs = 0.0, bt = 0.0;
    // Sides 0 and 1 run along e1, sides 2 and 3 along e2, the odd ones shifted to the far edge.
    // With e1 = (2,0,0), e2 = (0,1,0) and the point (3,0.5,0), s is 1.5, so the foot is outside;
    // side 3 wins with squared distance 1, and out becomes (2, 0.5).
    for (int side = 0; side < 4; ++side) {
        double dd[3], t;
        const bool along1 = side < 2;
        const double off = side % 2 == 1 ? 1.0 : 0.0;
        for (int k = 0; k < 3; ++k) dd[k] = d[k] - off * (along1 ? e2[k] : e1[k]);
        const double q = segment_dist2(dd, along1 ? e1 : e2, &t);
        if (q < best) {
            best = q;
            bs = along1 ? t : off;
            bt = along1 ? off : t;
        }
    }
    out[0] = bs * extent1;
    out[1] = bt * extent2;
    return best;
}

bool nk_obox_near(const nk_obox* box, const double* point, double distance, double* coordinates) {
    const double d2 = nk_parallelogram_dist2(box->origin, box->a1, box->a2, box->a3, box->extent1,
                                             box->extent2, point, coordinates);
    // A point of the box is at most half_thickness from the mid parallelogram, so this sum misses
    // no point within distance of the box. It can accept some that are slightly farther, so true
    // means "test further", not "on the patch".
    const double r = box->half_thickness + distance;
    return d2 <= r * r;
}

int nk_srf_obox(nk_surface* s, nk_obox* box) {
    if (!s || !box || !s->node0 || !s->noden || s->dim != 3) return 1;
    if (nk_srf_has_evaluator(s)) return nk_srf_evaluator_obox(s, box);
    const double u = 0.5 * (*s->node0->u + *s->noden->u), v = 0.5 * (*s->node0->v + *s->noden->v);
    double O[4], Su[4], Sv[4];
    nk_srf_eval_d1(u, v, s, O, Su, Sv);
    double *a1 = box->a1, *a2 = box->a2, *a3 = box->a3;
    const double lu = std::sqrt(dot(Su, Su)), lv = std::sqrt(dot(Sv, Sv));
    bool framed = false;
    if (lu >= kTau && lv >= kTau) {
        for (int k = 0; k < 3; ++k) {
            a1[k] = Su[k] / lu;
            a2[k] = Sv[k] / lv;
        }
        cross(a1, a2, a3);
        const double l3 = std::sqrt(dot(a3, a3));
        if (l3 >= kTau) {
            for (int k = 0; k < 3; ++k) a3[k] /= l3;
            framed = true;
        }
    }
    // Reached when a tangent vanishes or the two are parallel. All three axes are rewritten here,
    // because a1, a2 and a3 may already hold values from the attempt above.
    if (!framed) {
        if (lu > kTau) {
            nk_vec3_frame(Su, a1, a2, a3);
        } else if (lv > kTau) {
            nk_vec3_frame(Sv, a1, a2, a3);
        } else {
            const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            std::copy(id[0], id[0] + 3, a1);
            std::copy(id[1], id[1] + 3, a2);
            std::copy(id[2], id[2] + 3, a3);
        }
    }
    double b1[3], b2[3];
    // a1 and a2 need not be perpendicular, so plain dot products would give wrong coordinates.
    // With a1 = (1,0,0) and a2 = (0.6,0.8,0), b1 is (1,-0.75,0) and b2 is (0,1.25,0); d =
    // (1.6,0.8,0) then gives (1, 1), that is a1 + a2.
    dual(a3, a2, a1, b1);
    dual(a3, a1, a2, b2);
    // One patch's net, Cartesian.
    const int nu = s->mu + 1, nv = s->mv + 1;
    const bool homogeneous = s->ratu < 0 || s->ratv < 0;
    std::vector<double> P(std::size_t(nu * nv) * 3);
    nk_srf_node* row = s->node0;
    for (int j = 0; j < nv && row; ++j, row = row->vnext) {
        nk_srf_node* n = row;
        for (int i = 0; i < nu && n; ++i, n = n->unext) {
            // Homogeneous points are divided by their weight so that the box is built in ordinary
            // space; a zero weight leaves the coordinates as stored.
            const double w = homogeneous && n->Pw[3] != 0.0 ? n->Pw[3] : 1.0;
            for (int k = 0; k < 3; ++k) P[std::size_t((j * nu + i) * 3 + k)] = n->Pw[k] / w;
        }
    }
    // Starting from 0 keeps the centre point O inside the box, since O has coordinates (0,0,0) in
    // this frame.
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool monotone = true;
    std::vector<double> prev_y(std::size_t(nu), 0.0);
    double s_max = 0.0;
    for (int j = 0; j < nv; ++j) {
        double prev_x = 0.0;
        for (int i = 0; i < nu; ++i) {
            const double* p = &P[std::size_t((j * nu + i) * 3)];
            double d[3] = {p[0] - O[0], p[1] - O[1], p[2] - O[2]};
            const double c[3] = {dot(b1, d), dot(b2, d), dot(a3, d)};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
            // The net is monotone when the first coordinate never falls along u and the second
            // never falls along v; a fold in either direction ends that for the whole patch.
            if (i > 0 && c[0] < prev_x) monotone = false;
            if (j > 0 && c[1] < prev_y[std::size_t(i)]) monotone = false;
            prev_x = c[0];
            prev_y[std::size_t(i)] = c[1];
            for (int e = 0; e < 2; ++e) {
                if (e == 0 ? i + 1 >= nu : j + 1 >= nv) continue;
                const double* q = e == 0 ? p + 3 : p + 3 * nu;
                const double E[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                const double ee = dot(E, E);
                // This is the squared sine of the angle between the edge and the base plane. Edges
                // shorter than kTau are left out, as their direction means nothing.
                if (ee >= kTau * kTau) s_max = std::max(s_max, dot(E, a3) * dot(E, a3) / ee);
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        box->origin[k] = O[k] + a1[k] * lo[0] + a2[k] * lo[1] + a3[k] * 0.5 * (lo[2] + hi[2]);
    box->extent1 = hi[0] - lo[0];
    box->extent2 = hi[1] - lo[1];
    box->half_thickness = 0.5 * (hi[2] - lo[2]);
    if (!monotone || box->extent1 < 10 * kTau || box->extent2 < 10 * kTau) {
        box->measure = 1.0;
    } else {
        // With perpendicular axes (c = 0), a flat net has s_max = 0 and measure 0, s_max = 0.1
        // gives 0.2 / 1.1, about 0.18, and s_max = 1 gives 1.
        const double c = dot(a1, a2), K = 2.0 * s_max * (c + 1.0);
        const double Q = (1.0 - s_max) * (1.0 - c * c) + K;
        box->measure = Q == 0.0 ? 1.0 : K / Q;
    }
    return 0;
}

bool nk_srf_pole_sides(const nk_surface* s, double u, double v, int* flags) {
    // flags is left unwritten on this path, so callers must look at the return value first.
    if (!s || (!s->poleu && !s->polev)) return false;
    const double us = *s->node0->u, ue = *s->noden->u, vs = *s->node0->v, ve = *s->noden->v;
    flags[0] = (s->polev & 1) && std::fabs(v - vs) < 1e-10;
    flags[1] = (s->poleu & 2) && std::fabs(u - ue) < 1e-10;
    flags[2] = (s->polev & 2) && std::fabs(v - ve) < 1e-10;
    flags[3] = (s->poleu & 1) && std::fabs(u - us) < 1e-10;
    // In a closed direction the start and end sides are the same curve, so a hit on one marks both
    // even if just one carries the pole bit.
    if (s->formv > 0 && (flags[0] || flags[2])) flags[0] = flags[2] = 1;
    if (s->formu > 0 && (flags[1] || flags[3])) flags[1] = flags[3] = 1;
    return flags[0] || flags[1] || flags[2] || flags[3];
}
