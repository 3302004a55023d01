/*
 * Turns a curve into a polyline whose density follows the caller's limits. One root segment spans
 * the whole knot domain; a segment evaluates a middle sample, tests it against its two ends and
 * either becomes a leaf or hands that sample to two children as their common end. Leaves are
 * reached from left to right and output at most their start point, so the end of the domain is
 * added once at the close. Neighbouring segments share samples by pointer, and a flag on the
 * sample decides whether it reaches the output.
 */
#include "Kernel/vnTessSpline.h"

#include "Base/vnLinearGeometry.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKCompactSplineEval.h"

#include <cmath>

namespace vnTess {

// ------------------------------------------------------------------ settings

TessellationProperties::TessellationProperties(int k) : kind(k) {}

// Call this after setMinLength and setMaxAngle, since it derives the squares and the cosine from
// the values they left. A minimum above a quarter of the maximum is lowered to that quarter:
// minimum 1 with length 2 becomes 0.5, giving squares of 4 and 0.25.
void TessellationProperties::setMaxLength(double length) {
    maxEdgeLength = length;
    if (length > 0 && minEdgeLength > 0 && minEdgeLength > length * 0.25) minEdgeLength = length * 0.25;
    maxEdgeLengthSquared = minEdgeLengthSquared = cosMaxAngle = -1;
    if (length > 0) maxEdgeLengthSquared = length * length;
    if (minEdgeLength > 0) minEdgeLengthSquared = minEdgeLength * minEdgeLength;
    if (maxAngle > 0) cosMaxAngle = std::cos(maxAngle * M_PI / 180.0);
}

bool TessellationProperties::exceedsMaxBisections(int count) const {
    return maxBisections >= 1 && count > maxBisections;
}

bool TessellationProperties::exceedsMaxLength(const vnLinear::Point& a, const vnLinear::Point& b) const {
    if (maxEdgeLength < 0) return false;
    return maxEdgeLengthSquared < vnLinear::squaredDistance(a, b);
}

bool TessellationProperties::isAtLeastMinLength(const vnLinear::Point& a, const vnLinear::Point& b) const {
    // With the limit off every length passes, which keeps the early accept in test() from firing.
    if (minEdgeLength < 0) return true;
    return minEdgeLengthSquared <= vnLinear::squaredDistance(a, b);
}

bool TessellationProperties::exceedsChordDeviation(const vnLinear::Point& a, const vnLinear::Point& mid,
                                                   const vnLinear::Point& b, double scale,
                                                   double& largestDeviation) const {
    if (maxChordDeviation < 0) return false;
    vnLinear::Line line(a, vnLinear::Vector(b.x - a.x, b.y - a.y, b.z - a.z));
    // When a and b coincide, as on a closed piece, the chord has no direction, so the distance
    // from a is measured instead.
    double d = line.direction.valid ? line.distanceTo(mid) : vnLinear::distance(mid, a);
    if (largestDeviation < d) largestDeviation = d;
    return maxChordDeviation * scale < d;
}

bool TessellationProperties::exceedsMaxAngle(const vnLinear::UnitVector& t1, const vnLinear::UnitVector& t2,
                                             double& smallestCosine) const {
    if (cosMaxAngle < 0 || !t1.valid || !t2.valid) return false;
    double c = std::fabs(t1.x * t2.x + t1.y * t2.y + t1.z * t2.z);
    if (smallestCosine > c) smallestCosine = c;
    // A smaller cosine means a wider angle: a limit of 10 degrees gives a bound of about 0.985,
    // and tangents 20 degrees apart, at about 0.940, exceed it.
    return c < cosMaxAngle;
}

// ------------------------------------------------------------------ wrapper

nkSplineWrapper::nkSplineWrapper(vnNK::nkCompactSpline* spline) : mSpline(spline), mEval(nullptr) {
    dropSameSamples = false;
    mSpline->checkRational(1e-8);
    mEval = mSpline->newEvaluator();
}

nkSplineWrapper::~nkSplineWrapper() { vnNK::nkCompactSplineEval::release(mEval); }

int nkSplineWrapper::degree() const { return mSpline->degree; }
int nkSplineWrapper::form() const { return mSpline->form; }
void nkSplineWrapper::domain(double& t0, double& t1) const { mSpline->getDomain(t0, t1); }

namespace {

// Size of the evaluation buffers below. tessellateSpline refuses splines of higher dimension; code
// that builds an nkSplineWrapper itself must keep to the same bound.
constexpr int kMaxDim = 16;

// Coordinates the spline lacks become zero, so a planar curve gets z = 0; those past the third are
// dropped.
vnLinear::Point point_of(const double* v, int dim) {
    return {v[0], dim > 1 ? v[1] : 0.0, dim > 2 ? v[2] : 0.0};
}

}  // namespace

void nkSplineWrapper::evaluate(double t, vnLinear::Point& position) {
    double p[kMaxDim];
    p[1] = p[2] = 0.0;
    mSpline->evaluatePoint(mEval, t, p);
    position = point_of(p, mSpline->dim);
}

void nkSplineWrapper::evaluateWithDerivative(double t, int side, vnLinear::Point& position,
                                             vnLinear::Vector& derivative) {
    double p[kMaxDim], d[kMaxDim];
    p[1] = p[2] = d[1] = d[2] = 0.0;
    double* out[2] = {p, d};
    mSpline->evaluate(mEval, t, side, out, 1);
    position = point_of(p, mSpline->dim);
    vnLinear::Point v = point_of(d, mSpline->dim);
    derivative = vnLinear::Vector(v.x, v.y, v.z);
}

void nkSplineWrapper::distinctKnots(vn::vector<double>& values, vn::vector<int>& multiplicities) const {
    vnNK::distinctKnots(mSpline->knots, mSpline->span + 1, multiplicities, values);
}

// ------------------------------------------------------------------ sampling

namespace {

// A point on the curve, shared by the segments that meet there. The two tangents can differ only
// where the sample was evaluated from both sides.
struct SplineSample {
    double t = 0.0;
    vnLinear::Point position;
    vnLinear::UnitVector tangentIn;
    vnLinear::UnitVector tangentOut;
    bool emitted = false;
};

// A stretch of the domain between breakpoints lo and hi, or part of one knot interval once hi - lo
// is 1. The children point at mid inside this record, so it must stay in place until both are
// finished; the recursion in refineSegment ensures that.
struct SplineSegment {
    splineWrapper* wrapper = nullptr;
    int depth = 0;
    int bisections = 0;
    const TessellationProperties* settings = nullptr;
    const double* breakpoints = nullptr;
    const int* multiplicities = nullptr;
    int lo = 0, hi = 0;
    double t0 = 0.0, t1 = 0.0;
    bool withTangents = false;
    SplineSample mid;
    SplineSample* start = nullptr;
    SplineSample* midRef = nullptr;
    SplineSample* end = nullptr;
};

// Both refine and probe split the segment, but only refine marks its samples for output. A probe
// looks deeper without adding points unless a descendant asks for refinement.
enum class Outcome { accept, refine, probe };

void evaluate_sample(splineWrapper& w, bool tangents, bool twoSided, double t, SplineSample& s) {
    s.t = t;
    if (!tangents) {
        w.evaluate(t, s.position);
        return;
    }
    vnLinear::Vector d;
    w.evaluateWithDerivative(t, 1, s.position, d);
    s.tangentOut = vnLinear::UnitVector(d);
    if (twoSided) {
        vnLinear::Point ignored;
        w.evaluateWithDerivative(t, 0, ignored, d);
        s.tangentIn = vnLinear::UnitVector(d);
    } else {
        s.tangentIn = s.tangentOut;
    }
}

// Evaluates the midpoint; false when the parameter step is too small.
bool split(SplineSegment& s, SplineSegment& left, SplineSegment& right) {
    double tm;
    bool twoSided = false;
    if (s.hi - s.lo == 1) {
        tm = (s.t0 + s.t1) * 0.5;
        // A half step below 1e-9 ends the recursion, and the segment becomes a leaf without a
        // middle sample.
        if (std::fabs(tm - s.t0) < 10 * 1e-10) return false;
        ++s.bisections;
        left.bisections = right.bisections = s.bisections;
    } else {
        // With at least two intervals left, k lies strictly between lo and hi, so neither child is
        // empty: lo 0 and hi 5 give k = 2, hence 0 to 2 and 2 to 5.
        int k = s.lo + (s.hi - s.lo) / 2;
        tm = s.breakpoints[k];
        left.hi = k;
        right.lo = k;
        // A knot repeated at least degree times may be a corner, so the tangents on its two sides
        // are taken separately.
        twoSided = s.multiplicities[k] >= s.wrapper->degree();
    }
    evaluate_sample(*s.wrapper, s.withTangents, twoSided, tm, s.mid);
    s.midRef = &s.mid;
    return true;
}

// The order of the checks sets their priority: the hard stops on depth and bisections win over
// every limit, and the maximum length wins over the minimum. The bisection count already includes
// the split being tested.
Outcome test(const SplineSegment& s) {
    const TessellationProperties& p = *s.settings;
    const SplineSample& A = *s.start;
    const SplineSample& M = *s.midRef;
    const SplineSample& B = *s.end;
    if (s.depth > 13) return Outcome::accept;
    if (p.exceedsMaxBisections(s.bisections)) return Outcome::accept;
    if (p.exceedsMaxLength(A.position, B.position)) return Outcome::refine;
    if (s.depth >= 1 && !p.isAtLeastMinLength(A.position, M.position) &&
        !p.isAtLeastMinLength(M.position, B.position))
        return Outcome::accept;
    int d = s.wrapper->degree();
    // Inside a knot interval a curve of degree 1 is straight, so chord and angle tests could find
    // nothing.
    if (d == 1 && s.bisections > 0)
        return s.wrapper->needsSubdivision(p, s.t0, M.t, s.t1) ? Outcome::refine : Outcome::accept;
    double scratch = 0.0;
    if (p.exceedsChordDeviation(A.position, M.position, B.position, 1.0, scratch)) return Outcome::refine;
    // Each half is compared from its own inner sides, so a corner exactly at the middle breakpoint
    // does not count as bending.
    if (s.withTangents && (p.exceedsMaxAngle(A.tangentOut, M.tangentIn, scratch) ||
                           p.exceedsMaxAngle(M.tangentOut, B.tangentIn, scratch)))
        return Outcome::refine;
    // Reached only when length, chord and angle asked for nothing, so this depth stops the
    // wrapper's requests and further probes, not those refinements.
    if (p.getMaxDepth() >= 1 && s.depth >= p.getMaxDepth()) return Outcome::accept;
    if (s.wrapper->needsSubdivision(p, s.t0, M.t, s.t1)) return Outcome::refine;
    // The split was at a breakpoint, and the knot intervals on either side still have to be looked
    // at.
    if (s.bisections == 0) return Outcome::probe;
    // One midpoint can mislead from degree 3 on: a symmetric S-shaped cubic crosses its chord
    // exactly there and seems flat. Degrees 3 to 5 therefore get a second bisection and higher
    // degrees up to four, fewer once the depth reaches 6.
    if (d < 3) return Outcome::accept;
    if (d <= 5 && s.bisections > 1) return Outcome::accept;
    if (d >= 6 && s.bisections > 3) return Outcome::accept;
    if (s.depth >= 6 && s.bisections > 0) return Outcome::accept;
    return Outcome::probe;
}

bool subdivide(SplineSegment& s, SplineSegment& left, SplineSegment& right) {
    if (!split(s, left, right)) return false;
    Outcome outcome = test(s);
    if (outcome == Outcome::accept) return false;
    if (outcome == Outcome::refine) s.start->emitted = s.midRef->emitted = s.end->emitted = true;
    left.t0 = s.t0, left.t1 = s.midRef->t, left.start = s.start, left.end = s.midRef;
    right.t0 = s.midRef->t, right.t1 = s.t1, right.start = s.midRef, right.end = s.end;
    return true;
}

// A child starts as a copy of its parent one level deeper, without samples.
// (A copy, not a cleared record: clearing two records per split was a
// third of the sampling time.)
SplineSegment child_of(const SplineSegment& s) {
    SplineSegment c = s;
    c.depth = s.depth + 1;
    c.start = c.midRef = c.end = nullptr;
    return c;
}

void refineSegment(SplineSegment& s, vn::vector<vnLinear::Point>& points, vn::vector<double>& parameters) {
    // Copy the children before subdivide() fills and marks s.mid. Evaluation does not clear the
    // emitted flag, so a later copy would pass a set mark on to the child's own middle sample.
    SplineSegment left = child_of(s), right = child_of(s);
    if (subdivide(s, left, right)) {
        refineSegment(left, points, parameters);
        refineSegment(right, points, parameters);
        return;
    }
    // Every segment that could mark this sample either encloses this leaf or lies to its left, so
    // the flag is final here.
    if (!s.start->emitted) return;
    if (s.wrapper->dropSameSamples && !parameters.empty() &&
        s.wrapper->isSameSample(parameters.back(), s.start->t))
        return;
    points.push_back(s.start->position);
    parameters.push_back(s.start->t);
}

}  // namespace

bool tessellateCurve(splineWrapper& curve, const TessellationProperties& settings,
                     vn::vector<vnLinear::Point>& points, vn::vector<double>& parameters,
                     vn::vector<double>& breakpoints, vn::vector<int>& multiplicities) {
    points.clear();
    parameters.clear();
    breakpoints.clear();
    multiplicities.clear();
    curve.distinctKnots(breakpoints, multiplicities);
    if (breakpoints.empty()) return true;
    SplineSegment root;
    root.wrapper = &curve;
    root.settings = &settings;
    // Segments keep raw pointers into the caller's vectors, which must not change size while
    // sampling runs.
    root.breakpoints = breakpoints.data();
    root.multiplicities = multiplicities.data();
    root.lo = 0;
    root.hi = breakpoints.size() - 1;
    root.t0 = breakpoints[root.lo];
    root.t1 = breakpoints[root.hi];
    root.withTangents = settings.getMaxAngle() > 0;
    SplineSample start, end;
    evaluate_sample(curve, root.withTangents, false, root.t0, start);
    evaluate_sample(curve, root.withTangents, false, root.t1, end);
    start.emitted = end.emitted = true;
    root.start = &start;
    root.end = &end;
    // A single breakpoint leaves nothing to split, and the output is just the end point.
    if (root.hi > root.lo) refineSegment(root, points, parameters);
    // The exact end of the domain replaces earlier samples that count as the same, though the
    // first point is kept.
    if (curve.dropSameSamples)
        while (points.size() > 1 && curve.isSameSample(parameters.back(), root.t1)) {
            points.pop_back();
            parameters.pop_back();
        }
    points.push_back(end.position);
    parameters.push_back(root.t1);
    return true;
}

bool tessellateSpline(vnNK::nkCompactSpline* spline, const TessellationProperties& settings,
                      vn::vector<vnLinear::Point>& points, vn::vector<double>& parameters,
                      vn::vector<double>& breakpoints, vn::vector<int>& multiplicities) {
    if (!spline || spline->empty() || spline->dim > kMaxDim) {
        // An empty compact spline (a failed fit) has no knots to sample.
        points.clear();
        parameters.clear();
        breakpoints.clear();
        multiplicities.clear();
        return false;
    }
    nkSplineWrapper wrapper(spline);
    return tessellateCurve(wrapper, settings, points, parameters, breakpoints, multiplicities);
}

}  // namespace vnTess
