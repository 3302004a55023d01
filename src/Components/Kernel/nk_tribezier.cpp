/*
 * Implements a triangular Bezier patch and hooks it into the kernel's class table through one
 * static record of callbacks. The word desc packs degree, dimension, rational flag and type, and
 * the size of the point array P is derived from it, so the two must change together. Evaluation
 * and iso-curve extraction copy P into a Work buffer and run de Casteljau steps on the copy, which
 * leaves the patch untouched. The bounding box is cached in the object, with min above max in the
 * first coordinate meaning that get_box has to compute it from the points.
 */
#include "Kernel/nk_tribezier.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

const char* const check_messages[] = {
    "0: 1 (number of valid NK_TRIBEZIER nk_check() messages)",
    "1: The NK_TRIBEZIER class record has been corrupted.",
};
// The number in each text is the code compare returns, so a new test there needs its text at the
// same index, and entry 0 a new count.
const char* const compare_messages[] = {
    "0: 5 (number of valid NK_TRIBEZIER nk_compare() messages)",
    "1: Different ->degree values",
    "2: Different ->dim values",
    "3: Different ->rat values",
    "4: Different ->type values",
    "5: Different control point values",
};
const nk_message_tables messages = {check_messages, compare_messages};

// 112 doubles hold 28 points of width 4, so a rational 3D patch up to degree 6 needs no
// allocation. A width of 16 is the most desc can express: 15 from the four dimension bits plus one
// weight.
enum { STACK_DOUBLES = 112, MAX_WIDTH = 16 };

nk_tribezier* as_patch(void* obj) { return static_cast<nk_tribezier*>(obj); }
int width(const nk_tribezier* t) { return nk_tribezier_dim(t) + nk_tribezier_rat(t); }
long points_of(int d) { return static_cast<long>(d + 1) * (d + 2) / 2; }
// Row r holds r + 1 points and starts after the r (r + 1) / 2 points of the rows above; at(2, 1)
// is 4. Stepping to row r + 1 with the same e moves towards the u vertex, with e + 1 towards the v
// vertex.
int at(int r, int e) { return r * (r + 1) / 2 + e; }

