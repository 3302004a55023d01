#include "Kernel/nk_interp.h"

#include "Kernel/nk_basis.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_knots.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_sparse.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// One object of the solver (a spline: one parameter direction).
struct interp_object {
    int dim = 0;
    int rat = 0;
    int degree = 0;
    int spans = 0;
    int count = 0;  // control points
    int periodic = 0;
    int hint = 0;               // the span found last: conditions tend to come in order
    double** points = nullptr;  // count pointers into the spline's nodes
    double* knot_block = nullptr;
    double* knots = nullptr;  // knots[-(degree - 1)] .. knots[spans + degree - 1]
    int knot_count = 0;
    nk_spline* spline = nullptr;
};

// The condition accumulator: rows 0 .. i - 1 the lower triangle of the normal
// equations, rows i and up the exact rows; the current row being filled.
struct interp_rows {
    int rhs_len = 0;
    int capacity = 0;
    int free_count = 0;
    int used = 0;
    nk_mat* matrix = nullptr;
    double* rhs = nullptr;
    int entries = 0;
    int* position = nullptr;  // per column, -1 when absent
    int* columns = nullptr;
    double* coef = nullptr;
    double* row_rhs = nullptr;
};

// The process-wide order buffer of the least-squares commits and their count.
int* order_buffer = nullptr;
int order_capacity = 0;
long soft_commits = 0;

void release_order_buffer() {
    if (!order_buffer) return;
    void* raw = order_buffer;
    nk_free_hook(&raw, sizeof(int) * static_cast<std::size_t>(order_capacity));
    order_buffer = nullptr;
    order_capacity = 0;
}

template <typename T>
T* alloc_array(long n) {
    if (n <= 0) n = 1;
    return static_cast<T*>(nk_malloc_hook(sizeof(T) * static_cast<std::size_t>(n)));
}

template <typename T>
void free_array(T** array, long n) {
    if (!*array) return;
    if (n <= 0) n = 1;
    void* raw = *array;
    nk_free_hook(&raw, sizeof(T) * static_cast<std::size_t>(n));
    *array = nullptr;
}

}  // namespace

struct nk_interp {
    int mode = 0;
    int count = 0;
    int dim0 = 0;
    int rhs_len = 0;
    int unknowns = 0;
    int free_unknowns = 0;
    int* status = nullptr;  // per unknown
    interp_object* objects = nullptr;
    int* object_unknowns = nullptr;
    int* object_first = nullptr;
    interp_rows* rows = nullptr;
};

