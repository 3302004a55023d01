/*
 * Cuts Bezier patches out of spline surfaces, splits them, changes their basis between Bezier and
 * power form, and copies surfaces. The routines share a node grid in which neighbouring nodes may
 * point at the same knot value, and that pointer sharing marks repeated knots. The signs of ratu
 * and ratv tell how rational points are stored: 1 for Cartesian coordinates beside a weight, -1
 * for coordinates already multiplied by it. Linear steps on rational points need the second form,
 * so the extraction and the power conversion switch to it first. Routines that move points or
 * change a patch's range invalidate the cached box.
 */
#include "Kernel/nk_srf_eval.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_sample.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Number of doubles handled per control point: the coordinates, plus one slot at index dim for the
// weight when either direction is rational.
int width(const nk_surface* s) { return s->dim + (s->ratu != 0 || s->ratv != 0 ? 1 : 0); }

// Control nodes of a one-patch surface: node(i, j) along u then v.
nk_srf_node* at(nk_surface* s, int i, int j) {
    // Each call walks from node0, so the cost grows with i + j; the result is null when the grid
    // is shorter than asked.
    nk_srf_node* n = s->node0;
    for (int k = 0; k < i && n; ++k) n = n->unext;
    for (int k = 0; k < j && n; ++k) n = n->vnext;
    return n;
}

// Patch pole flag from the surface's flag f, span count n and span index.
int patch_pole(int f, int n, int index) {
    // Flag 3 means poles at both ends. With four spans, index 0 keeps 1, index 3 keeps 2 and the
    // inner ones get 0; a single span keeps both.
    if (f == 3) return n == 1 ? 3 : index == 0 ? 1 : index == n - 1 ? 2 : 0;
    if (f == 2) return index == n - 1 ? 2 : 0;
    if (f == 1) return index == 0 ? 1 : 0;
    return 0;
}

// Counts the changes of knot pointer between node0 and cur, so repeated knots add nothing. With
// the pointers A, A, B, C and cur at C, the result is 2.
int span_index(const nk_surface* s, const nk_srf_node* cur, bool along_u) {
    int k = 0;
    const nk_srf_node* n = s->node0;
    auto knot = [along_u](const nk_srf_node* x) { return along_u ? x->u : x->v; };
    while (n && knot(n) != knot(cur) && *knot(n) < *knot(cur)) {
        const nk_srf_node* next = along_u ? n->unext : n->vnext;
        if (next && knot(next) != knot(n)) ++k;
        n = next;
    }
    return k;
}

// Bezier points of one span from p + 1 points (w values each, stride 4 slots
// of w) and the 2p local knots L around [L[p-1], L[p]]: point k is the
// blossom at (a^(p-k), b^k).
void span_to_bezier(int p, const double* L, const double* P, double* out, int w) {
    const double a = L[p - 1], b = L[p];
    std::vector<double> Q(static_cast<std::size_t>((p + 1) * w));
    for (int k = 0; k <= p; ++k) {
        // The triangle overwrites Q in place, so each output point starts again from the original
        // points.
        std::memcpy(Q.data(), P, sizeof(double) * (p + 1) * w);
        for (int r = 1; r <= p; ++r) {
            // The first p - k levels are evaluated at a and the other k at b. For p = 2, L =
            // {0,1,2,3} and the scalar points {0,1,0}, the span [1,2] yields {0.5,1,0.5}.
            const double t = r <= p - k ? a : b;
            for (int i = 0; i <= p - r; ++i) {
                const double d = L[i + p] - L[i + r - 1];
                // Since i + r - 1 is at most p - 1 and i + p at least p, each difference covers
                // the whole span [a, b]. The guard therefore matters just for a span of
                // practically no length.
                const double al = std::fabs(d) < 1e-20 ? 1.0 : (t - L[i + r - 1]) / d;
                for (int c = 0; c < w; ++c)
                    Q[i * w + c] = (1.0 - al) * Q[i * w + c] + al * Q[(i + 1) * w + c];
            }
        }
        std::memcpy(out + k * w, Q.data(), sizeof(double) * w);
    }
}

