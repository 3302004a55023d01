/*
 * Cuts a surface's iso-curve into separate splines between paired crossing values.
 * nk_srf_iso_pieces takes the whole iso-curve as one temporary spline, clamps and snaps each pair
 * of crossings to it, extracts a piece per pair and links the pieces into the ring of a new curve.
 * The temporary spline is freed on every path, and a failed extraction discards the curve together
 * with the pieces already linked.
 */
#include "Kernel/nk_trimmed_iso.h"

#include "Kernel/nk_cplist.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>

namespace {

// A value within 1e-10 of one of the spline's knots becomes that knot, so a
// piece that ends on a knot is cut there and not beside it.
double snap_to_knot(double x, const nk_spline* s) {
    for (nk_snode* node = s->node0; node; node = node->next) {
        if (std::fabs(*node->t - x) < nk_tol_1e10) return *node->t;
        // The walk ends at noden even when that node has a next.
        if (node == s->noden) break;
    }
    return x;
}

}  // namespace

nk_curve* nk_srf_iso_pieces(int direction, double x, nk_surface* surface, nk_cp_list* crossings) {
    if (!surface || !crossings || crossings->n < 2) return nullptr;
    double d[4];
    if (nk_domain(surface, d) < 0) return nullptr;
    const bool along_u = direction == 1;
    // The domain is stored as u min, v min, u max, v max, so running along u spans d[0] to d[2].
    const double r0 = along_u ? d[0] : d[1], r1 = along_u ? d[2] : d[3];
    nk_spline* full = along_u ? nk_srf_iso_v(x, surface, nullptr) : nk_srf_iso_u(x, surface, nullptr);
    if (!full) return nullptr;
    nk_curve* curve = nk_curve_new(surface->dim);
    if (!curve) {
        nk_spline_free(&full);
        return nullptr;
    }
    int pieces = 0;
    bool failed = false;
    nk_cpoint* p = crossings->cp1;
    for (int i = 0; i + 1 < crossings->n && p && p->next; i += 2, p = p->next->next) {
        // Clamping can collapse a pair: over [0, 1] the crossings 1.2 and 1.5 both become 1, and
        // the pair is skipped below.
        double t = snap_to_knot(std::clamp(p->P[0], r0, r1), full);
        double w = snap_to_knot(std::clamp(p->next->P[0], r0, r1), full);
        if (std::fabs(w - t) < nk_tol_1e10) continue;
        auto* piece = static_cast<nk_spline*>(nk_ob_extract(full, t, w));
        if (!piece) {
            failed = true;
            break;
        }
        piece->ctype = 0;
        nk_spline_form_reset(piece);
        nk_ob_box_invalidate(piece);
        // Linked by hand: the pieces keep their own parameters, with gaps.
        if (!curve->bs0) {
            piece->next = piece->prev = piece;
            curve->bs0 = piece;
        } else {
            // The first spline's prev is the last one, so appending needs no walk.
            nk_spline* last = curve->bs0->prev;
            piece->prev = last, piece->next = curve->bs0;
            last->next = piece, curve->bs0->prev = piece;
        }
        ++pieces;
    }
    nk_spline_free(&full);
    if (failed || pieces == 0) {
        nk_curve_free(&curve);
        return nullptr;
    }
    curve->bs = curve->bs0;
    nk_curve_count(curve);
    nk_curve_form_reset(curve);
    return curve;
}
