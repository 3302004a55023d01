#include "Kernel/vnNKSplineThroughPoints.h"

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_interp.h"
#include "Kernel/nk_sparse.h"
#include "Kernel/nk_spline.h"

#include <cstring>

namespace {

void coords(const vnLinear::Point& p, double* out) { out[0] = p.x, out[1] = p.y, out[2] = p.z; }
void coords(const vnLinear::Vector& v, double* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

// The kernel spline the fit solves for lives only until its compact copy is
// taken, and nothing frees or relinks its nodes meanwhile: nodes, control
// points and knots come from one block instead of three heap blocks per node.
// A large block outlives the fit in the sparse module's array cache.
// Integer knots 0 .. spans on the nodes from node0, the knot-only nodes
// sharing the end knots (periodic: continuing the step), control points 0.
class FitSpline {
public:
    FitSpline(int dim, int degree, int spans, int form) {
        spline = nk_spline_new_bare(dim, nullptr, nullptr, 0, degree, spans, 0, form);
        if (!spline) return;
        int lead = degree - 1;
        int points = degree + spans;
        int count = lead + points;
        bytes = sizeof(nk_snode) * static_cast<std::size_t>(count) +
                sizeof(double) * static_cast<std::size_t>(points * dim + count);
        block = nk_mat_array_take(bytes);
        if (!block) {
            nk_spline_free(&spline);
            return;
        }
        auto* nodes = static_cast<nk_snode*>(block);
        auto* pw = reinterpret_cast<double*>(nodes + count);
        double* knots = pw + points * dim;
        std::memset(pw, 0, sizeof(double) * static_cast<std::size_t>(points * dim));
        for (int i = 0; i < count; ++i) {
            nk_snode& node = nodes[i];
            node.prev = i > 0 ? &nodes[i - 1] : nullptr;
            node.next = i + 1 < count ? &nodes[i + 1] : nullptr;
            int j = i - lead;  // the index from node0
            node.Pw = j >= 0 && j < points ? pw + j * dim : nullptr;
            knots[i] = j;
            bool own = form == 2 || (j >= 0 && j <= spans);
            node.t = own ? &knots[i] : j < 0 ? &knots[lead] : &knots[lead + spans];
        }
        spline->node0 = spline->node = &nodes[lead];
        spline->noden = &nodes[lead + spans];
    }
    ~FitSpline() {
        if (spline) {
            // The record alone goes back through the kernel; the nodes with the block.
            spline->node0 = spline->noden = spline->node = nullptr;
            nk_spline_free(&spline);
        }
        nk_mat_array_give(block, bytes);
    }
    FitSpline(const FitSpline&) = delete;
    FitSpline& operator=(const FitSpline&) = delete;
    nk_spline* get() const { return spline; }

private:
    nk_spline* spline = nullptr;
    void* block = nullptr;
    std::size_t bytes = 0;
};

// Derivatives null: zero at every point.
bool fit(int dimension, int degree, int form, const vn::vector<vnLinear::Point>& points,
         const vn::vector<vnLinear::Vector>* derivatives, vnNK::nkCompactSpline& spline) {
    int n = points.size();
    if (n < 2 || dimension < 1 || dimension > 3 || degree < 1 || (derivatives && derivatives->size() != n) ||
        (form != 0 && form != 1 && form != 2)) {
        spline.setSpline(nullptr);
        return false;
    }
    // Control points start at zero: they are the stay conditions' targets
    // when those are needed.
    FitSpline handle(dimension, degree, n - 1, form);
    nk_spline* s = handle.get();
    if (!s) {
        spline.setSpline(nullptr);
        return false;
    }
    int status = 0;
    nk_interp* solver = nk_interp_new(s, NK_INTERP_SCALAR, &status);
    int error = status;
    int object = nk_interp_object_index(solver, s);
    if (error == 0 && form == 1) nk_interp_tie_ends(solver, object, 0, 1, &status);
    if (error == 0 && form == 2 && n >= 3) nk_interp_periodic(solver, object, 0, &status);
    if (error == 0) {
        nk_interp_finalize(solver, &status);
        error = status;
    }
    int room = error == 0 ? nk_interp_capacity(solver) : 0;
    double value[3];
    auto point_at = [&](nk_snode* node, int i) {
        double t = *node->t;
        coords(points[i], value);
        nk_interp_add_point(solver, value, object, &t, &status);
        if (status > 0) error = status;
        room -= dimension;
    };
    auto derivative_at = [&](nk_snode* node, int i) {
        double t = *node->t;
        const int order[1] = {1};
        if (derivatives)
            coords((*derivatives)[i], value);
        else
            value[0] = value[1] = value[2] = 0.0;
        nk_interp_add_condition(solver, 1.0, value, object, &t, order, &status);
        if (status > 0) error = status;
        room -= dimension;
    };
    if (error == 0) {
        nk_snode* node = s->node0;
        point_at(node, 0);
        for (int i = 1; i <= n - 2 && error == 0; ++i) point_at(node = node->next, i);
        if (form == 0 && error == 0) point_at(s->noden, n - 1);
        if (room > 0 && error == 0) derivative_at(s->node0, 0);
        if (room > 0 && error == 0 && form == 0) derivative_at(s->noden, n - 1);
        node = s->node0;
        for (int i = 1; i <= n - 2 && room > 0 && error == 0; ++i) derivative_at(node = node->next, i);
        if (room > 0 && error == 0) {
            nk_interp_add_stay(solver, object, 1.0, &status);
            if (status > 0) error = status;
        }
    }
    if (error == 0) {
        nk_interp_solve(solver, &status);
        error = status;
    }
    nk_interp_free(&solver, &status);
    // A failed fit leaves no half-set spline behind.
    spline.setSpline(error == 0 ? s : nullptr);
    return error == 0;
}

}  // namespace

bool splineThroughPoints(int dimension, int degree, int form, const vn::vector<vnLinear::Point>& points,
                         vnNK::nkCompactSpline& spline) {
    return fit(dimension, degree, form, points, nullptr, spline);
}

bool splineThroughPointsWithDerivatives(int dimension, int degree, int form,
                                        const vn::vector<vnLinear::Point>& points,
                                        const vn::vector<vnLinear::Vector>& derivatives,
                                        vnNK::nkCompactSpline& spline) {
    return fit(dimension, degree, form, points, &derivatives, spline);
}