// Doubles on the stack up to STACK_DOUBLES, from the allocation hook beyond.
struct Work {
    double local[STACK_DOUBLES];
    double* data;
    // Kept because the release hook is given the same count as the allocation.
    long size;
    explicit Work(long n)
        : data(n <= STACK_DOUBLES ? local : nk_alloc_doubles(static_cast<int>(n))), size(n) {}
    ~Work() {
        if (data != local) nk_free_doubles(&data, static_cast<int>(size));
    }
    // A copied data pointer would aim at the other object's local array, or be released twice.
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

// One de Casteljau level at the barycentric point (w, u, v): a net of degree
// L becomes one of degree L - 1 in place.
void reduce(double* net, int level, int n, double w, double u, double v) {
    // Rows go upwards because point (r, e) is written over while only row r + 1 is read, which
    // this level has not yet changed. A level 1 net P0, P1, P2 ends as w * P0 + u * P1 + v * P2 in
    // the first slot.
    for (int r = 0; r < level; ++r)
        for (int e = 0; e <= r; ++e) {
            double* p = net + n * at(r, e);
            const double* pu = net + n * at(r + 1, e);
            const double* pv = net + n * at(r + 1, e + 1);
            for (int k = 0; k < n; ++k) p[k] = w * p[k] + u * pu[k] + v * pv[k];
        }
}

// ---------------------------------------------------------------- object block

int check(void*) {
    // Only the class record is examined; the object passed in is ignored.
    return nk_class_record_check(NK_TRIBEZIER, NK_POB2, "NK_TRIBEZIER", sizeof(nk_tribezier)) ? 1 : 0;
}

int check_print(void* obj, int indent) {
    if (check(obj) == 0) return 0;
    nk_message_print(obj, 1, indent);
    return 100;
}

int compare(void* x, void* y) {
    nk_tribezier *a = as_patch(x), *b = as_patch(y);
    // The header fields are compared first because the point loop takes its width and count from a
    // alone and would otherwise misread the array of b.
    if (nk_tribezier_degree(a) != nk_tribezier_degree(b)) return 1;
    if (nk_tribezier_dim(a) != nk_tribezier_dim(b)) return 2;
    if (nk_tribezier_rat(a) != nk_tribezier_rat(b)) return 3;
    if (nk_tribezier_type(a) != nk_tribezier_type(b)) return 4;
    const int n = width(a);
    const long count = points_of(nk_tribezier_degree(a));
    // Two patches without points are equal; one with and one without differ.
    if (!a->P || !b->P) return a->P == b->P ? 0 : 5;
    for (long i = 0; i < count; ++i)
        if (!nk_vec_equal(a->P + n * i, b->P + n * i, n)) return 5;
    return 0;
}

void* create(nk_class_record*) {
    auto* t = static_cast<nk_tribezier*>(nk_base::create(NK_TRIBEZIER, sizeof(nk_tribezier)));
    if (!t) return nullptr;
    // Min above max marks the box as not yet computed.
    for (int k = 0; k < 3; ++k) t->box_min[k] = 1.0, t->box_max[k] = -1.0;
    return t;
}

int destroy(void** obj) {
    nk_tribezier* t = as_patch(*obj);
    // The count comes from desc, so desc must still describe the array as it was allocated.
    if (t->P) nk_free_doubles(&t->P, static_cast<int>(nk_tribezier_doubles(t)));
    return nk_base::destroy(obj, sizeof(nk_tribezier));
}

void* copy(void* obj) {
    nk_tribezier* t = as_patch(obj);
    auto* c = static_cast<nk_tribezier*>(nk_ob_new(NK_TRIBEZIER));
    if (!c) return nullptr;
    c->desc = t->desc;
    nk_vec_copy(t->box_min, c->box_min, 3);
    nk_vec_copy(t->box_max, c->box_max, 3);
    if (t->P) {
        const long n = nk_tribezier_doubles(t);
        c->P = nk_alloc_doubles(static_cast<int>(n));
        if (!c->P) {
            // The half-built copy is released here; its P is null, which destroy skips.
            void* raw = c;
            nk_ob_free(&raw);
            return nullptr;
        }
        nk_vec_copy(t->P, c->P, static_cast<int>(n));
    }
    return c;
}

int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_tribezier* t = as_patch(obj);
    char line[100];
    std::snprintf(line, sizeof line, "triangle pointer: %p\n", obj);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->dim             %d\n", nk_tribezier_dim(t));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->type            %d\n", nk_tribezier_type(t));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->degree          %d\n", nk_tribezier_degree(t));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->rat             %d%s", nk_tribezier_rat(t),
                  nk_tribezier_rat(t) ? "  (homogeneous rational)\n" : "  (not rational)\n");
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->P              %p\n", static_cast<void*>(t->P));
    nk_print_hook(line);
    // Level 1 stops after the header; from level 2 on the net follows, one row of the triangle per
    // line, with rational points printed in homogeneous form.
    if (level < 2 || !t->P) return 0;
    const int d = nk_tribezier_degree(t), n = width(t);
    for (int r = 0; r <= d; ++r) {
        for (int e = 0; e <= r; ++e) {
            nk_print_hook("[");
            for (int k = 0; k < n; ++k) {
                std::snprintf(line, sizeof line, " %g", t->P[n * at(r, e) + k]);
                nk_print_hook(line);
            }
            nk_print_hook(" ]");
        }
        nk_print_hook("\n");
    }
    return 0;
}

int write(void* obj, void* stream) {
    nk_tribezier* t = as_patch(obj);
    const int head[4] = {nk_tribezier_dim(t), nk_tribezier_degree(t), nk_tribezier_rat(t),
                         nk_tribezier_type(t)};
    // The dimension, degree and points are tested before anything is written, so a refused patch
    // leaves no partial header in the stream.
    if (head[0] == 0 || head[1] == 0 || !t->P) return -1;
    const int n = static_cast<int>(nk_tribezier_doubles(t));
    if (nk_write_ints(head, 4, stream) != 4 || nk_write_doubles(t->P, n, stream) != n) return -1;
    return 0;
}

