#include "Kernel/nk_split.h"
#include "Kernel/nk_split_flat.h"

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline_edit.h"

#include <cmath>
#include <new>
#include <vector>

namespace nk_flat {

bool flatten(nk_spline* s, Flat& f) {
    f.dim = s->dim, f.m = s->m, f.rat = s->rat, f.w = s->dim + (s->rat != 0 ? 1 : 0);
    if (!s->node0 || !s->noden || f.m < 1 || f.w > NK_SPLIT_MAX_WIDTH) return false;
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next) {
        if (!node->t) return false;
        f.U.push_back(*node->t);
        if (!node->Pw) continue;
        double weight = s->rat == 1 ? node->Pw[s->dim] : 1.0;
        for (int k = 0; k < f.w; ++k) f.P.push_back(k < s->dim ? node->Pw[k] * weight : node->Pw[k]);
    }
    return f.count() == s->n + f.m && static_cast<int>(f.U.size()) == s->n + 2 * f.m - 1;
}

// A new unlinked spline from the tables; null when memory runs out.
nk_spline* build(const Flat& f, int ctype) {
    int n = f.count() - f.m;
    nk_spline* s = nk_spline_create(f.dim, nullptr, nullptr, ctype, f.m, n, f.rat, -2, 0);
    if (!s) return nullptr;
    nk_snode* node = nk_spline_first_node(s);
    for (std::size_t i = 0; node; ++i, node = node->next) {
        if (i > 0 && f.U[i] == f.U[i - 1]) {
            node->t = node->prev->t;
        } else if (!(node->t = nk_alloc_doubles(1))) {
            nk_spline_free(&s);
            return nullptr;
        } else {
            *node->t = f.U[i];
        }
    }
    node = s->node0;
    for (int i = 0; node; ++i, node = node->next) {
        const double* q = f.P.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(f.w);
        double weight = f.rat == 1 ? q[f.dim] : 1.0;
        for (int k = 0; k < f.w; ++k)
            node->Pw[k] = k < f.dim && f.rat == 1 && weight != 0.0 ? q[k] / weight : q[k];
    }
    nk_box_release(&s->box, s->dim);
    return s;
}

// The blossom of the piece on node span c (U[c] <= U[c + 1]) at x[0..m-1],
// by the de Boor recursion, into out.
void blossom(const Flat& f, int c, const double* x, double* out) {
    const int m = f.m, w = f.w;
    double d[(NK_SPLIT_MAX_DEGREE + 1) * NK_SPLIT_MAX_WIDTH];
    for (int j = 0; j <= m; ++j)
        for (int k = 0; k < w; ++k) d[j * w + k] = f.P[static_cast<std::size_t>((c - m + 1 + j) * w + k)];
    const double eps = std::ldexp(1.0, -52);
    for (int r = 1; r <= m; ++r)
        for (int i = c + 1; i >= c - m + 1 + r; --i) {
            double tl = f.U[static_cast<std::size_t>(i - 1)], tr = f.U[static_cast<std::size_t>(i + m - r)];
            if (std::fabs(tr - tl) < eps) continue;
            double a = (x[r - 1] - tl) / (tr - tl);
            int j = i - (c - m + 1);
            for (int k = 0; k < w; ++k) d[j * w + k] = (1 - a) * d[(j - 1) * w + k] + a * d[j * w + k];
        }
    for (int k = 0; k < w; ++k) out[k] = d[m * w + k];
}

}  // namespace nk_flat

using namespace nk_flat;

