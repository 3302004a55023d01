#pragma once

// A linked polygon mesh of vertices, directed edges (half-edges) and faces
// with local edits. An edge runs from its vertex to the vertex of its next;
// following next from a face's edge goes once around the face; twins are
// mutual and run the other way between the same two vertices; a vertex's
// edge, when set, starts at that vertex. Elements come from fixed-size pools
// with 1 MiB blocks and live exactly as long as their mesh.

#include "Geom/vnGeomEntity.h"

#include "Base/vnLinear.h"
#include "Base/vnOSAllocator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ioPacketRegistry;

namespace vnGeom {

struct TopoMeshEdgeRecord;
struct TopoMeshFaceRecord;

struct TopoMeshVertexRecord {
    double x, y, z;
    TopoMeshEdgeRecord* edge;  // one outgoing edge or null
    TopoMeshVertexRecord* nextVertex;
    TopoMeshVertexRecord* prevVertex;
    // Edges that start here, in every fan; kept by the edits, recounted for a read mesh.
    std::int32_t outgoing;
};

struct TopoMeshEdgeRecord {
    TopoMeshVertexRecord* vertex;  // where it starts
    TopoMeshEdgeRecord* next;      // around its face
    TopoMeshEdgeRecord* prev;
    TopoMeshEdgeRecord* twin;  // null on a boundary
    TopoMeshFaceRecord* face;
    TopoMeshEdgeRecord* nextEdge;
    TopoMeshEdgeRecord* prevEdge;
};

struct TopoMeshFaceRecord {
    TopoMeshEdgeRecord* edge;  // one edge of its ring
    TopoMeshFaceRecord* nextFace;
    TopoMeshFaceRecord* prevFace;
};

class TopoMeshEdge;
class TopoMeshFace;

// The public value of a vertex: one pointer, null for none, ordered by address.
class TopoMeshVertex {
public:
    TopoMeshVertex() = default;
    explicit TopoMeshVertex(TopoMeshVertexRecord* r) : record(r) {}

    explicit operator bool() const { return record != nullptr; }
    auto operator<=>(const TopoMeshVertex&) const = default;

    vnLinear::Point getPosition() const { return {record->x, record->y, record->z}; }
    TopoMeshEdge getEdge() const;
    TopoMeshVertex getNextVertex() const { return TopoMeshVertex(record->nextVertex); }

    TopoMeshVertexRecord* record = nullptr;
};

class TopoMeshEdge {
public:
    TopoMeshEdge() = default;
    explicit TopoMeshEdge(TopoMeshEdgeRecord* r) : record(r) {}

    explicit operator bool() const { return record != nullptr; }
    auto operator<=>(const TopoMeshEdge&) const = default;

    TopoMeshVertex getVertex() const { return TopoMeshVertex(record->vertex); }
    TopoMeshVertex getEndVertex() const { return TopoMeshVertex(record->next->vertex); }
    TopoMeshEdge getNext() const { return TopoMeshEdge(record->next); }
    TopoMeshEdge getPrev() const { return TopoMeshEdge(record->prev); }
    TopoMeshEdge getTwin() const { return TopoMeshEdge(record->twin); }
    TopoMeshFace getFace() const;
    TopoMeshEdge getNextEdge() const { return TopoMeshEdge(record->nextEdge); }

    TopoMeshEdgeRecord* record = nullptr;
};

class TopoMeshFace {
public:
    TopoMeshFace() = default;
    explicit TopoMeshFace(TopoMeshFaceRecord* r) : record(r) {}

    explicit operator bool() const { return record != nullptr; }
    auto operator<=>(const TopoMeshFace&) const = default;

    TopoMeshEdge getEdge() const { return TopoMeshEdge(record->edge); }
    TopoMeshFace getNextFace() const { return TopoMeshFace(record->nextFace); }
    // The length of the ring.
    int getNumEdges() const;
    // The edge of the ring that starts at v, or null.
    TopoMeshEdge findEdgeFrom(TopoMeshVertex v) const;

    TopoMeshFaceRecord* record = nullptr;
};

inline TopoMeshEdge TopoMeshVertex::getEdge() const { return TopoMeshEdge(record->edge); }
inline TopoMeshFace TopoMeshEdge::getFace() const { return TopoMeshFace(record->face); }

// The outgoing edges of one vertex: rotates through the twin of each edge's
// prev; at a boundary it turns and walks the other way from the start.
// Every outgoing edge of a manifold fan, open or closed, comes once.
class TopoMeshVertexEdgeIterator {
public:
    explicit TopoMeshVertexEdgeIterator(TopoMeshVertex v);

    bool isDone() const { return mCurrent == nullptr; }
    TopoMeshEdge get() const { return TopoMeshEdge(mCurrent); }
    void next();

private:
    TopoMeshEdgeRecord* mStart;
    TopoMeshEdgeRecord* mCurrent;
    bool mForward = true;
};

// A fixed-size pool that remembers its blocks, so that a link read from
// outside can be tested before it is followed.
class TopoMeshPool {
public:
    TopoMeshPool(std::uint32_t elementSize, std::uint32_t blockBytes);

