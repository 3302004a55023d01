#pragma once

// Derived data of meshes (adjacency, octrees) kept per mesh and dropped by
// itself as soon as the mesh changes or dies.

#include "Base/vnReference.h"

namespace vnGeom {

class Entity;

// Six slots per entity: 0 the triangle adjacency, 2 the vertex octree, 3 the
// triangle partition of that octree; 1, 4 and 5 are unused. A getter or setter
// on an entity the cache has not seen starts watching it.
class MeshCache {
public:
    MeshCache() = default;
    MeshCache(const MeshCache&) = delete;
    MeshCache& operator=(const MeshCache&) = delete;
    virtual ~MeshCache() = default;

    // Empty when the slot holds nothing.
    virtual vn::Reference<vn::ReferenceCount> getAdjTris(Entity* entity) = 0;
    virtual vn::Reference<vn::ReferenceCount> getReserved1(Entity* entity) = 0;
    virtual vn::Reference<vn::ReferenceCount> getOctree(Entity* entity) = 0;
    virtual vn::Reference<vn::ReferenceCount> getOctreeTris(Entity* entity) = 0;
    virtual vn::Reference<vn::ReferenceCount> getReserved4(Entity* entity) = 0;
    virtual vn::Reference<vn::ReferenceCount> getReserved5(Entity* entity) = 0;

    virtual void setAdjTris(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) = 0;
    virtual void setReserved1(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) = 0;
    virtual void setOctree(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) = 0;
    virtual void setOctreeTris(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) = 0;
    virtual void setReserved4(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) = 0;
    virtual void setReserved5(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) = 0;
};

class SimpleMeshCacheImpl;

// A map from entity address to its six slots. Every watched entity carries
// one connection per signal to the cache, dropped with its entry.
class SimpleMeshCache : public MeshCache {
public:
    SimpleMeshCache();
    ~SimpleMeshCache() override;

    vn::Reference<vn::ReferenceCount> getAdjTris(Entity* entity) override { return get(entity, 0); }
    vn::Reference<vn::ReferenceCount> getReserved1(Entity* entity) override { return get(entity, 1); }
    vn::Reference<vn::ReferenceCount> getOctree(Entity* entity) override { return get(entity, 2); }
    vn::Reference<vn::ReferenceCount> getOctreeTris(Entity* entity) override { return get(entity, 3); }
    vn::Reference<vn::ReferenceCount> getReserved4(Entity* entity) override { return get(entity, 4); }
    vn::Reference<vn::ReferenceCount> getReserved5(Entity* entity) override { return get(entity, 5); }

    void setAdjTris(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) override {
        set(entity, 0, value);
    }
    void setReserved1(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) override {
        set(entity, 1, value);
    }
    void setOctree(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) override {
        set(entity, 2, value);
    }
    void setOctreeTris(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) override {
        set(entity, 3, value);
    }
    void setReserved4(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) override {
        set(entity, 4, value);
    }
    void setReserved5(Entity* entity, const vn::Reference<vn::ReferenceCount>& value) override {
        set(entity, 5, value);
    }

    // Entities with an entry.
    int getNumEntries() const;

private:
    vn::Reference<vn::ReferenceCount> get(Entity* entity, int slot);
    void set(Entity* entity, int slot, const vn::Reference<vn::ReferenceCount>& value);

    SimpleMeshCacheImpl* mImpl;
    bool mOwnsImpl;
};

}  // namespace vnGeom
