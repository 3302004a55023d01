// Which knot crossings of a surface can hold a crease, from its control net.
//
// Su is a combination with nonnegative weights of the net's u differences
// P[a+1][b] - P[a][b], the weights summing to at least p / (knot range) and to
// at most p / (shortest span); Sv likewise of the v differences. When every u
// difference lies in a narrow wedge around an axis A and every v difference
// around B (measured in the frame A, B, n = A x B / |A x B|), Su and Sv keep a
// sine of at least sigma between them everywhere. Where Su and Sv are also
// continuous (u knot below full multiplicity for Su, v knot likewise for Sv),
// the four one-sided normals are the same exact vector, and the rounding of
// their evaluation is bounded far below half a degree.

#include "Kernel/nk_srf_crease.h"

#include "Kernel/nk_srf_eval.h"

#include "Kernel/nk_numerics.h"
#include "Kernel/nk_vec.h"

#include <immintrin.h>
#include <cmath>
#include <vector>

namespace {

// Wedge half-widths: |B part| <= kWedge * (A part) for a u difference, and
// the part along n within kTilt * |A| * (A part); the same with A and B swapped.
constexpr double kWedge = 0.5;
constexpr double kTilt = 4.0;
// Least sine between Su and Sv the net must prove.
constexpr double kMinSine = 1e-3;
// Rounding of the normals, relative to that sine, must stay below this.
constexpr double kRoundingShare = 1e-4;

void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Scratch on the stack for the common net widths, on the heap beyond.
struct Row {
    double local[4 * 128];
    std::vector<double> heap;
    double* data;
    explicit Row(long doubles) : data(local) {
        if (doubles > 4 * 128) data = (heap = std::vector<double>(static_cast<std::size_t>(doubles))).data();
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
};

struct Tested {
    __m128d lead, pass;
};

const nk_srf_node* step(const nk_srf_node* n, long count, bool along_u) {
    for (long i = 0; i < count && n; ++i) n = along_u ? n->unext : n->vnext;
    return n;
}

struct KnotLine {
    double range = 0;   // first to last held knot
    double gap = 0;     // shortest span of positive length
    long interior = 0;  // distinct knots strictly inside the domain
};

// The held knots of one direction, walked from the net's first node along the
// row (column) through node0; false for a broken or unordered run.
bool knot_line(const nk_surface* s, bool along_u, long length, KnotLine* line, unsigned char* full,
               long slots) {
    auto knot = [along_u](const nk_srf_node* n) { return along_u ? n->u : n->v; };
    const nk_srf_node* first = s->node0;
    for (long i = 0; i < length && first && (along_u ? first->uprev : first->vprev); ++i)
        first = along_u ? first->uprev : first->vprev;
    const double* start = knot(s->node0);
    const double* end = knot(s->noden);
    const int degree = along_u ? s->mu : s->mv;
    double gap = INFINITY;
    const double* previous = nullptr;
    double low = 0, high = 0;
    bool inside = false, met_start = false, met_end = false;
    long count = 0, run = 0;
    const nk_srf_node* n = first;
    for (long i = 0; i < length; ++i, n = along_u ? n->unext : n->vnext) {
        if (!n || !knot(n)) return false;
        const double* t = knot(n);
        if (t == previous) {
            ++run;
        } else {
            if (previous) {
                double d = *t - *previous;
                if (!(d > 0)) return false;
                if (d < gap) gap = d;
                if (inside && previous != start) {
                    if (count < slots) full[count] = run >= degree ? 1 : 0;
                    ++count;
                }
            } else {
                low = *t;
            }
            if (t == start) inside = met_start = true;
            if (t == end) {
                inside = false;
                met_end = met_start;
            }
            previous = t;
            run = 1;
        }
        high = *t;
    }
    line->range = high - low;
    line->gap = gap;
    line->interior = count;
    return met_end && std::isfinite(line->range) && line->range > 0 && gap > 0;
}

// The net's frame: a difference d has alpha = d.g, beta = d.h and its part
// along n = d.n.
struct Frame {
    double g[3], h[3], n[3];
    double tilt_u, tilt_v;
};

// Least and largest leading parts of the u (a) and v (e) differences.
struct Steps {
    double amin, amax, emin, emax;
};

// Tests every difference of the net against its wedge; false for a broken
// net or a difference outside.
bool scan_sse2(const Frame& f, const nk_srf_node* n00, long cols, long rows, Steps* out) {
    // Each point is projected once; its u difference (from the left
    // neighbour) and v difference (from the one below) are tested together:
    // lead holds alpha of the u and beta of the v difference, side their
    // beta and alpha, off their parts along n; |side| <= wedge lead and
    // |off| <= tilt lead. Lanes of a missing neighbour are masked.
    Row below(3 * cols);
    const double *g = f.g, *h = f.h, *n = f.n;
    const __m128d gh0 = _mm_set_pd(h[0], g[0]), gh1 = _mm_set_pd(h[1], g[1]), gh2 = _mm_set_pd(h[2], g[2]);
    const __m128d wedge = _mm_set1_pd(kWedge), tilt = _mm_set_pd(f.tilt_v, f.tilt_u);
    const __m128d sign = _mm_set1_pd(-0.0), inf = _mm_set1_pd(INFINITY);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128d lead_min = inf, lead_max = _mm_setzero_pd();
    auto test = [&](__m128d xy, double z, __m128d previous, double previous_z, const double* under) {
        const __m128d d = _mm_sub_pd(xy, previous), e = _mm_sub_pd(xy, _mm_loadu_pd(under));
        const __m128d lead = _mm_move_sd(e, d), side = _mm_shuffle_pd(d, e, 1);
        const __m128d off = _mm_sub_pd(_mm_set1_pd(z), _mm_set_pd(under[2], previous_z));
        const __m128d a = _mm_cmple_pd(_mm_andnot_pd(sign, side), _mm_mul_pd(wedge, lead));
        const __m128d b = _mm_cmple_pd(_mm_andnot_pd(sign, off), _mm_mul_pd(tilt, lead));
        return Tested{lead, _mm_and_pd(a, b)};
    };
    auto masked = [&](Tested r, __m128d mask) {
        ok = _mm_and_pd(ok, _mm_or_pd(r.pass, mask));
        lead_min = _mm_min_pd(lead_min, _mm_or_pd(_mm_andnot_pd(mask, r.lead), _mm_and_pd(mask, inf)));
        lead_max = _mm_max_pd(lead_max, _mm_andnot_pd(mask, r.lead));
    };
    const __m128d only_u = _mm_castsi128_pd(_mm_set_epi32(-1, -1, 0, 0));  // v lane masked
    const __m128d only_v = _mm_castsi128_pd(_mm_set_epi32(0, 0, -1, -1));  // u lane masked
    // One point: its u difference against the previous point of its row (none
    // at column 0) and its v difference against the slot's point of the row
    // below (none in row 0); the slot then holds this point.
    auto visit = [&](const double* P, __m128d& xy, double& z, long a, bool bottom) {
        const __m128d previous = xy;
        const double previous_z = z;
        z = P[0] * n[0] + P[1] * n[1] + P[2] * n[2];
        xy = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_load1_pd(P), gh0), _mm_mul_pd(_mm_load1_pd(P + 1), gh1)),
                        _mm_mul_pd(_mm_load1_pd(P + 2), gh2));
        double* under = below.data + 3 * a;
        if (a > 0 && !bottom) {
            const Tested r = test(xy, z, previous, previous_z, under);
            ok = _mm_and_pd(ok, r.pass);
            lead_min = _mm_min_pd(lead_min, r.lead);
            lead_max = _mm_max_pd(lead_max, r.lead);
        } else if (a > 0 || !bottom) {
            masked(test(xy, z, previous, previous_z, under), a == 0 ? only_v : only_u);
        }
        _mm_storeu_pd(under, xy);
        under[2] = z;
    };
    // Two rows at a time, so that the walks along their links overlap.
    const nk_srf_node* row = n00;
    for (long b = 0; b < rows; b += 2) {
        const nk_srf_node* r0 = row;
        const nk_srf_node* r1 = r0 && b + 1 < rows ? r0->vnext : nullptr;
        if (!r0 || (b + 1 < rows && !r1)) return false;
        __m128d xy0 = _mm_setzero_pd(), xy1 = xy0;
        double z0 = 0, z1 = 0;
        const nk_srf_node *p0 = r0, *p1 = r1;
        for (long a = 0; a < cols; ++a) {
            if (!p0 || !p0->Pw) return false;
            visit(p0->Pw, xy0, z0, a, b == 0);
            p0 = p0->unext;
            if (r1) {
                if (!p1 || !p1->Pw) return false;
                visit(p1->Pw, xy1, z1, a, false);
                p1 = p1->unext;
            }
        }
        row = r1 ? r1->vnext : nullptr;
    }
    double lows[2], highs[2];
    _mm_storeu_pd(lows, lead_min);
    _mm_storeu_pd(highs, lead_max);
    out->amin = lows[0], out->emin = lows[1], out->amax = highs[0], out->emax = highs[1];
    return _mm_movemask_pd(ok) == 3;
}

