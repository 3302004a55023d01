/*
 * Implements the plate class: a flat frame given by three corner points, a thickness and a shift
 * along its normal, and outlines in 2D plate coordinates made of line and arc segments. The class
 * record routes the kernel's generic calls to the file-local functions, while the nk_plate_
 * functions create outlines and turn one into a 3D curve. Axes and normal are derived from the
 * corners on each use. An outline's segment types determine its number of points, and the stream
 * and curve code depend on that relation. A plate owns its boundary array, the outlines in it and
 * nurbs_representation.
 */
#include "Kernel/nk_plate.h"

#include "Kernel/nk_conic.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// run_checks refers to these by index, so a message inserted in the middle would renumber the ones
// after it.
const char* const check_messages[] = {
    "0: 7 (number of valid NK_PLATE nk_check() messages)",
    "1: The NK_PLATE object class record is corrupt.",
    "2: (->P10 - ->P00) and (->P01 - ->P00) are not orthoganal",
    "3: ->thickness <= 0.0",
    "4: ->boundary_count <= 0",
    "5: ->boundary[] array has a NULL boundary",
    "6: ->boundary[] array has a bad boundary component",
    "7: ->nurbs_representation is bad",
};
const char* const compare_messages[] = {
    "0: 8 (number of valid NK_PLATE nk_compare() messages)",
    "1: Different P00",
    "2: Different P01",
    "3: Different P10",
    "4: Different thickness",
    "5: Different boundary_count",
    "6: Unable to compare boundaries",
    "7: Different boundary components",
    "8: Different shift",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_plate* as_plate(void* obj) { return static_cast<nk_plate*>(obj); }

// The plate's axes a, b and unit normal n; false when a and b span no plane.
bool frame(const nk_plate* p, double* a, double* b, double* n) {
    // a and b keep their full lengths and only n is normalised, so a caller that needs unit axes
    // scales them itself, as Mapping does.
    nk_vec_sub(p->P10, p->P00, a, 3);
    nk_vec_sub(p->P01, p->P00, b, 3);
    if (nk_vec_cross_test(a, b, n) != 0) return false;
    return nk_vec_normalize(n, 3) != 0;
}

// Plate coordinates to 3D.
struct Mapping {
    // x and y are unit vectors, so plate coordinates are distances in 3D units. When the corners
    // span no plane, ok stays false and origin is never set, so map may be called only when ok is
    // true.
    double origin[3], x[3], y[3];
    bool ok = false;
    explicit Mapping(const nk_plate* p) {
        double n[3];
        if (!frame(p, x, y, n)) return;
        ok = nk_vec_normalize(x, 3) && nk_vec_normalize(y, 3);
        nk_vec_copy(p->P00, origin, 3);
        // A positive shift moves the origin against n. With P00 at 0, axes along x and y, and
        // shift 2, the point (3, 4) maps to (3, 4, -2).
        if (p->shift != 0.0) nk_vec_add_scaled_inplace(-p->shift, n, origin, 3);
    }
    void map(const double* q, double* out) const {
        for (int k = 0; k < 3; ++k) out[k] = origin[k] + q[0] * x[k] + q[1] * y[k];
    }
};

// ---------------------------------------------------------------- check

bool bad_boundary(const nk_plate_boundary* b) {
    // Two segments can already close an outline, for example an arc and its chord, while a single
    // line or arc cannot.
    if (b->nsegments < 2 || !b->types || !b->points) return true;
    for (int i = 0; i < b->nsegments; ++i)
        if (b->types[i] != NK_PLATE_LINE && b->types[i] != NK_PLATE_ARC) return true;
    return false;
}

// Silent mode returns the first failing number; print mode reports the faults it meets and returns
// 100, or 0 when there are none. fail returns true only when silent, which turns "&& fail(k)" into
// an early return.
int run_checks(nk_plate* p, bool print, int indent) {
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(p, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_PLATE, NK_GOB, "NK_PLATE", sizeof(nk_plate)) != 0 && fail(1)) return 1;
    double a[3], b[3], n[3];
    nk_vec_sub(p->P10, p->P00, a, 3);
    nk_vec_sub(p->P01, p->P00, b, 3);
    bool axes = nk_vec_cross_test(a, b, n) == 0;
    // Runs only after the cross test has passed, so degenerate axes skip the division. The
    // quotient is the squared cosine of the angle between a and b, whatever their lengths: (1, 0,
    // 0) and (1, 1, 0) give 1 / (1 * 2) = 0.5.
    if (axes) {
        double ab = nk_vec_dot(a, b, 3);
        axes = ab * ab / (nk_vec_len2(a, 3) * nk_vec_len2(b, 3)) <= nk_sin2_half_deg;
    }
    if (!axes && fail(2)) return 2;
    if (p->thickness <= 0.0 && fail(3)) return 3;
    if (p->boundary_count <= 0 && fail(4)) return 4;
    for (int i = 0; p->boundary && i < p->boundary_count; ++i) {
        const nk_plate_boundary* boundary = p->boundary[i];
        if (!boundary) {
            // In print mode a null entry is reported and passed over, because the next test reads
            // through the pointer.
            if (fail(5)) return 5;
            continue;
        }
        if (bad_boundary(boundary) && fail(6)) return 6;
    }
    if (p->nurbs_representation && nk_check(p->nurbs_representation) != 0 && fail(7)) return 7;
    return result();
}

