#include "Kernel/nk_srf_sample.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_surface.h"

#include <algorithm>
#include <vector>

namespace {

enum { MAX_SAMPLE_DIM = 16 };

bool exceeds(const nk_box* box, int dim, const nk_sample_limits* limits) {
    if (!limits) return false;
    for (int i = 0; i < dim; ++i) {
        if (limits->lower_flags && limits->lower_flags[i] && box->min[i] < limits->lower[i]) return true;
        if (limits->upper_flags && limits->upper_flags[i] && box->max[i] > limits->upper[i]) return true;
    }
    return false;
}

// Samples (u, v) into the box; the largest move of a side.
double take(nk_surface* s, double u, double v, int dim, nk_surface_fn f, void* data, nk_box* box,
            bool start) {
    double p[MAX_SAMPLE_DIM];
    if (f)
        f(s, u, v, data, p);
    else
        nk_srf_eval_point(u, v, s, p);
    double moved = 0.0;
    for (int i = 0; i < dim; ++i) {
        if (start) {
            box->min[i] = box->max[i] = p[i];
            continue;
        }
        if (p[i] < box->min[i]) {
            moved = std::max(moved, box->min[i] - p[i]);
            box->min[i] = p[i];
        }
        if (p[i] > box->max[i]) {
            moved = std::max(moved, p[i] - box->max[i]);
            box->max[i] = p[i];
        }
    }
    return moved;
}

void pad(nk_box* box, int dim, double d) {
    for (int i = 0; i < dim; ++i) {
        box->min[i] -= d;
        box->max[i] += d;
    }
}

double at(double a, double b, int i, int n) { return ((n - i) * a + i * b) / n; }

// Distinct knot values of the domain along the bottom row (u) or left column.
std::vector<double> breaks(const nk_surface* s, bool along_v) {
    std::vector<double> out;
    for (nk_srf_node* n = s->node0; n; n = along_v ? n->vnext : n->unext) {
        const double x = along_v ? *n->v : *n->u;
        if (out.empty() || x != out.back()) out.push_back(x);
        if ((along_v ? n->v : n->u) == (along_v ? s->noden->v : s->noden->u)) break;
    }
    return out;
}

}  // namespace

int nk_srf_sample_point(nk_surface* surface, double u, double v, int dim, nk_surface_fn f, void* data,
                        nk_box* box, int start, int check, const nk_sample_limits* limits) {
    if (dim < 1 || dim > MAX_SAMPLE_DIM) return 0;
    take(surface, u, v, dim, f, data, box, start != 0);
    return check && exceeds(box, dim, limits) ? 1 : 0;
}

int nk_srf_sample_box_pass(nk_surface* surface, double ua, double va, double ub, double vb, int n, int dim,
                           nk_surface_fn f, void* data, nk_box* box, double* growth, int check,
                           const nk_sample_limits* limits) {
    *growth = 0.0;
    if (dim < 1 || dim > MAX_SAMPLE_DIM || n < 1) return 0;
    for (int i = 0; i <= n; ++i) {
        const bool all = i % 2 == 1 || n == 2;
        for (int j = all ? 0 : 1; j <= n; j += all ? 1 : 2) {
            *growth = std::max(*growth,
                               take(surface, at(ua, ub, i, n), at(va, vb, j, n), dim, f, data, box, false));
            if (check && exceeds(box, dim, limits)) return 1;
        }
    }
    return 0;
}

int nk_srf_sample_box(nk_surface* surface, double ua, double va, double ub, double vb, int dim,
                      nk_surface_fn f, void* data, double tol, nk_box* box, int check,
                      const nk_sample_limits* limits) {
    if (dim < 1 || dim > MAX_SAMPLE_DIM) return 0;
    auto sample = [&](double u, double v, bool start) {
        take(surface, u, v, dim, f, data, box, start);
        return check && exceeds(box, dim, limits);
    };
    if (sample(0.5 * (ua + ub), 0.5 * (va + vb), true)) return 1;
    // The border: both v sides at sixths of u, the inner sixths of both u sides.
    for (int k = 0; k <= 6; ++k)
        if (sample(at(ua, ub, k, 6), va, false)) return 1;
    for (int k = 1; k < 6; ++k)
        if (sample(ub, at(va, vb, k, 6), false)) return 1;
    for (int k = 0; k <= 6; ++k)
        if (sample(at(ua, ub, k, 6), vb, false)) return 1;
    for (int k = 1; k < 6; ++k)
        if (sample(ua, at(va, vb, k, 6), false)) return 1;
    double growth = 0.0;
    for (int n : {4, 8}) {
        if (nk_srf_sample_box_pass(surface, ua, va, ub, vb, n, dim, f, data, box, &growth, check, limits))
            return 1;
        if (growth <= 0.5 * tol) {
            pad(box, dim, std::max(growth, 0.1 * tol));
            return 0;
        }
    }
    pad(box, dim, 2.0 * growth);
    return 0;
}

int nk_srf_sampled_box(nk_surface* surface, int which, nk_box* box) {
    if (!surface || !surface->node0 || !surface->noden) return 1;
    const int dim = surface->dim;
    if (dim < 1 || dim > MAX_SAMPLE_DIM) return 1;
    if (which == 1) {
        nk_srf_node* n = surface->node ? surface->node : surface->node0;
        if (!n->unext || !n->vnext) return 1;
        nk_srf_sample_box(surface, *n->u, *n->v, *n->unext->u, *n->vnext->v, dim, nullptr, nullptr, 1e-6, box,
                          0, nullptr);
        return 0;
    }
    const std::vector<double> us = breaks(surface, false), vs = breaks(surface, true);
    double lo[MAX_SAMPLE_DIM], hi[MAX_SAMPLE_DIM];
    nk_box part{lo, hi};
    bool any = false;
    for (std::size_t j = 0; j + 1 < vs.size(); ++j)
        for (std::size_t i = 0; i + 1 < us.size(); ++i) {
            nk_srf_sample_box(surface, us[i], vs[j], us[i + 1], vs[j + 1], dim, nullptr, nullptr, 1e-6,
                              any ? &part : box, 0, nullptr);
            if (any) nk_box_merge(box, &part, box, dim);
            any = true;
        }
    return any ? 0 : 1;
}