namespace {

void free_object(interp_object* o) {
    free_array(&o->points, o->count);
    if (o->knot_block) nk_free_doubles(&o->knot_block, o->knot_count);
}

void free_rows(interp_rows** rows, int columns) {
    interp_rows* r = *rows;
    if (!r) return;
    nk_mat_free(&r->matrix);
    if (r->rhs) nk_free_doubles(&r->rhs, r->capacity * r->rhs_len);
    free_array(&r->position, columns);
    free_array(&r->columns, columns);
    if (r->coef) nk_free_doubles(&r->coef, columns > 0 ? columns : 1);
    if (r->row_rhs) nk_free_doubles(&r->row_rhs, r->rhs_len);
    r->~interp_rows();
    void* raw = r;
    nk_free_hook(&raw, sizeof(interp_rows));
    *rows = nullptr;
}

bool build_object(interp_object* o, nk_spline* s) {
    o->spline = s;
    o->dim = s->dim;
    o->rat = s->rat;
    o->degree = s->m;
    o->spans = s->n;
    o->count = s->m + s->n;
    o->periodic = nk_spline_form(s) == 2 ? 1 : 0;
    o->knot_count = s->n + 2 * s->m - 1;
    o->knot_block = nk_alloc_doubles(o->knot_count);
    o->points = alloc_array<double*>(o->count);
    if (!o->knot_block || !o->points) return false;
    o->knots = o->knot_block + (s->m - 1);
    if (nk_spline_knots_to_array(s, o->knots) < o->knot_count) return false;
    nk_snode* node = s->node0;
    for (int i = 0; i < o->count; ++i, node = node->next) {
        if (!node || !node->Pw) return false;
        o->points[i] = node->Pw;
    }
    return true;
}

int unknown_of(const nk_interp* s, int object, int point, int coord) {
    int first = s->object_first[object];
    return s->mode == NK_INTERP_VECTOR ? first + point : first + point * s->objects[object].dim + coord;
}

// The span s with t_s <= x < t_(s+1) of a knot array, as the solver finds it.
int knot_span(interp_object& o, double x) {
    const double* k = o.knots;
    int n = o.spans;
    if (n <= 1 || x < k[1]) return 0;
    if (x >= k[n - 1]) return n - 1;
    int h = o.hint;
    if (h >= 1 && h < n - 1 && k[h] <= x && x < k[h + 1]) return h;
    if (h + 1 >= 1 && h + 1 < n - 1 && k[h + 1] <= x && x < k[h + 2]) return o.hint = h + 1;
    int lo = 1, hi = n - 1;  // k[lo] <= x < k[hi]
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (k[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    // Past a run of equal knots the span starts at its last member.
    while (lo + 1 < n && k[lo + 1] <= x) ++lo;
    return o.hint = lo;
}

void row_add(interp_rows* r, int column, double a) {
    if (a == 0.0) return;
    int at = r->position[column];
    if (at < 0) {
        at = r->entries++;
        r->position[column] = at;
        r->columns[at] = column;
        r->coef[at] = 0.0;
    }
    r->coef[at] += a;
}

// One row of a condition: coefficient c, the derivative order (negative from
// the left) at the parameter, for coordinate coord in scalar mode.
int fill_row(nk_interp* s, int object, double c, double x, int order, int coord) {
    if (c == 0.0) return 0;
    interp_object& o = s->objects[object];
    int p = o.degree;
    int k = order < 0 ? -order : order;
    if (p > NK_INTERP_MAX_DEGREE || k > NK_INTERP_MAX_DEGREE || (o.rat != 0 && k > 10)) return 1;
    double t0 = o.knots[0], tn = o.knots[o.spans];
    if (o.periodic && tn > t0) {
        double period = tn - t0;
        if (x < t0 || x > tn) x -= std::floor((x - t0) / period) * period;
    }
    int span;
    if (order < 0) {
        double e = 1e-10 * std::fabs(x) + 1e-9;
        span = knot_span(o, x - e);
    } else {
        span = knot_span(o, x);
    }
    double values[(NK_INTERP_MAX_DEGREE + 1) * (NK_INTERP_MAX_DEGREE + 1)];
    double* rows[NK_INTERP_MAX_DEGREE + 1];
    for (int j = 0; j <= k; ++j) rows[j] = values + j * (p + 1);
    nk_basis_derivs(o.knots + span, p, x, rows, k);
    if (o.rat != 0) {
        double weights[NK_INTERP_MAX_DEGREE + 1];
        for (int j = 0; j <= p; ++j) weights[j] = o.points[span + j][o.dim];
        nk_basis_rational_derivs(p, rows, k, weights, rows);
    }
    for (int j = 0; j <= p; ++j) {
        double a = c * rows[k][j];
        if (a == 0.0) continue;
        int u = unknown_of(s, object, span + j, coord);
        row_add(s->rows, s->status[u], a);
    }
    return 0;
}

void clear_row(interp_rows* r) {
    for (int i = 0; i < r->entries; ++i) r->position[r->columns[i]] = -1;
    r->entries = 0;
    for (int i = 0; i < r->rhs_len; ++i) r->row_rhs[i] = 0.0;
}

// Drops small entries; 0 with entries left, else 1 (empty) or 2 (empty with
// a right-hand side).
int keep_large(interp_rows* r) {
    for (int i = 0; i < r->entries; ++i) r->position[r->columns[i]] = -1;
    double norm = 0.0, rhs_norm = 0.0;
    for (int i = 0; i < r->entries; ++i) norm += std::fabs(r->coef[i]);
    for (int i = 0; i < r->rhs_len; ++i) rhs_norm += std::fabs(r->row_rhs[i]);
    double limit = 100.0 * kEps * (norm + rhs_norm / (100.0 * r->rhs_len) + kEps);
    int kept = 0;
    for (int i = 0; i < r->entries; ++i)
        if (std::fabs(r->coef[i]) > limit) {
            r->columns[kept] = r->columns[i];
            r->coef[kept] = r->coef[i];
            ++kept;
        }
    r->entries = kept;
    if (kept > 0) return 0;
    return rhs_norm > kEps ? 2 : 1;
}

int commit_exact(interp_rows* r) {
    int status = keep_large(r);
    if (status == 0 && r->used >= r->capacity) status = 3;
    if (status == 0) {
        for (int i = 0; i < r->entries; ++i) {
            double* v = nk_mat_entry_create(r->matrix, r->used, r->columns[i]);
            if (!v) {
                status = 1;
                break;
            }
            *v += r->coef[i];
        }
        if (status == 0) {
            nk_vec_copy(r->row_rhs, r->rhs + static_cast<std::size_t>(r->used) * r->rhs_len, r->rhs_len);
            ++r->used;
        } else {
            nk_mat_row_clear(r->matrix, r->used);
        }
    }
    clear_row(r);
    if (nk_interrupted()) status = 911;
    return status;
}

int commit_soft(interp_rows* r, double weight) {
    int status = keep_large(r);
    if (status == 0) {
        if (r->entries > order_capacity) {
            release_order_buffer();
            order_buffer = alloc_array<int>(r->entries);
            if (order_buffer) order_capacity = r->entries;
        }
        if (!order_buffer) {
            status = 1;
        } else {
            nk_sort_index_int(r->columns, order_buffer, r->entries);
            for (int a = 0; a < r->entries && status == 0; ++a) {
                int ka = order_buffer[a];
                int ck = r->columns[ka];
                double f = 2.0 * weight * r->coef[ka];
                for (int b = 0; b <= a; ++b) {
                    int kb = order_buffer[b];
                    double* v = nk_mat_entry_create(r->matrix, ck, r->columns[kb]);
                    if (!v) {
                        status = 1;
                        break;
                    }
                    *v += r->coef[kb] * f;
                }
                double* rhs = r->rhs + static_cast<std::size_t>(ck) * r->rhs_len;
                for (int i = 0; i < r->rhs_len; ++i) rhs[i] += f * r->row_rhs[i];
            }
        }
    }
    clear_row(r);
    if (++soft_commits % 100 == 0 && nk_interrupted()) status = 911;
    return status;
}

void tie(nk_interp* s, int a, int b, int* status) {
    *status = 0;
    if (a == b) return;
    int lo = a < b ? a : b, hi = a < b ? b : a;
    int* st = s->status;
    if (st[hi] != -2) {
        *status = st[lo] == -2 ? -1 : -6;
        return;
    }
    st[hi] = st[lo] == -2 ? lo : st[lo];
}

}  // namespace

nk_interp* nk_interp_new_multi(void** objects, int count, int mode, int* status) {
    *status = 0;
    if (count < 1 || !objects || (mode != NK_INTERP_SCALAR && mode != NK_INTERP_VECTOR)) {
        *status = 3;
        return nullptr;
    }
    for (int i = 0; i < count; ++i)
        if (!objects[i] || nk_class_id(objects[i]) != NK_SPLINE) {
            *status = 1;
            return nullptr;
        }
    int dim0 = static_cast<nk_spline*>(objects[0])->dim;
    if (mode == NK_INTERP_VECTOR)
        for (int i = 1; i < count; ++i)
            if (static_cast<nk_spline*>(objects[i])->dim != dim0) {
                *status = 2;
                return nullptr;
            }
    auto* s = static_cast<nk_interp*>(nk_malloc_hook(sizeof(nk_interp)));
    if (!s) {
        *status = 1;
        return nullptr;
    }
    new (s) nk_interp;
    s->mode = mode;
    s->count = count;
    s->dim0 = dim0;
    s->rhs_len = mode == NK_INTERP_VECTOR ? dim0 : 1;
    s->objects = alloc_array<interp_object>(count);
    s->object_unknowns = alloc_array<int>(count);
    s->object_first = alloc_array<int>(count);
    bool ok = s->objects && s->object_unknowns && s->object_first;
    if (s->objects)
        for (int i = 0; i < count; ++i) new (&s->objects[i]) interp_object;
    for (int i = 0; ok && i < count; ++i) {
        ok = build_object(&s->objects[i], static_cast<nk_spline*>(objects[i]));
        if (!ok) break;
        const interp_object& o = s->objects[i];
        s->object_first[i] = s->unknowns;
        s->object_unknowns[i] = o.count * (mode == NK_INTERP_VECTOR ? 1 : o.dim);
        s->unknowns += s->object_unknowns[i];
    }
    if (ok) {
        s->status = alloc_array<int>(s->unknowns);
        ok = s->status != nullptr;
        for (int u = 0; ok && u < s->unknowns; ++u) s->status[u] = -2;
    }
    if (!ok) {
        int ignored = 0;
        nk_interp_free(&s, &ignored);
        *status = 1;
    }
    return s;
}

nk_interp* nk_interp_new(void* object, int mode, int* status) {
    nk_interp* s = nk_interp_new_multi(&object, 1, mode, status);
    if (*status > 1) *status = 2;
    return s;
}

int nk_interp_object_index(const nk_interp* s, const void* object) {
    if (!s) return -1;
    for (int i = s->count - 1; i >= 0; --i)
        if (s->objects[i].spline == object) return i;
    return -1;
}

void nk_interp_tie_ends(nk_interp* s, int object, int direction, int k, int* status) {
    *status = 0;
    if (!s || object < 0 || object >= s->count || direction != 0 || s->rows) {
        *status = 1;
        return;
    }
    const interp_object& o = s->objects[object];
    if (k > o.degree || k > o.count) {
        *status = 1;
        return;
    }
    int coords = s->mode == NK_INTERP_VECTOR ? 1 : o.dim;
    for (int j = 0; j < k; ++j)
        for (int c = 0; c < coords; ++c)
            tie(s, unknown_of(s, object, j, c), unknown_of(s, object, j + o.count - k, c), status);
}

void nk_interp_periodic(nk_interp* s, int object, int direction, int* status) {
    if (!s || object < 0 || object >= s->count) {
        *status = 1;
        return;
    }
    nk_interp_tie_ends(s, object, direction, s->objects[object].degree, status);
}

void nk_interp_finalize(nk_interp* s, int* status) {
    *status = 0;
    if (!s || s->rows) {
        *status = 1;
        return;
    }
    int columns = 0;
    for (int u = 0; u < s->unknowns; ++u) {
        int rep = s->status[u];
        if (rep == -2) {
            s->status[u] = columns++;
        } else if (rep >= u) {
            *status = 1;
            return;
        } else {
            s->status[u] = s->status[rep];
        }
    }
    s->free_unknowns = columns;
    auto* r = static_cast<interp_rows*>(nk_malloc_hook(sizeof(interp_rows)));
    if (!r) {
        *status = 1;
        return;
    }
    new (r) interp_rows;
    s->rows = r;
    r->rhs_len = s->rhs_len;
    r->free_count = columns;
    r->capacity = 2 * columns;
    r->used = columns;
    r->matrix = nk_mat_new(r->capacity, r->capacity < 51 ? NK_MAT_MIXED : NK_MAT_LISTS);
    r->rhs = nk_alloc_doubles(r->capacity * r->rhs_len);
    r->position = alloc_array<int>(columns);
    r->columns = alloc_array<int>(columns);
    r->coef = nk_alloc_doubles(columns > 0 ? columns : 1);
    r->row_rhs = nk_alloc_doubles(r->rhs_len);
    if (!r->matrix || (r->capacity > 0 && !r->rhs) || !r->position || !r->columns || !r->coef ||
        !r->row_rhs) {
        free_rows(&s->rows, columns);
        *status = 1;
        return;
    }
    // Blocks of a few thousand entries come from the heap's free lists and
    // are touched as they fill, where blocks of the capacity would be fresh
    // pages for every solve.
    r->matrix->block_size = r->capacity < 2048 ? 0 : 2048;
    // Rows are trees while conditions arrive.
    if (r->matrix->type == NK_MAT_LISTS) nk_mat_convert(r->matrix, NK_MAT_TREES);
    r->matrix->rows = columns;
    if (r->capacity > 0)
        std::memset(r->rhs, 0, sizeof(double) * static_cast<std::size_t>(r->capacity * r->rhs_len));
    for (int c = 0; c < columns; ++c) r->position[c] = -1;
    for (int i = 0; i < r->rhs_len; ++i) r->row_rhs[i] = 0.0;
}

int nk_interp_capacity(const nk_interp* s) {
    if (!s || !s->rows) return -1;
    return s->rows->capacity - s->rows->used;
}

void nk_interp_add_condition(nk_interp* s, double coefficient, const double* values, int object,
                             const double* parameters, const int* orders, int* status) {
    *status = 0;
    if (!s || !s->rows || object < 0 || object >= s->count || !parameters || !orders) {
        *status = 1;
        return;
    }
    interp_rows* r = s->rows;
    const interp_object& o = s->objects[object];
    if (s->mode == NK_INTERP_VECTOR) {
        for (int i = 0; i < r->rhs_len; ++i) r->row_rhs[i] = values && i < o.dim ? values[i] : 0.0;
        int st = fill_row(s, object, coefficient, parameters[0], orders[0], 0);
        if (st == 0)
            st = commit_exact(r);
        else
            clear_row(r);
        *status = st;
        return;
    }
    for (int c = 0; c < o.dim; ++c) {
        r->row_rhs[0] = values ? values[c] : 0.0;
        int st = fill_row(s, object, coefficient, parameters[0], orders[0], c);
        if (st == 0)
            st = commit_exact(r);
        else
            clear_row(r);
        if (st > *status || (*status <= 0 && st != 0)) *status = st;
    }
}

void nk_interp_add_point(nk_interp* s, const double* values, int object, const double* parameters,
                         int* status) {
    const int orders[2] = {0, 0};
    nk_interp_add_condition(s, 1.0, values, object, parameters, orders, status);
}

void nk_interp_add_stay(nk_interp* s, int object, double weight, int* status) {
    *status = 0;
    if (!s || !s->rows || object < 0 || object >= s->count) {
        *status = 1;
        return;
    }
    interp_rows* r = s->rows;
    const interp_object& o = s->objects[object];
    int coords = s->mode == NK_INTERP_VECTOR ? 1 : o.dim;
    for (int i = 0; i < o.count; ++i)
        for (int c = 0; c < coords; ++c) {
            int u = unknown_of(s, object, i, c);
            row_add(r, s->status[u], 1.0);
            const double* point = o.points[i];
            double w = o.rat == -1 ? point[o.dim] : 1.0;
            if (s->mode == NK_INTERP_VECTOR)
                for (int k = 0; k < r->rhs_len; ++k) r->row_rhs[k] = point[k] / w;
            else
                r->row_rhs[0] = point[c] / w;
            int st = commit_soft(r, weight);
            if (st > *status) *status = st;
            if (st == 911) return;
        }
}

void nk_interp_solve(nk_interp* s, int* status) {
    *status = 0;
    if (!s || !s->rows) {
        *status = 1;
        return;
    }
    interp_rows* r = s->rows;
    int i = r->free_count, len = r->rhs_len;
    r->matrix->rows = r->used;
    if (nk_mat_convert(r->matrix, NK_MAT_LISTS) != 0) {
        *status = 1;
        return;
    }
    bool square = r->used == 2 * i;
    for (int row = 0; square && row < i; ++row) {
        double norm = 0.0;
        for (int k = 0; k < len; ++k) norm += std::fabs(r->rhs[static_cast<std::size_t>(row) * len + k]);
        if (r->matrix->row[row] || norm >= kEps) square = false;
    }
    if (square) {
        // The exact conditions alone fix every unknown.
        for (int row = 0; row < i; ++row) {
            r->matrix->row[row] = r->matrix->row[row + i];
            r->matrix->row[row + i] = nullptr;
            nk_vec_copy(r->rhs + static_cast<std::size_t>(row + i) * len,
                        r->rhs + static_cast<std::size_t>(row) * len, len);
        }
        r->used = i;
    } else if (nk_mat_mirror_lower(r->matrix) != 0) {
        *status = 1;
        return;
    }
    r->matrix->rows = r->used;
    int st = 0;
    nk_mat_solve(r->matrix, r->rhs, len, &st);
    if (st != 0) {
        *status = 1;
        return;
    }
    for (int object = 0; object < s->count; ++object) {
        const interp_object& o = s->objects[object];
        int coords = s->mode == NK_INTERP_VECTOR ? 1 : o.dim;
        for (int p = 0; p < o.count; ++p) {
            double* point = o.points[p];
            double w = o.rat == -1 ? point[o.dim] : 1.0;
            for (int c = 0; c < coords; ++c) {
                int column = s->status[unknown_of(s, object, p, c)];
                const double* x = r->rhs + static_cast<std::size_t>(column) * len;
                if (s->mode == NK_INTERP_VECTOR)
                    for (int k = 0; k < len && k < o.dim; ++k) point[k] = w * x[k];
                else
                    point[c] = w * x[0];
            }
        }
        nk_ob_box_invalidate(o.spline);
    }
}

void nk_interp_free(nk_interp** solver, int* status) {
    if (status) *status = 0;
    release_order_buffer();
    if (!solver || !*solver) return;
    nk_interp* s = *solver;
    free_rows(&s->rows, s->free_unknowns);
    if (s->objects) {
        for (int i = 0; i < s->count; ++i) free_object(&s->objects[i]);
        free_array(&s->objects, s->count);
    }
    free_array(&s->object_unknowns, s->count);
    free_array(&s->object_first, s->count);
    free_array(&s->status, s->unknowns);
    s->~nk_interp();
    void* raw = s;
    nk_free_hook(&raw, sizeof(nk_interp));
    *solver = nullptr;
}
