/*
 * Checks the history manager, its key hierarchy, relations and editors by driving them directly
 * and comparing their public fields, snapshots from view() and captured trace text with expected
 * values. A test first sets up Services, because creating a manager throws without a transaction
 * manager in the context, and often takes its relations from a Pool. TestEditor and TestFactory
 * replace real editors, so a test decides which relations a degrade adds and which lock groups or
 * function a description holds. Trace tests switch the debug channel on before the traced call and
 * compare the text exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "HistoryTestSupport.h"
#include "Support/TraceCapture.h"

using namespace history_test;

namespace {

// Switches one debug channel on for a scope.
class ChannelOn {
public:
    explicit ChannelOn(int index) : mIndex(index) { akSupport::debugChannels().channel(index)->enable(true); }
    // Switches the channel off whatever its state was before, so of two nested scopes on one
    // channel the inner one ends the tracing for both.
    ~ChannelOn() { akSupport::debugChannels().channel(mIndex)->enable(false); }

private:
    int mIndex;
};

// Builds an expected trace line around a run-time address. The format must hold exactly one %p,
// and a result over 255 characters is cut.
std::string format(const char* f, const void* p) {
    char text[256];
    std::snprintf(text, sizeof text, f, p);
    return text;
}

// An editor whose degrade adds the relations it is given and whose
// description has the lock groups it is given.
class TestEditor : public akHST::EditorBase {
public:
    // Reaches the manager through the relation, so the relation must still point to its manager
    // when the degrade runs.
    void degrade(akHST::Relation* relation) override {
        for (akHST::Relation* r : replacements) relation->manager->addRelation(r);
    }
    // Appends to a description that must already exist; describe() is the way the tests get there.
    // The relation itself is ignored, so the content depends on the fields set beforehand.
    void fillDescription(akHST::Relation*) override {
        for (const auto& keys : lockGroups) {
            vn::Reference<akHST::LockGroup> g(new akHST::LockGroup);
            for (int k : keys) g->keys.push_back(k);
            description->lockGroups.push_back(g);
        }
        if (function) description->functions.push_back(function);
    }
    std::vector<akHST::Relation*> replacements;
    std::vector<std::vector<int>> lockGroups;
    vn::Reference<akHST::Function> function;
};

class TestFactory : public akHST::EditorFactoryBase {
public:
    // Gives each new editor its own copy of the replacements and counts the calls, which lets a
    // test tell a reused editor from one made again.
    akHST::EditorBase* create() const override {
        ++made;
        auto* e = new TestEditor;
        e->replacements = replacements;
        return e;
    }
    std::vector<akHST::Relation*> replacements;
    mutable int made = 0;
};

std::vector<int> ints(const vn::vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

}  // namespace

TEST(HistoryManager, ANewManagerIsEmptyAndAnnouncesItselfOnce) {
    Services s;
    // The listener has to exist before create(), because the announcement is expected to have
    // arrived by the time create() returns.
    Announcements heard(s.base.bus);
    akHST::Manager* m = akHST::Manager::create();
    EXPECT_TRUE(m->relations.empty());
    EXPECT_TRUE(m->participants.empty());
    EXPECT_TRUE(m->keyHierarchy->children.empty());
    EXPECT_EQ(m->nextKey, 0);
    EXPECT_TRUE(m->freeKeys.empty());
    EXPECT_TRUE(m->updatePending);
    EXPECT_EQ(m->currentRelation, nullptr);
    EXPECT_EQ(heard.managers, std::vector<akHST::Manager*>({m}));
    delete m;
}

TEST(HistoryManager, ConstructionWithoutTransactionManagerInTheContextThrows) {
    document_test::Services bare;
    EXPECT_THROW(akHST::Manager::create(), std::logic_error);
}

TEST(HistoryKeyHierarchy, PairsAreHeldOnceAndRemovalLeavesNoEmptyList) {
    Services s;
    akHST::KeyHierarchy h(s.txn);
    h.addPair(3, 5);
    h.addPair(3, 5);
    // The first argument is the parent and the second the child: (3, 5) shows up as 3 -> {5} in
    // children and as 5 -> {3} in parents. Both maps must change together.
    EXPECT_EQ(lists(h.children), Lists({{3, {5}}}));
    EXPECT_EQ(lists(h.parents), Lists({{5, {3}}}));

    akHST::KeyHierarchy g(s.txn);
    g.addPair(1, 2);
    g.addPair(1, 3);
    g.addPair(4, 2);
    // Key 2 leaves both directions. Parent 1 keeps its other child 3, while parent 4 had no child
    // but 2, so its whole entry goes instead of staying as an empty list.
    g.removeKey(2);
    EXPECT_EQ(lists(g.children), Lists({{1, {3}}}));
    EXPECT_EQ(lists(g.parents), Lists({{3, {1}}}));
    EXPECT_TRUE(g.isChild(3));
    EXPECT_FALSE(g.isChild(1));
    g.removeKey(1);
    EXPECT_TRUE(g.children.empty());
    EXPECT_TRUE(g.parents.empty());

    // A key that is its own child.
    akHST::KeyHierarchy loop(s.txn);
    loop.addPair(6, 6);
    loop.addPair(6, 7);
    // Key 6 stands in its own child list and its own parent list, so the removal changes the very
    // lists it works from. The entry 7 -> {6} in parents has to go as well.
    loop.removeKey(6);
    EXPECT_TRUE(loop.children.empty());
    EXPECT_TRUE(loop.parents.empty());
}

TEST(HistoryManager, AKeyWithoutParticipantIsFree) {
    Services s;
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    EXPECT_FALSE(m->isLocked(4));
    EXPECT_FALSE(m->isModified(4));
    EXPECT_EQ(m->relationCount(4), 0);
    // Locking an unbound key must not create a participant as a side effect.
    m->lockKey(4);
    EXPECT_TRUE(m->participants.empty());
}

TEST(HistoryManager, AssociateBindsOnceAndRefusesNull) {
    Services s;
    Pool pool(s, {{"r", {5}}});
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    EXPECT_TRUE(m->associate(5, pool[0]));
    // Repeating a binding still answers true, but the relation is counted once for the key, as
    // relationCount(5) shows.
    EXPECT_TRUE(m->associate(5, pool[0]));
    ASSERT_EQ(m->participants.size(), 1);
    EXPECT_EQ(m->participants.begin()->first, 5);
    EXPECT_EQ(m->relationCount(5), 1);
    // The refusal comes before any participant is made for key 6, so the size stays 1.
    EXPECT_FALSE(m->associate(6, nullptr));
    EXPECT_EQ(m->participants.size(), 1);
}

TEST(HistoryManager, RemovedKeysAreHandedOutAgainLargestFirst) {
    Services s;
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    // Keys 0, 1 and 2 now count as handed out. Removing 1 leaves a gap that goes to the free list;
    // removing 2, the highest, lowers nextKey to 2 instead.
    m->nextKey = 3;
    EXPECT_TRUE(m->removeKey(1));
    EXPECT_EQ(ints(m->freeKeys), std::vector<int>({1}));
    EXPECT_EQ(m->nextKey, 3);
    EXPECT_TRUE(m->removeKey(2));
    EXPECT_EQ(m->nextKey, 2);
    EXPECT_EQ(ints(m->freeKeys), std::vector<int>({1}));

    std::unique_ptr<akHST::Manager> other(akHST::Manager::create());
    // The other manager has keys 0 and 1 to take over. Key 0 gets the free 1, key 1 gets 2 from
    // nextKey, and nextKey moves on to 3.
    other->nextKey = 2;
    vn::map<int, int> keyMap;
    m->associateKeys(*other, keyMap);
    EXPECT_EQ(keyMap[0], 1);
    EXPECT_EQ(keyMap[1], 2);
    EXPECT_EQ(m->nextKey, 3);
    EXPECT_TRUE(m->freeKeys.empty());
}

// Taking over keys that would pass int's range is refused whole: nothing
// changes and no key wraps round to a negative one; keys up to its last fit.
TEST(HistoryManager, AssociateKeysNeverPassesTheRangeOfInt) {
    Services s;
    const int last = std::numeric_limits<int>::max();
    for (const int handedOut : {3, 4, 5}) {
        SCOPED_TRACE(handedOut);
        std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
        m->nextKey = last - 3;
        m->freeKeys.push_back(7);
        std::unique_ptr<akHST::Manager> other(akHST::Manager::create());
        // With 0 on its free list the other manager has keys 1 to handedOut in use, which is
        // exactly handedOut keys to place.
        other->nextKey = handedOut + 1;
        other->freeKeys.push_back(0);
        const View before = view(*m);
        vn::map<int, int> keyMap;
        const bool taken = m->associateKeys(*other, keyMap);
        // One key goes to the free 7, the others from last - 3 on.
        EXPECT_EQ(taken, handedOut <= 4);
        if (taken) {
            // For handedOut 4, one key takes 7 and three take last - 3, last - 2 and last - 1,
            // leaving nextKey at last. A fifth key would push nextKey past the range.
            EXPECT_EQ(m->nextKey, last - 3 + handedOut - 1);
            EXPECT_EQ(keyMap.size(), handedOut);
            for (const auto& entry : keyMap) EXPECT_GE(entry.second, 0);
        } else {
            EXPECT_EQ(view(*m), before);
            EXPECT_EQ(m->nextKey, last - 3);
            EXPECT_TRUE(keyMap.empty());
        }
    }
}

// A key freed twice would be handed out twice: removing a key that is not
// allocated is refused and changes nothing.
TEST(HistoryManager, RemoveKeyOfAKeyNotAllocatedChangesNothing) {
    Services s;
    Pool pool(s, {{"r", {9}}});
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    m->nextKey = 6;
    m->freeKeys.push_back(2);
    m->associate(9, pool[0]);  // bound, though never allocated
    const View before = view(*m);
    // In turn: a negative key, nextKey itself, a key above it, one already on the free list, and
    // one that is bound to a relation but lies beyond nextKey.
    for (int key : {-1, 6, 7, 2, 9}) {
        EXPECT_FALSE(m->removeKey(key)) << key;
        EXPECT_EQ(view(*m), before) << key;
    }
    // Key 3 lies below nextKey and is not free, so the first removal succeeds. That puts it on the
    // free list, which is why the second is refused.
    EXPECT_TRUE(m->removeKey(3));
    EXPECT_FALSE(m->removeKey(3));
    EXPECT_EQ(ints(m->freeKeys), std::vector<int>({2, 3}));
}

TEST(HistoryManager, AssociateKeysRenumbersKeysPairsAndRelations) {
    Services s;
    PlainFile f;
    // Keys 0, 1 and 3 are in use and 2 is free. Relation b names key 1 twice, to show that
    // renumbering keeps duplicates and key order.
    f.relations = {{"a", {0, 3}}, {"b", {1, 1}}};
    f.participants = {{0, 0, {rel(0)}}, {1, 0, {rel(1)}}, {3, 0, {rel(0)}}};
    f.children = {{0, {3}}, {1, {0}}};
    f.nextKey = 4;
    f.freeKeys = {2};
    PlainWriter writer(f);
    Reader reader(s.base.bus);
    ASSERT_TRUE(read(write(writer, Form::Typed), Form::Typed, s.txn));
    akHST::Manager* other = reader.manager();

    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    // Free keys are taken from the largest down, then nextKey is used: 0 becomes 7, 1 becomes 3,
    // and 3 becomes 10, which leaves nextKey at 11.
    m->nextKey = 10;
    m->freeKeys.push_back(3);
    m->freeKeys.push_back(7);
    vn::map<int, int> keyMap;
    keyMap.insert(99, 99);  // cleared first
    m->associateKeys(*other, keyMap);
    std::map<int, int> mapped;
    for (const auto& entry : keyMap) mapped[entry.first] = entry.second;
    EXPECT_EQ(mapped, (std::map<int, int>{{0, 7}, {1, 3}, {3, 10}}));
    EXPECT_EQ(m->nextKey, 11);
    EXPECT_TRUE(m->freeKeys.empty());

    View v = view(*m);
    EXPECT_EQ(v.relations,
              (std::vector<std::pair<std::string, std::vector<int>>>{{"a", {7, 10}}, {"b", {3, 3}}}));
    // The pairs follow the key map: 0 -> 3 becomes 7 -> 10, and 1 -> 0 becomes 3 -> 7.
    EXPECT_EQ(v.children, Lists({{3, {7}}, {7, {10}}}));
    EXPECT_EQ(v.parents, Lists({{7, {3}}, {10, {7}}}));
    EXPECT_EQ(v.participants.size(), 3u);
    EXPECT_EQ(v.participants[7].second, std::set<int>({0}));
    EXPECT_EQ(v.participants[3].second, std::set<int>({1}));
    for (const auto& r : m->relations) EXPECT_EQ(r->manager, m.get());
    // The other manager keeps its own keys and participants.
    EXPECT_EQ(other->nextKey, 4);
    EXPECT_EQ(other->participants.size(), 3);
    // The other manager still lists both relations although their manager pointer now names m.
    EXPECT_EQ(other->relations.size(), 2);
}

TEST(HistoryManager, RemoveRelationKeepsTheParticipants) {
    Services s;
    Pool pool(s, {{"a", {1, 2}}, {"b", {2}}});
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    m->addRelation(pool[0]);
    m->addRelation(pool[1]);
    m->removeRelation(pool[0]);
    EXPECT_EQ(m->relations.size(), 1);
    EXPECT_EQ(m->participants.size(), 2);
    // Key 1 has lost its last relation but keeps its participant, so a count of zero does not mean
    // that the key is unbound.
    EXPECT_EQ(m->relationCount(1), 0);
    EXPECT_EQ(m->relationCount(2), 1);
    // Removing the relations of a key removes them everywhere.
    EXPECT_TRUE(m->removeRelationsOfKey(2));
    // The result tells whether anything was removed; the second call finds no relation left on key
    // 2.
    EXPECT_FALSE(m->removeRelationsOfKey(2));
    EXPECT_TRUE(m->relations.empty());
}

TEST(HistoryManager, LockGroupsPropagateOnlyFromLockedToFreeKeys) {
    Services s;
    Pool pool(s, {{"g", {4, 5, 6}}});
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    m->addRelation(pool[0]);
    // Key 4 is locked (state 1), 5 stays free and 6 is in state 2. The first group can therefore
    // spread a lock from 4, while the second has no member in state 1 to start from.
    m->participants.find(4)->second->state = 1;
    m->participants.find(6)->second->state = 2;
    vn::Reference<TestEditor> editor(new TestEditor);
    editor->lockGroups = {{4, 5, 6, 8}, {6, 5}};
    vn::vector<int> analysis = {4, 5, 6};
    // The description must be built before propagateLocks(), which takes the lock groups from it.
    editor->describe(pool[0], analysis, vn::map<int, akHST::Bits>());
    // Cleared by hand so that the later check proves that the lock request raised it again.
    m->updatePending = false;
    ChannelOn on(23);
    TraceCapture capture;
    m->propagateLocks(editor.get());
    // 5 and 8 (no participant) are requested; 6 in state 2 starts nothing.
    EXPECT_EQ(capture.text(), "  - RequestLock of 2 keys\n   locking [5]\n   locking [8]\n");
    EXPECT_EQ(m->participants.find(5)->second->state, 1);
    EXPECT_EQ(m->participants.find(6)->second->state, 2);
    EXPECT_TRUE(m->updatePending);
    // The lock mask of a group: the analysis positions of its keys.
    ASSERT_EQ(editor->description->lockMasks.size(), 2u);
    // Keys 4, 5 and 6 sit at positions 0, 1 and 2 of the analysis. Key 8 is not part of it and
    // adds no bit, hence three bits for a group of four.
    EXPECT_EQ(editor->description->lockMasks[0].numBitsSet(), 3);
}

TEST(HistoryManager, RequestLockOfNothingLeavesUpdatePending) {
    Services s;
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    m->updatePending = false;
    m->requestLock(vn::set<int>());
    EXPECT_FALSE(m->updatePending);
    // A null editor is accepted and has no effect, which lets callers pass on the result of
    // getEditor() unchecked.
    m->propagateLocks(nullptr);
    EXPECT_FALSE(m->updatePending);
}

TEST(HistoryManager, DegradeReplacesTheRelationAndTracesTheCount) {
    Services s;
    Pool pool(s, {{"split", {1, 2}}, {"x", {1}}, {"y", {2}}});
    // Declared before the manager, so it outlives it; the manager is given a plain pointer to this
    // local object.
    TestFactory factory;
    factory.replacements = {pool[1], pool[2]};
    Announcements heard(s.base.bus);
    // The factory is registered while the new manager announces itself, so this handler must be in
    // place before create().
    heard.onHeard = [&](akHST::RegisterRelationsMsg& msg) {
        msg.manager->editorFactories["split"] = &factory;
    };
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    m->addRelation(pool[0]);
    ChannelOn on(23);
    TraceCapture capture;
    m->degradeRelation(pool[0]);
    EXPECT_EQ(capture.text(), format(" d d d d  Degrade requested for \"split\" (%p)! d d d d\n", pool[0]) +
                                  "          Degrade generated 2 new relations\n");
    // "split" is gone and "x" and "y" have come in. Each key moved from one relation to another,
    // so both counts stay at 1.
    EXPECT_EQ(m->relations.size(), 2);
    EXPECT_EQ(m->relationCount(1), 1);
    EXPECT_EQ(m->relationCount(2), 1);
    EXPECT_EQ(factory.made, 1);
}

// A relation whose name has no editor factory has no editor: the null is
// stored and answered, and nothing is done with it.
TEST(HistoryManager, ARelationWithoutFactoryIsInert) {
    Services s;
    Pool pool(s, {{"unknown", {1}}});
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    m->addRelation(pool[0]);
    EXPECT_EQ(m->getEditor(pool[0]), nullptr);
    // The null answer is cached like a real editor, and a null relation gets an entry of its own,
    // which brings the size to 2.
    EXPECT_EQ(m->editors.size(), 1);
    EXPECT_EQ(m->getEditor(nullptr), nullptr);
    EXPECT_EQ(m->editors.size(), 2);
    ChannelOn on(23);
    TraceCapture capture;
    const View before = view(*m);
    m->degradeRelation(pool[0]);
    m->degradeRelation(nullptr);
    m->propagateLocks(m->getEditor(pool[0]));
    EXPECT_EQ(view(*m), before);
    EXPECT_EQ(capture.text(), "");
}

TEST(HistoryRelation, SortedKeysAndDescriptionBits) {
    Services s;
    Pool pool(s, {{"r", {7, 3, 7}}, {"f", {1, 3}}});
    vn::vector<int> sorted;
    pool[0]->sortedKeys(sorted);
    EXPECT_EQ(ints(sorted), std::vector<int>({3, 7}));

    vn::Reference<TestEditor> plain(new TestEditor);
    vn::vector<int> analysis = {3, 5, 7};
    plain->describe(pool[0], analysis, vn::map<int, akHST::Bits>());
    // Bits are positions in the analysis, not keys: 3 and 7 stand at 0 and 2, and 5 at position 1
    // is not used by the relation.
    const akHST::Bits& all = plain->description->allKeys;
    EXPECT_EQ(all.size(), 3);
    EXPECT_TRUE(all.get(0) && !all.get(1) && all.get(2));
    plain->clearDescription();
    EXPECT_EQ(plain->description, nullptr);

    // Outputs {a}; b and c children of a; c read: outputs {a, b},
    // outputChildren {b, c}. Keys a = 1, b = 2, c = 3; relation keys [a, c].
    vn::Reference<TestEditor> editor(new TestEditor);
    // These bits count positions in the relation's own keys [1, 3], so output 0 is key 1 and input
    // 1 is key 3. describe() turns them into analysis positions, where key 3 is position 2.
    editor->function = new akHST::Function;
    editor->function->outputs = akHST::Bits(2);
    editor->function->outputs.set(0, true);
    editor->function->inputs = akHST::Bits(2);
    editor->function->inputs.set(1, true);
    vn::vector<int> keys = {1, 2, 3};
    vn::map<int, akHST::Bits> children;
    akHST::Bits ofA(3);
    ofA.set(1, true);
    ofA.set(2, true);
    children.insert(1, ofA);
    editor->describe(pool[1], keys, children);
    const akHST::Function& f = *editor->description->functions[0];
    auto bits = [](const akHST::Bits& b) {
        std::vector<int> on;
        for (int i = 0; i < b.size(); ++i)
            if (b.get(i)) on.push_back(i);
        return on;
    };
    EXPECT_EQ(bits(f.outputs), std::vector<int>({0, 1}));
    EXPECT_EQ(bits(f.outputChildren), std::vector<int>({1, 2}));
    EXPECT_EQ(bits(f.inputs), std::vector<int>({2}));
    // Position 1 is key 2, which the relation does not name; it is included because it is a child
    // of the output key.
    EXPECT_EQ(bits(editor->description->allKeys), std::vector<int>({0, 1, 2}));
    vn::Reference<akHST::FunctionCall> root(new akHST::FunctionCall);
    vn::Reference<akHST::FunctionCall> call(
        new akHST::FunctionCall(pool[1], editor.get(), 0, root.get(), 3, 1));
    EXPECT_EQ(call->depth, 1);
    EXPECT_EQ(call->function(), &f);
    EXPECT_EQ(root->function(), nullptr);
    // A call made without arguments carries the largest int as its penalty, so any real sequence
    // compares as no worse.
    EXPECT_EQ(root->penalty, 2147483647);
}

TEST(HistoryRelation, LockFreeKeysLocksOnlyFreeKeys) {
    Services s;
    Pool pool(s, {{"r", {1, 2, 3}}});
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    m->addRelation(pool[0]);
    // State 2 must survive the call; replacing it by a plain lock would lose the modified mark.
    m->participants.find(2)->second->state = 2;
    pool[0]->lockFreeKeys();
    EXPECT_EQ(m->participants.find(1)->second->state, 1);
    EXPECT_EQ(m->participants.find(2)->second->state, 2);
    EXPECT_EQ(m->participants.find(3)->second->state, 1);
}

// The structural traces of channel 24, line by line, and the relation's
// destruction inside a transaction.
TEST(HistoryManager, StructuralOperationsTraceOnChannel24) {
    Services s;
    Pool pool(s, {{"n", {0}}});
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    // Makes key 0 count as allocated; otherwise removeKey(0) would be refused and nothing traced.
    m->nextKey = 1;
    akHST::Relation* r = pool[0];
    int destroyedCalls = 0;
    struct Counter {
        int* calls;
        void hit() { ++*calls; }
    } counter{&destroyedCalls};
    vnRTB::Client client;
    vnRTB::connectMember(r->destroyed, new vnRTB::FunctionVoidMember<Counter>(&counter, &Counter::hit),
                         client);
    m->addRelation(r);
    // The pool lets go, so the manager holds the last reference.
    pool.reader.relations.clear();
    pool.manager->relations.clear();

    ChannelOn on(24);
    TraceCapture capture;
    // Taken before the transaction begins, so that going back to it undoes the key removal.
    vn::Reference<akTXN::State> before = s.txn.currentState();
    s.txn.beginTransaction();
    EXPECT_TRUE(m->removeKey(0));
    s.txn.commit();
    EXPECT_EQ(capture.text(), "Manager::remove Key 0\n" + format("  Relation %p removed\n", r) +
                                  "    ~~~ Relation destroy()\n");
    EXPECT_EQ(destroyedCalls, 1);
    {
        // A second capture keeps the earlier lines out of the comparison. It starts before the
        // undo, so the expected text also shows that the undo writes nothing to this channel.
        TraceCapture again;
        s.txn.gotoState(before);
        EXPECT_EQ(m->relations.size(), 1);
        // The relation is usable again after its destruction was undone, even though its destroyed
        // signal has already fired.
        EXPECT_TRUE(m->associate(3, r));
        EXPECT_EQ(again.text(), format("Manager::associate Key 3 with Relation \"n\" (%p)\n", r));
    }
    // The manager was declared before the counter and the client, so at the end of the scope it
    // would go after them. Releasing it here keeps the signal's target alive until then.
    m.reset();
}

TEST(HistoryRelation, UndoRestoresKeysButNotNameOrManager) {
    Services s;
    Pool pool(s, {{"r", {1, 2}}});
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    m->addRelation(pool[0]);
    vn::Reference<akTXN::State> before = s.txn.currentState();
    s.txn.beginTransaction();
    pool[0]->setKeys(vn::vector<int>{5, 5, 6});
    s.txn.commit();
    EXPECT_EQ(ints(pool[0]->keys), std::vector<int>({5, 5, 6}));
    // Set outside the transaction's key change; going back restores the keys and leaves this value
    // alone.
    pool[0]->name = "renamed";
    s.txn.gotoState(before);
    EXPECT_EQ(ints(pool[0]->keys), std::vector<int>({1, 2}));
    EXPECT_STREQ(pool[0]->name.c_str(), "renamed");
    EXPECT_EQ(pool[0]->manager, m.get());
}
