#include "Kernel/nk_surface.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_box_methods.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_srf_crease.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_on.h"
#include "Kernel/nk_srf_sample.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface_geom.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char* const check_messages[] = {
    "0: 58 (number of valid NK_SURFACE nk_check() messages)",
    "1: The NK_OB object class record is corrupt.",
    "2: ->node0 is NULL.",
    "3: ->noden is NULL.",
    "4: ->dim < 1.",
    "5: ->mu < 1.",
    "6: ->mv < 1.",
    "7: ->nu < 1.",
    "8: ->nv < 1.",
    "9: ->ratu < -1 or ->ratu > 1.",
    "10: ->ratv < -1 or ->ratv > 1.",
    "11: ->formu < 0 or ->formu > 2.",
    "12: ->formv < 0 or ->formv > 2.",
    "13: ->stype < 0 or ->stype > 255.",
    "14: ->poleu < 0 or ->poleu > 3.",
    "15: ->polev < 0 or ->polev > 3.",
    "16: Too few u nodes to the left of node0.",
    "17: Too many u nodes to the left of node0.",
    "18: Too few v nodes below node0.",
    "19: Too many v nodes below node0.",
    "20: Nodes below and left of node0 are a cartesian array.",
    "21: ->node0->u is NULL.",
    "22: ->noden->u is NULL.",
    "23: *->noden->u <= *->node0->u.",
    "24: node in bottom row has non-NULL ->vprev.",
    "25: node in bottom row has NULL ->u.",
    "26: node in bottom row has ->v != ->node0->v.",
    "27: Too few nodes in u direction.",
    "28: Too many nodes in u direction.",
    "29: u knot has multiplicity > ->mu.",
    "30: ->u != ->unext->u but (->unext->u - *->u) <= knot tol.",
    "31: ->node0->v is NULL.",
    "32: ->noden->v is NULL.",
    "33: *->noden->v <= *->node0->v.",
    "34: Node on left side has non-NULL ->uprev.",
    "35: Node on left side has NULL ->u.",
    "36: Node on left side has ->u != ->node0->u.",
    "37: Too few nodes in v direction.",
    "38: Too many nodes in v direction.",
    "39: v knot has multiplicity > ->mv.",
    "40: ->v != ->vnext->v but (->vnext->v - *->v) <= knot tol.",
    "41: ->u != ->vprev->u.",
    "42: ->v != ->uprev->v.",
    "43: nd->uprev->vnext != nd->vnext->uprev.",
    "44: nd->uprev->unext != nd.",
    "45: nd->vprev->vnext != nd.",
    "46: Too many nodes in u direction.",
    "47: Too many nodes in u direction.",
    "48: Node on top row has non->NULL ->vnext.",
    "49: NULL control point.",
    "50: Non-singular edge has coincident control points.",
    "51: Internal control points are coincident.",
    "52: ->stype = NK_POWER.. or NK_BEZIER.. but not a Bezier",
    "53: ->stype = NK_C2_CUBIC but surface is not a cubic",
    "54: ->stype = NK_POWER or NK_POWER01 - convert to bi-Bezier",
    "55: surface is not G1",
    "56: non-NULL node->Pw found left of node0 column",
    "57: non-NULL node->Pw found below node0 row",
    "58: srf->node not Null nor equal to any srf node",
};
const char* const compare_messages[] = {
    "0: 20 (number of valid NK_SURFACE nk_compare() messages)",
    "1: null snode",
    "2: dim mismatch",
    "3: stype mismatch",
    "4: degree (mu) problem",
    "5: degree (mv) problem",
    "6: number of spans (nu)",
    "7: number of spans (nv)",
    "8: ratu problem",
    "9: ratv problem",
    "10: formu problem",
    "11: formv problem",
    "12: poleu problem",
    "13: polev problem",
    "14: min-max box problem",
    "15: snode mismatch",
    "16: snode u list mismatch",
    "17: snode v list mismatch",
    "18: different control point values",
    "19: different u knot values",
    "20: different v knot values",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_surface* as_srf(void* obj) { return static_cast<nk_surface*>(obj); }
int width(const nk_surface* s) { return s->dim + (s->ratu != 0 || s->ratv != 0 ? 1 : 0); }

// Steps along one link, or null when the net ends first.
nk_srf_node* left(nk_srf_node* n, long steps) {
    for (; n && steps > 0; --steps) n = n->uprev;
    return n;
}
nk_srf_node* down(nk_srf_node* n, long steps) {
    for (; n && steps > 0; --steps) n = n->vprev;
    return n;
}
nk_srf_node* up(nk_srf_node* n, long steps) {
    for (; n && steps > 0; --steps) n = n->vnext;
    return n;
}

// The corner of a well-formed net: mu - 1 left of node0, then mv - 1 down.
nk_srf_node* corner(const nk_surface* s) { return down(left(s->node0, s->mu - 1L), s->mv - 1L); }

// With the default memory hooks (and the lock hook set, as for the kernel's
// other pools) freed nodes and control points of up to four doubles are kept
// for the next net, up to a limit: reading and freeing nets one after
// another then allocates almost nothing, and the C allocator is spared
// trimming and regrowing its heap for each net. Each kept block is still an
// allocation of its own, so any code may free a node or point as usual. A
// host with memory hooks of its own gets every block back at once.
constexpr int kPoolMax = 16384;
constexpr int kPoolWidth = 4;
void* node_pool[kPoolMax];
int node_pooled = 0;
void* point_pool[kPoolWidth + 1][kPoolMax];
int point_pooled[kPoolWidth + 1] = {};

bool recycling() { return nk_lock_hook && nk_free_hook == nk_free_default; }

struct PoolLock {
    bool on;
    PoolLock() : on(nk_lock_hook != nullptr) {
        if (on) nk_lock_hook();
    }
    ~PoolLock() {
        if (on && nk_unlock_hook) nk_unlock_hook();
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;
};

// Under the pool lock, with recycling() tested by the caller once.
nk_srf_node* node_take(bool recycle) {
    if (recycle && node_pooled > 0) return static_cast<nk_srf_node*>(node_pool[--node_pooled]);
    return static_cast<nk_srf_node*>(nk_malloc_hook(sizeof(nk_srf_node)));
}
double* point_take(bool recycle, int k) {
    if (recycle && k >= 1 && k <= kPoolWidth && point_pooled[k] > 0)
        return static_cast<double*>(point_pool[k][--point_pooled[k]]);
    return nk_alloc_doubles(k);
}
void node_give(bool recycle, nk_srf_node* n) {
    if (recycle && node_pooled < kPoolMax) {
        node_pool[node_pooled++] = n;
        return;
    }
    void* raw = n;
    nk_free_hook(&raw, sizeof(nk_srf_node));
}
void point_give(bool recycle, double** p, int k) {
    if (*p && recycle && k >= 1 && k <= kPoolWidth && point_pooled[k] < kPoolMax) {
        point_pool[k][point_pooled[k]++] = *p;
        *p = nullptr;
        return;
    }
    nk_free_doubles(p, k);
}

// Frees the knot doubles (each once, through the bottom row and the left
// column) and then every node with its control point.
void free_net(nk_srf_node* first, int k) {
    if (!first) return;
    PoolLock lock;
    const bool recycle = recycling();
    for (nk_srf_node* n = first; n; n = n->unext) {
        if (n->unext && n->unext->u == n->u)
            n->u = nullptr;
        else
            point_give(recycle, &n->u, 1);
    }
    for (nk_srf_node* n = first; n; n = n->vnext) {
        if (n->vnext && n->vnext->v == n->v)
            n->v = nullptr;
        else
            point_give(recycle, &n->v, 1);
    }
    for (nk_srf_node* row = first; row;) {
        nk_srf_node* above = row->vnext;
        for (nk_srf_node* n = row; n;) {
            nk_srf_node* next = n->unext;
            point_give(recycle, &n->Pw, k);
            node_give(recycle, n);
            n = next;
        }
        row = above;
    }
}

// Net sizes as longs, or false when the net or its control data could not be
// counted in an int.
bool net_sizes(int dim, int mu, int mv, int nu, int nv, int k, long* cols, long* rows) {
    if (dim < 1 || mu < 1 || mv < 1 || nu < 1 || nv < 1) return false;
    long long c = 2LL * mu + nu - 1, r = 2LL * mv + nv - 1;
    if (c > INT_MAX || r > INT_MAX) return false;
    long long nodes = c * r;
    long long points = (static_cast<long long>(mu) + nu) * (static_cast<long long>(mv) + nv);
    // Each product is bounded before it feeds the next one.
    if (nodes > INT_MAX || points > INT_MAX || points * k > INT_MAX) return false;
    long long bytes = nodes * static_cast<long long>(sizeof(nk_srf_node)) +
                      points * k * static_cast<long long>(sizeof(double));
    if (bytes > INT_MAX) return false;
    *cols = static_cast<long>(c);
    *rows = static_cast<long>(r);
    return true;
}

// Big-endian doubles as they arrive, unswapped, in chunks that each match
// what has arrived so far: a false count costs at most twice the bytes in
// the stream, and nothing is copied as the storage grows.
struct Chunks {
    static constexpr int kMax = 40;
    double* data[kMax] = {};
    int size[kMax] = {};
    int count = 0;

    bool read(void* stream, long n) {
        for (long have = 0; have < n;) {
            if (count == kMax) return false;
            const int want = static_cast<int>(std::min(n - have, std::max(have, 512L)));
            double* chunk = nk_alloc_doubles(want);
            if (!chunk) return false;
            data[count] = chunk, size[count] = want, ++count;
            if (nk_read_hook(chunk, 8, static_cast<std::size_t>(want), stream) !=
                static_cast<std::size_t>(want))
                return false;
            have += want;
        }
        return true;
    }
    void release() {
        for (int c = 0; c < count; ++c) nk_free_doubles(&data[c], size[c]);
        count = 0;
    }
};

inline double from_big_endian(const void* raw) {
    std::uint64_t bits;
    std::memcpy(&bits, raw, sizeof bits);
    if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
}

// What the reader puts into the net as it is built: each column's and each
// row's knot double, run by run, and the control points in stream order.
struct Fill {
    const int* ucounts;
    double* const* uknots;
    const int* vcounts;
    double* const* vknots;
    const Chunks* coords;
};

// Blocks for a whole net taken from the kept ones at once and used in the
// order they were given back: a net built after one was freed then lies in
// memory as that one did, and is walked in address order. Under the pool lock.
struct Slice {
    void** pool = nullptr;
    int* pooled = nullptr;
    int from = 0, end = 0;

    bool take(void** kept, int* count, long need) {
        if (*count < need) return false;
        pool = kept, pooled = count, end = *count, from = *count - static_cast<int>(need);
        *count = from;
        return true;
    }
    // What was not used goes back.
    void give_back() {
        while (pool && from < end) pool[(*pooled)++] = pool[from++];
    }
};

// The addresses of a net's nodes or points in build order: a slice of the
// kept blocks when there are enough, else each block taken singly into a list
// (on the stack for small nets). Under the pool lock.
struct Blocks {
    static constexpr long kLocal = 512;
    Slice slice;
    void* local[kLocal];
    void** list = nullptr;
    std::size_t heap_bytes = 0;
    long made = 0;

    template <typename One>
    bool take(void** kept, int* count, long need, One one) {
        if (kept && slice.take(kept, count, need)) {
            list = kept + slice.from, made = need;
            return true;
        }
        if (need <= kLocal) {
            list = local;
        } else {
            heap_bytes = sizeof(void*) * static_cast<std::size_t>(need);
            if (!(list = static_cast<void**>(nk_malloc_hook(heap_bytes)))) return false;
        }
        for (; made < need; ++made)
            if (!(list[made] = one())) return false;
        return true;
    }
    // Every block back, after a failure.
    template <typename Give>
    void give_back(Give give) {
        if (slice.pool)
            slice.give_back();
        else
            for (long i = 0; i < made; ++i) give(list[i]);
        made = 0;
    }
    void release_list() {
        void* raw = heap_bytes ? list : nullptr;
        if (raw) nk_free_hook(&raw, heap_bytes);
        heap_bytes = 0;
    }
};

// Big-endian point values from the chunks into the points in order; K is the
// width when known here, so that a point whole within a chunk is a few swaps.
template <int K>
void fill_points(double* const* list, long count, int k, const Chunks* coords) {
    if (coords->count == 0) return;
    const int w = K > 0 ? K : k;
    int chunk = 0;
    const double* raw = coords->data[0];
    const double* end = raw + coords->size[0];
    for (long p = 0; p < count; ++p) {
        double* pw = list[p];
        if (end - raw >= w) {
            for (int c = 0; c < w; ++c) pw[c] = from_big_endian(raw + c);
            raw += w;
            continue;
        }
        for (int c = 0; c < w; ++c) {
            if (raw == end) {
                ++chunk;
                raw = coords->data[chunk];
                end = raw + coords->size[chunk];
            }
            pw[c] = from_big_endian(raw++);
        }
    }
}

// Links one row of nodes to its neighbours, its points (from column first_pw
// on) and its knots; the flags say which of them the row has, so that the
// loop tests nothing else per node.
template <bool Below, bool Above, bool Points>
void link_row(nk_srf_node* const* row, long cols, long first_pw, double* const* pw, double* v,
              const Fill* fill) {
    nk_srf_node* const* below = row - cols;
    nk_srf_node* const* above = row + cols;
    int urun = 0, uleft = fill ? fill->ucounts[0] : 0;
    for (long c = 0; c < cols; ++c) {
        double* u = nullptr;
        if (Below) {
            u = below[c]->u;
        } else if (fill) {
            if (uleft == 0) uleft = fill->ucounts[++urun];
            u = fill->uknots[urun], --uleft;
        }
        *row[c] = {c + 1 < cols ? row[c + 1] : nullptr,
                   c > 0 ? row[c - 1] : nullptr,
                   Above ? above[c] : nullptr,
                   Below ? below[c] : nullptr,
                   Points && c >= first_pw ? pw[c - first_pw] : nullptr,
                   u,
                   v};
    }
}

// Builds the node net of a surface whose sizes are set: rows from the bottom,
// each from the left, control storage from node0 on, knots and point values
// from fill when given. All blocks are taken first, then filled and linked.
// 0, or -1 when memory runs out (nothing is left, and the knots stay the
// caller's).
int build_net(nk_surface* s, int k, const Fill* fill) {
    const long cols = 2L * s->mu + s->nu - 1, rows = 2L * s->mv + s->nv - 1;
    const long width_u = static_cast<long>(s->mu) + s->nu, height = static_cast<long>(s->mv) + s->nv;
    const long first_pw = s->mu - 1L, first_row = s->mv - 1L;
    PoolLock lock;
    const bool recycle = recycling();
    const bool pool_points = recycle && k >= 1 && k <= kPoolWidth;
    Blocks nodes, points;
    const bool ok =
        nodes.take(recycle ? node_pool : nullptr, &node_pooled, cols * rows,
                   [&] { return static_cast<void*>(node_take(recycle)); }) &&
        points.take(pool_points ? point_pool[k] : nullptr, pool_points ? &point_pooled[k] : nullptr,
                    width_u * height, [&] { return static_cast<void*>(point_take(recycle, k)); });
    if (!ok) {
        nodes.give_back([&](void* b) { node_give(recycle, static_cast<nk_srf_node*>(b)); });
        points.give_back([&](void* b) {
            auto* p = static_cast<double*>(b);
            point_give(recycle, &p, k);
        });
        nodes.release_list();
        points.release_list();
        return -1;
    }
    auto* const* net = reinterpret_cast<nk_srf_node* const*>(nodes.list);
    auto* const* pws = reinterpret_cast<double* const*>(points.list);
    if (fill) {
        switch (k) {
            case 3:
                fill_points<3>(pws, width_u * height, k, fill->coords);
                break;
            case 4:
                fill_points<4>(pws, width_u * height, k, fill->coords);
                break;
            default:
                fill_points<0>(pws, width_u * height, k, fill->coords);
        }
    }
    int vrun = 0, vleft = fill ? fill->vcounts[0] : 0;
    for (long r = 0; r < rows; ++r) {
        double* v = nullptr;
        if (fill) {
            if (vleft == 0) vleft = fill->vcounts[++vrun];
            v = fill->vknots[vrun], --vleft;
        }
        nk_srf_node* const* row = net + r * cols;
        double* const* pw = r >= first_row ? pws + (r - first_row) * width_u : nullptr;
        if (r == 0 && pw)
            link_row<false, true, true>(row, cols, first_pw, pw, v, fill);
        else if (r == 0)
            link_row<false, true, false>(row, cols, first_pw, pw, v, fill);
        else if (r + 1 == rows)
            link_row<true, false, true>(row, cols, first_pw, pw, v, fill);
        else if (pw)
            link_row<true, true, true>(row, cols, first_pw, pw, v, fill);
        else
            link_row<true, true, false>(row, cols, first_pw, pw, v, fill);
    }
    s->node0 = net[first_row * cols + first_pw];
    s->noden = net[(first_row + s->nv) * cols + first_pw + s->nu];
    s->node = s->node0;
    nodes.release_list();
    points.release_list();
    return 0;
}

// ---------------------------------------------------------------- check

// nk_vec_equal's relative test, here where the check's inner loop can inline
// it; n is a template argument for the common widths, so that the sums
// unroll (in the same order, hence to the same bits).
template <int n>
[[gnu::always_inline]] inline bool same_point_of(const double* a, const double* b) {
    double d = 0.0, m = 0.0;
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i) {
        double e = a[i] - b[i];
        d += e * e;
        m += a[i] * a[i] + b[i] * b[i];
    }
    double floor = static_cast<double>(n) * n;
    return d <= nk_tol_eps * (m > floor ? m : floor);
}

// same_point_of of a against p and against q side by side: each sum takes
// the steps it takes there, lane by lane, so the answers are the same.
template <int n>
[[gnu::always_inline]] inline bool same_as_either(const double* a, const double* p, const double* q) {
#if defined(__SSE2__)
    __m128d d = _mm_setzero_pd(), m = _mm_setzero_pd();
    for (int i = 0; i < n; ++i) {
        const __m128d ai = _mm_set1_pd(a[i]);
        const __m128d pq = _mm_set_pd(q[i], p[i]);
        const __m128d e = _mm_sub_pd(ai, pq);
        d = _mm_add_pd(d, _mm_mul_pd(e, e));
        m = _mm_add_pd(m, _mm_add_pd(_mm_mul_pd(ai, ai), _mm_mul_pd(pq, pq)));
    }
    // max_pd answers its second operand for a NaN, as m > floor ? m : floor does.
    const __m128d limit = _mm_mul_pd(_mm_set1_pd(nk_tol_eps), _mm_max_pd(m, _mm_set1_pd(double(n) * n)));
    return _mm_movemask_pd(_mm_cmple_pd(d, limit)) != 0;
#else
    return same_point_of<n>(a, p) || same_point_of<n>(a, q);
#endif
}

[[gnu::always_inline]] inline bool same_point(const double* a, const double* b, int n) {
    switch (n) {
        case 2:
            return same_point_of<2>(a, b);
        case 3:
            return same_point_of<3>(a, b);
        default:
            break;
    }
    double d = 0.0, m = 0.0;
    for (int i = 0; i < n; ++i) {
        double e = a[i] - b[i];
        d += e * e;
        m += a[i] * a[i] + b[i] * b[i];
    }
    double floor = static_cast<double>(n) * n;
    return d <= nk_tol_eps * (m > floor ? m : floor);
}

// The rows above the bottom one as the check below walks them, for a net
// that has passed so far and whose points need no pairwise test: true when
// every node has the links and knots of its row and column (tests 41 to 47
// all pass), adding the findings of the control-point tests (49, 56, 57) to
// the bottom row's and giving the top row's first node. The tests are
// gathered into one word per row and the points counted, without a branch
// per test; on false nothing is written, and the check walks again test by
// test so that it reports in its own order.
bool clean_rows(const nk_surface* s, nk_srf_node* c, long cols, long rows, nk_srf_node** top_out,
                bool* missing_out, bool* left_out, bool* low_out) {
    const long pu = s->mu - 1L, pv = s->mv - 1L;
    const long split = pu < cols ? pu : cols;  // columns left of node0's
    bool missing = false, left_point = false, low_point = false;
    nk_srf_node* row_below = c;
    nk_srf_node* top = c;
    for (long j = 1; j < rows && row_below && row_below->vnext; ++j) {
        nk_srf_node* row = row_below->vnext;
        top = row;
        const nk_srf_node *n = row->unext, *below = row_below->unext, *previous = row;
        const double* const v = row->v;
        // Links and knots as one word that is 0 when every test passes.
        std::uintptr_t faults = 0;
        long points[2] = {row->Pw != nullptr && split > 0, row->Pw != nullptr && split == 0};
        long i = 1;
        auto step = [&](int part) {
            faults |=
                (reinterpret_cast<std::uintptr_t>(n->u) ^ reinterpret_cast<std::uintptr_t>(below->u)) |
                (reinterpret_cast<std::uintptr_t>(n->v) ^ reinterpret_cast<std::uintptr_t>(v)) |
                (reinterpret_cast<std::uintptr_t>(n->uprev) ^ reinterpret_cast<std::uintptr_t>(previous)) |
                (reinterpret_cast<std::uintptr_t>(n->vprev) ^ reinterpret_cast<std::uintptr_t>(below)) |
                (reinterpret_cast<std::uintptr_t>(below->vnext) ^ reinterpret_cast<std::uintptr_t>(n));
            points[part] += n->Pw != nullptr;
            // The row above is walked next: its nodes are fetched now, side by
            // side, where a net of scattered nodes would wait for each in turn.
            __builtin_prefetch(n->vnext);
            previous = n;
            n = n->unext;
            below = below->unext;
        };
        for (; i < split && n && below; ++i) step(0);
        for (; i < cols && n && below; ++i) step(1);
        // The node past the grid, which the check also tests when both rows go on.
        if (i == cols && n && below) {
            step(1);
            --points[1];
        } else if (n || below || i < cols) {
            return false;  // one row ends before the other, or both before the grid's width
        }
        if (faults) return false;
        // Control nodes all hold points; knot-only ones hold none.
        const bool control_row = j >= pv;
        if (control_row && points[1] != cols - split) missing = true;
        if (s->mu >= 2 && points[0] > 0) left_point = true;
        if (!control_row && s->mv >= 2 && points[0] + points[1] > 0) low_point = true;
        row_below = row;
    }
    *top_out = top;
    *missing_out |= missing, *left_out |= left_point, *low_out |= low_point;
    return true;
}

int run_checks(nk_surface* s, bool print, int indent) {
    int failed = 0;
    std::bitset<64> reported;
    auto fail = [&](int number) {
        if (print && !reported[static_cast<std::size_t>(number)]) nk_message_print(s, number, indent);
        reported[static_cast<std::size_t>(number)] = true;
        if (!failed) failed = number;
        return !print;
    };
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_SURFACE, NK_POB2, "NK_SURFACE", sizeof(nk_surface)) != 0 && fail(1))
        return 1;
    if ((s->stype == NK_SRF_POWER || s->stype == NK_SRF_POWER01) && fail(54)) return 54;
    if (!s->node0 && fail(2)) return 2;
    if (!s->noden && fail(3)) return 3;
    if (s->dim < 1 && fail(4)) return 4;
    if (s->mu < 1 && fail(5)) return 5;
    if (s->mv < 1 && fail(6)) return 6;
    if (s->nu < 1 && fail(7)) return 7;
    if (s->nv < 1 && fail(8)) return 8;
    if ((s->ratu < -1 || s->ratu > 1) && fail(9)) return 9;
    if ((s->ratv < -1 || s->ratv > 1) && fail(10)) return 10;
    if ((s->formu < 0 || s->formu > 2) && fail(11)) return 11;
    if ((s->formv < 0 || s->formv > 2) && fail(12)) return 12;
    if ((s->stype < 0 || s->stype > 255) && fail(13)) return 13;
    if ((s->poleu < 0 || s->poleu > 3) && fail(14)) return 14;
    if ((s->polev < 0 || s->polev > 3) && fail(15)) return 15;
    long cols = 0, rows = 0;
    if (!s->node0 || !s->noden ||
        !net_sizes(s->dim > 0 ? s->dim : 1, s->mu, s->mv, s->nu, s->nv, 1, &cols, &rows))
        return result();

    // Every walk below is bounded by the net's sizes, so a corrupt ring cannot hold it.
    if (s->node) {
        nk_srf_node* first = s->node0;
        for (long i = 0; i < cols && first->uprev; ++i) first = first->uprev;
        for (long i = 0; i < rows && first->vprev; ++i) first = first->vprev;
        bool member = false;
        nk_srf_node* row = first;
        for (long j = 0; j <= rows && row && !member; ++j, row = row->vnext) {
            nk_srf_node* n = row;
            for (long i = 0; i <= cols && n && !member; ++i, n = n->unext) member = n == s->node;
        }
        if (!member && fail(58)) return 58;
    }

    bool net_ok = true;
    nk_srf_node* left_end = left(s->node0, s->mu - 1L);
    if (!left_end) {
        if (fail(16)) return 16;
        net_ok = false;
    } else if (left_end->uprev) {
        if (fail(17)) return 17;
        net_ok = false;
    }
    nk_srf_node* down_end = down(s->node0, s->mv - 1L);
    if (!down_end) {
        if (fail(18)) return 18;
        net_ok = false;
    } else if (down_end->vprev) {
        if (fail(19)) return 19;
        net_ok = false;
    }
    if (!left_end || !down_end) return result();
    nk_srf_node* c1 = left(down_end, s->mu - 1L);
    nk_srf_node* c = down(left_end, s->mv - 1L);
    if (!c1 || c1->uprev || c1->vprev || c1 != c) {
        if (fail(20)) return 20;
        net_ok = false;
    }
    if (!c) return result();

    if (!s->node0->u && fail(21)) return 21;
    if (!s->noden->u && fail(22)) return 22;
    if (s->node0->u && s->noden->u && *s->noden->u <= *s->node0->u && fail(23)) return 23;

    // Bottom row.
    bool row_knots = true;
    long count = 0;
    for (nk_srf_node *n = c, *previous = nullptr; n && count <= cols; previous = n, n = n->unext) {
        ++count;
        if (!n->unext) break;
        if (n->vprev && fail(24)) return 24;
        if (!n->u) {
            row_knots = false;
            if (fail(25)) return 25;
        }
        if (n->v != c->v && fail(26)) return 26;
        if (previous && n->uprev != previous && fail(43)) return 43;
    }
    if (count < cols) {
        if (fail(27)) return 27;
        net_ok = false;
    } else if (count > cols) {
        if (fail(28)) return 28;
        net_ok = false;
    }
    if (row_knots) {
        long seen = 0;
        for (nk_srf_node* n = c; n && seen < cols;) {
            const double* t = n->u;
            if (!t) break;
            int run = 0;
            while (n && seen < cols && n->u == t) ++run, ++seen, n = n->unext;
            if (run > s->mu && fail(29)) return 29;
            if (n && seen < cols && n->u && *n->u - *t <= nk_tol_1e10 && fail(30)) return 30;
        }
    }

    if (!s->node0->v && fail(31)) return 31;
    if (!s->noden->v && fail(32)) return 32;
    if (s->node0->v && s->noden->v && *s->noden->v <= *s->node0->v && fail(33)) return 33;

    // Left column.
    bool column_knots = true;
    count = 0;
    for (nk_srf_node *n = c, *previous = nullptr; n && count <= rows; previous = n, n = n->vnext) {
        ++count;
        if (!n->vnext) break;
        if (n->uprev && fail(34)) return 34;
        if (!n->u && fail(35)) return 35;
        if (n->u != c->u && fail(36)) return 36;
        if (!n->v) column_knots = false;
        if (previous && n->vprev != previous && fail(45)) return 45;
    }
    if (count < rows) {
        if (fail(37)) return 37;
        net_ok = false;
    } else if (count > rows) {
        if (fail(38)) return 38;
        net_ok = false;
    }
    if (column_knots) {
        long seen = 0;
        for (nk_srf_node* n = c; n && seen < rows;) {
            const double* t = n->v;
            if (!t) break;
            int run = 0;
            while (n && seen < rows && n->v == t) ++run, ++seen, n = n->vnext;
            if (run > s->mv && fail(39)) return 39;
            if (n && seen < rows && n->v && *n->v - *t <= nk_tol_1e10 && fail(40)) return 40;
        }
    }

    // Rows above the bottom one, each against the row below. The same walk
    // notes the control-point findings (49, 56, 57, 51), which are reported
    // after test 48 and only for a net found to be a full grid.
    const long pu = s->mu - 1L, pv = s->mv - 1L;  // column and row of node0
    const long last_col = s->mu + s->nu - 2L, last_row = s->mv + s->nv - 2L;
    bool missing = false, left_point = false, low_point = false, coincident = false;
    auto note_point = [&](nk_srf_node* n, long i, long j) {
        bool control = i >= pu && j >= pv;
        if (control && !n->Pw) missing = true;
        if (!control && n->Pw) {
            if (i < pu && s->mu >= 2) left_point = true;
            if (j < pv && s->mv >= 2) low_point = true;
        }
    };
    // Interior points against their left and lower neighbours; the last
    // interior row against the row above and the last interior column
    // against the column on its right, met here from the other side.
    // A net whose steps the bounds keep well above the coincidence limit
    // needs no pairwise test.
    nk_srf_net_bounds bounds;
    nk_srf_net_bounds_of(s, &bounds);
    const double reach = bounds.largest * bounds.largest * 2 > 9 ? bounds.largest * bounds.largest * 2 : 9;
    const bool apart = bounds.wedged && bounds.least_step * bounds.least_step > 4 * nk_tol_eps * reach;
    auto note_interior = [&](nk_srf_node* n, nk_srf_node* previous, nk_srf_node* below, long i, long j) {
        long a = i - pu, b = j - pv;
        if (apart || coincident || a < 1 || b < 1 || !n->Pw) return;
        bool inner_a = a <= last_col, inner_b = b <= last_row;
        if (inner_a && inner_b) {
            if (s->dim == 3 && previous->Pw && below->Pw) {
                if (same_as_either<3>(n->Pw, previous->Pw, below->Pw)) coincident = true;
            } else if ((previous->Pw && same_point(n->Pw, previous->Pw, s->dim)) ||
                       (below->Pw && same_point(n->Pw, below->Pw, s->dim))) {
                coincident = true;
            }
        } else if (inner_a && b == last_row + 1) {
            if (below->Pw && same_point(n->Pw, below->Pw, s->dim)) coincident = true;
        } else if (inner_b && a == last_col + 1) {
            if (previous->Pw && same_point(n->Pw, previous->Pw, s->dim)) coincident = true;
        }
    };
    {
        long i = 0;
        for (nk_srf_node* n = c; n && i < cols; n = n->unext, ++i) note_point(n, i, 0);
    }
    nk_srf_node* row_below = c;
    nk_srf_node* top = c;
    const bool fast =
        net_ok && apart && clean_rows(s, c, cols, rows, &top, &missing, &left_point, &low_point);
    for (long j = 1; !fast && j < rows && row_below && row_below->vnext; ++j) {
        nk_srf_node* row = row_below->vnext;
        top = row;
        note_point(row, 0, j);
        nk_srf_node *n = row->unext, *below = row_below->unext, *previous = row;
        for (long i = 1; i <= cols && (n || below); ++i) {
            if (n && !below) {
                net_ok = false;
                if (fail(46)) return 46;
                break;
            }
            if (!n) {
                net_ok = false;
                if (fail(47)) return 47;
                break;
            }
            bool bad = false;
            if (n->u != below->u && (bad = true) && fail(41)) return 41;
            if (n->v != previous->v && (bad = true) && fail(42)) return 42;
            if (n->uprev != previous && (bad = true) && fail(44)) return 44;
            if (n->vprev != below && (bad = true) && fail(45)) return 45;
            if (n->uprev && n->uprev->unext != n && (bad = true) && fail(44)) return 44;
            if (n->vprev && n->vprev->vnext != n && (bad = true) && fail(45)) return 45;
            if (bad) {
                net_ok = false;
            } else if (net_ok && i < cols) {
                note_point(n, i, j);
                note_interior(n, previous, below, i, j);
            }
            previous = n;
            n = n->unext;
            below = below->unext;
        }
        row_below = row;
    }
    {
        long i = 0;
        for (nk_srf_node* n = top; n && i <= cols; n = n->unext, ++i)
            if (n->vnext && fail(48)) return 48;
    }
    if (!net_ok) return result();
    if (missing && fail(49)) return 49;
    if (left_point && fail(56)) return 56;
    if (low_point && fail(57)) return 57;
    // The shape tests evaluate the surface: only on a net that passed so far.
    if (!failed && !nk_check_skip_srf_shape()) {
        bool degenerate = false;
        // Steps of the net the bounds keep longer than the distance cannot be shorter on a side.
        const bool sides_apart = bounds.wedged && bounds.least_step > 2 * nk_srf_side_tolerance(s);
        for (int side = 0; side < 4 && !missing && !sides_apart; ++side)
            if (nk_srf_side_degenerate(s, side)) degenerate = true;
        if (degenerate && fail(50)) return 50;
    }
    if (!missing && coincident && fail(51)) return 51;
    if (s->stype == NK_SRF_C2_CUBIC && (s->mu != 3 || s->mv != 3) && fail(53)) return 53;
    if (s->stype >= NK_SRF_POWER && s->stype <= NK_SRF_BEZIER01) {
        int saved = s->stype;
        s->stype = 0;
        bool bezier = nk_srf_is_bezier(s);
        s->stype = saved;
        if (!bezier && fail(52)) return 52;
    }
    // Normals, and so creases, exist in three dimensions only.
    if (!failed && s->dim == 3 && !nk_check_skip_srf_shape() && !nk_srf_is_smooth(s, &bounds) && fail(55))
        return 55;
    return result();
}

