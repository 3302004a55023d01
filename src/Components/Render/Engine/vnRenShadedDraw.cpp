/*
 * Draws the chunks of a list of cache groups, opaque ones as the walk meets them and transparent
 * ones after a depth sort. GroupWalk yields one algorithm entry at a time under its group's
 * matrix; ShadedDraw runs the passes and chooses between merged chunks and single objects; meshes
 * then go through drawMesh to DrawMeshImpl, which selects the GL calls. The draw context, matrix
 * stack and rasterizer state are shared along the way, so a pushed matrix or flipped winding must
 * be undone before the next group or object is drawn.
 */
#include "Render/Engine/vnRenShadedDraw.h"

#include "Base/vnOSMessageLog.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenDrawChunk.h"
#include "Render/Engine/vnRenDrawObject.h"
#include "Render/Engine/vnRenShortIndices.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenVBO.h"
#include "Render/GL/vnGL.h"

namespace vnRen {

namespace {

// Codes for RasterizerState, not GL enums. GroupWalk and drawPerObject call GL directly and use
// GL_CW, GL_BACK and the like instead.
constexpr int kCullBack = 0;
constexpr int kCullFront = 1;
constexpr int kCounterClockwise = 0;
constexpr int kClockwise = 1;

// 32-bit element indices are an extension in GLES2; without it such a draw
// would read the indices as garbage.
bool wideIndicesAvailable(const vnGeom::CompactMesh* mesh) {
    if (vnGL::hasExtension("GL_OES_element_index_uint")) return true;
    // A refusal is only logged; drawPiece then returns 0, so the statistics do not count the
    // piece.
    renderDebugChannel().print("Mesh %p needs 32-bit indices, which the GL lacks: not drawn\n",
                               static_cast<const void*>(mesh));
    return false;
}

// Runs of a sequence, each from its own start within the index array.
template <class Index>
void drawRuns(GLenum mode, const Index* indices, const int* lengths, int runs, bool sequential) {
    GLenum type = sizeof(Index) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    // Runs lie end to end, so each starts at the sum of the lengths before it: lengths 5, 4 and 7
    // give starts 0, 5 and 9. In a sequential piece that start is itself the first vertex, so the
    // second run becomes glDrawArrays(mode, 5, 4) and no index is read.
    std::size_t offset = 0;
    for (int i = 0; i < runs; ++i) {
        const int length = lengths[i];
        if (sequential)
            vnGL::glDrawArrays(mode, GLint(offset), length);
        else
            vnGL::glDrawElements(mode, length, type, indices + offset);
        offset += std::size_t(length);
    }
}

// The draw of one mesh through its vertex buffers, whole, as a 16-bit index
// set, or as a triangle range of an index buffer.
class DrawMeshImpl {
public:
    DrawMeshImpl(const vnGeom::CompactMesh* drawn, float passStride) : mesh(drawn), stride(passStride) {}

    void setSequence(MeshShortIndices* indices) { sequence = indices; }
    void setRange(const int* first, const int* count) {
        firstTriangle = first;
        triangleCount = count;
    }
    int getTriangleCount() const { return triangles; }
    int getAttributeVertexCount() const { return attributeVertexCount; }

    void draw(const vn::list<MeshAttribute>& attributes);

private:
    int drawPiece(VBOData& piece);

