/*
 * Checks an octree over points, the walk over its leaves and the sorting of triangles into its
 * voxels against slow but simple references. A typical test takes the bounding box of its points
 * with boxOfPoints, hands both to the octree, and lets collectLeaves descend from the root to list
 * the leaves with their boxes. Leaf numbers tie the parts together: they identify leaves in the
 * walk and index the triangle lists of the partition. Two smaller tests pin the octant order for a
 * direction and the index lists that hold a partition.
 */
#include "Geom/vnGeomOctree.h"

#include "Geom/MeshSearchFixtures.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomTriangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

using vnGeom::BoundingBox;
using vnGeom::Octree;

namespace {

// Grows a default box point by point, which works because that box starts out invalid, with bounds
// that the first point replaces. With no points it stays invalid. The loop tests i + 2 < size
// rather than i < size - 2, since the unsigned subtraction would wrap for an empty vector.
BoundingBox boxOfPoints(const std::vector<float>& points) {
    BoundingBox box;
    for (std::size_t i = 0; i + 2 < points.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], points[i + std::size_t(k)]);
            box.max[k] = std::max(box.max[k], points[i + std::size_t(k)]);
        }
    return box;
}

// The node is borrowed from the octree, so a Leaf must not outlive it.
struct Leaf {
    BoundingBox box;
    const Octree::Node* node;
};

// Every leaf with its box, by brute force over the tree; also counts the splits.
void collectLeaves(const Octree::Node* node, const BoundingBox& box, std::vector<Leaf>& leaves, int& splits) {
    if (node->leaf) {
        leaves.push_back({box, node});
        return;
    }
    ++splits;
    // Children may be null when empty ones are not kept; those add neither a leaf nor a split.
    // Nodes store no box that is read here, so it is derived again at each level.
    for (int o = 0; o < 8; ++o)
        if (node->children[o]) collectLeaves(node->children[o], Octree::childBox(box, o), leaves, splits);
}

// The standard fixes the output of mt19937 but not the algorithm of uniform_real_distribution, so
// the same seed may give other points with another standard library. Tests should assert
// properties of the tree, not particular coordinates.
std::vector<float> randomPoints(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-5, 5);
    std::vector<float> points(std::size_t(3 * n));
    for (float& p : points) p = coordinate(random);
    return points;
}

// The bounds are closed: a point on a face shared by two leaves passes for either of them, so the
// test does not depend on which side the octree puts it.
bool inside(const BoundingBox& box, const float* p) {
    for (int k = 0; k < 3; ++k)
        if (p[k] < box.min[k] || p[k] > box.max[k]) return false;
    return true;
}

}  // namespace

TEST(Octree, SmallCountsAndCoincidentPoints) {
    struct Case {
        const char* name;
        std::vector<float> points;
        int nodes, leaves, depth;
    };
    std::vector<float> sixteen = randomPoints(16, 1);
    std::vector<float> identical;
    for (int i = 0; i < 100; ++i) identical.insert(identical.end(), {1, 1, 1});
    // Up to 16 points stay in the root. The 100 identical points exceed that limit, but their box
    // has no extent and further splitting could not separate them: one split with one leaf below
    // it is expected, 2 nodes at depth 2, although empty children are to be kept.
    const Case cases[] = {
        {"no points", {}, 1, 1, 1},
        {"one point", {2, 3, 4}, 1, 1, 1},
        {"16 points", sixteen, 1, 1, 1},
        {"100 identical points", identical, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.points.size() / 3);
        vn::Reference<Octree> octree(new Octree(n, c.points.data(), boxOfPoints(c.points), true, 16));
        EXPECT_EQ(octree->getNodeCount(), c.nodes);
        EXPECT_EQ(octree->getLeafCount(), c.leaves);
        EXPECT_EQ(octree->getMaxDepth(), c.depth);
    }
    // The empty box is not widened.
    vn::Reference<Octree> empty(new Octree(0, nullptr, BoundingBox(), true, 16));
    EXPECT_FALSE(empty->getBox().isValid());
}

TEST(Octree, FlatMeshIsWidenedAroundItsPlane) {
    std::vector<float> points = randomPoints(400, 2);
    // Setting each z to 3 gives a box without thickness, which the octree is expected to widen to
    // a thousandth of the largest extent. For an extent near 10 that is about 0.01 in all, half on
    // either side of 3.
    for (std::size_t i = 2; i < points.size(); i += 3) points[i] = 3;
    const BoundingBox box = boxOfPoints(points);
    vn::Reference<Octree> octree(new Octree(400, points.data(), box, true, 16));
    const float maxExtent = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
    // Within the float rounding of the bounds at 3.
    EXPECT_NEAR(octree->getBox().max[2] - octree->getBox().min[2], maxExtent / 1000, 1e-6);
    EXPECT_FLOAT_EQ((octree->getBox().max[2] + octree->getBox().min[2]) / 2, 3);
    // One split with kept empty children gives exactly 8 leaves, so more than 8 shows that the
    // tree went on splitting.
    EXPECT_GT(octree->getLeafCount(), 8);
}