int check(void* obj) { return run_checks(as_srf(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_srf(obj), true, indent); }

// ---------------------------------------------------------------- compare

int compare(void* x, void* y) {
    nk_surface *a = as_srf(x), *b = as_srf(y);
    nk_ob_box(a);
    nk_ob_box(b);
    if (!a->node0 && !b->node0) return 0;
    if (!a->node0 || !b->node0) return 1;
    const int fa[] = {a->dim,  a->stype, a->mu,    a->mv,    a->nu,    a->nv,
                      a->ratu, a->ratv,  a->formu, a->formv, a->poleu, a->polev};
    const int fb[] = {b->dim,  b->stype, b->mu,    b->mv,    b->nu,    b->nv,
                      b->ratu, b->ratv,  b->formu, b->formv, b->poleu, b->polev};
    for (int i = 0; i < 12; ++i)
        if (fa[i] != fb[i]) return i + 2;
    long cols = 0, rows = 0;
    if (!net_sizes(a->dim, a->mu, a->mv, a->nu, a->nv, 1, &cols, &rows)) return 1;
    nk_srf_node *ra = corner(a), *rb = corner(b);
    if (!ra || !rb) return 1;
    const int w = width(a);
    long j = 0;
    for (; ra && rb && j <= rows; ra = ra->vnext, rb = rb->vnext, ++j) {
        nk_srf_node *na = ra, *nb = rb;
        for (long i = 0; na && nb && i <= cols; na = na->unext, nb = nb->unext, ++i) {
            if (!na->Pw != !nb->Pw || (na->Pw && !nk_vec_equal(na->Pw, nb->Pw, w))) return 18;
            if (!na->u || !nb->u) return 19;
            if (!na->v || !nb->v) return 20;
            if (!nk_vec_equal(na->u, nb->u, 1)) return 19;
            if (!nk_vec_equal(na->v, nb->v, 1)) return 20;
        }
        if (na || nb) return 16;
    }
    if (ra || rb) return 17;
    return 0;
}

// ---------------------------------------------------------------- create, destroy

void* create(nk_class_record*) {
    auto* s = static_cast<nk_surface*>(nk_base::create(NK_SURFACE, sizeof(nk_surface)));
    return s;
}

int destroy(void** obj) {
    nk_surface* s = as_srf(*obj);
    nk_box_free(&s->box, s->dim);
    nk_attr_free_all(&s->attrs);
    free_net(nk_srf_first_node(s), width(s));
    s->node0 = s->noden = s->node = nullptr;
    return nk_base::destroy(obj, sizeof(nk_surface));
}

void* copy(void* obj) { return nk_srf_copy(as_srf(obj), nullptr); }
int display(void* obj) { return nk_srf_display(as_srf(obj)); }
int transform(void* obj, double** m) { return nk_srf_transform(as_srf(obj), m); }
int evaluate(double u, double v, void* obj, int side, int nder, double** out) {
    return nk_srf_evaluate(u, v, as_srf(obj), side, nder, out);
}
void* iso(void* obj, double value, int dir) {
    return dir == 1 ? nk_srf_iso_u(value, as_srf(obj), nullptr) : nk_srf_iso_v(value, as_srf(obj), nullptr);
}

// ---------------------------------------------------------------- print

const char* stype_name(int stype) {
    switch (stype) {
        case 0:
            return "nothing special";
        case 1:
            return "PLANE";
        case 2:
            return "CYLINDER";
        case 3:
            return "CONE";
        case 4:
            return "SPHERE";
        case 5:
            return "TORUS";
        case 6:
            return "SRF_REV";
        case 7:
            return "SRF_TAB_CYL";
        case 8:
            return "SRF_RULED";
        case 9:
            return "SRF_GEN_QUAD";
        case 10:
            return "SRF_C2_CUBIC";
        case 21:
            return "PLNQUAD";
        case 30:
            return "TRISRF";
        case 101:
            return "POWER";
        case 102:
            return "POWER01";
        case 103:
            return "BEZIER";
        case 104:
            return "BEZIER01";
        case 105:
            return "POWER_STD";
    }
    return "?UNKNOWN?";
}

const char* rat_text(int rat) {
    return rat == 0    ? "not rational)\n"
           : rat == 1  ? "non-homogeneous rational)\n"
           : rat == -1 ? "homogeneous rational)\n"
                       : "Illegal value)\n";
}

const char* form_text(int form) {
    return form == 0   ? "open)\n"
           : form == 1 ? "closed)\n"
           : form == 2 ? "closed with periodic control data)\n"
                       : "Illegal value)\n";
}

const char* pole_text(int pole, bool u) {
    switch (pole) {
        case 0:
            return u ? "umin and umax edges nonsingular)\n" : "vmin and vmax edges nonsingular)\n";
        case 1:
            return u ? "umin edge singular)\n" : "vmin edge singular)\n";
        case 2:
            return u ? "umax edge singular)\n" : "vmax edge singular)\n";
        case 3:
            return u ? "umin and umax edges singular)\n" : "vmin and vmax edges singular)\n";
    }
    return "Illegal value)\n";
}

// The runs of one knot vector along a row (u) or column (v), five to a line.
template <typename Step, typename Knot>
int print_runs(nk_srf_node* from, long total, Step step, Knot knot) {
    char line[100];
    long seen = 0;
    int entries = 0;
    nk_srf_node* n = from;
    for (long i = 0; i < total; ++i, n = n ? step(n) : nullptr)
        if (!n) return -1;
    n = from;
    while (seen < total) {
        const double* t = knot(n);
        int run = 0;
        while (n && seen < total && knot(n) == t) ++run, ++seen, n = step(n);
        std::snprintf(line, sizeof line, "(%d) %g", run, t ? *t : 0.0);
        nk_print_hook(line);
        ++entries;
        nk_print_hook(entries % 5 == 0 ? "\n" : "   ");
    }
    if (entries % 5 != 0) nk_print_hook("\n");
    return 0;
}

int print(void* obj, int level) {
    if (level <= 0) return 0;
    nk_surface* s = as_srf(obj);
    char line[100];
    std::snprintf(line, sizeof line, "dimension: %d\n", s->dim);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "u degree %d  u spans %d\n", s->mu, s->nu);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "v degree %d  v spans %d\n", s->mv, s->nv);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->ratu  %d  (%s", s->ratu, rat_text(s->ratu));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->ratv  %d  (%s", s->ratv, rat_text(s->ratv));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "surface type: %d (%s)\n", s->stype, stype_name(s->stype));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->formu %d  (%s", s->formu, form_text(s->formu));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->formv %d  (%s", s->formv, form_text(s->formv));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->poleu %d  (%s", s->poleu, pole_text(s->poleu, true));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->polev %d  (%s", s->polev, pole_text(s->polev, false));
    nk_print_hook(line);
    if (level < 2) return 0;
    if (s->box) nk_box_print(s->box, s->dim);
    if (!s->node0) return 0;
    nk_srf_node* c = s->mu >= 1 && s->mv >= 1 ? corner(s) : nullptr;
    if (!c) {
        nk_print_hook("This surface data structure contains errors.\n");
        return -1;
    }
    nk_print_hook("u knot vector (multiplicity) value\n");
    if (print_runs(
            c, 2L * s->mu + s->nu - 1, [](nk_srf_node* n) { return n->unext; },
            [](nk_srf_node* n) { return n->u; }) != 0) {
        nk_print_hook("Not enough u knots\n");
        return -1;
    }
    nk_print_hook("v knot vector (multiplicity) value\n");
    if (print_runs(
            c, 2L * s->mv + s->nv - 1, [](nk_srf_node* n) { return n->vnext; },
            [](nk_srf_node* n) { return n->v; }) != 0) {
        nk_print_hook("Not enough v knots\n");
        return -1;
    }
    if (level < 3) return 0;
    nk_print_hook("\nControl points\n\n");
    const int k = width(s);
    for (int j = s->mv + s->nv - 1; j >= 0; --j) {
        nk_srf_node* row = up(s->node0, j);
        for (int i = 0; i < s->mu + s->nu; ++i) {
            std::snprintf(line, sizeof line, "(%3d,%3d )  ", i, j);
            nk_print_hook(line);
        }
        nk_print_hook("\n");
        for (int coordinate = 0; coordinate < k; ++coordinate) {
            nk_srf_node* n = row;
            for (int i = 0; i < s->mu + s->nu; ++i, n = n ? n->unext : nullptr) {
                if (n && n->Pw)
                    std::snprintf(line, sizeof line, "%10g  ", n->Pw[coordinate]);
                else
                    std::snprintf(line, sizeof line, "%10s  ", "NULL");
                nk_print_hook(line);
            }
            nk_print_hook("\n");
        }
        nk_print_hook("\n");
    }
    return 0;
}

