/*
 * Checks modification records and the two signals through which an entity reports to its
 * listeners. Mesh records are built without an entity, and their changed and kept masks are read
 * back along with the custom array names. The entity tests attach Listener objects, which log the
 * codes and addresses they receive, then signal modifications or drop the last reference and
 * compare the logs. Destruction has its own signal, so releasing an entity leaves the log of codes
 * untouched.
 */
#include "Geom/vnGeomEntity.h"

#include <gtest/gtest.h>

#include <vector>

namespace entity_test {
namespace {

using vnGeom::Entity;
using vnGeom::EntityModification;
using vnGeom::MeshModification;

TEST(Modification, InitialMasksByKind) {
    struct Case {
        int kind;
        std::uint32_t changed;
        std::int32_t kept;
        bool keepsOthers;
    } cases[] = {{0, 0x1, -1027, true}, {1, 0x21, 0x21, false}, {2, 0, -1, true}, {7, 0, -1, true}};
    for (const Case& c : cases) {
        MeshModification record(nullptr, c.kind);
        EXPECT_EQ(record.getChangedMask(), c.changed) << c.kind;
        EXPECT_EQ(std::int32_t(record.getKeptMask()), c.kept) << c.kind;
        EXPECT_EQ(record.isArrayKept("custom"), c.keepsOthers) << c.kind;
        EXPECT_EQ(record.getType(), 2);
        EXPECT_EQ(record.getCode(), 0);
        record.setArrayChanged("custom");
        EXPECT_TRUE(record.isArrayKept("custom")) << c.kind;
        EXPECT_TRUE(record.isArrayChanged("custom")) << c.kind;
    }
}

TEST(Modification, StandardNamesUseMasksOnly) {
    MeshModification record(nullptr, 1);
    EXPECT_FALSE(record.isArrayKept("normals"));
    record.setArrayChanged("normals");
    EXPECT_TRUE(record.getChangedNames().empty());
    // Changing a standard array sets its bit in both masks, here 0x21 | 0x2 = 0x23, so a changed
    // array also reads as kept.
    EXPECT_EQ(record.getChangedMask(), 0x23u);
    EXPECT_EQ(record.getKeptMask(), 0x23u);
    EXPECT_TRUE(record.isArrayKept("normals"));
    // A name that only resembles a standard one is a custom name.
    record.setArrayChanged("Normals");
    EXPECT_EQ(record.getChangedNames().size(), 1u);

    MeshModification move(nullptr, 0);
    EXPECT_FALSE(move.areTriangleNormalsKept());
    move.setTriangleNormalsKept();
    EXPECT_TRUE(move.areTriangleNormalsKept());
    EXPECT_FALSE(move.isArrayChanged("uvs"));
    move.setUVsChanged();
    EXPECT_TRUE(move.isArrayChanged("uvs"));
}

struct Listener {
    std::vector<int> codes;
    std::vector<Entity*> destroyed;
    vnRTB::Connection* connection = nullptr;
    bool disconnectOnCall = false;
    Entity* source = nullptr;
    vnRTB::Client client;

    // Both callbacks are bound to this object's address, so it must stay in place once connected.
    void listen(Entity& entity) {
        source = &entity;
        connection = vnRTB::connectMember(
            entity.modifiedSignal,
            new vnRTB::FunctionArgMember<EntityModification&, Listener>(this, &Listener::onModified), client);
        vnRTB::connectMember(entity.destroyedSignal,
                             new vnRTB::FunctionArgMember<Entity*, Listener>(this, &Listener::onDestroyed),
                             client);
    }
    void onModified(EntityModification& record) {
        codes.push_back(record.getCode());
        // Cuts the connection from inside its own call, so the signal has to cope with losing the
        // connection it is serving.
        if (disconnectOnCall) vnRTB::disconnect(source->modifiedSignal, connection);
    }
    void onDestroyed(Entity* entity) { destroyed.push_back(entity); }
};

TEST(Entity, SelfDisconnectingListenerIsSkippedLaterOthersStillHear) {
    Listener later, quitter, earlier;  // the newest connection is called first
    vn::Reference<Entity> entity(new Entity);
    earlier.listen(*entity);
    quitter.listen(*entity);
    later.listen(*entity);
    quitter.disconnectOnCall = true;
    entity->signalModification(5);
    entity->signalModification(6);
    EXPECT_EQ(later.codes, (std::vector<int>{5, 6}));
    EXPECT_EQ(quitter.codes, (std::vector<int>{5}));
    EXPECT_EQ(earlier.codes, (std::vector<int>{5, 6}));
    // Saved before the release, because the object is gone afterwards; the address is compared,
    // not followed.
    Entity* address = entity.get();
    entity = nullptr;
    for (Listener* l : {&later, &quitter, &earlier}) EXPECT_EQ(l->destroyed, (std::vector<Entity*>{address}));
}

TEST(Entity, DestroyedSentOnceWithoutModification) {
    Listener listener;
    {
        vn::Reference<Entity> entity(new Entity);
        listener.listen(*entity);
        EXPECT_TRUE(listener.destroyed.empty());
    }
    EXPECT_EQ(listener.destroyed.size(), 1u);
    EXPECT_TRUE(listener.codes.empty());
}

TEST(Entity, DebugChannelIsOneSwitchedOffObject) {
    EXPECT_EQ(&vnGeom::meshDebugChannel(), &vnGeom::meshDebugChannel());
    EXPECT_FALSE(vnGeom::meshDebugChannel().enabled);
}

}  // namespace
}  // namespace entity_test
