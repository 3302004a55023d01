#pragma once

// A geometry whose data lie in GL buffers held as resource-cache keys:
// interleaved vertex buffers with their attribute layout, and 16-bit index
// runs drawn as triangle strips or line strips. The keys make their GL
// buffers through the render engine's buffer pool on first access.

#include <map>
#include <vector>

#include "Base/vnList.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Support/vnKRCache.h"

namespace vnRen {
class VBO;
}

namespace akGR {

// One GL buffer of the pool; binding one that could not be made does nothing.
class BufferResource : public vnKRCache::Resource {
public:
    BufferResource(const void* data, int bytes, bool arrayBuffer);
    ~BufferResource() override;

    std::uint32_t getSize() const override { return size; }
    void bind() const;
    void unbind() const;

    vnRen::VBO* vbo = nullptr;
    bool arrayBuffer;
    std::uint32_t size = 0;
};

// Interleaved vertex floats. Each key data is its own entry: it goes with its last key.
class VertexAttributeKeyData : public vnKRCache::KeyData {
public:
    static constexpr bool unique = true;
    using ResourceType = BufferResource;

    explicit VertexAttributeKeyData(std::vector<float> values) : floats(std::move(values)) {}

    bool hasSizeEstimate() const override { return true; }
    std::uint32_t getSizeEstimate() const override { return std::uint32_t(4 * floats.size()); }
    int compareSameType(const vnKRCache::KeyData& other) const override;
    std::uint32_t computeHash() const override;
    vn::Reference<vnKRCache::Resource> create() override;

    std::vector<float> floats;
};

// Runs of 16-bit vertex indices, uploaded as one element buffer.
class MeshSequenceKeyData : public vnKRCache::KeyData {
public:
    static constexpr bool unique = true;
    using ResourceType = BufferResource;

    explicit MeshSequenceKeyData(const vnGeom::MeshSequenceBase<unsigned short>& runs) : sequence(runs) {}

    bool hasSizeEstimate() const override { return true; }
    std::uint32_t getSizeEstimate() const override { return std::uint32_t(2 * sequence.getNumIndices()); }
    int compareSameType(const vnKRCache::KeyData& other) const override;
    std::uint32_t computeHash() const override;
    vn::Reference<vnKRCache::Resource> create() override;

    vnGeom::MeshSequenceBase<unsigned short> sequence;
};

using VertexAttributeKey = vnKRCache::Key<VertexAttributeKeyData>;
using MeshSequenceKey = vnKRCache::Key<MeshSequenceKeyData>;

// Each bind locks the key and binds its buffer (attribute offsets start at
// 0); the paired unbind binds buffer 0 and unlocks.
int bindVertexBuffer(const VertexAttributeKey& key);
void unbindVertexBuffer(const VertexAttributeKey& key);
void bindIndexBuffer(const MeshSequenceKey& key);
void unbindIndexBuffer(const MeshSequenceKey& key);

class Mesh : public Geometry {
public:
    // One attribute of a vertex buffer; index -1 when it is found by name only.
    struct Attribute {
        vnString::CString name;
        int components = 0;
        int index = -1;
    };

    class VertexBuffer : public vn::ReferenceCount {
    public:
        // The attributes lie one after another within each vertex.
        VertexBuffer(const vn::list<Attribute>& layout, std::vector<float> floats);

        const VertexAttributeKey& getKey() const { return key; }
        // Null for -1 or an index the buffer lacks.
        const Attribute* getAttribute(int index) const;
        // The first of that name.
        const Attribute* findAttribute(const vnString::CString& name) const;
        // In floats within one vertex; 0 for a name the buffer lacks.
        int getOffset(const vnString::CString& name) const;
        int getStride() const { return stride; }

        VertexAttributeKey key;
        vn::list<Attribute> attributes;
        std::map<int, const Attribute*> byIndex;
        int stride = 0;
        std::map<vnString::CString, int> offsets;
    };

    Mesh() = default;
    ~Mesh() override;

    void addVertexBuffer(const vn::Reference<VertexBuffer>& buffer);
    void setTriangleStrips(const vnGeom::MeshSequenceBase<unsigned short>& runs);
    void setLineStrips(const vnGeom::MeshSequenceBase<unsigned short>& runs);
    void setBoundingBox(const vnGeom::BoundingBox& box) { bounds = box; }

    const MeshSequenceKey& getTriangleStrips() const { return triangleStrips; }
    const MeshSequenceKey& getLineStrips() const { return lineStrips; }
    // Empty for -1 or an index no buffer holds.
    vn::Reference<VertexBuffer> getVertexBuffer(int index) const;
    // The first buffer, in the order added, with an attribute of that name.
    vn::Reference<VertexBuffer> findVertexBuffer(const vnString::CString& name) const;

    void getBoundingBox(vnGeom::BoundingBox& box) const override { box = bounds; }
    bool hasTriangles() const override { return bool(triangleStrips.data()); }
    bool hasLines() const override { return bool(lineStrips.data()); }
    bool hasUVs() const override;
    // By address: each mesh is its own data.
    int compareSameClass(const Geometry& other) const override;

    std::vector<vn::Reference<VertexBuffer>> vertexBuffers;
    std::map<int, vn::Reference<VertexBuffer>> bufferByIndex;
    MeshSequenceKey triangleStrips;
    MeshSequenceKey lineStrips;
    vnGeom::BoundingBox bounds;
};

}  // namespace akGR