int check(void* obj) { return run_checks(as_plate(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_plate(obj), true, indent); }

// ---------------------------------------------------------------- compare

int compare_boundaries(const nk_plate_boundary* a, const nk_plate_boundary* b) {
    // Gives 6 when data needed for the comparison is absent and 7 for a real difference. The
    // segment counts must agree before memcmp reads that many bytes from both sides, and equal
    // types imply equal point counts, so one count serves both point arrays.
    if (!a || !b) return 6;
    if (a->nsegments != b->nsegments) return 7;
    if (a->nsegments < 2 || !a->types || !b->types) return 6;
    if (std::memcmp(a->types, b->types, static_cast<std::size_t>(a->nsegments)) != 0) return 7;
    int count = nk_plate_point_count(a->types, a->nsegments);
    if (count < 3 || !a->points || !b->points) return 6;
    for (int i = 0; i < count; ++i)
        if (!nk_vec_equal(a->points + 2 * i, b->points + 2 * i, 2)) return 7;
    return 0;
}

// The results are compare_messages numbers. P10 is tested before P01, so 3 is returned when both
// differ. Two plates without boundaries give 6, not 0, once their corners, thickness and counts
// agree.
int compare(void* x, void* y) {
    nk_plate *a = as_plate(x), *b = as_plate(y);
    if (!nk_vec_equal(a->P00, b->P00, 3)) return 1;
    if (!nk_vec_equal(a->P10, b->P10, 3)) return 3;
    if (!nk_vec_equal(a->P01, b->P01, 3)) return 2;
    if (!nk_vec_equal(&a->thickness, &b->thickness, 1)) return 4;
    if (a->boundary_count != b->boundary_count) return 5;
    if (a->boundary_count <= 0 || !a->boundary || !b->boundary) return 6;
    for (int i = a->boundary_count - 1; i >= 0; --i) {
        int differs = compare_boundaries(a->boundary[i], b->boundary[i]);
        if (differs) return differs;
    }
    if (!nk_vec_equal(&a->shift, &b->shift, 1)) return 8;
    return 0;
}

// ---------------------------------------------------------------- create, copy, destroy

void* create(nk_class_record*) { return nk_base::create(NK_PLATE, sizeof(nk_plate)); }

// Entries start null so that free_array can run on an array filled only in part.
nk_plate_boundary** new_array(int count) {
    if (count <= 0) return nullptr;
    auto* array = static_cast<nk_plate_boundary**>(nk_malloc_hook(sizeof(nk_plate_boundary*) * count));
    if (array)
        for (int i = 0; i < count; ++i) array[i] = nullptr;
    return array;
}

// count must be the length the array was allocated with, since it also gives the size passed to
// nk_free_hook.
void free_array(nk_plate_boundary*** array, int count) {
    if (!*array) return;
    for (int i = 0; i < count; ++i) nk_plate_boundary_free(&(*array)[i]);
    void* raw = *array;
    nk_free_hook(&raw, sizeof(nk_plate_boundary*) * count);
    *array = nullptr;
}

// The contents go first, while p can still be read; nk_base::destroy then frees the structure and
// nulls the caller's pointer.
int destroy(void** obj) {
    nk_plate* p = as_plate(*obj);
    if (p->nurbs_representation) nk_ob_free(&p->nurbs_representation);
    free_array(&p->boundary, p->boundary_count);
    return nk_base::destroy(obj, sizeof(nk_plate));
}

// Gives the copy its own types and points. ok is cleared on failure and never set, so it must
// start true. A copy filled only in part is still returned, for the caller to store and free. A
// source without types or points gives an empty copy and does not count as a failure.
nk_plate_boundary* copy_boundary(const nk_plate_boundary* b, bool* ok) {
    auto* c = static_cast<nk_plate_boundary*>(nk_malloc_hook(sizeof(nk_plate_boundary)));
    if (!c) {
        *ok = false;
        return nullptr;
    }
    *c = nk_plate_boundary{b->nsegments, nullptr, nullptr, 0};
    if (b->nsegments < 1 || !b->types || !b->points) return c;
    c->types = static_cast<unsigned char*>(nk_malloc_hook(static_cast<std::size_t>(b->nsegments)));
    c->points = nk_alloc_doubles(2 * b->npoints);
    c->npoints = b->npoints;
    if (!c->types || !c->points) {
        *ok = false;
        return c;
    }
    std::memcpy(c->types, b->types, static_cast<std::size_t>(b->nsegments));
    nk_vec_copy(b->points, c->points, 2 * b->npoints);
    return c;
}

// Copies the corners, shift, thickness and boundaries; nurbs_representation is not taken over.
void* copy(void* obj) {
    nk_plate* p = as_plate(obj);
    auto* c = static_cast<nk_plate*>(nk_ob_new(NK_PLATE));
    if (!c) return nullptr;
    nk_vec_copy(p->P00, c->P00, 3);
    nk_vec_copy(p->P10, c->P10, 3);
    nk_vec_copy(p->P01, c->P01, 3);
    c->shift = p->shift;
    c->thickness = p->thickness;
    bool ok = true;
    if (p->boundary_count > 0 && p->boundary) {
        c->boundary = new_array(p->boundary_count);
        ok = c->boundary != nullptr;
        // The count is set as soon as the array exists, so that the cleanup below also releases
        // the outlines copied before a failure, including a partial one.
        if (ok) c->boundary_count = p->boundary_count;
        for (int i = 0; ok && i < p->boundary_count; ++i)
            if (p->boundary[i]) c->boundary[i] = copy_boundary(p->boundary[i], &ok);
    } else {
        c->boundary_count = p->boundary_count;
    }
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    return c;
}

// ---------------------------------------------------------------- print

int print(void* obj, int level) {
    // Level 0 prints nothing and level 1 only the fields; from level 2 the outlines follow, with
    // index 0 labelled as the outer one.
    if (level == 0) return 0;
    nk_plate* p = as_plate(obj);
    char line[100];
    auto corner = [&](const char* name, const double* v) {
        std::snprintf(line, sizeof line, "  %s            %g %g %g\n", name, v[0], v[1], v[2]);
        nk_print_hook(line);
    };
    corner("P00", p->P00);
    corner("P10", p->P10);
    corner("P01", p->P01);
    std::snprintf(line, sizeof line, "  thickness      %g\n", p->thickness);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "  shift          %g\n", p->shift);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "  boundary_count %d\n", p->boundary_count);
    nk_print_hook(line);
    const char* tag = p->nurbs_representation ? nk_class_name(nk_class_id(p->nurbs_representation)) : nullptr;
    std::snprintf(line, sizeof line, "  nurbs_representation: %s\n", tag ? tag : "NULL");
    nk_print_hook(line);
    if (level < 2) return 0;
    for (int i = 0; p->boundary && i < p->boundary_count; ++i) {
        if (i == 0)
            std::snprintf(line, sizeof line, "  OUTER PLATE BOUNDARY\n");
        else
            std::snprintf(line, sizeof line, "  INNER PLATE BOUNDARY %d\n", i);
        nk_print_hook(line);
        const nk_plate_boundary* b = p->boundary[i];
        if (!b || !b->types || !b->points || b->npoints < 1) continue;
        // k runs through the points while s runs through the segments: a line uses one point, an
        // arc two, its start and the point it passes through. For types line, arc, line the
        // segments start at points 0, 1 and 3.
        int k = 0;
        for (int s = 0; s < b->nsegments && k < b->npoints; ++s) {
            std::snprintf(line, sizeof line, "    point %d:  %g %g\n", k, b->points[2 * k],
                          b->points[2 * k + 1]);
            nk_print_hook(line);
            ++k;
            if (b->types[s] == NK_PLATE_ARC && k < b->npoints) {
                std::snprintf(line, sizeof line, "      arc segment through %g %g\n", b->points[2 * k],
                              b->points[2 * k + 1]);
                ++k;
            } else if (b->types[s] == NK_PLATE_LINE) {
                std::snprintf(line, sizeof line, "      line segment\n");
            } else {
                std::snprintf(line, sizeof line, "      unknown segment ( %d )\n", b->types[s]);
            }
            nk_print_hook(line);
        }
        std::snprintf(line, sizeof line, "    point 0:  %g %g\n", b->points[0], b->points[1]);
        nk_print_hook(line);
    }
    return 0;
}

