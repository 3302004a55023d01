/*
 * Computes points and partial derivatives of spline surfaces, from the control net or through an
 * attached evaluator, which takes precedence. The usual path wraps closed directions, finds the
 * knot span and stores it in the surface's node field, then sums basis functions over the control
 * points of that span. Locating must therefore come before span evaluation, and calls on one
 * surface share that stored node. Derivatives travel as a triangular list, v order outermost and u
 * order inside it, with total order at most the larger of the two requested. Single bilinear
 * patches and nets holding power-basis coefficients have their own formulas.
 */
#include "Kernel/nk_srf_eval.h"

#include "Kernel/nk_basis.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t stack_bytes = 65536;

// Scratch of one evaluation: on the stack up to 64 KiB, else from the
// temporary-allocation hook and given back on destruction.
class scratch {
public:
    // The limit equals 8192 doubles. The hook's result is stored unchecked, so users test data for
    // null before working.
    explicit scratch(std::size_t doubles) {
        if (doubles * sizeof(double) <= stack_bytes) {
            data = local;
        } else {
            data = static_cast<double*>(nk_temp_alloc_hook(&blocks, doubles * sizeof(double)));
        }
    }
    ~scratch() {
        if (blocks) nk_temp_free_hook(&blocks);
    }
    // data may point into the object's own array, so a copy would refer to the storage of the
    // original.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    double* data;

private:
    nk_temp_block* blocks = nullptr;
    double local[stack_bytes / sizeof(double)];
};

// Counts the pairs (i, j) with i <= ku, j <= kv and i + j <= max(ku, kv). For ku = kv = 1 the rows
// hold 2 and 1 entries, giving 3: the point, Su and Sv. For ku = 2, kv = 1 they hold 3 and 2,
// giving 5. The loops that fill or read output slots must use this same order.
int order_count(int ku, int kv) {
    int m = ku > kv ? ku : kv;
    int n = 0;
    for (int j = 0; j <= kv; ++j) n += (ku < m - j ? ku : m - j) + 1;
    return n;
}

// The 2p knots around the span starting at node n along u (or v): nodes
// n - p + 1 .. n + p; null when the net lacks one of them.
bool span_knots(const nk_srf_node* n, int p, bool along_u, double* out) {
    const nk_srf_node* a = n;
    for (int k = 0; k < p - 1; ++k) {
        a = along_u ? a->uprev : a->vprev;
        if (!a) return false;
    }
    for (int k = 0; k < 2 * p; ++k) {
        if (!a) return false;
        out[k] = *(along_u ? a->u : a->v);
        a = along_u ? a->unext : a->vnext;
    }
    return true;
}

nk_evaluator* srf_record(nk_surface* s) {
    return s ? static_cast<nk_evaluator*>(nk_attr_find(&s->attrs, NK_ATTR_SRF_EVALUATOR)) : nullptr;
}

