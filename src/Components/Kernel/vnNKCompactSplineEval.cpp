/*
 * Finds the span holding a parameter, gathers that span's knots and control points, and turns them
 * into a point and derivatives. An evaluator comes from obtain, is filled by load, consumed by
 * compute and handed back with release; the general path of compute overwrites the loaded rows, so
 * load comes before each compute. The span found last stays in the evaluator as the starting hint
 * for the next search. Points of non-rational curves with one to three coordinates and a degree
 * below 8 take shorter routes that work in local arrays. The nkCompactSpline members at the end
 * tie these steps together.
 */
#include "Kernel/vnNKCompactSplineEval.h"

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_vec.h"
#include "Kernel/vnNKCompactSpline.h"

#include "Base/vnVector.h"

#include <cmath>

namespace vnNK {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// The idle evaluators; those still idle at exit are freed with the pool, so
// that a leak check at exit sees none.
struct evaluator_pool {
    vn::vector<nkCompactSplineEval*> idle;
    ~evaluator_pool() {
        for (nkCompactSplineEval* eval : idle) delete eval;
    }
};

// Callers hold an evaluator_lock while they use the returned vector.
vn::vector<nkCompactSplineEval*>& pool() {
    static evaluator_pool evaluators;
    return evaluators.idle;
}

// Takes the kernel lock for a scope, each hook only when installed.
struct evaluator_lock {
    evaluator_lock() {
        if (nk_lock_hook) nk_lock_hook();
    }
    ~evaluator_lock() {
        if (nk_unlock_hook) nk_unlock_hook();
    }
};

// Differences of at most 2^-52 in absolute size count as zero, so the callers take their fallback
// factor instead of dividing by a tiny number.
double knot_difference(double a, double b) {
    double d = a - b;
    return std::fabs(d) <= kEps ? 0.0 : d;
}

}  // namespace

void wrapPeriodic(double& t, double lo, double hi) {
    // The floor step removes most periods at once and the loop finishes. On [0, 10], t = -23 first
    // becomes -3 and then 7, while t = 23 becomes 13 and then 3. A value of exactly lo or hi stays
    // put, and an empty range leaves t unchanged.
    double d = hi - lo;
    if (!(d > 0)) return;
    if (t < lo) {
        t += std::floor((lo - t) / d) * d;
        while (t < lo) t += d;
    } else if (t > hi) {
        t -= std::floor((t - hi) / d) * d;
        while (t > hi) t -= d;
    }
}

int findSpan(double& t, int side, int n, int form, const double* K, int hint) {
    if (n <= 0) return 0;
    if (form >= 1) wrapPeriodic(t, K[0], K[n]);
    // The hint may come from another spline or an earlier shape, so it is clamped to a valid span
    // before K is read with it.
    int i = hint < 0 ? 0 : hint > n - 1 ? n - 1 : hint;
    // The last i with K[i] <= t: a few steps from the hint, else by halving
    // (the same span, found without walking across a long spline).
    if (K[i] <= t && (i == n - 1 || t < K[i + 1])) {
        // the hint holds
    } else if (i + 2 < n && K[i + 1] <= t && t < K[i + 2]) {
        ++i;
    } else {
        int lo = 0, hi = n - 1;
        if (t < K[0]) {
            hi = 0;
        } else {
            while (lo < hi) {
                // mid is rounded up so that lo = mid makes progress when hi is lo + 1. The loop
                // keeps K[lo] <= t; a t beyond K[n] ends in span n - 1.
                int mid = (lo + hi + 1) / 2;
                if (K[mid] <= t)
                    lo = mid;
                else
                    hi = mid - 1;
            }
        }
        i = lo;
    }
    while (K[i] <= t && i < n - 1 && K[i + 1] <= t) ++i;
    while (K[i] > t && i > 0) --i;
    // The tolerance scales with the domain length. Within it, t counts as lying on the knot and
    // side decides which neighbouring span is used.
    double tol = (K[n] - K[0]) * kEps;
    if (std::fabs(t - K[i]) <= tol) {
        if (side == 1) return i;
        if (i > 0) {
            // Steps back over spans of zero length. With knots 0 1 1 2 and t = 1 the search gives
            // i = 2; side 0 moves to span 0, which covers [0, 1], while side 1 stays at 2.
            int j = i - 1;
            while (j > 0 && K[j] == K[j + 1]) --j;
            return j;
        }
        if (form < 1) return 0;
        // On a periodic curve, what lies left of the start is the end of the last span, so t moves
        // there too and still belongs to the returned span.
        t = K[n];
        return n - 1;
    }
    if (std::fabs(t - K[i + 1]) <= tol) {
        if (side == 0) return i;
        if (i < n - 1) {
            int j = i + 1;
            while (j < n - 1 && K[j] == K[j + 1]) ++j;
            return j;
        }
        if (form < 1) return n - 1;
        // The counterpart at the end: the right side of the last knot is the start of the first
        // span.
        t = K[0];
        return 0;
    }
    return i;
}