// ---------------------------------------------------------------- stream

// Raw bytes through the stream hooks, read in chunks so that a false count
// costs no more memory than the bytes that arrive.
unsigned char* read_bytes(void* stream, int n) {
    if (n <= 0) return nullptr;
    // The buffer doubles only after the bytes filling it have arrived.
    int capacity = n < 4096 ? n : 4096, have = 0;
    auto* bytes = static_cast<unsigned char*>(nk_malloc_hook(static_cast<std::size_t>(capacity)));
    while (bytes && have < n) {
        if (have == capacity) {
            // For n 10000 the capacities are 4096, 8192 and 10000: 4096 is not above n / 2 and
            // doubles, 8192 is and goes straight to n. Doubling only up to n / 2 also keeps 2 *
            // capacity from overflowing.
            int grown = capacity > n / 2 ? n : 2 * capacity;
            auto* bigger = static_cast<unsigned char*>(nk_malloc_hook(static_cast<std::size_t>(grown)));
            if (bigger) std::memcpy(bigger, bytes, static_cast<std::size_t>(have));
            void* raw = bytes;
            nk_free_hook(&raw, static_cast<std::size_t>(capacity));
            // The old block is already freed here, even if the larger one could not be had, so a
            // failed growth leaves nothing allocated.
            bytes = bigger, capacity = grown;
            if (!bytes) return nullptr;
        }
        int want = capacity - have;
        int got = static_cast<int>(nk_read_hook(bytes + have, 1, static_cast<std::size_t>(want), stream));
        have += got;
        if (got != want) break;
    }
    // Capacity never exceeds n, so have == n means the block is exactly n bytes and the caller can
    // free it with that size.
    if (bytes && have == n) return bytes;
    if (bytes) {
        void* raw = bytes;
        nk_free_hook(&raw, static_cast<std::size_t>(capacity));
    }
    return nullptr;
}

