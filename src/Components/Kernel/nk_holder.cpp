/*
 * Keeps one spline span in Cartesian, homogeneous and power form, deriving each on first demand
 * and storing it, and tests whether a point lies on the span. The test rejects by box, then
 * descends an interval tree whose nodes carry capsules, splitting nodes until a piece is tiny or
 * nearly straight, and finishes with a Newton iteration on the power form. Spans handed out stay
 * the holder's property and go with nk_spline_holder_free.
 */
#include "Kernel/nk_holder.h"

#include "Kernel/nk_bezier.h"
#include "Kernel/nk_box.h"
#include "Kernel/nk_capsule.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

enum { MAX_DIM = 3 };

// The homogeneous form from the power form: a Bezier copy (Cartesian weights).
nk_spline* euclid_from_power(nk_spline_holder* h) {
    nk_spline* copy = nk_spline_span_copy(h->power, nullptr);
    if (!copy) return nullptr;
    nk_spline_power_to_bezier(copy);
    return copy;
}

}  // namespace

nk_spline_holder* nk_spline_holder_new(int dim) {
    auto* h = static_cast<nk_spline_holder*>(nk_malloc_hook(sizeof(nk_spline_holder)));
    if (!h) return nullptr;
    *h = nk_spline_holder{dim, nullptr, nullptr, nullptr, nullptr, 1};
    return h;
}

// Works from the stored homog or, failing that, power, and never calls the other two accessors.
// Both of them call this one, so a call back would recurse without end on an empty holder.
nk_spline* nk_spline_holder_euclid(nk_spline_holder* h) {
    if (h->euclid) return h->euclid;
    if (!h->homog && h->power) {
        nk_spline* bezier = euclid_from_power(h);
        if (!bezier) return nullptr;
        if (bezier->rat == 0) {
            // Without weights the two forms coincide and both fields name one span;
            // nk_spline_holder_free has to release it once only.
            h->euclid = h->homog = bezier;
            return bezier;
        }
        // Cartesian weights: that copy is the Cartesian form already.
        h->euclid = bezier;
        return bezier;
    }
    if (!h->homog) return nullptr;
    // A polynomial span is its own Cartesian form; not stored twice, so that a
    // lent span cleared from its field is never released through the other.
    if (h->homog->rat == 0) return h->homog;
    nk_spline* copy = nk_spline_span_copy(h->homog, nullptr);
    if (!copy) return nullptr;
    nk_spline_to_nonhomogeneous(copy);
    return h->euclid = copy;
}

nk_spline* nk_spline_holder_homog(nk_spline_holder* h) {
    if (h->homog) return h->homog;
    nk_spline* e = nk_spline_holder_euclid(h);
    if (!e) return nullptr;
    if (e->rat == 0) return e;
    nk_spline* copy = nk_spline_span_copy(e, nullptr);
    if (!copy) return nullptr;
    nk_spline_to_homogeneous(copy);
    return h->homog = copy;
}

nk_spline* nk_spline_holder_power(nk_spline_holder* h) {
    if (h->power) return h->power;
    nk_spline* e = nk_spline_holder_euclid(h);
    if (!e) return nullptr;
    nk_spline* copy = nk_spline_span_copy(e, nullptr);
    if (!copy) return nullptr;
    nk_spline_bezier_to_power(copy);
    return h->power = copy;
}

// With keep nonzero the tree is stored and its root counts the holder's share. With keep 0 the
// root is handed over and the holder forgets it, so the caller has to free it.
nk_interval_node* nk_spline_holder_tree(nk_spline_holder* h, int* error) {
    if (h->tree) {
        nk_interval_node* root = h->tree;
        if (h->keep == 0) h->tree = nullptr;
        return root;
    }
    nk_spline* s = nk_spline_holder_homog(h);
    if (!s) {
        *error = 1;
        return nullptr;
    }
    // A span of type NK_BEZIER01 runs from 0 to 1; others take their range from the first and last
    // knot.
    double t0 = s->ctype == NK_BEZIER01 ? 0.0 : *s->node0->t;
    double t1 = s->ctype == NK_BEZIER01 ? 1.0 : *s->noden->t;
    nk_interval_node* root = nk_interval_node_new(t0, t1, 0, nullptr, nullptr, h->dim);
    if (!root) {
        *error = 1;
        return nullptr;
    }
    double params[2] = {t0 - 1.0, t1 + 1.0};
    int status = 0;
    nk_spline_capsules(s, 1, params, &root->capsule, &status);
    if (status) {
        nk_interval_tree_free(&root);
        *error = 1;
        return nullptr;
    }
    if (h->keep) {
        root->count = h->keep;
        h->tree = root;
    }
    return root;
}