int read(void* stream, void* obj) {
    nk_tribezier* t = as_patch(obj);
    int head[4];
    if (nk_read_ints(head, 4, stream) != 4) return -1;
    // The stream order is dim, degree, rat, type, while the setter takes the degree first. The
    // setter also masks the values, so the test after it sees what was really stored: a degree of
    // 256 has become 0 and is refused.
    nk_tribezier_set(t, head[1], head[0], head[2], head[3]);
    // A patch the writer would refuse is refused here too.
    if (nk_tribezier_dim(t) == 0 || nk_tribezier_degree(t) == 0) return -1;
    // Issue 88: the points are allocated as the data arrives.
    t->P = nk_read_double_array(stream, static_cast<int>(nk_tribezier_doubles(t)));
    return t->P ? 0 : -1;
}

int bytes(void* obj) {
    nk_tribezier* t = as_patch(obj);
    return static_cast<int>(sizeof(nk_tribezier) + sizeof(double) * nk_tribezier_doubles(t));
}

// ---------------------------------------------------------------- geometric and parametric blocks

int box_invalidate(void* obj) {
    nk_tribezier* t = as_patch(obj);
    // The first coordinate is enough, as get_box tests no other.
    t->box_min[0] = 1.0, t->box_max[0] = -1.0;
    return 0;
}

int get_box(void* obj, double* min, double* max) {
    nk_tribezier* t = as_patch(obj);
    const int dim = nk_tribezier_dim(t), k = dim < 3 ? dim : 3, n = width(t);
    if (k == 0) return 0;
    // The box is that of the control points, not of the surface itself, and is computed on the
    // first request after an invalidation. A box given through set_box is returned as it is while
    // its first min does not exceed its first max.
    if (t->box_min[0] > t->box_max[0] && t->P) {
        const long count = points_of(nk_tribezier_degree(t));
        for (long i = 0; i < count; ++i) {
            const double* p = t->P + n * i;
            // A point with weight 0 cannot be projected, so its raw coordinates are used.
            double w = nk_tribezier_rat(t) && p[dim] != 0.0 ? p[dim] : 1.0;
            for (int c = 0; c < k; ++c) {
                double x = p[c] / w;
                if (i == 0 || x < t->box_min[c]) t->box_min[c] = x;
                if (i == 0 || x > t->box_max[c]) t->box_max[c] = x;
            }
        }
    }
    if (min) nk_vec_copy(t->box_min, min, k);
    if (max) nk_vec_copy(t->box_max, max, k);
    return 0;
}

int set_box(void* obj, const double* min, const double* max) {
    nk_tribezier* t = as_patch(obj);
    const int dim = nk_tribezier_dim(t), k = dim < 3 ? dim : 3;
    if (min) nk_vec_copy(min, t->box_min, k);
    if (max) nk_vec_copy(max, t->box_max, k);
    return 0;
}

int dim(void* obj) { return nk_tribezier_dim(as_patch(obj)); }
int no_reflect(void*, const double*, const double*) { return 0; }
int no_scale(void*, const double*, double) { return 0; }
int no_transform(void*, double**) { return 0; }
int no_translate(void*, const double*) { return 0; }
int no_project(void*, const double*, double*) { return -1; }
int no_point_on(void*, const double*, double, double*) { return -1; }

int domain(void*, double* d) {
    // This is the square around the parameter triangle; points in it with u + v > 1 lie off the
    // patch, which locate reports.
    d[0] = 0, d[1] = 0, d[2] = 1, d[3] = 1;
    return 0;
}

int locate(void*, double u, double v) {
    // The answers are 1 inside, 2 on the border, 3 within tolerance but slightly outside, and 0
    // outside. For u = v = 0.5, w is 0 and the answer is 2; with u = 0.5 and v half a tolerance
    // below 0 it is 3.
    const double t = nk_tol_1e10, w = 1.0 - u - v;
    if (u > t && v > t && w > t) return 1;
    if (u < -t || v < -t || w < -t || u > 1 + t || v > 1 + t || w > 1 + t) return 0;
    if (u < 0 || v < 0 || w < 0) return 3;
    return 2;
}

