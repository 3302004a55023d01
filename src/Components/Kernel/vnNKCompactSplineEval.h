#ifndef VN_NK_COMPACT_SPLINE_EVAL_H
#define VN_NK_COMPACT_SPLINE_EVAL_H

// A reusable scratch object that evaluates a compact spline: it copies the
// 2p + 2 knots and p + 1 control points of one span into local rows (in
// forward or mirrored order, whichever puts the parameter nearer the local
// span's start) and computes the position and derivatives by de Boor's
// algorithm and differencing along the last diagonal. Rational splines are
// evaluated homogeneously and corrected by the quotient rule. Idle
// evaluators wait in a process-wide pool guarded by the kernel's lock hooks
// (no lock hook: no pool, release destroys).

#include <cstdint>

namespace vnNK {

class nkCompactSpline;

// Wraps t into [lo, hi] by whole periods.
void wrapPeriodic(double& t, double lo, double hi);

class nkCompactSplineEval {
public:
    nkCompactSplineEval() = default;
    virtual ~nkCompactSplineEval();
    nkCompactSplineEval(const nkCompactSplineEval&) = delete;
    nkCompactSplineEval& operator=(const nkCompactSplineEval&) = delete;

    static nkCompactSplineEval* obtain(int degree, int dim, int rowSize);
    static void release(nkCompactSplineEval* eval);
    // Idle evaluators in the pool (for the tests).
    static int pooled();

    void reserve(int rowCount, int newDim, int newRowSize);
    // Locates the span of t (side 1 right, 0 left of a knot) and copies its data.
    void load(const nkCompactSpline& spline, double t, int side);
    // Orders 0 .. order into out[0] .. out[order] (dim values each; null skipped).
    void compute(int order, double** out);

    bool forward = true;
    std::int32_t degree = 0;
    std::int32_t rows = 0;
    std::int32_t dim = 0;
    std::int32_t rowSize = 0;
    bool rational = false;
    double t = 0.0;
    std::int32_t span = 0;
    double* storage = nullptr;
    double* localKnots = nullptr;
    double* points = nullptr;
    double** rowTable = nullptr;
};

// The span of t for a compact spline of n spans, form and knots K, starting
// the search at hint; t may be wrapped or moved to the other domain end.
int findSpan(double& t, int side, int n, int form, const double* K, int hint);

}  // namespace vnNK

#endif