// Evaluation with the scratch given: basis rows, row sums and the patch's
// homogeneous derivatives (c values each).
void eval_span(double u, double v, int ku, int kv, nk_surface* s, double** out, double* work) {
    const int mu = s->mu, mv = s->mv, dim = s->dim;
    const bool rational = s->ratu != 0 || s->ratv != 0;
    const bool homogeneous = s->ratu < 0 || s->ratv < 0;
    const int c = dim + (rational ? 1 : 0);
    // Derivatives of the basis above the degree vanish, so no rows are made for them. A rational
    // surface can still have such derivatives, which the quotient rule below supplies.
    const int qu = ku < mu ? ku : mu, qv = kv < mv ? kv : mv;
    const int m = ku > kv ? ku : kv;
    // The span's first node is also the first of its (mu + 1) x (mv + 1) control points.
    nk_srf_node* cur = s->node ? s->node : s->node0;

    // One block is carved into consecutive tables. Their sizes must agree with span_scratch, which
    // reserves the block.
    double* ukn = work;
    double* vkn = ukn + 2 * mu + 2;
    double* nu_rows = vkn + 2 * mv + 2;               // (qu + 1) x (mu + 1)
    double* nv_rows = nu_rows + (qu + 1) * (mu + 1);  // (qv + 1) x (mv + 1)
    double* part = nv_rows + (qv + 1) * (mv + 1);     // (qu + 1) x (mv + 1) x c
    double* der = part + (qu + 1) * (mv + 1) * c;     // (ku + 1) x (kv + 1) x c
    double* rows[64];
    double** urow = rows;
    double** vrow = rows + 32;
    double* heap_rows = nullptr;
    // The fixed table has 32 row pointers per direction, enough up to order 31. Beyond that the
    // pointers live in the extra doubles at the end of the work block.
    if (qu >= 32 || qv >= 32) {
        heap_rows = der + (ku + 1) * (kv + 1) * c;
        urow = reinterpret_cast<double**>(heap_rows);
        vrow = urow + qu + 1;
    }
    for (int i = 0; i <= qu; ++i) urow[i] = nu_rows + i * (mu + 1);
    for (int j = 0; j <= qv; ++j) vrow[j] = nv_rows + j * (mv + 1);

    // The pointer passed is the knot that starts the span, with mu - 1 knots before it and mu
    // after it.
    if (mu > 0 && span_knots(cur, mu, true, ukn)) {
        nk_basis_derivs(ukn + mu - 1, mu, u, urow, qu);
    } else {
        for (int i = 0; i <= qu; ++i) urow[i][0] = i == 0 ? 1.0 : 0.0;
    }
    if (mv > 0 && span_knots(cur, mv, false, vkn)) {
        nk_basis_derivs(vkn + mv - 1, mv, v, vrow, qv);
    } else {
        for (int j = 0; j <= qv; ++j) vrow[j][0] = j == 0 ? 1.0 : 0.0;
    }

    // part[i][b] = sum over a of N_a^(i)(u) P[a][b], homogeneous.
    std::memset(part, 0, sizeof(double) * (qu + 1) * (mv + 1) * c);
    nk_srf_node* col = cur;
    for (int a = 0; a <= mu && col; ++a, col = col->unext) {
        nk_srf_node* n = col;
        for (int b = 0; b <= mv && n; ++b, n = n->vnext) {
            const double* P = n->Pw;
            double w = rational ? P[dim] : 1.0;
            double hp[8];
            const double* src = P;
            // Weighted sums need coordinates multiplied by their weight. A negative ratu or ratv
            // marks points that are stored that way already; others are multiplied here, so (2, 0,
            // 0) with weight 0.5 becomes (1, 0, 0, 0.5).
            if (rational && !homogeneous && c <= 8) {
                for (int k = 0; k < dim; ++k) hp[k] = P[k] * w;
                hp[dim] = w;
                src = hp;
            }
            for (int i = 0; i <= qu; ++i) {
                double f = urow[i][a];
                double* d = part + (i * (mv + 1) + b) * c;
                for (int k = 0; k < c; ++k) d[k] += f * src[k];
            }
        }
    }
    for (int i = 0; i <= ku; ++i) {
        for (int j = 0; j <= kv; ++j) {
            double* d = der + (i * (kv + 1) + j) * c;
            // Orders beyond the degree are zero, and those beyond the total order m are not
            // delivered.
            if (i > qu || j > qv || i + j > m) {
                for (int k = 0; k < c; ++k) d[k] = 0.0;
                continue;
            }
            for (int k = 0; k < c; ++k) d[k] = 0.0;
            const double* row = vrow[j];
            for (int b = 0; b <= mv; ++b) {
                const double* p = part + (i * (mv + 1) + b) * c;
                double f = row[b];
                for (int k = 0; k < c; ++k) d[k] += f * p[k];
            }
        }
    }
    if (rational) {
        // Quotient rule, in place, lower orders first.
        const double w = der[dim];
        // Each derivative is its numerator less the products of weight derivatives with lower
        // surface derivatives, divided by the weight: Su = (Au - wu S) / w. With j outermost and i
        // rising, each lower entry is already a finished quotient. Only the first dim values are
        // replaced, so the weight derivatives stay readable in the last one. The weight at the
        // point must not be zero.
        for (int j = 0; j <= kv; ++j) {
            for (int i = 0; i <= ku && i + j <= m; ++i) {
                double* d = der + (i * (kv + 1) + j) * c;
                for (int k = 0; k < dim; ++k) {
                    double acc = d[k];
                    for (int p = 0; p <= i; ++p) {
                        for (int q = 0; q <= j; ++q) {
                            if (p == 0 && q == 0) continue;
                            double wpq = der[(p * (kv + 1) + q) * c + dim];
                            if (wpq == 0.0) continue;
                            acc -= nk_binomial(i, p) * nk_binomial(j, q) * wpq *
                                   der[((i - p) * (kv + 1) + (j - q)) * c + k];
                        }
                    }
                    d[k] = acc / w;
                }
            }
        }
    }
    int slot = 0;
    for (int j = 0; j <= kv; ++j) {
        int top = ku < m - j ? ku : m - j;
        for (int i = 0; i <= top; ++i, ++slot) {
            // A null slot means that the caller does not want this derivative. The slot is still
            // counted, so later ones keep their places.
            if (!out[slot]) continue;
            const double* d = der + (i * (kv + 1) + j) * c;
            for (int k = 0; k < dim; ++k) out[slot][k] = d[k];
        }
    }
}