// Leaves tile the points: numbers 0..leafCount-1, each point in one leaf's
// range and inside that leaf's box, and with kept empty children every split
// adds seven leaves.
TEST(Octree, LeavesAreNumberedDenselyAndHoldTheirPoints) {
    for (bool keepEmpty : {true, false}) {
        for (int n : {17, 500, 5000}) {
            SCOPED_TRACE(testing::Message() << "keepEmpty " << keepEmpty << " n " << n);
            std::vector<float> points = randomPoints(n, unsigned(n));
            // A dense cluster forces deeper levels in one corner.
            for (int i = 0; i < n / 4; ++i) points[std::size_t(3 * i)] = 4.9f + 0.0001f * float(i % 7);
            vn::Reference<Octree> octree(new Octree(n, points.data(), boxOfPoints(points), keepEmpty, 8));
            std::vector<Leaf> leaves;
            int splits = 0;
            collectLeaves(octree->getRoot(), octree->getBox(), leaves, splits);
            ASSERT_EQ(int(leaves.size()), octree->getLeafCount());
            std::vector<int> numbers;
            // Counts how often each point turns up in a leaf range. Requiring n entries equal to 1
            // rejects both a lost point and one listed twice, which a plain total could let cancel
            // out.
            std::vector<int> seen(std::size_t(n), 0);
            for (const Leaf& leaf : leaves) {
                numbers.push_back(leaf.node->range.leafNumber);
                for (int k = leaf.node->range.begin; k < leaf.node->range.end; ++k) {
                    const int p = octree->getIndices()[k];
                    ++seen[std::size_t(p)];
                    EXPECT_TRUE(inside(leaf.box, &points[std::size_t(3 * p)]));
                }
            }
            std::sort(numbers.begin(), numbers.end());
            // After sorting, the numbers equal their positions only if they run from 0 without
            // gaps or duplicates.
            for (int i = 0; i < int(numbers.size()); ++i) ASSERT_EQ(numbers[std::size_t(i)], i);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
            if (keepEmpty) {
                // A split turns one leaf into eight: 1 leaf, then 8 after one split, 15 after two.
                EXPECT_EQ(octree->getLeafCount(), 1 + 7 * splits);
            }
            EXPECT_EQ(octree->getNodeCount(), int(leaves.size()) + splits);
        }
    }
}