// Steps back p - 1 nodes and then reads 2p knots, which puts cur's knot at L[p-1] and the next one
// at L[p], as span_to_bezier expects. Returns false when the node list is too short on either
// side.
bool local_knots(const nk_srf_node* cur, int p, bool along_u, double* L) {
    const nk_srf_node* n = cur;
    for (int k = 0; k < p - 1; ++k) {
        n = along_u ? n->uprev : n->vprev;
        if (!n) return false;
    }
    for (int k = 0; k < 2 * p; ++k, n = along_u ? n->unext : n->vnext) {
        if (!n) return false;
        L[k] = *(along_u ? n->u : n->v);
    }
    return true;
}

double binom(int n, int k) {
    double r = 1;
    // Multiplying before dividing keeps each partial result a whole binomial: C(4,2) goes 1, 3, 6.
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// De Casteljau split of every line of the patch along one direction.
void split(nk_surface* patch, double x, nk_surface* lower, bool along_u) {
    if (!patch || !lower) return;
    if (nk_srf_has_evaluator(patch)) {
        nk_srf_evaluator_split(patch, along_u ? 0 : 1, x, lower);
        return;
    }
    const int mu = patch->mu, mv = patch->mv, w = width(patch);
    const int p = along_u ? mu : mv, lines = along_u ? mv : mu;
    double* lo_knot = along_u ? patch->node0->u : patch->node0->v;
    double* hi_knot = along_u ? patch->noden->u : patch->noden->v;
    // The ends are copied by value because the patch's low knot is overwritten further down, while
    // a is still needed for lower.
    const double a = *lo_knot, b = *hi_knot;
    double s, knot;
    // For this type x is a fraction of the range and the knot is derived from it; for the others x
    // is the knot value and the fraction is derived.
    if (patch->stype == NK_SRF_BEZIER01) {
        s = x, knot = a + (b - a) * x;
    } else {
        knot = x;
        s = std::fabs(b - a) < 1e-20 ? 0.0 : (x - a) / (b - a);
    }
    // lower must already own a grid of the same degrees and point width, as its nodes are filled
    // and not created. The points are blended as stored, weight included, so rational patches have
    // to be in homogeneous form.
    lower->dim = patch->dim, lower->ratu = patch->ratu, lower->ratv = patch->ratv;
    lower->stype = patch->stype;
    // Lower: the other direction's knots and its first knot in this one.
    *(along_u ? lower->node0->v : lower->node0->u) = *(along_u ? patch->node0->v : patch->node0->u);
    *(along_u ? lower->noden->v : lower->noden->u) = *(along_u ? patch->noden->v : patch->noden->u);
    *(along_u ? lower->node0->u : lower->node0->v) = a;
    *(along_u ? lower->noden->u : lower->noden->v) = knot;
    *lo_knot = knot;
    std::vector<double> P(static_cast<std::size_t>((p + 1) * w));
    for (int l = 0; l <= lines; ++l) {
        for (int k = 0; k <= p; ++k)
            std::memcpy(&P[k * w], (along_u ? at(patch, k, l) : at(patch, l, k))->Pw, sizeof(double) * w);
        // After p - i reductions P[0] is point p - i of the lower part, and the slots no longer
        // touched hold the upper part. For {0,2,0} and s = 0.5, lower receives {0,1,1} and the
        // patch keeps {1,1,0}.
        for (int i = p; i >= 0; --i) {
            std::memcpy((along_u ? at(lower, p - i, l) : at(lower, l, p - i))->Pw, &P[0], sizeof(double) * w);
            for (int k = 0; k < i; ++k)
                for (int c = 0; c < w; ++c) P[k * w + c] = (1.0 - s) * P[k * w + c] + s * P[(k + 1) * w + c];
        }
        // The patch keeps the right edge of the triangle: the last points.
        for (int k = 0; k <= p; ++k)
            std::memcpy((along_u ? at(patch, k, l) : at(patch, l, k))->Pw, &P[k * w], sizeof(double) * w);
    }
    // Both point sets have changed, so boxes cached from the old ones would give wrong rejections.
    nk_ob_box_invalidate(patch);
    nk_ob_box_invalidate(lower);
}

}  // namespace

