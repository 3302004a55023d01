#ifndef VN_TESS_SPLINE_H
#define VN_TESS_SPLINE_H

// Sampling a spline into a polyline: the limits (TessellationProperties),
// the curve as the sampler sees it (splineWrapper, nkSplineWrapper on a
// compact spline) and the sampler (tessellateSpline, tessellateCurve):
// recursive bisection of the domain, first at the knot breakpoints, then
// inside knot intervals, each segment accepted, refined or probed.

#include "Base/vnLinear.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"

#include <cstdint>

namespace vnNK {
class nkCompactSpline;
class nkCompactSplineEval;
}  // namespace vnNK

namespace vnTess {

// The limits of a sampling run; a negative limit is off. Lengths are in the
// spline's units, the angle in degrees. The derived squares and cosine follow
// the limits only through setMaxLength.
class TessellationProperties : public vn::ReferenceCount {
public:
    explicit TessellationProperties(int kind);
    ~TessellationProperties() override = default;

    void setMaxLength(double length);
    void setCheckFlag(bool on) { checkFlag = on; }
    void setMinLength(double length) { minEdgeLength = length; }
    void setMaxAngle(double degrees) { maxAngle = degrees; }
    void setMaxChordDeviation(double deviation) { maxChordDeviation = deviation; }
    void setMaxDepth(int depth) { maxDepth = depth; }
    void setMaxBisections(int count) { maxBisections = count; }
    double getMaxAngle() const { return maxAngle; }
    int getMaxDepth() const { return maxDepth; }

    bool exceedsMaxBisections(int count) const;
    bool exceedsMaxLength(const vnLinear::Point& a, const vnLinear::Point& b) const;
    bool isAtLeastMinLength(const vnLinear::Point& a, const vnLinear::Point& b) const;
    bool exceedsChordDeviation(const vnLinear::Point& a, const vnLinear::Point& mid, const vnLinear::Point& b,
                               double scale, double& largestDeviation) const;
    bool exceedsMaxAngle(const vnLinear::UnitVector& t1, const vnLinear::UnitVector& t2,
                         double& smallestCosine) const;

    // Kept as given; no operation reads them.
    std::int32_t kind;
    bool checkFlag = true;
    std::int32_t reserved0 = 3;
    std::int32_t reserved1 = 0;

    double maxChordDeviation = -1;
    double reservedScale = 1.0;
    double maxEdgeLength = -1;
    double minEdgeLength = -1;
    double maxAngle = -1;
    std::int32_t maxDepth = -1;
    std::int32_t maxBisections = 10;
    bool reservedFlags[3] = {true, true, true};
    double maxEdgeLengthSquared = -1;
    double minEdgeLengthSquared = -1;
    double cosMaxAngle = -1;
};

// The curve as the sampler sees it.
class splineWrapper {
public:
    virtual ~splineWrapper() = default;
    virtual int degree() const = 0;
    virtual int form() const = 0;
    virtual void domain(double& t0, double& t1) const = 0;
    virtual void evaluate(double t, vnLinear::Point& position) = 0;
    // side 1 from the right of a knot, 0 from the left.
    virtual void evaluateWithDerivative(double t, int side, vnLinear::Point& position,
                                        vnLinear::Vector& derivative) = 0;
    virtual void distinctKnots(vn::vector<double>& values, vn::vector<int>& multiplicities) const = 0;
    virtual bool needsSubdivision(const TessellationProperties& settings, double t0, double tMid,
                                  double t1) const = 0;
    virtual bool isSameSample(double, double) const { return false; }

    bool dropSameSamples = false;
};

// A compact spline of three coordinates, borrowed for the wrapper's life,
// with one pooled evaluator.
class nkSplineWrapper : public splineWrapper {
public:
    explicit nkSplineWrapper(vnNK::nkCompactSpline* spline);
    ~nkSplineWrapper() override;
    nkSplineWrapper(const nkSplineWrapper&) = delete;
    nkSplineWrapper& operator=(const nkSplineWrapper&) = delete;

    int degree() const override;
    int form() const override;
    void domain(double& t0, double& t1) const override;
    void evaluate(double t, vnLinear::Point& position) override;
    void evaluateWithDerivative(double t, int side, vnLinear::Point& position,
                                vnLinear::Vector& derivative) override;
    void distinctKnots(vn::vector<double>& values, vn::vector<int>& multiplicities) const override;
    bool needsSubdivision(const TessellationProperties&, double, double, double) const override {
        return false;
    }

private:
    vnNK::nkCompactSpline* mSpline;
    vnNK::nkCompactSplineEval* mEval;
};

// Points on the curve at strictly increasing parameters from the start to the
// end of the domain, and the knot breakpoints with their multiplicities.
// False, with every output empty, for a null or empty compact spline.
bool tessellateSpline(vnNK::nkCompactSpline* spline, const TessellationProperties& settings,
                      vn::vector<vnLinear::Point>& points, vn::vector<double>& parameters,
                      vn::vector<double>& breakpoints, vn::vector<int>& multiplicities);
bool tessellateCurve(splineWrapper& curve, const TessellationProperties& settings,
                     vn::vector<vnLinear::Point>& points, vn::vector<double>& parameters,
                     vn::vector<double>& breakpoints, vn::vector<int>& multiplicities);

}  // namespace vnTess

#endif