// ---------------------------------------------------------------- stream

// Knot runs as they arrive: a value and a multiplicity each, in arrays that
// grow only after the runs filling them have been read.
struct Runs {
    double* values = nullptr;
    int* counts = nullptr;
    int size = 0;
    int capacity = 0;

    bool push(double value, int count) {
        if (size == capacity) {
            int grown = capacity ? 2 * capacity : 4;
            double* v = nk_alloc_doubles(grown);
            int* c = v ? static_cast<int*>(nk_malloc_hook(sizeof(int) * static_cast<std::size_t>(grown)))
                       : nullptr;
            if (!c) {
                nk_free_doubles(&v, grown);
                return false;
            }
            if (size) {
                std::memcpy(v, values, sizeof(double) * static_cast<std::size_t>(size));
                std::memcpy(c, counts, sizeof(int) * static_cast<std::size_t>(size));
            }
            release();
            values = v, counts = c, capacity = grown;
        }
        values[size] = value, counts[size] = count, ++size;
        return true;
    }
    void release() {
        nk_free_doubles(&values, capacity);
        if (counts) {
            void* raw = counts;
            nk_free_hook(&raw, sizeof(int) * static_cast<std::size_t>(capacity));
            counts = nullptr;
        }
    }
};

// Reads runs until they cover total nodes; false on a short stream, a
// multiplicity outside 1..degree or one overrunning the row.
bool read_runs(void* stream, int degree, long total, Runs* runs) {
    constexpr long kBatch = 64;
    unsigned char bytes[kBatch * 12];
    for (long covered = 0; covered < total;) {
        // No run covers more than degree nodes, so at least this many runs
        // are still to come in a sound body: read together, they never take
        // a byte past the runs.
        const long want = std::min(kBatch, (total - covered + degree - 1) / degree);
        const std::size_t size = static_cast<std::size_t>(want) * 12;
        if (nk_read_hook(bytes, 1, size, stream) != size) return false;
        for (const unsigned char* b = bytes; b < bytes + size; b += 12) {
            const int mult = static_cast<int>(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                              std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]));
            if (mult < 1 || mult > degree || mult > total - covered) return false;
            if (!runs->push(from_big_endian(b + 4), mult)) return false;
            covered += mult;
        }
    }
    return true;
}

