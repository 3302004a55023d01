/*
 * Builds an octree over a point set, walks its leaves against a query box, and assigns triangles
 * to the leaves they touch. The build permutes one index array in place, so that a node stands for
 * a contiguous range of it. Build and walk both derive a node's box from its parent's on the way
 * down, and so agree on the voxels. The triangle partition gives each thread its own walk and its
 * own list of leaf and triangle pairs, which are then joined and grouped by leaf number.
 */
#include "Geom/vnGeomOctree.h"

#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomTriangle.h"

#include "Base/vnOSAllocator.h"
#include "Base/vnOSMessageLog.h"
#include "Base/vnOSSystem.h"
#include "Base/vnThreadedAlg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numeric>

namespace vnGeom {

// IndexLists --------------------------------------------------------------------

void IndexLists::resize(int numLists, int numItems) {
    // One start offset per list, with no closing entry; the items of all lists lie in one array.
    offsets.resize(numLists);
    items.resize(numItems);
}

void IndexLists::swap(IndexLists& other) {
    offsets.swap(other.offsets);
    items.swap(other.items);
}

// A counting sort that keeps the order of the pairs within each list. Pairs (1,7), (0,5), (1,9)
// over two lists give counts 1 and 2, offsets 0 and 1, and items 5 7 9. List numbers must lie in
// [0, numLists), as they index the arrays unchecked.
void IndexLists::buildFromPairs(int numLists, int numPairs, const int* pairs) {
    // Built aside so that pairs may lie in our own arrays.
    IndexLists built;
    built.resize(numLists, numPairs);
    int* offset = built.offsets.writeData();
    int* item = built.items.writeData();
    if (offset) std::fill(offset, offset + numLists, 0);
    for (int p = 0; p < numPairs; ++p) ++offset[pairs[2 * p]];
    int sum = 0;
    for (int i = 0; i < numLists; ++i) {
        const int count = offset[i];
        offset[i] = sum;
        sum += count;
    }
    // The write positions advance while items are placed, so they need a copy; offsets must keep
    // the list starts.
    std::vector<int> fill(offset, offset + numLists);
    for (int p = 0; p < numPairs; ++p) item[fill[std::size_t(pairs[2 * p])]++] = pairs[2 * p + 1];
    swap(built);
}

// The items of source become the list numbers and must lie in [0, numLists). Lists {2,0} and {2}
// invert to {0}, {} and {0,1}. Source lists are visited in ascending order, so each result is
// ascending.
void IndexLists::invert(int numLists, const IndexLists& source) {
    IndexLists built;
    built.resize(numLists, source.getNumItems());
    int* offset = built.offsets.writeData();
    int* item = built.items.writeData();
    const int* from = source.items.readData();
    if (offset) std::fill(offset, offset + numLists, 0);
    for (int k = 0; k < source.getNumItems(); ++k) ++offset[from[k]];
    int sum = 0;
    for (int x = 0; x < numLists; ++x) {
        const int count = offset[x];
        offset[x] = sum;
        sum += count;
    }
    std::vector<int> fill(offset, offset + numLists);
    for (int i = 0; i < source.getNumLists(); ++i)
        for (int k = source.listBegin(i); k < source.listEnd(i); ++k) item[fill[std::size_t(from[k])]++] = i;
    swap(built);
}

// Octree ------------------------------------------------------------------------

struct Octree::Scratch {
    explicit Scratch(int n) : codes(std::size_t(n)), reorder(std::size_t(n)) {}
    // Numbers given up by leaves that were split. Reusing them keeps the leaf numbers dense, which
    // lets them index arrays.
    std::vector<int> freeNumbers;
    // codes and reorder are indexed by position in mIndices. Recursive calls can share them,
    // because a node is done with its range before its children are split.
    std::vector<int> codes;
    std::vector<int> reorder;
    int counter = 0;
};

namespace {

// Whether v lies beyond the float next to first in v's direction.
bool differs(float first, float v) {
    // Points one representable step apart therefore count as coincident. A NaN on either side
    // answers false.
    if (v > first) return v > std::nextafterf(first, v);
    if (v < first) return v < std::nextafterf(first, v);
    return false;
}

}  // namespace

Octree::Octree(int n, const float* points, const BoundingBox& box, bool keepEmptyChildren, int pointsPerLeaf)
    : mBox(box),
      mNodes(nullptr),
      mIndices(nullptr),
      mPoints(points),
      mPointsPerLeaf(pointsPerLeaf),
      mNumPoints(std::max(n, 0)),
      mKeepEmptyChildren(keepEmptyChildren) {
    // A negative count is treated as no points. The depth limit below is twice the base-8
    // logarithm of n, rounded up: 1000 points give 2 · 3.32 = 6.64, so 7.
    n = mNumPoints;
    // ln of 0 or 1 gives no depth at all.
    const int limit = n > 1 ? int(std::ceil(2.0 * std::log(double(n)) / std::log(8.0))) : 0;

    // Widen flat or point-like boxes; an empty box stays as it is.
    if (mBox.isValid()) {
        float maxExtent = 0;
        for (int k = 0; k < 3; ++k) maxExtent = std::max(maxExtent, mBox.max[k] - mBox.min[k]);
        // A box of 10 × 10 × 0 gets a depth of 0.01 around its plane. The second term keeps a
        // nearly point-sized box from being halved below the smallest normal float within the
        // depth limit.
        const float m = std::max(maxExtent / 1000.0f, float(std::ldexp(double(FLT_MIN), limit + 1)));
        for (int k = 0; k < 3; ++k) {
            if (mBox.max[k] - mBox.min[k] < m) {
                const float c = (mBox.min[k] + mBox.max[k]) / 2;
                mBox.min[k] = c - m / 2;
                mBox.max[k] = c + m / 2;
            }
        }
    }

    mIndices = new int[std::size_t(n) + 1];
    std::iota(mIndices, mIndices + n, 0);
    mNodes = new vnOS::FSAllocator(std::uint32_t(sizeof(Node)), 8192);
    vnOS::StopWatch watch;
    watch.start();
    Scratch scratch(n);
    // The root starts as a leaf over all points and is split only if it holds more than
    // mPointsPerLeaf.
    mRoot = newLeaf(0, n, scratch);
    if (mPointsPerLeaf < n) mMaxDepth = subdivide(mRoot, mBox, 2, limit, scratch);
    mBuildSeconds = watch.stop();
    mLeafCount = scratch.counter;
    // The points are borrowed for the build alone; the finished tree holds indices and no longer
    // refers to the caller's array.
    mPoints = nullptr;
    meshDebugChannel().print(
        "Octree: vertices(%d) vertsPerLeaf(%d) numNodes(%d)\n        maxDepth(%d): %f s\n", n, mPointsPerLeaf,
        mNodeCount, mMaxDepth, mBuildSeconds);
}

Octree::~Octree() {
    delete mNodes;
    delete[] mIndices;
}

BoundingBox Octree::childBox(const BoundingBox& box, int octant) {
    BoundingBox child;
    for (int k = 0; k < 3; ++k) {
        // Bit k of the octant selects the upper half on axis k, so octant 5 is upper in x and z
        // and lower in y. subdivide classifies points by the same midpoint; the two must stay
        // alike, or points would lie outside their leaf's box.
        const float c = (box.min[k] + box.max[k]) / 2;
        if (octant & (1 << k)) {
            child.min[k] = c;
            child.max[k] = box.max[k];
        } else {
            child.min[k] = box.min[k];
            child.max[k] = c;
        }
    }
    return child;
}

Octree::Node* Octree::newLeaf(int begin, int end, Scratch& scratch) {
    // The allocator's memory is used as it comes, without a constructor, so the fields of a leaf
    // must be set here.
    Node* node = static_cast<Node*>(mNodes->allocate());
    ++mNodeCount;
    node->leaf = true;
    node->range.begin = begin;
    node->range.end = end;
    if (!scratch.freeNumbers.empty()) {
        node->range.leafNumber = scratch.freeNumbers.back();
        scratch.freeNumbers.pop_back();
    } else {
        node->range.leafNumber = scratch.counter++;
    }
    return node;
}

// level is the depth of the children created here, with the root at 1. The result is the greatest
// depth reached below node.
int Octree::subdivide(Node* node, const BoundingBox& box, int level, int limit, Scratch& scratch) {
    float c[3];
    bool degenerate = false;
    for (int k = 0; k < 3; ++k) {
        c[k] = (box.min[k] + box.max[k]) / 2;
        // With no extent on some axis, empty octants are left out even when mKeepEmptyChildren is
        // set.
        if (box.min[k] == box.max[k]) degenerate = true;
    }
    const int begin = node->range.begin;
    const int end = node->range.end;
    int count[8] = {};
    for (int k = begin; k < end; ++k) {
        const float* p = mPoints + 3 * std::size_t(mIndices[k]);
        // A point on the dividing plane goes to the upper side, and a NaN coordinate to the lower
        // one.
        const int code = int(p[0] >= c[0]) + 2 * int(p[1] >= c[1]) + 4 * int(p[2] >= c[2]);
        scratch.codes[std::size_t(k)] = code;
        ++count[code];
    }
    int start[9];
    // Octant o gets [start[o], start[o + 1]). With begin 10 and counts 3, 0, 2 the starts are 10,
    // 13, 13, 15, so octant 1 is empty.
    start[0] = begin;
    for (int o = 0; o < 8; ++o) start[o + 1] = start[o] + count[o];

    // The first child created takes this number over at once.
    scratch.freeNumbers.push_back(node->range.leafNumber);
    node->leaf = false;
    for (int o = 0; o < 8; ++o) {
        const bool empty = start[o] == start[o + 1];
        const bool create = degenerate ? !empty : (!empty || mKeepEmptyChildren);
        node->children[o] = create ? newLeaf(start[o], start[o + 1], scratch) : nullptr;
    }

    // Counting sort of the range by octant, stable within an octant.
    int fill[8];
    std::copy(start, start + 8, fill);
    for (int k = begin; k < end; ++k)
        scratch.reorder[std::size_t(fill[scratch.codes[std::size_t(k)]]++)] = mIndices[k];
    std::copy(scratch.reorder.begin() + begin, scratch.reorder.begin() + end, mIndices + begin);

    int result = level;
    for (int o = 0; o < 8; ++o) {
        Node* child = node->children[o];
        if (!child || level > limit || child->range.end - child->range.begin <= mPointsPerLeaf) continue;
        // Splitting cannot separate coinciding points, and would only add levels until the limit
        // is reached. Such a leaf may hold more than mPointsPerLeaf.
        const float* first = mPoints + 3 * std::size_t(mIndices[child->range.begin]);
        bool coincide = true;
        for (int k = child->range.begin + 1; k < child->range.end && coincide; ++k) {
            const float* p = mPoints + 3 * std::size_t(mIndices[k]);
            for (int a = 0; a < 3; ++a)
                if (differs(first[a], p[a])) coincide = false;
        }
        if (coincide) continue;
        result = std::max(result, subdivide(child, childBox(box, o), level + 1, limit, scratch));
    }
    return result;
}

// Octant order and the leaf walk -----------------------------------------------

void octantOrder(const double* direction, int* order) {
    double key[8];
    for (int o = 0; o < 8; ++o) {
        key[o] = 0;
        // The key is the dot product of the direction with the octant's corner signs, so octants
        // come in the order in which the direction meets them. For (1,0,0) the even octants get −1
        // and the odd ones +1; the stable sort then gives 0 2 4 6 1 3 5 7.
        for (int k = 0; k < 3; ++k) key[o] += (o & (1 << k)) ? direction[k] : -direction[k];
        order[o] = o;
    }
    std::stable_sort(order, order + 8, [&key](int a, int b) { return key[a] < key[b]; });
}

OctreeIntersectBase<BoundingBox>::OctreeIntersectBase(const Octree* octree) : mOctree(octree) {
    // Going down a level replaces one entry by at most eight, so this reserve covers the depth of
    // the tree.
    mStack.reserve(std::size_t(8 * std::max(octree->getMaxDepth(), 1)));
    const double lowerXFirst[3] = {1, 0, 0};
    octantOrder(lowerXFirst, mOrder);
}

void OctreeIntersectBase<BoundingBox>::reset(const BoundingBox& query) {
    mQuery = query;
    mStack.clear();
    if (mOctree->getRoot() && mOctree->getBox().intersects(mQuery)) {
        mStack.push_back({mOctree->getBox(), mOctree->getRoot()});
        // An inner root is expanded straight away, so after reset the top of the stack is a leaf
        // or the stack is empty. A root that is itself a leaf stays as the first result.
        if (!mStack.back().node->leaf) next();
    }
}

void OctreeIntersectBase<BoundingBox>::next() {
    // Drops the leaf visited last. After reset with an inner root there is none, and the walk just
    // descends.
    if (!mStack.empty() && mStack.back().node->leaf) mStack.pop_back();
    descend();
}

void OctreeIntersectBase<BoundingBox>::descend() {
    while (!mStack.empty()) {
        if (mStack.back().node->leaf) return;
        // Copied, because the pop and the pushes below overwrite or move the stack entry.
        const Entry top = mStack.back();
        mStack.pop_back();
        // Pushed in reverse, so that the first octant in mOrder ends on top and is visited first.
        for (int i = 7; i >= 0; --i) {
            const int o = mOrder[i];
            const Octree::Node* child = top.node->children[o];
            if (!child) continue;
            const BoundingBox box = Octree::childBox(top.box, o);
            if (box.intersects(mQuery)) mStack.push_back({box, child});
        }
    }
}

// Triangle partition ------------------------------------------------------------

namespace {

class TriPartitionAlg : public vnUtil::ThreadedAlg {
public:
    TriPartitionAlg(const Octree* o, const float* v, const MeshTriangle* t, int n)
        : octree(o), vertices(v), triangles(t), numTriangles(n) {}

