#pragma once

// Meshes and cameras in packet files. A mesh is one "vn.st.mesh" header
// packet followed by data packets of at most 1000 elements (or ints), each
// carrying its first element, so no packet grows with the mesh.
//
// The reader trusts nothing it reads. A header with a negative count, a
// count above kMeshPacketMaxCount, elements without vertices, or arrays that
// would take the read past kMeshReadBudgetBytes is refused. Data packets
// with no current mesh, for an array the header did not create, with a range
// outside the array, an index outside the vertex count or run lengths past
// the index array are skipped. Each cause is reported once per header
// through the packet layer's message function (the data packets of a refused
// header go without a word of their own) and the rest of the file loads.

#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"

#include "PacketFile/ioContext.h"
#include "PacketFile/ioPacketType.h"

#include <cstdint>
#include <set>
#include <vector>

namespace vnGeom {

// Elements (or ints) per data packet.
inline constexpr int kMeshPacketChunk = 1000;
// Largest vertex, triangle, index or run count a header may give.
inline constexpr int kMeshPacketMaxCount = 1 << 27;
// Bytes the headers of one read may ask for together.
inline constexpr std::int64_t kMeshReadBudgetBytes = std::int64_t(1) << 28;

// Writes the header and every data packet; nothing for a null mesh. A scale
// other than exactly 1.0 multiplies the written positions (only those) by
// the scale rounded to float. With references on, the header defines the
// mesh's reference id.
void writeMeshPacket(ioWriteContext& context, const CompactMesh* mesh, double scale, bool references);

namespace packetFile {

// The reading state of one file: the meshes its headers created. The
// current mesh is the one the last accepted header created; data packets
// fill it. Every mesh read stays alive as long as the interface.
class ReadInterface : public ioClientReadContext {
public:
    explicit ReadInterface(ioReadContext* readContext);
    ~ReadInterface() override;

    void readMesh(ioClientReadContext& client);
    void readVertices(ioClientReadContext& client);
    void readNormals(ioClientReadContext& client);
    void readUVs(ioClientReadContext& client);
    void readSts(ioClientReadContext& client);
    void readColours(ioClientReadContext& client);
    void readTriangles(ioClientReadContext& client);
    void readTriNormals(ioClientReadContext& client);
    void readSequenceArray(ioClientReadContext& client);

    CompactMesh* getCurrentMesh() const { return mCurrent; }
    const std::vector<vn::Reference<CompactMesh>>& getMeshes() const { return mMeshes; }

private:
    enum class Floats { Vertices, Normals, UVs, STs, Colours, TriNormals };

    ioReadContext& reader(ioClientReadContext& client) const;
    void readFloats(ioClientReadContext& client, Floats kind, const char* name);
    void skip(ioReadContext& c, const char* name, const char* reason);
    void refuse(ioReadContext& c, const char* reason);

    std::vector<vn::Reference<CompactMesh>> mMeshes;
    CompactMesh* mCurrent = nullptr;
    std::int64_t mRunSums[4] = {};  // of the current mesh's run-length arrays
    std::int64_t mBytesSized = 0;
    bool mRefused = false;          // the last header was refused
    std::set<const char*> mWarned;  // causes reported since the last header
};

void writeVertexChunk(ioWriteContext& context, const CompactMesh& mesh, const char* name, const float* values,
                      int components, int first, int count, bool references, float scale);
void writeSequenceArray(ioWriteContext& context, const CompactMesh& mesh, int sequence, int kind,
                        const int* values, int count, bool references);

void writeViewport(ioWriteContext& context, const Camera::Viewport& viewport);
void readViewport(ioReadContext& context, Camera::Viewport& viewport);
void writeFrustum(ioWriteContext& context, const Camera::Frustum& frustum);
void readFrustum(ioReadContext& context, Camera::Frustum& frustum);
// The camera record: viewport, frustum, view matrix and the infinite-far flag.
void writeCamera(ioWriteContext& context, const Camera& camera);
// Sets the record back through the camera's setters, which flag the change.
void readCamera(ioClientReadContext& client, Camera& camera);

}  // namespace packetFile

// The packet type of the family: calls its member of the read interface, or
// skips the packet when there is none (the write side).
class geomPacket : public ioPacketType {
public:
    using Callback = void (packetFile::ReadInterface::*)(ioClientReadContext&);

    geomPacket(const char* name, packetFile::ReadInterface* readInterface, Callback callback)
        : ioPacketType(name), mInterface(readInterface), mCallback(callback) {}
    void read(ioClientReadContext& client) override;

private:
    packetFile::ReadInterface* mInterface;
    Callback mCallback;
};

// Adds the family's types in table order, then the topological-mesh types.
void registerMeshPacketTypes(ioPacketRegistry& registry, packetFile::ReadInterface* readInterface);

}  // namespace vnGeom