// The same with a point's three parts in one register.
struct Wide {
    __m256d G0, G1, G2, cu, cv, sign;
    __m256d ok, amin, amax, emin, emax;
    double* below;
};

[[gnu::target("avx2,fma"), gnu::always_inline]] inline void wide_visit(Wide& w, const double* P,
                                                                       __m256d& previous, long a,
                                                                       bool bottom) {
    const __m256d xyz = _mm256_fmadd_pd(
        _mm256_broadcast_sd(P + 2), w.G2,
        _mm256_fmadd_pd(_mm256_broadcast_sd(P + 1), w.G1, _mm256_mul_pd(_mm256_broadcast_sd(P), w.G0)));
    double* under = w.below + 4 * a;
    if (a > 0) {
        const __m256d d = _mm256_sub_pd(xyz, previous);
        const __m256d lead = _mm256_permute4x64_pd(d, 0x00);
        w.ok = _mm256_and_pd(
            w.ok, _mm256_cmp_pd(_mm256_andnot_pd(w.sign, d), _mm256_mul_pd(lead, w.cu), _CMP_LE_OQ));
        w.amin = _mm256_min_pd(w.amin, lead);
        w.amax = _mm256_max_pd(w.amax, lead);
    }
    if (!bottom) {
        const __m256d e = _mm256_sub_pd(xyz, _mm256_loadu_pd(under));
        const __m256d lead = _mm256_permute4x64_pd(e, 0x55);
        w.ok = _mm256_and_pd(
            w.ok, _mm256_cmp_pd(_mm256_andnot_pd(w.sign, e), _mm256_mul_pd(lead, w.cv), _CMP_LE_OQ));
        w.emin = _mm256_min_pd(w.emin, lead);
        w.emax = _mm256_max_pd(w.emax, lead);
    }
    _mm256_storeu_pd(under, xyz);
    previous = xyz;
}

