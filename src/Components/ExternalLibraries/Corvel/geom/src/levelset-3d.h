// A sparse level set on a uniform cubic grid: distances from the nodes near
// a triangle mesh's surface, moved outward or inward by fast marching, and
// turned back into a closed mesh. Every operation writes progress lines to
// standard output, each starting with the source position that writes it.
#pragma once

#include <array>
#include <boost/random/mersenne_twister.hpp>
#include <boost/shared_ptr.hpp>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/levelset-band.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

// A crossing vertex of the extraction, keyed by the grid edge's lower corner
// cell and its axis (0 x, 1 y, 2 z); the vertex is payload.
struct edge_t {
    vec_t<3, int> corner;
    int axis = 0;
    OpenMesh::VertexHandle vertex;

    friend bool operator==(const edge_t& a, const edge_t& b) {
        return a.corner == b.corner && a.axis == b.axis;
    }
};

using cell_set = band_set;

// An extracted iso-surface before it becomes a half-edge mesh: the vertices
// in creation order and the fan triangles (centre, loop[i - 1], loop[i]),
// loop by loop; a loop's triangles are consecutive and share its centre.
struct iso_surface {
    std::vector<OpenMesh::Vec3d> points;
    std::vector<std::array<int, 3>> triangles;
};

// A point uniformly distributed in the closed ball of the radius around p;
// advances the generator.
template <int d>
vec_t<d, double> jitter_position(const vec_t<d, double>& p, double radius, boost::random::mt19937& generator);
template <>
vec_t<3, double> jitter_position<3>(const vec_t<3, double>& p, double radius,
                                    boost::random::mt19937& generator);

// The unit's shared origin jitter, seeded with 0 once per process, and the
// lock that guards it.
boost::random::mt19937& jitter_generator();

class levelset_t {
public:
    // Cell (i, j, k) stands for the node origin + grid_spacing * (i, j, k).
    band_map grid;
    vec_t<3, double> origin;
    double grid_spacing;
    double inv_grid_spacing;
    double max_distance = 0;  // half-width of the band

    // Fills the band: distances to the mesh, negated inside when is_signed.
    // A negative max_distance asks for sqrt(3) * 1.001 * grid_spacing.
    // \throw data_error (assertion "max_distance > sqrt(3.0)*grid_spacing").
    // \throw boost::lock_error when the jitter lock fails.
    levelset_t(MyMesh& mesh, const double& grid_spacing, bool is_signed, double max_distance);
    // The same for the mesh mesh_of_triangles would make of the triangles,
    // without that mesh.
    levelset_t(const iso_surface& triangles, const double& grid_spacing, bool is_signed, double max_distance);
    void initialize(MyMesh& mesh, bool is_signed, double max_distance);

    // Moves the zero level to the former level -delta (outward for a
    // negative delta).
    void offset(double delta, bool interface_seeds);
    void find_interface(double iso, cell_set& inside, cell_set& outside);
    void reinitialize_interface(double iso, cell_set& inside, cell_set& outside, bool renormalize);
    // Extends the field on one side of the zero level by fast marching.
    // \throw data_error (assertion "git!=grid.end() && same_sign<sign>(git->second)")
    // for a seed that is not stored or lies on the other side. The seeds are
    // taken, and freed once the front is set up.
    template <int sign>
    void march(cell_set seeds, double stop_distance);
    template <int sign>
    double stepped_value(const vec_t<3, int>& cell) const;
    template <int sign>
    vec_t<3, double> directed_closest(const vec_t<3, int>& cell) const;
    void discard_far_field(double iso);
    void add_to_distance_field(double delta);

    // A new closed mesh on the iso level, oriented towards the side above it.
    // \throw data_error (assertion "!mesh->is_boundary(ei)") when an edge
    // has a face on one side only.
    boost::shared_ptr<MyMesh> extract_surface(double iso) const;
    // The vertices and fans extract_surface would add, without the mesh;
    // writes its first line only.
    iso_surface extract_triangles(double iso) const;
};

// The mesh extract_surface makes of the triangles, with its checks and its
// closing line.
boost::shared_ptr<MyMesh> surface_mesh(const iso_surface& surface);
// The same built in mesh (cleared first), for a surface closed_manifold
// accepts: its mesh has no boundary, so the check is skipped. The points go
// once they are in the mesh.
void closed_surface_mesh(iso_surface&& surface, MyMesh& mesh);
// Every vertex that has triangles has them in one closed fan, and no
// directed edge repeats.
bool closed_manifold(const iso_surface& surface);

template <class T>
struct equal {
    bool operator()(const T& a, const T& b) const { return a == b; }
};

// Joins segments (polylines) end to start into longer polylines; with
// allow_reverse also end to end and start to start.
template <class T, class Eq>
std::vector<std::vector<T>> join_segments(const std::vector<std::vector<T>>& segments, bool allow_reverse,
                                          Eq equal_points) {
    std::vector<std::vector<T>> out;
    std::vector<char> free(segments.size(), 1);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!free[i]) continue;
        free[i] = 0;
        std::vector<T> line = segments[i];
        bool joined = true;
        while (joined && !line.empty()) {
            joined = false;
            for (std::size_t j = i + 1; j < segments.size() && !joined; ++j) {
                const std::vector<T>& s = segments[j];
                if (!free[j] || s.empty()) continue;
                if (equal_points(line.back(), s.front())) {
                    line.insert(line.end(), s.begin() + 1, s.end());
                } else if (allow_reverse && equal_points(line.back(), s.back())) {
                    line.insert(line.end(), s.rbegin() + 1, s.rend());
                } else if (allow_reverse && equal_points(line.front(), s.front())) {
                    line.insert(line.begin(), s.rbegin(), s.rend() - 1);
                } else if (equal_points(line.front(), s.back())) {
                    line.insert(line.begin(), s.begin(), s.end() - 1);
                } else {
                    continue;
                }
                free[j] = 0;
                joined = true;
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

// The components whose depth (face_depth of their first face with a
// normal) equals depth, each oriented to positive volume, as a new mesh.
// \throw data_error from measure_volume; the input stays unchanged.
MyMesh extract_components_at_depth(const MyMesh& mesh, int depth);
// The same, working on the given mesh in place of a copy.
MyMesh extract_components_at_depth(MyMesh&& mesh, int depth);
// extract_components_at_depth(*surface_mesh(surface), depth), with the
// same lines and result, without building the mesh of the dropped shells
// where the surface is a closed manifold.
MyMesh extract_components_at_depth(iso_surface&& surface, int depth);
// The kept shells of the same call as triangles in face order, vertices in
// the order the mesh would number them.
iso_surface extract_shells_at_depth(iso_surface&& surface, int depth);
// The mesh of triangles in face order: the vertices in order, then one face
// per triangle.
MyMesh mesh_of_triangles(const iso_surface& triangles);

}  // namespace corvel