int read(void* stream, void* obj) {
    nk_surface* s = as_srf(obj);
    int h[12];
    // Each header value is tested as it arrives.
    for (int i = 0; i < 12; ++i) {
        if (nk_read_ints(&h[i], 1, stream) != 1) return -1;
        int v = h[i];
        bool ok = true;
        switch (i) {
            case 0:
                ok = v >= 1;
                break;
            case 1:
            case 2:
                ok = v >= 0 && v <= 2;
                break;
            case 4:
            case 5:
            case 6:
            case 7:
                ok = v >= 1;
                break;
            case 8:
            case 9:
                ok = v >= -1 && v <= 1;
                break;
            case 10:
            case 11:
                ok = v >= 0 && v <= 3;
                break;
            default:
                break;
        }
        if (!ok) return -1;
    }
    const int dim = h[0], mu = h[4], mv = h[5], nu = h[6], nv = h[7];
    if (dim > INT_MAX - 1) return -1;
    const int k = dim + (h[8] != 0 || h[9] != 0 ? 1 : 0);
    long cols = 0, rows = 0;
    if (!net_sizes(dim, mu, mv, nu, nv, k, &cols, &rows)) return -1;
    const int points = (mu + nu) * (mv + nv) * k;
    Runs ur, vr;
    Chunks coords;
    double** knots = nullptr;
    int made = 0;
    int result = -1;
    if (read_runs(stream, mu, cols, &ur) && read_runs(stream, mv, rows, &vr) && coords.read(stream, points)) {
        // One double per run, each its own allocation, shared by the run's
        // columns (rows).
        const std::size_t knot_bytes = sizeof(double*) * static_cast<std::size_t>(ur.size + vr.size);
        knots = static_cast<double**>(nk_malloc_hook(knot_bytes));
        if (knots) {
            // Kept single doubles serve, as freed knots go back with the net.
            PoolLock lock;
            const bool recycle = recycling();
            for (; made < ur.size + vr.size; ++made) {
                if (!(knots[made] = point_take(recycle, 1))) break;
                *knots[made] = made < ur.size ? ur.values[made] : vr.values[made - ur.size];
            }
        }
        if (knots && made == ur.size + vr.size) {
            s->dim = dim, s->formu = h[1], s->formv = h[2], s->stype = h[3];
            s->mu = mu, s->mv = mv, s->nu = nu, s->nv = nv;
            s->ratu = h[8], s->ratv = h[9], s->poleu = h[10], s->polev = h[11];
            const Fill fill = {ur.counts, knots, vr.counts, knots + ur.size, &coords};
            result = build_net(s, k, &fill);
        }
        if (result != 0)
            for (int i = 0; i < made; ++i) nk_free_doubles(&knots[i], 1);
        void* raw = knots;
        if (raw) nk_free_hook(&raw, knot_bytes);
    }
    coords.release();
    ur.release();
    vr.release();
    if (result != 0) return -1;
    return nk_box_read_dim(stream, dim, &s->box);
}

