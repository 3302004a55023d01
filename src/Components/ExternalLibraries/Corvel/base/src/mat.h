// Fixed-size vectors, small square matrices, axis-aligned boxes and a
// two-dimensional array: the value types of the fabrication library.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/error.h"

namespace corvel {

// d components of type T, stored contiguously and nothing else.
template <int d, class T = double>
struct vec_t {
    static_assert(d > 0, "vec_t needs at least one component");
    T v[d]{};

    vec_t() = default;
    // Fill constructor: every component a copy of value.
    explicit vec_t(const T& value) {
        for (int i = 0; i < d; ++i) v[i] = value;
    }
    vec_t(const T& x, const T& y) requires(d == 2) : v{x, y} {}
    vec_t(const T& x, const T& y, const T& z) requires(d == 3) : v{x, y, z} {}

    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }

    // Smallest and largest component.
    T min() const {
        T m = v[0];
        for (int i = 1; i < d; ++i)
            if (v[i] < m) m = v[i];
        return m;
    }
    T max() const {
        T m = v[0];
        for (int i = 1; i < d; ++i)
            if (m < v[i]) m = v[i];
        return m;
    }

    vec_t& operator+=(const vec_t& o) {
        for (int i = 0; i < d; ++i) v[i] += o.v[i];
        return *this;
    }
    vec_t& operator-=(const vec_t& o) {
        for (int i = 0; i < d; ++i) v[i] -= o.v[i];
        return *this;
    }
    vec_t& operator*=(const T& s) {
        for (int i = 0; i < d; ++i) v[i] *= s;
        return *this;
    }
    vec_t& operator/=(const T& s) {
        for (int i = 0; i < d; ++i) v[i] /= s;
        return *this;
    }

    friend vec_t operator+(vec_t a, const vec_t& b) { return a += b; }
    friend vec_t operator-(vec_t a, const vec_t& b) { return a -= b; }
    friend vec_t operator*(vec_t a, const T& s) { return a *= s; }
    friend vec_t operator*(const T& s, vec_t a) { return a *= s; }
    friend vec_t operator/(vec_t a, const T& s) { return a /= s; }
    friend vec_t operator-(const vec_t& a) {
        vec_t r;
        for (int i = 0; i < d; ++i) r.v[i] = -a.v[i];
        return r;
    }
    // Exact component-wise equality (a NaN component equals nothing).
    friend bool operator==(const vec_t& a, const vec_t& b) {
        for (int i = 0; i < d; ++i)
            if (!(a.v[i] == b.v[i])) return false;
        return true;
    }
};

template <int d, class T>
T dot(const vec_t<d, T>& a, const vec_t<d, T>& b) {
    T s = a[0] * b[0];
    for (int i = 1; i < d; ++i) s += a[i] * b[i];
    return s;
}

template <class T>
vec_t<3, T> cross(const vec_t<3, T>& a, const vec_t<3, T>& b) {
    return vec_t<3, T>(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

// The z component of the 3-D cross product of two plane vectors.
template <class T>
T cross(const vec_t<2, T>& a, const vec_t<2, T>& b) {
    return a[0] * b[1] - a[1] * b[0];
}

template <int d, class T>
T sqr_length(const vec_t<d, T>& a) {
    return dot(a, a);
}

template <int d>
double length(const vec_t<d, double>& a) {
    return std::sqrt(dot(a, a));
}

// Component-wise minimum and maximum.
template <int d, class T>
vec_t<d, T> vmin(const vec_t<d, T>& a, const vec_t<d, T>& b) {
    vec_t<d, T> r;
    for (int i = 0; i < d; ++i) r[i] = b[i] < a[i] ? b[i] : a[i];
    return r;
}

template <int d, class T>
vec_t<d, T> vmax(const vec_t<d, T>& a, const vec_t<d, T>& b) {
    vec_t<d, T> r;
    for (int i = 0; i < d; ++i) r[i] = a[i] < b[i] ? b[i] : a[i];
    return r;
}

// d x d matrix of doubles. Read and write it only through (row, column) so
// that no caller depends on the storage order.
template <int d>
class mat_t {
public:
    mat_t() = default;

    static mat_t identity() {
        mat_t m;
        for (int i = 0; i < d; ++i) m(i, i) = 1.0;
        return m;
    }

    // The name the frame checks use.
    static mat_t id() { return identity(); }

    double& operator()(int row, int column) { return m_[row * d + column]; }
    double operator()(int row, int column) const { return m_[row * d + column]; }

    vec_t<d, double> column(int c) const {
        vec_t<d, double> v;
        for (int i = 0; i < d; ++i) v[i] = (*this)(i, c);
        return v;
    }
    void set_column(int c, const vec_t<d, double>& v) {
        for (int i = 0; i < d; ++i) (*this)(i, c) = v[i];
    }

    mat_t transpose() const {
        mat_t t;
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j) t(j, i) = (*this)(i, j);
        return t;
    }

    // Frobenius norm: square root of the sum of the squared entries.
    double norm() const {
        double s = 0;
        for (int i = 0; i < d * d; ++i) s += m_[i] * m_[i];
        return std::sqrt(s);
    }

    double det() const requires(d == 2) {
        return (*this)(0, 0) * (*this)(1, 1) - (*this)(0, 1) * (*this)(1, 0);
    }
    double det() const requires(d == 3) {
        const mat_t& m = *this;
        return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
               m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
               m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    }

    friend mat_t operator+(const mat_t& a, const mat_t& b) {
        mat_t r;
        for (int i = 0; i < d * d; ++i) r.m_[i] = a.m_[i] + b.m_[i];
        return r;
    }
    friend mat_t operator-(const mat_t& a, const mat_t& b) {
        mat_t r;
        for (int i = 0; i < d * d; ++i) r.m_[i] = a.m_[i] - b.m_[i];
        return r;
    }
    friend mat_t operator*(const mat_t& a, const mat_t& b) {
        mat_t r;
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j) {
                double s = 0;
                for (int k = 0; k < d; ++k) s += a(i, k) * b(k, j);
                r(i, j) = s;
            }
        return r;
    }
    friend vec_t<d, double> operator*(const mat_t& a, const vec_t<d, double>& v) {
        vec_t<d, double> r;
        for (int i = 0; i < d; ++i) {
            double s = 0;
            for (int k = 0; k < d; ++k) s += a(i, k) * v[k];
            r[i] = s;
        }
        return r;
    }

    friend bool operator==(const mat_t& a, const mat_t& b) {
        for (int i = 0; i < d * d; ++i)
            if (!(a.m_[i] == b.m_[i])) return false;
        return true;
    }

private:
    double m_[d * d]{};
};

