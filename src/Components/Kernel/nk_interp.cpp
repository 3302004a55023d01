/*
 * Fits the control points of splines and surfaces to linear conditions on their points and
 * derivatives. A solver is created over one or more objects, unknowns may then be tied together,
 * finalize numbers the remaining ones as matrix columns, conditions are added, and solve writes
 * the result straight into the objects' nodes. Exact conditions get rows of their own while soft
 * ones are summed into normal equations, and both go into one linear system. All steps share the
 * status array, which maps each unknown to its column. Knots and weights stay fixed, which keeps
 * the problem linear.
 */
#include "Kernel/nk_interp.h"

#include "Kernel/nk_basis.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_knots.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_sparse.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_surface.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// One parameter direction of an object.
struct interp_direction {
    int degree = 0;
    int spans = 0;
    int count = 1;  // control points along the direction
    int periodic = 0;
    int hint = 0;  // the span found last: conditions tend to come in order
    double* knot_block = nullptr;
    double* knots = nullptr;  // knots[-(degree - 1)] .. knots[spans + degree - 1]
    int knot_count = 0;
};

// One object of the solver: a spline (one direction) or a surface (u, v).
struct interp_object {
    int dirs = 1;
    int dim = 0;
    // Nonzero means a weight follows the coordinates at index dim; with -1 the stored coordinates
    // are multiplied by that weight.
    int rat = 0;
    int count = 0;  // control points, u-major for surfaces
    interp_direction d[2];
    double** points = nullptr;  // count pointers into the object's nodes
    void* object = nullptr;
};

// The condition accumulator: rows 0 .. i - 1 the lower triangle of the normal
// equations, rows i and up the exact rows; the current row being filled.
struct interp_rows {
    int rhs_len = 0;
    int capacity = 0;
    int free_count = 0;
    // Index of the next exact row. It starts at free_count, so exact rows lie below the normal
    // equations.
    int used = 0;
    bool tree_rows = false;  // an exact row went in by tree inserts, not as a sorted chain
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

// Large tables come from the sparse module's array cache: fresh pages for
// every large fit would cost more than the fit.
template <typename T>
T* alloc_array(long n) {
    // An empty table still gets one element, so a null result can be read as lack of memory.
    // free_array applies the same rounding to give back the same size.
    if (n <= 0) n = 1;
    return static_cast<T*>(nk_mat_array_take(sizeof(T) * static_cast<std::size_t>(n)));
}

template <typename T>
void free_array(T** array, long n) {
    if (!*array) return;
    if (n <= 0) n = 1;
    nk_mat_array_give(*array, sizeof(T) * static_cast<std::size_t>(n));
    *array = nullptr;
}

// The capacity drops to zero with the buffer, so the next soft commit allocates again instead of
// using a released pointer.
void release_order_buffer() {
    free_array(&order_buffer, order_capacity);
    order_capacity = 0;
}

}  // namespace

// The field rows also marks the phase: it is null until finalize succeeds, ties are accepted only
// while it is null, and conditions and solve need it set.
struct nk_interp {
    int mode = 0;
    int count = 0;
    int dim0 = 0;
    int rhs_len = 0;
    int unknowns = 0;
    int free_unknowns = 0;
    // Before finalize an entry is -2 for an independent unknown or the index of a lower unknown it
    // is tied to; afterwards it is the matrix column.
    int* status = nullptr;  // per unknown
    interp_object* objects = nullptr;
    int* object_unknowns = nullptr;
    int* object_first = nullptr;
    interp_rows* rows = nullptr;
};