nkCompactSplineEval::~nkCompactSplineEval() {
    delete[] storage;
    delete[] rowTable;
}

nkCompactSplineEval* nkCompactSplineEval::obtain(int p, int newDim, int newRowSize) {
    nkCompactSplineEval* eval = nullptr;
    {
        evaluator_lock lock;
        if (!pool().empty()) {
            eval = pool().back();
            pool().pop_back();
        }
    }
    if (!eval) eval = new nkCompactSplineEval;
    // From here the evaluator belongs to this caller alone, so no lock is held. The row count is
    // not lowered, which lets a pooled evaluator keep its larger block when dim and row size
    // match.
    eval->reserve(p + 1 > eval->rows ? p + 1 : eval->rows, newDim, newRowSize);
    eval->rational = newDim < newRowSize;
    eval->degree = p;
    // A span left from the previous user would be an unrelated search hint.
    eval->span = 0;
    return eval;
}

void nkCompactSplineEval::release(nkCompactSplineEval* eval) {
    if (!eval) return;
    if (!nk_lock_hook) {
        delete eval;
        return;
    }
    evaluator_lock lock;
    pool().push_back(eval);
}

int nkCompactSplineEval::pooled() {
    evaluator_lock lock;
    return pool().size();
}

void nkCompactSplineEval::reserve(int rowCount, int newDim, int newRowSize) {
    // Any other shape replaces the block and drops its contents, so reserve has to come before
    // load.
    if (storage && rows >= rowCount && dim == newDim && rowSize == newRowSize) return;
    delete[] storage;
    delete[] rowTable;
    rows = rowCount;
    dim = newDim;
    rowSize = newRowSize;
    storage = new double[static_cast<std::size_t>(rows) * static_cast<std::size_t>(rowSize + 2)]();
    rowTable = new double*[static_cast<std::size_t>(rows)];
    // The first 2 * rows doubles hold the knots, indexed from -(rows - 1) to rows, and the rows of
    // points follow. A cubic in three coordinates has 4 rows: 8 + 12 = 20 doubles.
    localKnots = storage + rows - 1;
    points = storage + 2 * rows;
    for (int r = 0; r < rows; ++r) rowTable[r] = points + static_cast<long>(r) * rowSize;
}

// Needs at least degree + 1 rows. tt is a copy, which findSpan may wrap or move to the other end
// of the domain; the adjusted value is what t keeps for compute.
void nkCompactSplineEval::load(const nkCompactSpline& s, double tt, int side) {
    int p = s.degree;
    const double* K = s.knots;
    int a = findSpan(tt, side, s.span, s.form, K, span);
    // The derivatives divide by L[1] - t. Choosing the direction that puts t in the first half
    // keeps that divisor at least half a span long.
    forward = (tt - K[a]) <= (K[a + 1] - tt);
    double* L = localKnots;
    if (forward)
        for (int j = -p; j <= p + 1; ++j) L[j] = K[a + j];
    else
        for (int j = -p; j <= p + 1; ++j) L[j] = K[a + 1 - j];
    bool homogeneous = rational && s.inputRat;
    for (int r = 0; r <= p; ++r) {
        int c = forward ? a + r : a + p - r;
        const double* cv = s.cvs + static_cast<long>(c) * s.dimh;
        double* row = rowTable[r];
        if (homogeneous) {
            double w = cv[s.dim];
            // The stored coordinates are not multiplied by the weight, so this makes them
            // homogeneous before the linear steps.
            for (int k = 0; k < dim; ++k) row[k] = cv[k] * w;
            row[dim] = w;
        } else {
            for (int k = 0; k < dim; ++k) row[k] = cv[k];
        }
    }
    span = a;
    t = tt;
}