// Inverse of a 2 x 2 matrix; a determinant of exactly 0 fails the check "d".
mat_t<2> inv(const mat_t<2>& m);

// Closed axis-aligned box. The default box is empty (min = +DBL_MAX,
// max = -DBL_MAX), so enlarging it by a point gives exactly that point.
template <int d, class T = double>
struct box_t {
    vec_t<d, T> min;
    vec_t<d, T> max;

    box_t() : min(T(DBL_MAX)), max(T(-DBL_MAX)) {}
    box_t(const vec_t<d, T>& lo, const vec_t<d, T>& hi) : min(lo), max(hi) {}

    bool empty() const {
        for (int i = 0; i < d; ++i)
            if (min[i] > max[i]) return true;
        return false;
    }

    box_t& enlarge(const vec_t<d, T>& p) {
        min = vmin(min, p);
        max = vmax(max, p);
        return *this;
    }
    box_t& enlarge(const box_t& b) {
        min = vmin(min, b.min);
        max = vmax(max, b.max);
        return *this;
    }

    vec_t<d, T> center() const { return (min + max) * T(0.5); }

    // Extent per axis, 0 on every axis for an empty box.
    vec_t<d, T> sizes() const { return empty() ? vec_t<d, T>() : max - min; }

    // Closed containment of another box.
    bool contains(const box_t& o) const {
        for (int i = 0; i < d; ++i)
            if (!(o.min[i] >= min[i] && max[i] >= o.max[i])) return false;
        return true;
    }

    // Euclidean distance from a point, 0 inside or on the border.
    T distance(const vec_t<d, T>& p) const {
        T s = 0;
        for (int i = 0; i < d; ++i) {
            T e = 0;
            if (min[i] - p[i] > 0)
                e = min[i] - p[i];
            else if (p[i] - max[i] > 0)
                e = p[i] - max[i];
            s += e * e;
        }
        return std::sqrt(s);
    }

    // The largest per-axis gap between a point and the box.
    T max_axis_distance(const vec_t<d, T>& p) const {
        T g = 0;
        for (int i = 0; i < d; ++i) {
            T e = 0;
            if (p[i] < min[i])
                e = min[i] - p[i];
            else if (p[i] > max[i])
                e = p[i] - max[i];
            if (e > g) g = e;
        }
        return g;
    }

    // Overlap of two boxes; empty when they do not meet (not checked).
    box_t intersect(const box_t& o) const { return box_t(vmax(min, o.min), vmin(max, o.max)); }
};

// The box of every point of a list of polygons; empty for no points.
box_t<2, double> bounding_box(const std::vector<std::vector<vec_t<2, double>>>& polygons);

template <class T, int n>
struct array_t;

// Two-dimensional array: extents and one flat store; element (i, j) lives at
// flat[i * dims_[1] + j].
template <class T>
struct array_t<T, 2> {
    vec_t<2, int> dims_;
    std::vector<T> flat;

    const vec_t<2, int>& dims() const { return dims_; }

    // Sizes an array that holds nothing yet, filling it with default elements.
    void resize(const vec_t<2, int>& dims) {
        if (!(!flat.size() && dims.min() >= 0))
            assertion_failed("resize", __FILE__, __LINE__, "!flat.size() && dims_.min() >= 0");
        dims_ = dims;
        flat.resize(static_cast<size_t>(dims[0]) * static_cast<size_t>(dims[1]));
    }

    T& operator()(int i, int j) { return flat[static_cast<size_t>(i) * dims_[1] + j]; }
    const T& operator()(int i, int j) const { return flat[static_cast<size_t>(i) * dims_[1] + j]; }
};

}  // namespace corvel
