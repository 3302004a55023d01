/*
 * Small vector and geometry helpers: closeness and parallelism tests on plain double arrays,
 * linear and quadratic solvers, triangle normals, a projective point transform, and the linking of
 * derivative vectors into short lists and grids. Results go to arrays the caller supplies.
 * Degenerate cases are told through return codes whose meaning changes from function to function,
 * so read each one before testing for zero. The list and grid builders store the caller's pointers
 * rather than copies, so the vectors must outlive the nodes.
 */
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_vec.h"

#include <cmath>

double nk_tol_dist_loose;

// The within-tolerance tests run a sum up from minus the limit and stop as
// soon as it passes 0: inclusive, and quick on far-apart vectors.

int nk_vec_within(const double* a, const double* b, double d, int n) {
    // Squaring drops the sign of d, so a negative distance acts like its absolute value.
    double s = -(d * d);
    for (int i = 0; i < n; ++i) {
        double e = a[i] - b[i];
        s += e * e;
        if (s > 0.0) return 0;
    }
    return 1;
}

int nk_vec_within_l1(const double* a, const double* b, double d, int n) {
    double s = -d;
    for (int i = 0; i < n; ++i) {
        s += std::fabs(a[i] - b[i]);
        if (s > 0.0) return 0;
    }
    return 1;
}

// limit2 is already squared, unlike the d of nk_vec_within: for a distance of 0.1 pass 0.01.
int nk_vec_near(const double* a, const double* b, double limit2, int n) {
    double s = -limit2;
    for (int i = 0; i < n; ++i) {
        double e = a[i] - b[i];
        s += e * e;
        if (s > 0.0) return 0;
    }
    return 1;
}

int nk_vec_equal(const double* a, const double* b, int n) {
    double d = 0.0, m = 0.0;
    for (int i = 0; i < n; ++i) {
        double e = a[i] - b[i];
        d += e * e;
        m += a[i] * a[i] + b[i] * b[i];
    }
    double floor = static_cast<double>(n) * n;
    // Relative for long vectors, absolute for short ones: with n = 3 the bound never falls below 9
    // * nk_tol_eps, so two nearly null vectors still compare equal.
    return d <= nk_tol_eps * (m > floor ? m : floor) ? 1 : 0;
}

int nk_vec_is_small(const double* a, double d, int n) {
    double s = -(d * d);
    for (int i = 0; i < n; ++i) {
        s += a[i] * a[i];
        if (s > 0.0) return 0;
    }
    return 1;
}

int nk_vec_is_small2(const double* a, double limit2, int n) {
    double s = -limit2;
    for (int i = 0; i < n; ++i) {
        s += a[i] * a[i];
        if (s > 0.0) return 0;
    }
    return 1;
}

int nk_vec_parallel(const double* a, const double* b, int n) {
    double la = nk_vec_len(a, n), lb = nk_vec_len(b, n);
    // A negligible a gives 3, a negligible b gives 2, and two null vectors give 3. Both tests must
    // precede the division by la * lb.
    if (lb * nk_tol_eps >= la) return 3;
    if (la * nk_tol_eps >= lb) return 2;
    double c = nk_vec_dot(a, b, n) / (la * lb);
    // For a small angle, 1 - cos is about half the squared sine, hence the halved constant.
    if (c >= 1.0 - nk_sin2_half_deg / 2.0) return 1;
    if (c <= nk_sin2_half_deg / 2.0 - 1.0) return -1;
    return 0;
}

int nk_sign_tol(double x, double t) { return x > t ? 1 : (x < -t ? -1 : 0); }

