// The mesh preparation fuzz target's finds, replayed from its seed corpus
// (fuzz/corpus/MeshPrepareFuzz): soups of a few dozen triangles whose repair
// once took tens of seconds or minutes, or came back with triangles crossing
// or no volume, each now either refused with a data_error or prepared into a
// closed mesh of positive volume with no two triangles crossing. The fuzz
// run's -timeout is their time guard.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CorvelGeom/soup_bytes.h"

namespace prepare_fuzz_finds_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PrepareFuzzFinds, EachSeedIsRefusedOrPreparedIntoAClosedSolid) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    const fs::path seeds = fs::path(root) / "fuzz/corpus/MeshPrepareFuzz";
    int replayed = 0, slow = 0;
    for (const auto& entry : fs::directory_iterator(seeds)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        slow += name.rfind("slow-", 0) == 0;
        ++replayed;
        const std::vector<std::uint8_t> data = bytes_of(entry.path());
        const corvel::MyMesh soup = soup_bytes::decode(data.data(), data.size());
        corvel::MyMesh mesh;
        try {
            mesh = soup_bytes::prepared(soup);
        } catch (const corvel::data_error&) {
            continue;
        }
        const soup_bytes::Solid solid = soup_bytes::solid_of(mesh);
        const auto& points = solid.points;
        const auto& triangles = solid.triangles;
        ASSERT_FALSE(triangles.empty());
        const solid_checks::Edges edges = solid_checks::edges(triangles);
        EXPECT_EQ(edges.open + edges.overUsed + edges.clashing + edges.splitFans, 0);
        EXPECT_GT(solid_checks::volume(points, triangles), 0);
        EXPECT_TRUE(solid_checks::crossingPairs(points, triangles, 1).empty());
    }
    EXPECT_GE(slow, 2) << "the slow finds are seeds of the target";
    EXPECT_GE(replayed, slow);
}

}  // namespace
}  // namespace prepare_fuzz_finds_test
