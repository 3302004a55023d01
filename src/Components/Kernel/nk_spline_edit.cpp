/*
 * Edits B-spline curves held as doubly linked node chains: raises knot multiplicity, clamps ends,
 * changes the parametrisation, and copies, compares and fills curves. A node points to a knot
 * value and, from node0 on, to a control point; p - 1 further nodes lie beyond each domain end,
 * and a repeated knot is expressed by nodes sharing one double. Insertion and clamping copy a
 * local window of knots and points into flat arrays, run boehm on it and write the result back.
 * Both allocate before they alter the chain, and afterwards drop the box and arc-length data that
 * the change made stale.
 */
#include "Kernel/nk_spline_edit.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstring>

namespace {

// Doubles per stored point: a nonzero rat adds one weight after the dim coordinates.
int width(const nk_spline* s) { return s->dim + (s->rat != 0 ? 1 : 0); }

// Negative k walks backwards. Running off either end of the chain gives null.
nk_snode* step(nk_snode* n, long k) {
    for (; n && k > 0; --k) n = n->next;
    for (; n && k < 0; ++k) n = n->prev;
    return n;
}

// Scratch doubles through the kernel's hooks, freed with the scope.
struct Scratch {
    double* data = nullptr;
    int size = 0;
    explicit Scratch(long n) {
        // Zero, negative or oversized requests leave data null just as a failed allocation does,
        // so callers need only test data.
        if (n > 0 && n <= (1L << 28)) {
            data = nk_alloc_doubles(static_cast<int>(n));
            if (data) size = static_cast<int>(n);
        }
    }
    ~Scratch() { nk_free_doubles(&data, size); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Cartesian-with-weight points blend as homogeneous ones.
void to_blend(double* p, int dim, int rat) {
    // Only rat == 1 stores plain coordinates beside the weight. With rat == -1 the coordinates are
    // already multiplied by it, and with rat == 0 there is no weight slot to read.
    if (rat == 1)
        for (int c = 0; c < dim; ++c) p[c] *= p[dim];
}
void from_blend(double* p, int dim, int rat) {
    // A zero weight cannot be divided out, so such a point keeps its multiplied coordinates.
    if (rat == 1 && p[dim] != 0.0)
        for (int c = 0; c < dim; ++c) p[c] /= p[dim];
}

// Boehm's insertion of x, r times, into the span [U_k, U_k+1) where x already
// has multiplicity s. K holds U_(k-p+1) .. U_(k+p); R the p - s + 1 points
// P_(k-p) .. P_(k-s) (overwritten); Q receives the p - s + r - 1 new points
// P'_(k-p+1) .. P'_(k-s+r-1). Points have w doubles.
void boehm(const double* K, int p, int s, int r, double x, double* R, double* Q, int w) {
    auto U = [&](int offset) { return K[offset]; };  // offset from k - p + 1
    int L = 0;
    // Each pass shortens the row in R by one point. Its first point is final for the front of Q
    // and its last point for the back, so Q fills from both ends inwards. With p = 3, s = 0, r = 1
    // the single pass makes R[0..2]; R[0] goes to Q[0], R[2] to Q[2], and the closing loop copies
    // R[1] to Q[1].
    for (int j = 1; j <= r; ++j) {
        L = j;  // k - p + j, as an offset from k - p
        // Ascending i lets the row be blended in place: R[i + 1] is still the previous pass's
        // point when R[i] is replaced.
        for (int i = 0; i <= p - j - s; ++i) {
            double a = U(L + i - 1), b = U(i + p);  // U_(L+i), U_(i+k+1)
            // A zero-length knot interval gives alpha 0, which keeps the left point instead of
            // dividing by zero.
            double alpha = b - a != 0.0 ? (x - a) / (b - a) : 0.0;
            for (int c = 0; c < w; ++c)
                R[i * w + c] = alpha * R[(i + 1) * w + c] + (1.0 - alpha) * R[i * w + c];
        }
        nk_vec_copy(R, Q + (j - 1) * w, w);
        nk_vec_copy(R + (p - j - s) * w, Q + (p + r - j - s - 1) * w, w);
    }
    // Between the two ends the last pass's points.
    for (int i = L + 1; i <= p - s - 1; ++i) nk_vec_copy(R + (i - L) * w, Q + (i - 1) * w, w);
}

// Drops cached data that refers to the nodes (the arc-length spans).
void drop_node_caches(nk_spline* s) {
    // The attribute is taken off the list before it is destroyed, so the spline keeps no pointer
    // to it.
    void* cache = nk_attr_take(&s->attrs, NK_ATTR_ARCLEN);
    if (cache) nk_attr_destroy(&cache, NK_ATTR_ARCLEN, 0);
}

// Follow-up to both kinds of insertion. The added nodes end any Bezier type, so ctype falls back
// to 0.
void after_change(nk_spline* s) {
    nk_ob_box_invalidate(s);
    drop_node_caches(s);
    if (s->ctype == NK_BEZIER || s->ctype == NK_BEZIER01) s->ctype = 0;
}

// Run of nodes sharing node's knot: its length.
int run_length(nk_snode* node) {
    // Membership is decided by the address of the double, not by its value: equal knots kept in
    // separate doubles count as separate runs.
    int g = 1;
    for (nk_snode* n = node->prev; n && n->t == node->t; n = n->prev) ++g;
    for (nk_snode* n = node->next; n && n->t == node->t; n = n->next) ++g;
    return g;
}

// Walks to the last node that shares this knot's double, the place after which further copies of
// the knot are linked.
nk_snode* run_last(nk_snode* node) {
    while (node->next && node->next->t == node->t) node = node->next;
    return node;
}

void locate_back(nk_spline* s, double x) {
    // The last domain node whose knot is at most x, searching back.
    nk_snode* n = s->noden;
    while (n && n != s->node0 && *n->t > x) n = n->prev;
    // A span is named by its left node, so noden cannot be the current node; an x at or past the
    // end selects the span before it.
    if (n == s->noden && n->prev) n = n->prev;
    s->node = n ? n : s->node0;
}

}  // namespace

// ------------------------------------------------------------------ insertion

int nk_spline_insert_knot_open(double x, int multiplicity, nk_spline* s, double tol) {
    // Here multiplicity is the total wanted at x, not the number of copies to add, and the result
    // is the number of nodes added. Zero covers bad input, an x at or outside the domain ends, a
    // knot that already has enough copies, and failed allocation.
    if (!s || !s->node0 || !s->noden || s->m < 1 || multiplicity < 1) return 0;
    const int p = s->m, w = width(s);
    const double t0 = *s->node0->t, tn = *s->noden->t;
    // Written as a negated range test so that a NaN x is refused too.
    if (!(x > t0 && x < tn) || std::fabs(x - t0) <= tol || std::fabs(x - tn) <= tol) return 0;
    // The span holding x: anchor ends the run of its left knot U_k.
    nk_snode* span = s->node0;
    while (span->next && span != s->noden && *span->next->t <= x) span = span->next;
    if (span == s->noden) span = span->prev;
    span = run_last(span);
    nk_snode* right = span->next;
    nk_snode* anchor = span;
    double* shared = nullptr;
    double value = x;
    int have = 0;
    // An x within tol of an existing knot joins it: value becomes the exact knot, the new nodes
    // will share its double, and have counts the copies already there.
    if (std::fabs(x - *span->t) <= tol) {
        value = *span->t, shared = span->t, have = run_length(span);
    } else if (right && std::fabs(x - *right->t) <= tol) {
        // When x snaps to the right-hand knot, the anchor moves to the end of that run, so value
        // again lies in the span that starts at the anchor, as boehm requires.
        anchor = run_last(right);
        value = *right->t, shared = right->t, have = run_length(right);
    }
    if (multiplicity > p) multiplicity = p;
    // With p = 3, a request for 5 is cut to 3; if the knot is already there once, r is 2.
    const int r = multiplicity - have;
    if (r <= 0) return 0;
    // Everything that can fail first: scratch, new nodes, their points and knot.
    Scratch scratch(2L * p + static_cast<long>(p + 1) * w + static_cast<long>(p + r) * w);
    double* fresh = shared ? nullptr : nk_alloc_doubles(1);
    // Up to 64 node pointers fit on the stack; only a larger r goes to the heap, which is why the
    // later release compares nodes with made.
    nk_snode* made[64];
    nk_snode** nodes = r <= 64 ? made : static_cast<nk_snode**>(nk_malloc_hook(sizeof(nk_snode*) * r));
    int built = 0;
    bool ok = scratch.data && (shared || fresh) && nodes;
    for (; ok && built < r; ++built) {
        double* pw = nk_alloc_doubles(w);
        // The new node has no neighbours and no knot yet, so the chain stays untouched until all r
        // nodes exist.
        nk_snode* n = pw ? nk_snode_new(nullptr, nullptr, pw, nullptr) : nullptr;
        if (!n) {
            nk_free_doubles(&pw, w);
            ok = false;
            break;
        }
        nodes[built] = n;
    }
    if (!ok) {
        for (int i = 0; i < built; ++i) nk_snode_free(&nodes[i], w);
        if (nodes && nodes != made) {
            void* raw = nodes;
            nk_free_hook(&raw, sizeof(nk_snode*) * r);
        }
        nk_free_doubles(&fresh, 1);
        return 0;
    }
    double* K = scratch.data;
    double* R = K + 2 * p;
    double* Q = R + (p + 1) * w;
    // Knots U_(k-p+1) .. U_(k+p): anchor holds U_k.
    nk_snode* n = step(anchor, -(p - 1));
    for (int i = 0; i < 2 * p; ++i, n = n->next) K[i] = *n->t;
    // Points P_(k-p) .. P_(k-s): P_(k-p) sits on the anchor.
    n = anchor;
    // The node holding U_i carries P_(i-p), so the window of points begins on the anchor and runs
    // right, while the knot window is centred on it.
    for (int i = 0; i <= p - have; ++i, n = n->next) {
        nk_vec_copy(n->Pw, R + i * w, w);
        to_blend(R + i * w, s->dim, s->rat);
    }
    boehm(K, p, have, r, value, R, Q, w);
    // Relink: the new nodes follow the anchor and share the inserted knot.
    double* knot = shared ? shared : fresh;
    if (fresh) *fresh = value;
    nk_snode* after = anchor;
    for (int i = 0; i < r; ++i) {
        nk_snode* m = nodes[i];
        // All r nodes take the same pointer, so run_length sees them, with any copies already
        // there, as one run.
        m->t = knot;
        m->prev = after;
        m->next = after->next;
        if (after->next) after->next->prev = m;
        after->next = m;
        after = m;
    }
    // Results start on the node after the anchor and overwrite both new nodes and old ones. With p
    // = 3, have = 0, r = 1 three points land on the new node and the two after it. Points further
    // right need no move, because linking in r nodes has already shifted their index by r.
    n = anchor->next;
    for (int i = 0; i < p - have + r - 1; ++i, n = n->next) {
        from_blend(Q + i * w, s->dim, s->rat);
        nk_vec_copy(Q + i * w, n->Pw, w);
    }
    if (nodes != made) {
        void* raw = nodes;
        nk_free_hook(&raw, sizeof(nk_snode*) * r);
    }
    // n counts the steps from node0 to noden, zero-length spans included, so it grows by every
    // node added.
    s->n += r;
    after_change(s);
    locate_back(s, value);
    return r;
}

namespace {

// A periodic spline as plain arrays, knot values with a flag for sharing
// the previous node's double; rebuilt into a new chain at the end.
struct Plain {
    int count = 0;  // nodes
    double* t = nullptr;
    double* share = nullptr;  // 1 when sharing the previous node's double
    double* pw = nullptr;     // from node0: count - (p - 1) points
};

}  // namespace

// Inserts into a closed curve whose first p points are repeated at its end. Away from the seam the
// open routine does the work; near it the curve is unrolled into cyclic arrays, blended there and
// rebuilt as a whole chain, so that both copies of the repeated points and the outer knots stay in
// step.
int nk_spline_insert_knot_periodic(double x, int multiplicity, nk_spline* s, double tol) {
    if (!s || !s->node0 || !s->noden || s->m < 1 || multiplicity < 1) return 0;
    const int p = s->m, n = s->n, w = width(s);
    if (n < 1) return 0;
    const double t0 = *s->node0->t, tn = *s->noden->t, period = tn - t0;
    if (!(period > 0)) return 0;
    // x may come from any period; it is brought into the domain before it is compared with the
    // ends.
    nk_wrap_periodic(t0, tn, &x);
    if (std::fabs(x - t0) <= tol || std::fabs(x - tn) <= tol) return 0;
    nk_snode* inner_lo = step(s->node0, p - 1);
    nk_snode* inner_hi = step(s->noden, -(p - 1));
    // At least p - 1 nodes in from both ends, the blend does not touch the repeated points, and a
    // local edit is enough.
    if (inner_lo && inner_hi && x > *inner_lo->t && x < *inner_hi->t)
        return nk_spline_insert_knot_open(x, multiplicity, s, tol);
    if (multiplicity > p) multiplicity = p;
    // Cyclic knots K(i) (i from node0 = p) and cyclic points C_j = P_(j mod n).
    Scratch domain(static_cast<long>(n) + 1);
    Scratch share_in(static_cast<long>(n) + 1);
    Scratch points(static_cast<long>(n) * w);
    if (!domain.data || !share_in.data || !points.data) return 0;
    {
        nk_snode* node = s->node0;
        for (int i = 0; i <= n; ++i, node = node->next) {
            domain.data[i] = *node->t;
            share_in.data[i] = i > 0 && node->prev->t == node->t ? 1.0 : 0.0;
        }
        node = s->node0;
        for (int j = 0; j < n; ++j, node = node->next) nk_vec_copy(node->Pw, points.data + j * w, w);
    }
    auto knot = [&](long i) {  // U_i of the classical vector, node0 holding U_p
        long d = i - p;
        // Rounds the quotient down for negative d as well. With p = 3 and n = 4, index 2 gives d =
        // -1, q = -1 and r0 = 3: the knot three steps after node0, less one period.
        long q = d >= 0 ? d / n : -((-d + n - 1) / n);
        long r0 = d - q * n;
        return domain.data[r0] + static_cast<double>(q) * period;
    };
    // The span index k (U_k <= x < U_k+1) and the multiplicity of x.
    long k = p;
    while (k < p + n - 1 && knot(k + 1) <= x) ++k;
    double value = x;
    int have = 0;
    long knot_index = -1;  // domain index of the knot x joins
    if (std::fabs(x - knot(k)) <= tol) {
        value = knot(k);
        knot_index = k - p;
    } else if (std::fabs(x - knot(k + 1)) <= tol) {
        value = knot(k + 1);
        ++k;
        knot_index = k - p;
    }
    if (knot_index >= 0) {
        while (knot_index < n && share_in.data[knot_index + 1] != 0.0) ++knot_index, ++k;
        for (long i = knot_index; i >= 0; --i) {
            ++have;
            if (share_in.data[i] == 0.0) break;
        }
    }
    const int r = multiplicity - have;
    if (r <= 0 || have >= p) return 0;
    Scratch work(2L * p + static_cast<long>(p + 1) * w + static_cast<long>(p + r) * w);
    const int n2 = n + r;
    Scratch cyclic(static_cast<long>(n2) * w);
    if (!work.data || !cyclic.data) return 0;
    double* K = work.data;
    double* R = K + 2 * p;
    double* Q = R + (p + 1) * w;
    for (int i = 0; i < 2 * p; ++i) K[i] = knot(k - p + 1 + i);
    // The second modulo makes negative indices wrap too, which happens when the window reaches
    // back across the seam.
    auto cyc = [&](long j) { return points.data + ((j % n + n) % n) * w; };
    for (int i = 0; i <= p - have; ++i) {
        nk_vec_copy(cyc(k - p + i), R + i * w, w);
        to_blend(R + i * w, s->dim, s->rat);
    }
    boehm(K, p, have, r, value, R, Q, w);
    // New cyclic points from new index k - p + 1: the window, then the old
    // points from index k - have on.
    const int window = p - have + r - 1;
    // Fills all n2 slots once, starting at the first changed point and wrapping. With p = 3, n =
    // 5, k = 3, have = 0, r = 1 the three new points go to slots 1 to 3, then old points 3, 4 and
    // 0 go to slots 4, 5 and 0.
    for (int q = 0; q < n2; ++q) {
        double* to = cyclic.data + (((k - p + 1 + q) % n2 + n2) % n2) * w;
        if (q < window) {
            nk_vec_copy(Q + q * w, to, w);
            from_blend(to, s->dim, s->rat);
        } else {
            nk_vec_copy(cyc(k - have + (q - window)), to, w);
        }
    }
    // The new node list: p - 1 leading nodes, n2 + 1 domain nodes, p - 1
    // trailing ones; the domain knots with x inserted after U_k.
    const int total = n2 + 2 * p - 1;
    Scratch values(total), shares(total);
    if (!values.data || !shares.data) return 0;
    {
        int at = p - 1;
        for (int i = 0; i <= n; ++i) {
            values.data[at] = domain.data[i];
            shares.data[at] = share_in.data[i];
            ++at;
            // The copies are placed directly after U_k. Since k - p is at most n - 1, they come
            // before the end knot.
            if (i == k - p)
                for (int j = 0; j < r; ++j, ++at) {
                    values.data[at] = value;
                    // The first copy shares a double only when it joins an existing knot; the
                    // later ones share with the copy before them.
                    shares.data[at] = have > 0 || j > 0 ? 1.0 : 0.0;
                }
        }
        for (int i = 0; i < p - 1; ++i) {
            // Leading node i mirrors node i + n2 minus a period; trailing ones the other way.
            values.data[i] = values.data[i + n2] - period;
            // With p = 3, n2 = 6 and unit knots 0 to 6, the first leading knot is 4 - 6 = -2 and
            // the first trailing one is 1 + 6 = 7.
            values.data[p - 1 + n2 + 1 + i] = values.data[p + i] + period;
        }
        for (int i = 0; i < p - 1; ++i) {
            // The very first node has no predecessor to share with, so its flag is 0.
            shares.data[i] = i > 0 ? shares.data[i + n2] : 0.0;
            shares.data[p + n2 + i] = shares.data[p + i];
        }
    }
    // Build the whole chain before touching the spline.
    nk_snode *first = nullptr, *last = nullptr;
    bool ok = true;
    for (int i = 0; ok && i < total; ++i) {
        double* pw = nullptr;
        // Points begin at node0, which is at index p - 1. The modulo below gives the last p nodes
        // copies of the first p points, which closes the curve.
        if (i >= p - 1) {
            if (!(pw = nk_alloc_doubles(w))) {
                ok = false;
                break;
            }
            nk_vec_copy(cyclic.data + ((i - (p - 1)) % n2) * w, pw, w);
        }
        double* t = nullptr;
        // Sharing needs the flag and equal values; otherwise the node receives a double of its
        // own.
        if (last && shares.data[i] != 0.0 && values.data[i] == *last->t) {
            t = last->t;
        } else if (!(t = nk_alloc_doubles(1))) {
            nk_free_doubles(&pw, w);
            ok = false;
            break;
        } else {
            *t = values.data[i];
        }
        nk_snode* node = nk_snode_new(nullptr, last, pw, t);
        if (!node) {
            // A double shared with last belongs to the partial chain and is released with it;
            // freeing it here as well would free it twice.
            if (!last || last->t != t) nk_free_doubles(&t, 1);
            nk_free_doubles(&pw, w);
            ok = false;
            break;
        }
        if (!first) first = node;
        last = node;
    }
    if (!ok) {
        nk_snode_list_free(&first, w);
        return 0;
    }
    // The old chain is given up only now, when the new one is complete.
    nk_snode* old = nk_spline_first_node(s);
    nk_snode_list_free(&old, w);
    s->node0 = step(first, p - 1);
    s->noden = step(s->node0, n2);
    s->node = s->node0;
    s->n = n2;
    after_change(s);
    // The lookup is made slightly below the inserted knot, whereas the open routine looks up the
    // knot itself.
    nk_spline_locate(value - 1e-10, s);
    return r;
}

int nk_spline_insert_knot(double x, int multiplicity, nk_spline* spline, double tol) {
    if (!spline) return 0;
    // A result of 2 selects the periodic path, which wraps x into the domain; all other curves
    // take the open path, which refuses an x outside it.
    int count = nk_is_closed(spline, 1e-10, 1e-6) == 2
                    ? nk_spline_insert_knot_periodic(x, multiplicity, spline, tol)
                    : nk_spline_insert_knot_open(x, multiplicity, spline, tol);
    return count;
}

// ------------------------------------------------------------------ clamping

namespace {

// Cuts the first span at x: on plain arrays (knots U_1 .. U_2p, points
// P_0 .. P_p), so the end can use it through a mirror.
void clamp_window(double* K, double* P, int p, int have, double x, int w, int dim, int rat, double* Q,
                  double* R) {
    // Raises the knot at x to multiplicity p, after which the curve from x on no longer depends on
    // what lies before it. Only the first p - have points of P change; the rest already belong to
    // the kept part.
    for (int i = 0; i <= p - have; ++i) {
        nk_vec_copy(P + i * w, R + i * w, w);
        to_blend(R + i * w, dim, rat);
    }
    boehm(K, p, have, p - have, x, R, Q, w);
    // The curve from x on: P'_j = Q_(p - have + j) for j < p - have.
    for (int j = 0; j < p - have; ++j) {
        nk_vec_copy(Q + (p - have + j - 1) * w, P + j * w, w);
        from_blend(P + j * w, dim, rat);
    }
}

// Room for 2p knots, p + 1 points each in P and R, and 2p + 1 points in Q, which needs at most 2p
// - 1.
long clamp_scratch(const nk_spline* s) {
    const long p = s->m, w = width(s);
    return 2 * p + 3 * (p + 1) * w + p * w;
}

// The cut itself; scratch, when given, holds clamp_scratch doubles.
int clamp_side(nk_spline* s, double x, bool end, double* given = nullptr) {
    if (!s || !s->node0 || !s->noden || s->m < 1) return 0;
    const int p = s->m, w = width(s);
    nk_snode* edge = end ? s->noden : s->node0;
    nk_snode* inner = end ? s->noden->prev : s->node0->next;
    if (!inner) return 0;
    // x must stay more than 1e-10 short of the neighbouring knot. It may lie outside the present
    // domain, in which case the end span is extrapolated.
    if (end ? !(x > *inner->t + 1e-10) : !(x < *inner->t - 1e-10)) return 0;
    int have = 0;
    if (x == *edge->t) {
        have = 0;
        // Copies of the edge knot count towards p only when x is the edge itself. The walk goes
        // outwards, as the neighbour inside has a different value.
        for (nk_snode* n = edge; n && n->t == edge->t; n = end ? n->next : n->prev) ++have;
        if (have >= p) return 0;
    }
    Scratch own(given ? 0 : clamp_scratch(s));
    double* K = given ? given : own.data;
    if (!K) return 0;
    double* P = K + 2 * p;
    double* R = P + (p + 1) * w;
    double* Q = R + (p + 1) * w;
    // Mirror for the end: knots negated in reverse, points reversed.
    nk_snode* first_knot = end ? nk_spline_last_node(s) : nk_spline_first_node(s);
    nk_snode* n = first_knot;
    // Reading backwards and negating keeps the knots ascending: 4, 5, 6 becomes -6, -5, -4. The
    // end then looks like a start, and x is negated to match.
    for (int i = 0; i < 2 * p; ++i, n = end ? n->prev : n->next) K[i] = end ? -*n->t : *n->t;
    nk_snode* first_point = end ? nk_spline_last_node(s) : s->node0;
    n = first_point;
    for (int i = 0; i <= p; ++i, n = end ? n->prev : n->next) nk_vec_copy(n->Pw, P + i * w, w);
    clamp_window(K, P, p, have, end ? -x : x, w, s->dim, s->rat, Q, R);
    n = first_point;
    for (int i = 0; i < p - have; ++i, n = end ? n->prev : n->next) nk_vec_copy(P + i * w, n->Pw, w);
    // Every end-side knot-only node shares the edge's double, which becomes x.
    for (nk_snode* k = end ? s->noden->next : s->node0->prev; k; k = end ? k->next : k->prev) {
        if (k->t != edge->t) {
            nk_snode* beyond = end ? k->next : k->prev;
            // Outer knots can share doubles among themselves, so a double is freed only at the
            // outermost node of its run.
            if (!(beyond && beyond->t == k->t)) nk_free_doubles(&k->t, 1);
            k->t = edge->t;
        }
    }
    *edge->t = x;
    s->form = -2;
    nk_ob_box_invalidate(s);
    drop_node_caches(s);
    return 1;
}

}  // namespace

int nk_spline_clamp_start(nk_spline* spline, double x) { return clamp_side(spline, x, false); }
int nk_spline_clamp_end(nk_spline* spline, double x) { return clamp_side(spline, x, true); }

// The start is cut first; the returned value is that of the end cut.
int nk_spline_clamp_ends(double x0, double x1, nk_spline* spline) {
    if (!spline) return 0;
    nk_spline_clamp_start(spline, x0);
    return nk_spline_clamp_end(spline, x1);
}

// Clamps at the current end knots, so the domain stays as it is: which is -1 for the start, 1 for
// the end and 0 for both. Returns 0 on success, 1 for unusable arguments, 2 for trouble at the
// start and 3 for trouble at the end.
int nk_spline_clamp(nk_spline* s, int which) {
    if (which < -1 || which > 1 || !s || s->m < 1 || !s->node0 || !s->noden) return 1;
    const int p = s->m;
    // Read before the cuts, because clamp_side overwrites the stored form; the old value is needed
    // again at the end.
    const int form = nk_spline_form(s);
    int start = run_length(s->node0), end = run_length(s->noden);
    if (which <= 0) {
        if (start > p) return 2;
        if (start < p && s->node0->next && *s->node0->next->t - *s->node0->t < 1e-10) return 2;
    }
    if (end > p) return 3;
    if (end < p && s->noden->prev && *s->noden->t - *s->noden->prev->t < 1e-10) return 3;
    const bool cut_start = which <= 0 && start < p, cut_end = which >= 0 && end < p;
    // One scratch for both cuts, so that running out of memory changes nothing.
    Scratch scratch(cut_start || cut_end ? clamp_scratch(s) : 0);
    if ((cut_start || cut_end) && !scratch.data) return cut_start ? 2 : 3;
    if (cut_start && !clamp_side(s, *s->node0->t, false, scratch.data)) return 2;
    if (cut_end && !clamp_side(s, *s->noden->t, true, scratch.data)) return 3;
    if (form == 2) s->form = 1;
    return 0;
}

// ------------------------------------------------------------------ reparametrisation

int nk_spline_reparam_linear(nk_spline* s, double a, double b) {
    // Maps the domain [t0, tn] onto [a, b] and carries the outer knots along; the points stay as
    // they are. From [0, 2] to [10, 20], knot 1 becomes 15 and an outer knot -1 becomes 5. The
    // ends are then set to a and b exactly, free of rounding.
    if (!s || !s->node0 || !s->noden) return 0;
    const double t0 = *s->node0->t, tn = *s->noden->t;
    if (!(tn > t0)) return 0;
    const double* previous = nullptr;
    for (nk_snode* n = nk_spline_first_node(s); n; n = n->next) {
        // A shared double is converted once per run; converting it at every node would apply the
        // map repeatedly.
        if (n->t && n->t != previous) {
            double lambda = (*n->t - t0) / (tn - t0);
            previous = n->t;
            *n->t = (1.0 - lambda) * a + lambda * b;
        }
    }
    *s->node0->t = a;
    *s->noden->t = b;
    return 1;
}

// Changes the speed along the curve but not its shape, with the map tau / ((1 - e) tau + e), which
// fixes both domain ends. With e = 2 the middle, 0.5, moves to 1/3. The weights must compensate,
// so they are multiplied by those of a scalar helper spline that has been given the same knot
// structure.
int nk_spline_reparam_rational(nk_spline* s, double e) {
    if (!s || !s->node0 || !s->noden || s->m < 1 || !(e > 0)) return 0;
    const int p = s->m;
    const double t0 = *s->node0->t, tn = *s->noden->t;
    const double D = tn - t0 < std::ldexp(1.0, -52) ? 1.0 : tn - t0;
    auto sigma = [&](double t) {
        double tau = (t - t0) / D;
        return tau / ((1.0 - e) * tau + e);
    };
    // The weight function first: a failure here changes nothing.
    nk_spline* wf = nk_spline_obtain(p, 0, 0, 1);
    if (!wf) return 0;
    {
        double c = 1.0;
        nk_snode* n = wf->node0;
        // Weights 1, e, e^2 and so on up to e^p: for p = 2 and e = 2 they are 1, 2, 4. The first
        // weight of the curve is thus kept and the last one grows by e^p.
        for (int i = 0; i <= p; ++i, n = n->next, c *= e) n->Pw[0] = c;
    }
    bool ok = true;
    for (nk_snode* n = s->node0->next; ok && n && n != s->noden;) {
        int g = 1;
        nk_snode* m = n->next;
        while (m && m != s->noden && (m->t == n->t || *m->t == *n->t)) ++g, m = m->next;
        // The knots go in at their mapped positions with equal multiplicity, and tol 0 keeps close
        // but distinct knots apart. Anything but g added nodes would break the pairing of nodes
        // below.
        if (nk_spline_insert_knot_open(sigma(*n->t), g, wf, 0.0) != g) ok = false;
        n = m;
    }
    // The weights are multiplied node by node, so both splines must have the same node count.
    if (!ok || wf->n != s->n) {
        void* raw = wf;
        nk_ob_free(&raw);
        return 0;
    }
    const int rat = s->rat;
    if (rat == 0 && nk_spline_to_rational(s) != 0) {
        void* raw = wf;
        nk_ob_free(&raw);
        return 0;
    }
    // In the nonhomogeneous form the weight can be changed alone, without scaling the coordinates;
    // the original form is restored at the end.
    if (rat == -1) nk_spline_to_nonhomogeneous(s);
    const double* previous = nullptr;
    for (nk_snode* n = s->node0->next; n && n != s->noden; n = n->next) {
        if (n->t != previous) {
            previous = n->t;
            *n->t = t0 + D * sigma(*n->t);
        }
    }
    nk_snode* c = wf->node0;
    for (nk_snode* n = s->node0; n && c; n = n->next, c = c->next) n->Pw[s->dim] *= c->Pw[0];
    void* raw = wf;
    nk_ob_free(&raw);
    if (rat == -1) nk_spline_to_homogeneous(s);
    drop_node_caches(s);
    nk_ob_box_invalidate(s);
    return 1;
}

// Reaches the wanted weights in two steps: a rational reparametrisation sets the ratio between the
// ends, then a common factor sets the level. With m = 2, both old weights 1 and targets 2 and 8, f
// is 2, which gives end weights 1 and 4, and the factor 2 makes them 2 and 8.
int nk_spline_set_end_weights(nk_spline* s, double w0, double w1) {
    if (!s || !s->node0 || s->m < 1) return 0;
    double* last = nk_spline_last_cv(s);
    if (!last) return 0;
    double a = s->rat != 0 ? s->node0->Pw[s->dim] : 1.0;
    double b = s->rat != 0 ? last[s->dim] : 1.0;
    if (w0 == 1.0 && w1 == 1.0 && a == 1.0 && b == 1.0) return 1;
    // The m-th root is taken because the last weight grows by f^m. A negative ratio yields NaN and
    // a zero one yields 0, and the reparametrisation refuses both.
    double f = std::exp(std::log(w1 / (w0 / a * b)) / s->m);
    if (!nk_spline_reparam_rational(s, f)) return 0;
    // Fetched again, since the reparametrisation can convert the points to rational ones.
    last = nk_spline_last_cv(s);
    double ratio = w0 / a;
    for (nk_snode* n = s->node0->next; n; n = n->next)
        if (n->Pw) n->Pw[s->dim] *= ratio;
    // Both ends are written directly, so they hold the requested values without rounding error.
    s->node0->Pw[s->dim] = w0;
    last[s->dim] = w1;
    return 1;
}

// ------------------------------------------------------------------ copies

nk_spline* nk_spline_dup(nk_spline* s, nk_spline* next, nk_spline* prev) {
    // Copies knots, box and points into a spline of its own; a failure at any stage frees the
    // partial copy and gives null. The current node is reset to node0, as the source's pointer
    // belongs to the other chain.
    if (!s) return nullptr;
    nk_spline* c = nk_spline_create(s->dim, next, prev, s->ctype, s->m, s->n, s->rat, nk_spline_form(s), 0);
    if (!c) return nullptr;
    bool ok = nk_spline_copy_knots(s, c) == 0;
    if (ok && s->box) {
        ok = (c->box = nk_box_new(s->dim)) != nullptr;
        if (ok) nk_box_copy(s->box, c->box, s->dim);
    }
    const int w = width(s);
    for (nk_snode *from = s->node0, *to = c->node0; ok && from && to; from = from->next, to = to->next)
        if (from->Pw && to->Pw) nk_vec_copy(from->Pw, to->Pw, w);
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    c->node = c->node0;
    return c;
}

// Moves the nodes and box of the source into target and destroys the emptied source. Every path
// returns null; success shows in *source having become null.
nk_spline* nk_spline_take(nk_spline* target, nk_spline** source) {
    if (!target || !source || !*source || *source == target) return nullptr;
    nk_spline* s = *source;
    nk_snode* old = nk_spline_first_node(target);
    // Must come before the fields are overwritten: width and dim still describe the points and box
    // being freed.
    nk_snode_list_free(&old, width(target));
    nk_box_free(&target->box, target->dim);
    nk_attr_free_all(&target->attrs);
    target->ctype = s->ctype, target->dim = s->dim, target->m = s->m, target->n = s->n, target->rat = s->rat;
    target->form = nk_spline_form(s);
    target->node0 = s->node0, target->noden = s->noden, target->node = s->node, target->box = s->box;
    // Detached first, so that freeing the source object does not take the moved chain and box with
    // it.
    s->node0 = s->noden = s->node = nullptr;
    s->box = nullptr;
    void* raw = s;
    nk_ob_free(&raw);
    *source = nullptr;
    return nullptr;
}

// Copies a single-span curve, either into a new spline or into a target of the same degree whose
// storage is reused.
nk_spline* nk_spline_span_copy(nk_spline* source, nk_spline* target) {
    if (!source || source->n != 1 || !source->node0 || !source->noden) return nullptr;
    const int w = width(source);
    if (target) {
        // A given target must hold points of the same width: its arrays are reused.
        if (target->m != source->m || target->n != 1 || width(target) != w || !target->node0) return nullptr;
        target->rat = source->rat, target->ctype = source->ctype, target->dim = source->dim;
        nk_attr_free_all(&target->attrs);
    } else {
        target = nk_spline_obtain(source->m, source->rat, source->ctype, source->dim);
        if (!target) return nullptr;
        if (!source->box) nk_box_release(&target->box, target->dim);
    }
    target->form = nk_spline_form(source);
    target->node = target->node0;
    *target->node0->t = *source->node0->t;
    *target->noden->t = *source->noden->t;
    nk_snode *from = source->node0, *to = target->node0;
    // One span of degree m has m + 1 points.
    for (int i = 0; i <= source->m && from && to; ++i, from = from->next, to = to->next)
        nk_vec_copy(from->Pw, to->Pw, w);
    if (source->box && target->box) nk_box_copy(source->box, target->box, source->dim);
    if (nk_spline_has_evaluator(source)) nk_spline_evaluator_copy(source, target, 0);
    return target;
}

// ------------------------------------------------------------------ shape queries

int nk_spline_same(nk_spline* a, nk_spline* b, double tol, int* code) {
    // Gives 1 when the curves agree, -1 when b runs the other way, and 0 otherwise; code, if
    // given, receives the same value.
    int result = 0;
    if (a && b && a->dim == b->dim && a->n == b->n && a->m == b->m && a->rat == b->rat && a->node0 &&
        b->node0 && a->noden && b->noden) {
        const int c = width(a), count = a->n + a->m;
        double* la = nk_spline_last_cv(a);
        double* lb = nk_spline_last_cv(b);
        auto spans_match = [&](bool reversed) {
            nk_snode* p = a->node0;
            nk_snode* q = reversed ? b->noden : b->node0;
            for (int i = 0; i < a->n; ++i) {
                // Span lengths are compared rather than knot values, so knots 0, 1, 2 match 5, 6,
                // 7. For the reversed case b is read from its end knot backwards.
                double da = *p->next->t - *p->t;
                double db = reversed ? *q->t - *q->prev->t : *q->next->t - *q->t;
                if (std::fabs(da - db) > nk_tol_1e10) return false;
                p = p->next;
                q = reversed ? q->prev : q->next;
            }
            return true;
        };
        if (la && lb && nk_vec_within_l1(a->node0->Pw, b->node0->Pw, tol, c) &&
            nk_vec_within_l1(la, lb, tol, c)) {
            bool same = true;
            nk_snode *p = a->node0, *q = b->node0;
            for (int i = 0; i < count && same; ++i, p = p->next, q = q->next)
                same = nk_vec_within_l1(p->Pw, q->Pw, tol, c);
            result = same && spans_match(false) ? 1 : 0;
        } else if (la && lb && nk_vec_within_l1(a->node0->Pw, lb, tol, a->dim) &&
                   nk_vec_within_l1(la, b->node0->Pw, tol, a->dim)) {
            bool same = true;
            nk_snode* p = a->node0->next;
            nk_snode* q = nk_spline_last_node(b)->prev;
            // The two end points were already matched by the condition, so only the inner ones are
            // compared, with b walked backwards.
            for (int i = 1; i < count - 1 && same; ++i, p = p->next, q = q->prev)
                same = nk_vec_within_l1(p->Pw, q->Pw, tol, c);
            result = same && spans_match(true) ? -1 : 0;
        }
    }
    if (code) *code = result;
    return result;
}

void nk_spline_end_point(nk_spline* s, int end, double* point) {
    if (!s || !point || !s->node0 || !s->noden) return;
    // A clamped curve passes through its end control point, so no evaluation is needed. Only
    // points with rat == -1 have to be divided by their weight.
    if (nk_spline_end_clamped(s, end)) {
        const double* p = end ? nk_spline_last_cv(s) : s->node0->Pw;
        if (!p) return;
        for (int c = 0; c < s->dim; ++c)
            point[c] = s->rat == -1 && p[s->dim] != 0.0 ? p[c] / p[s->dim] : p[c];
        return;
    }
    // Selects the span to evaluate, which for the end is the one starting at noden->prev. This
    // moves the spline's current node.
    s->node = end ? s->noden->prev : s->node0;
    nk_spline_eval_point(end ? *s->noden->t : *s->node0->t, s, point);
}

// Starts filling a curve: stores the first point and makes the start knot m-fold by letting node0
// and the m - 1 nodes before it share one double. It sets the current node from which
// nk_spline_put_next continues, so it has to be called first. Returns the new knot, or null when
// nothing was changed.
double* nk_spline_put_first(nk_spline* s, double t, const double* point, double weight) {
    if (!s || !s->node0) return nullptr;
    double* knot = nk_alloc_doubles(1);
    if (!knot) return nullptr;
    *knot = t;
    s->node = s->node0;
    nk_vec_copy(point, s->node0->Pw, s->dim);
    if (s->rat != 0) s->node0->Pw[s->dim] = weight;
    nk_snode* n = s->node0;
    for (int i = 0; i < s->m && n; ++i, n = n->prev) n->t = knot;
    return knot;
}

// Advances the current node by one and fills it. A null t repeats the previous knot by sharing its
// double, which raises the multiplicity. If a new knot cannot be allocated, the current node does
// not move.
void nk_spline_put_next(nk_spline* s, const double* t, const double* point, double weight) {
    if (!s || !s->node || !s->node->next) return;
    double* knot = s->node->t;
    if (t) {
        if (!(knot = nk_alloc_doubles(1))) return;
        *knot = *t;
    }
    s->node = s->node->next;
    s->node->t = knot;
    if (s->node->Pw) {
        nk_vec_copy(point, s->node->Pw, s->dim);
        if (s->rat != 0) s->node->Pw[s->dim] = weight;
    }
}
