/*
 * Implements an object class for a rectangular grid of points, where each node is linked to its
 * left, right, lower and upper neighbours, and sp1 is the bottom-left and spn the top-right node.
 * nk_sp_array_register puts the callback record into the class table. nk_sp_grid_new builds the
 * rows from the bottom up, and most walks then follow vnext from row to row and unext along a row.
 * The geometric operations lend each node's coordinates to one shared scratch point, then drop or
 * adjust the cached box. read and write share one stream order (dim, nu, nv, points, box) and have
 * to change together.
 */
#include "Kernel/nk_box.h"
#include "Kernel/nk_box_methods.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <climits>
#include <cstdio>

namespace {

// The index of an entry is the number run_checks returns or prints for it, and entry 0 holds the
// count of those after it. A new check needs its text at the matching index and a higher count
// here.
const char* const check_messages[] = {
    "0: 23 (number of valid NK_SP_ARRAY nk_check() messages)",
    "1: The NK_SP_ARRAY object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->nu < 0",
    "4: ->nv < 0",
    "5: ->nu > 0 but ->nv == 0",
    "6: ->nv > 0 but ->nu == 0",
    "7: ->nu = ->nv = 0 but ->sp1 or ->spn != NULL",
    "8: ->uprev != NULL on left side",
    "9: ->vprev != NULL on bottom",
    "10: ->vprev == NULL when it shouldn't",
    "11: ->vprev->vnext = itself",
    "12: ->vnext != NULL on top",
    "13: ->vnext == NULL when it shouldn't",
    "14: ->vnext->vprev != itselt",
    "15: ->uprev != NULL on left side",
    "16: ->uprev == NULL when it shouldn't",
    "17: ->uprev->unext != itself",
    "18: ->unext != NULL on right side",
    "19: ->unext == NULL when it shouldn't",
    "20: ->unext->uprev != itself",
    "21: ->nu > actual number of columns",
    "22: ->nv > actual number of rows",
    "23: ->box is bad",
};
const char* const compare_messages[] = {
    "0: 5 (number of valid NK_SP_ARRAY nk_compare() messages)",
    "1: different dimensions",
    "2: different ->nu values",
    "3: different ->nv values",
    "4: different points",
    "5: different ->box values",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_sp_array* as_array(void* obj) { return static_cast<nk_sp_array*>(obj); }

// dim must be the value P was allocated with. P goes first because its pointer lives in the node.
void free_node(nk_sp_node* node, int dim) {
    nk_free_doubles(&node->P, dim);
    void* raw = node;
    nk_free_hook(&raw, sizeof(nk_sp_node));
}

// Serves both check and check_print. Without print the first failure ends the run and its number
// is returned; with print the run goes on, so later steps must cope with the faults already
// reported.
int run_checks(void* obj, bool print, int indent) {
    nk_sp_array* a = as_array(obj);
    int failed = 0;
    // Returns true only when not printing, which is what makes each "&& fail(n)) return n" stop in
    // one mode and carry on in the other.
    auto fail = [&](int number) {
        if (print) nk_message_print(obj, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    // Printing mode gives 100 for one or more failures, since their numbers are already in the
    // output.
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_SP_ARRAY, NK_GOB, "NK_SP_ARRAY", sizeof(nk_sp_array)) != 0 && fail(1))
        return 1;
    if (a->dim < 0 && fail(2)) return 2;
    if (a->nu < 0 && fail(3)) return 3;
    if (a->nv < 0 && fail(4)) return 4;
    if (a->nu > 0 && a->nv == 0 && fail(5)) return 5;
    if (a->nv > 0 && a->nu == 0 && fail(6)) return 6;
    if (a->nu == 0 && a->nv == 0) {
        if ((a->sp1 || a->spn) && fail(7)) return 7;
        return result();
    }
    // Reached with bad counts only in printing mode; the walk below needs both counts positive.
    if (a->nu < 0 || a->nv < 0 || a->nu == 0 || a->nv == 0) return result();
    nk_sp_node* row = a->sp1;
    int rows = 0;
    for (; rows < a->nv && row; ++rows, row = row->vnext) {
        if (row->uprev && fail(8)) return 8;
        nk_sp_node* node = row;
        int columns = 0;
        for (; columns < a->nu && node; ++columns, node = node->unext) {
            // Rows and columns count from 0, so with nu = 4 the node at columns = 3 is the right
            // one and must have no unext, while the other three must have one.
            bool bottom = rows == 0, top = rows == a->nv - 1;
            bool left = columns == 0, right = columns == a->nu - 1;
            if (bottom && node->vprev && fail(9)) return 9;
            if (!bottom && !node->vprev && fail(10)) return 10;
            if (node->vprev && node->vprev->vnext != node && fail(11)) return 11;
            if (top && node->vnext && fail(12)) return 12;
            if (!top && !node->vnext && fail(13)) return 13;
            if (node->vnext && node->vnext->vprev != node && fail(14)) return 14;
            if (left && node->uprev && fail(15)) return 15;
            if (!left && !node->uprev && fail(16)) return 16;
            if (node->uprev && node->uprev->unext != node && fail(17)) return 17;
            if (right && node->unext && fail(18)) return 18;
            if (!right && !node->unext && fail(19)) return 19;
            if (node->unext && node->unext->uprev != node && fail(20)) return 20;
            // Leaving before the increment keeps node non-null and columns at nu - 1, so the test
            // after the loop adds 1 and gets nu. If the links end early, say after 2 of 4 nodes,
            // node is null and 2 + 0 < 4 reports 21.
            if (right) break;
        }
        if (columns + (node ? 1 : 0) < a->nu && fail(21)) return 21;
        // Count the last row here, without following its vnext, so that rows equals nv for a full
        // grid.
        if (rows == a->nv - 1) {
            ++rows;
            break;
        }
    }
    // A null sp1 with positive counts also ends up here, with rows still 0.
    if (rows < a->nv && fail(22)) return 22;
    if (a->dim >= 0 && nk_box_check(a->box, a->dim) != 0 && fail(23)) return 23;
    return result();
}

int check(void* obj) { return run_checks(obj, false, 0); }
int check_print(void* obj, int indent) { return run_checks(obj, true, indent); }

// Returns 0 for equal, else an index into compare_messages. The counts are compared first, so the
// walk can step through both grids with the limits of one. Points are compared only for dim > 0,
// as nodes have no P otherwise.
int compare(void* x, void* y) {
    nk_sp_array *a = as_array(x), *b = as_array(y);
    if (a->dim != b->dim) return 1;
    if (a->nu != b->nu) return 2;
    if (a->nv != b->nv) return 3;
    nk_sp_node *ra = a->sp1, *rb = b->sp1;
    for (int j = 0; j < a->nv && ra && rb; ++j, ra = ra->vnext, rb = rb->vnext) {
        nk_sp_node *p = ra, *q = rb;
        for (int i = 0; i < a->nu && p && q; ++i, p = p->unext, q = q->unext)
            if (a->dim > 0 && !nk_vec_equal(p->P, q->P, a->dim)) return 4;
    }
    return 0;
}

void* create(nk_class_record*) { return nk_base::create(NK_SP_ARRAY, sizeof(nk_sp_array)); }

// The grid and the box go before the object, because their pointers and the dim needed to free
// them are fields of it.
int destroy(void** obj) {
    nk_sp_array* a = as_array(*obj);
    nk_sp_grid_free(&a->sp1, a->dim);
    nk_box_free(&a->box, a->dim);
    return nk_base::destroy(obj, sizeof(nk_sp_array));
}

// Goes nu - 1 steps right, then nv - 1 steps up: for nu = 3, nv = 2 that is two unext and one
// vnext. Null when first is null or the links run out.
nk_sp_node* last_of_top(nk_sp_node* first, int nu, int nv) {
    nk_sp_node* node = first;
    for (int i = 1; i < nu && node; ++i) node = node->unext;
    for (int j = 1; j < nv && node; ++j) node = node->vnext;
    return node;
}

// Builds a new grid of the same shape and copies coordinates across, so the copy shares no node
// with the source. An empty array copies to an empty one.
void* copy(void* obj) {
    nk_sp_array* a = as_array(obj);
    nk_sp_array* out = nk_sp_array_new(a->nu, a->nv, a->dim);
    if (!out) return nullptr;
    if (a->dim > 0) {
        nk_sp_node *ra = a->sp1, *rb = out->sp1;
        for (; ra && rb; ra = ra->vnext, rb = rb->vnext)
            for (nk_sp_node *p = ra, *q = rb; p && q; p = p->unext, q = q->unext)
                nk_vec_copy(p->P, q->P, a->dim);
    }
    if (a->box) {
        out->box = nk_box_new(a->dim);
        if (!out->box) {
            // out already owns a full grid here, so it is released as an object and not just as a
            // bare record.
            void* raw = out;
            nk_ob_free(&raw);
            return nullptr;
        }
        nk_box_copy(a->box, out->box, a->dim);
    }
    return out;
}

// Level 0 prints nothing, level 1 the fields and the box, higher levels the points too. An empty
// array has no row to start from and gives -1 at those higher levels.
int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_sp_array* a = as_array(obj);
    char line[1024];
    std::snprintf(line, sizeof line, "spary pointer: %p\n", obj);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->dim          %d\n", a->dim);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->nu           %d\n", a->nu);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->nv           %d\n", a->nv);
    nk_print_hook(line);
    if (a->box) nk_box_print(a->box, a->dim);
    if (level == 1) return 0;
    // Climb to the top row first: the rows are printed downwards, so the text has the grid's own
    // orientation and the closing "(->sp1)" stands under the bottom-left point.
    nk_sp_node* row = a->sp1;
    for (int j = 1; j < a->nv; ++j) {
        if (!row) return -1;
        row = row->vnext;
    }
    if (!row) return -1;
    for (; row; row = row->vprev) {
        // One text line per coordinate: with dim = 3 and nu = 4 a row becomes three lines of four
        // numbers, each point reading downwards.
        for (int k = 0; k < a->dim; ++k) {
            for (nk_sp_node* node = row; node; node = node->unext) {
                std::snprintf(line, sizeof line, "%10g ", node->P[k]);
                nk_print_hook(line);
            }
            nk_print_hook("\n");
        }
        if (row->vprev) nk_print_hook("\n");
    }
    nk_print_hook("     (->sp1)\n");
    return 0;
}

