/*
 * Uploads mesh arrays and triangle indices into GL buffers and draws from them, with the mesh's
 * CPU arrays as the fallback where a buffer was not made. MeshVBOMgr finds or makes one record per
 * mesh, and the record holds a VBOData for the whole mesh and, after a split, a list of them for
 * the pieces. Buffers come from the shared VBOPool, which may refuse, so a null buffer is an
 * ordinary result. When a mesh changes or dies its buffers are only queued, and collectGarbage
 * deletes them later with the GL context current. bindAttributes sets the mode that
 * drawIndexedTriangles reads and unbindAttributes resets it, so they are called in that order.
 */
#include "Render/Engine/vnRenVBO.h"

#include <cstdio>
#include <cstdlib>

#include "Base/vnInitializer.h"
#include "Base/vnOSMessageLog.h"
#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/GL/vnGL.h"

namespace vnRen {

namespace {

GLenum target(bool arrayBuffer) { return arrayBuffer ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER; }

// Key of the index buffer in VBOData::buffers, where it sits beside the vertex arrays keyed by
// their own names.
const vnString::CString& indicesName() {
    static const vnString::CString name("Indices");
    return name;
}

// With b null the pattern must hold one %s and then %p; otherwise two %s and then %p. Text beyond
// 255 characters is cut off.
vnString::CString format(const char* pattern, const char* a, const char* b, const void* mesh) {
    char text[256];
    if (b)
        std::snprintf(text, sizeof text, pattern, a, b, mesh);
    else
        std::snprintf(text, sizeof text, pattern, a, mesh);
    return vnString::CString(text);
}

}  // namespace

// Buffers --------------------------------------------------------------------------

void VBO::bind() const {
    if (valid) vnGL::glBindBuffer(target(arrayBuffer), buffer);
}

void VBO::unbind() const { vnGL::glBindBuffer(target(arrayBuffer), 0); }

// Allocated on first use and not deleted, so the pool outlives static objects that are destroyed
// at exit.
VBOPool& VBOPool::get() {
    static VBOPool* pool = new VBOPool;
    return *pool;
}

void VBOPool::setLimits(const Limits& newLimits) {
    limits = newLimits;
    limitsSet = true;
}

// The limits start at zero, and count >= maxCount then holds at once, so every request is refused
// until setLimits has been called. The caller gets a buffer that is filled and no longer bound.
VBO* VBOPool::createBuffer(int size, const void* data, bool arrayBuffer, const vnString::CString& label) {
    if (!vnGL::hasFeature(4)) return nullptr;
    // totalBytes has 64 bits, so the sum with size cannot overflow an int before it is compared.
    if (count >= limits.maxCount || size < limits.minSize || size > limits.maxSize ||
        totalBytes + size > limits.maxTotalBytes)
        return nullptr;
    VBO* vbo = new VBO;
    vbo->size = size;
    vbo->arrayBuffer = arrayBuffer;
    vbo->label = label;
    const GLenum to = target(arrayBuffer);
    vnGL::glGenBuffers(1, &vbo->buffer);
    vnGL::glBindBuffer(to, vbo->buffer);
    // Errors left from before must not pass for the upload's.
    for (int i = 0; i < 64 && vnGL::glGetError() != GL_NO_ERROR; ++i) {}
    vnGL::glBufferData(to, size, data, GL_STATIC_DRAW);
    // Only running out of memory fails the buffer; it is then deleted below before the pool's
    // totals or list have counted it.
    if (vnGL::glGetError() == GL_OUT_OF_MEMORY) {
        vbo->valid = false;
        vboDebugChannel().print("Failed to Allocate VBO %d - (%s)\n", int(vbo->buffer), label.c_str());
    } else {
        vboDebugChannel().print("VBO %d: created   %s\n", int(vbo->buffer), label.c_str());
    }
    vnGL::glBindBuffer(to, 0);
    if (!vbo->valid) {
        vboDebugChannel().print("VBO %d: destroyed %s\n", int(vbo->buffer), label.c_str());
        vnGL::glDeleteBuffers(1, &vbo->buffer);
        delete vbo;
        return nullptr;
    }
    ++count;
    totalBytes += size;
    buffers.push_back(vbo);
    return vbo;
}

// Needs the GL context current. The label is printed and the size subtracted before the delete,
// and the pointer is dead for every holder afterwards.
void VBOPool::destroyBuffer(VBO* vbo) {
    vboDebugChannel().print("VBO %d: destroyed %s\n", int(vbo->buffer), vbo->label.c_str());
    vnGL::glDeleteBuffers(1, &vbo->buffer);
    --count;
    totalBytes -= vbo->size;
    for (auto it = buffers.begin(); it != buffers.end(); ++it)
        if (*it == vbo) {
            buffers.erase(it);
            break;
        }
    delete vbo;
}

void VBOGarbageCollector::collect() {
    for (VBO* vbo : buffers) VBOPool::get().destroyBuffer(vbo);
    buffers.clear();
}

// Buffers of one mesh --------------------------------------------------------------

VBOData::~VBOData() {
    // Only the CPU-side index data is deleted here. The GL buffers must have gone to a collector
    // through release() first, since the destructor does not hand them on.
    delete shortIndices;
    delete lineStrips;
}

// Stores withBuffers in useBuffers, which bindAttribute and hasIndexBuffer read, so the choice
// holds for the draw calls that follow until unbindAttributes.
void VBOData::bindAttributes(const vn::list<MeshAttribute>& attributes, bool withBuffers) {
    useBuffers = withBuffers;
    for (const MeshAttribute& a : attributes) {
        if (a.location < 0 || !mesh->findArray(a.name)) continue;  // nothing to point the attribute at
        bindAttribute(a.location, a.name);
        vnGL::glEnableVertexAttribArray(GLuint(a.location));
    }
}

void VBOData::bindAttribute(int location, const vnString::CString& arrayName) {
    const vnGeom::MeshAttributes* array = mesh->findArray(arrayName);
    if (!array) return;
    const int components = array->getNumComponents();
    auto found = buffers.find(arrayName);
    if (useBuffers && found != buffers.end()) {
        VBO* vbo = found->second.vbo;
        ++vbo->useCount;
        vbo->bind();
        // GL remembers the buffer bound at this call together with the attribute, so unbinding
        // right after does not detach it. The null pointer means offset 0 in that buffer.
        vnGL::glVertexAttribPointer(GLuint(location), components, GL_FLOAT, GL_FALSE, 0, nullptr);
        vbo->unbind();
    } else {
        // With no array buffer bound, GL takes this argument as a client memory address; were one
        // still bound it would be read as an offset. That is why each use of a buffer in this
        // class ends with an unbind.
        vnGL::glVertexAttribPointer(GLuint(location), components, GL_FLOAT, GL_FALSE, 0,
                                    array->data().readData());
    }
}

void VBOData::unbindAttributes(const vn::list<MeshAttribute>& attributes) {
    for (const MeshAttribute& a : attributes)
        if (a.location >= 0) vnGL::glDisableVertexAttribArray(GLuint(a.location));
    // Back to the default, because addAttribute and updateVBOData take existing buffers as usable
    // only while this is set.
    useBuffers = true;
}

bool VBOData::hasIndexBuffer() const { return useBuffers && buffers.find(indicesName()) != buffers.end(); }

// Returns the number of indices drawn, or 0 when there is no index buffer to draw from. Null
// arguments mean from the first triangle and all indices in the buffer.
int VBOData::drawIndexedTriangles(const int* firstTriangle, const int* triangleCount) {
    if (!hasIndexBuffer()) return 0;
    VBO* vbo = buffers.find(indicesName())->second.vbo;
    ++vbo->useCount;
    vbo->bind();
    // An index takes 4 bytes and a triangle 3 indices, or 12 bytes. First triangle 10 and count 5
    // give 15 indices from byte offset 120.
    const int n = triangleCount ? 3 * *triangleCount : vbo->size / 4;
    const std::size_t offset = firstTriangle ? std::size_t(12) * std::size_t(*firstTriangle) : 0;
    vnGL::glDrawElements(GL_TRIANGLES, n, GL_UNSIGNED_INT, reinterpret_cast<const void*>(offset));
    vbo->unbind();
    return n;
}

VBO* VBOData::addAttribute(const vnString::CString& arrayName, bool singleCopy,
                           const vnString::CString& label) {
    vnGeom::MeshAttributes* array = mesh->findArray(arrayName);
    if (!array) return nullptr;
    auto found = buffers.find(arrayName);
    // Must come before the length check: an array uploaded as a single copy has been emptied and
    // would fail it, though its buffer is fine.
    if (useBuffers && found != buffers.end()) return found->second.vbo;
    // One float per component and vertex: 3 components and 1000 vertices make 3000 floats, or
    // 12000 bytes.
    const int floats = array->getNumComponents() * mesh->getNumVertices();
    // An array shorter than the mesh would be read past its end.
    if (array->data().size() < floats) {
        vboDebugChannel().print("VBO: array %s of mesh %p is shorter than the mesh\n", arrayName.c_str(),
                                static_cast<void*>(mesh));
        return nullptr;
    }
    VBO* vbo = VBOPool::get().createBuffer(4 * floats, array->data().readData(), true,
                                           format("%s %s mesh %p", label.c_str(), arrayName.c_str(), mesh));
    if (!vbo) return nullptr;
    if (singleCopy) {
        // From here on the buffer is the only holder of these values; the mesh can no longer
        // supply them for another upload.
        array->data().resize(0);
        vboDebugChannel().print("VBO %d: delete attribute %s (singleCopy)\n", int(vbo->buffer),
                                arrayName.c_str());
    }
    if (found != buffers.end()) buffers.erase(found);  // never bound again: stale
    buffers[arrayName] = VBOInfo{vbo, singleCopy};
    return vbo;
}

// Queues the buffers instead of deleting them, so no GL context is needed here. The CPU-side index
// data is freed at once.
void VBOData::release(VBOGarbageCollector& collector) {
    for (auto& entry : buffers) {
        vboDebugChannel().print("VBO %d: deleting %s\n", int(entry.second.vbo->buffer), entry.first.c_str());
        collector.add(entry.second.vbo);
    }
    buffers.clear();
    shortTriangles.resize(0);
    delete shortIndices;
    shortIndices = nullptr;
    delete lineStrips;
    lineStrips = nullptr;
}

void VBOData::releaseChangedArrays(const vnGeom::MeshModification& modification,
                                   VBOGarbageCollector& collector) {
    for (auto it = buffers.begin(); it != buffers.end();) {
        if (modification.isArrayChanged(it->first)) {
            vboDebugChannel().print("VBO %d: deleting %s\n", int(it->second.vbo->buffer), it->first.c_str());
            collector.add(it->second.vbo);
            // erase returns the following entry, so the loop must not advance the iterator again
            // in this branch.
            it = buffers.erase(it);
        } else {
            ++it;
        }
    }
}

// Records --------------------------------------------------------------------------

VBOMeshData::~VBOMeshData() {
    for (VBOData* piece = pieces; piece;) {
        VBOData* next = piece->next;
        delete piece;
        piece = next;
    }
}

// Runs on the task's completion signal and turns its meshes into the piece list. Each piece is put
// in front, so the list runs in the reverse of the task's order.
void VBOMeshData::onSplitDone() {
    if (!splitTask) return;
    for (const auto& piece : splitTask->pieces) {
        // VBOData keeps a plain pointer to its mesh; this list holds the reference that goes with
        // it.
        splitMeshes.push_back(piece);
        VBOData* data = new VBOData(piece.get(), true);
        data->sequential = splitTask->sequential;
        data->next = pieces;
        pieces = data;
    }
    splitTask = nullptr;
}

void VBOMeshData::release(VBOGarbageCollector& collector) {
    wholeMesh.release(collector);
    for (VBOData* piece = pieces; piece;) {
        VBOData* next = piece->next;
        piece->release(collector);
        delete piece;
        piece = next;
    }
    pieces = nullptr;
    if (splitTask) {
        // The task's completion signal is connected to this record by plain pointer, so a pending
        // split is taken off the idle queue before the record is deleted.
        vnUtil::IdleTasks::instance().remove(splitTask);
        splitTask = nullptr;
    }
}

// The manager ----------------------------------------------------------------------

MeshVBOMgr::MeshVBOMgr()
    : split(!std::getenv("ORVEN_VBO_DISABLE_SPLIT")),
      shortIndexing(!std::getenv("ORVEN_VBO_DISABLE_SHORT_INDEXING")),
      triangleStrips(!std::getenv("ORVEN_VBO_DISABLE_TRI_STRIPS")),
      remapStrips(std::getenv("ORVEN_VBO_REMAP_TRI_STRIPS") != nullptr),
      sequentialIndices(std::getenv("ORVEN_VBO_SEQ_INDICES") != nullptr),
      lineStrips(!std::getenv("ORVEN_VBO_DISABLE_LINE_STRIPS")) {}

MeshVBOMgr& MeshVBOMgr::get() {
    static MeshVBOMgr* manager = new MeshVBOMgr;
    return *manager;
}

VBOMeshData* MeshVBOMgr::findRecord(const vnGeom::Entity* mesh) const {
    auto found = records.find(mesh);
    return found == records.end() ? nullptr : found->second;
}

// Without kBuild this only finds or makes the record and returns its whole-mesh data, uploading
// nothing. With it the result is the first piece once a split is done, and the caller follows next
// to reach the others.
VBOData* MeshVBOMgr::getVBOData(vnGeom::CompactMesh* mesh, const vn::list<MeshAttribute>& attributes,
                                int flags, const vnString::CString& label) {
    VBOMeshData* record = findRecord(mesh);
    if (!record) {
        record = new VBOMeshData(mesh, label);
        records[mesh] = record;
        // Once per mesh, however often its record is made again.
        if (connected.insert(mesh).second) {
            vnRTB::connectMember(mesh->destroyedSignal,
                                 new vnRTB::FunctionArgMember<vnGeom::Entity*, MeshVBOMgr>(
                                     this, &MeshVBOMgr::onEntityDestroyed),
                                 client);
            vnRTB::connectMember(mesh->modifiedSignal,
                                 new vnRTB::FunctionArgMember<vnGeom::EntityModification&, MeshVBOMgr>(
                                     this, &MeshVBOMgr::onEntityModified),
                                 client);
        }
    }
    if (!(flags & kBuild)) return &record->wholeMesh;
    updateMeshData(mesh, *record, attributes, flags);
    return record->pieces ? record->pieces : &record->wholeMesh;
}

void MeshVBOMgr::updateMeshData(vnGeom::CompactMesh* mesh, VBOMeshData& record,
                                const vn::list<MeshAttribute>& attributes, int flags) {
    // The first attribute's own array, when given, decides the vertex count in place of the mesh.
    int vertices = mesh->getNumVertices();
    if (!attributes.empty() && attributes.front().array)
        vertices = attributes.front().array->getNumElements();
    // A mesh of 65535 vertices stays whole; one of 65536 is split unless splitting is switched off
    // or kNeverSplit is given.
    if (!split || vertices < 65536 || (flags & kNeverSplit)) {
        updateVBOData(record.wholeMesh, attributes, flags, record.label);
        return;
    }
    if (!record.splitMeshes.empty()) {
        // The pieces belong to this record, so their arrays can be emptied after upload while the
        // original mesh keeps its own.
        for (VBOData* piece = record.pieces; piece; piece = piece->next)
            updateVBOData(*piece, attributes, flags | kSingleCopy, record.label);
        return;
    }
    if (record.splitTask) return;  // drawn from the CPU arrays meanwhile
    vn::Reference<MeshSplitTask> task(
        new MeshSplitTask(mesh, triangleStrips, remapStrips, sequentialIndices));
    record.splitTask = task;
    vnRTB::connectMember(task->completion,
                         new vnRTB::FunctionVoidMember<VBOMeshData>(&record, &VBOMeshData::onSplitDone),
                         record.client);
    vnUtil::IdleTasks::instance().add(task);
}

// Uploads the attributes first, then an index buffer if wanted, and last builds 16-bit indices
// where the mesh is small enough. A refused buffer is simply left out of the map, so the next call
// tries it again.
void MeshVBOMgr::updateVBOData(VBOData& data, const vn::list<MeshAttribute>& attributes, int flags,
                               const vnString::CString& label) {
    const bool lines = (flags & kLines) && lineIndexBuffers;
    const bool wantIndex = !lines && indexBuffers && !(flags & kNoIndexBuffer);
    for (const MeshAttribute& a : attributes) data.addAttribute(a.name, (flags & kSingleCopy) != 0, label);
    vnGeom::CompactMesh* mesh = data.mesh;
    bool madeIndex = false;
    if (wantIndex && (!data.useBuffers || data.buffers.find(indicesName()) == data.buffers.end()) &&
        mesh->getNumTriangles() > 0) {
        if (VBO* vbo =
                VBOPool::get().createBuffer(12 * mesh->getNumTriangles(), mesh->getTriangleIndices(), false,
                                            format("%s indices mesh %p", label.c_str(), nullptr, mesh))) {
            data.buffers[indicesName()] = VBOData::VBOInfo{vbo, false};
            madeIndex = true;
        }
    }
    // With at most 65534 vertices the highest index is 65533, which fits an unsigned short, so the
    // narrowing cast below loses nothing.
    if (!shortIndexing || mesh->getNumVertices() > 65534 || (flags & kNoShortIndices)) return;
    if (madeIndex || data.shortTriangles.size() > 0 || data.shortIndices || mesh->getNumTriangles() == 0)
        return;
    // A mesh with strips or fans gets those in short form; only a mesh without either has its
    // plain triangles copied.
    if (mesh->strips().getNumRuns() > 0 || mesh->fans().getNumRuns() > 0) {
        vboDebugChannel().print("VBO: computing short strips for mesh: %p\n", static_cast<void*>(mesh));
        data.shortIndices = new MeshShortIndices;
        data.shortIndices->build(mesh->strips(), mesh->fans());
    } else {
        vboDebugChannel().print("VBO: computing ushort triangles for mesh: %p\n", static_cast<void*>(mesh));
        const int count = 3 * mesh->getNumTriangles();
        data.shortTriangles.resize(count);
        const int* source = mesh->getTriangleIndices();
        unsigned short* out = data.shortTriangles.writeData();
        for (int i = 0; i < count; ++i) out[i] = static_cast<unsigned short>(source[i]);
    }
}

// The record leaves the map before it is released and deleted, so findRecord cannot return a dying
// one. Does nothing for a mesh without a record.
void MeshVBOMgr::dropRecord(const vnGeom::Entity* mesh) {
    auto found = records.find(mesh);
    if (found == records.end()) return;
    VBOMeshData* record = found->second;
    records.erase(found);
    record->release(garbage);
    delete record;
}

void MeshVBOMgr::onEntityDestroyed(vnGeom::Entity* entity) {
    // A later mesh may be allocated at the same address and must then get its own signal
    // connections.
    connected.erase(entity);
    dropRecord(entity);
}

void MeshVBOMgr::onEntityModified(vnGeom::EntityModification& modification) {
    const vnGeom::Entity* mesh = modification.getEntity();
    VBOMeshData* record = findRecord(mesh);
    if (!record) return;
    // The type is tested before the cast, as only type 2 is handled as a MeshModification.
    const auto* meshModification =
        modification.getType() == 2 ? static_cast<const vnGeom::MeshModification*>(&modification) : nullptr;
    // Pieces and a pending split derive from the mesh as it was, so a change drops the whole
    // record and the next getVBOData starts afresh. Otherwise a kind 2 change releases only the
    // buffers of the arrays it names.
    if (record->pieces || record->splitTask || !meshModification || meshModification->getKind() != 2)
        dropRecord(mesh);
    else
        record->wholeMesh.releaseChangedArrays(*meshModification, garbage);
}

}  // namespace vnRen
