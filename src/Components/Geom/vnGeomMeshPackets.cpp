/*
 * Stores a mesh as a header packet followed by chunked packets for its arrays, and rebuilds it
 * from them; cameras are written and read as nested sub-packets. readMesh checks the header,
 * allocates and zeroes the arrays and makes the mesh current, and the data packets that follow
 * fill ranges of that current mesh. Header and data must therefore arrive in the order
 * writeMeshPacket produces. Input that breaks a limit is skipped with a message, and reading goes
 * on. registerMeshPacketTypes ties the packet names to the ReadInterface methods.
 */
#include "Geom/vnGeomMeshPackets.h"

#include "Geom/vnGeomTopoMesh.h"

#include "PacketFile/ioTypedValues.h"

#include <algorithm>
#include <cstring>

namespace vnGeom {

namespace {

// The numbers are stored in the packets, so their meaning must not change. Whatever is not 0, 1 or
// 2 ends up as polygons, so readers have to check the range first.
const MeshSequence& sequenceOf(const CompactMesh& mesh, int s) {
    switch (s) {
        case 0:
            return mesh.strips();
        case 1:
            return mesh.fans();
        case 2:
            return mesh.lineStrips();
        default:
            return mesh.polygons();
    }
}

MeshSequence& sequenceOf(CompactMesh& mesh, int s) {
    // The cast gives back no more access than the caller's non-const mesh already had.
    return const_cast<MeshSequence&>(sequenceOf(static_cast<const CompactMesh&>(mesh), s));
}

// The component count has to match exactly, because the writers step through the values with a
// fixed stride.
bool hasArray(const MeshAttributes* array, int components) {
    return array && array->getNumComponents() == components && array->getNumElements() > 0;
}

// Without references a null takes the same place, so the packet layout does not depend on the
// setting.
void writeMeshReference(ioWriteContext& context, const CompactMesh& mesh, bool references) {
    if (references)
        context.writeReference(static_cast<const void*>(&mesh), false);
    else
        context.writeReference(0, false);
}

template <class T>
void zero(T* data, std::int64_t count) {
    // Zero bytes read as 0 for ints and as 0.0 for floats, the two element types used here.
    if (data && count > 0) std::memset(static_cast<void*>(data), 0, std::size_t(count) * sizeof(T));
}

}  // namespace

// --- writing ------------------------------------------------------------------

namespace packetFile {

// Packet layout: mesh reference, first element, element count, then the floats. readFloats reads
// them in this order.
void writeVertexChunk(ioWriteContext& context, const CompactMesh& mesh, const char* name, const float* values,
                      int components, int first, int count, bool references, float scale) {
    context.beginPacket(name, nullptr);
    writeMeshReference(context, mesh, references);
    context.writeInt(first);
    context.writeInt(count);
    // first counts elements, not floats: element 4 of a three-component array starts at float 12.
    const float* chunk = values + std::size_t(first) * std::size_t(components);
    if (scale == 1.0f) {
        context.writeFloatArray(chunk, count * components);
    } else {
        // Holds one full chunk of four components, so count must not exceed kMeshPacketChunk. The
        // mesh's own values stay unscaled.
        float scaled[kMeshPacketChunk * 4];
        for (int i = 0; i < count * components; ++i) scaled[i] = chunk[i] * scale;
        context.writeFloatArray(scaled, count * components);
    }
    context.endPacket();
}

// kind is 0 for the indices and 1 for the run lengths; readSequenceArray tells them apart by it.
// An empty array produces no packet.
void writeSequenceArray(ioWriteContext& context, const CompactMesh& mesh, int sequence, int kind,
                        const int* values, int count, bool references) {
    for (int first = 0; first < count; first += kMeshPacketChunk) {
        // The last packet takes the remainder; with a chunk of 4, say, 10 values would go out as
        // 4, 4 and 2.
        int n = std::min(kMeshPacketChunk, count - first);
        context.beginPacket("vn.st.mesh.seqarray", nullptr);
        writeMeshReference(context, mesh, references);
        context.writeInt(sequence);
        context.writeInt(kind);
        context.writeInt(first);
        context.writeInt(n);
        context.writeIntArray(values + first, n);
        context.endPacket();
    }
}

}  // namespace packetFile

namespace {

void writeChunks(ioWriteContext& context, const CompactMesh& mesh, const char* name, const float* values,
                 int components, int elements, bool references, float scale = 1.0f) {
    for (int first = 0; first < elements; first += kMeshPacketChunk)
        packetFile::writeVertexChunk(context, mesh, name, values, components, first,
                                     std::min(kMeshPacketChunk, elements - first), references, scale);
}

void writeTriangles(ioWriteContext& context, const CompactMesh& mesh, bool references) {
    const int* indices = mesh.getTriangleIndices();
    for (int first = 0; first < mesh.getNumTriangles(); first += kMeshPacketChunk) {
        int n = std::min(kMeshPacketChunk, mesh.getNumTriangles() - first);
        context.beginPacket("vn.st.mesh.triangles", nullptr);
        writeMeshReference(context, mesh, references);
        context.writeInt(first);
        context.writeInt(n);
        // first and n count triangles, so both are tripled to address indices.
        context.writeIntArray(indices + std::size_t(first) * 3, n * 3);
        context.endPacket();
    }
}

}  // namespace

void writeMeshPacket(ioWriteContext& context, const CompactMesh* mesh, double scale, bool references) {
    // A null mesh writes nothing at all, not even a header.
    if (!mesh) return;
    const int nv = mesh->getNumVertices();
    const int nt = mesh->getNumTriangles();
    const MeshAttributes* normals = mesh->findArray(meshNormalsName());
    const MeshAttributes* uvs = mesh->findArray(meshUVsName());
    // These flags steer both the header and the packets after it. They have to agree, because the
    // reader creates just the arrays the header names: a packet for another would be skipped, and
    // a missing one would leave zeros. Computed normals are left out.
    const bool normalsStored = hasArray(normals, 3) && !mesh->areNormalsComputed();
    const bool uvsStored = hasArray(uvs, 2);
    const bool coloursStored = hasArray(mesh->findArray(meshColoursName()), 4);
    const bool stsStored = hasArray(mesh->findArray(meshSTsName()), 2);
    // Only what is there can be written, whatever the stored state says.
    const bool triNormalsStored = mesh->hasTriangleNormals() && !mesh->getOmitTriNormals() && nt > 0 &&
                                  mesh->getTriangleNormals() != nullptr;

    // 1. The header.
    context.beginPacket("vn.st.mesh", references ? static_cast<const void*>(mesh) : nullptr);
    context.writeInt(nv);
    context.writeInt(nt);
    // beginArray opens a group that readMesh may find empty, in which case it keeps its defaults.
    // Groups and the fields in them must stay in the order readMesh expects.
    context.beginArray();
    context.writeReference(mesh->getAttachedObject(), false);
    context.beginArray();
    context.writeInt(mesh->getUserValue());
    context.writeBool(normalsStored);
    context.beginArray();
    context.writeBool(uvsStored);
    if (uvsStored) {
        // The cast is needed because getBounds2d is not a const method.
        vnLinear::Box2 b = const_cast<MeshAttributes*>(uvs)->getBounds2d();
        const float bounds[4] = {float(b.min.x), float(b.min.y), float(b.max.x), float(b.max.y)};
        context.writeFloatArray(bounds, 4);
    }
    context.beginArray();
    // Records the mesh's own state; whether normal values follow is told separately by
    // triNormalsStored.
    context.writeBool(mesh->hasTriangleNormals());
    context.beginArray();
    context.beginSubPacket();
    context.writeBool(coloursStored);
    context.writeBool(triNormalsStored);
    // Run count before index count, for four sequences: the eight values readMesh keeps in sizes.
    for (int s = 0; s < 4; ++s) {
        context.writeInt(sequenceOf(*mesh, s).getNumRuns());
        context.writeInt(sequenceOf(*mesh, s).getNumIndices());
    }
    context.beginArray();
    context.writeBool(stsStored);
    context.endSubPacket();
    context.endPacket();

    // 2.–4. The element arrays.
    writeChunks(context, *mesh, "vn.st.mesh.vertices", mesh->getVertices(), 3, nv, references,
                scale == 1.0 ? 1.0f : float(scale));
    writeTriangles(context, *mesh, references);
    if (normalsStored)
        writeChunks(context, *mesh, "vn.st.mesh.normals", mesh->getNormals(), 3, nv, references);
    if (uvsStored) writeChunks(context, *mesh, "vn.st.mesh.uvs", mesh->getUVs(), 2, nv, references);
    if (stsStored) writeChunks(context, *mesh, "vn.st.mesh.sts", mesh->getSTs(), 2, nv, references);
    if (coloursStored)
        writeChunks(context, *mesh, "vn.st.mesh.colours", mesh->getColours(), 4, nv, references);
    if (triNormalsStored)
        writeChunks(context, *mesh, "vn.st.mesh.trinormals", mesh->getTriangleNormalFloats(), 3, nt,
                    references);

    // 5. The sequences, indices before run lengths.
    for (int s = 0; s < 4; ++s) {
        const MeshSequence& seq = sequenceOf(*mesh, s);
        // Without runs there is nothing to read the indices by, so both arrays are left out.
        if (seq.getNumRuns() == 0) continue;
        packetFile::writeSequenceArray(context, *mesh, s, 0, seq.indices.readData(), seq.getNumIndices(),
                                       references);
        packetFile::writeSequenceArray(context, *mesh, s, 1, seq.lengths.readData(), seq.getNumRuns(),
                                       references);
    }
}

// --- reading ------------------------------------------------------------------

namespace packetFile {

ReadInterface::ReadInterface(ioReadContext* readContext) { context = readContext; }

ReadInterface::~ReadInterface() = default;

// A context given at construction takes precedence over the client's.
ioReadContext& ReadInterface::reader(ioClientReadContext& client) const {
    return context ? *context : *client.context;
}

void ReadInterface::skip(ioReadContext& c, const char* name, const char* reason) {
    // Drops what is left of the packet, so reading can go on with the next one.
    c.cancelPacket();
    if (!mCurrent && mRefused) return;  // the header said it already
    // A reason is printed once per mesh, since the next header clears the set; a long row of bad
    // chunks gives a single line.
    if (mWarned.insert(reason).second) ioContext::message("vnGeom: skipped a %s packet: %s\n", name, reason);
}

void ReadInterface::refuse(ioReadContext& c, const char* reason) {
    // Must come before mRefused is set, or skip would take this message for a repeat and stay
    // silent.
    skip(c, "vn.st.mesh", reason);
    mRefused = true;
}

void ReadInterface::readMesh(ioClientReadContext& client) {
    ioReadContext& c = reader(client);
    // The whole header is read into locals first; the counts are judged before anything is
    // allocated from them.
    const int nv = c.readInt();
    const int nt = c.readInt();
    void* attached = nullptr;
    int userValue = 0;
    bool normals = false, uvs = false, hasTriNormals = false, colours = false, triNormals = false,
         sts = false;
    float uvBounds[4] = {};
    int sizes[8] = {};  // runs, then indices, of each sequence
    c.beginArray();
    if (c.arrayHasData()) attached = c.readObject();
    c.beginArray();
    if (c.arrayHasData()) {
        userValue = c.readInt();
        normals = c.readBool();
    }
    c.beginArray();
    if (c.arrayHasData()) {
        uvs = c.readBool();
        // The bounds are in the packet only when the flag is true, as on the writing side.
        if (uvs) c.readFloatArray(uvBounds, 4);
    }
    c.beginArray();
    if (c.arrayHasData()) hasTriNormals = c.readBool();
    c.beginArray();
    if (c.arrayHasData()) {
        c.beginSubPacket();
        colours = c.readBool();
        triNormals = c.readBool();
        for (int& s : sizes) s = c.readInt();
        c.beginArray();
        if (c.arrayHasData()) sts = c.readBool();
        c.endSubPacket();
    }

    // A refused header leaves no current mesh, so its data packets are skipped too.
    mCurrent = nullptr;
    // Reset before the checks, so a refusal of this header is reported even if the previous one
    // was refused as well.
    mRefused = false;
    mWarned.clear();
    bool inRange = nv >= 0 && nv <= kMeshPacketMaxCount && nt >= 0 && nt <= kMeshPacketMaxCount;
    bool anyIndices = nt > 0;
    for (int i = 0; i < 8; ++i) inRange = inRange && sizes[i] >= 0 && sizes[i] <= kMeshPacketMaxCount;
    if (!inRange) return refuse(c, "a count is negative or above the cap");
    bool sized[4];
    for (int s = 0; s < 4; ++s) {
        // A sequence needs both a run and an index. Otherwise its arrays stay empty, and packets
        // for it are skipped.
        sized[s] = sizes[2 * s] >= 1 && sizes[2 * s + 1] >= 1;
        anyIndices = anyIndices || sized[s];
    }
    // Index arrays start out as zeros, and index 0 needs a vertex to point at.
    if (nv == 0 && anyIndices) return refuse(c, "elements without vertices");
    // Bytes per vertex, with four per float. A mesh of 1000 vertices with normals and UVs and 2000
    // triangles without normals needs 32 * 1000 + 12 * 2000 = 56000 bytes.
    std::int64_t perVertex = 12 + (normals ? 12 : 0) + (uvs ? 8 : 0) + (sts ? 8 : 0) + (colours ? 16 : 0);
    std::int64_t bytes = perVertex * nv + std::int64_t(nt) * (triNormals ? 24 : 12);
    for (int s = 0; s < 4; ++s)
        if (sized[s]) bytes += 4 * (std::int64_t(sizes[2 * s]) + sizes[2 * s + 1]);
    // The budget covers the meshes of this reader together and is checked before allocation, so a
    // header with huge counts costs no memory. A refused mesh is not added to the sum.
    if (mBytesSized + bytes > kMeshReadBudgetBytes)
        return refuse(c, "the meshes of this read would pass the memory budget");
    mBytesSized += bytes;

    vn::Reference<CompactMesh> mesh(new CompactMesh);
    // mCurrent is a plain pointer, so this entry is what keeps the mesh alive after the function
    // returns.
    mMeshes.push_back(mesh);
    mCurrent = mesh.get();
    // Matches the run lengths, which are zeroed below.
    for (std::int64_t& sum : mRunSums) sum = 0;
    mesh->setNumVertices(nv);
    if (nt > 0) mesh->setNumTriangles(nt);
    if (normals) mesh->addNormals();
    if (uvs) {
        mesh->addUVs();
        // The box begins as its minimum corner; the last two floats then set the maximum.
        vnLinear::Box2 box({uvBounds[0], uvBounds[1]});
        box.max = {uvBounds[2], uvBounds[3]};
        mesh->setUVBounds(box);
    }
    if (sts) mesh->addSTs();
    if (colours) mesh->addColours();
    if (triNormals) mesh->allocateTriangleNormals();
    // setSizes takes the index count first, while the header stores the run count first.
    for (int s = 0; s < 4; ++s)
        if (sized[s]) sequenceOf(*mesh, s).setSizes(sizes[2 * s + 1], sizes[2 * s]);
    // Packets may never come: start from zeros, which are valid indices.
    for (int i = 0; i < mesh->getNumArrays(); ++i) {
        Array<float>& data = mesh->getArray(i)->data();
        zero(data.writeData(), data.size());
    }
    zero(mesh->getTriangleIndices(), std::int64_t(nt) * 3);
    // Counts as empty when no triangle normals were allocated.
    zero(mesh->getTriangleNormalFloats(), std::int64_t(mesh->getTriangleNormals() ? nt : 0) * 3);
    for (int s = 0; s < 4; ++s) {
        MeshSequence& seq = sequenceOf(*mesh, s);
        zero(seq.indices.writeData(), seq.getNumIndices());
        zero(seq.lengths.writeData(), seq.getNumRuns());
    }
    if (attached) mesh->setAttachedObject(attached);
    mesh->setUserValue(userValue);
    mesh->setHasTriangleNormals(hasTriNormals);
    // A mesh written without references has none to register, so nothing can refer to it later.
    if (c.packetReference() != 0) c.defineObject(mesh.get());
}

void ReadInterface::readFloats(ioClientReadContext& client, Floats kind, const char* name) {
    ioReadContext& c = reader(client);
    // Read to get past it; the values go to mCurrent whatever the reference says.
    c.readReference();
    const int first = c.readInt();
    const int count = c.readInt();
    if (!mCurrent) return skip(c, name, "no mesh header before it");
    float* data = nullptr;
    // Three components per vertex is the common case, and the branches below override what
    // differs.
    int components = 3;
    int elements = mCurrent->getNumVertices();
    switch (kind) {
        case Floats::Vertices:
            data = mCurrent->getVertices();
            break;
        case Floats::Normals:
            data = mCurrent->getNormals();
            break;
        case Floats::UVs:
            data = mCurrent->getUVs();
            components = 2;
            break;
        case Floats::STs:
            data = mCurrent->getSTs();
            components = 2;
            break;
        case Floats::Colours:
            data = mCurrent->getColours();
            components = 4;
            break;
        case Floats::TriNormals:
            data = mCurrent->getTriangleNormalFloats();
            elements = mCurrent->getNumTriangles();
            break;
    }
    // A null array means the header's flag for it was false.
    if (!data || elements <= 0) return skip(c, name, "its array was not created by the header");
    // Subtracting avoids the overflow that first + count could cause. With 100 elements and first
    // at 90, a count of up to 10 passes.
    if (first < 0 || count < 1 || count > elements - first)
        return skip(c, name, "its range lies outside the array");
    // Floats are read straight into the mesh, since no value is rejected; indices go through a
    // buffer instead.
    c.readFloatArray(data + std::size_t(first) * std::size_t(components), count * components);
}

void ReadInterface::readVertices(ioClientReadContext& client) {
    readFloats(client, Floats::Vertices, "vn.st.mesh.vertices");
}
void ReadInterface::readNormals(ioClientReadContext& client) {
    readFloats(client, Floats::Normals, "vn.st.mesh.normals");
}
void ReadInterface::readUVs(ioClientReadContext& client) {
    readFloats(client, Floats::UVs, "vn.st.mesh.uvs");
}
void ReadInterface::readSts(ioClientReadContext& client) {
    readFloats(client, Floats::STs, "vn.st.mesh.sts");
}
void ReadInterface::readColours(ioClientReadContext& client) {
    readFloats(client, Floats::Colours, "vn.st.mesh.colours");
}
void ReadInterface::readTriNormals(ioClientReadContext& client) {
    readFloats(client, Floats::TriNormals, "vn.st.mesh.trinormals");
}

void ReadInterface::readTriangles(ioClientReadContext& client) {
    const char* name = "vn.st.mesh.triangles";
    ioReadContext& c = reader(client);
    c.readReference();
    const int first = c.readInt();
    const int count = c.readInt();
    if (!mCurrent) return skip(c, name, "no mesh header before it");
    const int elements = mCurrent->getNumTriangles();
    if (elements <= 0) return skip(c, name, "its array was not created by the header");
    if (first < 0 || count < 1 || count > elements - first)
        return skip(c, name, "its range lies outside the array");
    // Buffered so that one bad index drops the whole packet and leaves the mesh's triangles as
    // they were.
    std::vector<int> values(std::size_t(count) * 3);
    c.readIntArray(values.data(), count * 3);
    const int nv = mCurrent->getNumVertices();
    for (int v : values)
        if (v < 0 || v >= nv) return skip(c, name, "an index lies outside the vertex count");
    std::copy(values.begin(), values.end(), mCurrent->getTriangleIndices() + std::size_t(first) * 3);
}

void ReadInterface::readSequenceArray(ioClientReadContext& client) {
    const char* name = "vn.st.mesh.seqarray";
    ioReadContext& c = reader(client);
    c.readReference();
    const int s = c.readInt();
    const int kind = c.readInt();
    // Checked before sequenceOf is called, which would map an unknown number to the polygons.
    if (s < 0 || s > 3 || (kind != 0 && kind != 1)) return skip(c, name, "an unknown sequence or array kind");
    const int first = c.readInt();
    const int count = c.readInt();
    if (!mCurrent) return skip(c, name, "no mesh header before it");
    MeshSequence& seq = sequenceOf(*mCurrent, s);
    Array<int>& target = kind == 0 ? seq.indices : seq.lengths;
    // The allocated size is the limit, so a sequence the header left out has 0 and is skipped.
    const int elements = target.size();
    if (elements <= 0) return skip(c, name, "its array was not created by the header");
    if (first < 0 || count < 1 || count > elements - first)
        return skip(c, name, "its range lies outside the array");
    std::vector<int> values(static_cast<std::size_t>(count));
    c.readIntArray(values.data(), count);
    int* out = target.writeData() + first;
    if (kind == 0) {
        const int nv = mCurrent->getNumVertices();
        for (int v : values)
            if (v < 0 || v >= nv) return skip(c, name, "an index lies outside the vertex count");
    } else {
        // mRunSums holds the total of the lengths now stored, so a packet adds its new values and
        // takes off those it replaces. With 10 indices and lengths 4, 0, 0, writing 3, 3 from
        // entry 1 gives 10 and passes; changing the 4 to 5 afterwards would give 11 and is
        // skipped.
        std::int64_t sum = mRunSums[s];
        for (int i = 0; i < count; ++i) {
            if (values[std::size_t(i)] < 0) return skip(c, name, "a negative run length");
            sum += values[std::size_t(i)] - out[i];
        }
        if (sum > seq.getNumIndices()) return skip(c, name, "run lengths pass the end of the index array");
        // Stored only once the packet is accepted, so the total keeps matching the array.
        mRunSums[s] = sum;
    }
    std::copy(values.begin(), values.end(), out);
    // Emptied because starts computed from the old lengths would no longer fit.
    seq.starts.resize(0);
}

// --- camera ---------------------------------------------------------------------

void writeViewport(ioWriteContext& context, const Camera::Viewport& v) {
    context.beginSubPacket();
    // readViewport lists the same six fields; the two orders must change together.
    for (double value : {v.x, v.y, v.width, v.height, v.depthNear, v.depthFar}) context.writeDouble(value);
    context.endSubPacket();
}

void readViewport(ioReadContext& context, Camera::Viewport& v) {
    context.beginSubPacket();
    for (double* field : {&v.x, &v.y, &v.width, &v.height, &v.depthNear, &v.depthFar})
        *field = context.readDouble();
    context.endSubPacket();
}

void writeFrustum(ioWriteContext& context, const Camera::Frustum& f) {
    context.beginSubPacket();
    // The window is stored as two corners, left-bottom and then right-top.
    ioWritePoint2(context, {f.left, f.bottom});
    ioWritePoint2(context, {f.right, f.top});
    context.writeDouble(f.nearDistance);
    context.writeDouble(f.farDistance);
    context.writeBool(f.orthographic);
    context.endSubPacket();
}

void readFrustum(ioReadContext& context, Camera::Frustum& f) {
    vnLinear::Point2 leftBottom, rightTop;
    context.beginSubPacket();
    ioReadPoint2(context, leftBottom);
    ioReadPoint2(context, rightTop);
    double n = context.readDouble();
    double fa = context.readDouble();
    bool orthographic = context.readBool();
    context.endSubPacket();
    // The values are applied through the setters after the sub-packet has been read to its end.
    f.setWindow(leftBottom, rightTop);
    f.setNearFar(n, fa, false);
    f.setOrthographic(orthographic);
}

void writeCamera(ioWriteContext& context, const Camera& camera) {
    context.beginSubPacket();
    writeViewport(context, camera.getViewport());
    writeFrustum(context, camera.getFrustum());
    ioWriteAffineMatrix(context, camera.getViewMatrix());
    context.writeBool(camera.isInfiniteFar());
    context.endSubPacket();
}

void readCamera(ioClientReadContext& client, Camera& camera) {
    ioReadContext& c = *client.context;
    Camera::Viewport viewport;
    // Starts from the camera's own frustum, so whatever readFrustum does not set is kept.
    Camera::Frustum frustum = camera.getFrustum();
    vnLinear::AffineMatrix view;
    c.beginSubPacket();
    readViewport(c, viewport);
    readFrustum(c, frustum);
    ioReadAffineMatrix(c, view);
    bool infiniteFar = c.readBool();
    c.endSubPacket();
    // The camera is first touched here, when the whole packet has been read.
    camera.setViewport(viewport);
    camera.setFrustum(frustum);
    // A matrix that cannot be inverted leaves the camera's own.
    camera.setViewMatrix(view);
    camera.setInfiniteFar(infiniteFar);
}

}  // namespace packetFile

// --- registration -----------------------------------------------------------------

void geomPacket::read(ioClientReadContext& client) {
    // Without an interface the packet is left to the base type's own handling.
    if (mInterface)
        (mInterface->*mCallback)(client);
    else
        ioPacketType::read(client);
}

// The names must match those the writers pass to beginPacket. ri may be null, which
// geomPacket::read allows for; otherwise it has to live as long as packets are read through the
// registry.
void registerMeshPacketTypes(ioPacketRegistry& registry, packetFile::ReadInterface* ri) {
    using RI = packetFile::ReadInterface;
    const struct {
        const char* name;
        geomPacket::Callback callback;
    } kTypes[] = {
        {"vn.st.mesh", &RI::readMesh},
        {"vn.st.mesh.vertices", &RI::readVertices},
        {"vn.st.mesh.normals", &RI::readNormals},
        {"vn.st.mesh.uvs", &RI::readUVs},
        {"vn.st.mesh.sts", &RI::readSts},
        {"vn.st.mesh.colours", &RI::readColours},
        {"vn.st.mesh.triangles", &RI::readTriangles},
        {"vn.st.mesh.trinormals", &RI::readTriNormals},
        {"vn.st.mesh.seqarray", &RI::readSequenceArray},
    };
    // The table ends with this function, but the names are string literals and outlast it.
    for (const auto& t : kTypes) registry.add(new geomPacket(t.name, ri, t.callback));
    registerTopoMeshPacketTypes(registry);
}

}  // namespace vnGeom
