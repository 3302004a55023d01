// The count of open edges the plans program checks before slicing, against
// a plain tally of every triangle side.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Host/akHostModel.h"

namespace {

// The index buffer is sized by setNumTriangles before it is fetched, and each std::copy returns
// the end of what it wrote, so the corners land as one flat run. Vertex coordinates are never set
// and indices are not checked against the vertex count: the edge count depends on indices alone.
vn::Reference<vnGeom::CompactMesh> meshOf(int vertices, const std::vector<std::array<int, 3>>& triangles) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(vertices));
    mesh->setNumTriangles(int(triangles.size()));
    int* corners = mesh->getTriangleIndices();
    for (const auto& t : triangles) corners = std::copy(t.begin(), t.end(), corners);
    return mesh;
}

// Each side is keyed with its smaller index first, so 0-1 and 1-0 are one entry, and only entries
// used exactly once count. The triangle 0, 0, 1 gives 0-0 once and 0-1 twice, so the tally is 1.
int tally(const std::vector<std::array<int, 3>>& triangles) {
    std::map<std::pair<int, int>, int> uses;
    for (const auto& t : triangles)
        for (int k = 0; k < 3; ++k) ++uses[std::minmax(t[k], t[(k + 1) % 3])];
    return int(std::count_if(uses.begin(), uses.end(), [](const auto& e) { return e.second == 1; }));
}

const std::vector<std::array<int, 3>> kTetrahedron = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};

TEST(ModelBoundaryEdges, CountsSidesNoOtherTriangleShares) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> triangles;
        int open;
    };
    // A side counts as open only when used once: three triangles on 0-1 leave that side out and
    // their two other sides each make 6.
    const Case cases[] = {
        {"closed tetrahedron", kTetrahedron, 0},
        {"one face missing", {kTetrahedron.begin(), kTetrahedron.end() - 1}, 3},
        {"single triangle", {{0, 1, 2}}, 3},
        {"a triangle twice, either way round", {{0, 1, 2}, {2, 1, 0}}, 0},
        {"three triangles on one side", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 6},
        {"two corners the same", {{0, 0, 1}}, 1},
        {"no triangles", {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(akHost::boundaryEdges(*meshOf(5, c.triangles)), c.open) << c.name;
}

// Indices over the whole int range, many repeated sides: the sort must
// keep every key apart that differs in any bit.
TEST(ModelBoundaryEdges, AgreesWithATallyOnRandomSoups) {
    std::mt19937 random(117);
    // Range 3 allows just ten different sides for 15000 uses, so nearly all repeat, while the last
    // range also brings in negative indices.
    for (const int range : {3, 40, 70000, 1 << 30}) {
        std::uniform_int_distribution<int> index(range == 1 << 30 ? -range : 0, range);
        std::vector<std::array<int, 3>> triangles(5000);
        for (auto& t : triangles) t = {index(random), index(random), index(random)};
        EXPECT_EQ(akHost::boundaryEdges(*meshOf(3, triangles)), tally(triangles)) << range;
    }
}

}  // namespace
