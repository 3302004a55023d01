#pragma once

// 16-bit index data of meshes small enough for it: runs of indices (strips,
// fans, line strips) and the strips, fans and loose triangles of one mesh.
// And the idle task that cuts a larger mesh into pieces that fit.

#include "Base/vnInitializer.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Geom/vnGeomArray.h"
#include "Geom/vnGeomMesh.h"

namespace vnGeom {
class MeshPartition;
}

namespace vnRen {

class MeshShortSequence {
public:
    MeshShortSequence() = default;
    virtual ~MeshShortSequence() = default;
    MeshShortSequence(const MeshShortSequence&) = delete;
    MeshShortSequence& operator=(const MeshShortSequence&) = delete;

    int getNumRuns() const { return lengths.size(); }
    int getNumIndices() const { return indices.size(); }
    // The address of each run's first index, filled on first request.
    const vnGeom::Array<const unsigned short*>& getStarts();
    // One line strip per triangle strip of strips, tracing every edge of
    // its triangles.
    void buildLineStrips(const MeshShortSequence& strips);

    vnGeom::Array<unsigned short> indices;
    vnGeom::Array<int> lengths;
    vnGeom::Array<const unsigned short*> starts;
};

// Every index must be below 65,536.
class MeshShortIndices {
public:
    // Runs of more than three indices stay runs; runs of three become loose
    // triangles; shorter ones are dropped.
    void build(const vnGeom::MeshSequence& stripSequence, const vnGeom::MeshSequence& fanSequence);
    // count indices, three per triangle, kept as their low 16 bits.
    void setTriangles(const int* source, int count);

    MeshShortSequence strips;
    MeshShortSequence fans;
    vnGeom::Array<unsigned short> triangles;
};

// Cuts a mesh into pieces of fewer than partitionLimit(...) vertices, one
// small step per idle call: adjacency, one subset, one extraction, one
// stripification or one remap at a time; then sends completion once.
class MeshSplitTask : public vnUtil::IdleTask {
public:
    // mesh must outlive the task's work; sequential is forced off without remap.
    MeshSplitTask(vnGeom::CompactMesh* mesh, bool triangleStrips, bool remapStrips, bool sequential);
    ~MeshSplitTask() override;
    MeshSplitTask(const MeshSplitTask&) = delete;
    MeshSplitTask& operator=(const MeshSplitTask&) = delete;

    void run() override;

    // Pieces get fewer vertices than this, so that each gets 16-bit index
    // data (at most 65,534 vertices); remapping strips may give a vertex
    // up to three copies, so it takes a third.
    static int partitionLimit(bool triangleStrips, bool remapStrips);

    int getState() const { return state; }
    bool getSequential() const { return sequential; }

    vnRTB::SignalVoid completion;
    vnGeom::CompactMesh* mesh;
    bool triangleStrips;
    bool remapStrips;
    bool sequential;
    vnGeom::MeshPartition* partition = nullptr;
    int state = 0;  // 0 to 5 while working, 6 once complete
    vn::Reference<vnGeom::MeshAdjTris> adjacency;
    vn::vector<vn::Reference<vnGeom::MeshSubset>> subsets;
    vn::vector<vn::Reference<vnGeom::CompactMesh>> pieces;
    int pieceIndex = 0;
};

}  // namespace vnRen