// The first loop examines all boundaries before a byte goes out, so a malformed outline leaves the
// stream untouched. The point count has to match the types because read_boundary rejects any
// other. nurbs_representation is not part of the stream.
int write(void* obj, void* stream) {
    nk_plate* p = as_plate(obj);
    if (p->boundary_count > 0 && !p->boundary) return -1;
    for (int i = 0; i < p->boundary_count; ++i) {
        const nk_plate_boundary* b = p->boundary[i];
        if (!b || b->nsegments < 2 || !b->types || !b->points ||
            b->npoints != nk_plate_point_count(b->types, b->nsegments))
            return -1;
    }
    // Three corners of three doubles, then thickness at 9 and shift at 10; read unpacks the same
    // positions.
    double head[11];
    nk_vec_copy(p->P00, head, 3);
    nk_vec_copy(p->P10, head + 3, 3);
    nk_vec_copy(p->P01, head + 6, 3);
    head[9] = p->thickness, head[10] = p->shift;
    if (nk_write_doubles(head, 11, stream) != 11) return -1;
    if (nk_write_ints(&p->boundary_count, 1, stream) != 1) return -1;
    for (int i = 0; i < p->boundary_count; ++i) {
        const nk_plate_boundary* b = p->boundary[i];
        // m counts doubles, not points, so four points are announced as 8.
        int m = 2 * b->npoints;
        if (nk_write_ints(&b->nsegments, 1, stream) != 1 ||
            nk_write_hook(b->types, 1, static_cast<std::size_t>(b->nsegments), stream) !=
                static_cast<std::size_t>(b->nsegments) ||
            nk_write_ints(&m, 1, stream) != 1 || nk_write_doubles(b->points, m, stream) != m)
            return -1;
    }
    return 0;
}

