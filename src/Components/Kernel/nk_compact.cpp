/*
 * Registers two kernel classes whose objects wrap a compact surface or a compact spline. The
 * methods template holds the entries both share, and a traits struct per class supplies what
 * differs. Evaluation, domain and box go straight to the compact object, while write, project,
 * point_on and display build a full kernel object, use it and free it. Reading goes the other way:
 * a nested kernel object is read, converted and dropped. An object may also be empty, in which
 * case held gives null and the entries return early.
 */
#include "Kernel/nk_compact.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKCompactSurface.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using vnNK::nkCompactSpline;
using vnNK::nkCompactSurface;

// The dump gives lines without their end; the hook takes them with it.
void print_dump_line(const char* line) {
    std::string text = line;
    text += '\n';
    nk_print_hook(text.c_str());
}

// What differs between the two classes: the compact type, its kernel form
// and the dimension of the object's box.
struct surface_traits {
    using record_type = nk_compact_surface;
    using compact_type = nkCompactSurface;
    static constexpr int id = NK_COMPACT_SURFACE;
    // Class of the full kernel object that write puts in the stream; read rejects a nested object
    // of another class.
    static constexpr int nested_id = NK_SURFACE;
    // The caller owns the built object and hands it back through free_built.
    static void* build(compact_type* c) { return c->buildSurface(); }
    static void settle(void*) {}
    static void free_built(void* k) {
        auto* s = static_cast<nk_surface*>(k);
        nk_srf_free(&s);
    }
    static bool empty(const compact_type* c) { return !c || !c->storage; }
    // The object's box has three coordinates, so only three-dimensional
    // surfaces (with or without weights) fit the class.
    static bool fits(const compact_type* c) { return c->dim == 3; }
    static int box_dim(const compact_type*) { return 3; }
    static long doubles(const compact_type* c) {
        return (c->nu + 2L * c->mu) + (c->nv + 2L * c->mv) +
               static_cast<long>(c->nu + c->mu) * (c->nv + c->mv) * c->dimh;
    }
    static compact_type* from_kernel(void* k) { return new compact_type(static_cast<nk_surface*>(k)); }
    static bool sound(const compact_type*) { return true; }
};

// Splines of any dimension fit, so the box follows the spline's own dimension. Unlike surfaces,
// they are prepared before writing and have their numbers tested after reading.
struct spline_traits {
    using record_type = nk_compact_spline;
    using compact_type = nkCompactSpline;
    static constexpr int id = NK_COMPACT_SPLINE;
    static constexpr int nested_id = NK_SPLINE;
    static void* build(compact_type* c) { return c->makeSpline(); }
    // A form not yet known is found before writing, and the box finding it
    // cached goes: the compact spline keeps no box, so the bytes written
    // are those of the spline alone, as it reads back.
    static void settle(void* k) {
        auto* s = static_cast<nk_spline*>(k);
        nk_spline_form(s);
        nk_box_free(&s->box, s->dim);
    }
    static void free_built(void* k) {
        auto* s = static_cast<nk_spline*>(k);
        nk_spline_free(&s);
    }
    static bool empty(const compact_type* c) { return !c || c->empty(); }
    static bool fits(const compact_type*) { return true; }
    static int box_dim(const compact_type* c) { return c->dim; }
    static long doubles(const compact_type* c) {
        return (c->span + 2L * c->degree) + static_cast<long>(c->span + c->degree) * c->dimh;
    }
    static compact_type* from_kernel(void* k) { return new compact_type(static_cast<nk_spline*>(k)); }
    // A read spline with non-finite values or falling knots would not write
    // back what it read: its knot runs merge and split differently each time.
    static bool sound(const compact_type* c) {
        // The knots come first in storage, then the control points. With span 2, degree 3 and dimh
        // 4 there are 9 knots and 5 points of 4 values, so values is 29.
        const long knots = c->span + 2L * c->degree + 1;
        const long values = knots + static_cast<long>(c->span + c->degree) * c->dimh;
        // Needed besides the order test, since a NaN compares false and would pass as not falling.
        for (long i = 0; i < values; ++i)
            if (!std::isfinite(c->storage[i])) return false;
        // Equal neighbours are allowed, as repeated knots are normal; only a decrease is rejected.
        for (long i = 1; i < knots; ++i)
            if (c->storage[i] < c->storage[i - 1]) return false;
        return true;
    }
};

