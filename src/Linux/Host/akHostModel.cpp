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
    if (got == 84) {
        std::uint32_t count;
        std::memcpy(&count, head + 80, 4);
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problem = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0;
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

int boundaryEdges(const vnGeom::CompactMesh& mesh) {
    // Every triangle side under its lower corner, as a count-sorted list of
    // the upper corners (time linear in the mesh, no allocation per edge); a
    // corner listed once under a vertex is a side no other triangle shares.
    const int* corners = mesh.getTriangleIndices();
    const std::size_t n = 3 * std::size_t(std::max(mesh.getNumTriangles(), 0));
    const int vertices = mesh.getNumVertices();
    auto other = [&](std::size_t i) -> const int& { return corners[i % 3 == 2 ? i - 2 : i + 1]; };
    if (!std::all_of(corners, corners + n, [&](int v) { return v >= 0 && v < vertices; })) {
        // Indices outside the vertices: the same count over sorted pairs.
        std::vector<std::pair<int, int>> sides(n);
        for (std::size_t i = 0; i < n; ++i) sides[i] = std::minmax(corners[i], other(i));
        std::sort(sides.begin(), sides.end());
        int open = 0;
        for (std::size_t i = 0, j = 0; i < n; i = j) {
            while (j < n && sides[j] == sides[i]) ++j;
            open += j - i == 1;
        }
        return open;
    }
    std::vector<int> start(std::size_t(vertices) + 1, 0), upper(n);
    for (std::size_t i = 0; i < n; ++i) ++start[std::size_t(std::min(corners[i], other(i))) + 1];
    for (int v = 0; v < vertices; ++v) start[std::size_t(v) + 1] += start[std::size_t(v)];
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [lo, hi] = std::minmax(corners[i], other(i));
        upper[std::size_t(fill[std::size_t(lo)]++)] = hi;
    }
    int open = 0;
    for (int v = 0; v < vertices; ++v) {
        int* const first = upper.data() + start[std::size_t(v)];
        int* const last = upper.data() + start[std::size_t(v) + 1];
        std::sort(first, last);
        for (int *i = first, *j = first; i != last; i = j) {
            while (j != last && *j == *i) ++j;
            open += j - i == 1;
        }
    }
    return open;
}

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
    const double radius = std::max(1e-6, 0.5 * double(box.getDiagonal()));
    vnLinear::Vector toEye{1, -1, 1};
    vnLinear::UnitVector up(0, 0, 1);
    if (view == "front") toEye = {0, -1, 0};
    if (view == "top") toEye = {0, 0, 1}, up = vnLinear::UnitVector(0, 1, 0);
    const double length = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);

    const double aspect = double(width) / height;
    const double halfAngle = std::min(fieldOfView / 2, std::atan(std::tan(fieldOfView / 2) * aspect));
    const double distance = radius / std::sin(halfAngle) * 1.15;
    const vnLinear::Point eye{centre.x + toEye.x / length * distance, centre.y + toEye.y / length * distance,
                              centre.z + toEye.z / length * distance};
    // Near and far around everything drawn: the model and its ground.
    const double groundHalfWidth = std::max(std::fabs(box.min[0]), std::fabs(box.max[0])) + 1;
    const double groundHalfDepth = std::max(std::fabs(box.min[1]), std::fabs(box.max[1])) + 1;
    const double gx = std::max(groundHalfWidth, std::fabs(centre.x)) + std::fabs(centre.x);
    const double gy = std::max(groundHalfDepth, std::fabs(centre.y)) + std::fabs(centre.y);
    const double reach = std::sqrt(gx * gx + gy * gy) + radius + std::fabs(centre.z);
    camera.setPerspective(vnGeom::Camera::PerspectiveParams(
        fieldOfView, aspect, std::max(distance - reach, distance * 0.01), distance + reach));
    camera.lookAt(centre, eye, up);
    return camera;
}

