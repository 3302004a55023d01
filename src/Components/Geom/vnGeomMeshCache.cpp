#include "Geom/vnGeomMeshCache.h"

#include "Geom/vnGeomEntity.h"

#include "Base/vnImplBase.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"

#include <utility>

namespace vnGeom {

namespace {

struct CacheEntry {
    vn::Reference<vn::ReferenceCount> slots[6];
    // The two signal records that call this cache for the entity.
    vnRTB::Connection* destroyedConnection = nullptr;
    vnRTB::Connection* modifiedConnection = nullptr;
};

}  // namespace

class SimpleMeshCacheImpl : public vn::ImplBase {
public:
    ~SimpleMeshCacheImpl() override {
        // The values go while the connections still exist, from a map of
        // their own: a dying value may take a watched entity with it.
        vn::map<Entity*, CacheEntry> doomed;
        doomed.swap(entries);
        doomed.clear();
    }

    CacheEntry& entryFor(Entity* entity) {
        auto found = entries.find(entity);
        if (found != entries.end()) return found->second;
        CacheEntry& entry = entries[entity];
        entry.destroyedConnection =
            vnRTB::connectMember(entity->destroyedSignal,
                                 new vnRTB::FunctionArgMember<Entity*, SimpleMeshCacheImpl>(
                                     this, &SimpleMeshCacheImpl::onEntityDestroyed),
                                 client);
        entry.modifiedConnection =
            vnRTB::connectMember(entity->modifiedSignal,
                                 new vnRTB::FunctionArgMember<EntityModification&, SimpleMeshCacheImpl>(
                                     this, &SimpleMeshCacheImpl::onEntityModified),
                                 client);
        return entry;
    }

    void onEntityDestroyed(Entity* entity) { erase(entity); }
    void onEntityModified(EntityModification& record) { erase(record.getEntity()); }

    // Disconnects the entity and drops its values; a value's destructor may
    // reach this cache again, so the entry leaves the map first.
    void erase(Entity* entity) {
        auto found = entries.find(entity);
        if (found == entries.end()) return;
        CacheEntry entry = std::move(found->second);
        entries.erase(found);
        vnRTB::disconnect(entity->destroyedSignal, entry.destroyedConnection);
        vnRTB::disconnect(entity->modifiedSignal, entry.modifiedConnection);
    }

    vnRTB::Client client;
    vn::map<Entity*, CacheEntry> entries;
};

SimpleMeshCache::SimpleMeshCache() : mImpl(new SimpleMeshCacheImpl), mOwnsImpl(true) {}

SimpleMeshCache::~SimpleMeshCache() {
    if (mOwnsImpl) delete mImpl;
}

int SimpleMeshCache::getNumEntries() const { return mImpl->entries.size(); }

vn::Reference<vn::ReferenceCount> SimpleMeshCache::get(Entity* entity, int slot) {
    return mImpl->entryFor(entity).slots[slot];
}

void SimpleMeshCache::set(Entity* entity, int slot, const vn::Reference<vn::ReferenceCount>& value) {
    // Assignment retains the new value before releasing the old one.
    mImpl->entryFor(entity).slots[slot] = value;
}

}  // namespace vnGeom
