#ifndef NK_PLATE_H
#define NK_PLATE_H

// A flat plate of material: a slab of some thickness on the plane of three
// corner points, with an outer boundary and holes drawn in the plate's own 2D
// coordinates as closed chains of line and arc segments. The 2D point (x, y)
// lies at P00 + x a / |a| + y b / |b| - shift n, with a = P10 - P00,
// b = P01 - P00 and n the unit normal a x b; the solid reaches `thickness`
// further along -n.

#include "Kernel/nk_class.h"

struct nk_curve;

enum {
    NK_PLATE = 32,
    // Segment types of a boundary; an end mark as the last type leaves the
    // chain open, its last point stored after the last segment.
    NK_PLATE_END = 0,
    NK_PLATE_LINE = 1,
    NK_PLATE_ARC = 2,
};

// A chain of segments: each starts at the current point; a line ends at the
// next point, an arc's next point is its centre and it ends at the point
// after that, along the shorter arc. The last segment of a closed chain ends
// at point 0.
struct nk_plate_boundary {
    int nsegments;
    unsigned char* types;
    double* points;  // x, y pairs
    int npoints;     // pairs allocated
};

struct nk_plate {
    int id;
    double P00[3], P10[3], P01[3];
    double shift;
    double thickness;
    int boundary_count;
    nk_plate_boundary** boundary;  // [0] the outer boundary, then holes
    void* nurbs_representation;    // owned, or null
};

nk_class_record** nk_plate_register(nk_class_record** table);

// The number of 2D points a chain of these types stores: two per arc, one
// for every other segment, one for the end mark of an open chain.
int nk_plate_point_count(const unsigned char* types, int nsegments);

// A new boundary record with room for its points (zeroed); null when memory
// runs out or nsegments < 1.
nk_plate_boundary* nk_plate_boundary_new(const unsigned char* types, int nsegments);
void nk_plate_boundary_free(nk_plate_boundary** boundary);

// Boundary `index` as a 3D kernel curve of lines and circular arcs over
// [0, 1], [1, 2], ...; closed (form 1) unless its last type is the end mark.
// Null for a bad index, corners that span no plane or a segment shorter than
// 1e-6.
nk_curve* nk_plate_boundary_curve(nk_plate* plate, int index);

// Adds x to the shift and moves the corners by x n, so that the plate stays
// where it is; -1 (nothing changed) when the corners span no plane.
int nk_plate_fold_shift(double x, nk_plate* plate);

#endif
