/*
 * Coordinate arithmetic on plain arrays of doubles, from dot products and linear combinations up
 * to unit vectors, frames, parameter clamping and the distance of two segments. The larger
 * functions build on the small ones: lengths are square roots of the squared forms, and
 * nk_vec3_frame, nk_vec_cross_len and nk_vec_cross_test go through nk_vec_cross. The shared state
 * is the set of tolerance globals, which the functions below read but do not set. Tests for
 * degenerate input depend on them, so they must be filled in first.
 */
#include "Kernel/nk_vec.h"

#include <cmath>

// As globals without initializers these start at zero. With nk_tol_eps_sq still zero, a null
// vector would pass the length test of nk_vec_normalize and be divided by its zero length, giving
// NaN.
double nk_tol_eps;
double nk_tol_eps10;
double nk_tol_eps_sq;
double nk_tol_sqrt_eps;
double nk_tol_1e5;
double nk_tol_1e6;
double nk_tol_1e10;
double nk_tol_1e12;
double nk_tol_1e20;
double nk_sin_half_deg;
double nk_sin2_half_deg;
double nk_cos_half_deg;

// Sizes outside the switch, including 1, take the loop, and n = 0 gives 0. The other scalar
// functions with a switch behave the same way.
double nk_vec_dot(const double* a, const double* b, int n) {
    switch (n) {
        case 2:
            return a[0] * b[0] + a[1] * b[1];
        case 3:
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        case 4:
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

double nk_vec_len2(const double* a, int n) {
    switch (n) {
        case 2:
            return a[0] * a[0] + a[1] * a[1];
        case 3:
            return a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        case 4:
            return a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3];
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * a[i];
    return s;
}

double nk_vec_len(const double* a, int n) { return std::sqrt(nk_vec_len2(a, n)); }

double nk_vec_dist2(const double* a, const double* b, int n) {
    double d0, d1, d2, d3;
    switch (n) {
        case 2:
            d0 = b[0] - a[0], d1 = b[1] - a[1];
            return d0 * d0 + d1 * d1;
        case 3:
            d0 = b[0] - a[0], d1 = b[1] - a[1], d2 = b[2] - a[2];
            return d0 * d0 + d1 * d1 + d2 * d2;
        case 4:
            d0 = b[0] - a[0], d1 = b[1] - a[1], d2 = b[2] - a[2], d3 = b[3] - a[3];
            return d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = b[i] - a[i];
        s += d * d;
    }
    return s;
}

double nk_vec_dist(const double* a, const double* b, int n) { return std::sqrt(nk_vec_dist2(a, b, n)); }

// Sum of the absolute coordinate differences, with no square root: (0, 0) and (3, -4) give 7,
// where nk_vec_dist gives 5.
double nk_vec_dist1(const double* a, const double* b, int n) {
    switch (n) {
        case 2:
            return std::fabs(b[0] - a[0]) + std::fabs(b[1] - a[1]);
        case 3:
            return std::fabs(b[0] - a[0]) + std::fabs(b[1] - a[1]) + std::fabs(b[2] - a[2]);
        case 4:
            return std::fabs(b[0] - a[0]) + std::fabs(b[1] - a[1]) + std::fabs(b[2] - a[2]) +
                   std::fabs(b[3] - a[3]);
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::fabs(b[i] - a[i]);
    return s;
}

double nk_vec_norm1(const double* a, int n) {
    switch (n) {
        case 2:
            return std::fabs(a[0]) + std::fabs(a[1]);
        case 3:
            return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]);
        case 4:
            return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]) + std::fabs(a[3]);
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::fabs(a[i]);
    return s;
}

double nk_vec_sum(const double* a, int n) {
    switch (n) {
        case 2:
            return a[0] + a[1];
        case 3:
            return a[0] + a[1] + a[2];
        case 4:
            return a[0] + a[1] + a[2] + a[3];
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i];
    return s;
}