// Tests that the control net from node0 has height rows of width nodes, each
// with its point, and stores the points' addresses row by row in list when
// given. Eight rows are walked side by side, so that following one row's links
// does not wait on another's.
bool gather_points(nk_srf_node* node0, long width, long height, double** list) {
    nk_srf_node* row = node0;
    for (long j0 = 0; j0 < height; j0 += 8) {
        const long group = std::min(8L, height - j0);
        nk_srf_node* at[8] = {};
        for (long r = 0; r < group; ++r, row = row->vnext) {
            if (!row) return false;
            at[r] = row;
        }
        for (long i = 0; i < width; ++i)
            for (long r = 0; r < group; ++r) {
                nk_srf_node* n = at[r];
                if (!n || !n->Pw) return false;
                if (list) list[(j0 + r) * width + i] = n->Pw;
                at[r] = n->unext;
            }
    }
    return true;
}

inline std::uint64_t to_big_endian(double value) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
    return bits;
}

// The body's numbers, big-endian, gathered into blocks: one write call a
// block rather than one a number.
struct BlockWriter {
    static constexpr std::size_t kBlock = 4096;
    static constexpr long kAhead = 16;
    explicit BlockWriter(void* to) : stream(to) {}
    void* stream;
    std::size_t filled = 0;
    unsigned char block[kBlock];

