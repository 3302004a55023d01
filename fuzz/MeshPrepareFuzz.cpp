// The road of every imported form: a triangle soup welded and repaired into
// a manifold half-edge mesh, then prepared for slicing. Any soup either ends
// with the library's data_error (or one of its kin) or as a non-empty,
// closed mesh with single fans at its vertices, positive volume and no two
// triangles crossing, as an independent pairwise check sees it.
//
// Input: see CorvelGeom/soup_bytes.h. libFuzzer's -timeout (scripts/run-fuzz,
// MeshPrepareFuzz.flags) holds each input to the time the largest repairs
// of a soup this size take: the repair's time is bounded by the soup's size,
// never by its triangles' shapes or by how far from the origin they lie.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "CorvelGeom/soup_bytes.h"
#include "FuzzSupport.h"
#include "support/solid_checks.h"

namespace {

const bool kQuietOpenMesh = [] {
    omerr().disable();
    omout().disable();
    return true;
}();

void check_prepared(const corvel::MyMesh& mesh) {
    const soup_bytes::Solid solid = soup_bytes::solid_of(mesh);
    const auto& points = solid.points;
    const auto& triangles = solid.triangles;
    VN_FUZZ_CHECK(!triangles.empty());
    const solid_checks::Edges edges = solid_checks::edges(triangles);
    if (edges.open || edges.overUsed || edges.clashing || edges.splitFans)
        std::fprintf(stderr, "open %d, over-used %d, clashing %d, split fans %d\n", edges.open,
                     edges.overUsed, edges.clashing, edges.splitFans);
    VN_FUZZ_CHECK(edges.open == 0 && edges.overUsed == 0 && edges.clashing == 0 && edges.splitFans == 0);
    VN_FUZZ_CHECK(solid_checks::volume(points, triangles) > 0);
    const auto crossing = solid_checks::crossingPairs(points, triangles, 1);
    if (!crossing.empty()) {
        std::fprintf(stderr, "triangles %d and %d cross\n", crossing[0].first, crossing[0].second);
        for (int t : {crossing[0].first, crossing[0].second}) {
            for (int v : triangles[t])
                std::fprintf(stderr, "  %d (%.17g %.17g %.17g)\n", v, points[v][0], points[v][1],
                             points[v][2]);
            std::fprintf(stderr, "--\n");
        }
        std::fprintf(stderr, "faces %zu\n", triangles.size());
    }
    VN_FUZZ_CHECK(crossing.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + 9 || size > 1 + 9 * soup_bytes::kMaxSoupTriangles) return 0;
    const corvel::MyMesh soup = soup_bytes::decode(data, size);
    corvel::MyMesh mesh;
    try {
        mesh = soup_bytes::prepared(soup);
    } catch (const corvel::data_error&) {
        return 0;
    }
    check_prepared(mesh);
    return 0;
}
