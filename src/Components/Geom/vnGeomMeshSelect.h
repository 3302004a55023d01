#pragma once

// Removing and copying parts of a mesh, and the index maps that removal
// leaves behind: deletion of selected triangles and vertices, vertex
// selection from triangles, extraction of a subset into another mesh, a
// cursor over raw triangles and the search for sharply folded edges.

#include "Geom/vnGeomArray.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"

#include "Base/vnLinear.h"
#include "Base/vnPair.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"

namespace vnGeom {

// Old to new index map: entry i is the new index of old index i, −1 when it
// was removed; the new count is the number of survivors.
class Remap : public vn::ReferenceCount {
public:
    Remap() = default;
    // The map's entries are unset.
    Remap(int oldCount, int newCount);
    ~Remap() override = default;

    // Set bits are removed entries; the others are numbered densely in order.
    void fromDeleted(const BitArray& deleted);
    void resize(int oldCount, int newCount);
    void setIdentity();
    void set(int index, int value) { map.writeData()[index] = value; }
    int get(int index) const { return map.readData()[index]; }
    int size() const { return map.size(); }
    int getNewCount() const { return newCount; }
    void setNewCount(int n) { newCount = n; }
    // Replaces every non-negative entry of values by its new index.
    void apply(int* values, int count) const;

    Array<int> map;
    int newCount = 0;
};

// A deletion on one mesh and the vertex remap of its last run.
class MeshDelete {
public:
    explicit MeshDelete(CompactMesh& target) : mesh(&target) {}

    CompactMesh* mesh;  // not owned
    vn::Reference<Remap> vertexRemap;
};

// Deletes the selected triangles and the selected vertices no remaining
// triangle uses; nothing when no triangle is selected.
void meshDeleteSelected(MeshDelete& record);
// Deletes the listed triangles and the vertices only they used.
void meshDeleteTriangles(MeshDelete& record, const MeshAdjTris& adjacency, const vn::vector<int>& triangles);

// Derives a mesh's vertex selection from its triangle selection.
class MeshSelect {
public:
    MeshSelect(CompactMesh& mesh, const MeshAdjTris& adjacency);
    void selectVerticesFromTriangles();
    const MeshAdjTris& getAdjacency() const { return mAdjacency; }

private:
    CompactMesh& mMesh;
    const MeshAdjTris& mAdjacency;
    BitArray* mTriangleSelection;
    BitArray* mVertexSelection;
};

// Copies the subset of source into destination (which may be source itself).
// False, with the destination untouched, when a subset index lies outside the
// source or a subset triangle uses a vertex outside the subset's vertex list.
bool MeshExtract(CompactMesh& destination, const CompactMesh& source, const MeshSubset& subset);

// A cursor over a plain triangle index array (three ints per triangle).
class RawTriIterator : public vn::ReferenceCount {
public:
    RawTriIterator(int count, const int* triangles) : mTriangles(triangles), mCount(count) {}
    int getCount() const { return mCount; }
    int getPosition() const { return mPosition; }
    void setPosition(int index) { mPosition = index; }
    const int* current() const { return mTriangles + 3 * mPosition; }
    vn::Reference<RawTriIterator> clone() const;

private:
    const int* mTriangles;  // not owned
    int mCount;
    int mPosition = 0;
};

using MeshEdgeList = vn::vector<vn::pair<int, int>>;

// Edges (in the winding of the lower triangle) where two consistently wound
// neighbours fold onto each other at a face angle of at most degrees.
void meshFindAnglesLessThan(const CompactMesh& mesh, const MeshAdjTris& adjacency, double degrees,
                            MeshEdgeList& edges);
// The ascending triangles that contain one of the edges.
void meshTrianglesOfEdges(const MeshEdgeList& edges, const CompactMesh& mesh, const MeshAdjTris& adjacency,
                          vn::vector<int>& triangles);
// The unit normal of one triangle in double precision; (0, 0, 1) when degenerate.
const vnLinear::UnitVector& meshTriNormal(vnLinear::UnitVector& out, const float* positions,
                                          const MeshTriangle& triangle);

}  // namespace vnGeom
