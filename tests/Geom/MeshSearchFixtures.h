#pragma once

// Meshes for the strip, octree, self-intersection and picking tests: the
// vertex-to-triangle adjacency, STL files read and welded, meshes written by
// stlcmd into a temporary folder, random triangle soups and a pool scope.

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomSTL.h"

#include "Base/vnThreadPool.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace meshfixtures {

inline vn::Reference<vnGeom::MeshAdjTris> adjacencyOf(const vnGeom::CompactMesh& mesh) {
    vn::Reference<vnGeom::MeshAdjTris> adjacency(new vnGeom::MeshAdjTris);
    vnGeom::meshAdjTris(mesh, *adjacency);
    return adjacency;
}

// An STL file read and welded.
inline bool loadStl(const std::string& path, vnGeom::CompactMesh& mesh) {
    return vnGeom::readSTL(mesh, vnOS::Filename(vnString::IString(path.c_str())));
}

// A folder of its own under the system's temporary folder, removed with its files.
class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/vn-mesh-XXXXXX";
        if (mkdtemp(name)) mPath = name;
    }
    ~TempFolder() {
        if (!mPath.empty()) std::system(("rm -rf '" + mPath + "'").c_str());
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// Runs an stlcmd generator (its arguments fixed by the test) into folder and loads the result.
inline bool stlcmdMesh(const TempFolder& folder, const std::string& command, vnGeom::CompactMesh& mesh) {
    const std::string file = folder.path() + "/mesh.stl";
    if (std::system((command + " '" + file + "' > /dev/null 2>&1").c_str()) != 0) return false;
    return loadStl(file, mesh);
}

inline const char* openscadFile(const char* name) {
    static std::string path;
    path = std::string("/usr/share/openscad/testdata/scad/misc/") + name;
    return path.c_str();
}

// n triangles with corners spread over a cube of side size, sharing vertices at random.
inline void randomMesh(vnGeom::CompactMesh& mesh, int vertices, int triangles, unsigned seed,
                       float size = 10) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(0, size);
    std::uniform_int_distribution<int> pick(0, vertices - 1);
    std::vector<float> positions;
    for (int i = 0; i < 3 * vertices; ++i) positions.push_back(coordinate(random));
    std::vector<vnGeom::MeshTriangle> list;
    while (int(list.size()) < triangles) {
        const int a = pick(random);
        const int b = pick(random);
        const int c = pick(random);
        if (a != b && b != c && a != c) list.emplace_back(a, b, c);
    }
    mesh.setVertices(vertices, positions.data());
    mesh.setTriangles(triangles, list.data());
}

// Records a threaded pool of n (none for 0) for as long as it lives.
class PoolScope {
public:
    explicit PoolScope(int n) {
        if (n > 0) {
            mPool = std::make_unique<vnThread::Pool>(n);
            vnUtil::setThreadPool(mPool.get());
        }
    }
    ~PoolScope() { vnUtil::setThreadPool(nullptr); }

private:
    std::unique_ptr<vnThread::Pool> mPool;
};

// Appends other's vertices and triangles to mesh, each position first mapped by move.
template <class Move>
void appendMesh(vnGeom::CompactMesh& mesh, const vnGeom::CompactMesh& other, Move move) {
    const int v0 = mesh.getNumVertices();
    std::vector<float> positions(mesh.getVertices(), mesh.getVertices() + 3 * v0);
    for (int i = 0; i < other.getNumVertices(); ++i) {
        std::array<float, 3> p = {other.getVertices()[3 * i], other.getVertices()[3 * i + 1],
                                  other.getVertices()[3 * i + 2]};
        move(p);
        positions.insert(positions.end(), p.begin(), p.end());
    }
    std::vector<vnGeom::MeshTriangle> triangles(mesh.getTriangles(),
                                                mesh.getTriangles() + mesh.getNumTriangles());
    for (int i = 0; i < other.getNumTriangles(); ++i) {
        const vnGeom::MeshTriangle& t = other.getTriangles()[i];
        triangles.emplace_back(t.v[0] + v0, t.v[1] + v0, t.v[2] + v0);
    }
    mesh.setVertices(int(positions.size() / 3), positions.data());
    mesh.setTriangles(int(triangles.size()), triangles.data());
}

// Two tori linked like a chain: the second turned about x and moved along x by its outer radius.
inline bool linkedTori(const TempFolder& folder, int segments, int crossSegments, vnGeom::CompactMesh& mesh) {
    vnGeom::CompactMesh torus;
    const std::string command =
        "stl_torus -o 1 -i 0.4 -s " + std::to_string(segments) + " -c " + std::to_string(crossSegments);
    if (!stlcmdMesh(folder, command, torus)) return false;
    appendMesh(mesh, torus, [](std::array<float, 3>&) {});
    appendMesh(mesh, torus, [](std::array<float, 3>& p) { p = {p[0] + 1.0f, p[2], -p[1]}; });
    return true;
}

}  // namespace meshfixtures
