/*
 * Implements NK_POINT, a point of any dimension held as a coordinate array with an optional
 * bounding box. The box is built on demand and both its corners are the coordinate array itself,
 * so it follows each move without being recomputed. Methods that need coordinates first test for a
 * positive dimension and an array, and fail otherwise. Copying and streaming carry over only
 * whether a box existed, then rebuild it on the new array. The table reaches these functions
 * through the static record.
 */
#include "Kernel/nk_box.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const check_messages[] = {
    "0: 5 (number of valid NK_POINT nk_check() messages)",
    "1: The NK_POINT object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->dim > 0 but ->array is NULL",
    "4: ->dim equals 0, but ->array is not NULL",
    "5: ->box is incorrectly set",
};
const char* const compare_messages[] = {
    "0: 5 (number of valid NK_POINT nk_compare() messages)",
    "1: Different dimensions.",
    "2: First point has a NULL ->array pointer.",
    "3: Second point has a NULL ->array pointer.",
    "4: Points have different values.",
    "5: Bounding boxes have different values",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_point* as_point(void* obj) { return static_cast<nk_point*>(obj); }

// A point of dimension 0 is valid but has no coordinates, so the geometric methods refuse it
// through this test.
bool usable(const nk_point* p) { return p->dim > 0 && p->array; }

// Runs the tests in message order; with print set every failure is printed
// and the result is 100 when anything failed.
int run_checks(void* obj, bool print, int indent) {
    nk_point* p = as_point(obj);
    int failed = 0;
    // The return value tells the caller to stop: true in silent mode, so the first failing number
    // is returned, and false when printing, so the later tests still run.
    auto fail = [&](int number) {
        if (print) nk_message_print(obj, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_POINT, NK_GOB, "NK_POINT", sizeof(nk_point)) != 0 && fail(1)) return 1;
    if (p->dim < 0 && fail(2)) return 2;
    if (p->dim > 0 && !p->array && fail(3)) return 3;
    if (p->dim == 0 && p->array && fail(4)) return 4;
    if (nk_box_check(p->box, p->dim) != 0 && fail(5)) return 5;
    return print ? (failed ? 100 : 0) : failed;
}

int check(void* obj) { return run_checks(obj, false, 0); }
int check_print(void* obj, int indent) { return run_checks(obj, true, indent); }

int compare(void* a, void* b) {
    nk_point *p = as_point(a), *q = as_point(b);
    if (p->dim != q->dim) return 1;
    // Two points of dimension 0 are equal; this has to come before the array tests, as such points
    // carry no array.
    if (p->dim == 0) return 0;
    if (!p->array) return 2;
    if (!q->array) return 3;
    return nk_vec_equal(p->array, q->array, p->dim) ? 0 : 4;
}

void* create(nk_class_record*) { return nk_base::create(NK_POINT, sizeof(nk_point)); }

// Returns the cached box or builds it. The point keeps ownership, so a caller must not free the
// result.
nk_box* box(void* obj) {
    nk_point* p = as_point(obj);
    if (p->box) return p->box;
    if (!usable(p)) return nullptr;
    auto* b = static_cast<nk_box*>(nk_malloc_hook(sizeof(nk_box)));
    if (!b) return nullptr;
    // Both corners alias the coordinates. Replacing p->array by another buffer would leave an
    // existing box pointing at the old one, so drop the box first.
    b->min = b->max = p->array;
    p->box = b;
    return b;
}

void free_box(nk_point* p) {
    // Only the two-pointer record is the point's; the corners are its array.
    void* raw = p->box;
    nk_free_hook(&raw, sizeof(nk_box));
    p->box = nullptr;
}

int destroy(void** obj) {
    nk_point* p = as_point(*obj);
    // The box goes first and only as a record; the coordinates it points at are released once, by
    // the next call, which still needs p->dim for the size.
    if (p->box) free_box(p);
    nk_free_doubles(&p->array, p->dim);
    return nk_base::destroy(obj, sizeof(nk_point));
}

void* copy(void* obj) {
    nk_point* p = as_point(obj);
    if (p->dim < 0 || (p->dim > 0 && !p->array)) return nullptr;
    auto* q = static_cast<nk_point*>(nk_point_new(p->dim, nullptr));
    if (!q) return nullptr;
    if (p->dim > 0) nk_vec_copy(p->array, q->array, p->dim);
    // The copy gets a box of its own, pointing at its own array. If that fails, the half-built
    // copy is destroyed and null returned.
    if (p->box && !box(q)) {
        void* raw = q;
        destroy(&raw);
        return nullptr;
    }
    return q;
}

int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_point* p = as_point(obj);
    char line[128];
    std::snprintf(line, sizeof line, "point pointer: %p\n", obj);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->dim          %d\n", p->dim);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->array        %p\n", static_cast<void*>(p->array));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->box          %p\n", static_cast<void*>(p->box));
    nk_print_hook(line);
    if (level == 1) return 0;
    if (p->box) nk_box_print(p->box, p->dim);
    if (usable(p)) {
        nk_print_hook("(");
        for (int i = 0; i < p->dim; ++i) {
            std::snprintf(line, sizeof line, " %g", p->array[i]);
            nk_print_hook(line);
        }
        nk_print_hook(" )\n");
    }
    return 0;
}

