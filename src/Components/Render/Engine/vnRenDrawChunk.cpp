/*
 * Groups draw objects into chunks and merges the geometry of each group into one mesh. The
 * accumulator walks a pending list, fills batches up to a vertex and a pixel limit, and mergeInto
 * enters the finished chunks in the object map and the sorted chunk list. A chunk of two or more
 * objects merges their vertices and normals at once, and adds texture coordinates and per-object
 * index sequences on demand. Those later steps find an object's share by counting through the
 * objects in the same order as the merge, so that order must not change. A single-object chunk
 * leaves its own mesh empty.
 */
#include "Render/Engine/vnRenDrawChunk.h"

#include <algorithm>
#include <cfloat>

#include "Base/vnLinearMatrix.h"
#include "Base/vnOSMessageLog.h"
#include "Base/vnOSSystem.h"
#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshHit.h"
#include "Geom/vnGeomNormals.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenShading.h"
#include "Render/Engine/vnRenShortIndices.h"

namespace vnRen {

namespace {

// The object's meshes that have vertices.
vn::vector<const vnGeom::CompactMesh*> meshesWithVertices(const DrawObject* object) {
    // The offsets and counts in the chunk methods go through this filter and keep the order of
    // getMeshes. Counting a skipped mesh in one place only would shift the ranges of the objects
    // after it.
    vn::vector<const vnGeom::CompactMesh*> all, kept;
    object->getMeshes(all);
    for (const vnGeom::CompactMesh* mesh : all)
        if (mesh && mesh->getNumVertices() > 0) kept.push_back(mesh);
    return kept;
}

bool formatLess(int a, int b) { return a < b; }

// count runs of source from run firstRun (whose first index is at firstIndex).
void copyRuns(const vnGeom::MeshSequence& source, int firstRun, int firstIndex, int runs, int indices,
              vnGeom::MeshSequence& out) {
    // firstRun and firstIndex must describe the same place: with run lengths 3, 4 and 5, run 1
    // starts at index 3. An empty selection copies nothing and leaves out with zero sizes.
    out.setSizes(indices, runs);
    if (runs > 0) std::copy_n(source.lengths.readData() + firstRun, runs, out.lengths.writeData());
    if (indices > 0) std::copy_n(source.indices.readData() + firstIndex, indices, out.indices.writeData());
}

}  // namespace

// The algorithms are compared both ways round, since neither being less means a tie, which the
// data format then decides.
bool drawObjectLess(DrawObject* a, DrawObject* b) {
    ShadingAlg* algA = a->getShadingAlg();
    ShadingAlg* algB = b->getShadingAlg();
    if (ShadingAlgLess()(algA, algB)) return true;
    if (ShadingAlgLess()(algB, algA)) return false;
    return formatLess(a->getDataFormat(), b->getDataFormat());
}

// Has to order chunks as drawObjectLess orders objects, by algorithm and then format.
bool chunkLess(const DrawChunk* a, const DrawChunk* b) {
    if (ShadingAlgLess()(a->getShadingAlg(), b->getShadingAlg())) return true;
    if (ShadingAlgLess()(b->getShadingAlg(), a->getShadingAlg())) return false;
    return formatLess(a->getDataFormat(), b->getDataFormat());
}

// Chunks -------------------------------------------------------------------------------

DrawChunk::DrawChunk(CacheGroupImpl* group, const vn::vector<DrawObject*>& batch)
    : owner(group), objects(batch) {
    build();
}

// The flag makes addUVs do nothing and getObjectSequence return null, as there is no merged mesh
// to work on.
DrawChunk::DrawChunk(CacheGroupImpl* group, DrawObject* object) : owner(group), singleObject(true) {
    objects.push_back(object);
    build();
}

// The chunk owns its mesh and the index sequences, while the draw objects belong to others.
DrawChunk::~DrawChunk() {
    for (MeshShortIndices* sequence : objectSequences) delete sequence;
    delete mesh;
    objectIndex.clear();
    objects.clear();
}

// The first object's algorithm stands for the whole chunk. The sequence slots run parallel to
// objects and stay null until getObjectSequence fills them.
void DrawChunk::build() {
    shadingAlg = objects.empty() ? nullptr : objects[0]->getShadingAlg();
    for (int i = 0; i < objects.size(); ++i) {
        objectIndex[objects[i]] = i;
        objectSequences.push_back(nullptr);
    }
    mesh = new vnGeom::CompactMesh;
    if (objects.size() >= 2) addVerticesAndNormals();
}

void DrawChunk::addVerticesAndNormals() {
    vn::list<vnGeom::MeshPlacement> placements;
    int triangles = 0;
    for (int i = 0; i < objects.size(); ++i) {
        // The running total is stored before the object's own triangles are added: objects with
        // 10, 20 and 5 triangles start at 0, 10 and 30.
        firstTriangles.push_back(triangles);
        vnLinear::AffineMatrix transform;
        objects[i]->getTransform(transform);
        for (const vnGeom::CompactMesh* part : meshesWithVertices(objects[i])) {
            vnGeom::MeshPlacement placement(part);
            // Each object's transform goes into the merge with its meshes, so objects placed
            // differently can share one mesh.
            placement.transform = vnLinear::AffineMatrixf(transform);
            placements.push_back(placement);
            triangles += part->getNumTriangles();
        }
    }
    vnOS::StopWatch watch;
    watch.start();
    vn::Reference<vnGeom::MoveableMesh> pinned = pinMesh();
    // The merge is limited to these two arrays; texture coordinates are left to addUVs.
    const std::set<vnString::CString> names = {vnString::CString("vertices"), vnString::CString("normals")};
    vnGeom::meshMerge(*mesh, placements, &names);
    cacheDebugChannel().print("DrawChunk: add vertices and normals: %f s, %d\n", watch.stop(),
                              mesh->getNumVertices());
}

// Works once per chunk, as an existing array ends it early. Each source mesh is rescaled to its
// own 0 to 1 range: with u from 2 to 6 the scale is 0.25, and u = 3 becomes 0.25. When no mesh has
// usable coordinates, no array is made and a later call searches again.
void DrawChunk::addUVs() {
    if (singleObject) return;
    vnOS::StopWatch watch;
    watch.start();
    vn::Reference<vnGeom::MoveableMesh> pinned = pinMesh();
    const vnString::CString uvsName("uvs");
    if (mesh->findArray(uvsName)) return;
    vnGeom::MeshAttributes* merged = nullptr;
    int offset = 0;
    for (DrawObject* object : objects)
        for (const vnGeom::CompactMesh* part : meshesWithVertices(object)) {
            const int n = part->getNumVertices();
            const vnGeom::MeshAttributes* uvs = part->findArray(uvsName);
            // Two floats per vertex are required, and the target range must lie within the merged
            // vertices, or the copy would run past an array's end.
            if (uvs && uvs->data().size() >= 2 * n && offset + n <= mesh->getNumVertices()) {
                if (!merged) {
                    merged = mesh->addArray(uvsName, 2);
                    if (!merged) return;
                    // The new array's content is undefined: objects without
                    // coordinates get (0, 0), not leftover memory.
                    std::fill_n(merged->data().writeData(), merged->data().size(), 0.0f);
                }
                const float* in = uvs->data().readData();
                float* out = merged->data().writeData() + 2 * std::size_t(offset);
                float minU = FLT_MAX, minV = FLT_MAX, maxU = -FLT_MAX, maxV = -FLT_MAX;
                for (int k = 0; k < n; ++k) {
                    minU = std::min(minU, in[2 * k]), maxU = std::max(maxU, in[2 * k]);
                    minV = std::min(minV, in[2 * k + 1]), maxV = std::max(maxV, in[2 * k + 1]);
                }
                // A flat extent would divide by zero: such a mesh keeps its scale.
                const float scaleU = maxU > minU ? 1.0f / (maxU - minU) : 1.0f;
                const float scaleV = maxV > minV ? 1.0f / (maxV - minV) : 1.0f;
                for (int k = 0; k < n; ++k) {
                    out[2 * k] = (in[2 * k] - minU) * scaleU;
                    out[2 * k + 1] = (in[2 * k + 1] - minV) * scaleV;
                }
            }
            // Advances for meshes without coordinates too, so that the next mesh still writes
            // beside its own vertices.
            offset += n;
        }
    if (merged) {
        // The values were written straight into the array, so cached bounds have to be dropped and
        // listeners told of the change.
        merged->invalidateBounds();
        vnGeom::MeshModification changed(mesh, 2);
        changed.setArrayChanged(uvsName);
        mesh->modifiedSignal.send(changed);
    }
    cacheDebugChannel().print("DrawChunk: addUVs: %f s, %d\n", watch.stop(), mesh->getNumVertices());
}

// The mark is cleared before the check, so a false result is given once and the caller must act on
// it; CacheGroupImpl::update dissolves the chunk.
bool DrawChunk::isConsistent() {
    if (!needsCheck) return true;
    needsCheck = false;
    ShadingAlg* first = objects[0]->getShadingAlg();
    // An object that lost its algorithm cannot stay: nothing could draw it.
    if (!first) return false;
    const int format = objects[0]->getDataFormat();
    for (int i = 1; i < objects.size(); ++i) {
        ShadingAlg* alg = objects[i]->getShadingAlg();
        // Algorithms are compared with equals rather than by address, so objects with separate but
        // equal algorithms can stay together.
        if (!alg || !first->equals(alg) || objects[i]->getDataFormat() != format) return false;
    }
    // The objects may all have moved to another algorithm together; the chunk stays whole but must
    // now be sorted and drawn under the new one.
    shadingAlg = first;
    return true;
}

// An object outside the chunk also gives 0, so the result alone does not show membership.
int DrawChunk::getFirstTriangle(DrawObject* object) const {
    if (singleObject) return 0;
    auto found = objectIndex.find(object);
    return found == objectIndex.end() ? 0 : firstTriangles[found->second];
}

int DrawChunk::getTriangleCount(DrawObject* object) const {
    int count = 0;
    for (const vnGeom::CompactMesh* part : meshesWithVertices(object)) count += part->getNumTriangles();
    return count;
}

// Builds the object's index sequence on first request and keeps it; the chunk owns the result. An
// object that is not in the chunk gives null.
MeshShortIndices* DrawChunk::getObjectSequence(DrawObject* object) {
    if (singleObject) return nullptr;
    auto found = objectIndex.find(object);
    if (found == objectIndex.end()) return nullptr;
    const int p = found->second;
    // A reference to the slot, so the assignment below stores the new sequence in the chunk.
    MeshShortIndices*& slot = objectSequences[p];
    if (slot) return slot;
    vn::Reference<vnGeom::MoveableMesh> pinned = pinMesh();
    slot = new MeshShortIndices;
    if (mesh->getNumStrips() > 0 || mesh->getNumFans() > 0) {
        int stripRuns = 0, stripIndices = 0, fanRuns = 0, fanIndices = 0;
        // The runs and indices of the objects before this one give its start in the merged
        // sequences. If the two objects before it have 12 and 8 strip indices, its strips begin at
        // index 20.
        for (int i = 0; i < p; ++i)
            for (const vnGeom::CompactMesh* part : meshesWithVertices(objects[i])) {
                stripRuns += part->getNumStrips(), stripIndices += part->getNumStripIndices();
                fanRuns += part->getNumFans(), fanIndices += part->getNumFanIndices();
            }
        int ownStripRuns = 0, ownStripIndices = 0, ownFanRuns = 0, ownFanIndices = 0;
        for (const vnGeom::CompactMesh* part : meshesWithVertices(object)) {
            ownStripRuns += part->getNumStrips(), ownStripIndices += part->getNumStripIndices();
            ownFanRuns += part->getNumFans(), ownFanIndices += part->getNumFanIndices();
        }
        vnGeom::MeshSequence strips, fans;
        copyRuns(mesh->strips(), stripRuns, stripIndices, ownStripRuns, ownStripIndices, strips);
        copyRuns(mesh->fans(), fanRuns, fanIndices, ownFanRuns, ownFanIndices, fans);
        slot->build(strips, fans);
    } else {
        // A triangle takes three indices: an object starting at triangle 10 with 5 triangles uses
        // 15 indices from position 30.
        slot->setTriangles(mesh->getTriangleIndices() + 3 * std::size_t(getFirstTriangle(object)),
                           3 * getTriangleCount(object));
    }
    return slot;
}

// The caller has to keep the returned reference in a local while it works on the mesh, since an
// unused result would be gone at the end of the statement.
vn::Reference<vnGeom::MoveableMesh> DrawChunk::pinMesh() {
    return vn::Reference<vnGeom::MoveableMesh>(new vnGeom::MoveableMesh(mesh));
}

// Accumulator --------------------------------------------------------------------------

DrawChunkAccumulator::DrawChunkAccumulator(CacheGroupImpl* group, List& pending)
    : DrawObjIterator(pending), owner(group) {}

DrawChunkAccumulator::~DrawChunkAccumulator() = default;

// The last batch is still open when this returns; registerChunks closes it.
void DrawChunkAccumulator::accumulate() {
    while (!isDone()) {
        addObject(getDrawObject());
        next();
    }
}

// The vertex limit may be reached exactly, while the pixel sum must stay below its limit. With
// room for 100 more vertices, an object of 100 still joins and one of 101 starts a new batch.
void DrawChunkAccumulator::addObject(DrawObject* object) {
    const int v = object->getVertexCount();
    const long long t = object->getTexturePixelCount();
    if (v > kChunkMaxVertices || t >= kChunkMaxPixels) {
        // An object too large for any batch gets its own chunk, and the open batch carries on with
        // the objects after it.
        made.push_back(new DrawChunk(owner, object));
        return;
    }
    if (vertexSum + v <= kChunkMaxVertices && pixelSum + t < kChunkMaxPixels) {
        batch.push_back(object);
        vertexSum += v;
        pixelSum += t;
        return;
    }
    flush();
    batch.push_back(object);
    vertexSum = v;
    pixelSum = t;
}

// A batch of one uses the single-object constructor, which avoids copying its geometry into a
// merged mesh.
void DrawChunkAccumulator::flush() {
    if (batch.empty()) return;
    made.push_back(batch.size() == 1 ? new DrawChunk(owner, batch[0]) : new DrawChunk(owner, batch));
    batch.clear();
    vertexSum = 0;
    pixelSum = 0;
}

// Flushing first brings the objects of the open batch into the map. An object already in the map
// keeps its chunk.
void DrawChunkAccumulator::registerChunks(vn::map<DrawObject*, DrawChunk*>& objectMap) {
    flush();
    for (DrawChunk* chunk : made)
        for (DrawObject* object : chunk->getObjects())
            if (objectMap.find(object) == objectMap.end()) objectMap[object] = chunk;
}

// Expects chunks to be sorted by chunkLess already, as CacheGroupImpl::update leaves it.
void DrawChunkAccumulator::mergeInto(vn::map<DrawObject*, DrawChunk*>& objectMap,
                                     vn::list<DrawChunk*>& chunks) {
    registerChunks(objectMap);
    flush();
    std::vector<DrawChunk*> sorted(made.begin(), made.end());
    std::stable_sort(sorted.begin(), sorted.end(), chunkLess);
    // Both sequences are in order, so the position only moves forward and one pass is enough. A
    // new chunk goes behind its equals: with keys 1, 3, 3, 5 a new 3 lands just before the 5.
    auto at = chunks.begin();
    for (DrawChunk* chunk : sorted) {
        while (at != chunks.end() && !chunkLess(chunk, *at)) ++at;
        chunks.insert(at, chunk);
    }
    // The chunks now belong to the caller's list, and a later merge must not enter them again.
    made.clear();
}

}  // namespace vnRen