    const vnGeom::CompactMesh* mesh;
    MeshShortIndices* sequence = nullptr;
    // Both are null when the whole mesh is drawn. Otherwise they point at the caller's variables,
    // which must live until draw returns.
    const int* firstTriangle = nullptr;
    const int* triangleCount = nullptr;
    bool useBuffers = true;
    int attributeVertexCount = 0;
    int triangles = 0;
    // Every pass draws with stride 1: all triangles are drawn whatever it says.
    [[maybe_unused]] float stride;
};

// The buffers of one mesh may form a chain of pieces. Each is bound, drawn and unbound before the
// next, since the attributes must point into the piece being drawn.
void DrawMeshImpl::draw(const vn::list<MeshAttribute>& attributes) {
    static const vnString::CString label("Shaded   ");
    // The manager keeps its record against the mesh; drawing leaves the mesh as it is.
    VBOData* data = MeshVBOMgr::get().getVBOData(const_cast<vnGeom::CompactMesh*>(mesh), attributes,
                                                 MeshVBOMgr::kBuild | MeshVBOMgr::kLines, label);
    int total = 0;
    for (VBOData* piece = data; piece; piece = piece->next) {
        piece->bindAttributes(attributes, useBuffers);
        total += drawPiece(*piece);
        piece->unbindAttributes(attributes);
    }
    triangles += total;
    // Three corners per triangle for each attribute: 100 triangles with 3 attributes add 900.
    attributeVertexCount += total * attributes.size() * 3;
}

// Uses the first source of indices that applies: the index buffer, a 16-bit index set, the plain
// triangle list, then the mesh's own strips and fans. The result is a triangle count for the
// statistics, 0 when the piece could not be drawn.
int DrawMeshImpl::drawPiece(VBOData& piece) {
    const vnGeom::CompactMesh& pieceMesh = *piece.mesh;
    if (piece.hasIndexBuffer()) {
        if (!wideIndicesAvailable(&pieceMesh)) return 0;
        // The division turns a count of indices into triangles, 36 into 12.
        return piece.drawIndexedTriangles(firstTriangle, triangleCount) / 3;
    }
    // A sequence set by the caller, one object's part of a merged mesh, takes precedence over the
    // piece's own set. The index arrays are passed as memory addresses, which GL accepts as such
    // only while no element buffer is bound.
    if (MeshShortIndices* indices = sequence ? sequence : piece.shortIndices) {
        drawRuns(GL_TRIANGLE_STRIP, indices->strips.indices.readData(), indices->strips.lengths.readData(),
                 indices->strips.getNumRuns(), piece.sequential);
        drawRuns(GL_TRIANGLE_FAN, indices->fans.indices.readData(), indices->fans.lengths.readData(),
                 indices->fans.getNumRuns(), piece.sequential);
        if (indices->triangles.size() > 0)
            vnGL::glDrawElements(GL_TRIANGLES, indices->triangles.size(), GL_UNSIGNED_SHORT,
                                 indices->triangles.readData());
        return pieceMesh.getNumTriangles();
    }
    const vnGeom::MeshSequence& strips = pieceMesh.strips();
    const vnGeom::MeshSequence& fans = pieceMesh.fans();
    if (strips.getNumRuns() == 0 && fans.getNumRuns() == 0) {
        const int count = 3 * pieceMesh.getNumTriangles();
        if (count == 0) return 0;
        // The 16-bit copy is tried first because it needs no extension.
        if (piece.shortTriangles.size() > 0)
            vnGL::glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, piece.shortTriangles.readData());
        else if (wideIndicesAvailable(&pieceMesh))
            vnGL::glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, pieceMesh.getTriangleIndices());
        else
            return 0;
        return pieceMesh.getNumTriangles();
    }
    // A sequential piece is drawn without indices, so the lack of 32-bit ones does not stop it.
    if (!piece.sequential && !wideIndicesAvailable(&pieceMesh)) return 0;
    drawRuns(GL_TRIANGLE_STRIP, strips.indices.readData(), strips.lengths.readData(), strips.getNumRuns(),
             piece.sequential);
    drawRuns(GL_TRIANGLE_FAN, fans.indices.readData(), fans.lengths.readData(), fans.getNumRuns(),
             piece.sequential);
    return pieceMesh.getNumTriangles();
}

}  // namespace

// Group walk -------------------------------------------------------------------------------

