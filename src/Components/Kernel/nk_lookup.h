#ifndef NK_LOOKUP_H
#define NK_LOOKUP_H

// Queries on a spline's node list and the current-span lookup, and index
// sorts by key.

#include "Kernel/nk_spline.h"

#include <cstdint>

// The last node of the list (null for a null spline).
nk_snode* nk_spline_last_node(const nk_spline* spline);
// The coordinates of the last control point, degree - 1 nodes after noden.
double* nk_spline_last_cv(const nk_spline* spline);
// Spans of positive length: knot pointer changes from node0 to noden.
int nk_spline_count_spans(const nk_spline* spline);
// Moves the current node to the span holding t (periodic splines wrap t into
// the domain first); 1 when t lies in the domain, else 0 with the nearest end
// span current.
int nk_spline_locate(double t, nk_spline* spline);

// Fills index with 0 .. n - 1 ordered so that keys[index[i]] ascends (heap
// sort; equal keys in no set order). n < 1 leaves index untouched.
void nk_sort_index_double(const double* keys, int* index, int n);
void nk_sort_index_int(const std::int32_t* keys, int* index, int n);

#endif
