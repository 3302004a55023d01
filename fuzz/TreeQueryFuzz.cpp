// Tree queries: the box and segment queries of segment and point trees give
// exactly the leaves a brute-force scan of the primitives gives.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "FuzzSupport.h"

namespace {

using corvel::box_t;
using corvel::segment_t;
using v2 = corvel::vec_t<2, double>;

// Coordinates from the input, two bytes each: multiples of 1/64 up to 512 in
// magnitude, on which the segment intersection test is exact, so the tree
// must give exactly its answers. The box test still rounds (1 / direction),
// which is what the comparison watches.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool next(double& value) {
        if (at + 2 > size) return false;
        std::int16_t raw;
        std::memcpy(&raw, data + at, 2);
        at += 2;
        value = raw / 64.0;
        return true;
    }
    bool point(v2& p) {
        double x, y;
        if (!next(x) || !next(y)) return false;
        p = v2(x, y);
        return true;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

bool meets(const v2& lo, const v2& hi, const box_t<2, double>& q) {
    for (int i = 0; i < 2; ++i)
        if (lo[i] > q.max[i] || hi[i] < q.min[i]) return false;
    return true;
}

template <class Leaf>
std::vector<int> indices(const std::vector<const Leaf*>& leaves) {
    std::vector<int> out;
    for (const Leaf* leaf : leaves) out.push_back(leaf->index);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader(data, size);
    v2 q0, q1, r0, r1;
    if (!reader.point(q0) || !reader.point(q1) || !reader.point(r0) || !reader.point(r1)) return 0;
    std::vector<segment_t<2>> segments;
    std::vector<v2> points;
    for (v2 a, b; segments.size() < 64 && reader.point(a) && reader.point(b);) {
        segments.emplace_back(a, b);
        points.push_back(a);
    }
    const box_t<2, double> query(v2(std::min(q0[0], q1[0]), std::min(q0[1], q1[1])),
                                 v2(std::max(q0[0], q1[0]), std::max(q0[1], q1[1])));

    const corvel::abb_tree_t<2, 1> segmentTree(segments);
    const corvel::abb_tree_t<2, 0> pointTree(points);

    std::vector<int> expected;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const v2& a = segments[i][0];
        const v2& b = segments[i][1];
        if (meets(v2(std::min(a[0], b[0]), std::min(a[1], b[1])),
                  v2(std::max(a[0], b[0]), std::max(a[1], b[1])), query))
            expected.push_back(int(i));
    }
    std::vector<const corvel::abb_leaf_t<2, 1>*> segmentLeaves;
    segmentTree.intersect_box(query, segmentLeaves);
    VN_FUZZ_CHECK(indices(segmentLeaves) == expected);

    expected.clear();
    for (std::size_t i = 0; i < points.size(); ++i)
        if (meets(points[i], points[i], query)) expected.push_back(int(i));
    std::vector<const corvel::abb_leaf_t<2, 0>*> pointLeaves;
    pointTree.intersect_box(query, pointLeaves);
    VN_FUZZ_CHECK(indices(pointLeaves) == expected);

    // Segment query: the tree prunes no primitive the segment meets.
    if (!(r0 == r1)) {
        expected.clear();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            v2 crossing;
            if (corvel::intersect_segments(r0, r1, segments[i][0], segments[i][1], crossing) != 0)
                expected.push_back(int(i));
        }
        std::vector<corvel::ray_intersection_result_t<2>> hits;
        segmentTree.ray_intersection(r0, r1, hits);
        std::vector<int> found;
        for (const auto& hit : hits) found.push_back(hit.leaf->index);
        std::sort(found.begin(), found.end());
        VN_FUZZ_CHECK(found == expected);
    }
    return 0;
}
