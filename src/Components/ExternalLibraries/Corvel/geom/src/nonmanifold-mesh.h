// The triangle soup of mesh repair: indexed points and triangles with edge
// records that may carry any number of faces, built from a half-edge mesh
// (with welding and crack closing), repaired into a manifold and turned back.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

// Raised when a soup face cannot enter the half-edge mesh.
class nonmanifold_error : public data_error {
public:
    using data_error::data_error;
    ~nonmanifold_error() override;
};

// A soup face: vertices in its orientation; edge k joins vertex k and
// vertex k+1. As a key it equals any cyclic rotation of its vertices (not
// the reversed order); edges and patch take no part.
struct NMFace {
    int vertices[3] = {-1, -1, -1};
    int edges[3] = {-1, -1, -1};
    int patch = -1;

    NMFace() = default;
    NMFace(int a, int b, int c) : vertices{a, b, c} {}

    friend bool operator==(const NMFace& x, const NMFace& y) {
        for (int r = 0; r < 3; ++r)
            if (x.vertices[0] == y.vertices[r] && x.vertices[1] == y.vertices[(r + 1) % 3] &&
                x.vertices[2] == y.vertices[(r + 2) % 3])
                return true;
        return false;
    }
};

// An undirected edge key: equal in either order.
struct NMEdge {
    int a = -1;
    int b = -1;

    NMEdge() = default;
    NMEdge(int x, int y) : a(x), b(y) {}

    friend bool operator==(const NMEdge& x, const NMEdge& y) {
        return (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
    }
};

// A soup edge: its ends in the direction of the face that created it, every
// face using it in order of arrival, and the face pairs zipped across it.
struct NMEdgeInfo {
    vec_t<2, int> vertices;
    std::vector<int> faces;
    std::vector<vec_t<2, int>> pairs;

    // Appends the face unless it is there already.
    void add_face(int face);
};

// A candidate zip of two sheets of one chain of non-manifold edges.
struct MergeInfo {
    int zip_index = -1;
    int first_sheet = -1;
    int second_sheet = -1;
};

class NonManifoldMesh {
public:
    using IntSet = std::unordered_set<int>;
    using Fan = IntSet;
    using Proposals = std::unordered_map<int, vec_t<2, int>>;

    std::vector<OpenMesh::Vec3d> points;
    std::vector<IntSet> vertex_faces;
    std::vector<IntSet> vertex_edges;
    std::vector<int> source_vertex;
    std::vector<NMEdgeInfo> edges;
    std::unordered_map<NMEdge, int, hash_t> edge_index;
    std::vector<NMFace> faces;
    std::unordered_map<NMFace, int, hash_t> face_index;
    std::vector<IntSet> patches;

    NonManifoldMesh() = default;
    // Welds boundary and isolated vertices within weld_tolerance and closes
    // cracks within crack_tolerance, both fractions of the box diagonal.
    // \throw data_error for a vertex with a non-finite coordinate.
    NonManifoldMesh(const MyMesh& mesh, double weld_tolerance, double crack_tolerance);

    int add_vertex(const OpenMesh::Vec3d& point);
    // The new face's index, or -1 for an invalid or repeated index or a
    // triangle already present in either orientation.
    int add_face(int a, int b, int c);
    // Adds a closing triangle along each boundary edge that has a boundary
    // vertex within delta of it.
    void close_cracks(double delta);
    // Adds the soup to the mesh. A face the mesh refuses becomes a separate
    // red triangle when isolate_failures is set.
    // \throw nonmanifold_error at the first refused face otherwise.
    void to_mesh(MyMesh& mesh, bool isolate_failures) const;

    // Orients patches, zips sheets along non-manifold chains, splits extra
    // fans off their vertices and lists what stays non-manifold on stderr.
    void manifoldify(bool verbose);
    void find_manifold_patches(bool verbose);
    // Moves face across its other edge at v; false where the walk stops.
    bool step_around_vertex(int& edge, int& face, int v, bool use_pairs) const;
    void find_zips(std::vector<std::vector<int>>& chains, std::vector<std::vector<std::vector<int>>>& sheets,
                   bool verbose) const;
    void zip(bool verbose);
    bool can_zip(const std::vector<int>& chain, const std::vector<std::vector<int>>& sheets, int first_sheet,
                 int second_sheet);
    std::vector<Fan> vertex_fans(int v) const;
    bool has_loop(int v) const;
    bool would_loop(int v, const Proposals& proposals);
    int duplicate_vertex(int v);
    int split_vertex(int v, const Fan& fan);

    // Reverses a face and re-enters it under its new key.
    void flip_face(int f);
    // True when faces f and g run along a shared edge the same way, or share
    // no directed edge at all (the first match in edge order decides).
    bool needs_flip(int f, int g) const;
};

}  // namespace corvel
