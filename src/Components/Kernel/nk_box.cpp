/*
 * Handles axis-aligned boxes held as two separate arrays, minima and maxima, with the coordinate
 * count supplied by the caller. Creation and reading both end in box_around, which joins two
 * finished arrays into a box. The same n must then go to the later calls on that box, nk_box_free
 * included, since nothing here can detect a mismatch. Streams hold the count, the minima and the
 * maxima, in that order.
 */
#include "Kernel/nk_box.h"

#include "Kernel/nk_stream.h"

#include <cstdio>

namespace {

// On success the box takes over both arrays; on failure they stay with the caller, which must free
// them.
nk_box* box_around(double* min, double* max) {
    auto* box = static_cast<nk_box*>(nk_malloc_hook(sizeof(nk_box)));
    if (!box) return nullptr;
    box->min = min;
    box->max = max;
    return box;
}

// Reads count doubles of minima and count of maxima into a new box.
nk_box* read_corners(void* stream, int count) {
    double* min = nk_read_double_array(stream, count);
    if (!min) return nullptr;
    double* max = nk_read_double_array(stream, count);
    nk_box* box = max ? box_around(min, max) : nullptr;
    if (!box) {
        nk_free_doubles(&min, count);
        nk_free_doubles(&max, count);
    }
    return box;
}

// Each number goes through the print hook on its own, so the buffer only has to hold one.
void print_corner(const char* label, const double* corner, int n) {
    nk_print_hook(label);
    char item[64];
    if (!corner) {
        nk_print_hook(" is NULL");
    } else {
        for (int i = 0; i < n; ++i) {
            std::snprintf(item, sizeof item, " %10g", corner[i]);
            nk_print_hook(item);
        }
    }
    nk_print_hook("\n");
}

}  // namespace

nk_box* nk_box_new(int n) {
    if (n <= 0) return nullptr;
    double* min = nk_alloc_doubles(n);
    double* max = min ? nk_alloc_doubles(n) : nullptr;
    // Each allocation is tried only when the one before succeeded, so the single branch below
    // handles a failure at any stage.
    nk_box* box = max ? box_around(min, max) : nullptr;
    if (!box) {
        nk_free_doubles(&min, n);
        nk_free_doubles(&max, n);
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        min[i] = 1.0;
        max[i] = -1.0;
    }
    return box;
}

void nk_box_free(nk_box** box, int n) {
    if (!box || !*box) return;
    nk_free_doubles(&(*box)->min, n);
    nk_free_doubles(&(*box)->max, n);
    void* raw = *box;
    nk_free_hook(&raw, sizeof(nk_box));
    *box = nullptr;
}

// Overwrites the coordinates in dst's existing arrays, which must already hold n values; nothing
// is allocated. A null src leaves dst as it was.
void nk_box_copy(const nk_box* src, nk_box* dst, int n) {
    if (!src || !dst || src == dst) return;
    for (int i = 0; i < n; ++i) {
        dst->min[i] = src->min[i];
        dst->max[i] = src->max[i];
    }
}

void nk_box_merge(const nk_box* a, const nk_box* b, nk_box* out, int n) {
    if (!out || (!a && !b) || n <= 0) return;
    if (!a || !b) {
        nk_box_copy(a ? a : b, out, n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Corners are compared as plain numbers without nk_box_is_set, so pass null for an absent
        // box: a new box merged with [5, 6] gives [1, 6].
        double lo = a->min[i] < b->min[i] ? a->min[i] : b->min[i];
        double hi = a->max[i] > b->max[i] ? a->max[i] : b->max[i];
        out->min[i] = lo;
        out->max[i] = hi;
    }
}

void nk_box_extend(const nk_box* box, const double* p, nk_box* out, int n) {
    if (!out || (!box && !p) || n <= 0) return;
    if (!p) {
        nk_box_copy(box, out, n);
        return;
    }
    if (!box) {
        // With no box yet, the point becomes a box of zero size, which counts as set.
        for (int i = 0; i < n; ++i) out->min[i] = out->max[i] = p[i];
        return;
    }
    auto one = [&](int i) {
        double lo = box->min[i] < p[i] ? box->min[i] : p[i];
        double hi = box->max[i] > p[i] ? box->max[i] : p[i];
        out->min[i] = lo;
        out->max[i] = hi;
    };
    switch (n) {
        case 2:
            one(0), one(1);
            break;
        case 3:
            one(0), one(1), one(2);
            break;
        default:
            for (int i = 0; i < n; ++i) one(i);
    }
}

// Only axis 0 decides, so writing min[0] and max[0] is enough to mark a box unset.
int nk_box_is_set(const nk_box* box) { return box && box->max[0] >= box->min[0] ? 1 : 0; }

// Sums the squared gap on each axis, 0 where p lies between the sides. For the unit square and p =
// (4, 5) the gaps are 3 and 4, giving 25.
double nk_box_dist2(const nk_box* box, const double* p, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = p[i] < box->min[i] ? box->min[i] - p[i] : (p[i] > box->max[i] ? p[i] - box->max[i] : 0.0);
        s += d * d;
    }
    return s;
}