// Static functions, so that their addresses fit the plain function pointers of nk_class_record.
// They receive void* and reach the compact object through held, apart from destroy and read, which
// must also deal with an empty object.
template <typename T>
struct methods {
    using R = typename T::record_type;
    using C = typename T::compact_type;

    // The compact object of a filled object of this class, else null.
    static C* held(void* obj) {
        // The id is tested before the cast, so an object of another class counts as empty instead
        // of being misread.
        if (!obj || nk_class_id(obj) != T::id) return nullptr;
        C* c = static_cast<R*>(obj)->compact;
        return T::empty(c) ? nullptr : c;
    }

    static int zero(void*) { return 0; }
    static int zero_indent(void*, int) { return 0; }
    // These classes do not compare: each pair, even an object with itself, gets -5.
    static int compare(void*, void*) { return -5; }
    static void* none(void*) { return nullptr; }
    static void* none_sub(void*, int) { return nullptr; }

    // The record starts zeroed, so compact and box are null and the new object is empty.
    static void* create(nk_class_record*) { return nk_base::create(T::id, sizeof(R)); }

    // Null for an empty object or one that does not fit the class. The box is not carried over;
    // the copy makes its own when box is first called.
    static void* copy(void* obj) {
        C* c = held(obj);
        if (!c || !T::fits(c)) return nullptr;
        auto* r = static_cast<R*>(create(nullptr));
        if (!r) return nullptr;
        // Each record deletes its compact object in destroy, so the copy needs one of its own.
        r->compact = new C(*c);
        return r;
    }

    static int destroy(void** obj) {
        if (!obj || !*obj) return 0;
        R* r = static_cast<R*>(*obj);
        // A box does not store its dimension, so this has to be read from the compact object
        // before that is deleted. Without a filled one, 3 is used.
        int n = r->compact && !T::empty(r->compact) ? T::box_dim(r->compact) : 3;
        nk_box_free(&r->box, n);
        delete r->compact;
        r->compact = nullptr;
        return nk_base::destroy(obj, sizeof(R));
    }

    // Through the print hook, as every other printed line of the kernel.
    static int print(void* obj, int) {
        if (C* c = held(obj)) c->dump(print_dump_line);
        return 0;
    }

    // The stream holds a flag, then a nested kernel object when the flag is not 0. The target
    // changes only once the new compact object has passed its tests, so a failed read returns -1
    // with the old content in place; a 0 flag returns 0 and also leaves it alone.
    static int read(void* stream, void* obj) {
        int flag = 0;
        if (nk_read_ints(&flag, 1, stream) != 1) return -1;
        if (flag == 0) return 0;
        void* nested = nk_ob_read(stream);
        if (!nested) return -1;
        C* c = nullptr;
        // nk_ob_read may return an object of any class, and from_kernel casts without looking, so
        // the id is tested first.
        if (nk_class_id(nested) == T::nested_id) {
            c = T::from_kernel(nested);
            if (T::empty(c) || !T::fits(c) || !T::sound(c)) {
                delete c;
                c = nullptr;
            }
        }
        // Freed whether or not the conversion worked, so the compact object kept below must not
        // point into it.
        nk_ob_free(&nested);
        if (!c) return -1;
        R* r = static_cast<R*>(obj);
        delete r->compact;
        r->compact = c;
        return 0;
    }

    static int write(void* obj, void* stream) {
        C* c = held(obj);
        if (!c) {
            int flag = 0;
            return nk_write_ints(&flag, 1, stream) == 1 ? 0 : -1;
        }
        // Built before anything is written, so a failed build leaves the stream without a flag
        // that promises an object.
        void* k = T::build(c);
        if (!k) return -1;
        T::settle(k);
        int flag = 1;
        int result = nk_write_ints(&flag, 1, stream) == 1 ? nk_ob_write(k, stream) : -1;
        T::free_built(k);
        // Any failure code of the nested write is reduced to -1.
        return result == 0 ? 0 : -1;
    }

