// Reading topological meshes from packets. Every element is found through
// the file's references: each element packet defines its record for the
// packet's own reference id, and links are requested from the packet layer,
// so they resolve whether the element they name comes earlier or later.
// Links are not trusted: a mesh read from a file is edited only after its
// topology check accepts it.

#include "Geom/vnGeomTopoMesh.h"

#include "PacketFile/ioContext.h"
#include "PacketFile/ioPacketType.h"

#include <memory>
#include <set>

namespace vnGeom {

// What the four packet types of one registry share: the meshes they read.
struct TopoMeshReadState {
    std::vector<vn::Reference<TopoMesh>> meshes;
    // Addresses of the same meshes, so that an owner link can be tested before it is cast. They
    // stay unique because the references above keep each mesh from being freed and its address
    // from being used again.
    std::set<const void*> known;
    // Each cause is reported once per read.
    const ioReadContext* warnedRead = nullptr;
    // Compares the addresses of the reason literals, not their text.
    std::set<const char*> warned;
};

namespace {

enum class TopoPacket { Mesh, Vertex, Edge, Face };

// Largest list count a "vn.geom.topomesh" packet may give.
constexpr int kMaxTopoCount = 1 << 26;

// Asks the packet layer to store the object with this reference number in slot, which may happen
// after the current packet has been read. The slot must therefore stay where it is: the callers
// pass fields of pool elements and of a mesh's impl, which is held by pointer.
void request(ioReadContext& c, int number, void* slot) {
    c.requestObject(number, static_cast<void**>(slot), 0);
}

class TopoMeshPacketType : public ioPacketType {
public:
    TopoMeshPacketType(const char* name, TopoPacket kind, std::shared_ptr<TopoMeshReadState> state)
        : ioPacketType(name), mKind(kind), mState(std::move(state)) {}

    // A vertex, edge or face packet starts with a reference to its owning mesh, whose pool
    // supplies the record. The other references are consumed in the order of the slot lists below,
    // so reordering a list changes the file layout that is read.
    void read(ioClientReadContext& client) override {
        ioReadContext& c = *client.context;
        if (mKind == TopoPacket::Mesh) return readMesh(c);
        void* owner = c.objectForReference(c.readReference());
        // The owner arrives as an untyped pointer, so it is cast only when readMesh has recorded
        // that address. This also means that a mesh packet has to be read before the packets of
        // its elements.
        if (!owner || !mState->known.count(owner))
            return skip(c, "its owner is not a topological mesh of the file");
        TopoMeshImpl& impl = static_cast<TopoMesh*>(owner)->impl();
        switch (mKind) {
            case TopoPacket::Vertex: {
                // The record is not appended to the mesh's lists and no count is raised here: the
                // list links come from the element packets, the list ends and counts from the mesh
                // packet.
                auto* v = static_cast<TopoMeshVertexRecord*>(impl.vertexPool.allocate());
                *v = TopoMeshVertexRecord{0, 0, 0, nullptr, nullptr, nullptr, 0};
                double p[3] = {};
                c.readDoubleArray(p, 3);
                v->x = p[0];
                v->y = p[1];
                v->z = p[2];
                for (void* slot : {(void*)&v->edge, (void*)&v->nextVertex, (void*)&v->prevVertex})
                    request(c, c.readReference(), slot);
                c.defineObject(v);
                break;
            }
            case TopoPacket::Edge: {
                auto* e = static_cast<TopoMeshEdgeRecord*>(impl.edgePool.allocate());
                *e = TopoMeshEdgeRecord{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
                for (void* slot : {(void*)&e->vertex, (void*)&e->next, (void*)&e->prev, (void*)&e->twin,
                                   (void*)&e->face, (void*)&e->nextEdge, (void*)&e->prevEdge})
                    request(c, c.readReference(), slot);
                c.defineObject(e);
                break;
            }
            // Only Face gets here, as Mesh has returned above and the other two kinds have their
            // own cases.
            default: {
                auto* f = static_cast<TopoMeshFaceRecord*>(impl.facePool.allocate());
                *f = TopoMeshFaceRecord{nullptr, nullptr, nullptr};
                for (void* slot : {(void*)&f->edge, (void*)&f->nextFace, (void*)&f->prevFace})
                    request(c, c.readReference(), slot);
                c.defineObject(f);
            }
        }
    }

    const TopoMeshReadState& state() const { return *mState; }

private:
    void skip(ioReadContext& c, const char* reason) {
        c.cancelPacket();
        // The address of the context stands for the read; a different one empties the set of
        // reported reasons.
        if (mState->warnedRead != &c) {
            mState->warnedRead = &c;
            mState->warned.clear();
        }
        if (mState->warned.insert(reason).second)
            ioContext::message("vnGeom: skipped a %s packet: %s\n", name(), reason);
    }

    // Reads all links and counts before it creates anything, so a refused packet leaves no mesh in
    // the shared state.
    void readMesh(ioReadContext& c) {
        int links[6];
        for (int& n : links) n = c.readReference();
        int counts[3];
        for (int& n : counts) n = c.readInt();
        for (int n : counts)
            if (n < 0 || n > kMaxTopoCount) return skip(c, "a count is negative or above the cap");
        vn::Reference<TopoMesh> mesh(new TopoMesh);
        mState->meshes.push_back(mesh);
        mState->known.insert(mesh.get());
        TopoMeshImpl& impl = mesh->impl();
        // Same order as the links in the packet. The counts follow in the matching order of
        // vertices, faces and edges.
        void* slots[6] = {&impl.firstVertex, &impl.lastVertex, &impl.firstFace,
                          &impl.lastFace,    &impl.firstEdge,  &impl.lastEdge};
        for (int i = 0; i < 6; ++i) request(c, links[i], slots[i]);
        impl.vertexCount = counts[0];
        impl.faceCount = counts[1];
        impl.edgeCount = counts[2];
        // Vertex records are read with an outgoing count of zero, so the counts mean nothing until
        // they are recounted.
        impl.outgoingCounted = false;
        c.defineObject(mesh.get());
    }

    TopoPacket mKind;
    std::shared_ptr<TopoMeshReadState> mState;
};

}  // namespace

void registerTopoMeshPacketTypes(ioPacketRegistry& registry) {
    // One state for all four types, so that the element types recognise the meshes which the mesh
    // type has read.
    auto state = std::make_shared<TopoMeshReadState>();
    registry.add(new TopoMeshPacketType("vn.geom.topomesh", TopoPacket::Mesh, state));
    registry.add(new TopoMeshPacketType("vn.geom.topomesh.vertex", TopoPacket::Vertex, state));
    registry.add(new TopoMeshPacketType("vn.geom.topomesh.edge", TopoPacket::Edge, state));
    registry.add(new TopoMeshPacketType("vn.geom.topomesh.face", TopoPacket::Face, state));
}

// The pointers are borrowed from the shared state and last only as long as something holds a
// reference to the meshes. The result is empty when the type found under that name is not this
// class.
std::vector<TopoMesh*> topoMeshesRead(const ioPacketRegistry& registry) {
    std::vector<TopoMesh*> out;
    auto* type = dynamic_cast<const TopoMeshPacketType*>(registry.find("vn.geom.topomesh"));
    if (type)
        for (const auto& m : type->state().meshes) out.push_back(m.get());
    return out;
}

}  // namespace vnGeom