    void* allocate();
    void free(void* element) { mAllocator.free(element); }
    // True when p is the address of an element slot of this pool.
    bool holds(const void* p) const;

private:
    vnOS::FSAllocator mAllocator;
    std::uint32_t mElementSize;
    std::uint32_t mBlockSpan;
    std::vector<const char*> mBlocks;  // sorted
};

// The lists, counts and pools of a mesh.
class TopoMeshImpl {
public:
    static constexpr std::uint32_t kBlockBytes = 1048576;

    explicit TopoMeshImpl(std::uint32_t blockBytes = kBlockBytes);

    TopoMeshVertexRecord* newVertex();
    TopoMeshEdgeRecord* newEdge();
    TopoMeshFaceRecord* newFace();
    void freeEdge(TopoMeshEdgeRecord* e);
    void freeFace(TopoMeshFaceRecord* f);

    TopoMeshPool vertexPool;
    TopoMeshPool edgePool;
    TopoMeshPool facePool;
    TopoMeshVertexRecord* firstVertex = nullptr;
    TopoMeshVertexRecord* lastVertex = nullptr;
    TopoMeshFaceRecord* firstFace = nullptr;
    TopoMeshFaceRecord* lastFace = nullptr;
    TopoMeshEdgeRecord* firstEdge = nullptr;
    TopoMeshEdgeRecord* lastEdge = nullptr;
    std::int32_t vertexCount = 0;
    std::int32_t faceCount = 0;
    std::int32_t edgeCount = 0;
    // False after a read, until the vertices' outgoing counts are recounted.
    bool outgoingCounted = true;
};

// The mesh. Edits assume handles of this mesh and do not notify listeners;
// the refusals are stated on each. A mesh read from a file is edited only
// after checkTopology accepts it.
class TopoMesh : public Entity {
public:
    TopoMesh();
    // Pools with blocks of blockBytes instead: many small meshes made one
    // after the other then take and touch less memory each.
    explicit TopoMesh(std::uint32_t blockBytes);
    ~TopoMesh() override;

    int getNumVertices() const { return mImpl->vertexCount; }
    int getNumFaces() const { return mImpl->faceCount; }
    // Half-edges.
    int getNumEdges() const { return mImpl->edgeCount; }
    TopoMeshVertex getFirstVertex() const { return TopoMeshVertex(mImpl->firstVertex); }
    TopoMeshFace getFirstFace() const { return TopoMeshFace(mImpl->firstFace); }
    TopoMeshEdge getFirstEdge() const { return TopoMeshEdge(mImpl->firstEdge); }
    // The edge from → to, or null.
    TopoMeshEdge findEdge(TopoMeshVertex from, TopoMeshVertex to) const;

    TopoMeshVertex addVertex(const vnLinear::Point& p);
    // Pairs each new edge with an existing one running the other way.
    TopoMeshFace addTriangle(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c);
    // Returns the new edge a → b; the new face holds the part from a to b.
    // Null, and nothing changes, unless a and b are two different corners of f.
    TopoMeshEdge splitFace(TopoMeshFace f, TopoMeshVertex a, TopoMeshVertex b);
    // Fans f around a new vertex at p.
    TopoMeshVertex insertVertex(TopoMeshFace f, const vnLinear::Point& p);
    // False, and nothing changes, when e has no twin, either side is not a
    // triangle, or the other diagonal exists already.
    bool flipEdge(TopoMeshEdge e);
    // flipEdge without looking for the other diagonal, which costs a walk
    // around both far corners: for callers that know those corners are not
    // joined. The other refusals stay.
    bool flipEdgeUnjoined(TopoMeshEdge e);
    // Merges the faces on both sides of e. False, and nothing changes, when
    // e has no twin or both sides are one face.
    bool removeEdge(TopoMeshEdge e);
    // The vertices stay, possibly without an edge.
    void deleteFace(TopoMeshFace f);
    // Removes every vertex, edge and face; the pools keep their blocks, so
    // the mesh can be built again without fresh memory.
    void clear();

    // Mutual twins, closed rings whose edges know their face, vertex edges
    // that start at their vertex, prev links matching next links, and counts
    // equal to the lists. A link is followed only once it is known to lie in
    // this mesh's pools, so damaged links read from a file are safe to test.
    // On failure, why (when given) says what broke.
    bool checkTopology(std::string* why = nullptr) const;

    TopoMeshImpl& impl() { return *mImpl; }

private:
    void repoint(TopoMeshVertexRecord* v, const TopoMeshEdgeRecord* going, const TopoMeshFaceRecord* leaving);
    void pairWithExisting(TopoMeshEdgeRecord* e);
    // Whether an edge joins c and d either way, in any fan of either.
    bool joined(TopoMeshVertexRecord* c, TopoMeshVertexRecord* d);
    bool flip(TopoMeshEdgeRecord* e, bool checkDiagonal);

    std::unique_ptr<TopoMeshImpl> mImpl;
};

// Adds "vn.geom.topomesh" and its vertex, edge and face packets (read only).
// The types keep every mesh they read alive as long as they live.
void registerTopoMeshPacketTypes(ioPacketRegistry& registry);
// The meshes those types of registry have read, in file order.
std::vector<TopoMesh*> topoMeshesRead(const ioPacketRegistry& registry);

}  // namespace vnGeom
