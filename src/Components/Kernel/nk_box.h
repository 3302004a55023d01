#ifndef NK_BOX_H
#define NK_BOX_H

// Bounding boxes of kernel objects. A box does not know its dimension: every
// function takes it from the caller, which takes it from the owning object.
// A box is set when max[0] >= min[0]; a new box holds minima +1 and maxima -1.

#include "Kernel/nk_class.h"

nk_box* nk_box_new(int n);
void nk_box_free(nk_box** box, int n);
void nk_box_copy(const nk_box* src, nk_box* dst, int n);
// out may be a or b.
void nk_box_merge(const nk_box* a, const nk_box* b, nk_box* out, int n);
// out may be box.
void nk_box_extend(const nk_box* box, const double* p, nk_box* out, int n);
int nk_box_is_set(const nk_box* box);
double nk_box_dist2(const nk_box* box, const double* p, int n);
int nk_box_near(const nk_box* box, const double* p, double limit, int n);
int nk_box_check(const nk_box* box, int n);
int nk_box_bytes(const nk_box* box, int n);
int nk_box_scale(nk_box* box, const double* c, double s, int n);
int nk_box_translate(nk_box* box, const double* v, int n);
int nk_box_print(const nk_box* box, int n);
int nk_box_write(const nk_box* box, int n, void* stream);
nk_box* nk_box_read(void* stream);
// The box of an owner of dimension dim: a stream count of 0 or less gives no
// box, dim a read box, anything else -1 (the owner's arrays have dim
// coordinates). *box is set only on success.
int nk_box_read_dim(void* stream, int dim, nk_box** box);

#endif
