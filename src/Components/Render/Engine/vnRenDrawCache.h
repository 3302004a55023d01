#pragma once

// The draw cache: the draw objects of a world kept in draw chunks across
// frames. Adding, removing and changing objects only records the event; the
// regrouping happens once, in update, and touches only the chunks involved.
// Objects live in cache groups, each with a visibility flag and a model
// matrix that the shaded draw applies to all of its chunks.

#include "Base/vnLinearMatrix.h"
#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Render/Engine/vnRenShading.h"

namespace vnRen {

class CacheGroupImpl;
class DrawChunk;
class DrawObject;

using ObjectChunkMap = vn::map<DrawObject*, DrawChunk*>;
// A group's chunks by shading algorithm, then by ascending data format.
using FormatChunks = vn::map<int, vn::list<DrawChunk*>>;
using AlgChunkMap = vn::map<ShadingAlg*, FormatChunks, ShadingAlgLess>;

class CacheGroup {
public:
    CacheGroup() = default;
    virtual ~CacheGroup();
    CacheGroup(const CacheGroup&) = delete;
    CacheGroup& operator=(const CacheGroup&) = delete;

    virtual bool isVisible() = 0;
    virtual vnLinear::Matrix4f* getMatrix() = 0;

    // The group owns the state the table gives it.
    void setImpl(CacheGroupImpl* state);
    CacheGroupImpl* getImpl() const { return impl; }

private:
    CacheGroupImpl* impl = nullptr;
};

class SimpleCacheGroup : public CacheGroup {
public:
    bool isVisible() override { return visible; }
    vnLinear::Matrix4f* getMatrix() override { return &matrix; }

    bool visible = true;
    vnLinear::Matrix4f matrix;
};

// The state of one group within the table.
class CacheGroupImpl {
public:
    explicit CacheGroupImpl(ObjectChunkMap* tableMap) : objectChunks(tableMap) {}
    ~CacheGroupImpl();
    CacheGroupImpl(const CacheGroupImpl&) = delete;
    CacheGroupImpl& operator=(const CacheGroupImpl&) = delete;

    void addObject(DrawObject* object) { pending.push_back(object); }
    void removeObject(DrawObject* object);
    // Every object but the excluded one waits again; the chunk goes.
    void dissolveChunk(DrawChunk* chunk, DrawObject* excluded);
    void update(int& total, int& deleted);
    void accumulatePending();
    const AlgChunkMap& getAlgMap();
    const vn::list<DrawChunk*>& getChunks() const { return chunks; }

    ObjectChunkMap* objectChunks;
    bool algMapStale = false;
    vn::list<DrawObject*> pending;
    vn::list<DrawChunk*> chunks;
    AlgChunkMap algMap;
    // Objects without a shading algorithm: in no chunk, drawn by nothing,
    // until an update finds an algorithm for them.
    vn::list<DrawObject*> parked;

private:
    void rebuildAlgMap();
    void parkObjectsWithoutAlgorithm();
};

class DrawChunkTable {
public:
    enum State { kClean = 0, kDirty = 1, kClosed = 2 };

    DrawChunkTable() = default;
    ~DrawChunkTable();
    DrawChunkTable(const DrawChunkTable&) = delete;
    DrawChunkTable& operator=(const DrawChunkTable&) = delete;

    void open() {
        if (state == kClosed) state = kClean;
    }
    // The table owns the group from here on.
    void addGroup(CacheGroup* group);
    // Only objects visible to the toggle shading and with vertices.
    void addObject(CacheGroup* group, DrawObject* object);
    // The object must have been added to the same group.
    void removeObject(CacheGroup* group, DrawObject* object);
    void objectChanged(DrawObject* object);
    void update();
    const vn::list<CacheGroup*>& getGroups() const { return groups; }
    int getState() const { return state; }
    // The chunk holding the object, or null.
    DrawChunk* findChunk(DrawObject* object) const;

    ObjectChunkMap objectChunks;
    vn::list<CacheGroup*> groups;
    int state = kClosed;
};

}  // namespace vnRen
