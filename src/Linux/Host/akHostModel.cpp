/*
 * Reads a model file into one indexed triangle mesh, or refuses it with a worded reason, and
 * places a camera around a bounding box. readModel runs check_file first, which settles faults of
 * the file itself and keeps its first bytes and size for stl_problem to explain a failed STL read.
 * Triangles and polygons then pass through one flat corner list. The caller's model is assigned
 * just before success is returned, so a refusal leaves it as it was.
 */
#include "Host/akHostModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Document/Fabrication/akDMAMeshBodies.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Model/akDMDMesh.h"
#include "Geom/vnGeomMeshCharacteristics.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomOBJ.h"
#include "Geom/vnGeomSTL.h"

namespace akHost {

namespace {

// Why an STL reader refused the file, from its first bytes and its size.
std::string stl_problem(const std::string& path, const unsigned char* head, size_t got, std::int64_t size) {
    const bool text =
        std::all_of(head, head + got, [](unsigned char c) { return std::isprint(c) || std::isspace(c); });
    if (text) {
        const std::string start(reinterpret_cast<const char*>(head), got);
        const size_t word = start.find_first_not_of(" \t\r\n");
        if (word != std::string::npos && start.compare(word, 5, "solid") == 0)
            return path + ": holds no triangles: no complete facet in the STL text";
        return path + ": not an STL or OBJ file";
    }
    // A binary STL starts with an 80-byte header and a 4-byte triangle count, so a shorter head
    // holds no complete count to judge by.
    if (got == 84) {
        std::uint32_t count;
        std::memcpy(&count, head + 80, 4);
        // Each binary triangle takes 50 bytes: a count of 12 expects 84 + 600 = 684. A count can
        // be as high as 4294967295, so the product needs 64 bits.
        const std::int64_t expected = 84 + std::int64_t(50) * count;
        if (count == 0 && size == 84) return path + ": holds no triangles";
        if (size < expected)
            return path + ": cut short: its header announces " + std::to_string(count) + " triangles (" +
                   std::to_string(expected) + " bytes) but the file has " + std::to_string(size) + " bytes";
    }
    return path + ": not an STL or OBJ file";
}

// Checks what the readers cannot tell apart: missing, unreadable, a folder,
// not a regular file, empty. Fills the first bytes for stl_problem.
bool check_file(const std::string& path, unsigned char (&head)[84], size_t& got, std::int64_t& size,
                std::string& problem) {
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the
    // regular-file test could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problem = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0;
    // A folder opens for reading without an error, so the system's wording for it is fetched
    // through EISDIR.
    if (!ok)
        problem = path + ": cannot open: " + std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        ok = false, problem = path + ": cannot open: " + std::strerror(EISDIR);
    else if (!S_ISREG(info.st_mode))
        ok = false, problem = path + ": cannot read: not a regular file";
    else if (info.st_size == 0)
        ok = false, problem = path + ": empty: it holds no triangles";
    if (ok) {
        size = info.st_size;
        const ssize_t n = ::pread(fd, head, sizeof head, 0);
        if (n < 0) ok = false, problem = path + ": cannot read: " + std::strerror(errno);
        got = n < 0 ? 0 : size_t(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool readModel(const std::string& path, vn::Reference<vnGeom::CompactMesh>& model, std::string& problem,
               std::vector<std::string>* warnings) {
    unsigned char head[84];
    size_t got = 0;
    std::int64_t size = 0;
    if (!check_file(path, head, got, size, problem)) return false;

    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const bool obj = extension == "obj";
    const vnOS::Filename name{vnString::IString(path.c_str())};
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
    vnGeom::OBJReadReport report;
    const bool read = obj ? vnGeom::readOBJ(*mesh, name, &report) : vnGeom::readSTL(*mesh, name);
    // The STL reader's words for the same faults: a "nan" the OBJ reader
    // would read as 0 is refused.
    if (report.nonFiniteNumbers > 0) {
        problem = path + ": holds coordinates that are not finite numbers";
        return false;
    }
    // Stays empty when no face was dropped, which is tested twice below: after a failed read the
    // text becomes part of the reason, after a good one a warning.
    std::string dropped;
    if (report.droppedFaces > 0)
        dropped = std::to_string(report.droppedFaces) +
                  (report.droppedFaces == 1 ? " face refers" : " faces refer") +
                  " to a vertex the file does not have (line " + std::to_string(report.firstDroppedLine) +
                  ": vertex " + std::to_string(report.firstDroppedIndex) + " of " +
                  std::to_string(report.numPositions) + ")";
    if (!read) {
        problem = !obj ? stl_problem(path, head, got, size)
                  : !dropped.empty()
                      ? path + ": holds no triangles: " + dropped
                      : path + ": holds no triangles: an OBJ model needs vertex (v) and face (f) lines";
        return false;
    }
    // Added before the later checks, so the list can hold this warning even when the read still
    // ends in a refusal.
    if (!dropped.empty() && warnings) warnings->push_back(path + ": " + dropped + "; left out");
    // readSTL welds as it reads; an OBJ model is welded here.
    if (obj) {
        vnUtil::Progress progress;
        vnGeom::meshCompact(*mesh, progress);
    }

    // Triangles, then each OBJ polygon as a fan around its first corner.
    std::vector<int> corners;
    for (int t = 0; t < mesh->getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k) corners.push_back(mesh->getTriangles()[t].v[k]);
    const int* indices = mesh->getPolygonIndices();
    // The step adds the length of polygon r to at before r moves on, so polygons of lengths 4 and
    // 3 start at 0 and 4. A quad a b c d yields a b c and a c d; a polygon under three corners
    // yields nothing.
    for (int r = 0, at = 0; r < mesh->getNumPolygons(); at += mesh->getPolygonLengths()[r++])
        for (int k = 1; k + 1 < mesh->getPolygonLengths()[r]; ++k)
            corners.insert(corners.end(), {indices[at], indices[at + k], indices[at + k + 1]});
    if (corners.empty()) {
        problem = path + ": holds no triangles";
        return false;
    }
    const float* p = mesh->getVertices();
    for (int v : corners)
        if (!std::isfinite(p[3 * v]) || !std::isfinite(p[3 * v + 1]) || !std::isfinite(p[3 * v + 2])) {
            problem = path + ": holds coordinates that are not finite numbers";
            return false;
        }
    // One triangle list over the welded vertices, so the manifold test and
    // the repair see shared edges.
    vn::Reference<vnGeom::CompactMesh> out(new vnGeom::CompactMesh(mesh->getNumVertices(), p));
    // corners grew by three at a time, so the division is exact.
    out->setNumTriangles(int(corners.size() / 3));
    std::copy(corners.begin(), corners.end(), out->getTriangleIndices());
    model = out;
    return true;
}

vnGeom::Camera frameModel(const vnGeom::BoundingBox& box, int width, int height, const std::string& view,
                          double fieldOfView) {
    vnGeom::Camera camera;
    vnGeom::Camera::Viewport viewport;
    viewport.setSize(width, height);
    camera.setViewport(viewport);

    const vnLinear::Point centre{(box.min[0] + box.max[0]) * 0.5, (box.min[1] + box.max[1]) * 0.5,
                                 (box.min[2] + box.max[2]) * 0.5};
    // The floor keeps the eye off the centre when the box is a single point.
    const double radius = std::max(1e-6, 0.5 * double(box.getDiagonal()));
    vnLinear::Vector toEye{1, -1, 1};
    vnLinear::UnitVector up(0, 0, 1);
    if (view == "front") toEye = {0, -1, 0};
    // Looking straight down, z would be parallel to the line of sight and could not serve as up.
    if (view == "top") toEye = {0, 0, 1}, up = vnLinear::UnitVector(0, 1, 0);
    const double length = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);

    const double aspect = double(width) / height;
    // The narrower of the vertical and horizontal half angles decides. With 30 degrees and a
    // picture half as wide as high, that is about 7.6 degrees instead of 15, so the camera moves
    // back.
    const double halfAngle = std::min(fieldOfView / 2, std::atan(std::tan(fieldOfView / 2) * aspect));
    // A sphere just touches the view cone at radius / sin(halfAngle); the factor adds the margin.
    // At 15 degrees that makes about 4.44 radii.
    const double distance = radius / std::sin(halfAngle) * 1.15;
    const vnLinear::Point eye{centre.x + toEye.x / length * distance, centre.y + toEye.y / length * distance,
                              centre.z + toEye.z / length * distance};
    // Near and far around everything drawn: the model and its ground.
    const double groundHalfWidth = std::max(std::fabs(box.min[0]), std::fabs(box.max[0])) + 1;
    const double groundHalfDepth = std::max(std::fabs(box.min[1]), std::fabs(box.max[1])) + 1;
    const double gx = std::max(groundHalfWidth, std::fabs(centre.x)) + std::fabs(centre.x);
    const double gy = std::max(groundHalfDepth, std::fabs(centre.y)) + std::fabs(centre.y);
    // An upper bound on the distance from the centre to anything drawn. For a box from 0 to 10 on
    // each axis, gx and gy are 16, the ground corner lies 22.6 away, and radius 8.66 and height 5
    // bring reach to 36.3. At a distance of 38.5, near is 2.2 and far 74.8. Where reach exceeds
    // the distance, the one percent floor keeps near above zero.
    const double reach = std::sqrt(gx * gx + gy * gy) + radius + std::fabs(centre.z);
    camera.setPerspective(vnGeom::Camera::PerspectiveParams(
        fieldOfView, aspect, std::max(distance - reach, distance * 0.01), distance + reach));
    camera.lookAt(centre, eye, up);
    return camera;
}

// An empty refusal means the mesh is accepted, and problem is then left alone.
bool withinModelLimits(const vnGeom::CompactMesh& mesh, const std::string& path, std::string& problem) {
    const akSupport::Refusal why = akDMD::vertexRefusal(mesh);
    if (!why.empty()) problem = path + ": " + why.text();
    return why.empty();
}

}  // namespace akHost
