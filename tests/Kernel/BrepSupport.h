#ifndef KERNEL_BREP_SUPPORT_H
#define KERNEL_BREP_SUPPORT_H

// Boundary-representation fixtures: straight curves, a unit-square face on a
// bilinear plane, a cube of six such faces with its twelve twin pairs (or its
// two-face half) and a face with a rectangular hole.

#include "Kernel/nk_brep.h"

#include <array>
#include <vector>

namespace kt {

using P3 = std::array<double, 3>;
using P2 = std::array<double, 2>;

// A one-span straight curve from a to b over [t0, t1].
nk_curve* line_curve(const double* a, const double* b, int dim, double t0, double t1);

// The bilinear plane O + u A + v B over [0, 1]^2.
nk_surface* plane(const P3& o, const P3& a, const P3& b);

// Pairs tedges along the same 3D segment: the first tedge made along a
// segment holds its edge, a later one running the other way becomes its twin.
struct EdgeBook {
    struct Entry {
        P3 from, to;
        nk_tedge* te;
    };
    std::vector<Entry> entries;
};

// A loop of straight tedges through the (u, v) corners given, on the plane
// face's surface; with a book, tedges along segments already in the book are
// made twins of the holders.
nk_boundary* square_loop(const P3& o, const P3& a, const P3& b, const std::vector<P2>& corners, int btype,
                         EdgeBook* book);

// The face on the plane with the unit-square outer loop and the given holes.
nk_face* square_face(const P3& o, const P3& a, const P3& b, EdgeBook* book = nullptr,
                     const std::vector<std::vector<P2>>& holes = {});

// The unit cube's shell with outward normals (six faces, twelve twin pairs);
// with half set only its bottom and front faces.
nk_shell* cube(int outer, bool half = false);

// An open shell of n x n unit faces in the plane z = 0, neighbours paired
// along their 2 n (n - 1) shared edges.
nk_shell* grid_shell(int n);

// The trimming edges of every boundary of a face, and the faces of a shell,
// in ring order.
std::vector<nk_tedge*> edges_of(nk_face* f);
std::vector<nk_face*> faces_of(nk_shell* s);

}  // namespace kt

#endif