namespace {

// Inserts x until it occurs m times among the knots (x inside [U[m-1],
// U[n+m-1]]); answers the index of its first occurrence, which is also the
// control point at x.
int insert_full(Flat& f, double x) {
    const int m = f.m, w = f.w;
    for (;;) {
        int last = static_cast<int>(f.U.size()) - m;  // index of the domain end
        int c = m - 1;
        while (c + 1 < last && f.U[static_cast<std::size_t>(c + 1)] <= x) ++c;
        if (x == f.U[static_cast<std::size_t>(last)]) c = last - 1;
        int first = c;
        int mult = 0;
        for (std::size_t i = 0; i < f.U.size(); ++i)
            if (f.U[i] == x) {
                if (mult == 0) first = static_cast<int>(i);
                ++mult;
            }
        if (mult >= m) return first;
        if (x == f.U[static_cast<std::size_t>(last)]) {
            c = last - 1;
            while (c > m - 1 && f.U[static_cast<std::size_t>(c)] == x) --c;
        }
        // Boehm: points c - m + 2 .. c + 1 become blends, one point added.
        std::vector<double> Q(f.P.size() + static_cast<std::size_t>(w));
        int N = f.count();
        for (int i = 0; i <= N; ++i) {
            double* q = Q.data() + static_cast<std::size_t>(i * w);
            if (i <= c - m + 1) {
                for (int k = 0; k < w; ++k) q[k] = f.P[static_cast<std::size_t>(i * w + k)];
            } else if (i > c + 1) {
                for (int k = 0; k < w; ++k) q[k] = f.P[static_cast<std::size_t>((i - 1) * w + k)];
            } else {
                double tl = f.U[static_cast<std::size_t>(i - 1)],
                       tr = f.U[static_cast<std::size_t>(i + m - 1)];
                double a = tr > tl ? (x - tl) / (tr - tl) : 0.0;
                for (int k = 0; k < w; ++k)
                    q[k] = a * f.P[static_cast<std::size_t>(i * w + k)] +
                           (1 - a) * f.P[static_cast<std::size_t>((i - 1) * w + k)];
            }
        }
        f.P.swap(Q);
        f.U.insert(f.U.begin() + c + 1, x);
    }
}

// The tables from control point a on (after = true) or up to it.
Flat slice(const Flat& f, int a, bool after) {
    Flat g;
    g.dim = f.dim, g.m = f.m, g.rat = f.rat, g.w = f.w;
    auto wa = static_cast<std::ptrdiff_t>(a * f.w);
    if (after) {
        g.U.assign(f.U.begin() + a, f.U.end());
        g.P.assign(f.P.begin() + wa, f.P.end());
    } else {
        g.U.assign(f.U.begin(), f.U.begin() + a + f.m);
        g.P.assign(f.P.begin(), f.P.begin() + wa + f.w);
    }
    return g;
}

}  // namespace