// Expects an object without a grid, since sp1 is overwritten and not freed.
int read(void* stream, void* obj) {
    nk_sp_array* a = as_array(obj);
    int head[3];
    if (nk_read_ints(head, 3, stream) != 3) return -1;
    int dim = head[0], nu = head[1], nv = head[2];
    // The order matters: nv > 0 is known before dividing by it, and nu * nv is known to fit an int
    // before it is computed. After this, count cannot overflow.
    if (dim <= 0 || nu <= 0 || nv <= 0 || nu > INT_MAX / nv || nu * nv > INT_MAX / dim) return -1;
    int count = nu * nv * dim;
    // The points arrive in full before the grid is made for them.
    double* values = nk_read_double_array(stream, count);
    if (!values) return -1;
    nk_sp_node* grid = nk_sp_grid_new(nu, nv, dim);
    if (!grid) {
        nk_free_doubles(&values, count);
        return -1;
    }
    // From here the object owns the grid, so a box that fails to read leaves the grid in place to
    // be freed along with the object.
    a->dim = dim, a->nu = nu, a->nv = nv, a->sp1 = grid;
    a->spn = last_of_top(grid, nu, nv);
    const double* v = values;
    for (nk_sp_node* row = grid; row; row = row->vnext)
        for (nk_sp_node* node = row; node; node = node->unext, v += dim) nk_vec_copy(v, node->P, dim);
    nk_free_doubles(&values, count);
    return nk_box_read_dim(stream, dim, &a->box);
}

