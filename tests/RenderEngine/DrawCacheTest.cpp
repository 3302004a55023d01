/*
 * Checks how a draw cache sorts objects into chunks that share a shading algorithm and a vertex
 * format. Adding, removing or changing an object leaves work that table.update() carries out, so
 * the tests act, update and then compare the chunk contents by object name. The table must be open
 * before objects are added, as a closed one ignores them. Some tests also compare chunk pointers
 * or captured output, to tell a chunk that was kept from one that was rebuilt with the same
 * contents.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Base/vnOSMessageLog.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenDrawCache.h"
#include "Render/Engine/vnRenDrawChunk.h"
#include "RenderEngine/ShadingFakes.h"
#include "support/LogCapture.h"

namespace draw_cache_test {
namespace {

using Sets = std::vector<std::vector<std::string>>;

// An open table with one group and six visible objects named a to f, none of them added yet. A and
// A2 are separate instances that compare equal, while B differs.
struct CacheFixture {
    CacheFixture() : algA(nullptr, 1, "A"), algA2(nullptr, 1, "A2"), algB(nullptr, 2, "B") {
        // Not deleted here, since the table takes the group over in addGroup.
        group = new vnRen::SimpleCacheGroup;
        table.addGroup(group);
        table.open();
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            objects.push_back(std::make_unique<fakes::Object>(name, &algA, fakes::cube(1)));
    }
    // Accepts only 'a' to 'f'; 'c', for example, gives index 2. There is no range check.
    fakes::Object& at(char name) { return *objects[std::size_t(name - 'a')]; }

    fakes::Alg algA, algA2, algB;
    vnRen::DrawChunkTable table;
    vnRen::SimpleCacheGroup* group;
    std::vector<std::unique_ptr<fakes::Object>> objects;
};

class DrawCache : public ::testing::Test {
protected:
    // The tests read messages from this channel. It is shared, so TearDown switches it off again
    // for the tests that follow.
    void SetUp() override { vnRen::cacheDebugChannel().enable(true); }
    void TearDown() override { vnRen::cacheDebugChannel().enable(false); }
};

// One scene run step by step: each step acts, updates and leaves chunk sets.
TEST_F(DrawCache, RegroupsIncrementallyStepByStep) {
    CacheFixture f;
    vnRen::DrawChunk* survivor = nullptr;
    struct Step {
        const char* what;
        std::function<void()> act;
        Sets chunks;
        const char* printed;  // in the update's output; null: nothing printed
    };
    // The steps build on each other through the captured fixture, so their order matters. In the
    // third step the one chunk is dissolved and its members form two new ones: 1 - 1 + 2 = 2. In
    // the fourth the algorithm is another instance but an equal one, so no chunk is deleted.
    const Step steps[] = {
        {"five objects of one algorithm and format",
         [&] {
             for (char c : {'a', 'b', 'c', 'd', 'e'}) f.table.addObject(f.group, &f.at(c));
         },
         {{"a", "b", "c", "d", "e"}},
         "(0 chunks deleted, 1 chunks total)"},
        {"the third removed",
         [&] { f.table.removeObject(f.group, &f.at('c')); },
         {{"a", "b", "d", "e"}},
         "(0 chunks deleted, 1 chunks total)"},
        {"one object's material maps to another algorithm",
         [&] {
             f.at('d').alg = &f.algB;
             f.table.objectChanged(&f.at('d'));
         },
         {{"a", "b", "e"}, {"d"}},
         "(1 chunks deleted, 2 chunks total)"},
        {"the first object of a chunk takes an equal algorithm",
         [&] {
             // Fetched here and not earlier, because the previous step replaced the chunk that
             // held this object.
             survivor = f.table.findChunk(&f.at('a'));
             vnRen::DrawObject* first = survivor->getObjects()[0];
             static_cast<fakes::Object*>(first)->alg = &f.algA2;
             f.table.objectChanged(first);
         },
         {{"a", "b", "e"}, {"d"}},
         "(0 chunks deleted, 2 chunks total)"},
        {"an object added and removed before any update",
         [&] {
             f.table.addObject(f.group, &f.at('f'));
             f.table.removeObject(f.group, &f.at('f'));
         },
         {{"a", "b", "e"}, {"d"}},
         "(0 chunks deleted, 2 chunks total)"},
        {"update on a clean table", [] {}, {{"a", "b", "e"}, {"d"}}, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Taken after the action but before the update, so that a difference can only come from
        // the update.
        std::vector<const vnRen::DrawChunk*> before(f.group->getImpl()->getChunks().begin(),
                                                    f.group->getImpl()->getChunks().end());
        LogCapture capture;
        f.table.update();
        const std::string printed = capture.text();
        if (step.printed) {
            // Only fixed parts of the message are searched for, because the time it reports
            // varies.
            EXPECT_NE(printed.find("Draw cache update took "), std::string::npos) << printed;
            EXPECT_NE(printed.find(step.printed), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed, "");
            std::vector<const vnRen::DrawChunk*> after(f.group->getImpl()->getChunks().begin(),
                                                       f.group->getImpl()->getChunks().end());
            // Equal pointers in equal order show that an update with nothing to do did not rebuild
            // the chunks.
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(fakes::chunkSets(*f.group), step.chunks);
        EXPECT_EQ(f.table.getState(), vnRen::DrawChunkTable::kClean);
        // The lookup from object to chunk must agree with the chunk's own list after each update.
        for (const vnRen::DrawChunk* chunk : f.group->getImpl()->getChunks())
            for (vnRen::DrawObject* object : chunk->getObjects()) EXPECT_EQ(f.table.findChunk(object), chunk);
    }
    // The surviving chunk kept its place and holds the current algorithm.
    EXPECT_EQ(f.table.findChunk(&f.at('a')), survivor);
    // The chunk was kept, yet it must point to the new instance, since the old one may not outlive
    // the object's change of material.
    EXPECT_EQ(survivor->getShadingAlg(), &f.algA2);
    // An object removed before the update, and one removed from a chunk, both end up without a
    // chunk.
    EXPECT_EQ(f.table.findChunk(&f.at('f')), nullptr);
    EXPECT_EQ(f.table.findChunk(&f.at('c')), nullptr);
}

TEST_F(DrawCache, ATableNeverOpenedIgnoresObjectsUntilOpened) {
    fakes::Alg alg(nullptr, 1, "A");
    fakes::Object a("a", &alg, fakes::cube(1)), b("b", &alg, fakes::cube(1));
    vnRen::DrawChunkTable table;
    auto* group = new vnRen::SimpleCacheGroup;
    table.addGroup(group);
    table.addObject(group, &a);
    table.objectChanged(&a);
    table.removeObject(group, &b);
    EXPECT_EQ(table.getState(), vnRen::DrawChunkTable::kClosed);
    table.update();
    EXPECT_TRUE(group->getImpl()->getChunks().empty());
    // Calls made while the table is closed are dropped, not queued. That is why only b, added
    // after opening, appears below.
    EXPECT_TRUE(group->getImpl()->pending.empty());

    table.open();
    table.addObject(group, &b);
    table.update();
    EXPECT_EQ(fakes::chunkSets(*group), (Sets{{"b"}}));
}

TEST_F(DrawCache, OnlyVisibleObjectsWithVerticesAreAdded) {
    fakes::Alg alg(nullptr, 1, "A");
    // The third object has a mesh with no vertices, so there is nothing to draw although it is
    // visible.
    fakes::Object shown("shown", &alg, fakes::cube(1)), hidden("hidden", &alg, fakes::cube(1)),
        empty("empty", &alg, vn::Reference<vnGeom::CompactMesh>(new vnGeom::CompactMesh));
    hidden.visible = false;
    vnRen::DrawChunkTable table;
    auto* group = new vnRen::SimpleCacheGroup;
    table.addGroup(group);
    table.open();
    for (fakes::Object* o : {&shown, &hidden, &empty}) table.addObject(group, o);
    table.update();
    EXPECT_EQ(fakes::chunkSets(*group), (Sets{{"shown"}}));
    table.removeObject(group, &hidden);  // harmless
    // A change to an object that was not accepted must not bring it in, as its mesh is still
    // empty.
    table.objectChanged(&empty);
    table.update();
    EXPECT_EQ(fakes::chunkSets(*group), (Sets{{"shown"}}));
}

// Objects without a shading algorithm stay out of every chunk, are named
// once on the channel, and come back once they have one.
TEST_F(DrawCache, ObjectsWithoutAnAlgorithmAreKeptOutUntilTheyHaveOne) {
    CacheFixture f;
    // Set before the object is added, so b is parked and never enters a chunk.
    f.at('b').alg = nullptr;
    for (char c : {'a', 'b', 'c'}) f.table.addObject(f.group, &f.at(c));
    {
        LogCapture capture;
        f.table.update();
        const std::string printed = capture.text();
        EXPECT_NE(printed.find("b has no shading algorithm"), std::string::npos) << printed;
    }
    EXPECT_EQ(fakes::chunkSets(*f.group), (Sets{{"a", "c"}}));
    EXPECT_EQ(f.table.findChunk(&f.at('b')), nullptr);

    // A chunked object losing its algorithm leaves its chunk.
    f.at('c').alg = nullptr;
    f.table.objectChanged(&f.at('c'));
    f.table.update();
    EXPECT_EQ(fakes::chunkSets(*f.group), (Sets{{"a"}}));
    // An object without an algorithm must not leave an entry under a null key.
    for (const auto& entry : f.group->getImpl()->getAlgMap()) EXPECT_NE(entry.first, nullptr);

    // Once it has an algorithm, the parked object is grouped on the next update. It gets a chunk
    // of its own although a uses the same algorithm.
    f.at('b').alg = &f.algA;
    f.table.objectChanged(&f.at('b'));
    f.table.update();
    EXPECT_EQ(fakes::chunkSets(*f.group), (Sets{{"a"}, {"b"}}));  // a's chunk was never dissolved

    // Removing a parked object forgets it.
    f.table.removeObject(f.group, &f.at('c'));
    // The object is no longer in the group, so gaining an algorithm and reporting the change must
    // not bring it back.
    f.at('c').alg = &f.algA;
    f.table.objectChanged(&f.at('c'));
    f.table.update();
    EXPECT_EQ(fakes::chunkSets(*f.group), (Sets{{"a"}, {"b"}}));
}

TEST_F(DrawCache, TheAlgorithmMapFollowsAlgorithmAndFormat) {
    CacheFixture f;
    // Tangents change the vertex format, so b cannot share a chunk with a even though both use A.
    f.at('b').tangents = true;
    f.at('c').alg = &f.algB;
    f.at('d').alg = &f.algA2;  // equal to A: one entry
    for (char c : {'a', 'b', 'c', 'd'}) f.table.addObject(f.group, &f.at(c));
    f.table.update();
    const vnRen::AlgChunkMap& map = f.group->getImpl()->getAlgMap();
    // Three algorithm instances are in use, but A and A2 share an entry, which leaves two.
    ASSERT_EQ(map.size(), 2u);
    std::vector<std::vector<int>> formats;
    for (const auto& entry : map) {
        std::vector<int> keys;
        for (const auto& format : entry.second) keys.push_back(format.first);
        formats.push_back(keys);
    }
    // Algorithm A has formats 0 and 1, from a and d and from b, while B has only format 0, from c.
    // Each pair of algorithm and format gives one of the three chunks checked next.
    EXPECT_EQ(formats, (std::vector<std::vector<int>>{{0, 1}, {0}}));
    EXPECT_EQ(fakes::chunkSets(*f.group), (Sets{{"a", "d"}, {"b"}, {"c"}}));
}

}  // namespace
}  // namespace draw_cache_test