// limit is a squared distance, and a sum equal to it still counts as near. The sum can only grow,
// so passing the limit settles the answer early.
int nk_box_near(const nk_box* box, const double* p, double limit, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = p[i] < box->min[i] ? box->min[i] - p[i] : (p[i] > box->max[i] ? p[i] - box->max[i] : 0.0);
        s += d * d;
        if (s > limit) return 0;
    }
    return 1;
}

// Returns 0 for a consistent box and also for a null one; other values tell which rule failed. A
// new box gives 6 until its corners are filled.
int nk_box_check(const nk_box* box, int n) {
    if (!box) return 0;
    if (n < 0) return 1;
    if (n > 0) {
        if (!box->min) return 4;
        if (!box->max) return 5;
    } else {
        if (box->min) return 2;
        if (box->max) return 3;
    }
    for (int i = n - 1; i >= 0; --i)
        if (box->max[i] < box->min[i]) return 6;
    return 0;
}

int nk_box_bytes(const nk_box* box, int n) {
    if (!box) return 0;
    int bytes = static_cast<int>(sizeof(nk_box));
    if (n > 0) {
        if (box->min) bytes += 8 * n;
        if (box->max) bytes += 8 * n;
    }
    return bytes;
}

int nk_box_scale(nk_box* box, const double* c, double s, int n) {
    if (!box || !c || !box->min || !box->max || n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
        // The point c stays fixed: with c = 1 and s = 2, [0, 3] becomes [-1, 5]. A negative s
        // would swap the order of the corners.
        box->min[i] = s * box->min[i] + (1.0 - s) * c[i];
        box->max[i] = s * box->max[i] + (1.0 - s) * c[i];
    }
    return 0;
}

int nk_box_translate(nk_box* box, const double* v, int n) {
    if (!box || !v || !box->min || !box->max || n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
        box->min[i] += v[i];
        box->max[i] += v[i];
    }
    return 0;
}

int nk_box_print(const nk_box* box, int n) {
    if (!box) {
        nk_print_hook("bounding box is NULL\n");
        return 0;
    }
    print_corner("bounding box min", box->min, n);
    print_corner("             max", box->max, n);
    return 0;
}

int nk_box_write(const nk_box* box, int n, void* stream) {
    if (!stream) return -1;
    // A missing or incomplete box is written as count 0 alone, which the readers take as no box.
    int count = box && n > 0 && box->min && box->max ? n : 0;
    if (nk_write_ints(&count, 1, stream) != 1) return -1;
    if (count == 0) return 0;
    if (nk_write_doubles(box->min, count, stream) != count) return -1;
    if (nk_write_doubles(box->max, count, stream) != count) return -1;
    return 0;
}

// Null means either no box or a failed read; nk_box_read_dim tells the two apart.
nk_box* nk_box_read(void* stream) {
    int count = 0;
    if (nk_read_ints(&count, 1, stream) != 1 || count <= 0) return nullptr;
    return read_corners(stream, count);
}

int nk_box_read_dim(void* stream, int dim, nk_box** box) {
    int count = 0;
    if (nk_read_ints(&count, 1, stream) != 1) return -1;
    if (count <= 0) {
        *box = nullptr;
        return 0;
    }
    // Compared before the corners are read, so a wrong count allocates nothing.
    if (count != dim) return -1;
    nk_box* read = read_corners(stream, count);
    if (!read) return -1;
    *box = read;
    return 0;
}
