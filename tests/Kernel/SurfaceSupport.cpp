#include "SurfaceSupport.h"

#include <cmath>

namespace kt {

nk_surface* make_surface(int dim, int mu, int mv, const std::vector<double>& uk,
                         const std::vector<double>& vk,
                         const std::vector<std::vector<std::vector<double>>>& points, int rat, bool share) {
    int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    int nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    nk_surface* s = nk_srf_new(dim, 0, mu, mv, nu, nv, rat, rat, 0, 0);
    if (!s) return nullptr;
    nk_srf_node* first = nk_srf_first_node(s);
    std::size_t i = 0;
    for (nk_srf_node* col = first; col; col = col->unext, ++i) {
        double* d = col->uprev && share && uk[i] == uk[i - 1] ? col->uprev->u : nk_alloc_doubles(1);
        if (!d) {
            nk_srf_free(&s);
            return nullptr;
        }
        *d = uk[i];
        for (nk_srf_node* n = col; n; n = n->vnext) n->u = d;
    }
    std::size_t j = 0;
    for (nk_srf_node* row = first; row; row = row->vnext, ++j) {
        double* d = row->vprev && share && vk[j] == vk[j - 1] ? row->vprev->v : nk_alloc_doubles(1);
        if (!d) {
            nk_srf_free(&s);
            return nullptr;
        }
        *d = vk[j];
        for (nk_srf_node* n = row; n; n = n->unext) n->v = d;
    }
    int w = dim + (rat != 0 ? 1 : 0);
    nk_srf_node* row = s->node0;
    for (const auto& line : points) {
        nk_srf_node* n = row;
        for (const auto& p : line) {
            for (int k = 0; k < w; ++k) n->Pw[k] = p[static_cast<std::size_t>(k)];
            n = n->unext;
        }
        row = row->vnext;
    }
    return s;
}

std::vector<std::vector<std::vector<double>>> grid_points(int cols, int rows, int dim, int rat) {
    std::vector<std::vector<std::vector<double>>> out(static_cast<std::size_t>(rows));
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            std::vector<double> p;
            for (int k = 0; k < dim; ++k)
                p.push_back(k == 0 ? i : k == 1 ? j : std::sin(i + 2.0 * j + k) + 0.1 * k);
            if (rat != 0) {
                double w = 1.0 + ((i + j) % 3) / 4.0;
                if (rat == -1)
                    for (auto& v : p) v *= w;
                p.push_back(w);
            }
            out[static_cast<std::size_t>(j)].push_back(p);
        }
    }
    return out;
}

std::vector<std::vector<std::vector<double>>> flat_grid_points(int cols, int rows, int dim, int rat) {
    auto out = grid_points(cols, rows, dim, rat);
    for (auto& row : out)
        for (auto& p : row) {
            double w = rat == -1 ? p[static_cast<std::size_t>(dim)] : 1.0;
            for (int k = 2; k < dim; ++k) p[static_cast<std::size_t>(k)] = 0.1 * k * w;
        }
    return out;
}

namespace {

template <typename Step, typename Knot>
std::vector<std::pair<int, double>> runs(nk_srf_node* from, Step step, Knot knot) {
    std::vector<std::pair<int, double>> out;
    const double* previous = nullptr;
    for (nk_srf_node* n = from; n; n = step(n)) {
        if (!out.empty() && knot(n) == previous)
            ++out.back().first;
        else
            out.push_back({1, knot(n) ? *knot(n) : NAN});
        previous = knot(n);
    }
    return out;
}

}  // namespace

std::vector<std::pair<int, double>> u_runs(const nk_surface* s) {
    return runs(
        nk_srf_first_node(s), [](nk_srf_node* n) { return n->unext; }, [](nk_srf_node* n) { return n->u; });
}

std::vector<std::pair<int, double>> v_runs(const nk_surface* s) {
    return runs(
        nk_srf_first_node(s), [](nk_srf_node* n) { return n->vnext; }, [](nk_srf_node* n) { return n->v; });
}

bool knots_shared_by_lines(const nk_surface* s) {
    nk_srf_node* first = nk_srf_first_node(s);
    for (nk_srf_node* row = first; row; row = row->vnext) {
        nk_srf_node* bottom = first;
        for (nk_srf_node* n = row; n; n = n->unext, bottom = bottom->unext)
            if (!bottom || n->u != bottom->u || n->v != row->v) return false;
    }
    return true;
}

}  // namespace kt
