#pragma once

// An adaptive octree over the vertex positions of a mesh, whose leaves
// (voxels) are numbered 0..leafCount-1, the partition of the mesh's triangles
// into those voxels, the list-of-lists format that holds it, and a walk over
// the leaves that meet a box.

#include "Geom/vnGeomArray.h"
#include "Geom/vnGeomBoundingBox.h"

#include "Base/vnReference.h"

#include <vector>

namespace vnOS {
class FSAllocator;
}

namespace vnGeom {

class CompactMesh;

// Lists of ints packed into one array; list i runs from offsets[i] to
// offsets[i + 1] (the last one to the end of items).
class IndexLists {
public:
    IndexLists() = default;

    int getNumLists() const { return offsets.size(); }
    int getNumItems() const { return items.size(); }
    int listBegin(int i) const { return offsets.readData()[i]; }
    int listEnd(int i) const { return i + 1 < offsets.size() ? offsets.readData()[i + 1] : items.size(); }

    // Contents undefined afterwards.
    void resize(int numLists, int numItems);
    void swap(IndexLists& other);
    // pairs holds numPairs (list, item) pairs; items keep pair order within a list.
    void buildFromPairs(int numLists, int numPairs, const int* pairs);
    // List x of the result holds, ascending, the lists of source that contain x;
    // every item of source must lie in 0..numLists-1. source may be this object.
    void invert(int numLists, const IndexLists& source);

    Array<int> offsets;
    Array<int> items;
};

class Octree : public vn::ReferenceCount {
public:
    // Octant o takes the upper half of x when bit 1 is set, of y with bit 2, of z with bit 4.
    struct Node {
        bool leaf;
        union {
            struct {
                int begin;
                int end;
                int leafNumber;
            } range;
            Node* children[8];
        };
    };

    // points (3 floats each) are read only here. Leaves hold at most
    // pointsPerLeaf points unless their points coincide or the depth limit is reached.
    Octree(int n, const float* points, const BoundingBox& box, bool keepEmptyChildren, int pointsPerLeaf);
    ~Octree() override;

    const BoundingBox& getBox() const { return mBox; }
    const Node* getRoot() const { return mRoot; }
    // The permutation of 0..n-1 in which every leaf's points are contiguous.
    const int* getIndices() const { return mIndices; }
    int getNumPoints() const { return mNumPoints; }
    int getPointsPerLeaf() const { return mPointsPerLeaf; }
    int getNodeCount() const { return mNodeCount; }
    int getLeafCount() const { return mLeafCount; }
    // Levels present, the root being level 1.
    int getMaxDepth() const { return mMaxDepth; }
    bool keepsEmptyChildren() const { return mKeepEmptyChildren; }
    double getBuildSeconds() const { return mBuildSeconds; }

    // The box of octant o of box.
    static BoundingBox childBox(const BoundingBox& box, int octant);

private:
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    struct Scratch;
    Node* newLeaf(int begin, int end, Scratch& scratch);
    int subdivide(Node* node, const BoundingBox& box, int level, int limit, Scratch& scratch);

    BoundingBox mBox;
    vnOS::FSAllocator* mNodes;
    int* mIndices;
    const float* mPoints;
    Node* mRoot = nullptr;
    int mPointsPerLeaf;
    int mNumPoints;
    int mNodeCount = 0;
    int mLeafCount = 0;
    int mMaxDepth = 1;
    bool mKeepEmptyChildren;
    double mBuildSeconds = 0;
};

// The ascending triangle lists of the voxels of an octree (indexed by leaf number).
class OctreeTris : public vn::ReferenceCount {
public:
    OctreeTris() = default;
    // Takes the lists over, leaving lists empty.
    explicit OctreeTris(IndexLists& lists) { mLists.swap(lists); }

    const IndexLists& getLists() const { return mLists; }
    void swapLists(OctreeTris& other) { mLists.swap(other.mLists); }

    // Lists every triangle of mesh in each voxel of octree (built over the
    // mesh's vertices) that it reaches into, on the installed thread pool.
    static void partition(const CompactMesh* mesh, const Octree* octree, OctreeTris* out);

private:
    IndexLists mLists;
};

// The eight octants sorted by how far they lie along direction (ties by octant number).
void octantOrder(const double* direction, int* order);

template <class Box>
class OctreeIntersectBase;

// Depth-first walk over the leaves whose boxes meet a query box (touching counts).
template <>
class OctreeIntersectBase<BoundingBox> {
public:
    struct Entry {
        BoundingBox box;
        const Octree::Node* node;
    };

    // The owner deletes the walk; the octree must outlive it.
    static OctreeIntersectBase* create(const Octree* octree) { return new OctreeIntersectBase(octree); }

    // Positions the walk on the first leaf that meets query.
    void reset(const BoundingBox& query);
    void next();
    bool isValid() const { return !mStack.empty(); }
    // The current leaf's box and node.
    void current(Entry& out) const { out = mStack.back(); }

private:
    explicit OctreeIntersectBase(const Octree* octree);
    void descend();

    const Octree* mOctree;
    BoundingBox mQuery;
    std::vector<Entry> mStack;
    int mOrder[8];
};

using OctreeIntersect = OctreeIntersectBase<BoundingBox>;

}  // namespace vnGeom
