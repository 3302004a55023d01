/*
 * Dispatches generic operations on kernel objects through the class table. An entry finds the
 * record for the object's class id and calls the slot for its operation; a null object, an unknown
 * class or an empty slot gives a failure or neutral value instead. Geometric entries use a
 * stricter lookup that also demands descent from NK_GOB, and those that move an object check its
 * dimension before the call.
 */
#include "Kernel/nk_class.h"

#include <cstdio>

namespace {

nk_class_record* record_of(const void* obj) { return obj ? nk_class_get(nk_class_id(obj)) : nullptr; }

// The record of a geometric object, or null.
nk_class_record* geometric(const void* obj) {
    nk_class_record* record = record_of(obj);
    return record && nk_is_a(nk_class_id(obj), NK_GOB) ? record : nullptr;
}

// A class without a dim slot gives -1, which fails the dimension tests of the moving entries
// below.
int dim_of(nk_class_record* record, void* obj) { return record->dim ? record->dim(obj) : -1; }

}  // namespace

// Both hooks run, when set, even for a null object. The codes are -1 for null, -2 for class id 0,
// -3 when there is no record or its name does not lead back to the same id, and -4 for a class
// without a check; other results come from the class itself.
int nk_check(void* obj) {
    if (nk_check_before_hook) nk_check_before_hook(obj);
    int result;
    int id = nk_class_id(obj);
    nk_class_record* record = obj ? nk_class_get(id) : nullptr;
    if (!obj)
        result = -1;
    else if (id == 0)
        result = -2;
    else if (!record || nk_class_find(record->name) != id)
        result = -3;
    else if (!record->check)
        result = -4;
    else
        result = record->check(obj);
    if (nk_check_after_hook) nk_check_after_hook(obj, result);
    return result;
}

// Two nulls are equal. -3 covers both an unregistered class and one that cannot compare, and -4
// means that the classes differ.
int nk_compare(void* a, void* b) {
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return -2;
    nk_class_record* record = record_of(a);
    if (!record) return -3;
    if (nk_class_id(a) != nk_class_id(b)) return -4;
    if (!record->compare) return -3;
    int result = record->compare(a, b);
    // Positive class results are shifted by 500, so 3 comes back as 503; zero and negative results
    // pass unchanged.
    return result > 0 ? result + 500 : result;
}

void* nk_ob_copy(void* obj) {
    nk_class_record* record = record_of(obj);
    return record && record->copy ? record->copy(obj) : nullptr;
}

void* nk_ob_new(int id) {
    nk_class_record* record = id > 0 ? nk_class_get(id) : nullptr;
    return record && record->create ? record->create(record) : nullptr;
}

// Takes the address so that the caller's pointer can be cleared after the destroy. Without a
// destroy slot the object and the pointer stay as they were, and the result is still 0.
int nk_ob_free(void** obj) {
    if (!obj || !*obj) return 0;
    nk_class_record* record = record_of(*obj);
    if (!record || !record->destroy) return 0;
    record->destroy(obj);
    *obj = nullptr;
    return 0;
}

int nk_ob_print(void* obj, int level) {
    nk_class_record* record = record_of(obj);
    if (!record) return -1;
    char line[128];
    std::snprintf(line, sizeof line, "CLASS: %s\n", record->name);
    nk_print_hook(line);
    // Level 0 stops after the class line, so the class's own print is called for other levels
    // only.
    if (level == 0) return 0;
    return record->print ? record->print(obj, level) : 0;
}

void* nk_ob_next(void* obj) {
    nk_class_record* record = record_of(obj);
    return record && record->next ? record->next(obj) : nullptr;
}

void* nk_ob_prev(void* obj) {
    nk_class_record* record = record_of(obj);
    return record && record->prev ? record->prev(obj) : nullptr;
}

void* nk_ob_owner(void* obj) {
    nk_class_record* record = record_of(obj);
    return record && record->owner ? record->owner(obj) : nullptr;
}

void* nk_ob_sub(void* obj, int i) {
    nk_class_record* record = record_of(obj);
    return record && record->sub ? record->sub(obj, i) : nullptr;
}

// 0 also stands for a class without a count slot, so it does not prove that the object is empty.
int nk_ob_count(void* obj) {
    nk_class_record* record = record_of(obj);
    return record && record->count ? record->count(obj) : 0;
}

int nk_ob_bytes(void* obj) {
    nk_class_record* record = record_of(obj);
    return record && record->bytes ? record->bytes(obj) : 0;
}

int nk_ob_display(void* obj) {
    nk_class_record* record = record_of(obj);
    return record && record->display ? record->display(obj) : 0;
}

nk_box* nk_ob_box(void* obj) {
    nk_class_record* record = geometric(obj);
    return record && record->box ? record->box(obj) : nullptr;
}

int nk_ob_box_invalidate(void* obj) {
    nk_class_record* record = geometric(obj);
    return record && record->box_invalidate ? record->box_invalidate(obj) : -1;
}

int nk_ob_get_box(void* obj, double* min, double* max) {
    nk_class_record* record = geometric(obj);
    return record && record->get_box ? record->get_box(obj, min, max) : -1;
}

int nk_ob_box_corners(void* obj, double* min, double* max) { return nk_ob_get_box(obj, min, max); }

int nk_ob_set_box(void* obj, const double* min, const double* max) {
    nk_class_record* record = geometric(obj);
    return record && record->set_box ? record->set_box(obj, min, max) : -1;
}

int nk_ob_dim(void* obj) {
    nk_class_record* record = geometric(obj);
    return record ? dim_of(record, obj) : -1;
}

int nk_ob_reflect(void* obj, const double* p, const double* n) {
    nk_class_record* record = geometric(obj);
    // A reflection needs at least two dimensions, while scaling and translating accept one.
    if (!record || !record->reflect || !p || !n || dim_of(record, obj) <= 1) return -1;
    return record->reflect(obj, p, n);
}

int nk_ob_scale(void* obj, const double* c, double s) {
    nk_class_record* record = geometric(obj);
    if (!record || !record->scale || !c || dim_of(record, obj) <= 0) return -1;
    return record->scale(obj, c, s);
}

int nk_ob_transform(void* obj, double** m) {
    nk_class_record* record = geometric(obj);
    if (!record || !record->transform || !m) return -1;
    int dim = dim_of(record, obj);
    if (dim <= 0) return -1;
    // The matrix is an array of dim + 1 row pointers: a 3D object needs m[0] to m[3], none of them
    // null.
    for (int i = 0; i <= dim; ++i)
        if (!m[i]) return -1;
    return record->transform(obj, m);
}

int nk_ob_translate(void* obj, const double* v) {
    nk_class_record* record = geometric(obj);
    if (!record || !record->translate || !v || dim_of(record, obj) <= 0) return -1;
    return record->translate(obj, v);
}
