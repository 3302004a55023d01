#pragma once

// The shaded draw: the chunks of a draw cache drawn through the passes of
// their shading algorithms. Opaque algorithms draw chunk by chunk, each pass
// begun once per data format, or object by object where the algorithm asks
// for it; transparent objects are collected, sorted far to near by the eye
// depth of their centres and drawn one by one. Below the steps sit the draws
// of one object, one chunk or chunk part, and one mesh through one pass.

#include "Base/vnLinearMatrix.h"
#include "Base/vnList.h"
#include "Render/Engine/vnRenDrawCache.h"
#include "Render/Engine/vnRenShading.h"

namespace vnGeom {
class CompactMesh;
}

namespace vnRen {

class DrawChunk;
class DrawObject;
class MeshShortIndices;
class StateMachine;

// Visits every entry (algorithm, chunks by data format) of every visible
// group with chunks, with the group's matrix applied around its entries.
class GroupWalk {
public:
    GroupWalk(const vn::list<CacheGroup*>& groups, StateMachine* machine);
    ~GroupWalk() { finish(); }
    GroupWalk(const GroupWalk&) = delete;
    GroupWalk& operator=(const GroupWalk&) = delete;

    bool isValid() const { return valid; }
    // Pushes the current group's matrix once per group.
    void applyGroup();
    void advance();
    // Leaves the model-view stack and the front face as they were found.
    void finish();

    CacheGroup* getGroup() const { return *group; }
    ShadingAlg* getKey() const { return entry->first; }
    const FormatChunks& getFormats() const { return entry->second; }

private:
    void findEntry();

    vn::list<CacheGroup*>::const_iterator group;
    vn::list<CacheGroup*>::const_iterator groupEnd;
    AlgChunkMap::const_iterator entry;
    AlgChunkMap::const_iterator entryEnd;
    StateMachine* stateMachine;
    bool matrixPushed = false;
    bool mirrored = false;
    bool valid = true;
};

// The determinant of the upper-left 3 × 3 of the group's matrix.
double groupDeterminant(CacheGroup& group);

class ShadedDraw {
public:
    struct TransparentRecord {
        DrawChunk* chunk;
        DrawObject* object;
        ShadingAlg* alg;
        float eye[3];
        vnLinear::Matrix4f* groupMatrix;  // null for the identity
    };

    ShadedDraw() = default;
    virtual ~ShadedDraw() = default;
    ShadedDraw(const ShadedDraw&) = delete;
    ShadedDraw& operator=(const ShadedDraw&) = delete;

    // The algorithm to draw with for a cached one.
    virtual ShadingAlg* getShadingAlg(ShadingAlg* alg) = 0;
    // Before a pass iteration, for the object about to be drawn or null.
    virtual void resetDrawContext(ShadedDrawContext* context, DrawObject* object) = 0;
    virtual void preAlg(ShadingAlg& alg) = 0;
    virtual void postAlg(ShadingAlg& alg) = 0;

    void setContext(ShadedDrawContext* drawContext) { context = drawContext; }
    ShadedDrawContext* getContext() const { return context; }

    // Every pass of every algorithm of every visible group, once per frame.
    void preFrame(const vn::list<CacheGroup*>& groups, SceneContext* scene);
    void drawOpaqueObjects(const vn::list<CacheGroup*>& groups, bool activeOnly);
    void drawTransparentObjects(const vn::list<CacheGroup*>& groups, bool activeOnly, bool drawChunkParts);

    void drawByShader(ShadingAlg* key, const FormatChunks& formats, bool activeOnly);
    void drawPerObject(ShadingAlg& alg, const FormatChunks& formats, bool activeOnly);
    void drawByChunks(ShadingAlg& alg, const FormatChunks& formats, bool activeOnly);
    void collectTransparent(DrawChunk& chunk, ShadingAlg& alg, const vnLinear::AffineMatrixf& modelView,
                            vnLinear::Matrix4f* groupMatrix, bool activeOnly);

    // chunk may be null; index is the caller's running draw index.
    void drawObject(DrawChunk* chunk, ShadingPass& pass, DrawObject* object, int* index, bool activeOnly);
    // One object's part of the chunk, or the whole chunk without an object.
    void drawChunkPart(DrawChunk& chunk, ShadingPass& pass, DrawObject* object);
    // sequence replaces the mesh's own indices; the range applies to index buffers.
    void drawMesh(const vnGeom::CompactMesh& mesh, ShadingPass& pass, MeshShortIndices* sequence,
                  const int* firstTriangle, const int* triangleCount);

protected:
    StateMachine* stateMachine() const;

    ShadedDrawContext* context = nullptr;
    vn::list<TransparentRecord> transparent;

private:
    void drawRecord(const TransparentRecord& record, ShadingPass& pass, int* index, bool activeOnly,
                    bool drawChunkParts);
};

}  // namespace vnRen