std::size_t span_scratch(const nk_surface* s, int ku, int kv) {
    // Room for a weight is counted even for polynomial surfaces, so the size suffices in both
    // cases.
    const int c = s->dim + 1;
    const int qu = ku < s->mu ? ku : s->mu, qv = kv < s->mv ? kv : s->mv;
    std::size_t n = 2 * s->mu + 2 + 2 * s->mv + 2;
    n += (qu + 1) * (s->mu + 1) + (qv + 1) * (s->mv + 1);
    n += (qu + 1) * (s->mv + 1) * c + (ku + 1) * (kv + 1) * c;
    n += qu + qv + 2;  // row tables of high degrees
    return n;
}

// Grid flattened row by row into a pointer array.
int flatten(nk_srf_node* grid, int ku, int kv, double** out) {
    int m = ku > kv ? ku : kv;
    int slot = 0;
    nk_srf_node* row = grid;
    for (int j = 0; j <= kv; ++j) {
        int top = ku < m - j ? ku : m - j;
        nk_srf_node* n = row;
        for (int i = 0; i <= top; ++i, ++slot) {
            // Where the grid has no node the slot becomes null, and net evaluation skips it.
            out[slot] = n ? n->Pw : nullptr;
            n = n ? n->unext : nullptr;
        }
        row = row ? row->vnext : nullptr;
    }
    return slot;
}

// Only directions with a form of at least 1 are wrapped. This has to happen before the span
// search, which would otherwise report a parameter past the seam as outside.
void wrap_domain(const nk_surface* s, double* u, double* v) {
    if (s->formu >= 1) nk_wrap_periodic(*s->node0->u, *s->noden->u, u);
    if (s->formv >= 1) nk_wrap_periodic(*s->node0->v, *s->noden->v, v);
}

// One direction of the lookup; along_u walks the u links. The node found
// starts a span holding t, or the nearest one when t is outside.
nk_srf_node* locate_line(nk_srf_node* n, double t, const double* first, const double* last, bool along_u,
                         int* inside) {
    auto next = [along_u](nk_srf_node* x) { return along_u ? x->unext : x->vnext; };
    auto prev = [along_u](nk_srf_node* x) { return along_u ? x->uprev : x->vprev; };
    auto knot = [along_u](nk_srf_node* x) { return along_u ? x->u : x->v; };
    // Going forward stops at the span that ends at t, going backward at the one that starts there.
    // With knots 0, 1, 2, 3 and t = 2, a start at 0 gives the span [1, 2] and a start at 2 gives
    // [2, 3]. At an interior knot the side used thus depends on the starting node.
    if (*knot(next(n)) < t) {
        for (;;) {
            nk_srf_node* after = next(n);
            // The domain ends are recognised by the knot's address, not its value. Past the end
            // the last span is kept, so evaluation extends its polynomial.
            if (knot(after) == last || !next(after)) {
                if (*knot(after) < t) *inside = 0;
                return n;
            }
            if (*knot(after) >= t) return n;
            n = after;
        }
    }
    for (;;) {
        if (*knot(n) <= t) return n;
        if (knot(n) == first) {
            *inside = 0;
            return n;
        }
        nk_srf_node* before = prev(n);
        if (!before) {
            *inside = 0;
            return n;
        }
        n = before;
    }
}

}  // namespace

int nk_srf_has_evaluator(nk_surface* surface) { return srf_record(surface) ? 1 : 0; }

// Returns 0 with out untouched when there is no evaluation function, else that function's own
// result.
int nk_srf_evaluator_eval(double u, double v, int du, int dv, nk_surface* surface, double** out) {
    nk_evaluator* record = srf_record(surface);
    if (!record || !record->ops || !record->ops[1]) return 0;
    return reinterpret_cast<nk_srf_evaluate_fn>(record->ops[1])(u, v, du, dv, surface, out);
}

