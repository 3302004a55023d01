#pragma once

// Small meshes and a modification listener for the mesh operation tests.

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshSelect.h"

#include "Base/vnOSMessageLog.h"
#include "Base/vnRTB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace meshtest {

inline void build(vnGeom::CompactMesh& mesh, const std::vector<float>& positions,
                  const std::vector<vnGeom::MeshTriangle>& triangles) {
    mesh.setVertices(int(positions.size() / 3), positions.data());
    mesh.setTriangles(int(triangles.size()), triangles.data());
}

// count points apart from each other, for meshes whose shape does not matter.
inline std::vector<float> grid(int count) {
    std::vector<float> p;
    for (int i = 0; i < count; ++i) p.insert(p.end(), {float(i), float(i * i % 7), float(i % 3)});
    return p;
}

using Tri = std::array<int, 3>;

inline std::vector<Tri> triangles(const vnGeom::CompactMesh& mesh) {
    std::vector<Tri> out;
    const vnGeom::MeshTriangle* t = mesh.getTriangles();
    for (int i = 0; t && i < mesh.getNumTriangles(); ++i) out.push_back({t[i].v[0], t[i].v[1], t[i].v[2]});
    return out;
}

inline std::vector<float> positions(const vnGeom::CompactMesh& mesh) {
    const float* p = mesh.getVertices();
    return p ? std::vector<float>(p, p + 3 * mesh.getNumVertices()) : std::vector<float>();
}

inline std::vector<int> remapEntries(const vnGeom::Remap* remap) {
    if (!remap) return {};
    return std::vector<int>(remap->map.readData(), remap->map.readData() + remap->size());
}

// Fills a sequence with the given runs.
inline void setSequence(vnGeom::MeshSequence& sequence, const std::vector<int>& indices,
                        const std::vector<int>& lengths) {
    sequence.setSizes(int(indices.size()), int(lengths.size()));
    std::copy(indices.begin(), indices.end(), sequence.indices.writeData());
    std::copy(lengths.begin(), lengths.end(), sequence.lengths.writeData());
}

// Counts the records a mesh delivers and copies the last one's remaps.
struct Listener {
    explicit Listener(vnGeom::CompactMesh& mesh) {
        vnRTB::connectMember(
            mesh.modifiedSignal,
            new vnRTB::FunctionArgMember<vnGeom::EntityModification&, Listener>(this, &Listener::onModified),
            client);
    }
    void onModified(vnGeom::EntityModification& record) {
        auto& m = static_cast<vnGeom::MeshModification&>(record);
        ++count;
        kind = m.getKind();
        vertexMap.clear();
        triangleMap.clear();
        if (m.getRemaps()) {
            vertexMap = remapEntries(m.getRemaps()->vertices);
            triangleMap = remapEntries(m.getRemaps()->triangles);
        }
    }

    vnRTB::Client client;
    int count = 0;
    int kind = -1;
    std::vector<int> vertexMap, triangleMap;
};

}  // namespace meshtest

#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace meshtest {

// Distinct positions under exact float equality, counted without sorting
// floats: −0 is +0, and every vertex with a NaN coordinate stands alone.
inline int exactWeldCount(const float* positions, std::size_t numVertices) {
    std::set<std::tuple<float, float, float>> seen;
    int nanCount = 0;
    for (std::size_t i = 0; i < numVertices; ++i) {
        const float* p = positions + 3 * i;
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            ++nanCount;
        else
            seen.insert({p[0] + 0.0f, p[1] + 0.0f, p[2] + 0.0f});
    }
    return int(seen.size()) + nanCount;
}

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
    TempDir() {
        static int serial = 0;
        path = std::filesystem::temp_directory_path() /
               ("meshops-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

// What the mesh debug channel writes to the console channel while `body`
// runs, read back from a log file.
template <class Body>
std::string meshDebugLog(Body&& body) {
    TempDir dir;
    const std::string path = dir.file("log.txt");
    vnOS::MessageChannel& console = vnOS::MessageLog::instance()[0];
    if (!console.open(vnString::IString(path.c_str()), false)) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    vnGeom::meshDebugChannel().enable(true);
    body();
    vnGeom::meshDebugChannel().enable(false);
    console.open(vnString::IString(L"/nonexistent-folder/x"), false);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Binary STL bytes for facets of nine floats each.
inline std::string binarySTL(const std::vector<float>& corners, const char* header = "binary") {
    std::string out(80, '\0');
    std::memcpy(&out[0], header, std::strlen(header));
    const std::uint32_t n = std::uint32_t(corners.size() / 9);
    out.append(reinterpret_cast<const char*>(&n), 4);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float normal[3] = {0, 0, 1};
        out.append(reinterpret_cast<const char*>(normal), 12);
        out.append(reinterpret_cast<const char*>(&corners[9 * i]), 36);
        out.append(2, '\0');
    }
    return out;
}

// The twelve facets of the unit cube, outward.
inline std::vector<float> cubeFacets() {
    const float p[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<float> out;
    for (const auto& t : f)
        for (int k : t) out.insert(out.end(), p[k], p[k] + 3);
    return out;
}

}  // namespace meshtest
