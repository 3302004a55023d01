/*
 * Evaluates a compact surface and its partial derivatives on pooled scratch patches. An evaluation
 * takes an evaluator from the pool, seeds it with the surface's last spans, loads local knots and
 * control points, computes in place and hands the evaluator back. Loading must come before
 * computing, and any growth before loading, because growing discards the patch. Computing
 * overwrites the loaded points, so each evaluation needs a fresh load. The pool is shared by all
 * surfaces and is touched under the kernel's lock hooks.
 */
#include "Kernel/vnNKCompactSurfaceEval.h"

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_vec.h"
#include "Kernel/vnNKCompactSplineEval.h"
#include "Kernel/vnNKCompactSurface.h"

#include "Base/vnVector.h"

#include <cmath>

namespace vnNK {

namespace {

constexpr double kTiny = 1e-20;

struct evaluator_pool {
    vn::vector<nkCompactSurfaceEval*> idle;
    ~evaluator_pool() {
        for (nkCompactSurfaceEval* eval : idle) delete eval;
    }
};

// The function-local static is built on first use, and its destructor frees the evaluators still
// idle at exit.
vn::vector<nkCompactSurfaceEval*>& pool() {
    static evaluator_pool evaluators;
    return evaluators.idle;
}

struct evaluator_lock {
    evaluator_lock() {
        if (nk_lock_hook) nk_lock_hook();
    }
    ~evaluator_lock() {
        if (nk_unlock_hook) nk_unlock_hook();
    }
};

// a = (1 - f) a + f b on C values.
template <int C>
inline void blend(double* a, const double* b, double f) {
    for (int k = 0; k < C; ++k) a[k] = (1.0 - f) * a[k] + f * b[k];
}

// a = f (a - b) on C values.
template <int C>
inline void difference(double* a, const double* b, double f) {
    for (int k = 0; k < C; ++k) a[k] = f * (a[k] - b[k]);
}

template <int C>
inline void zero(double* a) {
    for (int k = 0; k < C; ++k) a[k] = 0.0;
}

// The patch kernel on C coordinates of each entry: afterwards entry [i][j]
// holds the (i, j)-th partial derivative for i + j <= d. Degrees given as MU
// and MV fix the loop bounds so that the compiler unrolls the common cases;
// 0 takes them from the evaluator.
template <int C, int MU = 0, int MV = 0>
void patchKernel(nkCompactSurfaceEval& e, int d) {
    const int mu = MU ? MU : e.degreeU, mv = MV ? MV : e.degreeV;
    const double* Lu = e.uKnots;
    const double* Lv = e.vKnots;
    double** row = e.rowTable;
    const double u = e.u, v = e.v;
    const int qu = mu < d ? mu : d;
    const int qv = mv < d ? mv : d;
    // De Boor along u on every column.
    for (int l = 0; l < mu; ++l)
        for (int r = 0; r < mu - l; ++r) {
            // Local knots 0 and 1 bound the span. Each pass shortens by one row, so row[mu - l]
            // keeps its value from pass l. At the end row[0] lies on the surface curve and rows 1,
            // 2, ... hold the diagonal that the differences below start from.
            double den = Lu[r + 1] - Lu[l + r + 1 - mu];
            // A zero-length knot interval would divide by zero; factor 1 takes the next control
            // point unchanged.
            double a = std::fabs(den) < kTiny ? 1.0 : (u - Lu[l + r + 1 - mu]) / den;
            double* x = row[r];
            const double* y = row[r + 1];
            for (int j = 0; j <= mv; ++j) blend<C>(x + 4 * j, y + 4 * j, a);
        }
    // De Boor along v on the rows that carry u orders up to d.
    for (int l = 0; l < mv; ++l)
        for (int s = 0; s < mv - l; ++s) {
            double den = Lv[s + 1] - Lv[l + s + 1 - mv];
            double b = std::fabs(den) < kTiny ? 1.0 : (v - Lv[l + s + 1 - mv]) / den;
            for (int r = 0; r <= qu; ++r) blend<C>(row[r] + 4 * s, row[r] + 4 * (s + 1), b);
        }
    // Differences along u.
    for (int l = 0; l < qu; ++l)
        for (int r = qu; r >= l + 1; --r) {
            // r runs downwards so that row[r - 1] still holds the previous level. Degree 1 with
            // knots 0 and 1, values 2 and 4, u = 0.25: the blend leaves 2.5 and 4, then (4 - 2.5)
            // / 0.75 gives the slope 2. Mirrored knots make the denominator negative, which
            // already gives the derivative its right sign.
            double den = Lu[r - l] - u;
            double f = std::fabs(den) < kTiny ? 0.0 : (mu - l) / den;
            double* x = row[r];
            const double* y = row[r - 1];
            for (int j = 0; j <= qv && r + j <= d; ++j) difference<C>(x + 4 * j, y + 4 * j, f);
        }
    // Orders above the degree vanish, but their entries still hold old scratch values and are read
    // by the caller.
    for (int r = mu + 1; r <= d; ++r)
        for (int j = 0; r + j <= d; ++j) zero<C>(row[r] + 4 * j);
    // Differences along v.
    for (int l = 0; l < qv; ++l)
        for (int s = qv; s >= l + 1; --s) {
            double den = Lv[s - l] - v;
            double f = std::fabs(den) < kTiny ? 0.0 : (mv - l) / den;
            for (int i = 0; i <= qu && i + s <= d; ++i)
                difference<C>(row[i] + 4 * s, row[i] + 4 * (s - 1), f);
        }
    for (int s = mv + 1; s <= d; ++s)
        for (int i = 0; i + s <= d; ++i) zero<C>(row[i] + 4 * s);
}

// The quotient rule in place for homogeneous entries whose weight sits at
// index w, up to total order 4, column by column.
void rationalCorrection(nkCompactSurfaceEval& e, int d, int w) {
    double** row = e.rowTable;
    const int top = d < 4 ? d : 4;
    auto at = [&](int i, int j) { return row[i] + 4 * j; };
    const double weight = at(0, 0)[w];
    for (int l = 0; l <= top; ++l)
        for (int k = 0; k + l <= top; ++k) {
            // Entries of lower order in this column and in earlier columns are already divided,
            // while the weights at index w stay homogeneous; the order of both loops relies on
            // this. First order with A_u = 6, w = 2, w_u = 1, S = 1.5: (6 - 1 * 1.5) / 2 = 2.25.
            double* S = at(k, l);
            for (int c = 0; c < w; ++c) {
                double acc = S[c];
                for (int i = 1; i <= k; ++i) acc -= nk_binomial(k, i) * at(i, 0)[w] * at(k - i, l)[c];
                for (int j = 1; j <= l; ++j) acc -= nk_binomial(l, j) * at(0, j)[w] * at(k, l - j)[c];
                for (int i = 1; i <= k; ++i)
                    for (int j = 1; j <= l; ++j)
                        acc -= nk_binomial(k, i) * nk_binomial(l, j) * at(i, j)[w] * at(k - i, l - j)[c];
                S[c] = acc / weight;
            }
        }
}

}  // namespace

int findSurfaceSpan(double& t, int side, int n, int form, const double* K, int hint) {
    if (n <= 0) return 0;
    if (form >= 1) wrapPeriodic(t, K[0], K[n]);
    // The hint affects just the length of the search; it is clamped because it may come from
    // another shape. A parameter outside an open domain ends in the first or last span, whose
    // polynomial is then extended.
    int i = hint < 0 ? 0 : hint > n - 1 ? n - 1 : hint;
    while (i < n - 1 && K[i + 1] <= t) ++i;
    while (i > 0 && K[i] > t) --i;
    if (side == 1) return i;
    // The search settles on the span right of a knot, so the left side has to step back. The
    // tolerance is relative to the domain length.
    if (std::fabs(K[i] - t) < (K[n] - K[0]) * 1e-10) {
        if (i > 0) {
            // Skips zero-length spans at a repeated knot: with K = 0, 1, 1, 2 and t = 1 the search
            // gives i = 2, and the result is span 0.
            int j = i - 1;
            while (j >= 1 && K[j] == K[j + 1]) --j;
            return j;
        }
        if (form < 1) return 0;
        // The left neighbour of the first knot is the last span, one period on: for the domain 0
        // .. 4, t = 0 becomes 4 in span n - 1.
        t += K[n] - K[0];
        return n - 1;
    }
    return i;
}

nkCompactSurfaceEval::~nkCompactSurfaceEval() {
    delete[] storage;
    delete[] rowTable;
}

nkCompactSurfaceEval* nkCompactSurfaceEval::obtain(int mu, int mv, int newDim, int newDimh) {
    nkCompactSurfaceEval* eval = nullptr;
    {
        // The lock covers the pool access alone; allocation happens after it is dropped.
        evaluator_lock lock;
        if (!pool().empty()) {
            eval = pool().back();
            pool().pop_back();
        }
    }
    if (!eval) eval = new nkCompactSurfaceEval;
    eval->reserve((mu > mv ? mu : mv) + 1);
    eval->dim = newDim;
    eval->dimh = newDimh;
    eval->rational = newDim < newDimh;
    eval->degreeU = mu;
    eval->degreeV = mv;
    eval->spanU = eval->spanV = 0;
    return eval;
}

// Takes ownership: the caller must not use the evaluator afterwards, since another evaluation may
// pick it up.
void nkCompactSurfaceEval::release(nkCompactSurfaceEval* eval) {
    if (!eval) return;
    if (!nk_lock_hook) {
        delete eval;
        return;
    }
    evaluator_lock lock;
    pool().push_back(eval);
}

int nkCompactSurfaceEval::pooled() {
    evaluator_lock lock;
    return pool().size();
}

void nkCompactSurfaceEval::reserve(int rowCount) {
    // A larger block from earlier use is kept; its knot pointers still leave room for the smaller
    // index ranges.
    if (storage && rows >= rowCount) return;
    delete[] storage;
    delete[] rowTable;
    rows = rowCount;
    const auto r = static_cast<std::size_t>(rows);
    // One block holds 2 * rows knots per direction, then the points. For rows = 4 that is 80
    // doubles: uKnots at 3, vKnots at 11, points at 16, so uKnots[-3] .. uKnots[4] fill the first
    // eight.
    storage = new double[(r + r * r) * 4]();
    rowTable = new double*[r];
    uKnots = storage + rows - 1;
    vKnots = storage + 2 * rows + rows - 1;
    points = storage + 4 * rows;
    rowStride = 4 * rows;
    pointStride = 4;
    for (int i = 0; i < rows; ++i) rowTable[i] = points + static_cast<long>(i) * rowStride;
}

void nkCompactSurface::load(double u, double v, int uSide, int vSide, nkCompactSurfaceEval* e) const {
    const double* U = uKnots;
    const double* V = vKnots;
    // The span search may wrap or shift u and v, so the evaluator must store them after both
    // calls. Its old spans serve as hints.
    const int a = findSurfaceSpan(u, uSide, nu, formu, U, e->spanU);
    const int b = findSurfaceSpan(v, vSide, nv, formv, V, e->spanV);
    e->spanU = a, e->spanV = b;
    e->u = u, e->v = v;
    // Starting from the nearer end keeps the distance to local knot 1 at least half the span,
    // which the derivative differences divide by. At the midpoint the mirrored form is used.
    e->forwardU = (u - U[a]) < (U[a + 1] - u);
    e->forwardV = (v - V[b]) < (V[b + 1] - v);
    for (int j = -mu; j <= mu + 1; ++j) e->uKnots[j] = e->forwardU ? U[a + j] : U[a + 1 - j];
    for (int j = -mv; j <= mv + 1; ++j) e->vKnots[j] = e->forwardV ? V[b + j] : V[b + 1 - j];
    const bool weighted = reallyRat;
    for (int i = 0; i <= mu; ++i) {
        // Points are mirrored together with the knots: for a = 2 and mu = 3 the rows take points
        // 5, 4, 3, 2 while local knots 0 and 1 are U[3] and U[2].
        const int ci = e->forwardU ? a + i : a + mu - i;
        double* out = e->rowTable[i];
        for (int j = 0; j <= mv; ++j, out += 4) {
            const int cj = e->forwardV ? b + j : b + mv - j;
            const double* q = cvs + static_cast<long>(cj) * rowStride + static_cast<long>(ci) * dimh;
            if (weighted) {
                const double w = q[dim];
                // Stored coordinates are not premultiplied by the weight, but the blending needs
                // them homogeneous.
                for (int c = 0; c < dim; ++c) out[c] = q[c] * w;
                out[dim] = w;
            } else {
                for (int c = 0; c < dimh; ++c) out[c] = q[c];
            }
        }
    }
}

void nkCompactSurfaceEval::compute(int order, double** out) {
    // The fixed-degree kernels give the same result as the general one; a four-coordinate
    // biquintic patch goes through the general one.
    const bool bicubic = degreeU == 3 && degreeV == 3, biquintic = degreeU == 5 && degreeV == 5;
    if (dimh <= 3) {
        if (bicubic)
            patchKernel<3, 3, 3>(*this, order);
        else if (biquintic)
            patchKernel<3, 5, 5>(*this, order);
        else
            patchKernel<3>(*this, order);
    } else if (bicubic) {
        patchKernel<4, 3, 3>(*this, order);
    } else {
        patchKernel<4>(*this, order);
    }
    if (rational) rationalCorrection(*this, order, dim);
    int slot = 0;
    for (int k = 0; k <= order; ++k)
        for (int j = 0; j <= k; ++j, ++slot) {
            double* o = out[slot];
            if (!o) continue;
            // Within total order k, j counts the v derivatives, so d2S/dudv (k = 2, j = 1) comes
            // from entry [1][1] and goes to slot 4.
            const double* x = rowTable[k - j] + 4 * j;
            for (int c = 0; c < dim; ++c) o[c] = x[c];
        }
}

void nkCompactSurface::evaluate(double u, double v, int uSide, int vSide, double** out, int order) {
    // Patch entries have room for four doubles, hence the limit on dimh.
    if (!storage || !out || order < 0 || order > 6 || dimh > 4) return;
    nkCompactSurfaceEval* e = nkCompactSurfaceEval::obtain(mu, mv, dim, reallyRat ? dimh : dim);
    // Obtaining an evaluator resets its spans to 0, so the hints must be set afterwards.
    e->spanU = spanHintU;
    e->spanV = spanHintV;
    // An order above the degree needs extra rows for its zero entries: bicubic at order 6 needs 7
    // rows instead of 4.
    if (e->rows <= order) e->reserve(order + 1);
    load(u, v, uSide, vSide, e);
    e->compute(order, out);
    // Remembering the spans makes a nearby next evaluation start its search almost in place.
    spanHintU = e->spanU;
    spanHintV = e->spanV;
    nkCompactSurfaceEval::release(e);
}

}  // namespace vnNK
