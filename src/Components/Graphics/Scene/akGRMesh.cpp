/*
 * Turns vertex floats and index runs into GL buffers when a key's resource is first accessed, and
 * lets drawing code find a buffer by attribute index or name. Binding locks the key and unbinding
 * unlocks it, so the calls must come in pairs. Key data are told apart by address, so equal
 * contents under two keys still make two buffers. A vertex buffer works out its layout once, on
 * construction, and the mesh indexes buffers as they are added.
 */
#include "Graphics/Scene/akGRMesh.h"

#include <cstdint>

#include "Base/vnHash.h"
#include "Render/Engine/vnRenVBO.h"

namespace akGR {

namespace {

// Compared as integers because C++ leaves the order of unrelated pointers unspecified.
int byAddress(const void* a, const void* b) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The shift drops low bits that alignment makes alike: 0x1000 and 0x1010 become 0x100 and 0x101.
// The cast to 32 bits may let two addresses collide, but byAddress still tells them apart.
std::uint32_t addressHash(const vnKRCache::KeyData& data) {
    vn::HashBuilder builder;
    builder.add(data.typeHash());
    builder.add(std::uint32_t(reinterpret_cast<std::uintptr_t>(&data) >> 4));
    return builder.value();
}

}  // namespace

BufferResource::BufferResource(const void* data, int bytes, bool isArrayBuffer) : arrayBuffer(isArrayBuffer) {
    // Null before the first frame set the pool's limits, or past them.
    vbo = vnRen::VBOPool::get().createBuffer(
        bytes, data, arrayBuffer, vnString::CString(arrayBuffer ? "mesh vertices" : "mesh indices"));
    // Stays 0 when the pool made no buffer, so getSize counts only bytes that were uploaded.
    if (vbo) size = std::uint32_t(bytes);
}

BufferResource::~BufferResource() {
    if (vbo) vnRen::VBOPool::get().destroyBuffer(vbo);
}

void BufferResource::bind() const {
    if (vbo) vbo->bind();
}

void BufferResource::unbind() const {
    if (vbo) vbo->unbind();
}

int VertexAttributeKeyData::compareSameType(const vnKRCache::KeyData& other) const {
    return byAddress(this, &other);
}

std::uint32_t VertexAttributeKeyData::computeHash() const { return addressHash(*this); }

vn::Reference<vnKRCache::Resource> VertexAttributeKeyData::create() {
    // Four bytes a float, so 6 floats upload 24 bytes. The floats stay in the key data, so the
    // buffer can be made again from them.
    return vn::Reference<vnKRCache::Resource>(
        new BufferResource(floats.data(), int(4 * floats.size()), true));
}

int MeshSequenceKeyData::compareSameType(const vnKRCache::KeyData& other) const {
    return byAddress(this, &other);
}

std::uint32_t MeshSequenceKeyData::computeHash() const { return addressHash(*this); }

vn::Reference<vnKRCache::Resource> MeshSequenceKeyData::create() {
    return vn::Reference<vnKRCache::Resource>(
        new BufferResource(sequence.indices.readData(), 2 * sequence.getNumIndices(), false));
}

int bindVertexBuffer(const VertexAttributeKey& key) {
    // Locked before the access and held until the unbind, even if no buffer could be made; the
    // unbind is therefore needed in that case too.
    key.lockResource();
    if (vn::Reference<BufferResource> resource = key.access()) resource->bind();
    return 0;
}

void unbindVertexBuffer(const VertexAttributeKey& key) {
    // The buffer is unbound while the key is still locked; unlocking comes last.
    if (vn::Reference<BufferResource> resource = key.access()) resource->unbind();
    key.unlockResource();
}

void bindIndexBuffer(const MeshSequenceKey& key) {
    key.lockResource();
    if (vn::Reference<BufferResource> resource = key.access()) resource->bind();
}

void unbindIndexBuffer(const MeshSequenceKey& key) {
    if (vn::Reference<BufferResource> resource = key.access()) resource->unbind();
    key.unlockResource();
}

Mesh::VertexBuffer::VertexBuffer(const vn::list<Attribute>& layout, std::vector<float> floats)
    : key(VertexAttributeKey::create(std::move(floats))), attributes(layout) {
    // The running stride is each attribute's offset: components 3, 3 and 2 get offsets 0, 3 and 6
    // and leave a stride of 8 floats.
    for (const Attribute& attribute : attributes) {
        offsets.emplace(attribute.name, stride);  // the first of a name counts
        // Points into this buffer's own attribute list, so the list must not be changed after
        // construction.
        if (attribute.index >= 0) byIndex.emplace(attribute.index, &attribute);
        stride += attribute.components;
    }
}

const Mesh::Attribute* Mesh::VertexBuffer::getAttribute(int index) const {
    auto found = byIndex.find(index);
    return found == byIndex.end() ? nullptr : found->second;
}

const Mesh::Attribute* Mesh::VertexBuffer::findAttribute(const vnString::CString& name) const {
    for (const Attribute& attribute : attributes)
        if (attribute.name == name) return &attribute;
    return nullptr;
}

// The first attribute also has offset 0; use findAttribute to tell it from a missing name.
int Mesh::VertexBuffer::getOffset(const vnString::CString& name) const {
    auto found = offsets.find(name);
    return found == offsets.end() ? 0 : found->second;
}

Mesh::~Mesh() = default;

void Mesh::addVertexBuffer(const vn::Reference<VertexBuffer>& buffer) {
    vertexBuffers.push_back(buffer);
    // emplace keeps the buffer that claimed an index first; a later one with the same index is not
    // returned by getVertexBuffer.
    for (const auto& [index, attribute] : buffer->byIndex) bufferByIndex.emplace(index, buffer);
}

void Mesh::setTriangleStrips(const vnGeom::MeshSequenceBase<unsigned short>& runs) {
    triangleStrips = MeshSequenceKey::create(runs);
}

void Mesh::setLineStrips(const vnGeom::MeshSequenceBase<unsigned short>& runs) {
    lineStrips = MeshSequenceKey::create(runs);
}

vn::Reference<Mesh::VertexBuffer> Mesh::getVertexBuffer(int index) const {
    auto found = bufferByIndex.find(index);
    return found == bufferByIndex.end() ? vn::Reference<VertexBuffer>() : found->second;
}

vn::Reference<Mesh::VertexBuffer> Mesh::findVertexBuffer(const vnString::CString& name) const {
    for (const vn::Reference<VertexBuffer>& buffer : vertexBuffers)
        if (buffer->findAttribute(name)) return buffer;
    return vn::Reference<VertexBuffer>();
}

// Uvs with another component count do not end the search; a later buffer may still hold a
// two-component set.
bool Mesh::hasUVs() const {
    for (const vn::Reference<VertexBuffer>& buffer : vertexBuffers)
        if (const Attribute* uvs = buffer->findAttribute(vnString::CString("uvs")))
            if (uvs->components == 2) return true;
    return false;
}

int Mesh::compareSameClass(const Geometry& other) const { return byAddress(this, &other); }

}  // namespace akGR