double groupDeterminant(CacheGroup& group) {
    // Expands the upper-left 3 × 3 part along its first row; translation plays no role. A negative
    // result means mirroring: scales of -1, 1, 1 give -1, while -1, -1, 1 give 1 and leave the
    // winding alone.
    const vnLinear::Matrix4f& m = *group.getMatrix();
    auto at = [&m](int row, int column) { return double(m.at(row, column)); };
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

// The walk starts on the first usable entry, but no matrix is applied until applyGroup.
GroupWalk::GroupWalk(const vn::list<CacheGroup*>& groups, StateMachine* machine)
    : group(groups.begin()), groupEnd(groups.end()), stateMachine(machine) {
    findEntry();
}

// Undoes the previous group's state first, then skips groups that are invisible, have no
// implementation or hold no chunks. The walk therefore never rests on an empty map, and becomes
// invalid once the groups run out.
void GroupWalk::findEntry() {
    finish();
    for (; group != groupEnd; ++group) {
        CacheGroup* candidate = *group;
        if (!candidate->isVisible() || !candidate->getImpl()) continue;
        const AlgChunkMap& map = candidate->getImpl()->getAlgMap();
        if (map.empty()) continue;
        entry = map.begin();
        entryEnd = map.end();
        return;
    }
    valid = false;
}

// Called for each entry, but the flag lets the matrix through once per group; otherwise a group
// with two algorithms would be transformed twice. Mirroring reverses the winding, so clockwise
// triangles count as front faces until finish.
void GroupWalk::applyGroup() {
    if (!valid || matrixPushed) return;
    matrixPushed = true;
    stateMachine->setMatrixMode(0);
    stateMachine->pushMatrix();
    stateMachine->multMatrix(*getGroup()->getMatrix());
    if (groupDeterminant(*getGroup()) < 0) {
        mirrored = true;
        vnGL::glFrontFace(GL_CW);
    }
}

// Entries of the same group keep the matrix in place; only the step to another group goes through
// findEntry, which pops it.
void GroupWalk::advance() {
    if (!valid) return;
    if (++entry != entryEnd) return;
    ++group;
    findEntry();
}

// Each flag is cleared as its state is undone, so a second call does nothing. A loop left early
// still needs this call to balance the matrix stack.
void GroupWalk::finish() {
    if (matrixPushed) {
        matrixPushed = false;
        stateMachine->setMatrixMode(0);
        stateMachine->popMatrix();
    }
    if (mirrored) {
        mirrored = false;
        vnGL::glFrontFace(GL_CCW);
    }
}

// Steps ------------------------------------------------------------------------------------

StateMachine* ShadedDraw::stateMachine() const { return context->getDeviceContext()->getStateMachine(); }

// Gives each pass of each algorithm its chance to prepare before drawing, with the group's matrix
// applied but no object in the context.
void ShadedDraw::preFrame(const vn::list<CacheGroup*>& groups, SceneContext* scene) {
    GroupWalk walk(groups, stateMachine());
    for (; walk.isValid(); walk.advance()) {
        walk.applyGroup();
        ShadingAlg* alg = getShadingAlg(walk.getKey());
        if (!alg) continue;
        resetDrawContext(context, nullptr);
        alg->reset(context);
        for (; alg->hasPass(); alg->nextPass()) alg->getPass()->preFrame(scene);
    }
    walk.finish();
}

void ShadedDraw::drawOpaqueObjects(const vn::list<CacheGroup*>& groups, bool activeOnly) {
    renderDebugChannel().print("drawOpaqueObjects start\n");
    GroupWalk walk(groups, stateMachine());
    for (; walk.isValid(); walk.advance()) {
        walk.applyGroup();
        ShadingAlg* alg = getShadingAlg(walk.getKey());
        // Transparent algorithms wait for drawTransparentObjects, which makes the opposite test;
        // hidden glow sources are left out by both.
        if (alg && !alg->hasTransparency() && !alg->isHiddenGlowSource())
            drawByShader(walk.getKey(), walk.getFormats(), activeOnly);
    }
    walk.finish();
    renderDebugChannel().print("drawOpaqueObjects end\n");
}

void ShadedDraw::drawByShader(ShadingAlg* key, const FormatChunks& formats, bool activeOnly) {
    ShadingAlg* alg = getShadingAlg(key);
    if (!alg) return;
    renderDebugChannel().print("drawByShader called for %s\n", alg->name.c_str());
    preAlg(*alg);
    // Merged chunks are possible only if no state depends on the object. Single-sided shading
    // fails that, because the side to cull follows each object's isOpposite.
    if (!alg->hasPerObjectShading() && alg->doubleSided())
        drawByChunks(*alg, formats, activeOnly);
    else
        drawPerObject(*alg, formats, activeOnly);
    postAlg(*alg);
}

void ShadedDraw::drawPerObject(ShadingAlg& alg, const FormatChunks& formats, bool activeOnly) {
    renderDebugChannel().print("drawPerObject called for %s\n", alg.name.c_str());
    const bool doubleSided = alg.doubleSided();
    if (!doubleSided) vnGL::glEnable(GL_CULL_FACE);
    int count = 0;
    for (const auto& format : formats)
        for (DrawChunk* chunk : format.second) {
            int index = 0;
            for (DrawObject* object : chunk->getObjects()) {
                resetDrawContext(context, object);
                // The reset restarts the passes for every object, since the loop below runs them
                // to the end.
                alg.reset(context);
                // Set per object, as neighbours in one chunk may differ in isOpposite.
                if (!doubleSided) vnGL::glCullFace(object->isOpposite() ? GL_FRONT : GL_BACK);
                for (; alg.hasPass(); alg.nextPass()) {
                    ShadingPass* pass = alg.getPass();
                    pass->beginPass();
                    if (pass->wantDraw()) {
                        pass->preChunk(*chunk);
                        drawObject(chunk, *pass, object, &index, activeOnly);
                        pass->postChunk(*chunk);
                    }
                    // Each beginPass is matched by endPass, even when the pass declines to draw.
                    pass->endPass();
                }
                ++count;
            }
        }
    if (!doubleSided) vnGL::glDisable(GL_CULL_FACE);
    renderDebugChannel().print("numObjects = %d\n", count);
}

// Passes are the outer loop and formats the inner one, so a pass is begun once per format and
// serves all chunks of that format. This needs far fewer state changes than drawPerObject, which
// begins every pass again for each object.
void ShadedDraw::drawByChunks(ShadingAlg& alg, const FormatChunks& formats, bool activeOnly) {
    renderDebugChannel().print("drawByChunks called for %s\n", alg.name.c_str());
    resetDrawContext(context, nullptr);
    alg.reset(context);
    int passes = 0, chunks = 0;
    for (; alg.hasPass(); alg.nextPass()) {
        ShadingPass* pass = alg.getPass();
        for (const auto& format : formats) {
            const vn::list<DrawChunk*>& list = format.second;
            if (list.empty()) continue;
            // The first object stands for the whole list, whose chunks share one algorithm and
            // data format.
            resetDrawContext(context, list.front()->getObjects()[0]);
            pass->beginPass();
            if (!pass->wantDraw()) {
                pass->endPass();
                continue;
            }
            for (DrawChunk* chunk : list) {
                pass->preChunk(*chunk);
                if (chunk->isSingleObject()) {
                    int index = 0;
                    drawObject(chunk, *pass, chunk->getObjects()[0], &index, activeOnly);
                } else if (activeOnly) {
                    // With only active objects wanted, the merged mesh is drawn piecewise, one
                    // range per active object; otherwise a null object draws it whole.
                    for (DrawObject* object : chunk->getObjects())
                        if (object->isActive()) drawChunkPart(*chunk, *pass, object);
                } else {
                    drawChunkPart(*chunk, *pass, nullptr);
                }
                pass->postChunk(*chunk);
                ++chunks;
            }
            pass->endPass();
            // Counts pass and format pairs: 2 passes that draw over 3 formats give 6.
            ++passes;
        }
    }
    renderDebugChannel().print("num Passes = %d\n", passes);
    renderDebugChannel().print("num Chunks = %d\n", chunks);
}

// Records each visible object with its centre in eye space, the key for the later sort. Inactive
// objects are dropped here when only active ones are wanted.
void ShadedDraw::collectTransparent(DrawChunk& chunk, ShadingAlg& alg,
                                    const vnLinear::AffineMatrixf& modelView, vnLinear::Matrix4f* groupMatrix,
                                    bool activeOnly) {
    for (DrawObject* object : chunk.getObjects()) {
        if (!object->isToggleShadeVisible() || (activeOnly && !object->isActive())) continue;
        float center[3];
        object->getCenter(center);
        vnLinear::Vector3f eye;
        modelView.transformPoint(eye, vnLinear::Vector3f(center[0], center[1], center[2]));
        transparent.push_back(TransparentRecord{&chunk, object, &alg, {eye.x, eye.y, eye.z}, groupMatrix});
    }
}

// Works in two stages. The walk first collects records from all groups, so that objects of
// different groups and algorithms can be sorted together; the records are then drawn one by one,
// each putting its group's matrix back on by itself.
void ShadedDraw::drawTransparentObjects(const vn::list<CacheGroup*>& groups, bool activeOnly,
                                        bool drawChunkParts) {
    StateMachine* machine = stateMachine();
    transparent.clear();
    {
        GroupWalk walk(groups, machine);
        CacheGroup* previousGroup = nullptr;
        vnLinear::Matrix4f* groupMatrix = nullptr;
        for (; walk.isValid(); walk.advance()) {
            walk.applyGroup();
            ShadingAlg* alg = getShadingAlg(walk.getKey());
            if (!alg || !alg->hasTransparency() || alg->isHiddenGlowSource()) continue;
            preAlg(*alg);
            // Read while the group's matrix is applied, so depths from different groups are
            // comparable.
            vnLinear::AffineMatrixf modelView;
            machine->getModelViewMatrix(modelView);
            if (walk.getGroup() != previousGroup) {
                previousGroup = walk.getGroup();
                vnLinear::Matrix4f* matrix = previousGroup->getMatrix();
                // Null stands for an identity matrix and saves a push and pop per record.
                // Otherwise the record points to the group's own matrix, which must stay in place
                // until the drawing ends.
                groupMatrix = matrix->isEqual(vnLinear::Matrix4f::Identity, 1e-6f) ? nullptr : matrix;
            }
            for (const auto& format : walk.getFormats())
                for (DrawChunk* chunk : format.second)
                    collectTransparent(*chunk, *alg, modelView, groupMatrix, activeOnly);
            postAlg(*alg);
        }
        walk.finish();
    }
    // Far to near: the camera looks along negative z.
    transparent.sort(
        [](const TransparentRecord& a, const TransparentRecord& b) { return a.eye[2] < b.eye[2]; });
    // Leaves before culling is switched on, so there is nothing to restore.
    if (transparent.empty()) return;

    RasterizerState raster;
    raster.setCullEnable(true);
    machine->applyRasterizerChanges(raster);
    // Between records, previous and open are either both set or both null: set means that this
    // algorithm's pass is still begun and may be reused by the next record.
    ShadingAlg* previous = nullptr;
    ShadingPass* open = nullptr;
    int index = 0;
    for (const TransparentRecord& record : transparent) {
        ShadingAlg* alg = record.alg;
        if (previous != alg) {
            resetDrawContext(context, record.object);
            alg->reset(context);
        }
        // A run of records with one algorithm and no per-object shading shares a single begun
        // pass. For single-pass A, A, B, A's pass begins once, draws twice and ends when B
        // arrives.
        bool keepOpen = false;
        if (previous) {
            if (previous == alg && !alg->hasPerObjectShading()) {
                keepOpen = true;
            } else {
                if (open) open->endPass();
                open = nullptr;
            }
        }
        preAlg(*alg);
        raster.setFrontFace(kCounterClockwise);
        if (record.groupMatrix) {
            machine->pushMatrix();
            machine->multMatrix(*record.groupMatrix);
        }
        machine->applyRasterizerChanges(raster);
        // Far faces first (front faces culled), then near faces.
        const bool showFar = alg->doubleSided() || record.object->isOpposite();
        // A single-sided object gets one side: near faces normally, far faces if opposite. A
        // double-sided one gets both, far before near, so that its own back blends behind its
        // front.
        const bool showNear = alg->doubleSided() || !record.object->isOpposite();
        if (alg->isMultiPass()) {
            // All passes finish for the far side before the near side starts, and the reset
            // rewinds them in between.
            for (int side = 0; side < 2; ++side) {
                if (!(side == 0 ? showFar : showNear)) continue;
                raster.setCullFace(side == 0 ? kCullFront : kCullBack);
                machine->applyRasterizerChanges(raster);
                resetDrawContext(context, record.object);
                alg->reset(context);
                for (; alg->hasPass(); alg->nextPass()) {
                    ShadingPass* pass = alg->getPass();
                    pass->beginPass();
                    if (pass->wantDraw()) drawRecord(record, *pass, &index, activeOnly, drawChunkParts);
                    pass->endPass();
                }
            }
            // Every pass has been ended here, so the next record must start afresh, even with the
            // same algorithm.
            open = nullptr;
            previous = nullptr;
        } else {
            bool drawing = true;
            if (!keepOpen) {
                // An empty pass iteration draws nothing.
                open = alg->hasPass() ? alg->getPass() : nullptr;
                if (open) {
                    open->beginPass();
                    if (!open->wantDraw()) {
                        open->endPass();
                        open = nullptr;
                    }
                }
                if (!open) {
                    // With nothing left begun, clearing this makes the next record reset its
                    // algorithm.
                    previous = nullptr;
                    drawing = false;
                }
            }
            if (drawing) {
                // Both sides are drawn inside the one begun pass; only the culled face changes.
                for (int side = 0; side < 2; ++side) {
                    if (!(side == 0 ? showFar : showNear)) continue;
                    raster.setCullFace(side == 0 ? kCullFront : kCullBack);
                    machine->applyRasterizerChanges(raster);
                    drawRecord(record, *open, &index, activeOnly, drawChunkParts);
                }
                previous = alg;
            }
        }
        if (record.groupMatrix) machine->popMatrix();
        postAlg(*alg);
    }
    // The last record may leave its pass begun, with no successor to end it.
    if (open) open->endPass();
    // The records hold plain pointers to chunks and objects, so they are not kept after the draw.
    transparent.clear();
    raster.setCullEnable(false);
    machine->applyRasterizerChanges(raster);
}

// Draws from the object's own meshes, or from its part of the merged mesh when chunk parts are
// asked for and a merged mesh exists. That second branch needs no activity test, as
// collectTransparent has already made it.
void ShadedDraw::drawRecord(const TransparentRecord& record, ShadingPass& pass, int* index, bool activeOnly,
                            bool drawChunkParts) {
    if (record.chunk->isSingleObject() || !drawChunkParts) {
        pass.preObject(nullptr, record.object, 0);
        drawObject(nullptr, pass, record.object, index, activeOnly);
        pass.postObject(nullptr, 0);
    } else {
        pass.preChunk(*record.chunk);
        drawChunkPart(*record.chunk, pass, record.object);
        pass.postChunk(*record.chunk);
    }
}

// Object, chunk and mesh draws -------------------------------------------------------------

void ShadedDraw::drawObject(DrawChunk* chunk, ShadingPass& pass, DrawObject* object, int* index,
                            bool activeOnly) {
    if (activeOnly && !object->isActive()) {
        ++*index;
        return;
    }
    vn::vector<const vnGeom::CompactMesh*> meshes;
    object->getMeshes(meshes);
    // Returns before the matrix is pushed, which keeps the stack balanced.
    if (meshes.empty()) return;
    StateMachine* machine = stateMachine();
    machine->setMatrixMode(0);
    machine->pushMatrix();
    vnLinear::AffineMatrix transform;
    object->getTransform(transform);
    machine->multMatrix(transform);
    RasterizerState raster;
    // A mirroring transform turns counter-clockwise triangles clockwise on screen, so culling
    // would otherwise remove the wrong side.
    const bool mirrored = object->getTransformDeterminant() < 0;
    if (mirrored) {
        // The machine learns the usual winding without a call, so only the flip is sent.
        raster.setFrontFace(kCounterClockwise);
        machine->acceptRasterizerState(raster);
        raster.setFrontFace(kClockwise);
        machine->applyRasterizerChanges(raster);
    }
    static const vnString::CString uvsName("uvs");
    for (const vnGeom::CompactMesh* mesh : meshes) {
        // Null and empty meshes are passed over and take no index.
        if (!mesh || mesh->getNumVertices() < 1) continue;
        pass.preObject(chunk, object, *index);
        const vnGeom::MeshAttributes* uvs = mesh->findArray(uvsName);
        // The push and pop get the same array and enclose the draw, so one mesh's texture scaling
        // does not reach the next.
        TexCoordNormalizer::get().pushNormalization(*machine, uvs);
        drawMesh(*mesh, pass, nullptr, nullptr, nullptr);
        TexCoordNormalizer::get().popNormalization(*machine, uvs);
        pass.postObject(chunk, *index);
        ++*index;
    }
    // The mode is chosen again so that the pop meets the stack pushed above, whatever mode the
    // mesh draws left.
    machine->setMatrixMode(0);
    machine->popMatrix();
    if (mirrored) {
        raster.setFrontFace(kCounterClockwise);
        machine->applyRasterizerChanges(raster);
    }
}

// Draws one object's triangles from the merged mesh, or the whole mesh when the object is null.
void ShadedDraw::drawChunkPart(DrawChunk& chunk, ShadingPass& pass, DrawObject* object) {
    // A one-object chunk has no merged mesh: its object draws on its own.
    if (!chunk.getMesh() || chunk.getMesh()->getNumVertices() < 1) return;
    MeshShortIndices* sequence = nullptr;
    int first = 0, count = 0;
    if (object) {
        first = chunk.getFirstTriangle(object);
        count = chunk.getTriangleCount(object);
        // The part is described twice, as a triangle range and as 16-bit indices: drawPiece uses
        // the range with an index buffer and the indices without one.
        sequence = chunk.getObjectSequence(object);
    }
    // Held in a local so that the pin lasts until drawMesh has returned.
    vn::Reference<vnGeom::MoveableMesh> pinned = chunk.pinMesh();
    drawMesh(*chunk.getMesh(), pass, sequence, object ? &first : nullptr, object ? &count : nullptr);
}

// The meeting point of object and chunk draws. The pass names the attributes it wants, and each is
// matched by name to an array of this mesh before the draw, since the next mesh may have others.
void ShadedDraw::drawMesh(const vnGeom::CompactMesh& mesh, ShadingPass& pass, MeshShortIndices* sequence,
                          const int* firstTriangle, const int* triangleCount) {
    pass.preMesh(mesh);
    vn::list<MeshAttribute> attributes;
    pass.getAttributes(context->getDeviceContext(), attributes);
    for (MeshAttribute& attribute : attributes) attribute.array = mesh.findArray(attribute.name);
    DrawMeshImpl impl(&mesh, pass.stride());
    impl.setSequence(sequence);
    impl.setRange(firstTriangle, triangleCount);
    impl.draw(attributes);
    // Read after the draw, which is what fills in both counts.
    renderStats().addTriangleCount(impl.getTriangleCount());
    renderStats().addVertexAttributeCount(impl.getAttributeVertexCount());
    pass.postMesh(mesh);
}

}  // namespace vnRen