    bool flush() {
        const bool done = filled == 0 || nk_write_hook(block, 1, filled, stream) == filled;
        filled = 0;
        return done;
    }
    bool room(std::size_t bytes) { return filled + bytes <= kBlock || flush(); }
    void put_int(int value) {
        const std::uint32_t v = static_cast<std::uint32_t>(value);
        unsigned char* b = block + filled;
        b[0] = static_cast<unsigned char>(v >> 24);
        b[1] = static_cast<unsigned char>(v >> 16);
        b[2] = static_cast<unsigned char>(v >> 8);
        b[3] = static_cast<unsigned char>(v);
        filled += 4;
    }
    void put_double(double value) {
        const std::uint64_t bits = to_big_endian(value);
        std::memcpy(block + filled, &bits, 8);
        filled += 8;
    }
    bool put(const double* pw, int k) {
        for (int c = 0; c < k; ++c) {
            if (!room(8)) return false;
            put_double(pw[c]);
        }
        return true;
    }
    // Points of a width known here, so that each goes out in a few swaps.
    template <int K>
    bool put_all(double* const* list, long count) {
        for (long i = 0; i < count;) {
            if (!room(8 * K)) return false;
            // As many whole points as the block holds, with the fill kept in a
            // local: stores through the byte block could alias the member.
            const long fit = std::min(count - i, static_cast<long>((kBlock - filled) / (8 * K)));
            unsigned char* at = block + filled;
            for (const long end = i + fit; i < end; ++i) {
                // The points lie apart from the list: asked for a few ahead.
                if (i + kAhead < count) __builtin_prefetch(list[i + kAhead]);
                const double* pw = list[i];
                for (int c = 0; c < K; ++c, at += 8) {
                    const std::uint64_t bits = to_big_endian(pw[c]);
                    std::memcpy(at, &bits, 8);
                }
            }
            filled = static_cast<std::size_t>(at - block);
        }
        return true;
    }
};

