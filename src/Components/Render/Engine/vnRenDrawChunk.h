#pragma once

// Draw chunks: runs of draw objects of one shading algorithm and one data
// format, drawn by the same passes. Several small objects are merged, in
// world placement, into one mesh of at most 65,534 vertices so that a pass
// draws them with one buffer set and 16-bit indices; a large object keeps a
// chunk of its own and is drawn with its own meshes.

#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Render/Engine/vnRenDrawObject.h"

namespace vnGeom {
class CompactMesh;
class MoveableMesh;
}  // namespace vnGeom

namespace vnRen {

class CacheGroupImpl;
class MeshShortIndices;

constexpr int kChunkMaxVertices = 65534;
constexpr long long kChunkMaxPixels = 589824;  // 768 × 768, exclusive

bool drawObjectLess(DrawObject* a, DrawObject* b);

class DrawChunk {
public:
    DrawChunk(CacheGroupImpl* owner, const vn::vector<DrawObject*>& batch);
    DrawChunk(CacheGroupImpl* owner, DrawObject* object);
    ~DrawChunk();
    DrawChunk(const DrawChunk&) = delete;
    DrawChunk& operator=(const DrawChunk&) = delete;

    // Adds the objects' texture coordinates to the merged mesh, each mesh's
    // scaled to fill 0 to 1; once.
    void addUVs();
    // False when an object's algorithm or data format no longer matches the
    // first's; checked only after markForCheck.
    bool isConsistent();
    void markForCheck() { needsCheck = true; }

    const vn::vector<DrawObject*>& getObjects() const { return objects; }
    ShadingAlg* getShadingAlg() const { return shadingAlg; }
    int getDataFormat() const {
        return objects.empty() ? DrawObject::noDataFormat : objects[0]->getDataFormat();
    }
    int getFirstTriangle(DrawObject* object) const;
    int getTriangleCount(DrawObject* object) const;
    // The object's part of the merged mesh as 16-bit indices, made once;
    // null for a one-object chunk.
    MeshShortIndices* getObjectSequence(DrawObject* object);
    vn::Reference<vnGeom::MoveableMesh> pinMesh();
    vnGeom::CompactMesh* getMesh() const { return mesh; }
    bool isSingleObject() const { return singleObject; }

    CacheGroupImpl* owner;
    ShadingAlg* shadingAlg = nullptr;
    vn::vector<DrawObject*> objects;
    vn::map<DrawObject*, int> objectIndex;
    vn::vector<MeshShortIndices*> objectSequences;
    vnGeom::CompactMesh* mesh = nullptr;
    vn::vector<int> firstTriangles;
    bool singleObject = false;
    bool needsCheck = false;

private:
    void build();
    void addVerticesAndNormals();
};

bool chunkLess(const DrawChunk* a, const DrawChunk* b);

// Cuts a sorted list of objects into chunks in one greedy pass.
class DrawChunkAccumulator : public DrawObjIterator {
public:
    DrawChunkAccumulator(CacheGroupImpl* owner, List& pending);
    ~DrawChunkAccumulator() override;

    void endDataFormat() override { flush(); }
    void endShadingAlg(ShadingAlg*) override { flush(); }

    void accumulate();
    void addObject(DrawObject* object);
    void flush();
    void registerChunks(vn::map<DrawObject*, DrawChunk*>& objectMap);
    // Registers, then merges the chunks, sorted, into the sorted list.
    void mergeInto(vn::map<DrawObject*, DrawChunk*>& objectMap, vn::list<DrawChunk*>& chunks);

    CacheGroupImpl* owner;
    vn::vector<DrawObject*> batch;
    vn::list<DrawChunk*> made;
    int vertexSum = 0;
    long long pixelSum = 0;
};

}  // namespace vnRen