// Returns 1 when the source has no evaluator, leaving the target as it was, 0 after a copy and -1
// on failure; a copy function of the evaluator's own decides its result itself. The target's
// attributes are dropped before copying.
int nk_srf_evaluator_copy(nk_surface* source, nk_surface* target, int mode) {
    nk_evaluator* record = srf_record(source);
    if (!record) return 1;
    if (target->attrs) nk_attr_free_all(&target->attrs);
    if (record->ops[2])
        return reinterpret_cast<nk_srf_evaluator_copy_fn>(record->ops[2])(source, target, mode);
    nk_evaluator* clone = nk_evaluator_new(target, record->a, record->b, record->c, record->source,
                                           record->client, record->ops[0], record->ops[NK_EVALUATOR_RELEASE]);
    if (!clone) return -1;
    // The constructor receives just two of the functions, so the whole table is carried over here.
    for (int i = 0; i < NK_EVALUATOR_SLOTS; ++i) clone->ops[i] = record->ops[i];
    if (nk_attr_add(&target->attrs, clone, NK_ATTR_SRF_EVALUATOR, sizeof(nk_evaluator), 2) != 1) {
        void* datum = clone;
        nk_srf_evaluator_free(&datum);
        return -1;
    }
    return 0;
}

int nk_srf_locate(double u, double v, nk_surface* s) {
    if (!s || !s->node0 || !s->noden) return 0;
    nk_srf_node* n = s->node ? s->node : s->node0;
    // The stored node can start the search only if it begins a span of positive length inside the
    // domain. Equal knots share one address, so comparing pointers detects an empty span.
    // Otherwise the search starts at the first node.
    if (!n->unext || !n->vnext || n->unext->u == n->u || n->vnext->v == n->v || n->u == s->noden->u ||
        n->v == s->noden->v)
        n = s->node0;
    int inside = 1;
    n = locate_line(n, u, s->node0->u, s->noden->u, true, &inside);
    n = locate_line(n, v, s->node0->v, s->noden->v, false, &inside);
    // The u search moves along a row and the v search continues from the node it found, so this
    // node is the corner of the span in both directions. It is stored even when the parameters lie
    // outside.
    s->node = n;
    return inside;
}

// Expects the span to be located already and the parameters wrapped. If no scratch can be had, out
// is left unwritten.
void nk_srf_eval_span(double u, double v, int ku, int kv, nk_surface* surface, double** out) {
    if (!surface) return;
    if (nk_srf_has_evaluator(surface)) {
        nk_srf_evaluator_eval(u, v, ku, kv, surface, out);
        return;
    }
    scratch work(span_scratch(surface, ku, kv));
    if (work.data) eval_span(u, v, ku, kv, surface, out, work.data);
}

void nk_srf_eval_derivs(double u, double v, int ku, int kv, nk_surface* surface, double** out) {
    nk_srf_eval_span(u, v, ku, kv, surface, out);
}

void nk_srf_eval_grid(double u, double v, int ku, int kv, nk_surface* surface, nk_srf_node* grid) {
    if (!surface || ku < 0 || kv < 0) return;
    const int count = order_count(ku, kv);
    double* local[64];
    nk_temp_block* blocks = nullptr;
    // Orders 9 and 9 need 55 pointers and fit the local array; orders 10 and 10 need 66 and use
    // the hook.
    double** out =
        count <= 64 ? local : static_cast<double**>(nk_temp_alloc_hook(&blocks, count * sizeof(double*)));
    if (out) {
        flatten(grid, ku, kv, out);
        nk_srf_eval_derivs(u, v, ku, kv, surface, out);
    }
    if (blocks) nk_temp_free_hook(&blocks);
}

// The result tells whether the wrapped parameters lie in the domain. Values are computed in either
// case, from the nearest span.
int nk_srf_eval_at(double u, double v, int ku, int kv, nk_surface* surface, nk_srf_node* grid) {
    if (!surface) return 0;
    wrap_domain(surface, &u, &v);
    int r = nk_srf_locate(u, v, surface);
    nk_srf_eval_grid(u, v, ku, kv, surface, grid);
    return r;
}

int nk_srf_eval_d1(double u, double v, nk_surface* surface, double* S, double* Su, double* Sv) {
    if (!surface) return 0;
    wrap_domain(surface, &u, &v);
    int r = nk_srf_locate(u, v, surface);
    // Orders 1 and 1 give the slots (0,0), (1,0) and (0,1), as the total order stops at 1.
    double* out[3] = {S, Su, Sv};
    nk_srf_eval_derivs(u, v, 1, 1, surface, out);
    return r;
}

