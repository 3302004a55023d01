// Knot vectors of surfaces: integer knots for new nets, splines that carry a
// surface's knots, and the clean-up of nets whose knots were filled one double
// per column and row.

#include "Kernel/nk_spline.h"
#include "Kernel/nk_surface.h"

#include <cmath>

namespace {

// One direction of the net: u walks the bottom row along unext and a column
// along vnext; v walks the left column along vnext and a row along unext.
struct Direction {
    bool u;
    nk_srf_node* step(nk_srf_node* n) const { return u ? n->unext : n->vnext; }
    nk_srf_node* back(nk_srf_node* n) const { return u ? n->uprev : n->vprev; }
    nk_srf_node* across(nk_srf_node* n) const { return u ? n->vnext : n->unext; }
    double*& knot(nk_srf_node* n) const { return u ? n->u : n->v; }
    int degree(const nk_surface* s) const { return u ? s->mu : s->mv; }
    int spans(const nk_surface* s) const { return u ? s->nu : s->nv; }
    int form(const nk_surface* s) const { return u ? s->formu : s->formv; }
    int rat(const nk_surface* s) const { return u ? s->ratu : s->ratv; }
    long count(const nk_surface* s) const { return 2L * degree(s) + spans(s) - 1; }
    // Gives every node of the line (column for u, row for v) starting at n the knot d.
    void set(nk_srf_node* n, double* d) const {
        for (; n; n = across(n)) knot(n) = d;
    }
    // The line number i from the first node, or null.
    nk_srf_node* at(nk_srf_node* first, long i) const {
        nk_srf_node* n = first;
        for (; n && i > 0; --i) n = step(n);
        return n;
    }
};

int integer_knots(nk_surface* s, Direction dir) {
    if (!s) return -1;
    const int m = dir.degree(s), n = dir.spans(s);
    const bool periodic = dir.form(s) == 2;
    double* previous = nullptr;
    long i = 1 - m;
    for (nk_srf_node* line = nk_srf_first_node(s); line; line = dir.step(line), ++i) {
        double value = periodic ? static_cast<double>(i) : static_cast<double>(i < 0 ? 0 : i > n ? n : i);
        double* d = previous;
        if (periodic || !previous || *previous != value) {
            if (!(d = nk_alloc_doubles(1))) return -1;
            *d = value;
        }
        dir.set(line, d);
        previous = d;
    }
    return 0;
}

nk_spline* knot_spline(const nk_surface* s, int dim, Direction dir) {
    if (!s || dim < 0) return nullptr;
    if (dim == 0) dim = s->dim;
    nk_spline* spline =
        nk_spline_new(dim, nullptr, nullptr, 0, dir.degree(s), dir.spans(s), dir.rat(s), dir.form(s));
    if (!spline) return nullptr;
    nk_srf_node* line = nk_srf_first_node(s);
    const double* before = nullptr;
    bool ok = true;
    for (nk_snode* node = nk_spline_first_node(spline); ok && node && line; node = node->next) {
        const double* k = dir.knot(line);
        if (k && k == before && node->prev) {
            node->t = node->prev->t;
        } else if (k) {
            if (!(node->t = nk_alloc_doubles(1)))
                ok = false;
            else
                *node->t = *k;
        }
        before = k;
        line = dir.step(line);
    }
    if (!ok) nk_spline_free(&spline);
    return spline;
}

// A new double of the given value for the lines from `from` up to, not
// including, `end`.
bool relink(Direction dir, nk_srf_node* from, nk_srf_node* end, double value) {
    double* d = nk_alloc_doubles(1);
    if (!d) return false;
    *d = value;
    for (nk_srf_node* n = from; n && n != end; n = dir.step(n)) dir.set(n, d);
    return true;
}

int share_knots(nk_surface* s, Direction dir) {
    if (!s || !s->node0) return 0;
    nk_srf_node* first = nk_srf_first_node(s);
    const int m = dir.degree(s);
    if (m < 1) return 0;

    // Separate: every line gets a double of its own.
    const double* original = nullptr;
    for (nk_srf_node* n = first; n && dir.knot(n); n = dir.step(n)) {
        double* d = dir.knot(n);
        if (d == original) {
            double* fresh = nk_alloc_doubles(1);
            if (!fresh) return -1;
            *fresh = *d;
            dir.set(n, fresh);
        }
        original = d;
    }

    // Merge tolerance from the size of the end knots.
    double tol = 1e-10;
    nk_srf_node* last = first;
    while (last && dir.step(last)) last = dir.step(last);
    if (s->noden && dir.knot(s->node0) && dir.knot(s->noden) && dir.knot(first) && dir.knot(last)) {
        double k = std::fmax(std::fabs(*dir.knot(first)), std::fabs(*dir.knot(last)));
        tol = std::fmax(1e-10, 1e-10 * k);
    }

    // Merge: a line closer than the tolerance to its predecessor's own value
    // shares the predecessor's double.
    if (first && dir.knot(first)) {
        double previous_value = *dir.knot(first);
        for (nk_srf_node* n = dir.step(first); n && dir.knot(n); n = dir.step(n)) {
            nk_srf_node* p = dir.back(n);
            double value = *dir.knot(n);
            if (dir.knot(p) != dir.knot(n) && value - previous_value < tol) {
                double* own = dir.knot(n);
                dir.set(n, dir.knot(p));
                nk_free_doubles(&own, 1);
            }
            previous_value = value;
        }
    }

    // Domain ends: node0's line ends its run and noden's starts its own.
    nk_srf_node* start = dir.at(first, m - 1);
    nk_srf_node* end = dir.at(first, m - 1L + dir.spans(s));
    if (start && dir.knot(start) && dir.step(start) && dir.knot(dir.step(start)) == dir.knot(start)) {
        nk_srf_node* from = dir.step(start);
        nk_srf_node* stop = from;
        while (stop && dir.knot(stop) == dir.knot(start)) stop = dir.step(stop);
        if (!relink(dir, from, stop, *dir.knot(start))) return -1;
    }
    if (end && dir.knot(end)) {
        nk_srf_node* p = dir.back(end);
        if (p && dir.knot(p) == dir.knot(end)) {
            nk_srf_node* stop = end;
            while (stop && dir.knot(stop) == dir.knot(end)) stop = dir.step(stop);
            if (!relink(dir, end, stop, *dir.knot(end))) return -1;
        }
    }

    // Repair: no run above the degree, every gap above 1e-10. Gaps of exactly
    // 1e-10 are widened too, since the check refuses them.
    const long limit = 4 * dir.count(s) + 64;
    for (long round = 0; round < limit; ++round) {
        bool changed = false;
        for (nk_srf_node* n = first; n && dir.knot(n) && !changed;) {
            nk_srf_node* run = n;
            int g = 0;
            while (n && dir.knot(n) == dir.knot(run)) ++g, n = dir.step(n);
            if (g > m) {
                nk_srf_node* from = dir.at(run, m);
                if (!relink(dir, from, n, *dir.knot(run) + 1e-10)) return -1;
                changed = true;
            } else if (n && dir.knot(n) && *dir.knot(n) - *dir.knot(run) <= 1e-10) {
                double a = *dir.knot(run), b = *dir.knot(n);
                *dir.knot(n) = a + std::fmax(2e-10, (std::fabs(a) + std::fabs(b)) / 2 * 1e-15);
                changed = true;
            }
        }
        if (!changed) break;
    }
    return 0;
}

}  // namespace

int nk_srf_integer_knots_u(nk_surface* surface) { return integer_knots(surface, Direction{true}); }
int nk_srf_integer_knots_v(nk_surface* surface) { return integer_knots(surface, Direction{false}); }

nk_spline* nk_srf_u_knot_spline(const nk_surface* surface, int dim) {
    return knot_spline(surface, dim, Direction{true});
}
nk_spline* nk_srf_v_knot_spline(const nk_surface* surface, int dim) {
    return knot_spline(surface, dim, Direction{false});
}

int nk_srf_share_knots_u(nk_surface* surface) { return share_knots(surface, Direction{true}); }
int nk_srf_share_knots_v(nk_surface* surface) { return share_knots(surface, Direction{false}); }