int knot_count(void*, int* nu, int* nv) {
    if (nu) *nu = 1;
    if (nv) *nv = 1;
    return 0;
}

int knots(void*, double* u, double* v) {
    // Two values are written per direction, so an array that is not null needs room for both.
    if (u) u[0] = 0, u[1] = 1;
    if (v) v[0] = 0, v[1] = 1;
    return 0;
}

// Position and the true partial derivatives up to second order (issue 88:
// the reduction starts at the patch's own degree, the derivatives carry the
// factors d and d (d - 1), and the mixed one is formed), then the quotient
// rule for a rational patch.
int evaluate(double u, double v, void* obj, int, int nder, double** out) {
    // Answers: 0 for a polynomial patch, 2 for a rational one, 1 when a vanishing weight was
    // resolved through first derivatives, -2 for a vanishing weight under a nonzero numerator, and
    // -1 for failure. out must hold 1, 3 or 6 pointers for nder 0, 1 or 2, and null ones among
    // them are skipped.
    nk_tribezier* t = as_patch(obj);
    if (nder > 2 || nder < 0 || !t->P) return -1;
    const int d = nk_tribezier_degree(t), dim = nk_tribezier_dim(t), rat = nk_tribezier_rat(t), n = dim + rat;
    if (n > MAX_WIDTH) return -1;
    const double w = 1.0 - u - v;
    Work net(n * points_of(d));
    if (!net.data) return -1;
    nk_vec_copy(t->P, net.data, static_cast<int>(n * points_of(d)));
    // H[0] position, H[1] Su, H[2] Sv, H[3] Suu, H[4] Suv, H[5] Svv.
    double H[6][MAX_WIDTH] = {};
    auto point = [&](int r, int e) { return net.data + n * at(r, e); };
    // Derivatives are taken from the net before it is reduced further, since each reduction
    // overwrites it. For x = u^2 (d = 2, only point (2, 0) is 1), level 2 gives Suu = 2 * 1 = 2;
    // at u = 0.5, v = 0 the level 1 net holds 0.5 at (1, 0), so Su = 2 * 0.5 = 1, which is 2u. A
    // patch of degree 1 never reaches level 2 and keeps zero second derivatives.
    for (int level = d; level > 0; --level) {
        if (level == 2) {
            const double f = d * (d - 1.0);
            for (int k = 0; k < n; ++k) {
                H[3][k] = f * (point(2, 0)[k] - 2 * point(1, 0)[k] + point(0, 0)[k]);
                H[4][k] = f * (point(2, 1)[k] - point(1, 0)[k] - point(1, 1)[k] + point(0, 0)[k]);
                H[5][k] = f * (point(2, 2)[k] - 2 * point(1, 1)[k] + point(0, 0)[k]);
            }
        }
        if (level == 1) {
            for (int k = 0; k < n; ++k) {
                H[1][k] = d * (point(1, 0)[k] - point(0, 0)[k]);
                H[2][k] = d * (point(1, 1)[k] - point(0, 0)[k]);
            }
        }
        reduce(net.data, level, n, w, u, v);
    }
    nk_vec_copy(net.data, H[0], n);
    double scratch[6][MAX_WIDTH];
    double* o[6];
    // The quotient rule fills all six results whatever nder is, so those not requested, or passed
    // as null, go to scratch.
    for (int i = 0; i < 6; ++i) o[i] = i < (nder + 1) * (nder + 2) / 2 && out[i] ? out[i] : scratch[i];
    if (!rat) {
        for (int i = 0; i < (nder + 1) * (nder + 2) / 2; ++i) nk_vec_copy(H[i], o[i], dim);
        return 0;
    }
    // Quotient rule on (X, W) and its derivatives; `g` holds the derivative
    // standing in for the position where the weight vanishes.
    auto quotient = [&](const double* const* g) {
        const double W = g[0][dim], Wu = g[1][dim], Wv = g[2][dim];
        const double Wuu = g[3][dim], Wuv = g[4][dim], Wvv = g[5][dim];
        for (int c = 0; c < dim; ++c) {
            const double X = g[0][c], Xu = g[1][c], Xv = g[2][c];
            // These come from differentiating X = W * S, for example Su = (Xu - Wu * S) / W. They
            // read only g, never o, so W must be nonzero but the order of the lines is free.
            o[0][c] = X / W;
            o[1][c] = Xu / W - Wu / (W * W) * X;
            o[2][c] = Xv / W - Wv / (W * W) * X;
            o[3][c] = g[3][c] / W - 2 * (Wu / (W * W)) * Xu + (2 * Wu * Wu - Wuu * W) / (W * W * W) * X;
            o[4][c] = g[4][c] / W - (Wv / (W * W)) * Xu - (Wu / (W * W)) * Xv +
                      ((2 * Wu * Wv / W - Wuv) / (W * W)) * X;
            o[5][c] = g[5][c] / W - 2 * (Wv / (W * W)) * Xv + (2 * Wv * Wv - Wvv * W) / (W * W * W) * X;
        }
    };
    if (H[0][dim] * H[0][dim] > nk_tol_eps) {
        const double* g[6] = {H[0], H[1], H[2], H[3], H[4], H[5]};
        quotient(g);
        return 2;
    }
    // With the weight gone, only a numerator that vanishes too leaves a 0 / 0 that derivatives can
    // resolve; otherwise the point lies at infinity.
    if (nk_vec_len2(H[0], dim) > dim * nk_tol_eps) return -2;
    // The direction whose weight changes faster gives the better conditioned divisor.
    const bool along_u = std::fabs(H[1][dim]) > std::fabs(H[2][dim]);
    const double* lead = along_u ? H[1] : H[2];
    if (lead[dim] * lead[dim] <= nk_tol_eps) return -1;
    // One order higher: the stand-in's derivatives are the second ones.
    const double zero[MAX_WIDTH] = {};
    const double* g[6] = {lead, along_u ? H[3] : H[4], along_u ? H[4] : H[5], zero, zero, zero};
    quotient(g);
    // Second derivatives would need third ones, which are not computed and stand as zeros in g, so
    // a request for them gets -1 although out has been written.
    return nder > 1 ? -1 : 1;
}