    void prepare(int numThreads) override {
        // One slot per thread, sized before the workers start; a thread writes only to its own.
        pairs.assign(std::size_t(numThreads), std::vector<int>());
        shortcuts.assign(std::size_t(numThreads), 0);
    }

    void threadFunc(int thread, int numThreads) override {
        const int q = numTriangles / numThreads;
        const int r = numTriangles % numThreads;
        // Ranges are contiguous and ascend with the thread number, so joining the lists in thread
        // order leaves the triangles ascending.
        const int begin = thread * q + std::min(thread, r);
        const int end = (thread + 1) * q + std::min(thread + 1, r);
        std::vector<int>& out = pairs[std::size_t(thread)];
        // Room for two leaves per triangle, at two ints per pair.
        out.reserve(2 * (2 * std::size_t(numTriangles) / std::size_t(numThreads)));
        std::unique_ptr<OctreeIntersect> walk(OctreeIntersect::create(octree));
        OctreeIntersect::Entry last;
        for (int k = 0; k < 3; ++k) last.box.min[k] = last.box.max[k] = 0;
        // A null node means that no leaf has been visited yet, which rules out the shortcut for
        // the first triangle.
        last.node = nullptr;
        int shortcut = 0;
        for (int i = begin; i < end; ++i) {
            BoundingBox box;
            meshTriBoundingBox(vertices, triangles[i], box);
            // Neighbouring triangles in the list often lie close together, so the leaf visited
            // last is tried first. A triangle strictly inside it needs neither a walk nor an
            // overlap test.
            if (last.node && inside(box, last.box)) {
                out.push_back(last.node->range.leafNumber);
                out.push_back(i);
                ++shortcut;
                continue;
            }
            const float* a = vertices + 3 * std::size_t(triangles[i].v[0]);
            const float* b = vertices + 3 * std::size_t(triangles[i].v[1]);
            const float* c = vertices + 3 * std::size_t(triangles[i].v[2]);
            for (walk->reset(box); walk->isValid(); walk->next()) {
                walk->current(last);
                // The walk goes by the triangle's bounding box, which can touch leaves the
                // triangle itself misses; this test removes them.
                if (triangleBoxOverlap(last.box, a, b, c)) {
                    out.push_back(last.node->range.leafNumber);
                    out.push_back(i);
                }
            }
        }
        shortcuts[std::size_t(thread)] = shortcut;
    }