// Refuses empty arrays, which read would reject as well. A failure part way returns -1 with the
// earlier data already in the stream.
int write(void* obj, void* stream) {
    nk_sp_array* a = as_array(obj);
    if (a->dim <= 0 || a->nu <= 0 || a->nv <= 0) return -1;
    int head[3] = {a->dim, a->nu, a->nv};
    if (nk_write_ints(head, 3, stream) != 3) return -1;
    nk_sp_node* row = a->sp1;
    for (int j = 0; j < a->nv; ++j, row = row->vnext) {
        if (!row) return -1;
        nk_sp_node* node = row;
        for (int i = 0; i < a->nu; ++i, node = node->unext) {
            if (!node || !node->P) return -1;
            if (nk_write_doubles(node->P, a->dim, stream) != a->dim) return -1;
        }
    }
    return nk_box_write(a->box, a->dim, stream);
}

// Counts 8 bytes per coordinate: a 2 by 2 grid with dim = 3 takes four nodes of sizeof(nk_sp_node)
// + 24, plus the object and its box.
int bytes(void* obj) {
    nk_sp_array* a = as_array(obj);
    int per_node = static_cast<int>(sizeof(nk_sp_node)) + 8 * (a->dim > 0 ? a->dim : 0);
    return static_cast<int>(sizeof(nk_sp_array)) + a->nu * a->nv * per_node + nk_box_bytes(a->box, a->dim);
}

