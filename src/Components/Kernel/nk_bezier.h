#ifndef NK_BEZIER_H
#define NK_BEZIER_H

// One span of a spline as a one-span spline in Bezier form, and one-span
// splines between Bezier (curve types 103, 104) and power form (101, 102).
// Power coefficients are in the span's normalised variable s in [0, 1].

#include "Kernel/nk_spline.h"

// The span at the spline's current node in Bezier form, written into target
// (which must have the spline's degree, dimension and point width) or into a
// pooled spline when target is null. Rational flag of the result: 1 for a
// Cartesian source, -1 for a homogeneous one, 0 otherwise; its domain is the
// span's. Null for a null spline, no current node or successor, no spans, an
// empty span or a target of another shape. The spline is never changed.
nk_spline* nk_spline_span_bezier(nk_spline* spline, nk_spline* target);
// In place, power form to Bezier form: type 104 from 102, else 103, then
// Cartesian weights and the type reclassified (nk_spline_classify).
nk_spline* nk_spline_power_to_bezier(nk_spline* spline);
// In place, Bezier form to power form: type 102 from 104, else 101; a
// rational spline becomes homogeneous (flag -1). Knots are not changed.
nk_spline* nk_spline_bezier_to_power(nk_spline* spline);
// nk_spline_span_bezier then nk_spline_bezier_to_power; *status is 0, or -1
// when null is returned (a pooled target taken here then goes back).
nk_spline* nk_spline_span_power(nk_spline* spline, nk_spline* target, int* status);

// The curve type from the shape, stored and returned: 1 a one-span line, 2 a
// one-span quadratic that is polynomial or has w0 w2 = w1^2, 4 (w0 w2 > w1^2)
// or 5 (less) for other rational ones, else 0. A spline with a custom
// evaluator keeps its type.
int nk_spline_classify(nk_spline* spline);

#endif
