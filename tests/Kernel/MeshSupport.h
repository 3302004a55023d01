#ifndef KERNEL_MESH_SUPPORT_H
#define KERNEL_MESH_SUPPORT_H

// Kernel mesh fixtures: a mesh built from a list of points, edges between
// them and faces over the edges, with every vertex listing its edges and
// every edge its faces in list order, and a grid of triangles.

#include "Kernel/nk_mesh.h"

#include <array>
#include <vector>

namespace kt {

struct MeshSpec {
    struct Face {
        std::array<int, 3> edge;
        std::array<int, 3> reverse;
    };
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 2>> edges;  // vertex[0], vertex[1]
    std::vector<Face> faces;
};

// Adds the triangle p -> q -> r, reusing an edge between two of its corners
// when there is one (reversed when it runs the other way).
void add_triangle(MeshSpec& spec, int p, int q, int r);

// The mesh with its elements in spec order in each ring; null when memory
// runs out.
nk_mesh* build_mesh(const MeshSpec& spec);

// Elements of a ring in ring order.
std::vector<nk_meshvertex*> ring_vertices(nk_mesh* m);
std::vector<nk_meshedge*> ring_edges(nk_mesh* m);
std::vector<nk_meshface*> ring_faces(nk_mesh* m);

// An n x n grid of unit squares in z = 0, each split into two triangles.
MeshSpec grid_triangles(int n);

}  // namespace kt

#endif