// One boundary from the stream; null on a short read, a bad count or a point
// count that does not match the types.
nk_plate_boundary* read_boundary(void* stream) {
    int nsegments = 0, m = 0;
    // The upper limit keeps later arithmetic within int: a segment has at most two points and a
    // point two doubles, so m stays at or below 4 * (INT_MAX / 16).
    if (nk_read_ints(&nsegments, 1, stream) != 1 || nsegments < 2 || nsegments > INT_MAX / 16) return nullptr;
    unsigned char* types = read_bytes(stream, nsegments);
    if (!types) return nullptr;
    auto* b = static_cast<nk_plate_boundary*>(nk_malloc_hook(sizeof(nk_plate_boundary)));
    if (!b) {
        void* raw = types;
        nk_free_hook(&raw, static_cast<std::size_t>(nsegments));
        return nullptr;
    }
    *b = nk_plate_boundary{nsegments, types, nullptr, 0};
    int points = nk_plate_point_count(types, nsegments);
    if (nk_read_ints(&m, 1, stream) == 1 && m == 2 * points) {
        b->points = nk_read_double_array(stream, m);
        if (b->points) b->npoints = points;
    }
    // b has owned types since it was initialised, so this one call releases both and also sets b
    // to null for the return.
    if (!b->points) nk_plate_boundary_free(&b);
    return b;
}

// Fills a plate that has no boundary array yet. With a count of 10 the array grows to 4, 8 and
// then 10 slots. After a failure the outlines read so far stay in the plate, for its destroy to
// release.
int read(void* stream, void* obj) {
    nk_plate* p = as_plate(obj);
    double head[11];
    int count = 0;
    if (nk_read_doubles(head, 11, stream) != 11 || nk_read_ints(&count, 1, stream) != 1 || count < 0)
        return -1;
    nk_vec_copy(head, p->P00, 3);
    nk_vec_copy(head + 3, p->P10, 3);
    nk_vec_copy(head + 6, p->P01, 3);
    p->thickness = head[9], p->shift = head[10];
    // The array grows with the boundaries that arrive, never to a count read.
    int capacity = 0;
    for (int i = 0; i < count; ++i) {
        nk_plate_boundary* b = read_boundary(stream);
        if (!b) return -1;
        if (i == capacity) {
            int grown =
                capacity == 0 ? (count < 4 ? count : 4) : (capacity > count / 2 ? count : 2 * capacity);
            nk_plate_boundary** bigger = new_array(grown);
            if (!bigger) {
                nk_plate_boundary_free(&b);
                return -1;
            }
            // Slots are nulled as their outlines move, so free_array releases only the old array
            // and not what bigger now holds.
            for (int k = 0; k < i; ++k) bigger[k] = p->boundary[k], p->boundary[k] = nullptr;
            free_array(&p->boundary, capacity);
            p->boundary = bigger;
            capacity = grown;
        }
        p->boundary[i] = b;
        // During the loop boundary_count is the array's length, not the number read, so that
        // destroy passes the right size if a later outline fails. The slots not yet filled are
        // null.
        p->boundary_count = capacity;
    }
    // Once the loop has run, capacity has grown to exactly count, so this can change something
    // only for a count of 0.
    p->boundary_count = count;
    return 0;
}

// ---------------------------------------------------------------- small slots