namespace {

// De Boor's triangle for the point alone, on W coordinates held in locals:
// the same operations in the same order as the general path, without
// storing every step into the row table and reading it back.
template <int W>
void point_triangle(int p, double t, const double* L, double (*a)[W]) {
    // Step i leaves p - i points. Rising j lets a[j + 1] still hold the previous step's value when
    // a[j] is overwritten, and the point ends up in a[0].
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p - i; ++j) {
            double den = knot_difference(L[j + 1], L[i + j + 1 - p]);
            double alpha = den == 0.0 ? 1.0 : (t - L[i + j + 1 - p]) / den;
            for (int k = 0; k < W; ++k) a[j][k] = (1.0 - alpha) * a[j][k] + alpha * a[j + 1][k];
        }
}

template <int W>
void point_in_locals(int p, double t, const double* L, double* const* row, int dim, double* out) {
    // Room for 8 points, so p must be at most 7; compute checks this before calling.
    double a[8][W];
    for (int r = 0; r <= p; ++r)
        for (int k = 0; k < W; ++k) a[r][k] = row[r][k];
    point_triangle<W>(p, t, L, a);
    if (out)
        for (int k = 0; k < dim; ++k) out[k] = a[0][k];
}

// load and compute(0) of a polynomial curve in one, reading the knots and
// control points straight from the spline; the evaluator keeps the same
// span, parameter and direction.
template <int D>
void point_direct(const nkCompactSpline& s, nkCompactSplineEval& e, double tt, double* out) {
    const int p = s.degree;
    const double* K = s.knots;
    const int a = findSpan(tt, 1, s.span, s.form, K, e.span);
    const bool forward = (tt - K[a]) <= (K[a + 1] - tt);
    // 2p + 2 knots fit for p up to 7, the bound evaluatePoint checks. The evaluator's own rows and
    // local knots are not filled here, so a following compute needs a load first.
    double knots[16];
    double* L = knots + p;
    double v[8][D];
    if (forward) {
        for (int j = -p; j <= p + 1; ++j) L[j] = K[a + j];
        for (int r = 0; r <= p; ++r) {
            // The stride is dimh but just D values are read, which skips the weight of a rational
            // spline whose weights were found equal.
            const double* cv = s.cvs + static_cast<long>(a + r) * s.dimh;
            for (int k = 0; k < D; ++k) v[r][k] = cv[k];
        }
    } else {
        for (int j = -p; j <= p + 1; ++j) L[j] = K[a + 1 - j];
        for (int r = 0; r <= p; ++r) {
            const double* cv = s.cvs + static_cast<long>(a + p - r) * s.dimh;
            for (int k = 0; k < D; ++k) v[r][k] = cv[k];
        }
    }
    e.forward = forward;
    e.span = a;
    e.t = tt;
    point_triangle<D>(p, tt, L, v);
    if (out)
        for (int k = 0; k < D; ++k) out[k] = v[0][k];
}

}  // namespace

