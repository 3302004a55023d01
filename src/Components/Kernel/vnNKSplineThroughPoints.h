#ifndef VN_NK_SPLINE_THROUGH_POINTS_H
#define VN_NK_SPLINE_THROUGH_POINTS_H

// A B-spline of the given degree through points at the uniform parameters
// 0, 1, ..., n - 1, with first derivatives wanted at the points (zero for
// splineThroughPoints), stored into a compact spline. Form 0 open, 1 closed
// (first control point tied to the last), 2 periodic (needs at least three
// points; the last point then repeats the first). True when the solve
// succeeded; otherwise, and for fewer than two points, a dimension outside
// 1 .. 3 or a derivative list of another length, false with the compact
// spline emptied.

#include "Base/vnLinear.h"
#include "Base/vnVector.h"
#include "Kernel/vnNKCompactSpline.h"

bool splineThroughPoints(int dimension, int degree, int form, const vn::vector<vnLinear::Point>& points,
                         vnNK::nkCompactSpline& spline);
bool splineThroughPointsWithDerivatives(int dimension, int degree, int form,
                                        const vn::vector<vnLinear::Point>& points,
                                        const vn::vector<vnLinear::Vector>& derivatives,
                                        vnNK::nkCompactSpline& spline);

#endif