namespace {

// Releases only the tables built for the solver. The points table holds addresses inside the
// caller's object, so the control points themselves stay.
void free_object(interp_object* o) {
    free_array(&o->points, o->count);
    for (interp_direction& d : o->d) free_array(&d.knot_block, d.knot_count);
}

// Works on a partly built record as well, since finalize calls it when one of its allocations
// fails. The column count must be the one the tables were allocated with.
void free_rows(interp_rows** rows, int columns) {
    interp_rows* r = *rows;
    if (!r) return;
    nk_mat_free(&r->matrix);
    if (r->rhs) {
        nk_mat_array_give(r->rhs, sizeof(double) * static_cast<std::size_t>(r->capacity * r->rhs_len));
        r->rhs = nullptr;
    }
    free_array(&r->position, columns);
    free_array(&r->columns, columns);
    free_array(&r->coef, columns);
    if (r->row_rhs) nk_free_doubles(&r->row_rhs, r->rhs_len);
    r->~interp_rows();
    void* raw = r;
    nk_free_hook(&raw, sizeof(interp_rows));
    *rows = nullptr;
}

// Sizes one direction and places knots so that index 0 is the start of the first span. A cubic
// with 4 spans has 7 control points and 9 knots; the pointer is moved by 2, so valid indices run
// from -2 to 6. The count is set before the allocation because free_array needs it.
bool make_knots(interp_direction& d, int degree, int spans) {
    d.degree = degree;
    d.spans = spans;
    d.count = degree + spans;
    d.knot_count = spans + 2 * degree - 1;
    d.knot_block = alloc_array<double>(d.knot_count);
    if (!d.knot_block) return false;
    d.knots = d.knot_block + (degree - 1);
    return true;
}

// Collects the knots and the addresses of the control points. The addresses are used again by
// solve, so the spline must keep its nodes for as long as the solver works on it.
bool build_spline(interp_object* o, nk_spline* s) {
    o->object = s;
    o->dirs = 1;
    o->dim = s->dim;
    o->rat = s->rat;
    interp_direction& d = o->d[0];
    if (!make_knots(d, s->m, s->n)) return false;
    d.periodic = nk_spline_form(s) == 2 ? 1 : 0;
    o->count = d.count;
    o->points = alloc_array<double*>(o->count);
    if (!o->points) return false;
    // The call is handed the address of knot 0, not the start of the block, and fewer knots than
    // the direction needs make the build fail.
    if (nk_spline_knots_to_array(s, d.knots) < d.knot_count) return false;
    nk_snode* node = s->node0;
    for (int i = 0; i < o->count; ++i, node = node->next) {
        if (!node || !node->Pw) return false;
        o->points[i] = node->Pw;
    }
    return true;
}

// A surface's knots come from the first row and column of its net, its
// control points row by row from node0 (index i_u * count_v + i_v).
bool build_surface(interp_object* o, nk_surface* f) {
    o->object = f;
    o->dirs = 2;
    o->dim = f->dim;
    o->rat = f->ratu != 0 ? f->ratu : f->ratv;
    interp_direction& du = o->d[0];
    interp_direction& dv = o->d[1];
    if (!make_knots(du, f->mu, f->nu) || !make_knots(dv, f->mv, f->nv)) return false;
    du.periodic = f->formu == 2 ? 1 : 0;
    dv.periodic = f->formv == 2 ? 1 : 0;
    nk_srf_node* first = nk_srf_first_node(f);
    nk_srf_node* node = first;
    // Filling starts at index 1 - degree, the first slot of the block; for a cubic that is -2.
    for (int i = 0; i < du.knot_count; ++i, node = node->unext) {
        if (!node || !node->u) return false;
        du.knots[1 - du.degree + i] = *node->u;
    }
    node = first;
    for (int i = 0; i < dv.knot_count; ++i, node = node->vnext) {
        if (!node || !node->v) return false;
        dv.knots[1 - dv.degree + i] = *node->v;
    }
    o->count = du.count * dv.count;
    o->points = alloc_array<double*>(o->count);
    if (!o->points) return false;
    // The net of control points starts at node0, while the knot walks above start at the node
    // nk_srf_first_node returns.
    nk_srf_node* column = f->node0;
    for (int iu = 0; iu < du.count; ++iu, column = column->unext) {
        if (!column) return false;
        nk_srf_node* p = column;
        for (int iv = 0; iv < dv.count; ++iv, p = p->vnext) {
            if (!p || !p->Pw) return false;
            o->points[iu * dv.count + iv] = p->Pw;
        }
    }
    return true;
}

// Index of an unknown in the status array. In vector mode a whole control point is one unknown; in
// scalar mode each coordinate is. For a first index of 0 and dimension 3, coordinate 1 of point 2
// is unknown 7 in scalar mode, and point 2 is unknown 2 in vector mode.
int unknown_of(const nk_interp* s, int object, int point, int coord) {
    int first = s->object_first[object];
    return s->mode == NK_INTERP_VECTOR ? first + point : first + point * s->objects[object].dim + coord;
}

// The span s with t_s <= x < t_(s+1) of a knot array, as the solver finds it.
int knot_span(interp_direction& o, double x) {
    // Parameters before the second knot fall in span 0 and those from the last interior knot on in
    // span n - 1, so the end parameter and values outside the range still get a valid span. With
    // knots 0, 1, 2, 3, 4 and x = 2.5 the bisection starts at 1 and 3, tests knot 2 and returns
    // span 2.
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

// Adds to the current row through a column-to-slot table, so unknowns tied to the same column are
// summed in a single entry. Slots are handed out in order of first use and are therefore not
// sorted by column.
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
// The basis values of one condition: per direction the span and, for the
// p + 1 control points from it, the derivative of the order (negative from
// the left) at the parameter; for a surface their tensor products, u-major.
// The coordinates of a scalar-mode condition share them.
struct condition_basis {
    int span[2] = {0, 0};
    int degree[2] = {0, 0};
    double values[(NK_INTERP_MAX_DEGREE + 1) * (NK_INTERP_MAX_DEGREE + 1)];
};

// Fills the derivatives of order 0 up to |order| in one direction and returns |order|. All lower
// orders are kept because the rational forms need them for the quotient rule.
int direction_basis(interp_direction& o, double x, int order, int& span, double** rows) {
    int p = o.degree;
    int k = order < 0 ? -order : order;
    double t0 = o.knots[0], tn = o.knots[o.spans];
    // A parameter outside a periodic range is shifted by whole periods. The end value itself is
    // left alone, so it is still evaluated from the last span.
    if (o.periodic && tn > t0) {
        double period = tn - t0;
        if (x < t0 || x > tn) x -= std::floor((x - t0) / period) * period;
    }
    if (order < 0) {
        // A negative order picks the span just left of x, but the basis is still evaluated at x,
        // which gives the left-hand derivative at a knot. At x = 2 the offset is 1.2e-9, so with a
        // knot at 2 the span that ends there is chosen.
        double e = 1e-10 * std::fabs(x) + 1e-9;
        span = knot_span(o, x - e);
    } else {
        span = knot_span(o, x);
    }
    nk_basis_derivs(o.knots + span, p, x, rows, k);
    return k;
}

// Computes the basis values that multiply the control points of one condition; 0 on success, 1
// when a degree or order is beyond the limits or the rational surface routine fails. The limits
// are checked first because the stack tables below are sized by them.
int basis_of(nk_interp* s, int object, const double* x, const int* order, condition_basis* b) {
    interp_object& o = s->objects[object];
    for (int d = 0; d < o.dirs; ++d) {
        int k = order[d] < 0 ? -order[d] : order[d];
        if (o.d[d].degree > NK_INTERP_MAX_DEGREE || k > NK_INTERP_MAX_DEGREE || (o.rat != 0 && k > 10))
            return 1;
    }
    double values[2][(NK_INTERP_MAX_DEGREE + 1) * (NK_INTERP_MAX_DEGREE + 1)];
    double* rows[2][NK_INTERP_MAX_DEGREE + 1];
    int k[2] = {0, 0};
    for (int d = 0; d < o.dirs; ++d) {
        int p = o.d[d].degree;
        int kd = order[d] < 0 ? -order[d] : order[d];
        for (int j = 0; j <= kd; ++j) rows[d][j] = values[d] + j * (p + 1);
        k[d] = direction_basis(o.d[d], x[d], order[d], b->span[d], rows[d]);
        b->degree[d] = p;
    }
    int pu = b->degree[0];
    if (o.dirs == 1) {
        if (o.rat != 0) {
            double weights[NK_INTERP_MAX_DEGREE + 1];
            for (int j = 0; j <= pu; ++j) weights[j] = o.points[b->span[0] + j][o.dim];
            // The rational derivatives overwrite the plain ones, so the copy below serves both
            // cases.
            nk_basis_rational_derivs(pu, rows[0], k[0], weights, rows[0]);
        }
        for (int j = 0; j <= pu; ++j) b->values[j] = rows[0][k[0]][j];
        return 0;
    }
    int pv = b->degree[1];
    int cv = o.d[1].count;
    if (o.rat == 0) {
        for (int i = 0; i <= pu; ++i)
            for (int j = 0; j <= pv; ++j) {
                double a = rows[0][k[0]][i], c = rows[1][k[1]][j];
                b->values[i * (pv + 1) + j] = a == 0.0 || c == 0.0 ? 0.0 : a * c;
            }
        return 0;
    }
    // A rational surface: the mixed derivative of the rational tensor basis.
    double weight_values[(NK_INTERP_MAX_DEGREE + 1) * (NK_INTERP_MAX_DEGREE + 1)];
    double* weights[NK_INTERP_MAX_DEGREE + 1];
    double* out[NK_INTERP_MAX_DEGREE + 1];
    for (int i = 0; i <= pu; ++i) {
        weights[i] = weight_values + i * (pv + 1);
        out[i] = b->values + i * (pv + 1);
        // The weights are read with the same u-major index that build_surface used for the points.
        for (int j = 0; j <= pv; ++j) weights[i][j] = o.points[(b->span[0] + i) * cv + b->span[1] + j][o.dim];
    }
    int st = nk_basis_rational_surface_derivs(o.d[0].knots + b->span[0], o.d[1].knots + b->span[1], weights,
                                              pu, pv, x[0], x[1], out, k[0], k[1]);
    return st == 0 ? 0 : 1;
}

// One row of a condition with coefficient c, for coordinate coord in scalar mode.
void fill_row(nk_interp* s, int object, double c, const condition_basis& b, int coord) {
    if (c == 0.0) return;
    const interp_object& o = s->objects[object];
    if (o.dirs == 1) {
        // A curve's unknowns of one coordinate lie a fixed stride apart.
        int stride = s->mode == NK_INTERP_VECTOR ? 1 : o.dim;
        // Consecutive control points share a coordinate every dim unknowns in scalar mode and
        // follow one another directly in vector mode.
        int u = unknown_of(s, object, b.span[0], coord);
        for (int i = 0; i <= b.degree[0]; ++i, u += stride) {
            double a = c * b.values[i];
            if (a != 0.0) row_add(s->rows, s->status[u], a);
        }
        return;
    }
    int pv = b.degree[1];
    int cv = o.dirs == 2 ? o.d[1].count : 1;
    int sv = o.dirs == 2 ? b.span[1] : 0;
    for (int i = 0; i <= b.degree[0]; ++i)
        for (int j = 0; j <= pv; ++j) {
            double a = c * b.values[i * (pv + 1) + j];
            if (a == 0.0) continue;
            // The point index is u-major over the whole net. With 5 points along v and spans 1 and
            // 2, the first value belongs to point 1 * 5 + 2 = 7.
            int u = unknown_of(s, object, (b.span[0] + i) * cv + sv + j, coord);
            row_add(s->rows, s->status[u], a);
        }
}

// After keep_large, whose first pass already unmarked every column.
void clear_kept_row(interp_rows* r) {
    r->entries = 0;
    for (int i = 0; i < r->rhs_len; ++i) r->row_rhs[i] = 0.0;
}

// For a row given up before keep_large has run: its columns are still marked and must be unmarked,
// or the next row would add to slots that no longer exist.
void clear_row(interp_rows* r) {
    for (int i = 0; i < r->entries; ++i) r->position[r->columns[i]] = -1;
    clear_kept_row(r);
}

// Keeps the entries above the row's noise level in place; 0 with entries
// left, else 1 (empty) or 2 (empty with a right-hand side).
int keep_above_noise(int* columns, double* coef, int* entries, double norm, double rhs_norm, int rhs_len) {
    // The limit scales with the size of the row. Coefficients 0.5 and 0.5 with a zero right-hand
    // side give about 2.2e-14, so a residue of 1e-17 from cancelled terms is dropped instead of
    // becoming a meaningless pivot.
    double limit = 100.0 * kEps * (norm + rhs_norm / (100.0 * rhs_len) + kEps);
    int kept = 0;
    for (int i = 0; i < *entries; ++i)
        if (std::fabs(coef[i]) > limit) {
            columns[kept] = columns[i];
            coef[kept] = coef[i];
            ++kept;
        }
    *entries = kept;
    if (kept > 0) return 0;
    // An emptied row constrains nothing: 1 says it was redundant, 2 that it asks for zero to equal
    // a nonzero value.
    return rhs_norm > kEps ? 2 : 1;
}

// Drops the accumulated row's small entries (keep_above_noise).
int keep_large(interp_rows* r) {
    double norm = 0.0, rhs_norm = 0.0;
    for (int i = 0; i < r->entries; ++i) {
        // The marks are removed before the entries are compacted, because afterwards the columns
        // of dropped entries can no longer be found.
        r->position[r->columns[i]] = -1;
        norm += std::fabs(r->coef[i]);
    }
    for (int i = 0; i < r->rhs_len; ++i) rhs_norm += std::fabs(r->row_rhs[i]);
    return keep_above_noise(r->columns, r->coef, &r->entries, norm, rhs_norm, r->rhs_len);
}

// A kept row as the next exact row; 0, 1 without memory, 3 without room.
int insert_exact(interp_rows* r, const int* columns, const double* coef, int entries, const double* rhs) {
    // The capacity leaves as many exact rows as there are free unknowns; one more is refused and
    // leaves the matrix unchanged.
    if (r->used >= r->capacity) return 3;
    // The row is new: its entries go in at once, sorted, rather than one tree
    // insert each.
    int status = 0;
    int filled = nk_mat_row_fill(r->matrix, r->used, columns, coef, entries);
    if (filled == -1) status = 1;
    // The row could not be stored as a whole, so its entries are inserted one by one. The flag
    // tells solve that it may not treat the rows as sorted chains.
    if (filled == -2) r->tree_rows = true;
    for (int i = 0; filled == -2 && i < entries; ++i) {
        double* v = nk_mat_entry_create(r->matrix, r->used, columns[i]);
        if (!v) {
            status = 1;
            break;
        }
        *v += coef[i];
    }
    if (status != 0) {
        // A partly inserted row is emptied and used is not advanced, so the next condition can
        // take the same row.
        nk_mat_row_clear(r->matrix, r->used);
        return status;
    }
    double* to = r->rhs + static_cast<std::size_t>(r->used) * r->rhs_len;
    for (int i = 0; i < r->rhs_len; ++i) to[i] = rhs[i];
    ++r->used;
    return 0;
}

// Moves the accumulated row into the matrix and leaves the accumulator empty whatever the outcome.
// An interrupt replaces the status with 911, but a row that already went in stays.
int commit_exact(interp_rows* r) {
    int status = keep_large(r);
    if (status == 0) status = insert_exact(r, r->columns, r->coef, r->entries, r->row_rhs);
    clear_kept_row(r);
    if (nk_interrupted()) status = 911;
    return status;
}

// A curve's exact scalar row, the same as fill_row then commit_exact but
// gathered on the stack: the few columns need no accumulator.
int commit_curve_row(nk_interp* s, int object, double c, const condition_basis& b, int coord, double value) {
    const interp_object& o = s->objects[object];
    int columns[NK_INTERP_MAX_DEGREE + 1];
    double coef[NK_INTERP_MAX_DEGREE + 1];
    int entries = 0;
    // Summed as the entries come while no column repeats (reading the stored
    // coefficients straight back stalls).
    double norm = 0.0;
    bool merged = false;
    int u = unknown_of(s, object, b.span[0], coord);
    for (int i = 0; i <= b.degree[0]; ++i, u += o.dim) {
        double a = c * b.values[i];
        if (a == 0.0) continue;
        // Tied unknowns can meet inside one span. A periodic curve of degree 2 with 2 spans has 4
        // points with 0 tied to 2, and span 0 uses points 0, 1 and 2, so two of its values go to
        // one column.
        int column = s->status[u];
        int at = 0;
        while (at < entries && columns[at] != column) ++at;
        if (at == entries) {
            columns[entries] = column;
            coef[entries++] = 0.0 + a;
            norm += std::fabs(0.0 + a);
        } else {
            coef[at] += a;
            merged = true;
        }
    }
    // The running sum counted the parts of a merged coefficient separately, and parts of opposite
    // sign would make the noise limit too large.
    if (merged) {
        norm = 0.0;
        for (int i = 0; i < entries; ++i) norm += std::fabs(coef[i]);
    }
    int status = keep_above_noise(columns, coef, &entries, norm, 0.0 + std::fabs(value), 1);
    if (status == 0) status = insert_exact(s->rows, columns, coef, entries, &value);
    if (nk_interrupted()) status = 911;
    return status;
}

// Adds weight times the squared residual of the current row to the normal equations. The row 0.5 a
// + 0.5 b = 3 with weight 1 gives a factor of 1 for each entry, adds 0.5 to the diagonal entries
// and to the one below the diagonal, and adds 3 to both right-hand sides.
int commit_soft(interp_rows* r, double weight) {
    int status = keep_large(r);
    if (status == 0) {
        // The old contents are not needed, since the sort rewrites the order for each row. If the
        // allocation fails the capacity stays 0, and the next commit tries again.
        if (r->entries > order_capacity) {
            release_order_buffer();
            order_buffer = alloc_array<int>(r->entries);
            if (order_buffer) order_capacity = r->entries;
        }
        if (!order_buffer) {
            status = 1;
        } else {
            // Only an order is produced; columns and coefficients stay paired in place. Going
            // through them by ascending column makes every created entry fall on or below the
            // diagonal.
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
    clear_kept_row(r);
    // Soft rows come in large numbers, one per unknown in nk_interp_add_stay, so the interrupt
    // hook is polled only on every hundredth commit.
    if (++soft_commits % 100 == 0 && nk_interrupted()) status = 911;
    return status;
}

// Makes the higher unknown follow the lower one, or the one that the lower already follows.
// References therefore point to smaller indices, which finalize relies on. A higher unknown that
// is already tied is left as it is, with -1 when the lower one is independent and -6 when it is
// tied too.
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

// Builds a solver over several objects; null on failure with *status 3 for bad arguments, 2 for
// dimensions that differ in vector mode, and 1 for an unsuitable object or lack of memory. The
// objects are not copied and must stay in place until the solver is done with them.
nk_interp* nk_interp_new_multi(void** objects, int count, int mode, int* status) {
    *status = 0;
    if (count < 1 || !objects || (mode != NK_INTERP_SCALAR && mode != NK_INTERP_VECTOR)) {
        *status = 3;
        return nullptr;
    }
    auto dim_of = [](void* object) {
        return nk_class_id(object) == NK_SPLINE ? static_cast<nk_spline*>(object)->dim
                                                : static_cast<nk_surface*>(object)->dim;
    };
    for (int i = 0; i < count; ++i)
        if (!objects[i] || (nk_class_id(objects[i]) != NK_SPLINE && nk_class_id(objects[i]) != NK_SURFACE)) {
            *status = 1;
            return nullptr;
        }
    int dim0 = dim_of(objects[0]);
    // In vector mode all objects share one set of right-hand sides with a value per coordinate, so
    // their dimensions must agree. In scalar mode each coordinate is its own unknown and they may
    // differ.
    if (mode == NK_INTERP_VECTOR)
        for (int i = 1; i < count; ++i)
            if (dim_of(objects[i]) != dim0) {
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
    // The records are constructed even when another table failed, because nk_interp_free walks all
    // of them and must find null pointers rather than raw memory.
    if (s->objects)
        for (int i = 0; i < count; ++i) new (&s->objects[i]) interp_object;
    for (int i = 0; ok && i < count; ++i) {
        ok = nk_class_id(objects[i]) == NK_SPLINE
                 ? build_spline(&s->objects[i], static_cast<nk_spline*>(objects[i]))
                 : build_surface(&s->objects[i], static_cast<nk_surface*>(objects[i]));
        if (!ok) break;
        const interp_object& o = s->objects[i];
        // Each object's unknowns follow those of the one before. Two curves in 3D with 4 points
        // each start at 0 and 12 in scalar mode, and at 0 and 4 in vector mode.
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
    // With a single object the dimensions cannot differ, so the argument error 3 is reported as 2.
    if (*status > 1) *status = 2;
    return s;
}

int nk_interp_object_index(const nk_interp* s, const void* object) {
    if (!s) return -1;
    // The search runs backwards, so an object passed twice is found at its later index.
    for (int i = s->count - 1; i >= 0; --i)
        if (s->objects[i].object == object) return i;
    return -1;
}

// Ties the first k control points along a direction to the last k, for each position across it and
// each coordinate. With 7 points and k = 3, points 0, 1, 2 are tied to 4, 5, 6. It has to run
// before finalize, which turns the ties into columns.
void nk_interp_tie_ends(nk_interp* s, int object, int direction, int k, int* status) {
    *status = 0;
    if (!s || object < 0 || object >= s->count || s->rows || direction < 0 ||
        direction >= s->objects[object].dirs) {
        *status = 1;
        return;
    }
    const interp_object& o = s->objects[object];
    const interp_direction& d = o.d[direction];
    if (k > d.degree || k > d.count) {
        *status = 1;
        return;
    }
    // Every index combination of the other direction.
    int others = o.dirs == 2 ? o.d[1 - direction].count : 1;
    int cv = o.dirs == 2 ? o.d[1].count : 1;
    auto point = [&](int along, int across) {
        return direction == 0 ? along * cv + across : across * cv + along;
    };
    int coords = s->mode == NK_INTERP_VECTOR ? 1 : o.dim;
    for (int j = 0; j < k; ++j)
        for (int q = 0; q < others; ++q)
            for (int c = 0; c < coords; ++c)
                tie(s, unknown_of(s, object, point(j, q), c),
                    unknown_of(s, object, point(j + d.count - k, q), c), status);
}

void nk_interp_periodic(nk_interp* s, int object, int direction, int* status) {
    if (!s || object < 0 || object >= s->count) {
        *status = 1;
        return;
    }
    int d = direction == 1 && s->objects[object].dirs == 2 ? 1 : 0;
    // A periodic direction of degree p repeats its first p control points at the end, so the
    // degree is the number of points to tie.
    nk_interp_tie_ends(s, object, direction, s->objects[object].d[d].degree, status);
}

void nk_interp_finalize(nk_interp* s, int* status) {
    *status = 0;
    if (!s || s->rows) {
        *status = 1;
        return;
    }
    int columns = 0;
    // Replaces ties by column numbers in place. A tied unknown refers to a lower one, which
    // already holds its column when it is read. For 7 points with the last 3 tied to the first 3,
    // the entries -2, -2, -2, -2, 0, 1, 2 become 0, 1, 2, 3, 0, 1, 2, with 4 columns.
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
    // One row per column for the normal equations and as many again for exact conditions.
    r->capacity = 2 * columns;
    r->used = columns;
    // Rows are trees while conditions arrive.
    r->matrix = nk_mat_new(r->capacity, r->capacity < 51 ? NK_MAT_MIXED : NK_MAT_TREES);
    r->rhs = r->capacity * r->rhs_len > 0
                 ? static_cast<double*>(
                       nk_mat_array_take(sizeof(double) * static_cast<std::size_t>(r->capacity * r->rhs_len)))
                 : nullptr;
    r->position = alloc_array<int>(columns);
    r->columns = alloc_array<int>(columns);
    r->coef = alloc_array<double>(columns);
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
    r->matrix->block_size = r->capacity < NK_MAT_CACHED_BLOCK ? 0 : NK_MAT_CACHED_BLOCK;
    r->matrix->rows = columns;
    // Only the normal rows accumulate; an exact row's right-hand side is
    // written whole when the row is committed, before anything reads it.
    if (columns > 0) std::memset(r->rhs, 0, sizeof(double) * static_cast<std::size_t>(columns * r->rhs_len));
    for (int c = 0; c < columns; ++c) r->position[c] = -1;
    for (int i = 0; i < r->rhs_len; ++i) r->row_rhs[i] = 0.0;
}

// Number of exact rows that still fit, or -1 before finalize. In scalar mode one condition takes a
// row for each coordinate.
int nk_interp_capacity(const nk_interp* s) {
    if (!s || !s->rows) return -1;
    return s->rows->capacity - s->rows->used;
}

// Adds coefficient times the derivative at the parameters = values as exact rows; null values
// stand for zeros. Parameters and orders hold one number per direction of the object. Vector mode
// writes one row with all coordinates on its right-hand side, scalar mode one row per coordinate.
void nk_interp_add_condition(nk_interp* s, double coefficient, const double* values, int object,
                             const double* parameters, const int* orders, int* status) {
    *status = 0;
    if (!s || !s->rows || object < 0 || object >= s->count || !parameters || !orders) {
        *status = 1;
        return;
    }
    interp_rows* r = s->rows;
    const interp_object& o = s->objects[object];
    condition_basis basis;
    // A zero coefficient skips the basis, so the row stays empty and the commit reports 1 for a
    // zero value or 2 for a nonzero one.
    int failed = coefficient == 0.0 ? 0 : basis_of(s, object, parameters, orders, &basis);
    if (s->mode == NK_INTERP_VECTOR) {
        for (int i = 0; i < r->rhs_len; ++i) r->row_rhs[i] = values && i < o.dim ? values[i] : 0.0;
        if (failed == 0 && coefficient != 0.0) fill_row(s, object, coefficient, basis, 0);
        int st = failed;
        if (st == 0)
            st = commit_exact(r);
        else
            clear_row(r);
        *status = st;
        return;
    }
    for (int c = 0; c < o.dim; ++c) {
        double value = values ? values[c] : 0.0;
        int st = failed;
        if (st == 0 && coefficient != 0.0 && o.dirs == 1) {
            st = commit_curve_row(s, object, coefficient, basis, c, value);
        } else {
            r->row_rhs[0] = value;
            if (failed == 0 && coefficient != 0.0) fill_row(s, object, coefficient, basis, c);
            if (st == 0)
                st = commit_exact(r);
            else
                clear_row(r);
        }
        // The largest status of the coordinates is kept, and the rows that succeeded stay in even
        // if another one failed.
        if (st > *status) *status = st;
    }
}

void nk_interp_add_point(nk_interp* s, const double* values, int object, const double* parameters,
                         int* status) {
    const int orders[2] = {0, 0};
    nk_interp_add_condition(s, 1.0, values, object, parameters, orders, status);
}

// Softly pulls every control point towards its present position, so that unknowns not fixed by
// exact conditions have a definite answer when the weight is positive. Tied points each add their
// own pull: with weight 1 and positions 2 and 4 the shared column gets 4 on the diagonal and 12 on
// the right, which alone gives 3.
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
            // The unknowns are Cartesian, so coordinates stored multiplied by their weight are
            // divided here and multiplied again in solve.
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
    // Exact rows filled whole are sorted chains already, and with every normal
    // row empty (a square system) nothing needs flattening.
    bool chains = r->matrix->type == NK_MAT_TREES && !r->tree_rows && r->used == 2 * i;
    for (int row = 0; chains && row < i; ++row) chains = r->matrix->row[row] == nullptr;
    if (chains)
        r->matrix->type = NK_MAT_LISTS;
    else if (nk_mat_convert(r->matrix, NK_MAT_LISTS) != 0) {
        *status = 1;
        return;
    }
    // A square system needs as many exact rows as unknowns and no soft contribution, neither in
    // the normal rows nor on their right-hand sides.
    bool square = r->used == 2 * i;
    for (int row = 0; square && row < i; ++row) {
        double norm = 0.0;
        for (int k = 0; k < len; ++k) norm += std::fabs(r->rhs[static_cast<std::size_t>(row) * len + k]);
        if (r->matrix->row[row] || norm >= kEps) square = false;
    }
    // When the system is not square, the exact rows stay below the normal equations and mirroring
    // puts their transpose beside them. The minimum of the soft terms under the exact conditions
    // then solves the whole system, with one extra multiplier per exact row.
    if (square) {
        // The exact conditions alone fix every unknown: their rows move up.
        std::size_t half = static_cast<std::size_t>(i);
        if (half > 0) {
            nk_mat_entry** rows = r->matrix->row;
            std::memcpy(rows, rows + half, sizeof(nk_mat_entry*) * half);
            // The old places are cleared so that each chain of entries belongs to one row only.
            std::memset(rows + half, 0, sizeof(nk_mat_entry*) * half);
            std::memcpy(r->rhs, r->rhs + half * len, sizeof(double) * half * len);
        }
        r->used = i;
    } else if (nk_mat_mirror_lower(r->matrix) != 0) {
        *status = 1;
        return;
    }
    r->matrix->rows = r->used;
    int st = 0;
    // The solution replaces the right-hand sides: row c holds the value of column c, and rows from
    // free_count on hold multipliers, which are not read below.
    nk_mat_solve(r->matrix, r->rhs, len, &st);
    if (st != 0) {
        *status = 1;
        return;
    }
    // Writes the result into the objects through the addresses collected at creation. Tied
    // unknowns read the same column and so end up at the same Cartesian position, even if their
    // weights differ.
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
        // The points were changed directly in the nodes, so a box computed from the old ones no
        // longer holds.
        nk_ob_box_invalidate(o.object);
    }
}

void nk_interp_free(nk_interp** solver, int* status) {
    if (status) *status = 0;
    // The shared order buffer is released on every call, even without a solver; a solver still in
    // use gets a new one at its next soft commit.
    release_order_buffer();
    if (!solver || !*solver) return;
    nk_interp* s = *solver;
    // The rows go first, while the counts that give their table sizes are still at hand in the
    // solver.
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