void nkCompactSplineEval::compute(int order, double** out) {
    // The point of a polynomial curve, the sampling's common case.
    if (order == 0 && !rational && degree < 8 && dim <= rowSize) {
        switch (rowSize) {
            case 1:
                return point_in_locals<1>(degree, t, localKnots, rowTable, dim, out[0]);
            case 2:
                return point_in_locals<2>(degree, t, localKnots, rowTable, dim, out[0]);
            case 3:
                return point_in_locals<3>(degree, t, localKnots, rowTable, dim, out[0]);
            default:
                break;
        }
    }
    int p = degree;
    // Differencing can give at most p derivatives; higher orders are dealt with after it.
    int m = order > 0 ? (order < p ? order : p) : 0;
    const double* L = localKnots;
    int w = rowSize;
    double** row = rowTable;
    // De Boor's triangle, keeping its last diagonal.
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p - i; ++j) {
            double den = knot_difference(L[j + 1], L[i + j + 1 - p]);
            double alpha = den == 0.0 ? 1.0 : (t - L[i + j + 1 - p]) / den;
            double* a = row[j];
            const double* b = row[j + 1];
            if (w == 3) {
                // Three coordinates, written out: the common case of a path in space.
                a[0] = (1.0 - alpha) * a[0] + alpha * b[0];
                a[1] = (1.0 - alpha) * a[1] + alpha * b[1];
                a[2] = (1.0 - alpha) * a[2] + alpha * b[2];
            } else {
                for (int k = 0; k < w; ++k) a[k] = (1.0 - alpha) * a[k] + alpha * b[k];
            }
        }
    // Differences along the diagonal turn it into derivatives.
    for (int i = 0; i < m; ++i)
        for (int j = m; j >= i + 1; --j) {
            // row[0] holds the point and row[j] the triangle's last value at j. For a line from 0
            // to 10 over [0, 2] at t = 0.5, row[0] is 2.5 and row[1] is 10, giving 1 / 1.5 * 7.5 =
            // 5. Falling j keeps row[j - 1] at the previous stage.
            double den = knot_difference(L[j - i], t);
            double f = den == 0.0 ? 0.0 : (p - i) / den;
            double* a = row[j];
            const double* b = row[j - 1];
            for (int k = 0; k < w; ++k) a[k] = f * (a[k] - b[k]);
        }
    // A rational curve's derivatives above the degree do not vanish: the
    // homogeneous ones do, and the quotient rule takes them from there.
    int top = m;
    if (rational && order > m && order < rows) {
        for (int q = m + 1; q <= order; ++q)
            for (int k = 0; k < w; ++k) row[q][k] = 0.0;
        top = order;
    }
    if (rational) {
        // Rising q means that the lower rows are already divided when they are used, while their
        // weight column keeps the homogeneous derivatives. With value 6, weight 2 and derivatives
        // 5 and 1, the point is 3 and its derivative (5 - 1 * 3) / 2 = 1. A weight of 0 skips the
        // division.
        double weight = row[0][dim];
        if (weight != 0.0) {
            double inv = 1.0 / weight;
            for (int k = 0; k < dim; ++k) row[0][k] *= inv;
            for (int q = 1; q <= top; ++q) {
                for (int j = 1; j <= q; ++j) {
                    double f = nk_binomial(q, j) * row[j][dim];
                    for (int k = 0; k < dim; ++k) row[q][k] -= f * row[q - j][k];
                }
                for (int k = 0; k < dim; ++k) row[q][k] *= inv;
            }
        }
    }
    for (int q = 0; q <= order; ++q) {
        if (!out[q]) continue;
        if (q <= top)
            for (int k = 0; k < dim; ++k) out[q][k] = row[q][k];
        else
            for (int k = 0; k < dim; ++k) out[q][k] = 0.0;
    }
}

nkCompactSplineEval* nkCompactSpline::newEvaluator() const {
    if (!storage) return nullptr;
    // Equal weights cancel out, so once checkRational has cleared reallyRat the rows leave out the
    // weight and the evaluator runs as non-rational.
    return nkCompactSplineEval::obtain(degree, dim, inputRat && !reallyRat ? dim : dimh);
}

void nkCompactSpline::evaluate(nkCompactSplineEval* eval, double t, int side, double** out,
                               int derivatives) const {
    // One row per order, so that rational derivatives above the degree fit.
    if (eval->rows < derivatives + 1) eval->reserve(derivatives + 1, eval->dim, eval->rowSize);
    eval->load(*this, t, side);
    eval->compute(derivatives, out);
}

void nkCompactSpline::evaluatePoint(nkCompactSplineEval* eval, double t, double* out) const {
    // The evaluator must match this spline and carry no weight for the direct route; otherwise the
    // general load and compute are used, also from the right of a knot.
    if (!eval->rational && eval->degree == degree && degree < 8 && eval->dim == dim) {
        switch (dim) {
            case 1:
                return point_direct<1>(*this, *eval, t, out);
            case 2:
                return point_direct<2>(*this, *eval, t, out);
            case 3:
                return point_direct<3>(*this, *eval, t, out);
            default:
                break;
        }
    }
    eval->load(*this, t, 1);
    double* rows[1] = {out};
    eval->compute(0, rows);
}

void nkCompactSpline::evaluate(double t, int side, double** out, int derivatives) {
    nkCompactSplineEval* eval = newEvaluator();
    // For an empty spline out is left untouched.
    if (!eval) return;
    eval->span = spanHint;
    if (eval->rows < derivatives + 1) eval->reserve(derivatives + 1, eval->dim, eval->rowSize);
    eval->load(*this, t, side);
    eval->compute(derivatives, out);
    spanHint = eval->span;
    nkCompactSplineEval::release(eval);
}

}  // namespace vnNK
