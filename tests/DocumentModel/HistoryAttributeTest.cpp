/*
 * Tests the document's history attribute: its key manager and its three maps, from key to part,
 * from part to key and from key to item. The maps are filled through a test subclass, inside the
 * transaction steps of the shared fixture, which also provides undo and redo. The tests then check
 * that deletion, undo, redo and remapping keep keys, parts and items consistent with each other.
 * The subclass must be registered before an object holding it can be created.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "CoreTestSupport.h"
#include "Document/History/akHSTManager.h"

using namespace core_test;
using akDMD::History;
using akDMD::HistoryItem;
using akDMD::SubObject;

namespace {

// A history attribute whose maps a test fills.
class FilledHistory : public History {
public:
    using History::History;
    static akDMD::Attribute* make(akDMD::Object* owner) { return new FilledHistory(owner); }
    // Writes both directions together so that each map stays the inverse of the other, which holds
    // while no key or part is reused for a different partner. willModify comes before the writes
    // so that the old contents can be restored by undo.
    void put(int key, SubObject part) {
        willModify();
        mKeyToPart[key] = part;
        mPartToKey[part] = key;
    }
    // Replaces the item if the key already has one, and leaves the part maps untouched.
    void put(int key, const HistoryItem& item) {
        willModify();
        mKeyToItem[key] = item;
    }
};

// Hands out keys 0 .. n-1 of manager (inside a transaction).
void allocate(akHST::Manager* manager, int n) {
    // Moves the counter directly instead of asking for keys one by one, and announces the change
    // first so that undo can take it back.
    manager->willModify();
    manager->nextKey = n;
}

// Keys below nextKey may have been removed, so each is asked for separately. With nextKey 3 and
// key 1 removed, the result is 0 and 2.
std::set<int> allocated(const akHST::Manager* manager) {
    std::set<int> out;
    for (int k = 0; k < manager->nextKey; ++k)
        if (manager->isAllocated(k)) out.insert(k);
    return out;
}

// Must run inside a step and after the test class is registered. The unchecked cast relies on that
// class putting its one attribute first.
FilledHistory* filledHistory(Core& core) {
    auto* history = static_cast<FilledHistory*>(
        core.services.registry.find("test.filledHistory")->createObject()->getAttributes()[0]);
    core.document->addObject(history->object());
    return history;
}

// The base constructor has already run, so the registry is ready to take the extra class.
struct Histories : Core {
    Histories() {
        services.registry.add(
            new material_test::OneAttributeClass("test.filledHistory", &FilledHistory::make));
    }
};

}  // namespace

TEST(HistoryAttribute, ANewOneHasAManagerOfTheDocumentAndThreeEmptyMaps) {
    Core core;
    const History* history = core.document->getHistory();
    ASSERT_NE(history, nullptr);
    ASSERT_NE(history->getManager(), nullptr);
    EXPECT_EQ(history->getManager()->manager(), &core.manager());
    EXPECT_TRUE(history->getKeyToPart().empty());
    EXPECT_TRUE(history->getPartToKey().empty());
    EXPECT_TRUE(history->getKeyToItem().empty());
}

// The manager is an object of its own beside the attribute, so both must go inactive on deletion
// and both must return. The same pointers are used throughout, which shows that undo revives the
// old manager and does not build a new one.
TEST(HistoryAttribute, DeletingTheHistoryObjectAndUndoingBringsTheManagerBack) {
    Core core;
    akDMD::Object* object = core.document->getHistoryObject();
    History* history = core.document->getHistory();
    akHST::Manager* manager = history->getManager();
    core.step([&] {
        allocate(manager, 3);
        // Makes key 2 a child of key 0, so the hierarchy is tested along with the key numbers.
        manager->keyHierarchy->addPair(0, 2);
    });
    core.step([&] { EXPECT_TRUE(core.document->deleteObject(object)); });
    EXPECT_FALSE(manager->isTxnActive());
    EXPECT_FALSE(history->isTxnActive());

    ASSERT_TRUE(core.undo());
    EXPECT_TRUE(manager->isTxnActive());
    EXPECT_EQ(history->getManager(), manager);
    EXPECT_EQ(allocated(manager), (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(manager->keyHierarchy->isChild(2));
    EXPECT_EQ(object->getDocument(), core.document);
    ASSERT_TRUE(core.redo());
    EXPECT_FALSE(manager->isTxnActive());
}

// Here the object is destroyed directly, not through its document. Keys 0 and 2 have no map entry,
// so they can only come back if the manager restores its own keys.
TEST(HistoryAttribute, UndoingTheDeletionOfAFilledHistoryBringsBackEveryKey) {
    Histories core;
    FilledHistory* history = nullptr;
    core.step([&] {
        history = filledHistory(core);
        allocate(history->getManager(), 4);
        history->put(1, SubObject{core.defaultMaterial->object(), 0, 0});
        history->put(3, HistoryItem::ofDouble(2.5));
    });
    akHST::Manager* manager = history->getManager();
    core.step([&] { history->object()->destroyObject(); });
    EXPECT_FALSE(manager->isTxnActive());
    ASSERT_TRUE(core.undo());
    EXPECT_EQ(allocated(manager), (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(history->getKeyToItem().find(3)->second == HistoryItem::ofDouble(2.5));
}

TEST(HistoryAttribute, UndoRestoresTheMapsEntryByEntry) {
    Histories core;
    FilledHistory* history = nullptr;
    const double p[3] = {1, 2, 3};
    core.step([&] {
        history = filledHistory(core);
        history->put(1, HistoryItem::ofPoint(p));
        history->put(2, HistoryItem::ofBool(true));
        history->put(5, SubObject{core.defaultMaterial->object(), 4, -1});
    });
    // One step both overwrites and inserts: key 1 changes from a point to 9, and key 6 is new.
    // Undo must bring back the point and also remove key 6.
    core.step([&] {
        history->put(1, HistoryItem::ofInt(9));
        history->put(6, SubObject{core.layeredMaterial->object(), 0, 0});
    });
    ASSERT_TRUE(core.undo());
    ASSERT_EQ(history->getKeyToItem().size(), 2);
    EXPECT_TRUE(history->getKeyToItem().find(1)->second == HistoryItem::ofPoint(p));
    EXPECT_TRUE(history->getKeyToItem().find(2)->second == HistoryItem::ofBool(true));
    ASSERT_EQ(history->getKeyToPart().size(), 1);
    EXPECT_EQ(history->getKeyToPart().find(5)->second, (SubObject{core.defaultMaterial->object(), 4, -1}));
    // The reverse map must lose its entry for the undone part as well.
    EXPECT_EQ(history->getPartToKey().size(), 1);
    ASSERT_TRUE(core.redo());
    EXPECT_TRUE(history->getKeyToItem().find(1)->second == HistoryItem::ofInt(9));
    EXPECT_EQ(history->getKeyToPart().size(), 2);
}

// The destination already uses keys 0 and 1, so the source's keys have to take new numbers, and
// the maps must follow them.
TEST(HistoryAttribute, RemappingRenumbersTheSourceKeysIntoTheDestination) {
    Core core;
    History* destination = core.document->getHistory();
    akHST::Manager* destinationManager = destination->getManager();
    core.step([&] { allocate(destinationManager, 2); });

    // The source document's history object holds a filled history.
    core.services.registry.add(
        new material_test::OneAttributeClass(akDMD::kHistoryClassId, &FilledHistory::make));
    akDMD::Document* source = akDMD::Document::create(&core.manager());
    auto* sourceHistory = dynamic_cast<FilledHistory*>(source->getHistory());
    ASSERT_NE(sourceHistory, nullptr);
    const SubObject a{core.defaultMaterial->object(), 0, 0}, b{core.layeredMaterial->object(), 1, 0};
    core.step([&] {
        allocate(sourceHistory->getManager(), 3);
        // Leaves a gap, so the live source keys are 0 and 2. Merely adding 2 to each would give 2
        // and 4, while the expected keys are 2 and 3.
        sourceHistory->getManager()->removeKey(1);
        sourceHistory->put(0, a);
        sourceHistory->put(2, b);
        // Key 2 now has both a part and an item, which must still share a key after renumbering.
        sourceHistory->put(2, HistoryItem::ofInt(42));
    });

    // No object is entered in the map, and the parts are expected to keep pointing at the same
    // objects.
    akDMD::ObjectMap map(source);
    core.step([&] { destination->remapObjects(map); });
    EXPECT_EQ(allocated(destinationManager), (std::set<int>{0, 1, 2, 3}));
    ASSERT_EQ(destination->getKeyToPart().size(), 2);
    const int ka = destination->getPartToKey().find(a)->second;
    const int kb = destination->getPartToKey().find(b)->second;
    // Compared as a set because either part may receive either of the new keys.
    EXPECT_EQ((std::set<int>{ka, kb}), (std::set<int>{2, 3}));
    EXPECT_EQ(destination->getKeyToPart().find(ka)->second, a);
    EXPECT_EQ(destination->getKeyToPart().find(kb)->second, b);
    ASSERT_EQ(destination->getKeyToItem().size(), 1);
    // The item is looked up under the new key of b, the part it shared key 2 with in the source.
    EXPECT_TRUE(destination->getKeyToItem().find(kb)->second == HistoryItem::ofInt(42));

    ASSERT_TRUE(core.undo());
    EXPECT_TRUE(destination->getKeyToPart().empty());
    // Undo takes back the new keys along with the map entries, leaving the two from the first
    // step.
    EXPECT_EQ(allocated(destinationManager), (std::set<int>{0, 1}));
    core.services.dispose(source);
}
