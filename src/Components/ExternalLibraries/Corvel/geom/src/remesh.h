// Isotropic remeshing: split long edges, collapse short ones, flip for
// triangle shape and relax vertices in their tangent planes, snapped back
// onto the input surface, keeping sharp features.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

// Remeshes in place towards edge length target_length (see the parameter
// notes in the source). Feature marks stay on the mesh afterwards. The
// splits stop short of max_faces faces: a split adds two, and where the
// edges are long next to the target and the collapses are held back the
// count grows with the square of their ratio, not with the mesh.
void remesh(MyMesh& mesh, double target_length, double feature_angle, double min_quality, bool force,
            int max_iterations, bool collapse, bool split, double max_error, double crease_angle,
            double tolerance, bool verbose, std::size_t max_faces = std::numeric_limits<std::size_t>::max());

// 4/sqrt(3) * area / mean squared edge length: 1 when equilateral, 0 when flat.
double triangle_quality(const OpenMesh::Vec3d& a, const OpenMesh::Vec3d& b, const OpenMesh::Vec3d& c);
// The worst face's quality; 1 for a mesh without faces.
double mesh_quality(const MyMesh& mesh);

// The steps of remesh; face normals must be requested.
// Splits at most max_splits edges, the longest ones, when more are long.
bool split_long_edges(MyMesh& mesh, double max_length, double feature_angle,
                      std::size_t max_splits = std::numeric_limits<std::size_t>::max());
bool collapse_short_edges(MyMesh& mesh, double min_length, double max_length, double max_error_squared,
                          double crease_angle, double tolerance_length, double feature_angle, bool verbose);
void flip_for_quality(MyMesh& mesh, double crease_angle, double feature_angle, int max_iterations);
void mark_features(MyMesh& mesh, double feature_angle);
void remark_features(MyMesh& mesh, const std::vector<OpenMesh::VertexHandle>& vertices, double feature_angle);
// From the geometry alone (angle in radians): a feature edge at v, a zero
// normal, or an angle defect above angle at an interior vertex.
bool is_feature_vertex(const MyMesh& mesh, OpenMesh::VertexHandle v, double angle);
// True when moving h's source onto its target turns some other face's
// normal by more than acos(limit).
bool collapse_flips_normals(MyMesh& mesh, OpenMesh::HalfedgeHandle h, double limit);
void relax_vertices(MyMesh& mesh, const abb_tree_t<3, 2>& tree);

}  // namespace corvel