int bytes(void* obj) {
    nk_plate* p = as_plate(obj);
    long total = sizeof(nk_plate);
    if (p->boundary && p->boundary_count > 0) {
        total += static_cast<long>(sizeof(nk_plate_boundary*)) * p->boundary_count;
        for (int i = 0; i < p->boundary_count; ++i) {
            const nk_plate_boundary* b = p->boundary[i];
            if (!b) continue;
            total += sizeof(nk_plate_boundary);
            if (b->types) total += b->nsegments;
            if (b->points) total += 16L * b->npoints;
        }
    }
    if (p->nurbs_representation) {
        int more = nk_ob_bytes(p->nurbs_representation);
        if (more > 0) total += more;
    }
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

// A representation is displayed in place of the outlines. Without one, each outline becomes a
// temporary curve that is shown and freed; a failure sets the result to -1 but the remaining
// outlines are still tried.
int display(void* obj) {
    nk_plate* p = as_plate(obj);
    if (p->nurbs_representation) return nk_ob_display(p->nurbs_representation);
    int result = 0;
    for (int i = 0; i < p->boundary_count; ++i) {
        nk_curve* c = nk_plate_boundary_curve(p, i);
        if (!c || nk_ob_display(c) != 0) result = -1;
        nk_curve_free(&c);
    }
    return result;
}

// Bounds the frame's parallelogram at two depths below the corners, shift and shift + thickness;
// the outlines are not consulted. With corners (0, 0, 0), (1, 0, 0) and (0, 1, 0), shift 0 and
// thickness 2, n is (0, 0, 1) and the box runs from (0, 0, -2) to (1, 1, 0).
int get_box(void* obj, double* min, double* max) {
    nk_plate* p = as_plate(obj);
    double a[3], b[3], n[3];
    if (!frame(p, a, b, n)) return -1;
    double lo[3], hi[3];
    // Null outputs are redirected to local arrays, so the loop can write without testing them.
    if (!min) min = lo;
    if (!max) max = hi;
    double corners[4][3];
    nk_vec_copy(p->P00, corners[0], 3);
    nk_vec_copy(p->P10, corners[1], 3);
    nk_vec_copy(p->P01, corners[2], 3);
    for (int k = 0; k < 3; ++k) corners[3][k] = p->P10[k] + p->P01[k] - p->P00[k];
    for (int layer = 0; layer < 2; ++layer) {
        double depth = p->shift + (layer ? p->thickness : 0.0);
        for (int c = 0; c < 4; ++c) {
            double q[3];
            nk_vec_add_scaled(corners[c], -depth, n, q, 3);
            for (int k = 0; k < 3; ++k) {
                // The first corner of the first layer overwrites what min and max held, so the
                // result is not merged with incoming values.
                if ((layer == 0 && c == 0) || q[k] < min[k]) min[k] = q[k];
                if ((layer == 0 && c == 0) || q[k] > max[k]) max[k] = q[k];
            }
        }
    }
    return 0;
}

int set_box(void*, const double*, const double*) { return -1; }
int dim(void*) { return 3; }

template <typename Corner>
int each_corner(nk_plate* p, Corner op) {
    // Folding the shift into the corners first leaves it at 0, so op has to deal with points only
    // and not with a distance along a normal that it may turn or stretch. If the corners span no
    // plane, the fold does nothing and the shift stays.
    if (p->shift != 0.0) nk_plate_fold_shift(-p->shift, p);
    for (double* c : {p->P00, p->P10, p->P01})
        if (op(c) != 0) return -1;
    return 0;
}

// Needs a unit normal. Each corner moves by twice its signed distance to the mirror plane: height
// 3 over a plane at height 1 gives 2 * (1 - 3) = -4, hence -1. The representation is reflected
// too, so that it keeps matching the corners.
int reflect(void* obj, const double* point, const double* normal) {
    nk_plate* p = as_plate(obj);
    each_corner(p, [&](double* c) {
        nk_vec_add_scaled_inplace(2.0 * nk_vec_dot_diff(point, c, normal, 3), normal, c, 3);
        return 0;
    });
    return p->nurbs_representation ? nk_ob_reflect(p->nurbs_representation, point, normal) : 0;
}

// Thickness is a length and takes the factor here; shift needs none once each_corner has folded it
// to 0. A corner coordinate 4 with centre 1 and s 2 becomes 2 * 4 - 1 * 1 = 7.
int scale(void* obj, const double* centre, double s) {
    nk_plate* p = as_plate(obj);
    p->thickness *= s;
    each_corner(p, [&](double* c) {
        for (int k = 0; k < 3; ++k) c[k] = s * c[k] + (1.0 - s) * centre[k];
        return 0;
    });
    return p->nurbs_representation ? nk_ob_scale(p->nurbs_representation, centre, s) : 0;
}

// Applies the 4 by 4 matrix to (c, 1) and divides by the fourth row's product. A divisor of 0 has
// no finite image, so the result is -1 and the representation is left alone.
int transform(void* obj, double** m) {
    nk_plate* p = as_plate(obj);
    int result = each_corner(p, [&](double* c) {
        double x[4] = {c[0], c[1], c[2], 1.0};
        double d = nk_vec_dot(m[3], x, 4);
        if (d == 0.0) return -1;
        for (int k = 0; k < 3; ++k) c[k] = nk_vec_dot(m[k], x, 4) / d;
        return 0;
    });
    if (result != 0) return -1;
    return p->nurbs_representation ? nk_ob_transform(p->nurbs_representation, m) : 0;
}

int translate(void* obj, const double* v) {
    nk_plate* p = as_plate(obj);
    each_corner(p, [&](double* c) {
        nk_vec_add(c, v, c, 3);
        return 0;
    });
    return p->nurbs_representation ? nk_ob_translate(p->nurbs_representation, v) : 0;
}

// No box is stored, so there is nothing to drop, and 0 reports success.
int box_invalidate(void*) { return 0; }

// Outlines are not offered through sub and count, which keep the empty defaults; they are reached
// through boundary and boundary_count.
nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_PLATE",
    .reserved = 0,
    .size = sizeof(nk_plate),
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
    .reflect = reflect,
    .scale = scale,
    .transform = transform,
    .translate = translate,
};