void nk_srf_to_homogeneous(nk_surface* s) {
    if (!s) return;
    if (s->ratu == 1 || s->ratv == 1) {
        // Negating both flags leaves a direction marked 0 at 0. The weight slot itself stays as it
        // is: (2,3,4) with weight 0.5 becomes (1,1.5,2) with weight 0.5.
        s->ratu = -s->ratu, s->ratv = -s->ratv;
        for (nk_srf_node* row = s->node0; row; row = row->vnext)
            for (nk_srf_node* n = row; n; n = n->unext) {
                if (!n->Pw) continue;
                const double w = n->Pw[s->dim];
                if (w != 1.0)
                    for (int k = 0; k < s->dim; ++k) n->Pw[k] *= w;
            }
    }
    nk_ob_box_invalidate(s);
}

void nk_srf_to_nonhomogeneous(nk_surface* s) {
    if (!s) return;
    if (s->ratu == -1 || s->ratv == -1) {
        s->ratu = -s->ratu, s->ratv = -s->ratv;
        for (nk_srf_node* row = s->node0; row; row = row->vnext)
            for (nk_srf_node* n = row; n; n = n->unext) {
                if (!n->Pw) continue;
                const double w = n->Pw[s->dim];
                // A point of weight 0 has no Cartesian position, so its coordinates are left
                // undivided.
                if (w != 0.0 && w != 1.0)
                    for (int k = 0; k < s->dim; ++k) n->Pw[k] *= 1.0 / w;
            }
    }
    if (s->box) nk_ob_box_invalidate(s);
}