    // Strictly inside on every axis, so the triangle reaches no neighbouring voxel.
    static bool inside(const BoundingBox& box, const BoundingBox& voxel) {
        for (int k = 0; k < 3; ++k)
            if (!(voxel.min[k] < box.min[k] && box.max[k] < voxel.max[k])) return false;
        return true;
    }

    const Octree* octree;
    const float* vertices;
    const MeshTriangle* triangles;
    int numTriangles;
    std::vector<std::vector<int>> pairs;
    std::vector<int> shortcuts;
};

}  // namespace

void OctreeTris::partition(const CompactMesh* mesh, const Octree* octree, OctreeTris* out) {
    vnOS::StopWatch watch;
    watch.start();
    // Returns with out unchanged.
    if (octree->getLeafCount() < 1) return;
    const int n = mesh->getNumTriangles();
    TriPartitionAlg alg(octree, mesh->getVertices(), mesh->getTriangles(), n);
    vnUtil::getThreadPool()->run(alg);

    std::vector<int> all;
    std::size_t total = 0;
    for (const std::vector<int>& p : alg.pairs) total += p.size();
    all.reserve(total);
    long shortcuts = 0;
    for (std::size_t h = 0; h < alg.pairs.size(); ++h) {
        all.insert(all.end(), alg.pairs[h].begin(), alg.pairs[h].end());
        // Swapping with an empty vector releases the memory at once, so the pairs are not held
        // twice until the end.
        std::vector<int>().swap(alg.pairs[h]);
        shortcuts += alg.shortcuts[h];
    }
    IndexLists lists;
    // The grouping is stable, so each leaf lists its triangles in ascending order.
    lists.buildFromPairs(octree->getLeafCount(), int(all.size() / 2), all.data());
    OctreeTris built(lists);
    out->swapLists(built);

    const double seconds = watch.stop();
    const float perTriangle = n > 0 ? float(all.size() / 2) / float(n) : 0.0f;
    meshDebugChannel().print(
        "OctreeTris:  Partitioned %d triangles into %d voxels in %.3f seconds.\n"
        "             (%.2f coherence, %.2f voxels/tri, %.0f tri/sec)\n",
        n, octree->getLeafCount(), seconds, double(n > 0 ? float(shortcuts) / float(n) : 0.0f),
        double(perTriangle), seconds > 0 ? n / seconds : 0.0);
}

}  // namespace vnGeom