// Appends a piece over [h, h + 1]; false (the piece freed) when it fails.
bool append_piece(nk_curve* c, nk_spline* piece, int* h) {
    // Takes over piece: it is freed if the reparametrisation fails and otherwise handed to the
    // curve. Each piece gets one unit of parameter, so four pieces span 0 to 4, and h advances
    // only after an append.
    if (!piece) return false;
    if (nk_spline_reparam_linear(piece, *h, *h + 1) != 1) {
        nk_spline_free(&piece);
        return false;
    }
    nk_curve_append(c, piece);
    ++*h;
    return true;
}

}  // namespace

nk_class_record** nk_plate_register(nk_class_record** table) {
    table[NK_PLATE] = &record;
    return table;
}

// A line stores only its start, an arc its start and an interior point; the end is the start of
// the next segment. Line, arc, line thus needs 1 + 2 + 1 = 4 points. The clamp keeps twice the
// count, and 16 bytes per point, within int.
int nk_plate_point_count(const unsigned char* types, int nsegments) {
    if (!types || nsegments < 1) return 0;
    long count = 0;
    for (int i = 0; i < nsegments; ++i) count += types[i] == NK_PLATE_ARC ? 2 : 1;
    return count > INT_MAX / 16 ? INT_MAX / 16 : static_cast<int>(count);
}

// Sets up a temporary boundary that borrows types and a zeroed point array, then lets
// copy_boundary duplicate both, so the result owns its memory and its points are all 0. The
// const_cast holds because the source is only read.
nk_plate_boundary* nk_plate_boundary_new(const unsigned char* types, int nsegments) {
    if (!types || nsegments < 1) return nullptr;
    bool ok = true;
    nk_plate_boundary source{nsegments, const_cast<unsigned char*>(types), nullptr, 0};
    source.npoints = nk_plate_point_count(types, nsegments);
    double* zeros = nk_alloc_doubles(2 * source.npoints);
    if (!zeros) return nullptr;
    nk_vec_zero(zeros, 2 * source.npoints);
    source.points = zeros;
    nk_plate_boundary* b = copy_boundary(&source, &ok);
    nk_free_doubles(&zeros, 2 * source.npoints);
    if (!ok) nk_plate_boundary_free(&b);
    return b;
}

// The sizes handed to the free calls come from nsegments and npoints, so neither may change after
// allocation.
void nk_plate_boundary_free(nk_plate_boundary** boundary) {
    if (!boundary || !*boundary) return;
    nk_plate_boundary* b = *boundary;
    if (b->types) {
        void* raw = b->types;
        nk_free_hook(&raw, static_cast<std::size_t>(b->nsegments));
    }
    nk_free_doubles(&b->points, 2 * b->npoints);
    void* raw = b;
    nk_free_hook(&raw, sizeof(nk_plate_boundary));
    *boundary = nullptr;
}

