/*
 * Moves the vertices of a triangle mesh by a signed distance, split into equal steps. A step
 * refreshes the stored normals once, then goes through the vertices and puts a vertex at the
 * least-squares point of its shifted face planes, or moves it along a single direction when the
 * planes do not settle a point or settle it too far away. Points are written in place, so a later
 * vertex sees neighbours already moved, while the stored normals still date from the start of the
 * step.
 */
#include "ExternalLibraries/Corvel/geom/src/offset-mesh.h"

#include <cmath>
#include <iostream>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/base/src/plane.h"

namespace corvel {

using OpenMesh::HalfedgeHandle;
using OpenMesh::Vec3d;
using OpenMesh::VertexHandle;

namespace {

constexpr double kFoldAngle = 178.0;
// kFoldAngle in radians, 178 / 180 * pi. The two must change together: offset_vertex finds folds
// with this one and offset_direction is handed the degrees.
constexpr double kFoldRadians = 3.1066860685499065;

bool two_sided(const MyMesh& mesh, HalfedgeHandle h) {
    return mesh.face_handle(h).is_valid() && mesh.face_handle(mesh.opposite_halfedge_handle(h)).is_valid();
}

bool finite_nonzero(const Vec3d& d) {
    return std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]) && d.sqrnorm() > 0;
}

// Moves v by length along its offset direction; a fold whose directions
// cancel has none, and the vertex then stays where it is.
void move_along_direction(MyMesh& mesh, VertexHandle v, double length) {
    const Vec3d d = offset_direction(mesh, v, kFoldAngle);
    if (finite_nonzero(d)) mesh.set_point(v, mesh.point(v) + length * d);
}

void offset_vertex(MyMesh& mesh, VertexHandle v, double step, double far) {
    const Vec3d p = mesh.point(v);
    std::vector<plane_t> planes;
    for (auto h = mesh.cvoh_iter(v); h.is_valid(); ++h) {
        const auto f = mesh.face_handle(*h);
        if (!f.is_valid()) continue;
        const Vec3d& n = mesh.normal(f);
        // A face without area has no unit normal, so no plane can be built from it.
        if (std::fabs(n.norm() - 1) > 1e-10) continue;
        bool parallel = false;
        // Normals within about 26 degrees of each other, or of opposite, share one plane, the
        // first one met. At a cube's corner the triangles of three sides thus leave three planes,
        // however the sides are cut up.
        for (const plane_t& q : planes)
            if (std::fabs(dot(to_vec(n), q.normal)) > 0.9) parallel = true;
        if (!parallel) planes.emplace_back(to_vec(p + step * n), to_vec(n));
    }
    if (planes.empty()) return;

    bool fold = false;
    for (auto h = mesh.cvoh_iter(v); h.is_valid(); ++h)
        if (two_sided(mesh, *h) && std::fabs(mesh.calc_dihedral_angle(*h)) > kFoldRadians) fold = true;
    // Fewer than three planes leave their meeting point free to slide, as on a straight edge or
    // inside a flat side.
    if (planes.size() < 3 || fold) {
        move_along_direction(mesh, v, step);
        return;
    }
    const Vec3d x = to_point(least_squares_point(planes, 1e-10));
    // Nearly parallel planes can meet far off. With a step of 1 and a factor of 2, a point 5 away
    // gives way to a move of 2. far keeps the sign of the distance, hence fabs here and not below.
    if ((x - p).norm() > std::fabs(far))
        move_along_direction(mesh, v, far);
    else
        mesh.set_point(v, x);
}

}  // namespace

void offset_mesh(MyMesh& mesh, double distance, int steps, bool verbose, double max_move_factor) {
    mesh.request_face_normals();
    mesh.request_vertex_normals();
    const double step = distance / steps;
    const double far = step * max_move_factor;
    for (int s = 0; s < steps; ++s) {
        mesh.update_face_normals();
        mesh.update_vertex_normals();
        for (VertexHandle v : mesh.vertices())
            if (mesh.valence(v) >= 3) offset_vertex(mesh, v, step, far);
    }
    if (verbose)
        corvel::log_stream() << "offset mesh using face offsets by " << distance << " in " << steps
                             << (steps == 1 ? " step." : " steps.") << std::endl;
}

void offset_mesh(MyMesh& mesh, double distance) { offset_mesh(mesh, distance, 1, false, 2.0); }

Vec3d offset_direction(const MyMesh& mesh, VertexHandle v, double angle) {
    const double t = angle / 180 * M_PI;
    bool fold = false;
    for (auto h = mesh.cvoh_iter(v); h.is_valid(); ++h)
        if (two_sided(mesh, *h) && std::fabs(mesh.calc_dihedral_angle(mesh.opposite_halfedge_handle(*h))) > t)
            fold = true;
    if (!fold) return mesh.normal(v);

    Vec3d sum(0, 0, 0);
    const Vec3d& p = mesh.point(v);
    for (auto h = mesh.cvoh_iter(v); h.is_valid(); ++h) {
        const HalfedgeHandle out = *h, in = mesh.opposite_halfedge_handle(out);
        double w = 0;
        // Both halfedges passed to calc_sector_angle point at v, so the weight is the sum of the
        // face angles at v on the two sides of the edge; a border edge has just one.
        if (mesh.face_handle(out).is_valid()) w += mesh.calc_sector_angle(mesh.prev_halfedge_handle(out));
        if (mesh.face_handle(in).is_valid()) w += mesh.calc_sector_angle(in);
        const Vec3d d = p - mesh.point(mesh.to_vertex_handle(out));
        if (d.sqrnorm() > 0) sum += w * d / d.norm();
    }
    return sum / sum.norm();
}

}  // namespace corvel