// Walks a knot vector of total nodes; false when a node or knot is missing or
// a run is longer than the degree. With out set, writes each run.
template <typename Step, typename Knot>
bool walk_runs(nk_srf_node* from, long total, int degree, Step step, Knot knot, BlockWriter* out) {
    long seen = 0;
    for (nk_srf_node* n = from; seen < total;) {
        if (!n || !knot(n)) return false;
        const double* t = knot(n);
        int run = 0;
        while (n && seen < total && knot(n) == t) ++run, ++seen, n = step(n);
        if (run > degree) return false;
        if (out) {
            if (!out->room(12)) return false;
            out->put_int(run);
            out->put_double(*t);
        }
    }
    return true;
}

int write(void* obj, void* stream) {
    nk_surface* s = as_srf(obj);
    // Form -1 is refused as the reader refuses it.
    if (s->dim < 1 || s->mu < 1 || s->mv < 1 || s->nu < 1 || s->nv < 1 || s->formu < 0 || s->formu > 2 ||
        s->formv < 0 || s->formv > 2 || s->ratu < -1 || s->ratu > 1 || s->ratv < -1 || s->ratv > 1 ||
        s->poleu < 0 || s->poleu > 3 || s->polev < 0 || s->polev > 3 || !s->node0 || !s->noden)
        return -1;
    long cols = 0, rows = 0;
    const int k = width(s);
    if (!net_sizes(s->dim, s->mu, s->mv, s->nu, s->nv, k, &cols, &rows)) return -1;
    auto unext = [](nk_srf_node* n) { return n->unext; };
    auto vnext = [](nk_srf_node* n) { return n->vnext; };
    auto uknot = [](nk_srf_node* n) { return n->u; };
    auto vknot = [](nk_srf_node* n) { return n->v; };
    nk_srf_node* ustart = left(s->node0, s->mu - 1L);
    nk_srf_node* vstart = down(s->node0, s->mv - 1L);
    // Everything is tested first, so nothing is written for a surface that cannot be.
    if (!walk_runs(ustart, cols, s->mu, unext, uknot, nullptr) ||
        !walk_runs(vstart, rows, s->mv, vnext, vknot, nullptr))
        return -1;
    // The points' addresses, gathered row by row while the net is tested;
    // without memory for them the net is walked again to write.
    const long width_u = static_cast<long>(s->mu) + s->nu, height = static_cast<long>(s->mv) + s->nv;
    const std::size_t list_bytes = sizeof(double*) * static_cast<std::size_t>(width_u * height);
    auto** list = static_cast<double**>(nk_malloc_hook(list_bytes));
    auto release_list = [&] {
        void* raw = list;
        if (raw) nk_free_hook(&raw, list_bytes);
    };
    if (!gather_points(s->node0, width_u, height, list)) {
        release_list();
        return -1;
    }
    const int head[12] = {s->dim, s->formu, s->formv, s->stype, s->mu,    s->mv,
                          s->nu,  s->nv,    s->ratu,  s->ratv,  s->poleu, s->polev};
    // The header, the runs and the points go out in blocks of 4 KiB per call.
    BlockWriter out(stream);
    for (int h : head) out.put_int(h);
    bool ok = walk_runs(ustart, cols, s->mu, unext, uknot, &out) &&
              walk_runs(vstart, rows, s->mv, vnext, vknot, &out);
    if (list) {
        const long count = width_u * height;
        switch (k) {
            case 3:
                ok = ok && out.put_all<3>(list, count);
                break;
            case 4:
                ok = ok && out.put_all<4>(list, count);
                break;
            default:
                for (long i = 0; ok && i < count; ++i) ok = out.put(list[i], k);
        }
    } else {
        nk_srf_node* row = s->node0;
        for (long j = 0; ok && j < height; ++j, row = row->vnext) {
            nk_srf_node* n = row;
            for (long i = 0; ok && i < width_u; ++i, n = n->unext) ok = out.put(n->Pw, k);
        }
    }
    release_list();
    if (!ok) return -1;
    if (!out.flush()) return -1;
    return nk_box_write(s->box, s->dim, stream);
}

// ---------------------------------------------------------------- small slots

int bytes(void* obj) {
    nk_surface* s = as_srf(obj);
    long total = sizeof(nk_surface);
    const int k = width(s);
    for (nk_srf_node* row = nk_srf_first_node(s); row; row = row->vnext) {
        for (nk_srf_node* n = row; n; n = n->unext) {
            total += sizeof(nk_srf_node);
            if (n->uprev && n->uprev->u != n->u) total += sizeof(double);
            if (n->vprev && n->vprev->v != n->v) total += sizeof(double);
            if (n->Pw) total += static_cast<long>(sizeof(double)) * k;
        }
    }
    return static_cast<int>(total + nk_box_bytes(s->box, s->dim));
}

// ---------------------------------------------------------------- geometry

nk_box* box(void* obj) {
    nk_surface* s = as_srf(obj);
    if (s->dim < 1) return nullptr;
    if (s->box && nk_box_is_set(s->box)) return s->box;
    return nk_srf_box_compute(s) == 0 ? s->box : nullptr;
}

constexpr auto box_invalidate = nk_box_methods::invalidate<nk_surface>;
constexpr auto get_box = nk_box_methods::get_box<nk_surface>;
constexpr auto set_box = nk_box_methods::set_box<nk_surface>;
int dim(void* obj) { return nk_box_methods::dim<nk_surface>(obj); }

// Runs op(Pw, w) over the control net row by row: -1 at once at a missing
// point (earlier points stay moved), -1 after the walk for a short net.
template <typename Op>
int each_point(nk_surface* s, Op op) {
    if (s->dim < 1 || s->mu + s->nu < 2 || s->mv + s->nv < 2) return -1;
    nk_attr_free_all(&s->attrs);
    const bool homogeneous = s->ratu < 0 || s->ratv < 0;
    int result = 0;
    nk_srf_node* row = s->node0;
    for (int j = 0; j < s->mv + s->nv; ++j) {
        if (!row) {
            result = -1;
            break;
        }
        nk_srf_node* n = row;
        for (int i = 0; i < s->mu + s->nu; ++i, n = n->unext) {
            if (!n) {
                result = -1;
                break;
            }
            if (!n->Pw) return -1;
            op(n->Pw, homogeneous ? n->Pw[s->dim] : 1.0);
        }
        row = row->vnext;
    }
    return result;
}

int reflect(void* obj, const double* p, const double* q) {
    nk_surface* s = as_srf(obj);
    const int d = s->dim;
    const double pq = d >= 1 ? nk_vec_dot(p, q, d) : 0.0;
    int result = each_point(s, [&](double* pw, double w) {
        nk_vec_add_scaled_inplace(2.0 * (w * pq - nk_vec_dot(pw, q, d)), q, pw, d);
    });
    nk_ob_box_invalidate(s);
    return result;
}

int scale(void* obj, const double* c, double f) {
    nk_surface* s = as_srf(obj);
    const int d = s->dim;
    int result = each_point(s, [&](double* pw, double w) {
        for (int i = 0; i < d; ++i) pw[i] = f * (pw[i] - w * c[i]) + w * c[i];
    });
    if (result == 0 && s->box) nk_box_scale(s->box, c, f, d);
    return result;
}

int translate(void* obj, const double* v) {
    nk_surface* s = as_srf(obj);
    const int d = s->dim;
    int result = each_point(s, [&](double* pw, double w) { nk_vec_add_scaled_inplace(w, v, pw, d); });
    if (result == 0 && s->box) nk_box_translate(s->box, v, d);
    return result;
}

int domain(void* obj, double* d) {
    nk_surface* s = as_srf(obj);
    if (!s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u || !s->noden->v) {
        d[0] = d[1] = d[2] = d[3] = 0.0;
        return -1;
    }
    d[0] = *s->node0->u, d[1] = *s->node0->v, d[2] = *s->noden->u, d[3] = *s->noden->v;
    return 0;
}

// 0 outside, 1 inside, 2 on an end, 3 just beyond one; closed directions are
// inside everywhere.
int classify(double t, double a, double b, int form) {
    if (form == 1 || form == 2) return 1;
    double e = std::fabs((b - a) * 1e-10);
    if (t < a - e || t > b + e) return 0;
    if (t < a) return 3;
    if (t <= a + e) return 2;
    if (t < b - e) return 1;
    if (t <= b) return 2;
    return 3;
}

