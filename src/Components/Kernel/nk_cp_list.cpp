/*
 * Implements the control-point list class: a doubly linked chain of points of one dimension, with
 * a count, both end pointers and a lazily built bounding box. The functions are collected in a
 * class record, which registration puts into the kernel's table so that generic object calls can
 * reach them. Geometric operations lend each point in turn to a scratch point object, then adjust
 * or invalidate the box. The list owns its nodes, their coordinates and the box, and dim must stay
 * as it was when they were allocated, since freeing depends on it.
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

// Eleven messages: the count line reads 11 so that messages 10 and 11 print.
const char* const check_messages[] = {
    "0: 11 (number of valid NK_CP_LIST nk_check() messages)",
    "1: The NK_CP_LIST object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->n < 0",
    "4: ->n != number of cpoints in list",
    "5: ->cp1->prev is not NULL",
    "6: ->cpn->next is not NULL",
    "7: ->n is zero and ->cp1 is not NULL",
    "8: ->n is zero and ->cpn is not NULL",
    "9: ->box is incorrectly set",
    "10: ->n > 0 and ->cp1 is NULL",
    "11: ->n > 0 and ->cpn is NULL",
};
const char* const compare_messages[] = {
    "0: 5 (number of valid NK_CP_LIST nk_compare() messages)",
    "1: Different dimensions.",
    "2: Different number of points",
    "3: Points have different values",
    "4: NULL cpoint found",
    "5: Different bounding boxes",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_cp_list* as_list(void* obj) { return static_cast<nk_cp_list*>(obj); }

// k must be the number of doubles the node was allocated with. The caller's pointer becomes null,
// so its next link has to be read beforehand.
void free_node(nk_cpoint** node, int k) {
    nk_free_doubles(&(*node)->P, k);
    void* raw = *node;
    nk_free_hook(&raw, sizeof(nk_cpoint));
    *node = nullptr;
}

// A silent run stops at the first failure and returns its message number. A printing run reports
// each failure, carries on and returns 100 if there was one; this works because fail returns true
// just when silent.
int run_checks(void* obj, bool print, int indent) {
    nk_cp_list* l = as_list(obj);
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(obj, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_CP_LIST, NK_GOB, "NK_CP_LIST", sizeof(nk_cp_list)) != 0 && fail(1)) return 1;
    if (l->dim < 0 && fail(2)) return 2;
    if (l->n < 0 && fail(3)) return 3;
    if (l->n > 0) {
        if (!l->cp1 && fail(10)) return 10;
        if (!l->cpn && fail(11)) return 11;
        if (l->cp1) {
            nk_cpoint* node = l->cp1;
            int count = 1;
            bool bad = false;
            // The walk takes at most n - 1 steps, so a ring cannot trap it. With n = 3 and two
            // nodes, the second node is already cpn at count 2, which sets bad; with a node too
            // many, the walk ends before cpn and the comparison after the loop catches it.
            while (count < l->n) {
                if (node == l->cpn || !node->next) {
                    bad = true;
                    break;
                }
                node = node->next;
                ++count;
            }
            if ((bad || node != l->cpn) && fail(4)) return 4;
            if (l->cp1->prev && fail(5)) return 5;
        }
        if (l->cpn && l->cpn->next && fail(6)) return 6;
    } else if (l->n == 0) {
        if (l->cp1 && fail(7)) return 7;
        if (l->cpn && fail(8)) return 8;
    }
    // Asking for the box may build it, so a check can allocate and fill l->box.
    if (l->dim >= 0 && nk_box_check(nk_ob_box(obj), l->dim) != 0 && fail(9)) return 9;
    return print ? (failed ? 100 : 0) : failed;
}

int check(void* obj) { return run_checks(obj, false, 0); }
int check_print(void* obj, int indent) { return run_checks(obj, true, indent); }

// Returns the index of the matching compare message, or 0 for equal lists. Points are compared in
// order, so the same points in another order differ; chains that both end early count as equal.
int compare(void* a, void* b) {
    nk_cp_list *p = as_list(a), *q = as_list(b);
    if (p->dim != q->dim) return 1;
    if (p->n != q->n) return 2;
    nk_cpoint *x = p->cp1, *y = q->cp1;
    for (int i = 0; i < p->n; ++i, x = x->next, y = y->next) {
        if (!x && !y) return 0;
        if (!x || !y) return 4;
        if (p->dim > 0 && !nk_vec_equal(x->P, y->P, p->dim)) return 3;
    }
    return 0;
}

void* create(nk_class_record*) { return nk_base::create(NK_CP_LIST, sizeof(nk_cp_list)); }

// Frees this list alone and joins its neighbours to each other, so a surrounding chain stays
// intact. Points and box go first because both need dim from the object that the base call then
// releases.
int destroy(void** obj) {
    nk_cp_list* l = as_list(*obj);
    nk_cpoint_list_free(&l->cp1, l->dim);
    if (l->next) l->next->prev = l->prev;
    if (l->prev) l->prev->next = l->next;
    l->next = l->prev = nullptr;
    nk_box_free(&l->box, l->dim);
    return nk_base::destroy(obj, sizeof(nk_cp_list));
}

// The copy has its own points and no neighbours. Its box is not copied but built when first asked
// for.
void* copy(void* obj) {
    nk_cp_list* l = as_list(obj);
    if (l->dim < 1 || l->n < 0) return nullptr;
    nk_cp_list* out = nk_cp_list_new(nullptr, nullptr, l->n, l->dim);
    if (!out) return nullptr;
    nk_cpoint *from = l->cp1, *to = out->cp1;
    for (int i = 0; i < l->n && from && to; ++i, from = from->next, to = to->next)
        nk_vec_copy(from->P, to->P, l->dim);
    return out;
}

// Level 0 prints nothing, level 1 the header fields, and other levels add the box and the points.
int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_cp_list* l = as_list(obj);
    char line[128];
    std::snprintf(line, sizeof line, "cpl pointer: %p\n", obj);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->next       %p\n", static_cast<void*>(l->next));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->prev       %p\n", static_cast<void*>(l->prev));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->dim        %d\n", l->dim);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->n          %d\n", l->n);
    nk_print_hook(line);
    if (level == 1) return 0;
    if (l->box) nk_box_print(l->box, l->dim);
    nk_cpoint* node = l->cp1;
    for (int i = 0; i < l->n && node; ++i, node = node->next) {
        std::snprintf(line, sizeof line, "%3d: (", i + 1);
        nk_print_hook(line);
        for (int k = 0; k < l->dim && node->P; ++k) {
            std::snprintf(line, sizeof line, " %g", node->P[k]);
            nk_print_hook(line);
        }
        nk_print_hook(" )\n");
    }
    return 0;
}

// Expects a freshly created, empty list, since nodes are appended and n is counted up from its
// present value. The stream order is n, dim, coordinates, box, as write produces it.
int read(void* stream, void* obj) {
    nk_cp_list* l = as_list(obj);
    int head[2];
    if (nk_read_ints(head, 2, stream) != 2) return -1;
    int n = head[0], dim = head[1];
    // The division tests n * dim for overflow without computing it: for n = 70000 the limit is
    // 30678, so dim = 40000 is refused.
    if (n < 0 || dim <= 0 || (n > 0 && dim > INT_MAX / n)) return -1;
    // dim is set before the first node exists, so that destroying a partly read list frees its
    // points with the right size.
    l->dim = dim;
    // The points arrive in full before a node is made for them.
    double* values = n > 0 ? nk_read_double_array(stream, n * dim) : nullptr;
    if (n > 0 && !values) return -1;
    int result = 0;
    for (int i = 0; i < n; ++i) {
        nk_cpoint* node = static_cast<nk_cpoint*>(nk_malloc_hook(sizeof(nk_cpoint)));
        double* point = node ? nk_alloc_doubles(dim) : nullptr;
        if (!point) {
            if (node) {
                void* raw = node;
                nk_free_hook(&raw, sizeof(nk_cpoint));
            }
            result = -1;
            break;
        }
        nk_vec_copy(values + static_cast<long>(i) * dim, point, dim);
        node->P = point;
        node->next = nullptr;
        node->prev = l->cpn;
        if (l->cpn)
            l->cpn->next = node;
        else
            l->cp1 = node;
        l->cpn = node;
        // Counting node by node keeps n, cp1 and cpn in agreement even if a later allocation
        // fails.
        ++l->n;
    }
    if (values) nk_free_doubles(&values, n * dim);
    if (result != 0) return -1;
    return nk_box_read_dim(stream, dim, &l->box);
}

// A missing node or coordinate array stops the write with -1, by which time the header and earlier
// points are already in the stream.
int write(void* obj, void* stream) {
    nk_cp_list* l = as_list(obj);
    if (l->dim < 1 || l->n < 0) return -1;
    int head[2] = {l->n, l->dim};
    if (nk_write_ints(head, 2, stream) != 2) return -1;
    nk_cpoint* node = l->cp1;
    for (int i = 0; i < l->n; ++i, node = node->next) {
        if (!node || !node->P) return -1;
        if (nk_write_doubles(node->P, l->dim, stream) != l->dim) return -1;
    }
    return nk_box_write(l->box, l->dim, stream);
}

void* next(void* obj) { return as_list(obj)->next; }
void* prev(void* obj) { return as_list(obj)->prev; }
int count(void* obj) { return as_list(obj)->n; }

// Counts the list, its nodes, 8 bytes per coordinate and the box; a negative dim counts as no
// coordinates.
int bytes(void* obj) {
    nk_cp_list* l = as_list(obj);
    int total = static_cast<int>(sizeof(nk_cp_list));
    if (l->n > 0) total += l->n * static_cast<int>(sizeof(nk_cpoint) + 8 * (l->dim > 0 ? l->dim : 0));
    return total + nk_box_bytes(l->box, l->dim);
}

// Points go through the generic point entries on a scratch point object.
template <typename Op>
int each_point(nk_cp_list* l, nk_point& scratch, Op op) {
    // The scratch object borrows each node's array, so the operation changes the list's
    // coordinates in place. A failing point does not stop the loop but turns the result into -1,
    // leaving the other points changed.
    scratch.id = NK_POINT;
    scratch.dim = l->dim;
    scratch.box = nullptr;
    int result = 0;
    nk_cpoint* node = l->cp1;
    for (int i = 0; i < l->n && node; ++i, node = node->next) {
        scratch.array = node->P;
        if (op(&scratch) != 0) result = -1;
    }
    // The borrowed pointer is dropped, as the scratch object outlives the call and the node may
    // not.
    scratch.array = nullptr;
    return result;
}

bool has_points(nk_cp_list* l) { return l->dim > 0 && l->n > 0 && l->cp1; }

// One scratch object per operation, shared by all lists, so two calls of the same operation must
// not overlap.
nk_point reflect_point, scale_point, transform_point, translate_point, display_point;

int display(void* obj) {
    nk_cp_list* l = as_list(obj);
    if (!has_points(l)) return 0;
    return each_point(l, display_point, [](void* p) { return nk_ob_display(p); });
}

// Returns the cached box if it is set, otherwise grows it from the first point over the rest. The
// list keeps ownership; an empty list gives null.
nk_box* box(void* obj) {
    nk_cp_list* l = as_list(obj);
    if (l->n < 1 || l->dim < 1) return nullptr;
    if (!l->box && !(l->box = nk_box_new(l->dim))) return nullptr;
    if (nk_box_is_set(l->box)) return l->box;
    if (!l->cp1 || !l->cp1->P) return nullptr;
    nk_box_extend(nullptr, l->cp1->P, l->box, l->dim);
    nk_cpoint* node = l->cp1->next;
    for (int i = 1; i < l->n && node; ++i, node = node->next)
        if (node->P) nk_box_extend(l->box, node->P, l->box, l->dim);
    return l->box;
}

constexpr auto box_invalidate = nk_box_methods::invalidate<nk_cp_list>;
constexpr auto get_box = nk_box_methods::get_box<nk_cp_list>;
constexpr auto set_box = nk_box_methods::set_box<nk_cp_list>;
int dim(void* obj) { return nk_box_methods::dim<nk_cp_list>(obj); }

// A list without points gives -1 here and in the other three operations, whereas display takes it
// as success.
int reflect(void* obj, const double* p, const double* n) {
    nk_cp_list* l = as_list(obj);
    if (!has_points(l)) return -1;
    int result = each_point(l, reflect_point, [&](void* q) { return nk_ob_reflect(q, p, n); });
    // The upright box of the mirrored points cannot in general be had from the old box, so it is
    // dropped and rebuilt on demand.
    box_invalidate(l);
    return result;
}

int scale(void* obj, const double* c, double s) {
    nk_cp_list* l = as_list(obj);
    if (!has_points(l)) return -1;
    int result = each_point(l, scale_point, [&](void* q) { return nk_ob_scale(q, c, s); });
    // Scaling maps the box as it maps the points, so an existing box is updated without another
    // pass over them.
    if (l->box && nk_box_scale(l->box, c, s, l->dim) != 0) result = -1;
    return result;
}

int transform(void* obj, double** m) {
    nk_cp_list* l = as_list(obj);
    if (!has_points(l)) return -1;
    int result = each_point(l, transform_point, [&](void* q) { return nk_ob_transform(q, m); });
    box_invalidate(l);
    return result;
}

int translate(void* obj, const double* v) {
    nk_cp_list* l = as_list(obj);
    if (!has_points(l)) return -1;
    int result = each_point(l, translate_point, [&](void* q) { return nk_ob_translate(q, v); });
    if (l->box && nk_box_translate(l->box, v, l->dim) != 0) result = -1;
    return result;
}

nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_CP_LIST",
    .reserved = 0,
    .size = sizeof(nk_cp_list),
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
    .next = next,
    .prev = prev,
    .owner = nk_base::no_object,
    .sub = nk_base::no_sub,
    .count = count,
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

// The table keeps a pointer to the static record, which lives as long as the program. The same
// table is returned.
nk_class_record** nk_cp_list_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_CP_LIST] = &record;
    return table;
}

// Coordinates start at the placeholder 999.0 and are left null for k of 0 or less. Neighbours are
// linked only after both allocations succeed, so a failure leaves the chain untouched. The list's
// n, cp1 and cpn are left to the caller.
nk_cpoint* nk_cpoint_new(nk_cpoint* next, nk_cpoint* prev, int k) {
    auto* node = static_cast<nk_cpoint*>(nk_malloc_hook(sizeof(nk_cpoint)));
    if (!node) return nullptr;
    node->P = nullptr;
    if (k > 0) {
        node->P = nk_alloc_doubles(k);
        if (!node->P) {
            void* raw = node;
            nk_free_hook(&raw, sizeof(nk_cpoint));
            return nullptr;
        }
        for (int i = 0; i < k; ++i) node->P[i] = 999.0;
    }
    node->next = next;
    node->prev = prev;
    if (next) next->prev = node;
    if (prev) prev->next = node;
    return node;
}

// Accepts a node anywhere in the chain and frees the whole chain, not just what follows. The
// backward walk ends at the head, or at the node whose prev is the start, which shows a ring. All
// nodes must hold k doubles.
void nk_cpoint_list_free(nk_cpoint** node, int k) {
    if (!node || !*node) return;
    nk_cpoint* first = *node;
    while (first->prev && first->prev != *node) first = first->prev;
    if (first->prev == *node) {
        // A ring: cut it at the starting node.
        first = *node;
        first->prev->next = nullptr;
        first->prev = nullptr;
    }
    while (first) {
        nk_cpoint* next = first->next;
        free_node(&first, k);
        first = next;
    }
    *node = nullptr;
}

// Each new node goes in front, so the first one made stays as cpn. The points hold placeholders
// until the caller fills them, and a negative n gives an empty list.
nk_cp_list* nk_cp_list_new(nk_cp_list* next, nk_cp_list* prev, int n, int dim) {
    auto* l = static_cast<nk_cp_list*>(nk_ob_new(NK_CP_LIST));
    if (!l) return nullptr;
    l->dim = dim;
    // Nodes are made from the last to the first.
    for (int i = 0; i < n; ++i) {
        nk_cpoint* node = nk_cpoint_new(l->cp1, nullptr, dim > 0 ? dim : 0);
        if (!node) {
            nk_cpoint_list_free(&l->cp1, dim > 0 ? dim : 0);
            // The nodes are already gone and the list has not been tied to next or prev, so only
            // the base object is left to release.
            void* raw = l;
            nk_base::destroy(&raw, sizeof(nk_cp_list));
            return nullptr;
        }
        if (!l->cpn) l->cpn = node;
        l->cp1 = node;
    }
    l->n = n > 0 ? n : 0;
    l->next = next;
    l->prev = prev;
    if (next) next->prev = l;
    if (prev) prev->next = l;
    return l;
}

void nk_cp_list_free(nk_cp_list** list) {
    if (!list) return;
    void* raw = *list;
    nk_ob_free(&raw);
    *list = nullptr;
}
