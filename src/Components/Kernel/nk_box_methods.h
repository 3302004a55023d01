#ifndef NK_BOX_METHODS_H
#define NK_BOX_METHODS_H

// Class-table methods shared by the records that keep their own cached box
// and a fixed dimension in ->box and ->dim.

#include "Kernel/nk_box.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_vec.h"

namespace nk_box_methods {

// Marks the cached box stale; it is rebuilt on the next nk_ob_box().
template <typename Record>
int invalidate(void* obj) {
    Record* r = static_cast<Record*>(obj);
    if (r->box) r->box->min[0] = 1.0, r->box->max[0] = -1.0;
    return 0;
}

template <typename Record>
int get_box(void* obj, double* min, double* max) {
    nk_box* b = nk_ob_box(obj);
    if (!b) return -1;
    int dim = static_cast<Record*>(obj)->dim;
    if (min) nk_vec_copy(b->min, min, dim);
    if (max) nk_vec_copy(b->max, max, dim);
    return 0;
}

template <typename Record>
int set_box(void* obj, const double* min, const double* max) {
    Record* r = static_cast<Record*>(obj);
    if (!r->box && !(r->box = nk_box_new(r->dim))) return -1;
    if (min) nk_vec_copy(min, r->box->min, r->dim);
    if (max) nk_vec_copy(max, r->box->max, r->dim);
    return 0;
}

template <typename Record>
int dim(void* obj) {
    return static_cast<Record*>(obj)->dim;
}

}  // namespace nk_box_methods

#endif
