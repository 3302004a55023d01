#include "Kernel/vnNKSplineThroughPoints.h"

#include "Kernel/nk_interp.h"
#include "Kernel/nk_spline.h"
#include "Kernel/vnNKShared.h"

namespace {

void coords(const vnLinear::Point& p, double* out) { out[0] = p.x, out[1] = p.y, out[2] = p.z; }
void coords(const vnLinear::Vector& v, double* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

}  // namespace

bool splineThroughPoints(int dimension, int degree, int form, const vn::vector<vnLinear::Point>& points,
                         vnNK::nkCompactSpline& spline) {
    vn::vector<vnLinear::Vector> derivatives;
    for (int i = 0; i < points.size(); ++i) derivatives.push_back(vnLinear::Vector{});
    return splineThroughPointsWithDerivatives(dimension, degree, form, points, derivatives, spline);
}

bool splineThroughPointsWithDerivatives(int dimension, int degree, int form,
                                        const vn::vector<vnLinear::Point>& points,
                                        const vn::vector<vnLinear::Vector>& derivatives,
                                        vnNK::nkCompactSpline& spline) {
    int n = points.size();
    if (n < 2 || dimension < 1 || dimension > 3 || degree < 1 || derivatives.size() != n ||
        (form != 0 && form != 1 && form != 2)) {
        spline.setSpline(nullptr);
        return false;
    }
    // Control points start at zero (the constructor leaves them so): they are
    // the stay conditions' targets when those are needed.
    vnNK::NKSharedHandle<nk_spline> handle(
        nk_spline_create(dimension, nullptr, nullptr, 0, degree, n - 1, 0, form, 1));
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
        coords(derivatives[i], value);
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