TEST(Octree, OctantOrder) {
    struct Case {
        double direction[3];
        int order[8];
    };
    // Bit 0 of an octant number selects the upper half in x, bit 1 in y and bit 2 in z. Along +x
    // the even octants therefore come first; along -z octants 4 to 7 do. Octants that tie keep
    // ascending order. For (1, 2, 4) the projection of an octant equals its number, 3 giving 1 +
    // 2, so the order is the identity.
    const Case cases[] = {
        {{1, 0, 0}, {0, 2, 4, 6, 1, 3, 5, 7}},
        {{0, 0, -1}, {4, 5, 6, 7, 0, 1, 2, 3}},
        {{1, 2, 4}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        int order[8];
        vnGeom::octantOrder(c.direction, order);
        EXPECT_TRUE(std::equal(order, order + 8, c.order));
    }
}

TEST(IndexLists, BuildFromPairsAndInvert) {
    vnGeom::IndexLists lists;
    // Each pair is a list number and an item: list 0 gets 2 and 5, list 1 gets 5. Items are stored
    // list after list, in input order within a list, hence 2, 5, 5.
    const int pairs[] = {1, 5, 0, 2, 0, 5};
    lists.buildFromPairs(2, 3, pairs);
    ASSERT_EQ(lists.getNumLists(), 2);
    EXPECT_EQ(std::vector<int>(lists.items.readData(), lists.items.readData() + 3),
              (std::vector<int>{2, 5, 5}));

    vnGeom::IndexLists inverted;
    // Turns items into list numbers: 5 occurs in lists 0 and 1, so list 5 of the result holds 0
    // and 1. The 6 asks for a list for each value 0 to 5, including values that never occur.
    inverted.invert(6, lists);
    ASSERT_EQ(inverted.getNumLists(), 6);
    auto list = [](const vnGeom::IndexLists& l, int i) {
        return std::vector<int>(l.items.readData() + l.listBegin(i), l.items.readData() + l.listEnd(i));
    };
    for (int x : {0, 1, 3, 4}) EXPECT_TRUE(list(inverted, x).empty());
    EXPECT_EQ(list(inverted, 2), (std::vector<int>{0}));
    EXPECT_EQ(list(inverted, 5), (std::vector<int>{0, 1}));

    // Inverting into the source itself reads the source first.
    lists.invert(6, lists);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(list(lists, x), list(inverted, x));
}

// The walk yields exactly the leaves whose boxes meet the query, each once;
// a query touching the root box's face still finds the leaves on that face.
TEST(Octree, LeafWalkMatchesBruteForce) {
    const int n = 3000;
    std::vector<float> points = randomPoints(n, 7);
    for (bool keepEmpty : {true, false}) {
        vn::Reference<Octree> octree(new Octree(n, points.data(), boxOfPoints(points), keepEmpty, 16));
        std::vector<Leaf> leaves;
        int splits = 0;
        collectLeaves(octree->getRoot(), octree->getBox(), leaves, splits);
        // One walk serves all queries, so reset must clear whatever the previous query left
        // behind.
        std::unique_ptr<vnGeom::OctreeIntersect> walk(vnGeom::OctreeIntersect::create(octree.get()));

        std::mt19937 random(11);
        // Corners range over -7 to 7 while the points lie within -5 to 5, so queries can stick out
        // of the tree or miss it altogether.
        std::uniform_real_distribution<float> coordinate(-7, 7);
        std::uniform_real_distribution<float> extent(0, 3);
        std::vector<BoundingBox> queries;
        for (int q = 0; q < 200; ++q) {
            BoundingBox box;
            for (int k = 0; k < 3; ++k) {
                box.min[k] = coordinate(random);
                box.max[k] = box.min[k] + extent(random);
            }
            queries.push_back(box);
        }
        BoundingBox face = octree->getBox();
        // This query starts at the upper x face of the root box and extends away from it, so the
        // two share only that plane.
        face.min[0] = face.max[0];
        face.max[0] += 1;
        queries.push_back(face);
        queries.push_back(octree->getBox());

        for (const BoundingBox& query : queries) {
            // A multiset keeps repeats, so a leaf visited twice makes the comparison fail; the
            // order of the walk does not matter.
            std::multiset<int> expected;
            for (const Leaf& leaf : leaves)
                if (leaf.box.intersects(query)) expected.insert(leaf.node->range.leafNumber);
            std::multiset<int> found;
            for (walk->reset(query); walk->isValid(); walk->next()) {
                vnGeom::OctreeIntersect::Entry entry;
                walk->current(entry);
                ASSERT_TRUE(entry.node->leaf);
                found.insert(entry.node->range.leafNumber);
            }
            ASSERT_EQ(found, expected);
        }
    }
}

// Each triangle is listed, ascending, in exactly the voxels a brute-force
// triangle-box test selects, whatever the pool. The flat mesh lies on the
// face between two layers of voxels and is listed in both.
TEST(ThreadedOctreeTris, PartitionMatchesBruteForce) {
    struct Case {
        const char* name;
        int vertices, triangles;
        bool flat;
    };
    const Case cases[] = {{"random", 600, 1500, false}, {"flat", 400, 900, true}, {"few", 5, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vnGeom::CompactMesh mesh;
        meshfixtures::randomMesh(mesh, c.vertices, c.triangles, 5, 10);
        if (c.flat)
            for (int i = 0; i < c.vertices; ++i) mesh.getVertices()[3 * i + 2] = 2;
        // The copy must follow the flattening above, because both the octree and the brute-force
        // test read it.
        const std::vector<float> points(mesh.getVertices(), mesh.getVertices() + 3 * c.vertices);
        vn::Reference<Octree> octree(new Octree(c.vertices, points.data(), boxOfPoints(points), true, 16));
        std::vector<Leaf> leaves;
        int splits = 0;
        collectLeaves(octree->getRoot(), octree->getBox(), leaves, splits);

        std::vector<std::vector<int>> expected(std::size_t(octree->getLeafCount()));
        // Triangles are tried in ascending order for each leaf, so the expected lists come out
        // sorted and can be compared directly.
        for (const Leaf& leaf : leaves)
            for (int i = 0; i < c.triangles; ++i) {
                const vnGeom::MeshTriangle& t = mesh.getTriangles()[i];
                if (vnGeom::triangleBoxOverlap(leaf.box, &points[std::size_t(3 * t.v[0])],
                                               &points[std::size_t(3 * t.v[1])],
                                               &points[std::size_t(3 * t.v[2])]))
                    expected[std::size_t(leaf.node->range.leafNumber)].push_back(i);
            }
        // The flat mesh gets a box widened evenly around z = 2, so the first split puts a face
        // exactly there. Finding a filled leaf that starts at 2 proves that the shared-face case
        // really occurs.
        if (c.flat) {
            int onBothSides = 0;
            for (const Leaf& leaf : leaves)
                if (leaf.box.min[2] == 2 && !expected[std::size_t(leaf.node->range.leafNumber)].empty())
                    ++onBothSides;
            EXPECT_GT(onBothSides, 0);
        }

        // The same expected lists apply to both pool sizes, so the order in which work finishes
        // must not show in the result.
        for (int poolSize : {0, 4}) {
            SCOPED_TRACE(poolSize);
            meshfixtures::PoolScope pool(poolSize);
            vn::Reference<vnGeom::OctreeTris> partition(new vnGeom::OctreeTris);
            vnGeom::OctreeTris::partition(&mesh, octree.get(), partition.get());
            const vnGeom::IndexLists& lists = partition->getLists();
            ASSERT_EQ(lists.getNumLists(), octree->getLeafCount());
            for (int v = 0; v < lists.getNumLists(); ++v)
                ASSERT_EQ(std::vector<int>(lists.items.readData() + lists.listBegin(v),
                                           lists.items.readData() + lists.listEnd(v)),
                          expected[std::size_t(v)])
                    << "voxel " << v;
        }
    }
}
