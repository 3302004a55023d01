/*
 * Records changes to draw objects as they happen and regroups the objects into chunks in one later
 * update. The table queues an added object in its group, dissolves the chunk of a removed one and
 * marks the chunk of a changed one, turning dirty each time. update then has the groups dissolve
 * inconsistent chunks and build new ones from the waiting objects. The groups share the table's
 * object-to-chunk map through a pointer, and a closed table ignores these events until open is
 * called.
 */
#include "Render/Engine/vnRenDrawCache.h"

#include "Base/vnOSMessageLog.h"
#include "Base/vnOSSystem.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenDrawChunk.h"
#include "Render/Engine/vnRenDrawObject.h"

namespace vnRen {

// Groups --------------------------------------------------------------------------------

CacheGroup::~CacheGroup() { delete impl; }

void CacheGroup::setImpl(CacheGroupImpl* state) {
    // Setting the same state again must not delete it and keep the pointer.
    if (state == impl) return;
    delete impl;
    impl = state;
}

CacheGroupImpl::~CacheGroupImpl() {
    // The group owns its chunks but not the draw objects in them.
    for (DrawChunk* chunk : chunks) delete chunk;
    chunks.clear();
    pending.clear();
    parked.clear();
    algMap.clear();
}

// The object may be waiting, parked or in a chunk, so all three places are searched. A chunk is
// dissolved rather than edited, because its merged mesh holds the vertices of all its objects; the
// others wait to be regrouped.
void CacheGroupImpl::removeObject(DrawObject* object) {
    pending.remove(object);
    parked.remove(object);
    auto found = objectChunks->find(object);
    if (found != objectChunks->end()) dissolveChunk(found->second, object);
}

void CacheGroupImpl::dissolveChunk(DrawChunk* chunk, DrawObject* excluded) {
    for (DrawObject* object : chunk->getObjects()) {
        if (object != excluded) pending.push_back(object);
        objectChunks->erase(object);
    }
    chunks.remove(chunk);
    delete chunk;
}

// Dissolving comes first so that the freed objects are regrouped in this same update. The sort is
// needed because isConsistent may have refreshed a chunk's algorithm, and mergeInto expects an
// ordered list.
void CacheGroupImpl::update(int& total, int& deleted) {
    for (auto it = chunks.begin(); it != chunks.end();) {
        DrawChunk* chunk = *it;
        ++it;  // dissolving unlinks the chunk
        if (!chunk->isConsistent()) {
            dissolveChunk(chunk, nullptr);
            ++deleted;
        }
    }
    chunks.sort(chunkLess);
    accumulatePending();
    total += chunks.size();
    algMapStale = true;
}

// Runs before the sort and the accumulation, so the objects that reach them have an algorithm to
// be ordered by.
void CacheGroupImpl::parkObjectsWithoutAlgorithm() {
    // Parked objects whose material now has an algorithm come back.
    for (auto it = parked.begin(); it != parked.end();) {
        if ((*it)->getShadingAlg()) {
            pending.push_back(*it);
            it = parked.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = pending.begin(); it != pending.end();) {
        DrawObject* object = *it;
        if (object->getShadingAlg()) {
            ++it;
            continue;
        }
        cacheDebugChannel().print("Draw cache: %s has no shading algorithm and is not drawn\n",
                                  object->getName());
        parked.push_back(object);
        it = pending.erase(it);
    }
}

void CacheGroupImpl::accumulatePending() {
    parkObjectsWithoutAlgorithm();
    if (pending.empty()) return;
    // Sorting puts objects with the same algorithm and data format next to each other.
    pending.sort(drawObjectLess);
    DrawChunkAccumulator accumulator(this, pending);
    accumulator.accumulate();
    // The accumulator keeps its own batch, so the list can be emptied before mergeInto closes the
    // last one.
    pending.clear();
    accumulator.mergeInto(*objectChunks, chunks);
}

const AlgChunkMap& CacheGroupImpl::getAlgMap() {
    if (algMapStale) {
        rebuildAlgMap();
        algMapStale = false;
    }
    return algMap;
}

void CacheGroupImpl::rebuildAlgMap() {
    algMap.clear();
    // Chunks are appended in list order, so each inner list keeps the order of chunks.
    for (DrawChunk* chunk : chunks) algMap[chunk->getShadingAlg()][chunk->getDataFormat()].push_back(chunk);
}

// The table -----------------------------------------------------------------------------

DrawChunkTable::~DrawChunkTable() {
    for (CacheGroup* group : groups) delete group;
    groups.clear();
    objectChunks.clear();
    state = kClosed;
}

void DrawChunkTable::addGroup(CacheGroup* group) {
    group->setImpl(new CacheGroupImpl(&objectChunks));
    groups.push_back(group);
}

void DrawChunkTable::addObject(CacheGroup* group, DrawObject* object) {
    // A refused object leaves the state as it was and causes no update.
    if (state == kClosed || !object->isToggleShadeVisible() || object->getVertexCount() <= 0) return;
    group->getImpl()->addObject(object);
    state = kDirty;
}

void DrawChunkTable::removeObject(CacheGroup* group, DrawObject* object) {
    if (state == kClosed) return;
    state = kDirty;
    group->getImpl()->removeObject(object);
}

void DrawChunkTable::objectChanged(DrawObject* object) {
    if (state == kClosed) return;
    state = kDirty;
    // An object in no chunk needs no mark, since update looks at waiting and parked objects
    // anyway.
    if (DrawChunk* chunk = findChunk(object)) chunk->markForCheck();
}

void DrawChunkTable::update() {
    if (state != kDirty) return;
    vnOS::StopWatch watch;
    watch.start();
    int deleted = 0, total = 0;
    for (CacheGroup* group : groups) group->getImpl()->update(total, deleted);
    state = kClean;
    cacheDebugChannel().print("Draw cache update took %f seconds (%d chunks deleted, %d chunks total).\n",
                              watch.stop(), deleted, total);
}

DrawChunk* DrawChunkTable::findChunk(DrawObject* object) const {
    auto found = objectChunks.find(object);
    return found == objectChunks.end() ? nullptr : found->second;
}

}  // namespace vnRen
