/*
 * Checks a cache that keeps six reference-counted values for a mesh and drops them when the mesh
 * is modified or destroyed. The cache learns of both through connections to the mesh's signals,
 * which it makes when a mesh is first asked about or given a value. Tracked values count their own
 * deletions, so the tests can tell when the last reference goes, and a walk over a signal's list
 * shows which connections are still live. The order of destruction matters: either the mesh or the
 * cache may go first, and neither may leave the other with a stale link.
 */
#include "Geom/vnGeomMeshCache.h"

#include "Geom/vnGeomMesh.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using vnGeom::CompactMesh;
using vnGeom::SimpleMeshCache;
using Value = vn::Reference<vn::ReferenceCount>;

namespace {

// Counts its deletions.
struct Tracked : vn::ReferenceCount {
    explicit Tracked(int& counter) : deleted(counter) {}
    ~Tracked() override { ++deleted; }
    // Refers to a counter owned by the test, which must therefore be declared before whatever may
    // hold the last reference.
    int& deleted;
};

int connections(const vnRTB::ConnectionList& signal) {
    int n = 0;
    // A connection can be marked as disconnected while still linked in the list, so marked ones
    // are not counted.
    for (const vnRTB::Connection* c = signal.head; c; c = c->next) n += !c->disconnected;
    return n;
}

// The six slots through their own accessors.
Value getSlot(SimpleMeshCache& cache, vnGeom::Entity* e, int slot) {
    switch (slot) {
        case 0:
            return cache.getAdjTris(e);
        case 1:
            return cache.getReserved1(e);
        case 2:
            return cache.getOctree(e);
        case 3:
            return cache.getOctreeTris(e);
        case 4:
            return cache.getReserved4(e);
        default:
            return cache.getReserved5(e);
    }
}

void setSlot(SimpleMeshCache& cache, vnGeom::Entity* e, int slot, const Value& value) {
    switch (slot) {
        case 0:
            return cache.setAdjTris(e, value);
        case 1:
            return cache.setReserved1(e, value);
        case 2:
            return cache.setOctree(e, value);
        case 3:
            return cache.setOctreeTris(e, value);
        case 4:
            return cache.setReserved4(e, value);
        default:
            return cache.setReserved5(e, value);
    }
}

}  // namespace

TEST(MeshCache, UnseenMeshGetsAnEmptyEntryThatDiesWithIt) {
    SimpleMeshCache cache;
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    // Merely asking creates the entry and both connections, although there is no value to return.
    EXPECT_FALSE(cache.getOctree(mesh.get()));
    EXPECT_EQ(cache.getNumEntries(), 1);
    EXPECT_EQ(connections(mesh->destroyedSignal), 1);
    EXPECT_EQ(connections(mesh->modifiedSignal), 1);
    int deleted = 0;
    // The cache holds the sole reference, so the deletion counted below proves that the entry went
    // with the mesh.
    cache.setAdjTris(mesh.get(), new Tracked(deleted));
    mesh = nullptr;
    EXPECT_EQ(cache.getNumEntries(), 0);
    EXPECT_EQ(deleted, 1);
}

TEST(MeshCache, SlotsAreSeparateAndEveryModificationEmptiesThem) {
    struct Change {
        std::string name;
        std::function<void(CompactMesh&)> apply;
    } changes[] = {
        {"plain record", [](CompactMesh& m) { m.signalModification(3); }},
        {"positions moved",
         [](CompactMesh& m) {
             vnGeom::MeshModification record(&m, 0);
             m.applyModification(record);
         }},
        {"topology rebuilt",
         [](CompactMesh& m) {
             vnGeom::MeshModification record(&m, 1);
             m.applyModification(record);
         }},
        {"arrays rewritten",
         [](CompactMesh& m) {
             vnGeom::MeshModification record(&m, 2);
             m.deliverModification(record);
         }},
    };
    for (const Change& change : changes) {
        SimpleMeshCache cache;
        vn::Reference<CompactMesh> mesh(new CompactMesh), other(new CompactMesh);
        int deleted = 0;
        std::vector<Value> values;
        for (int slot = 0; slot < 6; ++slot) {
            values.emplace_back(new Tracked(deleted));
            setSlot(cache, mesh.get(), slot, values.back());
        }
        // The same object now sits in the caches of two meshes, to show that emptying one mesh's
        // entry leaves the other's alone.
        setSlot(cache, other.get(), 0, values[0]);
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(getSlot(cache, mesh.get(), slot).get(), values[std::size_t(slot)].get()) << slot;

        change.apply(*mesh);
        // Asking again starts a new empty entry for the mesh, so this checks the values and not
        // the number of entries.
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_FALSE(getSlot(cache, mesh.get(), slot)) << change.name << slot;
        // The other mesh keeps its value.
        EXPECT_EQ(cache.getAdjTris(other.get()).get(), values[0].get()) << change.name;
        // The vector accounts for one reference to each value. The first has a second one, from
        // the entry of the other mesh, hence 2 against 1.
        for (const Value& v : values) EXPECT_EQ(v->referenceCount(), v == values[0] ? 2 : 1) << change.name;
    }
}

