/*
 * Draws a geometry in three steps, bind, draw and unbind, which must be called in that order with
 * the same geometry and bindings. Each step picks one of two paths: client-memory meshes hand GL
 * plain pointers, while meshes in GL buffers bind their buffers and pass byte offsets. Client
 * meshes store int indices, so a cache shared by the whole process converts them to the narrowest
 * type that fits and relies on the meshes' signals to drop stale copies. The remaining functions
 * draw a quad and set up the viewport and pixel camera.
 */
#include "Graphics/Scene/akGRGeometryDraw.h"

#include <map>
#include <vector>

#include "Base/vnOSMessageLog.h"
#include "Base/vnRTB.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRMesh.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Render/GL/vnGL.h"

namespace akGR {

namespace {

// One mesh's indices as GL draws them.
struct ConvertedIndices {
    GLenum mode = GL_TRIANGLES;
    // Tells which of the two vectors below is filled; the other one is empty.
    bool wide = false;
    std::vector<unsigned short> shorts;
    std::vector<unsigned int> ints;
    std::vector<int> runLengths;  // line strips: one draw per run
};

// Converted indices per mesh, dropped when the mesh reports a change or goes.
class IndexCache {
public:
    static IndexCache& instance() {
        // Never deleted, so meshes destroyed during program exit can still signal it.
        static IndexCache* cache = new IndexCache;
        return *cache;
    }

    // With keeping off, the result is the shared scratch buffer and lasts only until the next
    // call. Otherwise it lasts until the mesh changes or goes, or keeping is turned off.
    const ConvertedIndices& get(vnGeom::CompactMesh& mesh) {
        if (!keep) {
            ++conversions;
            convert(mesh, scratch);
            return scratch;
        }
        const vnGeom::Entity* key = &mesh;
        auto found = entries.find(key);
        if (found != entries.end()) return found->second;
        // A change erases the entry but not this mark, so a mesh that is converted again is not
        // connected a second time.
        if (watched.insert({key, true}).second) {
            vnRTB::connectMember(mesh.modifiedSignal,
                                 new vnRTB::FunctionArgMember<vnGeom::EntityModification&, IndexCache>(
                                     this, &IndexCache::onModified),
                                 client);
            vnRTB::connectMember(
                mesh.destroyedSignal,
                new vnRTB::FunctionArgMember<vnGeom::Entity*, IndexCache>(this, &IndexCache::onDestroyed),
                client);
        }
        ++conversions;
        ConvertedIndices& entry = entries[key];
        convert(mesh, entry);
        return entry;
    }

    void onModified(vnGeom::EntityModification& modification) { entries.erase(modification.getEntity()); }
    // The mark goes too: a later mesh may get the same address and needs connections of its own.
    void onDestroyed(vnGeom::Entity* entity) {
        entries.erase(entity);
        watched.erase(entity);
    }

    void setKeep(bool on) {
        keep = on;
        // watched is left alone because the connections still exist; clearing it would connect
        // those meshes twice once keeping is turned on again.
        if (!on) entries.clear();
    }

    int conversions = 0;

private:
    // Into out, whose buffers are reused.
    static void convert(const vnGeom::CompactMesh& mesh, ConvertedIndices& out) {
        out.wide = false;
        out.runLengths.clear();
        const int* source = nullptr;
        int count = 0;
        if (mesh.getNumLineStrips() > 0) {
            out.mode = GL_LINE_STRIP;
            source = mesh.getLineStripIndices();
            count = mesh.getNumLineStripIndices();
            out.runLengths.assign(mesh.getLineStripLengths(),
                                  mesh.getLineStripLengths() + mesh.getNumLineStrips());
        } else if (mesh.getNumLines() > 0) {
            out.mode = GL_LINES;
            // Reads the line array as a flat run of ints, two per line.
            source = reinterpret_cast<const int*>(mesh.getLines());
            count = 2 * mesh.getNumLines();
        } else {
            out.mode = GL_TRIANGLES;
            source = mesh.getTriangleIndices();
            count = 3 * mesh.getNumTriangles();
        }
        // 65535 is the largest unsigned short; an index of 65536 would turn into 0 when narrowed.
        // One such index makes the whole mesh wide.
        for (int i = 0; i < count; ++i) out.wide = out.wide || source[i] > 65535;
        // Both are cleared, as scratch may still hold the other width from the previous mesh.
        // Clearing keeps the capacity for reuse.
        out.ints.clear();
        out.shorts.clear();
        if (out.wide)
            out.ints.assign(source, source + count);
        else
            out.shorts.assign(source, source + count);
    }

