/*
 * Checks how a part's tessellation takes over three mesh lists and how it behaves in the
 * transaction journal. Each test sets up the services first, because the tessellation reports
 * their manager as its own, and then creates the object from lists that the call empties. Moving
 * between saved states changes the group number while the meshes stay.
 */
#include <gtest/gtest.h>

#include "FabTestSupport.h"

using namespace fab_test;
using akDMD::FabPartTessellation;

namespace {

// Gives every coordinate the value 1, since the tests compare only addresses, counts and memory
// sizes.
vn::Reference<vnGeom::CompactMesh> mesh(int vertices) {
    std::vector<float> positions(std::size_t(3 * vertices), 1.0f);
    return vn::Reference<vnGeom::CompactMesh>(new vnGeom::CompactMesh(vertices, positions.data()));
}

}  // namespace

TEST(PartTessellation, TakesTheListsAndReportsTheirMeshes) {
    model_test::Services services;
    FabPartTessellation::MeshList faces, outlines, sides;
    faces.push_back(mesh(3));
    outlines.push_back(mesh(3));
    sides.push_back(mesh(8));
    sides.push_back(mesh(100));
    // Kept as a bare address because create empties the list, so sides[0] can't be read
    // afterwards.
    const vnGeom::CompactMesh* firstSide = sides[0].get();
    const int meshBytes = faces[0]->getMemorySize() + outlines[0]->getMemorySize() +
                          sides[0]->getMemorySize() + sides[1]->getMemorySize();

    const vn::Reference<FabPartTessellation> t = FabPartTessellation::create(faces, outlines, sides);
    // No size is negative, so a zero sum means that all three lists are empty.
    EXPECT_EQ(faces.size() + outlines.size() + sides.size(), 0);
    EXPECT_EQ(t->getFaces().size(), 1);
    EXPECT_EQ(t->getOutlines().size(), 1);
    ASSERT_EQ(t->getSides().size(), 2);
    EXPECT_EQ(t->getSides()[0].get(), firstSide);
    EXPECT_EQ(t->getGroup(), 0);
    EXPECT_EQ(t->manager(), &services.manager);
    EXPECT_EQ(t->txnSize(), int(sizeof(FabPartTessellation)) + meshBytes);
}

TEST(PartTessellation, OnlyTheGroupIsJournaled) {
    model_test::Services services;
    akTXN::Manager& manager = services.manager;
    FabPartTessellation::MeshList faces, outlines, sides;
    faces.push_back(mesh(3));
    const vn::Reference<FabPartTessellation> t = FabPartTessellation::create(faces, outlines, sides);
    const vn::Reference<akTXN::State> before = manager.currentState();
    manager.beginTransaction();
    t->setGroup(3);
    manager.commit();
    const vn::Reference<akTXN::State> after = manager.currentState();
    manager.gotoState(before);
    EXPECT_EQ(t->getGroup(), 0);
    EXPECT_EQ(t->getFaces().size(), 1);
    manager.gotoState(after);
    EXPECT_EQ(t->getGroup(), 3);
}
