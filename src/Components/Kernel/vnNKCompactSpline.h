#ifndef VN_NK_COMPACT_SPLINE_H
#define VN_NK_COMPACT_SPLINE_H

// A self-contained, reference-counted copy of a kernel B-spline in one flat
// block: knots[-p] .. knots[n + p] (two end knots more than the kernel keeps,
// continuing the end spacing), the n + p control points of dimh values each,
// then the cached control-point box. Converts back into a new kernel spline.

#include "Base/vnReference.h"
#include "Base/vnVector.h"

#include <cstdint>
#include <cstdio>

struct nk_spline;

namespace vnNK {

class nkCompactSplineEval;

class nkCompactSpline : public vn::ReferenceCount {
public:
    nkCompactSpline() = default;
    nkCompactSpline(const nkCompactSpline& other);
    // spline must not be null.
    explicit nkCompactSpline(const nk_spline* spline);
    ~nkCompactSpline() override;
    // An empty source empties this spline.
    nkCompactSpline& operator=(const nkCompactSpline& other);

    // A copy of the kernel spline; null empties this spline.
    void setSpline(const nk_spline* spline);
    // Sets the shape and provides the block (kept when n, p, dim and
    // inputRat are unchanged); knots and points are then to be filled.
    void reshape(int n, int p, int newForm, int newDim, bool rational);
    // A new kernel spline owned by the caller (free with nk_spline_free), with
    // normalised knot storage; null when empty or memory runs out.
    nk_spline* makeSpline() const;
    // Clears reallyRat when every weight is within tol of the first; once
    // until the next reshape or invalidate.
    void checkRational(double tol);
    // Forget the cached analysis after changing control points in place.
    void invalidate();
    // Control-point box over the first dim values (weights ignored).
    void getBox(double* min, double* max);
    void getDomain(double& t0, double& t1) const;
    bool empty() const { return storage == nullptr; }

    // Evaluation (side 1 from the right of a knot, 0 from the left): out[k]
    // receives the k-th derivative, k = 0 .. order, dim values each.
    // An evaluator sized for this spline from the pool; null when empty.
    nkCompactSplineEval* newEvaluator() const;
    void evaluate(nkCompactSplineEval* eval, double t, int side, double** out, int derivatives) const;
    void evaluatePoint(nkCompactSplineEval* eval, double t, double* out) const;
    // With a pooled evaluator, seeded with and leaving behind spanHint.
    void evaluate(double t, int side, double** out, int derivatives);
    void dump(void (*print)(const char* line)) const;
    void dump(FILE* file) const;

    std::int32_t span = 0;
    std::int32_t degree = 0;
    std::int32_t form = 0;
    std::int32_t dim = 0;
    std::int32_t dimh = 0;
    bool inputRat = false;
    bool reallyRat = false;
    bool weightsChecked = false;
    bool boxValid = false;
    double* boxMin = nullptr;
    double* boxMax = nullptr;
    std::int32_t spanHint = 0;
    std::int32_t numCVs = 0;
    std::int32_t order = 0;
    std::int32_t firstKnot = 0;
    std::int32_t lastKnot = 0;
    double* storage = nullptr;
    double* knots = nullptr;
    double* cvs = nullptr;

private:
    void clear();
    long blockSize() const;
};

// Runs of equal values (exact comparison) in knots[0 .. count - 1]: their
// lengths and values. Nothing for a null array or a count below 1; a count
// of 1 gives one run of length 1.
void distinctKnots(const double* knots, int count, vn::vector<int>& multiplicities,
                   vn::vector<double>& values);

}  // namespace vnNK

#endif