int nk_srf_is_bilinear(nk_surface* s) {
    return s && (s->stype == NK_SRF_PLANE || s->stype == NK_SRF_PLNQUAD) && !nk_srf_has_evaluator(s) &&
           s->nu == 1 && s->nv == 1 && s->mu == 1 && s->mv == 1 && s->ratu == 0 && s->ratv == 0;
}

// Needs no span search and leaves the surface's stored node alone. At a = 0.25, b = 0.5 the
// corners P00, P10, P01, P11 weigh 0.375, 0.125, 0.375 and 0.125. Returns 0 without writing the
// point when a knot range is not positive.
int nk_srf_eval_bilinear(double u, double v, const nk_surface* s, double* point) {
    const nk_srf_node* n00 = s->node0;
    const nk_srf_node* n10 = n00->unext;
    const nk_srf_node* n01 = n00->vnext;
    const nk_srf_node* n11 = n10->vnext;
    double u0 = *n00->u, u1 = *n10->u, v0 = *n00->v, v1 = *n01->v;
    if (!(u1 - u0 > 0.0) || !(v1 - v0 > 0.0)) return 0;
    double a = (u - u0) / (u1 - u0), b = (v - v0) / (v1 - v0);
    for (int k = 0; k < s->dim; ++k)
        point[k] = (1 - a) * (1 - b) * n00->Pw[k] + a * (1 - b) * n10->Pw[k] + (1 - a) * b * n01->Pw[k] +
                   a * b * n11->Pw[k];
    // The slack applies to parameters scaled to 0 .. 1. Outside it the point is still written,
    // extrapolated, and only the result changes.
    const double e = nk_tol_1e10;
    return a >= -e && a <= 1 + e && b >= -e && b <= 1 + e ? 1 : 0;
}

int nk_srf_eval_point(double u, double v, nk_surface* surface, double* point) {
    if (!surface) return 0;
    if (nk_srf_is_bilinear(surface)) return nk_srf_eval_bilinear(u, v, surface, point);
    wrap_domain(surface, &u, &v);
    int r = nk_srf_locate(u, v, surface);
    double* out[1] = {point};
    nk_srf_eval_derivs(u, v, 0, 0, surface, out);
    return r;
}

