// Hole filling: every boundary loop is triangulated by recursive splits
// along the best chord, each triangle going in through the mesh's own face
// insertion, which refuses anything that would break the half-edge structure.
#pragma once

#include <unordered_map>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

using BoundaryLoop = std::vector<OpenMesh::HalfedgeHandle>;
using Polygon3 = std::vector<OpenMesh::VertexHandle>;

// Priority of a chord between two polygon vertices, computed once and
// cached; a used chord (and a chord priced below 0) is never chosen. The
// cache is keyed by the ordered pair of vertex indices: OpenMesh handles have
// an explicit default constructor, which vec_t's zeroed array cannot call.
class EdgePriority {
public:
    std::unordered_map<vec_t<2, int>, double, hash_t> cache =
        std::unordered_map<vec_t<2, int>, double, hash_t>(10);

    virtual double computePriority(OpenMesh::VertexHandle a, OpenMesh::VertexHandle b) = 0;
    virtual void used_edge(OpenMesh::VertexHandle a, OpenMesh::VertexHandle b);
    virtual double operator()(OpenMesh::VertexHandle a, OpenMesh::VertexHandle b);

protected:
    // Owned by the fill that made it, never deleted through this type.
    ~EdgePriority() = default;
};

// Prefers short chords; refuses a chord that repeats a mesh edge.
class ShortEdgePriority : public EdgePriority {
public:
    const MyMesh& mesh;

    explicit ShortEdgePriority(const MyMesh& m) : mesh(m) {}
    ~ShortEdgePriority() = default;
    double computePriority(OpenMesh::VertexHandle a, OpenMesh::VertexHandle b) override;
};

// Fills every boundary loop and collects garbage; returns the fills kept.
// Loops longer than 333 edges stay open, with one line on standard error each.
int fill_holes(MyMesh& mesh, double max_area);

std::vector<BoundaryLoop> boundary_loops(const MyMesh& mesh);
BoundaryLoop boundary_loop(const MyMesh& mesh, OpenMesh::HalfedgeHandle h);

// 1 when the fill is complete and its area below max_area; otherwise its
// faces are deleted again (garbage stays until the caller collects it).
int fill_hole(MyMesh& mesh, const BoundaryLoop& loop, double max_area);

std::vector<OpenMesh::FaceHandle> insert_polygon(MyMesh& mesh, const Polygon3& polygon,
                                                 EdgePriority& priority, bool verbose);
// Appends the faces it creates; returns the triangles inserted on the
// polygon's own vertices.
int insert_polygon_recursive(MyMesh& mesh, const Polygon3& polygon, std::vector<OpenMesh::FaceHandle>& faces,
                             EdgePriority& priority, bool verbose);

}  // namespace corvel