nk_curve* nk_plate_boundary_curve(nk_plate* p, int index) {
    if (!p || index < 0 || index >= p->boundary_count || !p->boundary || !p->boundary[index]) return nullptr;
    const nk_plate_boundary* b = p->boundary[index];
    if (b->nsegments < 1 || !b->types || !b->points) return nullptr;
    Mapping to3d(p);
    if (!to3d.ok) return nullptr;
    // A final NK_PLATE_END draws nothing and only supplies the last end point. Line, line,
    // NK_PLATE_END has points 0 to 2 and gives two pieces, 0 to 1 and 1 to 2, with no return to
    // the start.
    bool open = b->types[b->nsegments - 1] == NK_PLATE_END;
    int segments = open ? b->nsegments - 1 : b->nsegments;
    nk_curve* c = nk_curve_new(3);
    if (!c) return nullptr;
    double chain_start[3];
    to3d.map(b->points, chain_start);
    int h = 0, k = 0;
    bool ok = true;
    for (int i = 0; ok && i < segments; ++i) {
        bool last = i == segments - 1;
        bool arc = b->types[i] == NK_PLATE_ARC;
        // Every index stays inside the points the types imply.
        int end_index = k + (arc ? 2 : 1);
        // The first test wants the start point, or an arc's interior point, to exist; the second
        // wants the end point, except for a closing segment, which ends at point 0. For a closed
        // line, arc, line with 4 points, the last segment has k 3 and end_index 4, which is
        // accepted only because it closes.
        if (k + (arc ? 1 : 0) >= b->npoints || (end_index >= b->npoints && !(last && !open))) {
            ok = false;
            break;
        }
        const double* s2 = b->points + 2 * k;
        double start[3], end[3];
        to3d.map(s2, start);
        const double* e2 = last && !open ? b->points : b->points + 2 * end_index;
        // Reusing the first mapped point makes a closed curve end on exactly the values it began
        // with.
        if (last && !open)
            nk_vec_copy(chain_start, end, 3);
        else
            to3d.map(e2, end);
        if (arc) {
            // nk_arc_midpoint works on this local copy, so the stored outline does not change.
            double m2[2] = {b->points[2 * k + 2], b->points[2 * k + 3]};
            nk_arc_midpoint(s2, e2, m2);
            double middle[3];
            to3d.map(m2, middle);
            int status = 0;
            nk_spline* piece = nk_arc_spline_3pts(start, middle, end, 3, &status);
            // A spline that comes with a nonzero status is treated like none, which relies on
            // nk_spline_free setting piece to null. The arc is then replaced by two lines through
            // its interior point, taking two units of parameter instead of one.
            if (piece && status != 0) nk_spline_free(&piece);
            if (piece) {
                ok = append_piece(c, piece, &h);
            } else {
                // The && keeps the second line from being built when the first could not be
                // appended, so no piece is left without an owner.
                ok = append_piece(c, nk_line_spline(start, middle, 3), &h) &&
                     append_piece(c, nk_line_spline(middle, end, 3), &h);
            }
        } else {
            ok = append_piece(c, nk_line_spline(start, end, 3), &h);
        }
        k = end_index;
    }
    if (!ok || !c->bs0) {
        nk_curve_free(&c);
        return nullptr;
    }
    c->form = open ? 0 : 1;
    return c;
}

// Returns -1 with nothing altered when the corners span no plane. With shift 2 and x -2 the
// corners move by -2n and the shift becomes 0; P00 - shift * n, the origin Mapping uses, is the
// same point before and after.
int nk_plate_fold_shift(double x, nk_plate* p) {
    double a[3], b[3], n[3];
    if (!p || !frame(p, a, b, n)) return -1;
    // The corners move with the shift, so that the plate stays in place
    // (moving them the other way would carry it off by twice the shift).
    p->shift += x;
    for (double* c : {p->P00, p->P10, p->P01}) nk_vec_add_scaled_inplace(x, n, c, 3);
    return 0;
}
