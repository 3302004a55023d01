/*
 * Tests the transaction manager's journal: what is recorded for created, modified and deleted
 * objects, how nested levels merge, and what undo, redo, revert and rollback bring back. Many
 * cases are small scripts run on a fresh manager, with a shared registry telling which test
 * objects still exist. Undo and redo both go through gotoState with a state reference taken
 * earlier. A script that leaves live objects ends by switching the manager off, since txnDelete
 * then destroys them at once. The last two tests compare lazy begins with eager ones and check
 * level numbers under random operations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "Support/akTxnManager.h"
#include "TxnTestObjects.h"

namespace transaction_test {
namespace {

using akTXN::Bulletin;
using akTXN::Manager;
using akTXN::State;
using txntest::Cell;
using txntest::exists;
using txntest::RefCell;

// Gives -1 for a null set as well as for an object without a record. It only compares addresses,
// so a test may ask about an object already freed.
int kindOf(const akTXN::BulletinSet* set, const void* object) {
    if (!set) return -1;
    for (const auto& entry : *set)
        if (entry.first == object) return entry.second->kind();
    return -1;
}

// Ends every live cell for good so nothing outlives the manager.
void destroyLive(Manager& m, std::initializer_list<akTXN::Object*> objects) {
    // With the manager on and no transaction open txnDelete would be refused, so it is switched
    // off first, and stays off.
    m.setEnabled(false);
    // exists() has to come first because the pointer may already be freed; inactive objects are
    // left to go with the manager.
    for (akTXN::Object* o : objects)
        if (exists(o) && o->isTxnActive()) o->txnDelete();
}

TEST(TransactionManager, JournalCases) {
    struct Case {
        const char* name;
        std::function<void(Manager&)> run;
    };
    const Case cases[] = {
        {"modify twice in nested levels, undo restores the first value",
         [](Manager& m) {
             vn::Reference<State> s0 = m.currentState();
             // Made with no transaction open, so its creation is not journaled and undo to s0
             // changes only its value.
             Cell* a = new Cell(m, 1, 5);
             m.beginTransaction();
             a->set(6);
             m.beginTransaction();
             a->set(7);
             EXPECT_FALSE(m.commit());
             vn::Reference<State> s1 = m.commit();
             ASSERT_TRUE(s1);
             // Both levels saved a state, 5 in the outer and 6 in the inner. The merge keeps one
             // record with the older 5, so undo skips 6.
             EXPECT_EQ(m.stepRecords(s1)->size(), 1u);
             m.gotoState(s0);
             EXPECT_EQ(a->value, 5);
             m.gotoState(s1);
             EXPECT_EQ(a->value, 7);
             destroyLive(m, {a});
         }},
        {"create then delete in a nested level frees at the inner commit",
         [](Manager& m) {
             vn::Reference<State> s0 = m.currentState();
             m.beginTransaction();
             Cell* a = new Cell(m, 1);
             m.beginTransaction();
             // The creation is recorded in the outer level, so a rollback of the inner one could
             // still need the object. It stays, inactive, until the inner commit joins the two
             // records and both fall away.
             a->txnDelete();
             EXPECT_TRUE(exists(a));
             EXPECT_FALSE(a->isTxnActive());
             m.commit();
             EXPECT_FALSE(exists(a));
             vn::Reference<State> s1 = m.commit();
             EXPECT_EQ(kindOf(m.stepRecords(s1), a), -1);
             EXPECT_TRUE(m.isStepEmpty(s1));
         }},
        {"modify then delete keeps the oldest state",
         [](Manager& m) {
             vn::Reference<State> s0 = m.currentState();
             Cell* a = new Cell(m, 1, 5);
             m.beginTransaction();
             a->set(6);
             m.beginTransaction();
             a->txnDelete();
             m.commit();
             // The merged record turns from modified to deleted but keeps the state saved first,
             // so undo gives 5 and not the 6 held at deletion.
             EXPECT_EQ(kindOf(m.openRecords(), a), Bulletin::Deleted);
             vn::Reference<State> s1 = m.commit();
             m.gotoState(s0);
             EXPECT_TRUE(a->isTxnActive());
             EXPECT_EQ(a->value, 5);
             destroyLive(m, {a});
         }},
        {"create then rollback creates no state",
         [](Manager& m) {
             vn::Reference<State> s0 = m.currentState();
             m.beginTransaction();
             Cell* a = new Cell(m, 1);
             m.rollback();
             EXPECT_FALSE(exists(a));
             EXPECT_EQ(m.currentState(), s0);
             EXPECT_FALSE(m.isTransactionOpen());
             EXPECT_EQ(m.memoryUsage(), 0);
         }},
        {"nested rollback, then the outer commit holds no record",
         [](Manager& m) {
             vn::Reference<State> s0 = m.currentState();
             Cell* a = new Cell(m, 1, 5);
             m.beginTransaction();
             m.beginTransaction();
             a->set(9);
             // The only record was in the inner level and goes with it; the outer commit still
             // makes a state, with an empty step.
             m.rollback();
             EXPECT_EQ(a->value, 5);
             EXPECT_TRUE(m.isTransactionOpen());
             vn::Reference<State> s1 = m.commit();
             ASSERT_TRUE(s1);
             EXPECT_TRUE(m.isStepEmpty(s1));
             destroyLive(m, {a});
         }},
        {"disabled: txnDelete destroys at once",
         [](Manager& m) {
             m.setEnabled(false);
             Cell* a = new Cell(m, 1);
             m.beginTransaction();
             EXPECT_FALSE(m.isTransactionOpen());
             a->txnDelete();
             EXPECT_FALSE(exists(a));
         }},
        {"revert keeps the level open",
         [](Manager& m) {
             vn::Reference<State> s0 = m.currentState();
             Cell* a = new Cell(m, 1, 5);
             m.beginTransaction();
             a->set(6);
             // Unlike rollback, revert undoes the records and leaves the level open, so the commit
             // below still returns a state.
             m.revert();
             EXPECT_EQ(a->value, 5);
             EXPECT_EQ(a->reads, 1);
             EXPECT_TRUE(m.isTransactionOpen());
             EXPECT_TRUE(m.isOpenTransactionEmpty());
             vn::Reference<State> s1 = m.commit();
             ASSERT_TRUE(s1);
             EXPECT_TRUE(m.isStepEmpty(s1));
             destroyLive(m, {a});
         }},
        {"one int member costs 5 records and 4 bytes",
         [](Manager& m) {
             vn::Reference<State> s0 = m.currentState();
             Cell* a = new Cell(m, 1);
             m.beginTransaction();
             a->set(1);
             m.commit();
             // Comes to 64 bytes, the saved state of a cell before its change.
             EXPECT_EQ(m.memoryUsage(), 5 * 12 + 4);
             destroyLive(m, {a});
         }},
        {"last release adds state and txnSize, undo takes them off",
         [](Manager& m) {
             vn::Reference<State> s0 = m.currentState();
             m.setEnabled(false);
             RefCell* b = new RefCell(m, 2, 3);
             b->retain();
             m.setEnabled(true);
             m.beginTransaction();
             b->release();
             EXPECT_TRUE(exists(b));
             EXPECT_FALSE(b->isTxnActive());
             vn::Reference<State> s1 = m.commit();
             // 64 is again the state of one int member, as in the case above, and 24 matches the
             // default txnSize: 88 in all.
             EXPECT_EQ(m.memoryUsage(), 64 + 24);
             m.gotoState(s0);
             EXPECT_TRUE(b->isTxnActive());
             EXPECT_EQ(b->value, 3);
             EXPECT_EQ(m.memoryUsage(), 0);
             destroyLive(m, {b});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        txntest::registry().clear();
        {
            // The inner scope ends the manager before the registry is checked, because its history
            // may hold inactive objects until then.
            Manager m;
            c.run(m);
        }
        EXPECT_TRUE(txntest::registry().empty()) << "objects left after the manager ended";
    }
}

TEST(TransactionManager, CallsWithoutATransactionAreRefused) {
    Manager m;
    Cell* a = new Cell(m, 1, 5);  // not journaled: no transaction
    EXPECT_FALSE(m.commit());
    m.revert();
    m.rollback();
    a->set(6);
    a->txnDelete();
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(a->isTxnActive());
    EXPECT_EQ(m.memoryUsage(), 0);
    // No commit has succeeded, so this is the starting state, for which isStepEmpty() answers
    // false though nothing was recorded.
    EXPECT_TRUE(m.isStepEmpty(m.currentState()) == false);
    destroyLive(m, {a});
    EXPECT_FALSE(exists(a));
}

using Payload = akTXN::ImmutableValue<int>;

// Listens to a signal through its client and holds a shared payload.
class Listener : public akTXN::RefCountedObject {
public:
    explicit Listener(Manager& m) : RefCountedObject(m) { txntest::registry()[this] = 0; }
    ~Listener() override { txntest::registry().erase(this); }
    // What is listed here is cleared on deletion and brought back by undo. heard and activeChanges
    // are left out, so they keep counting across both.
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        RefCountedObject::onTxnSerialize(s);
        s.member(&payload);
        s.endObject(this);
    }
    void hear() { ++heard; }
    void onTxnActiveChanged() override { ++activeChanges; }

    vn::Reference<Payload> payload;
    int heard = 0;
    int activeChanges = 0;
};

TEST(TransactedObject, LastReleaseHoldsInactiveAndUndoRevives) {
    txntest::registry().clear();
    Manager m;
    vn::Reference<State> s0 = m.currentState();
    vnRTB::SignalVoid signal;
    // Everything up to setEnabled(true) stays out of the journal, so s0 already includes the
    // listener, its payload and the connection.
    m.setEnabled(false);
    Listener* l = new Listener(m);
    l->retain();
    Payload* p = Payload::create(m, 42);
    l->payload = p;
    // Tied to the listener's client, the connection is blocked while the listener is inactive and
    // works again after undo.
    vnRTB::connectMember(signal, new vnRTB::FunctionVoidMember<Listener>(l, &Listener::hear), l->txnClient());
    m.setEnabled(true);

    m.beginTransaction();
    l->release();
    EXPECT_TRUE(exists(l));
    EXPECT_FALSE(l->isTxnActive());
    EXPECT_FALSE(l->payload) << "members cleared";
    // The saved state keeps only the pointer: the payload is held by its own deletion record.
    EXPECT_FALSE(p->isTxnActive());
    signal.send();
    EXPECT_EQ(l->heard, 0) << "connections blocked";
    vn::Reference<State> s1 = m.commit();

    m.gotoState(s0);
    EXPECT_TRUE(l->isTxnActive());
    EXPECT_EQ(l->payload.get(), p);
    EXPECT_TRUE(p->isTxnActive());
    EXPECT_EQ(p->value(), 42);
    signal.send();
    EXPECT_EQ(l->heard, 1);
    EXPECT_EQ(l->activeChanges, 2);

    // Undo revives the listener without giving the test its reference back, so one is taken and
    // released with the manager off to destroy it.
    l->retain();
    m.setEnabled(false);
    l->release();
    EXPECT_FALSE(exists(l));
    EXPECT_TRUE(txntest::registry().empty());
}

TEST(TransactedObject, WillModifyTwiceSavesOnce) {
    Manager m;
    vn::Reference<State> s0 = m.currentState();
    Cell* a = new Cell(m, 1, 1);
    m.beginTransaction();
    a->set(2);
    const int afterFirst = m.memoryUsage();
    a->set(3);
    // The first set() already saved the value 1 in this level, so the second adds no record and no
    // memory.
    EXPECT_EQ(m.memoryUsage(), afterFirst);
    EXPECT_EQ(m.openRecords()->size(), 1u);
    m.commit();
    m.gotoState(s0);
    EXPECT_EQ(a->value, 1);
    destroyLive(m, {a});
}

TEST(TransactedObject, DeleteInCreatingLevelLeavesNoRecord) {
    txntest::registry().clear();
    Manager m;
    m.beginTransaction();
    Cell* a = new Cell(m, 1);
    EXPECT_EQ(kindOf(m.openRecords(), a), Bulletin::Created);
    a->txnDelete();
    // Creation and deletion are in the same level, so they cancel at once; in nested levels the
    // object waits for the inner commit.
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(m.isOpenTransactionEmpty());
    EXPECT_EQ(m.memoryUsage(), 0);
    m.commit();
}

// An object that records its own change while it is destroyed (as a property
// holder unties its twin) must leave no record naming it once it is freed.
TEST(TransactedObject, DeleteInCreatingLevelIgnoresWillModifyFromDestroy) {
    struct Untying : Cell {
        using Cell::Cell;
        void onTxnDestroy() override { set(0); }
    };
    txntest::registry().clear();
    Manager m;
    m.beginTransaction();
    Cell* a = new Untying(m, 1, 5);
    a->txnDelete();
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(m.isOpenTransactionEmpty());
    EXPECT_EQ(m.memoryUsage(), 0);
    // A leftover record would make this rollback touch the freed object.
    m.rollback();
}

TEST(TransactedObject, DefaultSizeIs24) {
    Manager m;
    m.setEnabled(false);
    akTXN::Object* plain = new akTXN::Object(m);
    EXPECT_EQ(plain->txnSize(), 24);
    plain->txnDelete();
}

// A transaction begun lazily is made at its first record; until then every
// call must answer as for a transaction begun at once. Each script runs with
// both kinds of begin and their observations must agree.
TEST(TransactionManager, LazyBeginAnswersAsAnEagerOne) {
    using Begin = void (Manager::*)();
    struct Case {
        const char* name;
        std::function<void(Manager&, Begin, std::ostream&)> run;
    };
    // Open, empty, the open level's record count.
    auto flags = [](Manager& m, std::ostream& out) {
        // Prints 110 for an open level with no records, 101 after the first one, and a dash in
        // place of the count when there is no record set.
        const akTXN::BulletinSet* open = m.openRecords();
        out << m.isTransactionOpen() << m.isOpenTransactionEmpty();
        if (open)
            out << open->size() << ' ';
        else
            out << "- ";
    };
    // The scripts print flags, counts, values and ids but no addresses, since the text of two runs
    // is compared and addresses may differ.
    const Case cases[] = {
        {"a modification after the begin is journaled and undone",
         [&](Manager& m, Begin begin, std::ostream& out) {
             vn::Reference<State> s0 = m.currentState();
             Cell* a = new Cell(m, 1, 5);
             (m.*begin)();
             flags(m, out);
             a->set(6);
             flags(m, out);
             vn::Reference<State> s1 = m.commit();
             flags(m, out);
             ASSERT_TRUE(s1);
             out << m.stepRecords(s1)->size();
             m.gotoState(s0);
             out << ' ' << a->value;
             m.gotoState(s1);
             out << ' ' << a->value;
             destroyLive(m, {a});
         }},
        {"an empty transaction on a held state closes without a state",
         [&](Manager& m, Begin begin, std::ostream& out) {
             vn::Reference<State> s0 = m.currentState();
             (m.*begin)();
             // s0 is referenced, so the empty transaction can close and leave the history where it
             // was; the commit then finds nothing open.
             out << m.closeEmptyTransaction() << ' ';
             flags(m, out);
             out << bool(m.commit()) << (m.currentState() == s0);
         }},
        {"an empty transaction on an unheld state commits a state",
         [&](Manager& m, Begin begin, std::ostream& out) {
             (m.*begin)();
             // The script keeps no reference to the current state here, so closing is expected to
             // leave the transaction open and the commit has to make a state.
             out << m.closeEmptyTransaction() << ' ';
             vn::Reference<State> s1 = m.commit();
             flags(m, out);
             ASSERT_TRUE(s1);
             out << s1->id() << m.isStepEmpty(s1);
         }},
        {"a nested level inside is merged at its commit",
         [&](Manager& m, Begin begin, std::ostream& out) {
             vn::Reference<State> s0 = m.currentState();
             Cell* a = new Cell(m, 1, 5);
             (m.*begin)();
             // The inner begin arrives while a lazy outer one has recorded nothing, so the outer
             // level has to exist for the merge and the undo to 5.
             m.beginTransaction();
             a->set(7);
             flags(m, out);
             out << bool(m.commit());
             vn::Reference<State> s1 = m.commit();
             m.gotoState(s0);
             out << bool(s1) << a->value;
             destroyLive(m, {a});
         }},
        {"a rollback closes it and a revert keeps it open",
         [&](Manager& m, Begin begin, std::ostream& out) {
             Cell* a = new Cell(m, 1, 5);
             (m.*begin)();
             m.revert();
             flags(m, out);
             a->set(8);
             m.rollback();
             flags(m, out);
             out << a->value << bool(m.commit()) << ' ';
             (m.*begin)();
             m.rollback();
             flags(m, out);
             destroyLive(m, {a});
         }},
        {"creation and deletion are journaled",
         [&](Manager& m, Begin begin, std::ostream& out) {
             vn::Reference<State> s0 = m.currentState();
             Cell* kept = new Cell(m, 1, 5);
             (m.*begin)();
             Cell* made = new Cell(m, 2, 3);
             vn::Reference<State> s1 = m.commit();
             (m.*begin)();
             kept->txnDelete();
             flags(m, out);
             vn::Reference<State> s2 = m.commit();
             out << bool(s1) << kept->isTxnActive() << bool(s2);
             m.gotoState(s0);
             out << kept->isTxnActive() << made->isTxnActive();
             destroyLive(m, {kept, made});
         }},
        {"no undo or redo while it is open, and none on a disabled manager",
         [&](Manager& m, Begin begin, std::ostream& out) {
             vn::Reference<State> s0 = m.currentState();
             Cell* a = new Cell(m, 1, 5);
             m.beginTransaction();
             a->set(6);
             vn::Reference<State> s1 = m.commit();
             (m.*begin)();
             // A jump while a transaction is open is refused: a stays at 6, where going to s0
             // would give 5.
             m.gotoState(s0);
             flags(m, out);
             out << a->value << bool(m.commit()) << ' ';
             m.setEnabled(false);
             (m.*begin)();
             flags(m, out);
             destroyLive(m, {a});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream eager, lazy;
        {
            // The eager run sets the expected text; each run gets its own manager so neither sees
            // the other's history.
            Manager m;
            c.run(m, &Manager::beginTransaction, eager);
        }
        {
            Manager m;
            c.run(m, &Manager::beginTransactionLazily, lazy);
        }
        EXPECT_EQ(lazy.str(), eager.str());
        EXPECT_TRUE(txntest::registry().empty()) << "objects left after the manager ended";
    }
}

// An object that notes the level number its creation was recorded under
// may take that number's match with the open level as proof that its
// creation record is still in the innermost level: through nested levels
// begun lazily, committed, reverted and rolled back, objects made with the
// manager off, held past a revert or dropped (seeded).
TEST(TransactionManager, OpenLevelNumberMatchesOnlyWhileTheCreationIsRecordedThere) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        txntest::registry().clear();
        Manager m;
        std::mt19937 rng(seed);
        std::map<RefCell*, std::pair<vn::Reference<RefCell>, unsigned long long>> held;
        int depth = 0;
        for (int step = 0; step < 400; ++step) {
            // An operation that is not possible falls through: 0 at depth 3, or 1 to 3 with no
            // level open, makes a cell instead. 8 does nothing.
            const unsigned op = rng() % 9;
            if (op == 0 && depth < 3) {
                // Half the outermost levels are begun lazily.
                if (depth == 0 && rng() % 2)
                    m.beginTransactionLazily();
                else
                    m.beginTransaction();
                ++depth;
            } else if (op == 1 && depth > 0) {
                m.commit();
                --depth;
            } else if (op == 2 && depth > 0) {
                m.revert();
            } else if (op == 3 && depth > 0) {
                m.rollback();
                --depth;
            } else if (op <= 5) {
                const bool off = op == 5;
                if (off) m.setEnabled(false);
                RefCell* c = new RefCell(m, step);
                // Read before the manager is switched on again, so that a cell made while it was
                // off notes no number that matches an open level.
                const unsigned long long noted = m.recordingLevel();
                if (off) m.setEnabled(true);
                held[c] = {vn::Reference<RefCell>(c), noted};
                // A creation in an open level is recognised by the number.
                EXPECT_EQ(noted != 0 && noted == m.openLevel(), !off && depth > 0) << "step " << step;
            } else if (op == 6 && !held.empty()) {
                auto it = held.begin();
                std::advance(it, rng() % held.size());
                held.erase(it);  // the last release: freed or recorded as deleted
            } else if (op == 7 && !held.empty()) {
                auto it = held.begin();
                std::advance(it, rng() % held.size());
                // A held cell can be inactive when its creation was undone, and is then not
                // changed.
                if (it->first->isTxnActive()) it->first->set(step);
            }
            if (m.openLevel() != 0) {
                EXPECT_NE(m.openRecords(), nullptr) << "step " << step;
            }
            // A revert shows why the number matters: the level stays open but the creation record
            // is gone, so a cell noted before it must no longer match.
            for (const auto& [cell, entry] : held) {
                if (entry.second != 0 && entry.second == m.openLevel()) {
                    ASSERT_EQ(kindOf(m.openRecords(), cell), Bulletin::Created) << "step " << step;
                }
            }
        }
        // Off before the references go, so the last releases destroy the cells instead of
        // journaling deletions, even with levels still open.
        m.setEnabled(false);
        held.clear();
        // Undone deletions revive cells nobody holds here.
        std::vector<akTXN::Object*> left;
        // Copied first because a destroyed cell leaves the registry, which would upset a loop over
        // it. The cast relies on this test having made nothing but RefCells.
        for (const auto& entry : txntest::registry())
            left.push_back(const_cast<RefCell*>(static_cast<const RefCell*>(entry.first)));
        for (akTXN::Object* o : left)
            if (exists(o) && o->isTxnActive()) o->txnDelete();
    }
}

}  // namespace
}  // namespace transaction_test
