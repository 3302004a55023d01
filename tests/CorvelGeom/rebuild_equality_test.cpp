// The rebuilt meshes of fixed inputs, down to the bit: faster bookkeeping in
// the level sets behind rebuild_mesh must leave every vertex where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/levelset-3d.h"
#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "mesh_fixtures.h"

namespace rebuild_equality_test {
namespace {

using namespace corvel;
using namespace mesh_fixtures;

std::uint64_t fnv(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ull) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct MeshPrint {
    std::size_t vertices, faces;
    std::uint64_t ordered, sorted;
    bool operator==(const MeshPrint&) const = default;
};

// Points and face corners in the mesh's order, and the points sorted, so that
// a mere renumbering is told apart from moved vertices.
MeshPrint print(const MyMesh& m) {
    std::vector<std::array<double, 3>> points;
    for (auto v : m.vertices()) {
        const auto& p = m.point(v);
        points.push_back({p[0], p[1], p[2]});
    }
    std::vector<int> corners;
    for (auto f : m.faces())
        for (auto v : m.fv_range(f)) corners.push_back(v.idx());
    MeshPrint out{m.n_vertices(), m.n_faces(), 0, 0};
    out.ordered = fnv(corners.data(), corners.size() * sizeof(int),
                      fnv(points.data(), points.size() * sizeof(points[0])));
    std::vector<std::array<std::uint64_t, 3>> bits(points.size());
    std::memcpy(bits.data(), points.data(), points.size() * sizeof(points[0]));
    std::sort(bits.begin(), bits.end());
    out.sorted = fnv(bits.data(), bits.size() * sizeof(bits[0]));
    return out;
}

TEST(RebuildEqualityTest, FixturesRebuildToTheSameMeshes) {
    struct Case {
        const char* name;
        Soup soup;
        double offset, min_spacing;
        MeshPrint expected;
    } cases[] = {
        {"two-unit cube, one pass",
         cube_soup(P(0, 0, 0), 2),
         0.5,
         0.3,
         {1190, 2376, 0xb41e2074e8e488a3ull, 0xb440849ce19f0b26ull}},
        {"nested shells",
         joined(cube_soup(P(0, 0, 0), 3), reversed(cube_soup(P(1, 1, 1)))),
         0.5,
         0.0,
         {2702, 5400, 0x2d5a152d01e3e846ull, 0xe12451f883efd12full}},
        {"overlapping cubes",
         joined(cube_soup(P(0, 0, 0), 2), cube_soup(P(1, 0.5, 0.5), 2)),
         0.5,
         0.0,
         {2102, 4200, 0x438cec6f9e2c7b57ull, 0xc0d4af1acc0cf2b9ull}},
    };
    for (Case& c : cases) {
        MyMesh m = weld_exact(c.soup);
        // Every level set advances the shared origin jitter: start each case
        // from the program's first origin, whatever ran before.
        jitter_generator().seed(0u);
        testing::internal::CaptureStdout();
        rebuild_mesh(m, c.offset, c.min_spacing, 1.7976931348623157e308, false);
        testing::internal::GetCapturedStdout();
        const MeshPrint got = print(m);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace rebuild_equality_test