// Extracts the span that starts at the current node, or at node0 if none is set. A null result
// with status 0 covers a null surface, an empty span and a failed allocation; status 1 means a
// dimension below 1 and status 2 a failed evaluator copy. A given target is overwritten and
// returned, and must have the same degrees; otherwise the caller owns the new surface.
nk_surface* nk_srf_patch_bezier(nk_surface* s, nk_surface* target, int* status) {
    *status = 0;
    if (!s) return nullptr;
    if (s->dim < 1) {
        *status = 1;
        return nullptr;
    }
    nk_srf_node* cur = s->node ? s->node : s->node0;
    const double ua = *cur->u, ub = *cur->unext->u, va = *cur->v, vb = *cur->vnext->v;
    // Written as negations so that NaN knots are refused too.
    if (!(ub > ua) || !(vb > va)) return nullptr;
    const int g = s->ratu == 1 || s->ratv == 1 ? 1 : s->ratu == -1 || s->ratv == -1 ? -1 : 0;
    const int mu = s->mu, mv = s->mv, w = width(s);
    nk_surface* t = target;
    if (!t) {
        t = nk_srf_new_single(s->dim, s->stype, mu, mv, s->ratu == 1 ? -1 : s->ratu,
                              s->ratv == 1 ? -1 : s->ratv, s->nu == 1 ? s->formu : 0,
                              s->nv == 1 ? s->formv : 0);
        if (!t) return nullptr;
    } else {
        t->ratu = s->ratu == 1 ? -1 : s->ratu, t->ratv = s->ratv == 1 ? -1 : s->ratv;
        t->dim = s->dim;
    }
    // Only spans at the ends of the surface can inherit a pole, so the flags are worked out again
    // for this span.
    t->poleu = patch_pole(s->poleu, s->nu, span_index(s, cur, true));
    t->polev = patch_pole(s->polev, s->nv, span_index(s, cur, false));
    *t->node0->u = ua, *t->noden->u = ub, *t->node0->v = va, *t->noden->v = vb;
    std::vector<double> Lu(2 * mu), Lv(2 * mv), grid((mu + 1) * (mv + 1) * w),
        line((mu + 1 > mv + 1 ? mu + 1 : mv + 1) * w), bez(line.size());
    local_knots(cur, mu, true, Lu.data());
    local_knots(cur, mv, false, Lv.data());
    nk_srf_node* col = cur;
    for (int i = 0; i <= mu; ++i, col = col->unext) {
        nk_srf_node* n = col;
        for (int j = 0; j <= mv; ++j, n = n->vnext) {
            double* d = &grid[(i * (mv + 1) + j) * w];
            std::memcpy(d, n->Pw, sizeof(double) * w);
            // Knot steps are linear only on weighted coordinates, so Cartesian points are
            // multiplied by their weight here; the target has already been flagged -1 to match.
            if (g == 1)
                for (int k = 0; k < s->dim; ++k) d[k] *= n->Pw[s->dim];
        }
    }
    // Rows (along u) first, then columns.
    for (int j = 0; j <= mv; ++j) {
        // The grid stores v contiguously, so a row along u is gathered into line first, while a
        // column can be handed over straight from the grid.
        for (int i = 0; i <= mu; ++i)
            std::memcpy(&line[i * w], &grid[(i * (mv + 1) + j) * w], sizeof(double) * w);
        span_to_bezier(mu, Lu.data(), line.data(), bez.data(), w);
        for (int i = 0; i <= mu; ++i)
            std::memcpy(&grid[(i * (mv + 1) + j) * w], &bez[i * w], sizeof(double) * w);
    }
    for (int i = 0; i <= mu; ++i) {
        span_to_bezier(mv, Lv.data(), &grid[i * (mv + 1) * w], bez.data(), w);
        std::memcpy(&grid[i * (mv + 1) * w], bez.data(), sizeof(double) * (mv + 1) * w);
    }
    for (int i = 0; i <= mu; ++i)
        for (int j = 0; j <= mv; ++j)
            std::memcpy(at(t, i, j)->Pw, &grid[(i * (mv + 1) + j) * w], sizeof(double) * w);
    if (nk_srf_has_evaluator(s)) {
        if (nk_srf_evaluator_copy(s, t, 1) != 0) {
            *status = 2;
            // A target supplied by the caller is left for the caller to release, even after a
            // failure.
            if (!target) nk_srf_free(&t);
            return nullptr;
        }
    } else if (g == 1) {
        // Brings the patch back to the Cartesian form of the source; this step runs just for
        // surfaces without an evaluator.
        nk_srf_to_nonhomogeneous(t);
    }
    nk_ob_box_invalidate(t);
    return t;
}

int nk_srf_power_to_bezier(nk_surface* s) {
    if (!s) return 0;
    const int mu = s->mu, mv = s->mv, w = width(s);
    // Bezier point k = sum over j <= k of C(k, j) / C(m, j) T_j, computed
    // from the top so that lower rows are still coefficients.
    auto convert = [&](bool along_u) {
        const int m = along_u ? mu : mv, lines = along_u ? mv : mu;
        for (int l = 0; l <= lines; ++l) {
            // T is a copy of the whole line, so writing the results back cannot disturb
            // coefficients still to be read. For degree 2 the coefficients {0,1,0}, the function
            // x, become the points {0,0.5,1}.
            std::vector<double> T((m + 1) * w), B((m + 1) * w, 0.0);
            for (int k = 0; k <= m; ++k)
                std::memcpy(&T[k * w], (along_u ? at(s, k, l) : at(s, l, k))->Pw, sizeof(double) * w);
            for (int k = 0; k <= m; ++k)
                for (int j = 0; j <= k; ++j)
                    for (int c = 0; c < w; ++c) B[k * w + c] += binom(k, j) / binom(m, j) * T[j * w + c];
            for (int k = 0; k <= m; ++k)
                std::memcpy((along_u ? at(s, k, l) : at(s, l, k))->Pw, &B[k * w], sizeof(double) * w);
        }
    };
    // The two directions are independent, so the second pass works on the result of the first.
    convert(false);
    convert(true);
    s->stype = NK_SRF_BEZIER;
    nk_ob_box_invalidate(s);
    return NK_SRF_BEZIER;
}