[[gnu::target("avx2,fma")]] bool scan_avx2(const Frame& f, const nk_srf_node* n00, long cols, long rows,
                                           Steps* out) {
    Row below(4 * cols);
    Wide w;
    w.G0 = _mm256_set_pd(0, f.n[0], f.h[0], f.g[0]);
    w.G1 = _mm256_set_pd(0, f.n[1], f.h[1], f.g[1]);
    w.G2 = _mm256_set_pd(0, f.n[2], f.h[2], f.g[2]);
    // |d| <= alpha (1, wedge, tilt) for a u difference, |e| <= beta (wedge,
    // 1, tilt) for a v one; the first lane asks alpha >= 0, the unused last
    // one holds 0 <= 0.
    w.cu = _mm256_set_pd(0, f.tilt_u, kWedge, 1);
    w.cv = _mm256_set_pd(0, f.tilt_v, 1, kWedge);
    w.sign = _mm256_set1_pd(-0.0);
    w.ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    w.amin = w.emin = _mm256_set1_pd(INFINITY);
    w.amax = w.emax = _mm256_setzero_pd();
    w.below = below.data;
    // Two rows at a time, so that the walks along their links overlap.
    const nk_srf_node* row = n00;
    for (long b = 0; b < rows; b += 2) {
        const nk_srf_node* r0 = row;
        const nk_srf_node* r1 = r0 && b + 1 < rows ? r0->vnext : nullptr;
        if (!r0 || (b + 1 < rows && !r1)) return false;
        __m256d previous0 = _mm256_setzero_pd(), previous1 = previous0;
        const nk_srf_node *p0 = r0, *p1 = r1;
        for (long a = 0; a < cols; ++a) {
            if (!p0 || !p0->Pw) return false;
            wide_visit(w, p0->Pw, previous0, a, b == 0);
            p0 = p0->unext;
            if (r1) {
                if (!p1 || !p1->Pw) return false;
                wide_visit(w, p1->Pw, previous1, a, false);
                // The next pair's first row, fetched side by side ahead of its walk.
                __builtin_prefetch(p1->vnext);
                p1 = p1->unext;
            }
        }
        row = r1 ? r1->vnext : nullptr;
    }
    out->amin = _mm256_cvtsd_f64(w.amin), out->amax = _mm256_cvtsd_f64(w.amax);
    out->emin = _mm256_cvtsd_f64(w.emin), out->emax = _mm256_cvtsd_f64(w.emax);
    return _mm256_movemask_pd(w.ok) == 15;
}

}  // namespace