    bool keep = true;
    // The indices of the last draw when none are kept.
    ConvertedIndices scratch;
    vnRTB::Client client;
    std::map<const vnGeom::Entity*, ConvertedIndices> entries;
    std::map<const vnGeom::Entity*, bool> watched;
};

// Triangles 0-1-2 and 3-0-2 share the diagonal 0-2, so the corners must be given in order around
// the quad.
const unsigned short kUnitQuad[6] = {0, 1, 2, 3, 0, 2};

}  // namespace

void bindMeshArrays(vnGeom::CompactMesh& mesh, const vn::list<vnRen::MeshAttribute>& bindings) {
    for (const vnRen::MeshAttribute& binding : bindings) {
        const vnGeom::MeshAttributes* array = mesh.findArray(binding.name);
        if (!array || binding.location < 0) continue;  // nothing to point at
        vnGL::glEnableVertexAttribArray(GLuint(binding.location));
        // A stride of 0 means tightly packed. The pointer goes into the mesh's own memory, so the
        // array must stay unchanged until the draw is done, and no vertex buffer may be bound, or
        // GL would take it for an offset.
        vnGL::glVertexAttribPointer(GLuint(binding.location), array->getNumComponents(), GL_FLOAT, GL_FALSE,
                                    0, array->data().readData());
    }
}

void unbindAttributeArrays(const vn::list<vnRen::MeshAttribute>& bindings) {
    // Also covers locations that bindMeshArrays skipped for want of an array; disabling an array
    // that is not enabled has no effect.
    for (const vnRen::MeshAttribute& binding : bindings)
        if (binding.location >= 0) vnGL::glDisableVertexAttribArray(GLuint(binding.location));
}

void drawCompactMesh(vnGeom::CompactMesh& mesh) {
    const ConvertedIndices& indices = IndexCache::instance().get(mesh);
    GLenum type = GL_UNSIGNED_SHORT;
    const char* data = reinterpret_cast<const char*>(indices.shorts.data());
    std::size_t size = 2;
    if (indices.wide) {
        // Low 16 bits would draw other vertices: without 32-bit indices, draw nothing.
        if (!vnGL::hasExtension("GL_OES_element_index_uint")) {
            vnOS::MessageLog::print(0, "Mesh %p needs 32-bit indices, which the GL lacks\n",
                                    static_cast<void*>(&mesh));
            return;
        }
        type = GL_UNSIGNED_INT;
        data = reinterpret_cast<const char*>(indices.ints.data());
        size = 4;
    }
    if (indices.mode == GL_LINE_STRIP) {
        for (int length : indices.runLengths) {
            vnGL::glDrawElements(GL_LINE_STRIP, length, type, data);
            // The strips lie back to back. With lengths 4 and 3 in 16-bit indices, the second
            // strip starts 4 * 2 = 8 bytes in.
            data += std::size_t(length) * size;
        }
        return;
    }
    const std::size_t count = indices.wide ? indices.ints.size() : indices.shorts.size();
    vnGL::glDrawElements(indices.mode, GLsizei(count), type, data);
}

int compactMeshIndexConversions() { return IndexCache::instance().conversions; }

void setCompactMeshIndicesKept(bool keep) { IndexCache::instance().setKeep(keep); }

namespace {

vnGeom::CompactMesh* clientMesh(const vn::Reference<Geometry>& geometry) {
    // A null geometry also ends up here as null, since dynamic_cast passes null through.
    auto* wrapper = dynamic_cast<CompactMeshGeometry*>(geometry.get());
    return wrapper ? wrapper->mesh.get() : nullptr;
}

// The buffer that feeds a binding: by its attribute index, else by name.
Mesh::VertexBuffer* bufferFor(const Mesh& mesh, const vnRen::MeshAttribute& binding) {
    vn::Reference<Mesh::VertexBuffer> buffer =
        binding.index != -1 ? mesh.getVertexBuffer(binding.index) : mesh.findVertexBuffer(binding.name);
    return buffer.get();
}

void bindBufferAttributes(const Mesh& mesh, const vn::list<vnRen::MeshAttribute>& bindings) {
    for (const vnRen::MeshAttribute& binding : bindings) {
        Mesh::VertexBuffer* buffer = bufferFor(mesh, binding);
        if (!buffer || binding.location < 0) continue;  // unbinding skips it alike
        // Must come before glVertexAttribPointer, which records the buffer bound at that moment.
        const int base = bindVertexBuffer(buffer->getKey());
        // base is in bytes, but the buffer counts offset and stride in floats of 4 bytes. A base
        // of 256 and an offset of 3 give 268; a stride of 6 becomes 24.
        const std::size_t offset = std::size_t(base) + 4 * std::size_t(buffer->getOffset(binding.name));
        const Mesh::Attribute* attribute =
            binding.index != -1 ? buffer->getAttribute(binding.index) : buffer->findAttribute(binding.name);
        const int components = attribute ? attribute->components : 0;
        vnGL::glEnableVertexAttribArray(GLuint(binding.location));
        vnGL::glVertexAttribPointer(GLuint(binding.location), components, GL_FLOAT, GL_FALSE,
                                    4 * buffer->getStride(), reinterpret_cast<const void*>(offset));
    }
}

void unbindBufferAttributes(const Mesh& mesh, const vn::list<vnRen::MeshAttribute>& bindings) {
    for (const vnRen::MeshAttribute& binding : bindings) {
        Mesh::VertexBuffer* buffer = bufferFor(mesh, binding);
        // The same test as in binding, so each bindVertexBuffer is matched by one
        // unbindVertexBuffer, even when one buffer feeds several bindings.
        if (!buffer || binding.location < 0) continue;
        vnGL::glDisableVertexAttribArray(GLuint(binding.location));
        unbindVertexBuffer(buffer->getKey());
    }
}

void drawBufferMesh(const Mesh& mesh) {
    MeshSequenceKey key = mesh.getTriangleStrips();
    GLenum mode = GL_TRIANGLE_STRIP;
    // Triangle strips win; line strips are drawn only when there are none. With neither, the
    // function returns before any buffer is bound.
    if (!key.data()) {
        key = mesh.getLineStrips();
        mode = GL_LINE_STRIP;
    }
    vn::Reference<MeshSequenceKeyData> data = key.data();
    if (!data) return;
    bindIndexBuffer(key);
    const vnGeom::MeshSequenceBase<unsigned short>& runs = data->sequence;
    // The run starts are worked out on demand, here when their number does not match the runs.
    if (runs.getNumRuns() > 0 && runs.starts.size() != runs.getNumRuns()) runs.computeStarts();
    const unsigned short* first = runs.indices.readData();
    for (int i = 0; i < runs.getNumRuns(); ++i) {
        // Each start points into the client copy of the indices. Its distance from the first
        // index, times 2 bytes, is the offset in the bound index buffer: a run starting at index 4
        // lies at byte 8.
        const std::size_t offset = 2 * std::size_t(runs.starts.readData()[i] - first);
        vnGL::glDrawElements(mode, runs.lengths.readData()[i], GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(offset));
    }
    unbindIndexBuffer(key);
}

}  // namespace

void bindGeometryAttributes(const vn::Reference<Geometry>& geometry,
                            const vn::list<vnRen::MeshAttribute>& bindings) {
    // Each of the three entry points tests for a client mesh first and then for Mesh, so bind,
    // draw and unbind take the same path for a given geometry.
    if (vnGeom::CompactMesh* mesh = clientMesh(geometry))
        bindMeshArrays(*mesh, bindings);
    else if (auto* buffers = dynamic_cast<Mesh*>(geometry.get()))
        bindBufferAttributes(*buffers, bindings);
}

void drawGeometry(const vn::Reference<Geometry>& geometry) {
    if (vnGeom::CompactMesh* mesh = clientMesh(geometry))
        drawCompactMesh(*mesh);
    else if (auto* buffers = dynamic_cast<Mesh*>(geometry.get()))
        drawBufferMesh(*buffers);
}

void unbindGeometryAttributes(const vn::Reference<Geometry>& geometry,
                              const vn::list<vnRen::MeshAttribute>& bindings) {
    if (clientMesh(geometry))
        unbindAttributeArrays(bindings);
    else if (auto* buffers = dynamic_cast<Mesh*>(geometry.get()))
        unbindBufferAttributes(*buffers, bindings);
}

// The indices are in client memory, so no index buffer may be bound here.
void drawUnitQuad() { vnGL::glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kUnitQuad); }

void setGLViewport(const vnGeom::Camera& camera) {
    const vnGeom::Camera::Viewport v = camera.getViewport();
    vnGL::glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
}

void setPixelCamera(const vnGeom::Camera& source, vnGeom::Camera& target, bool keepDepthRange) {
    const vnGeom::Camera::Viewport v = source.getViewport();
    target.setViewport(v);
    vnGeom::Camera::Frustum frustum;
    frustum.setOrthographic(true);
    // The window equals the viewport, so one unit is one pixel: x = 10 and width = 200 span 10 to
    // 210.
    frustum.setWindow({v.x, v.y}, {v.x + v.width, v.y + v.height});
    frustum.setNearFar(-1, 1, false);
    target.setFrustum(frustum);
    if (keepDepthRange) {
        frustum = target.getFrustum();
        // source is read after target has been changed, so keeping the depth range needs two
        // separate cameras; the same one would give back -1 and 1.
        frustum.setNearFar(source.getFrustum().getNear(), source.getFrustum().getFar(), false);
        target.setFrustum(frustum);
    }
}

}  // namespace akGR