int weldWithinRounding(vnGeom::CompactMesh& mesh) {
    const int vertices = mesh.getNumVertices(), triangles = mesh.getNumTriangles();
    if (vertices == 0 || triangles == 0 || boundaryEdges(mesh) == 0) return 0;
    const float* p = mesh.getVertices();
    int* const corners = mesh.getTriangleIndices();
    for (int i = 0; i < 3 * triangles; ++i)
        if (corners[i] < 0 || corners[i] >= vertices) return 0;
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = p[a];
    for (int v = 1; v < vertices; ++v)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(p[3 * v + a]));
            hi[a] = std::max(hi[a], double(p[3 * v + a]));
        }
    const double tol =
        1e-8 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                         (hi[2] - lo[2]) * (hi[2] - lo[2]));
    if (!(tol > 0)) return 0;
    // Vertices by cell of side tol: two within tol lie in the same or
    // neighbouring cells.
    using Cell = std::array<long long, 3>;
    struct CellHash {
        std::size_t operator()(const Cell& c) const {
            return std::size_t(c[0] * 73856093LL ^ c[1] * 19349663LL ^ c[2] * 83492791LL);
        }
    };
    std::unordered_map<Cell, std::vector<int>, CellHash> cells;
    std::vector<Cell> cellOf(static_cast<std::size_t>(vertices));
    for (int v = 0; v < vertices; ++v) {
        for (int a = 0; a < 3; ++a)
            cellOf[std::size_t(v)][a] = (long long)std::floor((p[3 * v + a] - lo[a]) / tol);
        cells[cellOf[std::size_t(v)]].push_back(v);
    }
    std::vector<int> root(static_cast<std::size_t>(vertices));
    for (int v = 0; v < vertices; ++v) root[std::size_t(v)] = v;
    const auto find = [&root](int v) {
        while (root[std::size_t(v)] != v) v = root[std::size_t(v)] = root[std::size_t(root[std::size_t(v)])];
        return v;
    };
    int merged = 0;
    for (int v = 0; v < vertices; ++v) {
        const Cell& c = cellOf[std::size_t(v)];
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    const auto near = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
                    if (near == cells.end()) continue;
                    for (int w : near->second) {
                        if (w <= v) continue;
                        bool close = true;
                        for (int a = 0; a < 3; ++a)
                            close = close && std::fabs(double(p[3 * v + a]) - double(p[3 * w + a])) <= tol;
                        const int rv = find(v), rw = find(w);
                        if (!close || rv == rw) continue;
                        // The lower index stands for the group, whatever the order met.
                        root[std::size_t(std::max(rv, rw))] = std::min(rv, rw);
                        ++merged;
                    }
                }
    }
    if (merged == 0) return 0;
    // Triangles (and their normals, when the mesh has them) kept in order.
    const bool normals = mesh.hasTriangleNormals();
    int n = 0;
    for (int t = 0; t < triangles; ++t) {
        const int a = find(corners[3 * t]), b = find(corners[3 * t + 1]), c = find(corners[3 * t + 2]);
        if (a == b || b == c || a == c) continue;  // no area left
        corners[3 * n] = a, corners[3 * n + 1] = b, corners[3 * n + 2] = c;
        if (normals) mesh.getTriangleNormals()[n] = mesh.getTriangleNormals()[t];
        ++n;
    }
    mesh.setNumTriangles(n);
    return merged;
}

std::string ModelFaults::describe() const {
    std::string faults;
    const auto add = [&faults](const std::string& fault) { faults += (faults.empty() ? "" : ", ") + fault; };
    if (openEdges > 0) add("open (" + std::to_string(openEdges) + " boundary edges)");
    if (!manifold) add("not manifold");
    if (!oriented) add("inconsistently oriented");
    if (crossing) add("self-intersecting");
    return faults;
}

ModelFaults findModelFaults(vnGeom::CompactMesh& mesh, bool noCrossings) {
    ModelFaults faults;
    faults.openEdges = boundaryEdges(mesh);
    vnGeom::MeshCharacteristics facts(&mesh);
    faults.manifold = facts.isManifold();
    faults.oriented = facts.isOriented();
    faults.crossing = !noCrossings && !facts.hasNoSelfIntersections();
    return faults;
}

bool repairModel(vnGeom::CompactMesh& mesh, const ModelFaults& faults, const std::string& name,
                 std::string& problem, bool* mended) {
    std::string why;
    if (akDMA::repairImportedMesh(&mesh, mended, &why)) return true;
    problem = name + ": the model could not be repaired";
    if (faults.openEdges > 0)
        problem += " (an open surface with " + std::to_string(faults.openEdges) + " boundary edges)";
    problem += ": " + why;
    return false;
}

bool withinModelLimits(const vnGeom::CompactMesh& mesh, const std::string& path, std::string& problem) {
    const akSupport::Refusal why = akDMD::vertexRefusal(mesh);
    if (!why.empty()) problem = path + ": " + why.text();
    return why.empty();
}

bool prepareModelForCutting(vnGeom::CompactMesh& mesh, const std::string& name, bool& repaired,
                            std::string& problem) {
    repaired = false;
    weldWithinRounding(mesh);
    const ModelFaults faults = findModelFaults(mesh);
    if (faults.sound()) return true;
    if (!repairModel(mesh, faults, name, problem)) return false;
    repaired = true;
    return true;
}

}  // namespace akHost
