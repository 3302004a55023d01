// The prepared meshes of fixed inputs, down to the bit: faster bookkeeping in
// the preparation and the self-intersection removal must leave every vertex
// where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include "mesh_fixtures.h"

namespace prepare_equality_test {
namespace {

using namespace corvel;
using namespace mesh_fixtures;

// Runs mesh preparation, or self-intersection removal alone, on fixed soups and compares vertex
// count, face count and a hash of the coordinates with recorded values. Each case builds its mesh,
// changes it in place and hands it to print, which sorts the vertices before hashing, so
// renumbering passes but a single changed bit does not. This hash wraps modulo 2^64 by design, and
// its start value is part of the recorded results.
std::uint64_t fnv(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct MeshPrint {
    std::size_t vertices, faces;
    std::uint64_t sorted;
    bool operator==(const MeshPrint&) const = default;
};

// Follows the layout of the expected entries below, so a failure shows both in the same form. The
// final std::dec matters because std::hex stays set on the stream.
std::ostream& operator<<(std::ostream& out, const MeshPrint& p) {
    return out << "{" << p.vertices << ", " << p.faces << ", 0x" << std::hex << p.sorted << "ull}"
               << std::dec;
}

MeshPrint print(const MyMesh& m) {
    std::vector<std::array<std::uint64_t, 3>> bits;
    for (auto v : m.vertices()) {
        const auto& p = m.point(v);
        std::array<std::uint64_t, 3> b;
        // Copying the raw bits, which needs three 8-byte coordinates per point, gives integers
        // that sort in a strict order and tell 0.0 from -0.0.
        std::memcpy(b.data(), p.data(), sizeof(b));
        bits.push_back(b);
    }
    std::sort(bits.begin(), bits.end());
    return {m.n_vertices(), m.n_faces(), fnv(bits.data(), bits.size() * sizeof(bits[0]))};
}

MyMesh repaired(const Soup& soup) {
    NonManifoldMesh nm(mesh_of_soup(soup), 1e-8, 1e-4);
    // Has to come before to_mesh, since a half-edge mesh cannot hold an edge shared by more than
    // two faces.
    nm.manifoldify(false);
    MyMesh m;
    nm.to_mesh(m, false);
    return m;
}

Soup tilted_torus() {
    Soup soup = torus_soup(1, 0.4, 24, 10);
    // Turns the torus by 0.3 radians about the x axis, then shifts it. The new point is complete
    // before p is overwritten, so the update in place is sound.
    const double c = std::cos(0.3), s = std::sin(0.3);
    for (auto& t : soup)
        for (auto& p : t) p = P(p[0], c * p[1] - s * p[2], s * p[1] + c * p[2]) + P(0.37, 0.21, 0.05);
    return soup;
}

void prepare(MyMesh& m) { prepare_mesh(m, 1e-6, 179.0, 1e-5, 1e-4); }

TEST(PrepareEqualityTest, FixturesPrepareToTheSameMeshes) {
    struct Case {
        const char* name;
        std::function<MyMesh()> make;
        std::function<void(MyMesh&)> run;
        MeshPrint expected;
    };
    // For a closed triangle mesh, vertices minus half the faces is the Euler characteristic, a
    // quick check on these counts: 98 - 96 = 2 for the grid cube, 693 - 693 = 0 for the prepared
    // tori.
    const Case cases[] = {
        {"inside-out grid cube",
         [] { return weld_exact(reversed(grid_cube_soup(4))); },
         prepare,
         {98, 192, 0x7e95c122a545a0a6ull}},
        {"cubes, one missing a side",
         [] {
             // Dropping two triangles leaves this cube open before it is joined to the whole one.
             Soup first = cube_soup();
             first.erase(first.begin(), first.begin() + 2);
             return repaired(joined(first, cube_soup(P(0.3, 0.4, 0.5))));
         },
         prepare,
         {27, 50, 0xe42163b00bb912a8ull}},
        {"two tori",
         [] { return repaired(joined(torus_soup(1, 0.4, 24, 10), tilted_torus())); },
         prepare,
         {693, 1386, 0x9619c9b1cedece7ull}},
        {"two cubes, removal alone",
         [] { return weld_exact(joined(cube_soup(), cube_soup(P(0.7, 0.2, 0.35)))); },
         [](MyMesh& m) { remove_self_intersections(m, 0, false); },
         {25, 46, 0xe7e9b0064e73fb43ull}},
        {"two tori, removal alone",
         [] { return repaired(joined(torus_soup(1, 0.4, 24, 10), tilted_torus())); },
         [](MyMesh& m) { remove_self_intersections(m, 0, true); },
         {505, 1010, 0x66e5baaa65274c78ull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m = c.make();
        c.run(m);
        EXPECT_EQ(print(m), c.expected);
    }
}

}  // namespace
}  // namespace prepare_equality_test