TEST(MeshCache, ReplacedValueIsReleased) {
    SimpleMeshCache cache;
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    int deleted = 0;
    Value held(new Tracked(deleted));
    // The slot raises the count to 2. Replacing the value brings it back to 1, so the object
    // outlives its slot until held is cleared.
    cache.setOctree(mesh.get(), held);
    cache.setOctree(mesh.get(), new Tracked(deleted));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(held->referenceCount(), 1);
    held = nullptr;
    EXPECT_EQ(deleted, 1);

    // Unheld elsewhere, the old value goes at once; storing the held value
    // again, or clearing the slot, is safe.
    cache.setOctree(mesh.get(), new Tracked(deleted));
    EXPECT_EQ(deleted, 2);
    // Storing what the slot already holds must not pass through a count of zero, which would
    // delete the object and raise the counter to 3.
    cache.setOctree(mesh.get(), cache.getOctree(mesh.get()));
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(cache.getOctree(mesh.get()));
    cache.setOctree(mesh.get(), Value());
    EXPECT_EQ(deleted, 3);
    EXPECT_FALSE(cache.getOctree(mesh.get()));
}

TEST(MeshCache, CacheDestroyedBeforeItsMeshesIsNeverCalled) {
    vn::Reference<CompactMesh> a(new CompactMesh), b(new CompactMesh);
    int deleted = 0;
    {
        auto cache = std::make_unique<SimpleMeshCache>();
        cache->setAdjTris(a.get(), new Tracked(deleted));
        cache->getAdjTris(b.get());
        // Drops the entry of a, which deletes its value, and the next call creates a new one. The
        // cache is thus destroyed while holding one mesh that was connected afresh and one that
        // was connected once.
        a->signalModification(0);
        cache->getAdjTris(a.get());
    }
    EXPECT_EQ(deleted, 1);
    for (CompactMesh* m : {a.get(), b.get()}) {
        EXPECT_EQ(connections(m->destroyedSignal), 0);
        EXPECT_EQ(connections(m->modifiedSignal), 0);
    }
    // Under the sanitizers these would catch a call into the freed cache.
    a->signalModification(0);
    a = nullptr;
    b = nullptr;
}

TEST(MeshCache, ModifyAndUseCyclesKeepOneConnectionPerSignal) {
    SimpleMeshCache first, second;
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    int deleted = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        first.setAdjTris(mesh.get(), new Tracked(deleted));
        second.getOctree(mesh.get());
        // Two caches watch the mesh, so two live connections per signal is the limit. If a cycle
        // left one behind, the count would pass 2 within the first few rounds.
        ASSERT_LE(connections(mesh->destroyedSignal), 2) << cycle;
        ASSERT_LE(connections(mesh->modifiedSignal), 2) << cycle;
        mesh->signalModification(0);
        // A modification removes the whole entry, not just its values, and with it the
        // connections; the next cycle has to build both again.
        ASSERT_EQ(first.getNumEntries(), 0) << cycle;
        ASSERT_EQ(second.getNumEntries(), 0) << cycle;
    }
    EXPECT_EQ(deleted, 1000);
    EXPECT_EQ(connections(mesh->destroyedSignal), 0);
    EXPECT_EQ(connections(mesh->modifiedSignal), 0);
}