// Expects an object that has no array yet, because the pointer is overwritten. After a failure the
// object may be partly filled and is left for the caller to destroy.
int read(void* stream, void* obj) {
    nk_point* p = as_point(obj);
    int dim = 0;
    if (nk_read_ints(&dim, 1, stream) != 1 || dim < 0) return -1;
    p->dim = dim;
    // A point of dimension 0 ends here in the stream: write stores neither coordinates nor a box
    // flag for it.
    if (dim == 0) return 0;
    p->array = nk_read_double_array(stream, dim);
    if (!p->array) return -1;
    int flag = 0;
    if (nk_read_ints(&flag, 1, stream) != 1 || (flag != 0 && flag != 1)) return -1;
    // The stream holds only a flag for the box, whose corners are rebuilt from the coordinates
    // just read.
    if (flag == 1 && !box(p)) return -1;
    return 0;
}

// The order must match read: dimension, coordinates, box flag. A 3D point is one integer, three
// doubles and one more integer.
int write(void* obj, void* stream) {
    nk_point* p = as_point(obj);
    if (p->dim < 0 || (p->dim > 0 && !p->array)) return -1;
    if (nk_write_ints(&p->dim, 1, stream) != 1) return -1;
    if (p->dim == 0) return 0;
    if (nk_write_doubles(p->array, p->dim, stream) != p->dim) return -1;
    int flag = p->box ? 1 : 0;
    return nk_write_ints(&flag, 1, stream) == 1 ? 0 : -1;
}

int count(void* obj) { return as_point(obj)->dim; }

int bytes(void* obj) {
    nk_point* p = as_point(obj);
    int total = static_cast<int>(sizeof(nk_point));
    if (p->array && p->dim > 0) total += 8 * p->dim;
    // Only the record is added, since its corners are the array already counted above.
    if (p->box) total += static_cast<int>(sizeof(nk_box));
    return total;
}

int display(void* obj) {
    nk_point* p = as_point(obj);
    if (!nk_point_display_hook || !usable(p)) return -1;
    // Missing coordinates stay 0 and the fourth is 1, so (3, 4) is shown as (3, 4, 0, 1);
    // coordinates past the third are dropped.
    double h[4] = {0.0, 0.0, 0.0, 1.0};
    for (int i = 0; i < p->dim && i < 3; ++i) h[i] = p->array[i];
    return nk_point_display_hook(h);
}

// Nothing to do, because the corners share the coordinates and cannot go stale when these change
// in place.
int box_invalidate(void*) { return 0; }

int get_box(void* obj, double* min, double* max) {
    nk_point* p = as_point(obj);
    if (!usable(p)) return -1;
    // Either corner may be null when the caller wants just the other.
    if (min) nk_vec_copy(p->array, min, p->dim);
    if (max) nk_vec_copy(p->array, max, p->dim);
    return 0;
}

// Refused, as the box follows from the coordinates and cannot be chosen separately.
int set_box(void*, const double*, const double*) { return -1; }
int dim(void* obj) { return as_point(obj)->dim; }

int reflect(void* obj, const double* q, const double* n) {
    nk_point* p = as_point(obj);
    if (!usable(p)) return -1;
    // Twice the signed distance from the point to the plane through q, which needs a unit n. With
    // the point at height 5 over a plane at 0, s is -10 and the point lands at -5.
    double s = 2.0 * nk_vec_dot_diff(q, p->array, n, p->dim);
    nk_vec_add_scaled_inplace(s, n, p->array, p->dim);
    return 0;
}

int scale(void* obj, const double* c, double s) {
    nk_point* p = as_point(obj);
    if (!usable(p)) return -1;
    // Moves along the line through c: with c = 1 and s = 2, a coordinate 5 becomes 9. A negative s
    // passes to the other side of c.
    for (int i = 0; i < p->dim; ++i) p->array[i] = c[i] + s * (p->array[i] - c[i]);
    return 0;
}

int transform(void* obj, double** m) {
    nk_point* p = as_point(obj);
    if (!usable(p)) return -1;
    double local[16];
    // The result is written over p->array, so the input has to be a separate copy; up to 16
    // coordinates fit on the stack and larger points borrow heap memory.
    double* source = p->dim <= 16 ? local : nk_alloc_doubles(p->dim);
    if (!source) return -1;
    nk_vec_copy(p->array, source, p->dim);
    int result = nk_xform_point(m, source, p->array, p->dim, p->dim);
    if (source != local) nk_free_doubles(&source, p->dim);
    return result;
}

int translate(void* obj, const double* v) {
    nk_point* p = as_point(obj);
    if (!usable(p)) return -1;
    nk_vec_add(p->array, v, p->array, p->dim);
    return 0;
}

nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_POINT",
    .reserved = 0,
    .size = sizeof(nk_point),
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

nk_class_record** nk_point_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_POINT] = &record;
    return table;
}

// A given array becomes the point's own and is later released by nk_free_doubles with size n, so
// it must come from the matching allocator. When null is returned the caller still owns it.
// Without an array the coordinates start at zero, and a negative n gives dimension 0.
void* nk_point_new(int n, double* array) {
    if (array && n <= 0) return nullptr;
    auto* p = static_cast<nk_point*>(nk_ob_new(NK_POINT));
    if (!p) return nullptr;
    p->dim = n > 0 ? n : 0;
    if (array) {
        p->array = array;
    } else if (n > 0) {
        p->array = nk_alloc_doubles(n);
        if (!p->array) {
            void* raw = p;
            nk_ob_free(&raw);
            return nullptr;
        }
        nk_vec_zero(p->array, n);
    }
    return p;
}
