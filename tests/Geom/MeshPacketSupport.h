/*
 * Turns meshes into packet files held in memory and reads such files back. writeFile lets a
 * callback emit packets between beginFile and endFile and returns the bytes; MeshRead feeds bytes
 * to a read context whose registry is bound to its read interface. MeshRegistry serves both, with
 * no read interface when writing. writeTopoMesh lays out a topological mesh record by record, with
 * object addresses as the keys that links refer to.
 */
#pragma once

// Writing and reading mesh packet files in memory for the tests.

#include <functional>
#include <string>
#include <vector>

#include "Base/vnOSStream.h"
#include "Geom/vnGeomMeshPackets.h"
#include "Geom/vnGeomTopoMesh.h"
#include "PacketFile/PacketFileSupport.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketFile.h"

namespace mesh_packet_test {

using packet_test::Bytes;
using packet_test::contents;
using packet_test::MessageCapture;
using packet_test::mutate;

// A packet type that a test reads with a function.
class TestType : public ioPacketType {
public:
    TestType(const char* name, std::function<void(ioClientReadContext&)> reader)
        : ioPacketType(name), mReader(std::move(reader)) {}
    void read(ioClientReadContext& client) override {
        // An empty function is allowed: read then takes nothing from the packet.
        if (mReader) mReader(client);
    }

private:
    std::function<void(ioClientReadContext&)> mReader;
};

// The mesh family, bound to a read interface or not, plus a test's own types.
class MeshRegistry : public ioPacketRegistry {
public:
    MeshRegistry(bool namedOnly, vnGeom::packetFile::ReadInterface* reader,
                 std::vector<ioPacketType*> extra = {}, bool withFamily = true)
        : ioPacketRegistry(namedOnly), mReader(reader), mExtra(std::move(extra)), mWithFamily(withFamily) {}
    // Deletes just the types that registerTypes has not yet passed to add. That call empties the
    // list, so a type passed on is no longer deleted here.
    ~MeshRegistry() override {
        for (ioPacketType* t : mExtra) delete t;
    }
    void registerTypes() override {
        if (mWithFamily) vnGeom::registerMeshPacketTypes(*this, mReader);
        for (ioPacketType* t : mExtra) add(t);
        mExtra.clear();
    }

private:
    vnGeom::packetFile::ReadInterface* mReader;
    std::vector<ioPacketType*> mExtra;
    bool mWithFamily;
};

// A whole file of one method; extra names are registered for the test's own packets.
inline Bytes writeFile(ioWriteMethod method, const std::function<void(ioWriteContext&)>& body,
                       const std::vector<std::string>& extraNames = {}) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    std::vector<ioPacketType*> extra;
    for (const std::string& n : extraNames) extra.push_back(new ioPacketType(n.c_str()));
    // The registry takes over the types allocated above, so the local list must not delete them.
    MeshRegistry registry(false, nullptr, extra);
    ioWriteContext* context = ioCreateWriteContext(&out, method, &registry);
    context->beginFile();
    body(*context);
    context->endFile();
    delete context;
    out.close();
    return contents(memory);
}

// Reads a file through the mesh family; owns everything the read made.
struct MeshRead {
    // Declared before the registry, which holds a pointer to it: members are destroyed in reverse
    // order, so the registry goes first.
    vnGeom::packetFile::ReadInterface reader{nullptr};
    MeshRegistry registry;
    // Keeps -1 when ioCreateReadContext returns null, as read then leaves before any packet.
    std::int32_t state = -1;

    explicit MeshRead(std::vector<ioPacketType*> extra = {}) : registry(true, &reader, std::move(extra)) {}

    void read(const Bytes& file) {
        vnOS::MemoryIOStream memory;
        memory.openForWrite();
        // An empty file has no bytes to point at, so the write is left out and the read starts on
        // an empty stream.
        if (!file.empty()) memory.write(file.data(), static_cast<std::uint32_t>(file.size()), nullptr);
        memory.openForRead();
        ioBufferedStreamInput in;
        in.attach(&memory);
        ioReadContext* context = ioCreateReadContext(&in, &registry);
        if (!context) return;
        reader.context = context;
        context->readPackets(reader);
        state = context->state();
        // The read interface outlives this context, so its pointer is cleared before the context
        // is deleted.
        reader.context = nullptr;
        delete context;
    }
};

// Writes a topological mesh as its packets: the mesh, then faces, edges and
// vertices, so that most links point forward.
inline void writeTopoMesh(ioWriteContext& c, vnGeom::TopoMesh& mesh) {
    using namespace vnGeom;
    TopoMeshImpl& m = mesh.impl();
    auto ref = [&](const void* p) { c.writeReference(p, false); };
    // Keyed by &mesh and not by the impl, because the face, edge and vertex packets below refer
    // back to that same address. The order is first and last vertex, face and edge, then the three
    // counts in the same vertex, face, edge order.
    c.beginPacket("vn.geom.topomesh", &mesh);
    for (const void* p : {(const void*)m.firstVertex, (const void*)m.lastVertex, (const void*)m.firstFace,
                          (const void*)m.lastFace, (const void*)m.firstEdge, (const void*)m.lastEdge})
        ref(p);
    c.writeInt(m.vertexCount);
    c.writeInt(m.faceCount);
    c.writeInt(m.edgeCount);
    c.endPacket();
    for (TopoMeshFaceRecord* f = m.firstFace; f; f = f->nextFace) {
        c.beginPacket("vn.geom.topomesh.face", f);
        ref(&mesh);
        for (const void* p : {(const void*)f->edge, (const void*)f->nextFace, (const void*)f->prevFace})
            ref(p);
        c.endPacket();
    }
    for (TopoMeshEdgeRecord* e = m.firstEdge; e; e = e->nextEdge) {
        c.beginPacket("vn.geom.topomesh.edge", e);
        ref(&mesh);
        for (const void* p :
             {(const void*)e->vertex, (const void*)e->next, (const void*)e->prev, (const void*)e->twin,
              (const void*)e->face, (const void*)e->nextEdge, (const void*)e->prevEdge})
            ref(p);
        c.endPacket();
    }
    for (TopoMeshVertexRecord* v = m.firstVertex; v; v = v->nextVertex) {
        c.beginPacket("vn.geom.topomesh.vertex", v);
        ref(&mesh);
        const double p[3] = {v->x, v->y, v->z};
        c.writeDoubleArray(p, 3);
        for (const void* q : {(const void*)v->edge, (const void*)v->nextVertex, (const void*)v->prevVertex})
            ref(q);
        c.endPacket();
    }
}

}  // namespace mesh_packet_test