// A borrowed view, never an owner: array points into a node while each_point runs. Being shared,
// it allows one walk at a time, so op must not start another.
nk_point scratch;

// Calls op on each node as if it were a point object; changes op makes through array land in the
// node itself. A failing op does not stop the walk, so the remaining points are still handled and
// the result is -1.
template <typename Op>
int each_point(nk_sp_array* a, Op op) {
    scratch.id = NK_POINT;
    scratch.dim = a->dim;
    scratch.box = nullptr;
    int result = 0;
    for (nk_sp_node* row = a->sp1; row; row = row->vnext)
        for (nk_sp_node* node = row; node; node = node->unext) {
            scratch.array = node->P;
            if (op(&scratch) != 0) result = -1;
        }
    // Leave no pointer into a grid that may be freed later.
    scratch.array = nullptr;
    return result;
}

int display(void* obj) {
    return each_point(as_array(obj), [](void* p) { return nk_ob_display(p); });
}

// Makes the box on first use and keeps it in the object, which stays its owner. A box already set
// is returned without looking at the points, so code that moves points has to invalidate or adjust
// it.
nk_box* box(void* obj) {
    nk_sp_array* a = as_array(obj);
    if (!a->box && !(a->box = nk_box_new(a->dim))) return nullptr;
    if (nk_box_is_set(a->box) || !a->sp1) return a->box;
    // No source box is passed here, so the box starts from the first point. The loop then extends
    // it from itself and meets sp1 once more, which changes nothing.
    nk_box_extend(nullptr, a->sp1->P, a->box, a->dim);
    for (nk_sp_node* row = a->sp1; row; row = row->vnext)
        for (nk_sp_node* node = row; node; node = node->unext) nk_box_extend(a->box, node->P, a->box, a->dim);
    return a->box;
}

constexpr auto box_invalidate = nk_box_methods::invalidate<nk_sp_array>;
constexpr auto get_box = nk_box_methods::get_box<nk_sp_array>;
constexpr auto set_box = nk_box_methods::set_box<nk_sp_array>;
int dim(void* obj) { return nk_box_methods::dim<nk_sp_array>(obj); }

// An axis-aligned box does not in general stay tight under a reflection, so it is invalidated
// instead of reflected. This happens even when result is -1, as some points may have moved.
int reflect(void* obj, const double* p, const double* n) {
    int result = each_point(as_array(obj), [&](void* q) { return nk_ob_reflect(q, p, n); });
    box_invalidate(obj);
    return result;
}

// Scaling about c keeps an axis-aligned box axis-aligned, so the box is scaled with the points and
// needs no new pass over them. translate relies on the same property.
int scale(void* obj, const double* c, double s) {
    nk_sp_array* a = as_array(obj);
    int result = each_point(a, [&](void* q) { return nk_ob_scale(q, c, s); });
    if (a->box) nk_box_scale(a->box, c, s, a->dim);
    return result;
}

int transform(void* obj, double** m) {
    int result = each_point(as_array(obj), [&](void* q) { return nk_ob_transform(q, m); });
    box_invalidate(obj);
    return result;
}