// Computes (a - b) . c without a temporary array, which nk_point_line_dist uses to project onto a
// line.
double nk_vec_dot_diff(const double* a, const double* b, const double* c, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += (a[i] - b[i]) * c[i];
    return s;
}

double nk_vec_triple(const double* a, const double* b, const double* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

double nk_vec_cross2(const double* a, const double* b) { return a[0] * b[1] - a[1] * b[0]; }

// With n = 2 the vector a is not read and the result is the signed area of b and c. For any other
// n all three must have three coordinates, and a picks the direction in which the cross product is
// measured.
double nk_vec_cross_dim(const double* a, const double* b, const double* c, int n) {
    return n == 2 ? nk_vec_cross2(b, c) : nk_vec_triple(a, b, c);
}

double nk_vec_cross_len(const double* a, const double* b) {
    double c[3];
    nk_vec_cross(a, b, c);
    return nk_vec_len(c, 3);
}

// d must have unit length, since s is used as the distance along the line without dividing by d .
// d. For x = (3, 4, 0), p at the origin and d = (1, 0, 0), s is 3, the rest is (0, 4, 0) and the
// result is 4.
double nk_point_line_dist(const double* x, const double* p, const double* d) {
    double s = nk_vec_dot_diff(x, p, d, 3);
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = x[i] - s * d[i] - p[i];
    return nk_vec_len(r, 3);
}

void nk_vec_copy(const double* src, double* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void nk_vec_zero(double* a, int n) {
    for (int i = 0; i < n; ++i) a[i] = 0.0;
}

void nk_vec_swap(double* a, double* b, int n) {
    for (int i = 0; i < n; ++i) {
        double t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

void nk_vec_negate(const double* src, double* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = -src[i];
}

void nk_vec_add(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void nk_vec_sub(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void nk_vec_mid(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = (a[i] + b[i]) * 0.5;
}

void nk_vec_scale(double s, const double* a, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = s * a[i];
}

void nk_vec_add_scaled(const double* a, double s, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + s * b[i];
}

void nk_vec_sub_scaled(const double* a, double s, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] - s * b[i];
}

void nk_vec_axpy(double s, const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = s * a[i] + b[i];
}

void nk_vec_scale_sub(double s, const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = s * a[i] - b[i];
}

void nk_vec_lin_comb(double s, const double* a, double t, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = s * a[i] + t * b[i];
}

void nk_vec_add2_scaled(const double* p, double s, const double* a, double t, const double* b, double* out,
                        int n) {
    for (int i = 0; i < n; ++i) out[i] = p[i] + s * a[i] + t * b[i];
}

void nk_vec_lin_comb3(double s, const double* a, double t, const double* b, double u, const double* c,
                      double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = s * a[i] + t * b[i] + u * c[i];
}

void nk_vec_add_scaled_inplace(double s, const double* x, double* y, int n) {
    for (int i = 0; i < n; ++i) y[i] += s * x[i];
}

void nk_vec_sub_scaled_inplace(double s, const double* x, double* y, int n) {
    for (int i = 0; i < n; ++i) y[i] -= s * x[i];
}

void nk_vec_mul(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void nk_vec_mul_scaled(double s, const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = s * a[i] * b[i];
}

void nk_vec_cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Arrays here hold n + 1 doubles, the weight last. With n = 2, (2, 4, 2) becomes (1, 2, 2): the
// coordinates are divided and the weight is kept. The weight is not tested for zero.
void nk_vec_from_homog(const double* src, double* dst, int n) {
    // The weight is read before dst[n] is written: dst may be src.
    double w = src[n];
    for (int i = 0; i < n; ++i) dst[i] = src[i] / w;
    dst[n] = w;
}

// The inverse of nk_vec_from_homog: (1, 2, 2) goes back to (2, 4, 2). Here too the weight is read
// first, so src and dst may be the same array.
void nk_vec_to_homog(const double* src, double* dst, int n) {
    double w = src[n];
    for (int i = 0; i < n; ++i) dst[i] = src[i] * w;
    dst[n] = w;
}

// Returns 1 after scaling a to unit length, or 0 when a is too short to have a direction. The test
// works on the squared length, so the square root is taken only for vectors that pass.
int nk_vec_normalize(double* a, int n) {
    double l2 = nk_vec_len2(a, n);
    if (l2 < nk_tol_eps_sq) {
        for (int i = 0; i < n; ++i) a[i] *= 0.0;
        return 0;
    }
    double l = std::sqrt(l2);
    if (n == 3) {
        a[0] /= l;
        a[1] /= l;
        a[2] /= l;
    } else {
        for (int i = 0; i < n; ++i) a[i] /= l;
    }
    return 1;
}

// Unlike nk_vec_normalize, a vector that is too short is copied unscaled rather than zeroed, and
// the result 0 tells the caller. The larger of min and nk_tol_eps is the effective limit.
int nk_vec_unit_copy(const double* src, double* dst, int n, double min) {
    double l = nk_vec_len(src, n);
    if (l < min || l < nk_tol_eps) {
        nk_vec_copy(src, dst, n);
        return 0;
    }
    for (int i = 0; i < n; ++i) dst[i] = src[i] / l;
    return 1;
}

// Builds a right-handed orthonormal frame with u along v, w perpendicular to u, and out = u x w.
// For v = (0, 0, 2) it gives u = (0, 0, 1), w = (1, 0, 0) and out = (0, 1, 0). A v below the
// tolerance sets u to zero and leaves w and out as they were.
void nk_vec3_frame(const double* v, double* u, double* w, double* out) {
    double l2 = nk_vec_len2(v, 3);
    if (l2 < nk_tol_eps_sq) {
        nk_vec_zero(u, 3);
        return;
    }
    double l = std::sqrt(l2);
    for (int k = 0; k < 3; ++k) u[k] = v[k] / l;
    int i = 0;
    if (std::fabs(u[1]) > std::fabs(u[i])) i = 1;
    if (std::fabs(u[2]) > std::fabs(u[i])) i = 2;
    int j = (i + 1) % 3;
    int k = (i + 2) % 3;
    // i is the largest component of a unit vector, so e is at least 1/sqrt(3) and the divisions
    // below cannot blow up.
    double e = std::sqrt(u[i] * u[i] + u[j] * u[j]);
    w[i] = -u[j] / e;
    w[j] = u[i] / e;
    w[k] = 0.0;
    nk_vec_cross(u, w, out);
}

// out gets the cross product in every case. The result is 0 when it is usable, 1 when a is
// negligible beside b, 2 when b is negligible beside a, 3 when both tests hold, as for two null
// vectors, and 4 when the two are nearly parallel or opposed.
int nk_vec_cross_test(const double* a, const double* b, double* out) {
    nk_vec_cross(a, b, out);
    double la = nk_vec_len(a, 3);
    double lb = nk_vec_len(b, 3);
    int small = (la <= nk_tol_eps10 * lb ? 1 : 0) + (lb <= nk_tol_eps10 * la ? 2 : 0);
    if (small) return small;
    // |a x b| = |a| |b| sin(angle), so this compares the sine with nk_tol_sqrt_eps without
    // dividing.
    return la * lb * nk_tol_sqrt_eps >= nk_vec_len(out, 3) ? 4 : 0;
}

// A NaN fails both comparisons and comes out as hi.
double nk_clamp(double x, double lo, double hi) { return x < lo ? lo : (x < hi ? x : hi); }

// A value exactly on a bound counts as being on that side, so 0 means strictly inside. When lo
// equals hi, a value on both gives -1.
int nk_clamp_side(double* t, double lo, double hi) {
    if (*t <= lo) {
        *t = lo;
        return -1;
    }
    if (*t >= hi) {
        *t = hi;
        return 1;
    }
    return 0;
}

// Turns a fraction into a parameter between a and b: a = 2, b = 6 and 0.25 give 3. The value 1e15
// is a marker that is left unchanged and reported with 1, as is a null s.
int nk_lerp_param(double a, double b, double* s) {
    if (!s || *s == 1e15) return 1;
    *s = (1.0 - *s) * a + *s * b;
    return 0;
}

// Brings *t into [a, b] by whole periods; b must be greater than a. On [0, 10], 23 becomes 3 and
// -3 becomes 7, because fmod keeps the sign of its first argument.
void nk_wrap_periodic(double a, double b, double* t) {
    if (*t >= a && *t <= b) return;
    bool beyond = *t >= b;
    double r = std::fmod(*t - a, b - a);
    *t = r < 0.0 ? b + r : a + r;
    // A value that came from above and lands on the seam belongs to the upper end: on [0, 10], 20
    // becomes 10 and not 0, while -10 becomes 0.
    if (beyond && std::fabs(*t - a) <= (b - a) * nk_tol_eps) *t = b;
}

double nk_seg_seg_dist2(const double* p, const double* u, const double* v, const double* n, double a,
                        double b, const double* q, double* st) {
    double w[3], vn[3], un[3];
    nk_vec_sub(q, p, w, 3);
    nk_vec_cross(v, n, vn);
    nk_vec_cross(u, n, un);
    // Crossing with n gives a vector perpendicular to v, so the dot product removes t from s u + t
    // v = w and leaves s; the next line removes s likewise. Parallel u and v would make both
    // divisors zero.
    double s0 = nk_vec_dot(w, vn, 3) / nk_vec_dot(u, vn, 3);
    double t0 = nk_vec_dot(w, un, 3) / nk_vec_dot(v, un, 3);
    double wn = nk_vec_dot(w, n, 3);
    double c = 0.0;
    if (s0 >= 0.0 && s0 <= a && t0 >= 0.0 && t0 <= b) {
        st[0] = s0;
        st[1] = t0;
    } else {
        double d = nk_vec_dot(u, v, 3);
        auto part = [&](double s, double t) {
            // Squared in-plane gap at (s, t), measured from the crossing of the two lines; u and v
            // being unit vectors reduces it to this form.
            double ds = s0 - s, dt = t0 - t;
            return ds * ds + dt * dt + 2.0 * ds * dt * d;
        };
        double s1 = nk_clamp(s0, 0.0, a);
        // With s held at s1, this t minimizes the gap. For u, v, n along x, y, z, p at the origin,
        // a = b = 1 and q = (3, 0.5, 2), s0 = 3 is clamped to 1, t stays 0.5, and the result is 4
        // + 4 = 8.
        double tp = t0 + (s0 - s1) * d;
        double t1 = nk_clamp(tp, 0.0, b);
        c = part(s1, t1);
        st[0] = s1;
        st[1] = t1;
        // If t had to be clamped too, s1 may no longer be best, so the opposite order is tried and
        // the smaller gap wins.
        if (t1 != tp) {
            double t2 = nk_clamp(t0, 0.0, b);
            double s2 = nk_clamp(s0 + (t0 - t2) * d, 0.0, a);
            double c2 = part(s2, t2);
            if (c2 < c) {
                c = c2;
                st[0] = s2;
                st[1] = t2;
            }
        }
    }
    return wn * wn + c;
}

// On entry c is the center of an arc from p to l; on success it is replaced by the middle of the
// shorter arc. For center (0, 0), p = (1, 0) and l = (0, 1) that is about (0.707, 0.707). Opposite
// ends give no direction, so -1 is returned and c is kept.
int nk_arc_midpoint(const double* p, const double* l, double* c) {
    double m[2] = {p[0] + l[0] - 2.0 * c[0], p[1] + l[1] - 2.0 * c[1]};
    double ml = nk_vec_len(m, 2);
    if (ml == 0.0) return -1;
    double r = nk_vec_dist(c, p, 2);
    c[0] += r * m[0] / ml;
    c[1] += r * m[1] / ml;
    return 0;
}