int nk_solve2x2(double* out, double a11, double a12, double b1, double a21, double a22, double b2) {
    double det = a11 * a22 - a12 * a21;
    double x = b1 * a22 - a12 * b2;
    double y = a11 * b2 - b1 * a21;
    // Cramer's rule, with the size test before the division: det = 0 makes the limit 0, which the
    // strict comparison cannot pass. For 2x + y = 5 and x + 3y = 10, det is 5, x is 5 and y is 15,
    // so out becomes 1, 3.
    double limit = 1e10 * std::fabs(det);
    if (std::fabs(x) < limit && std::fabs(y) < limit) {
        out[0] = x / det;
        out[1] = y / det;
        return 1;
    }
    out[0] = out[1] = 0.0;
    return 0;
}

int nk_tangent_coords(const double* p, const double* q, const double* r, const double* s, double* out) {
    double d[3];
    nk_vec_sub(p, q, d, 3);
    double A = nk_vec_dot(r, r, 3), B = nk_vec_dot(r, s, 3), C = nk_vec_dot(d, r, 3);
    double D = nk_vec_dot(s, s, 3), E = nk_vec_dot(d, s, 3);
    // Normal equations of the least-squares fit of out[0] * r + out[1] * s to d; G is 0 when r and
    // s are parallel.
    double G = A * D - B * B;
    double X = C * D - B * E, Y = A * E - C * B;
    double limit = 1e10 * std::fabs(G);
    if (std::fabs(X) < limit && std::fabs(Y) < limit) {
        out[0] = X / G;
        out[1] = Y / G;
        return 1;
    }
    out[0] = out[1] = 0.0;
    // Without two independent directions the longer vector alone is fitted and the other
    // coefficient stays 0; if both are tiny there is nothing to fit.
    if (A <= nk_tol_eps10 && D <= nk_tol_eps10) return 0;
    if (A > D)
        out[0] = C / A;
    else
        out[1] = E / D;
    return 1;
}

int nk_quadratic_roots(double a, double b, double c, double* out) {
    double eps = nk_tol_eps;
    if (std::fabs(a) < (std::fabs(b) + std::fabs(c) + eps) * eps) {
        // -1 means that all three coefficients are negligible and every x is a solution; 0 means
        // no root.
        if (std::fabs(b) < (std::fabs(c) + eps) * eps) return std::fabs(c) < eps ? -1 : 0;
        out[0] = -c / b;
        return 1;
    }
    double disc = b * b - 4.0 * a * c;
    if (disc > 0.0) {
        double root = std::sqrt(disc);
        // b and the root are combined with equal signs to avoid cancellation, and the other root
        // follows from the product c / a. For x^2 - 3x + 2, q is -4, x1 is 2 and x2 is 1.
        double q = b > 0.0 ? b + root : b - root;
        double x1 = q / (-2.0 * a);
        double x2 = c / (a * x1);
        out[0] = x1 < x2 ? x1 : x2;
        out[1] = x1 < x2 ? x2 : x1;
        return 2;
    }
    // A discriminant just below zero still counts as a double root.
    if (std::sqrt(std::fabs(disc)) <= nk_tol_eps10 * std::fabs(a)) {
        out[0] = -b / (2.0 * a);
        return 1;
    }
    return 0;
}

int nk_pts_coplanar(const double* p, const double* q, const double* r, const double* s) {
    double e1[3], e2[3], n[3], d[3];
    nk_vec_sub(p, q, e1, 3);
    nk_vec_sub(r, q, e2, 3);
    nk_vec_cross(e1, e2, n);
    // Collinear p, q and r span no single plane, so there is always one through s as well.
    if (nk_vec_len2(n, 3) <= nk_tol_eps * nk_tol_eps) return 1;
    nk_vec_normalize(n, 3);
    nk_vec_sub(s, q, d, 3);
    return std::fabs(nk_vec_dot(d, n, 3)) < nk_tol_1e6 ? 1 : 0;
}