int translate(void* obj, const double* v) {
    nk_sp_array* a = as_array(obj);
    int result = each_point(a, [&](void* q) { return nk_ob_translate(q, v); });
    if (a->box) nk_box_translate(a->box, v, a->dim);
    return result;
}

// The navigation entries (next, prev, owner, sub) take the base versions, because nodes are plain
// structs and not objects that could be handed out.
nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_SP_ARRAY",
    .reserved = 0,
    .size = sizeof(nk_sp_array),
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
};

}  // namespace

// The table stores the address of record, not a copy, and must have room at index NK_SP_ARRAY.
nk_class_record** nk_sp_array_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_SP_ARRAY] = &record;
    return table;
}

// Returns the bottom-left node of a grid with all coordinates 0, or null for a count of 0 or less
// or when memory runs out. With dim <= 0 the nodes are made with a null P.
nk_sp_node* nk_sp_grid_new(int nu, int nv, int dim) {
    if (nu <= 0 || nv <= 0) return nullptr;
    nk_sp_node* first = nullptr;
    nk_sp_node* below = nullptr;  // first node of the row below
    for (int j = 0; j < nv; ++j) {
        nk_sp_node* left = nullptr;
        // under moves right in step with i along the finished row below. For nu = 3, at j = 1 and
        // i = 2, left is the second node of this row and under the third of the one below.
        nk_sp_node* under = below;
        nk_sp_node* row_first = nullptr;
        for (int i = 0; i < nu; ++i) {
            auto* node = static_cast<nk_sp_node*>(nk_malloc_hook(sizeof(nk_sp_node)));
            double* point = node && dim > 0 ? nk_alloc_doubles(dim) : nullptr;
            // Nothing is linked until both allocations succeed, so a node without its point is
            // freed alone and the grid freed next does not contain it.
            if (!node || (dim > 0 && !point)) {
                if (node) {
                    void* raw = node;
                    nk_free_hook(&raw, sizeof(nk_sp_node));
                }
                nk_sp_grid_free(&first, dim);
                return nullptr;
            }
            for (int k = 0; k < dim; ++k) point[k] = 0.0;
            node->P = point;
            node->unext = node->vnext = nullptr;
            node->uprev = left;
            node->vprev = under;
            if (left) left->unext = node;
            if (under) under->vnext = node;
            if (!row_first) row_first = node;
            if (!first) first = node;
            left = node;
            if (under) under = under->unext;
        }
        below = row_first;
    }
    return first;
}

void nk_sp_grid_free(nk_sp_node** node, int dim) {
    if (!node || !*node) return;
    // Row by row from the given node up; a partly built top row hangs off the
    // first node of the row below it.
    nk_sp_node* row = *node;
    while (row) {
        // Read before the inner loop, which frees row itself.
        nk_sp_node* above = row->vnext;
        nk_sp_node* cur = row;
        while (cur) {
            nk_sp_node* next = cur->unext;
            // Clear the back links of the neighbours still alive, so they never point to freed
            // memory.
            if (cur->vnext) cur->vnext->vprev = nullptr;
            if (next) next->uprev = nullptr;
            free_node(cur, dim);
            cur = next;
        }
        row = above;
    }
    *node = nullptr;
}

// A count of 0 gives a valid empty array with sp1 and spn null.
nk_sp_array* nk_sp_array_new(int nu, int nv, int dim) {
    auto* a = static_cast<nk_sp_array*>(nk_ob_new(NK_SP_ARRAY));
    if (!a) return nullptr;
    a->dim = dim;
    a->nu = nu;
    a->nv = nv;
    a->sp1 = nk_sp_grid_new(nu, nv, dim);
    // A null grid means out of memory only when both counts are positive. There is neither grid
    // nor box to free yet, so the base destroy is enough.
    if (!a->sp1 && nu > 0 && nv > 0) {
        void* raw = a;
        nk_base::destroy(&raw, sizeof(nk_sp_array));
        return nullptr;
    }
    a->spn = last_of_top(a->sp1, nu, nv);
    return a;
}