    // An empty object counts its record alone. A filled one adds the compact object, its doubles
    // at 8 bytes each, and the box if one has been made.
    static int bytes(void* obj) {
        C* c = held(obj);
        if (!c) return sizeof(R);
        R* r = static_cast<R*>(obj);
        long total = sizeof(R) + sizeof(C) + 8L * T::doubles(c);
        if (r->box) total += nk_box_bytes(r->box, T::box_dim(c));
        return static_cast<int>(total);
    }

    static int display(void* obj) {
        C* c = held(obj);
        if (!c) return 0;
        void* k = T::build(c);
        if (!k) return 0;
        int result = nk_ob_display(k);
        T::free_built(k);
        return result;
    }

    // The box is allocated on first use and its corners are fetched again on each call. It belongs
    // to the object and is freed in destroy, so callers must not free it or keep it longer than
    // the object.
    static nk_box* box(void* obj) {
        C* c = held(obj);
        if (!c || !T::fits(c)) return nullptr;
        R* r = static_cast<R*>(obj);
        if (!r->box && !(r->box = nk_box_new(T::box_dim(c)))) return nullptr;
        c->getBox(r->box->min, r->box->max);
        return r->box;
    }

    static int box_invalidate(void* obj) {
        // The record's own box needs no reset, because box refills it on each call.
        if (C* c = held(obj)) c->invalidate();
        return 0;
    }

    static int get_box(void* obj, double* min, double* max) {
        nk_box* b = box(obj);
        if (!b) return -1;
        // held cannot be null here, since box has just succeeded on the same object.
        int n = T::box_dim(held(obj));
        for (int k = 0; k < n; ++k) {
            if (min) min[k] = b->min[k];
            if (max) max[k] = b->max[k];
        }
        return 0;
    }

    // Ignored, because the box is derived from the compact object.
    static int set_box(void*, const double*, const double*) { return 0; }

    static int dim(void* obj) {
        C* c = held(obj);
        return c ? c->dim : 0;
    }

    // Compact objects are not edited in place: these four leave the object as it is and return 0.
    static int reflect(void*, const double*, const double*) { return 0; }
    static int scale(void*, const double*, double) { return 0; }
    static int transform(void*, double**) { return 0; }
    static int translate(void*, const double*) { return 0; }

    // Builds and frees a whole kernel object per call, which adds up over many points. For an
    // empty object or a failed build it returns 0 and leaves params untouched.
    static int project(void* obj, const double* point, double* params) {
        C* c = held(obj);
        if (!c) return 0;
        void* k = T::build(c);
        if (!k) return 0;
        int result = nk_ob_project(k, point, params);
        T::free_built(k);
        return result;
    }

    static int point_on(void* obj, const double* point, double tol, double* params) {
        C* c = held(obj);
        if (!c) return 0;
        void* k = T::build(c);
        if (!k) return 0;
        int result = nk_ob_point_on(k, point, tol, params);
        T::free_built(k);
        return result;
    }
};

using surface_methods = methods<surface_traits>;
using spline_methods = methods<spline_traits>;

int surface_domain(void* obj, double* d) {
    nkCompactSurface* c = surface_methods::held(obj);
    if (!c) {
        d[0] = d[1] = d[2] = d[3] = 0.0;
        return 0;
    }
    // The u pair goes to slots 0 and 2 and the v pair to 1 and 3, so u from 0 to 2 and v from 0 to
    // 5 give {0, 0, 2, 5}.
    c->getDomainU(d[0], d[2]);
    c->getDomainV(d[1], d[3]);
    return 0;
}

int spline_domain(void* obj, double* d) {
    nkCompactSpline* c = spline_methods::held(obj);
    if (!c) {
        d[0] = d[1] = 0.0;
        return 0;
    }
    c->getDomain(d[0], d[1]);
    return 0;
}

int surface_locate(void*, double, double) { return 0; }
int spline_locate(void*, double) { return 0; }

