#ifndef VN_NK_COMPACT_SURFACE_EVAL_H
#define VN_NK_COMPACT_SURFACE_EVAL_H

// A reusable scratch object that evaluates a compact surface: it copies the
// local knots of both spans and the (mu + 1) x (mv + 1) control points of
// the patch, each direction forward or mirrored (whichever puts the
// parameter nearer the local span's start), into a square patch of 4-double
// entries, runs de Boor's algorithm along u and then v, and differences the
// last diagonals into the partial derivatives. Rational surfaces are
// evaluated homogeneously and corrected by the two-variable quotient rule.
// Idle evaluators wait in a process-wide pool guarded by the kernel's lock
// hooks (no lock hook: no pool, release destroys).

#include <cstdint>

namespace vnNK {

class nkCompactSurfaceEval {
public:
    nkCompactSurfaceEval() = default;
    virtual ~nkCompactSurfaceEval();
    nkCompactSurfaceEval(const nkCompactSurfaceEval&) = delete;
    nkCompactSurfaceEval& operator=(const nkCompactSurfaceEval&) = delete;

    static nkCompactSurfaceEval* obtain(int mu, int mv, int dim, int dimh);
    static void release(nkCompactSurfaceEval* eval);
    // Idle evaluators in the pool (for the tests).
    static int pooled();

    // Room for a patch of rowCount x rowCount entries; grows only.
    void reserve(int rowCount);
    // Orders 0 .. order by total order into out (see nkCompactSurface::evaluate).
    void compute(int order, double** out);

    bool forwardU = true, forwardV = true;
    std::int32_t degreeU = 0, degreeV = 0;
    std::int32_t rows = 0;
    std::int32_t dim = 0;
    std::int32_t dimh = 0;
    bool rational = false;
    double u = 0.0, v = 0.0;
    std::int32_t spanU = 0, spanV = 0;
    double* storage = nullptr;
    double* uKnots = nullptr;
    double* vKnots = nullptr;
    double* points = nullptr;
    double** rowTable = nullptr;
    std::int32_t rowStride = 0;
    std::int32_t pointStride = 4;
};

// The span of t in one surface direction of n spans, form and knots K,
// searching from hint; side 1 from the right of a knot, 0 from the left. A
// closed direction wraps t into the domain, and at its first knot from the
// left moves t on by one period.
int findSurfaceSpan(double& t, int side, int n, int form, const double* K, int hint);

}  // namespace vnNK

#endif
