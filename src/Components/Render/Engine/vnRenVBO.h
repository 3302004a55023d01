#pragma once

// Vertex and index buffers of meshes. One process-wide pool makes every GL
// buffer within its limits; one process-wide manager keeps a record per
// mesh, uploads its arrays on request, makes 16-bit index data for meshes
// that fit it, has larger meshes split in idle time, and collects the
// buffers of meshes that change or die.

#include <cstdint>
#include <set>

#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Geom/vnGeomArray.h"
#include "Render/Engine/vnRenDrawObject.h"
#include "Render/Engine/vnRenShortIndices.h"

namespace vnGeom {
class CompactMesh;
class Entity;
class EntityModification;
class MeshModification;
}  // namespace vnGeom

namespace vnRen {

// One GL buffer object.
class VBO {
public:
    void bind() const;
    void unbind() const;

    int size = 0;
    bool valid = true;
    unsigned int buffer = 0;
    int useCount = 0;
    bool arrayBuffer = true;
    vnString::CString label;
};

class VBOPool {
public:
    struct Limits {
        int maxCount = 0;
        int maxTotalBytes = 0;
        int minSize = 0;
        int maxSize = 0;
    };

    static VBOPool& get();

    void setLimits(const Limits& limits);
    // Null when buffers are unsupported, a limit refuses the size, or GL is
    // out of memory.
    VBO* createBuffer(int size, const void* data, bool arrayBuffer, const vnString::CString& label);
    // Deletes the GL buffer and takes its size off the totals.
    void destroyBuffer(VBO* vbo);

    int count = 0;
    std::int64_t totalBytes = 0;
    bool limitsSet = false;
    Limits limits;
    vn::list<VBO*> buffers;
};

// Released buffers, deleted at the start of the next frame while the GL
// context is current.
class VBOGarbageCollector {
public:
    void add(VBO* vbo) { buffers.push_back(vbo); }
    void collect();

    vn::vector<VBO*> buffers;
};

// The buffers of one mesh or one piece of a split mesh.
class VBOData {
public:
    struct VBOInfo {
        VBO* vbo = nullptr;
        bool singleCopy = false;
    };

    VBOData(vnGeom::CompactMesh* dataMesh, bool isPiece) : mesh(dataMesh), piece(isPiece) {}
    ~VBOData();
    VBOData(const VBOData&) = delete;
    VBOData& operator=(const VBOData&) = delete;

    void bindAttributes(const vn::list<MeshAttribute>& attributes, bool withBuffers);
    void bindAttribute(int location, const vnString::CString& arrayName);
    void unbindAttributes(const vn::list<MeshAttribute>& attributes);
    bool hasIndexBuffer() const;
    int drawIndexedTriangles(const int* firstTriangle, const int* triangleCount);

    VBO* addAttribute(const vnString::CString& arrayName, bool singleCopy, const vnString::CString& label);
    void release(VBOGarbageCollector& collector);
    void releaseChangedArrays(const vnGeom::MeshModification& modification, VBOGarbageCollector& collector);

    vnGeom::CompactMesh* mesh;
    bool useBuffers = true;
    bool piece;
    vn::map<vnString::CString, VBOInfo> buffers;
    VBOData* next = nullptr;
    vnGeom::Array<unsigned short> shortTriangles;
    MeshShortIndices* shortIndices = nullptr;
    MeshShortSequence* lineStrips = nullptr;
    bool sequential = false;
};

// The manager's record of one mesh.
class VBOMeshData {
public:
    VBOMeshData(vnGeom::CompactMesh* mesh, const vnString::CString& recordLabel)
        : wholeMesh(mesh, false), label(recordLabel) {}
    ~VBOMeshData();
    VBOMeshData(const VBOMeshData&) = delete;
    VBOMeshData& operator=(const VBOMeshData&) = delete;

    void onSplitDone();
    void release(VBOGarbageCollector& collector);

    vnRTB::Client client;
    vn::list<vn::Reference<vnGeom::CompactMesh>> splitMeshes;
    VBOData wholeMesh;
    VBOData* pieces = nullptr;
    vn::Reference<MeshSplitTask> splitTask;
    vnString::CString label;
};

class MeshVBOMgr {
public:
    enum Flags {
        kSingleCopy = 0x01,
        kBuild = 0x02,
        kNeverSplit = 0x04,
        kNoShortIndices = 0x08,
        kNoIndexBuffer = 0x10,
        kLines = 0x20,
    };

    // The switches come from the environment, read here once.
    MeshVBOMgr();
    static MeshVBOMgr& get();

    VBOData* getVBOData(vnGeom::CompactMesh* mesh, const vn::list<MeshAttribute>& attributes, int flags,
                        const vnString::CString& label);
    // Deletes the buffers released since the last call; the context must be current.
    void collectGarbage() { garbage.collect(); }
    VBOMeshData* findRecord(const vnGeom::Entity* mesh) const;

    void onEntityDestroyed(vnGeom::Entity* entity);
    void onEntityModified(vnGeom::EntityModification& modification);

    vnRTB::Client client;
    // By the mesh as an entity: its signals name it so, also while it is destroyed.
    vn::map<const vnGeom::Entity*, VBOMeshData*> records;
    std::set<const vnGeom::Entity*> connected;
    VBOGarbageCollector garbage;
    bool split;
    bool shortIndexing;
    bool triangleStrips;
    bool remapStrips;
    bool sequentialIndices;
    bool lineStrips;
    bool indexBuffers = false;
    bool lineIndexBuffers = false;

private:
    void updateMeshData(vnGeom::CompactMesh* mesh, VBOMeshData& record,
                        const vn::list<MeshAttribute>& attributes, int flags);
    void updateVBOData(VBOData& data, const vn::list<MeshAttribute>& attributes, int flags,
                       const vnString::CString& label);
    void dropRecord(const vnGeom::Entity* mesh);
};

}  // namespace vnRen