nk_surface* nk_srf_bezier_to_power(nk_surface* s) {
    if (!s) return nullptr;
    s->stype = s->stype == NK_SRF_BEZIER01 ? NK_SRF_POWER01 : NK_SRF_POWER;
    // The weight is differenced and scaled like a coordinate, which is valid only when the
    // coordinates are multiplied by it.
    if ((s->ratu != 0 || s->ratv != 0) && s->ratu != -1 && s->ratv != -1) nk_srf_to_homogeneous(s);
    const int mu = s->mu, mv = s->mv, w = width(s);
    // Repeated differences along u. k runs downwards so that point k - 1 still holds the previous
    // order when it is subtracted: {0,0.5,1} becomes {0,0.5,0.5} and then {0,0.5,0}.
    for (int j = 0; j <= mv; ++j)
        for (int i = 0; i < mu; ++i)
            for (int k = mu; k > i; --k) {
                double* P = at(s, k, j)->Pw;
                const double* Q = at(s, k - 1, j)->Pw;
                for (int c = 0; c < w; ++c) P[c] -= Q[c];
            }
    for (int i = 0; i <= mu; ++i)
        for (int j = 0; j < mv; ++j)
            for (int k = mv; k > j; --k) {
                double* P = at(s, i, k)->Pw;
                const double* Q = at(s, i, k - 1)->Pw;
                for (int c = 0; c < w; ++c) P[c] -= Q[c];
            }
    for (int i = 0; i <= mu; ++i)
        for (int j = 0; j <= mv; ++j) {
            double* P = at(s, i, j)->Pw;
            // Scaling the differences by the binomials finishes the conversion: {0,0.5,0} times 1,
            // 2, 1 is {0,1,0}, the reverse of nk_srf_power_to_bezier. The surface is changed in
            // place and the same pointer is returned.
            const double f = binom(mu, i) * binom(mv, j);
            for (int c = 0; c < w; ++c) P[c] *= f;
        }
    nk_ob_box_invalidate(s);
    return s;
}

// The patch is modified in place and keeps the part above the split value; lower receives the part
// below it.
void nk_srf_patch_split_u(nk_surface* patch, double u, nk_surface* lower) { split(patch, u, lower, true); }
void nk_srf_patch_split_v(nk_surface* patch, double v, nk_surface* lower) { split(patch, v, lower, false); }

// Adds a weight slot to a surface that has none. One that is already rational is left alone and
// its non-zero flag returned, which can be -1; 0 means a null surface or no memory.
int nk_srf_to_rational(nk_surface* s) {
    if (!s) return 0;
    if (s->ratu != 0) return s->ratu;
    if (s->ratv != 0) return s->ratv;
    const int dim = s->dim;
    // Every new array first, so that running out of memory changes nothing.
    std::vector<double*> fresh;
    for (nk_srf_node* row = s->node0; row; row = row->vnext)
        for (nk_srf_node* n = row; n; n = n->unext) {
            if (!n->Pw) continue;
            double* p = nk_alloc_doubles(dim + 1);
            if (!p) {
                for (double*& q : fresh) nk_free_doubles(&q, dim + 1);
                return 0;
            }
            fresh.push_back(p);
        }
    // This walk must visit the nodes in the same order as the first and skip the same ones, since
    // fresh is matched to them by position alone.
    std::size_t k = 0;
    for (nk_srf_node* row = s->node0; row; row = row->vnext)
        for (nk_srf_node* n = row; n; n = n->unext) {
            if (!n->Pw) continue;
            double* p = fresh[k++];
            std::memcpy(p, n->Pw, sizeof(double) * dim);
            // With weight 1 the Cartesian and the weighted coordinates are equal, so the old
            // values can be taken over unchanged.
            p[dim] = 1.0;
            nk_free_doubles(&n->Pw, dim);
            n->Pw = p;
        }
    s->ratu = s->ratv = 1;
    return 1;
}

