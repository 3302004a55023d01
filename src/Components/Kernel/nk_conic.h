#ifndef NK_CONIC_H
#define NK_CONIC_H

// Exact elementary curves (lines and circular arcs as splines), the analysis
// of a quadratic span as a conic, and the tests whether a point lies on a
// curve, which invert lines and conics directly.

struct nk_spline;
struct nk_snode;

enum {
    NK_CONIC_NONE = 0,
    NK_CONIC_LINE = 1,
    NK_CONIC_PARABOLA = 2,
    NK_CONIC_CIRCLE = 3,
    NK_CONIC_ELLIPSE = 4,
    NK_CONIC_HYPERBOLA = 5,
};

// The analysis of the span at a spline's current node; stale for another
// spline or another current node.
struct nk_conic {
    int type;
    int dim;
    nk_spline* spline;
    nk_snode* node;
    double normal[3];
    double P0[4], P1[4], P2[4];
    double e[3], f[3];  // P0 - P1, P2 - P1
    double w0, w1, w2;
    double ee, ef, ff;
    double emf2, epf2;   // |e - f|^2, |e + f|^2
    double v, k;         // w0 w2 / (4 w1^2), 4v - 1
    double g, gden, kg;  // ee ff - ef^2, v |e - f|^2 + ef, k g
    double t0, t1;
    double det;  // ef^2 - ee ff
};

// A straight one-span spline from a to b on the knots [0, |a - b|]; null for
// points closer than 1e-6.
nk_spline* nk_line_spline(const double* a, const double* b, int dim);
// The circular arc from start to end about centre, turning clockwise about
// normal, in up to four rational quadratic pieces joined at double knots.
// status: 0, 1 dimension not 2 or 3, 2 no chord normal or end direction, 3 a
// middle point failed (the spline is still returned).
nk_spline* nk_arc_spline(const double* start, const double* end, const double* centre, const double* normal,
                         double radius, int dim, int* status);
// The arc from a through b to c; status 2 when the points fix no circle.
nk_spline* nk_arc_spline_3pts(const double* a, const double* b, const double* c, int dim, int* status);
// 0, or 1 / 2 a chord bisector failed (centre = a), 3 collinear points, 4
// bisectors that do not meet.
int nk_circle_3pts(const double* a, const double* b, const double* c, int dim, double* centre, double* radius,
                   double* normal);
// Closest points of p + s u and q + t v (unit directions); 1 when parallel.
int nk_lines_closest(const double* p, const double* u, const double* q, const double* v, double* distance,
                     double* p_out, double* q_out, int dim);
// out = the middle of the closest points; 1 when the lines meet within 1e-6.
int nk_lines_meet(const double* p, const double* u, const double* q, const double* v, double* out, int dim);
// |a - x| + |x - b| for x the middle point of the piece a, m, b of middle
// weight w.
double nk_conic_chord_length(const double* a, const double* m, const double* b, double w, int dim);
int nk_conic_analyse(nk_spline* spline, nk_conic* record);
int nk_spline_conic_type(nk_spline* spline);
// 1 with centre, radius and normal for a circular span, else 0.
int nk_conic_circle(nk_spline* spline, nk_conic* record, double* centre, double* radius, double* normal);

// Point on a curve -------------------------------------------------------------

int nk_line_point_param(nk_spline* spline, const double* point, double* t, double tol);
int nk_bez_point_param(nk_spline* spline, const double* point, double* t, double tol2);
// *error 1 for a spline that is not quadratic. The record (local when null) is
// rebuilt when it was made for another spline or current node.
int nk_conic_point_param(nk_spline* spline, nk_conic* record, const double* point, double* t, double tol,
                         int* error);
int nk_spline_point_param(nk_spline* spline, const double* point, double* t, double tol, int* error);
// Near the end A of a conic arc heading for B; out: fraction along A-B, the
// rational segment's parameter there, the refined parameter. 0 refined, 1 at
// A, 2 at B, 3 degenerate.
int nk_conic_end_refine(int dim, const double* point, const double* a, const double* b, double wa, double wb,
                        double wc, const double* c, const double* edge, double* out);
int nk_conics_point_param(const nk_conic* records, int count, const double* point, double* t, double tol);
// The middle control point and weight of the circular arc from s to e about
// c (three coordinates each); *error 1 when the tangents meet at the centre.
void nk_arc_middle(const double* s, const double* e, const double* c, double* middle, double* weight,
                   int* error);

#endif