void* iso(void* obj, double value, int dir) { return nk_tribezier_iso(as_patch(obj), value, dir, nullptr); }

int display(void* obj) {
    nk_tribezier* t = as_patch(obj);
    nk_spline* curve = nullptr;
    int result = 0;
    const int steps = nk_iso_display_steps();
    for (int i = 0; i <= steps; ++i)
        for (int dir : {2, 1, 0}) {
            // Dividing by steps + 1 keeps the value below 1, where the line shrinks to a vertex
            // and no curve is made; 4 steps give 0, 0.2, 0.4, 0.6 and 0.8. The first call creates
            // the curve and the later ones overwrite it, so each must be displayed before the next
            // and one release is enough.
            nk_spline* c = nk_tribezier_iso(t, static_cast<double>(i) / (steps + 1), dir, &curve);
            if (!c || nk_ob_display(c) != 0) result = -1;
        }
    nk_spline_release(&curve);
    return result;
}

// The patch takes two parameters, so the one-parameter entries are null and their two-parameter
// partners are set. Designated initializers must keep the order in which the members are declared.
nk_class_record record = {
    .parent = NK_POB2,
    .name = "NK_TRIBEZIER",
    .reserved = 0,
    .size = sizeof(nk_tribezier),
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
    .box = nk_base::no_box,
    .box_invalidate = box_invalidate,
    .get_box = get_box,
    .set_box = set_box,
    .dim = dim,
    .reflect = no_reflect,
    .scale = no_scale,
    .transform = no_transform,
    .translate = no_translate,
    .geometric_spare = {},
    .project = no_project,
    .domain = domain,
    .nparams = 2,
    .point_on = no_point_on,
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

nk_class_record** nk_tribezier_register(nk_class_record** table) {
    record.parent = NK_POB2;
    // The table keeps the address of the static record, so it needs a slot at this index and every
    // user of it shares the one record.
    table[NK_TRIBEZIER] = &record;
    return table;
}

int nk_tribezier_degree(const nk_tribezier* t) { return static_cast<int>(t->desc & 0xffu); }
int nk_tribezier_dim(const nk_tribezier* t) { return static_cast<int>((t->desc >> 8) & 0xfu); }
int nk_tribezier_rat(const nk_tribezier* t) { return static_cast<int>((t->desc >> 12) & 0x1u); }
int nk_tribezier_type(const nk_tribezier* t) { return static_cast<int>((t->desc >> 13) & 0xffu); }

void nk_tribezier_set(nk_tribezier* t, int degree, int dim, int rat, int type) {
    // Degree sits in bits 0 to 7, dim in 8 to 11, rat in 12 and type in 13 to 20; larger values
    // lose their high bits. Degree 3, dim 3, rat 1, type 0 packs to 3 + 768 + 4096 = 4867. P is
    // not resized here.
    t->desc = (static_cast<unsigned>(degree) & 0xffu) | (static_cast<unsigned>(dim) & 0xfu) << 8 |
              (static_cast<unsigned>(rat) & 0x1u) << 12 | (static_cast<unsigned>(type) & 0xffu) << 13;
}

// A rational cubic in 3D has 10 points of width 4, hence 40 doubles.
long nk_tribezier_doubles(const nk_tribezier* t) { return width(t) * points_of(nk_tribezier_degree(t)); }

nk_spline* nk_tribezier_iso(nk_tribezier* t, double value, int dir, nk_spline** reuse) {
    if (!t || !t->P || dir < 0 || dir > 2 || value > 1 - nk_tol_1e10 || value < -nk_tol_1e10) return nullptr;
    const int d = nk_tribezier_degree(t), dim = nk_tribezier_dim(t), rat = nk_tribezier_rat(t), n = dim + rat;
    if (n > MAX_WIDTH) return nullptr;
    // The two ends of the line, barycentric (w, u, v): the held coordinate
    // at the value, the run from the edge's first vertex to its second.
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    // dir 0, 1 or 2 holds w, u or v. For dir 1 at 0.25 the line runs from a = (0.75, 0.25, 0) to b
    // = (0, 0.25, 0.75), and the curve parameter, from 0 to 1 - value, equals the coordinate that
    // grows along it.
    const int from = dir == 0 ? 1 : 0, to = dir == 2 ? 1 : 2;
    a[dir] = b[dir] = value;
    a[from] = 1.0 - value;
    b[to] = 1.0 - value;
    // A curve passed in through reuse is taken as it is, so it must already fit this patch's
    // degree, dimension and rational flag. A new one is handed back through reuse as well, and the
    // caller releases it once.
    nk_spline* s = reuse && *reuse ? *reuse : nk_spline_obtain(d, rat ? -1 : 0, NK_BEZIER, dim);
    if (!s) return nullptr;
    if (reuse) *reuse = s;
    s->ctype = NK_BEZIER;
    s->form = 0;
    *s->node0->t = 0.0;
    *s->noden->t = 1.0 - value;
    s->node = s->node0;
    // Control point r is the polar form at a (d - r times) and b (r times).
    Work net(n * points_of(d));
    if (!net.data) return nullptr;
    nk_snode* node = s->node0;
    for (int r = 0; r <= d && node; ++r, node = node->next) {
        // Each control point needs a fresh copy, because the reduction destroys the net.
        nk_vec_copy(t->P, net.data, static_cast<int>(n * points_of(d)));
        for (int level = d; level > 0; --level) {
            // Levels above r use a and the rest use b: for d = 2 and r = 1, level 2 is reduced at
            // a and level 1 at b. The order does not affect the result, as the polar form is
            // symmetric.
            const double* x = level > r ? a : b;
            reduce(net.data, level, n, x[0], x[1], x[2]);
        }
        nk_vec_copy(net.data, node->Pw, n);
    }
    // A reused curve may still carry the box of the line it held before.
    nk_ob_box_invalidate(s);
    return s;
}