namespace {

int copy_knots(const nk_surface* src, nk_surface* dst, bool along_u) {
    const nk_srf_node* a = nk_srf_first_node(src);
    nk_srf_node* b = nk_srf_first_node(dst);
    const double* prev_src = nullptr;
    double* prev_dst = nullptr;
    for (; a && b; a = along_u ? a->unext : a->vnext, b = along_u ? b->unext : b->vnext) {
        const double* k = along_u ? a->u : a->v;
        // Neighbours that share a knot in the source get one shared knot in the copy too. Equal
        // but separate values would turn repeated knots into extra spans for code that compares
        // the pointers.
        double* d = k == prev_src ? prev_dst : nk_alloc_doubles(1);
        if (!d) return -1;
        *d = *k;
        // All nodes across the other direction point at the same double, so a later change of the
        // value reaches the whole line.
        for (nk_srf_node* n = b; n; n = along_u ? n->vnext : n->unext) (along_u ? n->u : n->v) = d;
        prev_src = k, prev_dst = d;
    }
    return 0;
}

}  // namespace

int nk_srf_copy_knots_u(const nk_surface* source, nk_surface* target) {
    return copy_knots(source, target, true);
}
int nk_srf_copy_knots_v(const nk_surface* source, nk_surface* target) {
    return copy_knots(source, target, false);
}

// A supplied target must match the source's degrees, spans and point width; its arrays are reused
// and nothing is resized. Without one, a new surface is made, or null is returned when that fails.
nk_surface* nk_srf_copy(nk_surface* src, nk_surface* target) {
    if (!src) return nullptr;
    nk_surface* t = target;
    const bool rational = src->ratu != 0 || src->ratv != 0;
    if (!t) {
        if (src->nu == 1 && src->nv == 1 && nk_srf_clamped_u(src) && nk_srf_clamped_v(src)) {
            t = nk_srf_obtain(src->mu, src->mv, src->ratu, src->ratv, src->dim);
        } else {
            t = nk_srf_new(src->dim, src->stype, src->mu, src->mv, src->nu, src->nv, src->ratu, src->ratv,
                           src->formu, src->formv);
            // If only part of the knots could be copied, the new surface is given up; nk_srf_free
            // has to null t, since the test below is what reports the failure.
            if (t && (nk_srf_copy_knots_u(src, t) != 0 || nk_srf_copy_knots_v(src, t) != 0)) nk_srf_free(&t);
        }
        if (!t) return nullptr;
    }
    t->ratu = src->ratu, t->ratv = src->ratv, t->formu = src->formu, t->formv = src->formv;
    t->stype = src->stype, t->dim = src->dim, t->poleu = src->poleu, t->polev = src->polev;
    // Knot values column by column and row by row, then the points.
    const nk_srf_node* a = nk_srf_first_node(src);
    nk_srf_node* b = nk_srf_first_node(t);
    // Values are written through the existing knot pointers, so nodes sharing a knot just receive
    // the same value again. The walk starts at the first node, which can lie before node0, to
    // cover knots outside the domain.
    for (const nk_srf_node* ca = a; ca && b; ca = ca->unext, b = b->unext) *b->u = *ca->u;
    b = nk_srf_first_node(t);
    for (const nk_srf_node* ra = a; ra && b; ra = ra->vnext, b = b->vnext) *b->v = *ra->v;
    const int w = src->dim + (rational ? 1 : 0);
    nk_srf_node* rb = t->node0;
    for (const nk_srf_node* ra = src->node0; ra && rb; ra = ra->vnext, rb = rb->vnext)
        for (const nk_srf_node *na = ra, *nb = rb; na && nb; na = na->unext, nb = nb->unext)
            if (na->Pw && nb->Pw) std::memcpy(nb->Pw, na->Pw, sizeof(double) * w);
    // The box is copied only when its first range is not inverted, so an empty box never replaces
    // one in the target.
    if (src->box && src->box->min && src->box->min[0] <= src->box->max[0]) {
        if (!t->box) t->box = nk_box_obtain(src->dim);
        if (t->box) nk_box_copy(src->box, t->box, src->dim);
    }
    if (nk_srf_has_evaluator(src)) nk_srf_evaluator_copy(src, t, 0);
    return t;
}