int nk_tri_normal(const double* p, const double* q, const double* r, int n, double* normal) {
    double e1[3] = {p[0] - q[0], p[1] - q[1], n == 3 ? p[2] - q[2] : 0.0};
    double e2[3] = {r[0] - q[0], r[1] - q[1], n == 3 ? r[2] - q[2] : 0.0};
    if (n == 2) {
        double c = e1[0] * e2[1] - e1[1] * e2[0];
        normal[0] = normal[1] = 0.0;
        normal[2] = c >= 0.0 ? 1.0 : -1.0;
        return std::fabs(c) < nk_tol_eps ? 1 : 0;
    }
    nk_vec_cross(e1, e2, normal);
    if (nk_vec_normalize(normal, 3)) return 0;
    const double* base = nk_vec_len2(e1, 3) <= nk_tol_eps * nk_tol_eps ? e2 : e1;
    double u[3], w[3], out[3];
    nk_vec3_frame(base, u, w, out);
    if (nk_vec_len2(u, 3) != 0.0) {
        nk_vec_copy(w, normal, 3);
        if (nk_vec_normalize(normal, 3)) return 1;
        nk_vec_copy(out, normal, 3);
        if (nk_vec_normalize(normal, 3)) return 1;
    }
    normal[0] = normal[1] = 0.0;
    normal[2] = 1.0;
    return 1;
}

nk_snode* nk_deriv_list2(nk_snode* n0, nk_snode* n1, double* v0, double* v1) {
    n0->prev = nullptr;
    n0->next = n1;
    n0->Pw = v0;
    n1->prev = n0;
    n1->next = nullptr;
    n1->Pw = v1;
    return n0;
}

nk_snode* nk_deriv_list3(nk_snode* n0, nk_snode* n1, nk_snode* n2, double* v0, double* v1, double* v2) {
    nk_deriv_list2(n0, n1, v0, v1);
    n1->next = n2;
    n2->prev = n1;
    n2->next = nullptr;
    n2->Pw = v2;
    return n0;
}

namespace {

void grid_node(nk_srf_node* node, nk_srf_node* uprev, nk_srf_node* unext, nk_srf_node* vprev,
               nk_srf_node* vnext, double* vector) {
    node->uprev = uprev;
    node->unext = unext;
    node->vprev = vprev;
    node->vnext = vnext;
    node->Pw = vector;
}

}  // namespace

nk_srf_node* nk_deriv_grid1(nk_srf_node* s, nk_srf_node* su, nk_srf_node* sv, double* vs, double* vsu,
                            double* vsv) {
    grid_node(s, nullptr, su, nullptr, sv, vs);
    grid_node(su, s, nullptr, nullptr, nullptr, vsu);
    grid_node(sv, nullptr, nullptr, s, nullptr, vsv);
    return s;
}

nk_srf_node* nk_deriv_grid2(nk_srf_node* s, nk_srf_node* su, nk_srf_node* sv, nk_srf_node* suu,
                            nk_srf_node* suv, nk_srf_node* svv, double* vs, double* vsu, double* vsv,
                            double* vsuu, double* vsuv, double* vsvv) {
    grid_node(s, nullptr, su, nullptr, sv, vs);
    grid_node(su, s, suu, nullptr, suv, vsu);
    grid_node(suu, su, nullptr, nullptr, nullptr, vsuu);
    // The mixed node is reached both from su along v and from sv along u, so either walk finds the
    // same vector.
    grid_node(sv, nullptr, suv, s, svv, vsv);
    grid_node(suv, sv, nullptr, su, nullptr, vsuv);
    grid_node(svv, nullptr, nullptr, sv, nullptr, vsvv);
    return s;
}

int nk_xform_point(double** m, const double* p, double* out, int n, int count) {
    // out must not overlap p, since later rows and the divisor still read p. m needs count + 1
    // rows of n + 1 entries, the last column being the translation.
    for (int i = 0; i < count; ++i) out[i] = nk_vec_dot(m[i], p, n) + m[i][n];
    double divisor = nk_vec_dot(m[count], p, n) + m[count][n];
    if (divisor == 0.0) return -1;
    for (int i = 0; i < count; ++i) out[i] /= divisor;
    return 0;
}