// Treats the net as coefficients of powers of u and v over one span: node (i, j) multiplies the
// i-th power of u and the j-th of v. NK_SRF_POWER01 takes parameters already scaled to 0 .. 1;
// other types are scaled here.
void nk_srf_eval_power(double u, double v, int ku, int kv, nk_surface* s, nk_srf_node* grid) {
    if (!s || ku < 0 || kv < 0) return;
    const double u0 = *s->node0->u, u1 = *s->node0->unext->u;
    const double v0 = *s->node0->v, v1 = *s->node0->vnext->v;
    const int m = ku > kv ? ku : kv;
    if (nk_srf_has_evaluator(s)) {
        if (s->stype != NK_SRF_POWER01) {
            nk_srf_eval_grid(u, v, ku, kv, s, grid);
            return;
        }
        // The evaluator works in knot units, so the parameters are mapped to the knot range first.
        // By the chain rule each derivative then gains a range length per order: over a range of
        // 2, Su doubles and Suu grows fourfold.
        nk_srf_eval_grid(u0 + (u1 - u0) * u, v0 + (v1 - v0) * v, ku, kv, s, grid);
        if (ku > 0 || kv > 0) {
            nk_srf_node* row = grid;
            for (int j = 0; j <= kv && row; ++j, row = row->vnext) {
                nk_srf_node* n = row;
                int top = ku < m - j ? ku : m - j;
                for (int i = 0; i <= top && n; ++i, n = n->unext) {
                    if (!n->Pw) continue;
                    double f = std::pow(u1 - u0, i) * std::pow(v1 - v0, j);
                    for (int k = 0; k < s->dim; ++k) n->Pw[k] *= f;
                }
            }
        }
        return;
    }
    const int mu = s->mu, mv = s->mv, dim = s->dim;
    const bool rational = s->ratu != 0 || s->ratv != 0;
    const int c = dim + (rational ? 1 : 0);
    double su, tv, bu = 1.0, bv = 1.0;
    if (s->stype == NK_SRF_POWER01) {
        su = u, tv = v;
    } else {
        su = (u - u0) / (u1 - u0), bu = 1.0 / (u1 - u0);
        tv = (v - v0) / (v1 - v0), bv = 1.0 / (v1 - v0);
    }
    const int cols = mu + 1, rows = mv + 1;
    scratch work(std::size_t(cols) * rows * c + std::size_t(ku + 1) * (kv + 1) * c);
    if (!work.data) return;
    double* T = work.data;  // T[(i * rows + j) * c]
    double* S = T + cols * rows * c;
    nk_srf_node* col = s->node0;
    for (int i = 0; i <= mu && col; ++i, col = col->unext) {
        nk_srf_node* n = col;
        // Rational coefficients are taken as stored, with coordinates as numerators and the weight
        // polynomial in the last value.
        for (int j = 0; j <= mv && n; ++j, n = n->vnext)
            std::memcpy(T + (i * rows + j) * c, n->Pw, sizeof(double) * c);
    }
    auto at = [&](int i, int j) { return T + (i * rows + j) * c; };
    const int pv = kv < mv ? kv : mv;
    // Repeated Horner passes turn the coefficients into Taylor coefficients at tv. For 1 + 2t +
    // 3t^2 at t = 2, the first pass makes (1, 2, 3) into (17, 8, 3) and the second into (17, 14,
    // 3): value, first derivative and half the second.
    for (int i = 0; i <= mu; ++i)
        for (int p = 0; p <= pv; ++p)
            for (int k = mv; k >= p + 1; --k) nk_vec_add_scaled_inplace(tv, at(i, k), at(i, k - 1), c);
    for (int j = 0; j <= pv; ++j) {
        int pu = ku < mu ? ku : mu;
        // Columns with a higher v order need fewer u orders, because the total is capped at m.
        if (pu > m - j) pu = m - j;
        for (int p = 0; p <= pu; ++p)
            for (int k = mu; k >= p + 1; --k) nk_vec_add_scaled_inplace(su, at(k, j), at(k - 1, j), c);
    }
    auto sv = [&](int i, int j) { return S + (i * (kv + 1) + j) * c; };
    if (rational) {
        const double w00 = at(0, 0)[dim];
        // Divides numerator by weight as power series. Taylor coefficients already contain the
        // factorials, so no binomials appear here. Going up by total order n makes the lower
        // quotients ready when needed, and they are kept apart in S so that the numerators and
        // weights in T stay intact.
        for (int n = 0; n <= m; ++n) {
            for (int j = 0; j <= kv && j <= n; ++j) {
                int i = n - j;
                if (i > ku) continue;
                double* d = sv(i, j);
                for (int k = 0; k < dim; ++k) d[k] = i <= mu && j <= mv ? at(i, j)[k] : 0.0;
                for (int a = 0; a <= i && a <= mu; ++a)
                    for (int b = 0; b <= j && b <= mv; ++b) {
                        if (a == 0 && b == 0) continue;
                        double w = at(a, b)[dim];
                        for (int k = 0; k < dim; ++k) d[k] -= w * sv(i - a, j - b)[k];
                    }
                for (int k = 0; k < dim; ++k) d[k] /= w00;
            }
        }
    }
    nk_srf_node* row = grid;
    for (int j = 0; j <= kv && row; ++j, row = row->vnext) {
        nk_srf_node* n = row;
        int top = ku < m - j ? ku : m - j;
        for (int i = 0; i <= top && n; ++i, n = n->unext) {
            if (!n->Pw) continue;
            double f = 1.0;
            // A Taylor coefficient becomes a derivative through i! j!, and bu and bv convert back
            // to knot units. For i = 2, j = 0 over a u range of 2 the factor is 2 * 0.25 = 0.5.
            for (int k = 2; k <= i; ++k) f *= k;
            for (int k = 2; k <= j; ++k) f *= k;
            f *= std::pow(bu, i) * std::pow(bv, j);
            if (rational) {
                for (int k = 0; k < dim; ++k) n->Pw[k] = f * sv(i, j)[k];
            } else if (i <= mu && j <= mv) {
                for (int k = 0; k < dim; ++k) n->Pw[k] = f * at(i, j)[k];
            } else {
                // A polynomial has no derivatives above its degree, and T holds no entry for them.
                for (int k = 0; k < dim; ++k) n->Pw[k] = 0.0;
            }
        }
    }
}