// Uses up the node passed in, freeing it once it is decided. A point away from the capsule is a
// miss, a piece shorter than tol is judged by its midpoint, a piece with straightness of 0.1 or
// more is split, and the rest is iterated.
int nk_spline_tree_point_on(nk_spline_holder* h, nk_interval_node** node_ref, const double* point, double* t,
                            int* error) {
    nk_interval_node* node = *node_ref;
    const nk_capsule* c = node->capsule;
    int dim = h->dim;
    const double tol = nk_tol_1e6;
    int answer = 0;
    if (!nk_capsule_near(c, point, tol, dim)) {
        answer = 0;
    } else if (c->length < tol) {
        double middle[3];
        nk_vec_add_scaled(c->origin, 0.5 * c->length, c->direction, middle, 3);
        answer = nk_vec_within(point, middle, 2.0 * tol, dim);
        if (answer) *t = 0.5 * (node->start + node->end);
    } else if (c->straightness >= 0.1) {
        nk_spline* e = nk_spline_holder_euclid(h);
        int status = 1;
        if (e) nk_interval_node_split(node, e, &status);
        if (status) {
            *error = 1;
            return 0;
        }
        nk_interval_node* children[2] = {node->first, node->second};
        // Raised so that the children outlive the parent freed next, and lowered again in the loop
        // as each is passed on. After a hit or an error the remaining child is freed unvisited.
        ++children[0]->count;
        ++children[1]->count;
        nk_interval_tree_free(node_ref);
        for (nk_interval_node* child : children) {
            --child->count;
            if (!answer && !*error) {
                nk_interval_node* visit = child;
                answer = nk_spline_tree_point_on(h, &visit, point, t, error);
            } else {
                nk_interval_tree_free(&child);
            }
        }
        return *error ? 0 : answer;
    } else {
        nk_spline* power = nk_spline_holder_power(h);
        if (!power) {
            *error = 1;
            return 0;
        }
        double r[3] = {0, 0, 0};
        nk_vec_sub(point, c->origin, r, dim);
        // The starting guess projects the point on the capsule's axis and maps that fraction to
        // the parameter interval. A projection of 0.5 on length 2 gives s = 0.25, which on the
        // interval 0.5 to 1 is x = 0.625.
        double s = c->length > 0 ? nk_clamp(nk_vec_dot(r, c->direction, 3) / c->length, 0.0, 1.0) : 0.0;
        double x = (1.0 - s) * node->start + s * node->end, delta = node->end - node->start;
        *t = x;
        double v0[MAX_DIM + 1], v1[MAX_DIM + 1], v2[MAX_DIM + 1];
        nk_snode n0, n1, n2;
        nk_snode* chain = nk_deriv_list3(&n0, &n1, &n2, v0, v1, v2);
        int marks = 0;
        // Two marks are needed to stop, so the first hit or tiny step is followed by one more
        // refinement; ten passes are the limit.
        for (int it = 0; it < 10 && marks < 2; ++it) {
            nk_spline_eval_power(x, 2, power, chain);
            double w[MAX_DIM];
            nk_vec_sub(v0, point, w, dim);
            // A and G + D are the first and second derivative of half the squared distance to the
            // point. D is added only when small against G, which keeps the sum positive: with G =
            // 10, D = -2 gives 8, while D = -5 is left out.
            double A = nk_vec_dot(v1, w, dim), G = nk_vec_dot(v1, v1, dim), D = nk_vec_dot(w, v2, dim);
            if (std::fabs(D) < 0.3 * std::fabs(G)) G += D;
            double step;
            if (std::fabs(A) <= std::fabs(G) * delta)
                step = -A / G;
            else
                step = A == 0.0 ? 0.0 : (G == 0.0 ? (A > 0 ? delta : -delta) : (-A / G > 0 ? delta : -delta));
            double next = nk_clamp(x + step, node->start, node->end);
            double w2 = nk_vec_len2(w, dim);
            answer = w2 < nk_tol_1e12 ? 1 : 0;
            if (answer || std::fabs(next - x) < nk_tol_1e10) ++marks;
            x = next;
        }
        *t = x;
    }
    nk_interval_tree_free(node_ref);
    return answer;
}

int nk_spline_holder_point_on(nk_spline_holder* h, const double* point, double* t, int* error) {
    *error = 0;
    nk_spline* e = nk_spline_holder_euclid(h);
    if (!e) return 0;
    nk_box* box = nk_ob_box(e);
    // Both sides are squared distances, which saves a root and settles far points before a tree is
    // built.
    if (box && nk_box_dist2(box, point, h->dim) >= nk_tol_1e12) return 0;
    int tree_error = 0;
    nk_interval_node* root = nk_spline_holder_tree(h, &tree_error);
    if (!root) {
        *error = 1;
        return 0;
    }
    int split_error = 0;
    int answer = nk_spline_tree_point_on(h, &root, point, t, &split_error);
    if (split_error) {
        *error = 2;
        return 0;
    }
    return answer;
}

void nk_spline_holder_free(nk_spline_holder** holder) {
    if (!holder || !*holder) return;
    nk_spline_holder* h = *holder;
    // A holder with dimension 0 leaves its spans unreleased.
    if (h->dim != 0) {
        if (h->homog == h->euclid) h->homog = nullptr;
        nk_spline_release(&h->euclid);
        nk_spline_release(&h->homog);
        nk_spline_release(&h->power);
    }
    if (h->tree) {
        // Takes off the share that nk_spline_holder_tree counted for the holder, without going
        // below zero: a count of 3 with keep 1 becomes 2.
        h->tree->count = h->tree->count > h->keep ? h->tree->count - h->keep : 0;
        nk_interval_tree_free(&h->tree);
    }
    void* block = h;
    nk_free_hook(&block, sizeof(nk_spline_holder));
    *holder = nullptr;
}