int locate(void* obj, double u, double v) {
    nk_surface* s = as_srf(obj);
    double d[4];
    if (domain(s, d) != 0) return -1;
    int cu = classify(u, d[0], d[2], s->formu), cv = classify(v, d[1], d[3], s->formv);
    if (cu == 0 || cv == 0) return 0;
    if (cu == 3 || cv == 3) return 3;
    if (cu == 2 || cv == 2) return 2;
    return 1;
}

int knot_count(void* obj, int* cu, int* cv) {
    nk_surface* s = as_srf(obj);
    int shared_u = 0, shared_v = 0;
    nk_srf_node* n = s->node0;
    for (int i = 0; n && i < s->nu - 1; ++i, n = n->unext)
        if (n->unext && n->unext->u == n->u) ++shared_u;
    n = s->node0;
    for (int j = 0; n && j < s->nv - 1; ++j, n = n->vnext)
        if (n->vnext && n->vnext->v == n->v) ++shared_v;
    if (cu) *cu = s->nu - shared_u;
    if (cv) *cv = s->nv - shared_v;
    return 0;
}

int knots(void* obj, double* uk, double* vk) {
    nk_surface* s = as_srf(obj);
    if (!s->node0 || !s->noden) return 0;
    if (uk) {
        int w = 0;
        nk_srf_node* n = s->node0;
        for (int i = 0; n && n->unext && i < s->nu; ++i, n = n->unext)
            if (n->u && n->unext->u != n->u) uk[w++] = *n->u;
        if (s->noden->u) uk[w] = *s->noden->u;
    }
    if (vk) {
        int w = 0;
        nk_srf_node* n = s->node0;
        for (int j = 0; n && n->vnext && j < s->nv; ++j, n = n->vnext)
            if (n->v && n->vnext->v != n->v) vk[w++] = *n->v;
        if (s->noden->v) vk[w] = *s->noden->v;
    }
    return 0;
}

int project(void* obj, const double* point, double* params) {
    return nk_srf_project_slot(as_srf(obj), point, params);
}
int point_on(void* obj, const double* point, double tol, double* params) {
    return nk_srf_point_on_test(as_srf(obj), point, tol, params);
}

nk_class_record record = {
    .parent = NK_POB2,
    .name = "NK_SURFACE",
    .reserved = 0,
    .size = sizeof(nk_surface),
    .messages = &messages,
    .check = check,
    .check_print = check_print,
    .compare = compare,
    .copy = copy,
    .create = create,
    .destroy = destroy,
    .print = print,
    .read = read,
    .write = write,
    .next = nk_base::no_object,
    .prev = nk_base::no_object,
    .owner = nk_base::no_object,
    .sub = nk_base::no_sub,
    .count = nk_base::zero,
    .bytes = bytes,
    .display = display,
    .object_spare = {},
    .box = box,
    .box_invalidate = box_invalidate,
    .get_box = get_box,
    .set_box = set_box,
    .dim = dim,
    .reflect = reflect,
    .scale = scale,
    .transform = transform,
    .translate = translate,
    .geometric_spare = {},
    .project = project,
    .domain = domain,
    .nparams = 2,
    .point_on = point_on,
    .parametric_spare = {},
    .locate1 = nullptr,
    .locate2 = locate,
    .evaluate1 = nullptr,
    .evaluate2 = evaluate,
    .knot_count1 = nullptr,
    .knot_count2 = knot_count,
    .knots1 = nullptr,
    .knots2 = knots,
    .split = nullptr,
    .iso = iso,
};

}  // namespace

nk_class_record** nk_surface_register(nk_class_record** table) {
    record.parent = NK_POB2;
    table[NK_SURFACE] = &record;
    return table;
}

nk_srf_node* nk_srf_node_new(nk_srf_node* unext, nk_srf_node* uprev, nk_srf_node* vnext, nk_srf_node* vprev,
                             double* Pw, double* u, double* v) {
    nk_srf_node* node = nullptr;
    {
        PoolLock lock;
        node = node_take(recycling());
    }
    if (!node) return nullptr;
    *node = {unext, uprev, vnext, vprev, Pw, u, v};
    if (unext) unext->uprev = node;
    if (uprev) uprev->unext = node;
    if (vnext) vnext->vprev = node;
    if (vprev) vprev->vnext = node;
    return node;
}

void nk_srf_pool_empty() {
    PoolLock lock;
    // Kept only while the default hooks were in use.
    while (node_pooled > 0) nk_free_default(&node_pool[--node_pooled], sizeof(nk_srf_node));
    for (int k = 1; k <= kPoolWidth; ++k)
        while (point_pooled[k] > 0) nk_free_default(&point_pool[k][--point_pooled[k]], sizeof(double) * k);
}

nk_srf_node* nk_srf_first_node(const nk_surface* surface) {
    if (!surface || !surface->node0) return nullptr;
    nk_srf_node* n = surface->node0;
    // Bounded: a corrupt ring must not hold the walk.
    for (long i = 0; n->uprev && n->uprev != surface->node0 && i < (1L << 30); ++i) n = n->uprev;
    nk_srf_node* column = n;
    for (long i = 0; n->vprev && n->vprev != column && i < (1L << 30); ++i) n = n->vprev;
    return n;
}

nk_surface* nk_srf_new(int dim, int stype, int mu, int mv, int nu, int nv, int ratu, int ratv, int formu,
                       int formv) {
    if (dim > INT_MAX - 1) return nullptr;
    const int k = dim + (ratu != 0 || ratv != 0 ? 1 : 0);
    long cols = 0, rows = 0;
    if (!net_sizes(dim, mu, mv, nu, nv, k, &cols, &rows)) return nullptr;
    auto* s = static_cast<nk_surface*>(nk_ob_new(NK_SURFACE));
    if (!s) return nullptr;
    s->dim = dim, s->stype = stype, s->mu = mu, s->mv = mv, s->nu = nu, s->nv = nv;
    s->ratu = ratu, s->ratv = ratv, s->formu = formu, s->formv = formv;
    // The hook's first argument is the control-point width, from which it can
    // size points and nodes as well as the degrees and spans give them.
    if (nk_srf_alloc_hook) nk_srf_alloc_hook(k, mu, mv, nu, nv);
    if (build_net(s, k, nullptr) != 0) {
        void* raw = s;
        nk_ob_free(&raw);
        return nullptr;
    }
    return s;
}

nk_surface* nk_srf_new_single(int dim, int stype, int mu, int mv, int ratu, int ratv, int formu, int formv) {
    nk_surface* s = nk_srf_new(dim, stype, mu, mv, 1, 1, ratu, ratv, formu, formv);
    if (s && (nk_srf_integer_knots_u(s) != 0 || nk_srf_integer_knots_v(s) != 0)) nk_srf_free(&s);
    return s;
}

void nk_srf_free(nk_surface** surface) {
    if (!surface) return;
    void* raw = *surface;
    nk_ob_free(&raw);
    *surface = nullptr;
}

int nk_srf_box_compute(nk_surface* s) {
    if (!s || s->dim < 1) return -1;
    if (!s->box && !(s->box = nk_box_new(s->dim))) return -1;
    // An evaluator's surface need not pass near its control points.
    if (nk_srf_has_evaluator(s)) return nk_srf_evaluator_box(s, 0, s->box) == 0 ? 0 : -1;
    const int d = s->dim;
    const bool homogeneous = s->ratu < 0 || s->ratv < 0;
    double local[16];
    double* p = d <= 16 ? local : nk_alloc_doubles(d);
    if (!p) return -1;
    int result = 0;
    bool first = true;
    nk_srf_node* row = s->node0;
    for (int j = 0; result == 0 && j < s->mv + s->nv; ++j, row = row ? row->vnext : nullptr) {
        nk_srf_node* n = row;
        for (int i = 0; i < s->mu + s->nu; ++i, n = n->unext) {
            if (!n || !n->Pw) {
                result = -1;
                break;
            }
            const double w = homogeneous && n->Pw[d] != 0.0 ? n->Pw[d] : 1.0;
            for (int c = 0; c < d; ++c) p[c] = w == 1.0 ? n->Pw[c] : n->Pw[c] / w;
            nk_box_extend(first ? nullptr : s->box, p, s->box, d);
            first = false;
        }
    }
    if (p != local) nk_free_doubles(&p, d);
    if (result != 0) nk_ob_box_invalidate(s);
    return result;
}