int nk_srf_scan_lanes() {
    static const int lanes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 4 : 2;
    return lanes;
}

void nk_srf_net_bounds_of(const nk_surface* s, nk_srf_net_bounds* out, int lanes) {
    *out = nk_srf_net_bounds{};
    if (!s || s->dim != 3 || s->ratu != 0 || s->ratv != 0 || s->mu < 1 || s->mv < 1 || s->nu < 1 ||
        s->nv < 1 || !s->node0 || !s->noden)
        return;
    const long cols = static_cast<long>(s->mu) + s->nu, rows = static_cast<long>(s->mv) + s->nv;
    KnotLine lu, lv;
    if (!knot_line(s, true, cols + s->mu - 1, &lu, nullptr, 0) ||
        !knot_line(s, false, rows + s->mv - 1, &lv, nullptr, 0))
        return;

    const nk_srf_node* n00 = s->node0;
    const nk_srf_node* n10 = step(n00, cols - 1, true);
    const nk_srf_node* n01 = step(n00, rows - 1, false);
    const nk_srf_node* n11 = n01 ? step(n01, cols - 1, true) : nullptr;
    if (!n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw) return;
    double A[3], B[3], N[3], n[3], g[3], h[3];
    for (int k = 0; k < 3; ++k) {
        A[k] = (n10->Pw[k] + n11->Pw[k]) - (n00->Pw[k] + n01->Pw[k]);
        B[k] = (n01->Pw[k] + n11->Pw[k]) - (n00->Pw[k] + n10->Pw[k]);
    }
    cross(A, B, N);
    const double area = std::sqrt(dot(N, N)), la = std::sqrt(dot(A, A)), lb = std::sqrt(dot(B, B));
    if (!(area > 0) || !std::isfinite(area) || !std::isfinite(la) || !std::isfinite(lb)) return;
    for (int k = 0; k < 3; ++k) n[k] = N[k] / area;
    // A difference d = alpha A + beta B + r n has alpha = d.g and beta = d.h.
    cross(B, n, g);
    cross(n, A, h);
    for (int k = 0; k < 3; ++k) g[k] /= area, h[k] /= area;
    const double su_span = la * (1 + kTilt) + kWedge * lb, sv_span = lb * (1 + kTilt) + kWedge * la;
    const double sine = (1 - kWedge * kWedge) * area / (su_span * sv_span);
    if (!(sine >= kMinSine)) return;

    Frame frame;
    for (int k = 0; k < 3; ++k) frame.g[k] = g[k], frame.h[k] = h[k], frame.n[k] = n[k];
    frame.tilt_u = kTilt * la, frame.tilt_v = kTilt * lb;
    Steps steps;
    const bool wide = lanes != 2 && nk_srf_scan_lanes() == 4;
    if (!(wide ? scan_avx2 : scan_sse2)(frame, n00, cols, rows, &steps)) return;
    const double amin = steps.amin, emin = steps.emin, amax = steps.amax, emax = steps.emax;
    if (!(amin > 0) || !(emin > 0) || !std::isfinite(amax) || !std::isfinite(emax)) return;
    // Every point lies within the tested differences of the first one, and
    // |d| >= |d.g| / |g| for a u difference, |d.h| / |h| for a v difference.
    const double* first = n00->Pw;
    out->largest = std::sqrt(dot(first, first)) + static_cast<double>(cols) * amax * su_span +
                   static_cast<double>(rows) * emax * sv_span;
    out->least_step = std::fmin(amin * area / lb, emin * area / la);
    out->wedged = std::isfinite(out->largest) && out->least_step > 0;
    if (!out->wedged || s->poleu != 0 || s->polev != 0) return;
    if (s->attrs && nk_srf_has_evaluator(const_cast<nk_surface*>(s))) return;

    // |Su| >= X area / |B| with X >= (p / range) amin, |Su| <= X su_span with
    // X <= (p / gap) amax; Sv likewise.
    const double su_low = s->mu / lu.range * amin * area / lb, su_high = s->mu / lu.gap * amax * su_span;
    const double sv_low = s->mv / lv.range * emin * area / la, sv_high = s->mv / lv.gap * emax * sv_span;
    if (!(su_low >= 1e-6 * sv_high) || !(sv_low >= 1e-6 * su_high)) return;
    // Evaluated Su is off by at most K eps |P| (2 p / gap); K is generous.
    const int p = s->mu > s->mv ? s->mu : s->mv;
    const double K = 64.0 * (p + 1) * (p + 1);
    const double du = K * nk_tol_eps * out->largest * 2 * s->mu / lu.gap / su_low;
    const double dv = K * nk_tol_eps * out->largest * 2 * s->mv / lv.gap / sv_low;
    out->vouched = du + dv <= kRoundingShare * sine;
}

int nk_srf_crease_lines(const nk_surface* s, const nk_srf_net_bounds* known, int cu, int cv,
                        unsigned char* full_u, unsigned char* full_v) {
    if (!s || cu < 1 || cv < 1 || !full_u || !full_v) return 0;
    nk_srf_net_bounds own;
    if (!known) {
        nk_srf_net_bounds_of(s, &own);
        known = &own;
    }
    if (!known->vouched) return 0;
    const long cols = static_cast<long>(s->mu) + s->nu, rows = static_cast<long>(s->mv) + s->nv;
    KnotLine lu, lv;
    if (!knot_line(s, true, cols + s->mu - 1, &lu, full_u, cu) ||
        !knot_line(s, false, rows + s->mv - 1, &lv, full_v, cv))
        return 0;
    // A single span is tested at its middle, where no knot lies.
    if (lu.interior == 0 && cu == 1)
        full_u[0] = 0;
    else if (lu.interior != cu)
        return 0;
    if (lv.interior == 0 && cv == 1)
        full_v[0] = 0;
    else if (lv.interior != cv)
        return 0;
    return 1;
}