nk_spline* nk_spline_elevate_degree(nk_spline* spline) {
    if (!spline || spline->m + 1 > NK_SPLIT_MAX_DEGREE) return nullptr;
    try {
        Flat f;
        if (!flatten(spline, f)) return nullptr;
        const int m = f.m, me = m + 1, w = f.w;
        const int d0 = m - 1, dn = static_cast<int>(f.U.size()) - m;  // domain end knots
        // Every distinct knot value gains one in multiplicity; keep m knots
        // up to the new domain start and m after the new domain end.
        std::vector<double> Z;
        int z0 = -1, zn = -1;
        for (std::size_t i = 0; i < f.U.size(); ++i) {
            Z.push_back(f.U[i]);
            if (static_cast<int>(i) == dn && zn < 0) zn = static_cast<int>(Z.size()) - 1;
            if (i + 1 == f.U.size() || f.U[i + 1] != f.U[i]) {
                Z.push_back(f.U[i]);
                if (static_cast<int>(i) >= d0 && z0 < 0) z0 = static_cast<int>(Z.size()) - 1;
            }
        }
        // The domain end is the first copy of the end value's run.
        while (zn > 0 && Z[static_cast<std::size_t>(zn - 1)] == Z[static_cast<std::size_t>(zn)]) --zn;
        if (z0 - me + 1 < 0 || zn + m >= static_cast<int>(Z.size())) return nullptr;
        Flat g;
        g.dim = f.dim, g.m = me, g.rat = f.rat, g.w = w;
        g.U.assign(Z.begin() + (z0 - me + 1), Z.begin() + zn + m + 1);
        const int n = static_cast<int>(g.U.size()) - 2 * me + 1;
        const int N = n + me;
        g.P.assign(static_cast<std::size_t>(N * w), 0.0);
        const double t0 = f.U[static_cast<std::size_t>(d0)];
        // a never decreases with j, so neither does its old span c: each
        // search goes on from the last one's answer (from the start should a fall).
        int c = d0;
        double last_a = t0;
        for (int j = 0; j < N; ++j) {
            // A non-empty new span in the point's support and inside the domain.
            int k = j - 1 < me - 1 ? me - 1 : j - 1;
            int kmax = j + me - 1 < me + n - 2 ? j + me - 1 : me + n - 2;
            while (k < kmax && !(g.U[static_cast<std::size_t>(k)] < g.U[static_cast<std::size_t>(k + 1)]))
                ++k;
            double a = k <= kmax ? g.U[static_cast<std::size_t>(k)] : t0;
            if (!(a >= last_a)) c = d0;
            last_a = a;
            while (c + 1 < dn && f.U[static_cast<std::size_t>(c + 1)] <= a) ++c;
            double args[NK_SPLIT_MAX_DEGREE];
            double sum[NK_SPLIT_MAX_WIDTH] = {};
            double val[NK_SPLIT_MAX_WIDTH];
            for (int l = 0; l < me; ++l) {
                int q = 0;
                for (int i = 0; i < me; ++i)
                    if (i != l) args[q++] = g.U[static_cast<std::size_t>(j + i)];
                blossom(f, c, args, val);
                for (int i = 0; i < w; ++i) sum[i] += val[i];
            }
            for (int i = 0; i < w; ++i) g.P[static_cast<std::size_t>(j * w + i)] = sum[i] / me;
        }
        nk_spline* out = build(g, 0);
        if (out) out->node = out->node0;
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

nk_spline* nk_spline_split(nk_spline* spline, double t) {
    if (!spline || !spline->node0 || !spline->noden || !spline->node0->t || !spline->noden->t) return nullptr;
    if (spline->m + 1 > NK_SPLIT_MAX_DEGREE + 1) return nullptr;
    double t0 = *spline->node0->t, tn = *spline->noden->t;
    if (spline->form == 2 && tn > t0) {
        double period = tn - t0;
        while (t < t0) t += period;
        while (t > tn) t -= period;
    }
    if (std::fabs(t - t0) <= 1e-10) t = t0;
    if (std::fabs(t - tn) <= 1e-10) t = tn;
    try {
        Flat f;
        if (!flatten(spline, f)) return nullptr;
        // Clamp both ends first; the pieces are built before the spline is touched.
        Flat g = slice(f, insert_full(f, t0), true);
        int end = insert_full(g, tn);
        g = slice(g, end, false);
        if (t <= t0 || t >= tn) {
            if (t <= t0) return nullptr;
            nk_spline* whole = build(g, spline->ctype);
            if (!whole) return nullptr;
            nk_attr_free_all(&spline->attrs);
            nk_spline_take(spline, &whole);
            spline->form = -2;
            return spline;
        }
        int a = insert_full(g, t);
        nk_spline* before = build(slice(g, a, false), spline->ctype);
        nk_spline* after = before ? build(slice(g, a, true), spline->ctype) : nullptr;
        if (!after) {
            nk_spline_free(&before);
            return nullptr;
        }
        nk_attr_free_all(&spline->attrs);
        nk_spline_take(spline, &after);
        spline->form = -2;
        before->form = -2;
        // Link the first part in front of the spline in its ring.
        nk_spline* prev = spline->prev ? spline->prev : spline;
        if (!spline->next) spline->next = spline;
        before->next = spline;
        before->prev = prev;
        prev->next = before;
        spline->prev = before;
        return before;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