// The side is a quadrant numbered 1 to 4 around the point: 1 is u and v both up, 2 is u down and v
// up, 3 both down, 4 u up and v down. Side 2 thus gives uSide 0 and vSide 1. Another side, or an
// empty object, returns 0 with out unwritten.
int surface_evaluate(double u, double v, void* obj, int side, int order, double** out) {
    nkCompactSurface* c = surface_methods::held(obj);
    if (!c || side < 1 || side > 4) return 0;
    const int uSide = side == 1 || side == 4 ? 1 : 0;
    const int vSide = side == 1 || side == 2 ? 1 : 0;
    c->evaluate(u, v, uSide, vSide, out, order);
    return 0;
}

int spline_evaluate(double t, void* obj, int side, int order, double** out) {
    nkCompactSpline* c = spline_methods::held(obj);
    if (!c || !out || order < 0) return 0;
    // A side of 0 counts as the right-hand one; only a negative side selects 0.
    c->evaluate(t, side >= 0 ? 1 : 0, out, order);
    return 0;
}

// Knots, iso curves and splitting are not offered on the compact form. The surface count returns 0
// without writing its two outputs.
int surface_knot_count(void*, int*, int*) { return 0; }
int surface_knots(void*, double*, double*) { return 0; }
void* surface_iso(void*, double, int) { return nullptr; }
int spline_knot_count(void*) { return 0; }
int spline_knots(void*, double*) { return 0; }
void* spline_split(void*, double) { return nullptr; }

// Fills the slots both classes share. Domain, locate, evaluate and knot slots stay for the caller,
// since they differ between one and two parameters.
template <typename M>
nk_class_record make_record(int parent, const char* name, int size, int nparams) {
    nk_class_record r;
    r.parent = parent;
    r.name = name;
    r.size = size;
    r.check = M::zero;
    r.check_print = M::zero_indent;
    r.compare = M::compare;
    r.copy = M::copy;
    r.create = M::create;
    r.destroy = M::destroy;
    r.print = M::print;
    r.read = M::read;
    r.write = M::write;
    r.next = M::none;
    r.prev = M::none;
    r.owner = M::none;
    r.sub = M::none_sub;
    r.count = M::zero;
    r.bytes = M::bytes;
    r.display = M::display;
    r.box = M::box;
    r.box_invalidate = M::box_invalidate;
    r.get_box = M::get_box;
    r.set_box = M::set_box;
    r.dim = M::dim;
    r.reflect = M::reflect;
    r.scale = M::scale;
    r.transform = M::transform;
    r.translate = M::translate;
    r.project = M::project;
    r.nparams = nparams;
    r.point_on = M::point_on;
    return r;
}

// Sets the two-parameter forms and iso; the one-parameter forms and split stay null.
nk_class_record surface_record() {
    nk_class_record r =
        make_record<surface_methods>(NK_POB2, "NK_COMPACT_SURFACE", sizeof(nk_compact_surface), 2);
    r.domain = surface_domain;
    r.locate2 = surface_locate;
    r.evaluate2 = surface_evaluate;
    r.knot_count2 = surface_knot_count;
    r.knots2 = surface_knots;
    r.iso = surface_iso;
    return r;
}

// The counterpart with the one-parameter forms and split, leaving the two-parameter forms and iso
// null.
nk_class_record spline_record() {
    nk_class_record r =
        make_record<spline_methods>(NK_POB1, "NK_COMPACT_SPLINE", sizeof(nk_compact_spline), 1);
    r.domain = spline_domain;
    r.locate1 = spline_locate;
    r.evaluate1 = spline_evaluate;
    r.knot_count1 = spline_knot_count;
    r.knots1 = spline_knots;
    r.split = spline_split;
    return r;
}

// Both are filled during static initialisation, so registration has to come after it. The class
// table keeps their addresses, which is why they live as long as the program.
nk_class_record compact_surface_record = surface_record();
nk_class_record compact_spline_record = spline_record();

}  // namespace

// Stores the address of the record, not a copy, so registering twice is harmless and a later
// change to the record shows through the table.
nk_class_record** nk_compact_surface_register(nk_class_record** table) {
    compact_surface_record.parent = NK_POB2;
    table[NK_COMPACT_SURFACE] = &compact_surface_record;
    return table;
}

nk_class_record** nk_compact_spline_register(nk_class_record** table) {
    compact_spline_record.parent = NK_POB1;
    table[NK_COMPACT_SPLINE] = &compact_spline_record;
    return table;
}
