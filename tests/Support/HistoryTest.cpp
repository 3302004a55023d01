/*
 * Checks how a transaction manager keeps, walks, merges and frees undo history, with small integer
 * cells as the recorded objects. Tests create their fixed cells while recording is disabled, so
 * that no step contains the creation, then enable it and commit changes through step(). Setting a
 * StateRef to nullptr is how a test lets go of a state and makes the manager merge or drop the
 * step behind it. The cell registry and the restored log are shared between tests, so a test whose
 * expectations read them clears them first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Support/akTxnManager.h"
#include "TxnTestObjects.h"

namespace history_test {
namespace {

using akTXN::Manager;
using akTXN::State;
using txntest::Cell;
using txntest::exists;
using txntest::restoredLog;

using StateRef = vn::Reference<State>;

// One committed step setting cell to value.
StateRef step(Manager& m, Cell* cell, int value) {
    // The change has to sit between begin and commit to become a step. A caller that ignores the
    // returned reference leaves the new state unheld, and the next commit may prune it, which the
    // MergedAway case further down relies on.
    m.beginTransaction();
    cell->set(value);
    return m.commit();
}

// Recording goes off first so that the deletions do not form a step of their own. exists(c) has to
// be asked before c is dereferenced, because dropping a state may already have freed the cell. A
// cell whose creation is undone exists but is inactive, and is skipped.
void endCells(Manager& m, const std::vector<Cell*>& cells) {
    m.setEnabled(false);
    for (Cell* c : cells)
        if (exists(c) && c->isTxnActive()) c->txnDelete();
}

TEST(History, GotoUndoesNearestFirstAndRedoesInOrder) {
    txntest::registry().clear();
    Manager m;
    StateRef s0 = m.currentState();
    m.setEnabled(false);
    Cell* c1 = new Cell(m, 1);
    Cell* c2 = new Cell(m, 2);
    Cell* c3 = new Cell(m, 3);
    m.setEnabled(true);
    // Three steps on three different cells, so the order of ids in the restored log shows the
    // order in which the steps were walked.
    StateRef s1 = step(m, c1, 10);
    StateRef s2 = step(m, c2, 20);
    StateRef s3 = step(m, c3, 30);
    EXPECT_EQ(m.previousState(s3), s2);
    // The first state has no predecessor, so the result is a null reference.
    EXPECT_FALSE(m.previousState(s0));

    restoredLog().clear();
    // Going from s3 to s0 undoes three steps, newest first, hence 3, 2, 1. The way back replays
    // them oldest first. The cells start at 0, so the sums are 0 and 10 + 20 + 30 = 60.
    m.gotoState(s0);
    EXPECT_EQ(restoredLog(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(c1->value + c2->value + c3->value, 0);
    restoredLog().clear();
    m.gotoState(s3);
    EXPECT_EQ(restoredLog(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c1->value + c2->value + c3->value, 60);
    // A move of one step back touches c3 alone; c2 keeps the 20 set in the step that leads to s2.
    m.gotoState(s2);
    EXPECT_EQ(c3->value, 0);
    EXPECT_EQ(c2->value, 20);
    endCells(m, {c1, c2, c3});
}

TEST(History, UndoThenCommitBranchesAndReleasingTheBranchFreesItsObjects) {
    txntest::registry().clear();
    Manager m;
    StateRef s0 = m.currentState();
    m.setEnabled(false);
    Cell* c = new Cell(m, 1);
    m.setEnabled(true);
    m.beginTransaction();
    // Created inside the transaction, so the creation belongs to the step of s1 and is undone by
    // leaving s1.
    Cell* onlyThere = new Cell(m, 2, 7);
    StateRef s1 = m.commit();
    m.gotoState(s0);
    EXPECT_FALSE(onlyThere->isTxnActive());
    // Committing from s0 while s1 is still held makes a second branch: s1 and s2 both have s0 as
    // predecessor, and the undone object survives for a possible return to s1.
    StateRef s2 = step(m, c, 5);
    EXPECT_EQ(m.previousState(s2), s0);
    EXPECT_EQ(m.previousState(s1), s0);
    EXPECT_TRUE(exists(onlyThere));
    const int before = m.memoryUsage();
    // With its last reference gone, s1 can no longer be reached, so its step goes and takes the
    // object that existed in that branch alone with it.
    s1 = nullptr;
    EXPECT_FALSE(exists(onlyThere));
    EXPECT_LT(m.memoryUsage(), before);
    m.gotoState(s0);
    EXPECT_EQ(c->value, 0);
    endCells(m, {c});
}

TEST(History, ReleasingTwoMiddleStatesMergesTheirSteps) {
    Manager m;
    StateRef s0 = m.currentState();
    m.setEnabled(false);
    Cell* a = new Cell(m, 1, 1);
    Cell* b = new Cell(m, 2, 1);
    m.setEnabled(true);
    StateRef s1 = step(m, a, 2);
    StateRef s2 = step(m, b, 3);
    StateRef s3 = step(m, a, 4);
    const int before = m.memoryUsage();
    // Neither middle state is held any more, so the steps 1 to 2 on a, 1 to 3 on b and 2 to 4 on a
    // become one step from s0 to s3. It needs one record per cell, two in total, and the value 2
    // of a is no longer reachable.
    s1 = nullptr;
    s2 = nullptr;
    EXPECT_EQ(m.previousState(s3), s0);
    EXPECT_EQ(m.stepRecords(s3)->size(), 2u);
    EXPECT_LT(m.memoryUsage(), before);  // a's second saved state went
    m.gotoState(s0);
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(b->value, 1);
    m.gotoState(s3);
    EXPECT_EQ(a->value, 4);
    EXPECT_EQ(b->value, 3);
    endCells(m, {a, b});
}

TEST(History, ReleasingTheFirstStateFreesObjectsDeletedInItsStep) {
    txntest::registry().clear();
    Manager m;
    StateRef s0 = m.currentState();
    m.setEnabled(false);
    Cell* doomed = new Cell(m, 1);
    m.setEnabled(true);
    m.beginTransaction();
    doomed->txnDelete();
    StateRef s1 = m.commit();
    EXPECT_TRUE(exists(doomed));
    EXPECT_GT(m.memoryUsage(), 0);
    // Nothing can go back before s1 once s0 is released. The step that could have revived the
    // deleted cell is dropped, the cell is freed and the history uses no memory, so there is no
    // cell left to end.
    s0 = nullptr;
    EXPECT_FALSE(exists(doomed));
    EXPECT_FALSE(m.previousState(s1));
    EXPECT_EQ(m.memoryUsage(), 0);
}

TEST(History, IdentifiersAreReused) {
    Manager m;
    m.setEnabled(false);
    Cell* a = new Cell(m, 1);
    m.setEnabled(true);
    std::vector<StateRef> states{m.currentState()};
    // The vector holds a reference to each state, so none is pruned and the identifiers run from
    // 0, the initial state, to 4.
    for (int i = 1; i <= 4; ++i) states.push_back(step(m, a, i));
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(states[i]->id(), i);
    // Releasing state 3 returns its identifier, and the next commit takes 3 instead of continuing
    // with 5.
    states[3] = nullptr;
    EXPECT_EQ(step(m, a, 9)->id(), 3);
    endCells(m, {a});
}

TEST(History, StepEmptiness) {
    Manager m;
    StateRef s0 = m.currentState();
    m.setEnabled(false);
    Cell* a = new Cell(m, 1);
    m.setEnabled(true);
    m.beginTransaction();
    StateRef empty = m.commit();
    StateRef full = step(m, a, 1);
    EXPECT_TRUE(m.isStepEmpty(empty));
    EXPECT_FALSE(m.isStepEmpty(full));
    // The initial state has no step leading to it, and that counts as not empty.
    EXPECT_FALSE(m.isStepEmpty(s0));
    endCells(m, {a});
}

// Closing an empty transaction ends where committing it and going back to
// the state it started from would: same state, same next identifiers.
TEST(History, ClosingAnEmptyTransactionEndsWhereCommitAndGoingBackWould) {
    Manager closing, settling;
    closing.setEnabled(false);
    settling.setEnabled(false);
    Cell* a = new Cell(closing, 1);
    Cell* b = new Cell(settling, 2);
    closing.setEnabled(true);
    settling.setEnabled(true);
    const StateRef held = step(closing, a, 1);
    const StateRef settledHeld = step(settling, b, 1);

    closing.beginTransaction();
    EXPECT_TRUE(closing.closeEmptyTransaction());
    EXPECT_FALSE(closing.isTransactionOpen());
    EXPECT_EQ(closing.currentState(), held);
    // The second manager takes the long way: it commits the empty step, ignores the new state and
    // returns to the held one.
    settling.beginTransaction();
    settling.commit();
    settling.gotoState(settledHeld);

    // Comparing the identifiers of three further steps would reveal a state or identifier that one
    // of the two ways left behind.
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(step(closing, a, i)->id(), step(settling, b, i)->id());
    EXPECT_EQ(closing.memoryUsage(), settling.memoryUsage());
    closing.gotoState(held);
    EXPECT_EQ(a->value, 1);
    endCells(closing, {a});
    endCells(settling, {b});
}

// It closes nothing when a commit would keep something: a nested level, a
// record, or a current state nobody holds (a commit prunes that one).
TEST(History, ClosingAnEmptyTransactionRefusesWhatACommitWouldKeep) {
    enum Case { Nested, Recorded, Unheld };
    for (Case c : {Nested, Recorded, Unheld}) {
        SCOPED_TRACE(c);
        Manager m;
        m.setEnabled(false);
        Cell* a = new Cell(m, 1);
        m.setEnabled(true);
        StateRef held = step(m, a, 1);
        m.beginTransaction();
        if (c == Nested) m.beginTransaction();
        if (c == Recorded) a->set(2);
        // The manager stays at this state, but the test gives up its reference, so the state is
        // current and unheld.
        if (c == Unheld) held = nullptr;
        EXPECT_FALSE(m.closeEmptyTransaction());
        // A refusal has to leave the transaction as it was. In the Nested case two levels are
        // open, so the loop below rolls back until none is left.
        EXPECT_TRUE(m.isTransactionOpen());
        while (m.isTransactionOpen()) m.rollback();
        endCells(m, {a});
    }
}

TEST(History, ClearDropsEverythingAndStartsAgain) {
    txntest::registry().clear();
    Manager m;
    StateRef s0 = m.currentState();
    m.setEnabled(false);
    Cell* a = new Cell(m, 1);
    m.setEnabled(true);
    StateRef s1 = step(m, a, 1);
    m.beginTransaction();
    Cell* undoneOnly = new Cell(m, 2);
    StateRef s2 = m.commit();
    // Undoes the creation of undoneOnly, which from here on exists just for the redo towards s2.
    m.gotoState(s1);
    m.beginTransaction();
    a->set(5);  // open at clear: kept as it is
    m.clear();
    EXPECT_EQ(m.memoryUsage(), 0);
    // s2 is still referenced by the test, so it is clear() that frees the object, not the release
    // of a state.
    EXPECT_FALSE(exists(undoneOnly));
    EXPECT_EQ(a->value, 5);
    EXPECT_EQ(m.currentState()->id(), 0);
    EXPECT_FALSE(m.isTransactionOpen());
    endCells(m, {a});
}

TEST(History, MergingUndoneStepsKeepsTheNewestRedoState) {
    struct Case {
        bool createFirst;  // created, then modified; otherwise modified twice
    };
    for (const Case c : {Case{true}, Case{false}}) {
        Manager m;
        StateRef s0 = m.currentState();
        Cell* x = nullptr;
        if (!c.createFirst) {
            m.setEnabled(false);
            x = new Cell(m, 1, 0);
            m.setEnabled(true);
        }
        m.beginTransaction();
        if (c.createFirst)
            x = new Cell(m, 1, 1);
        else
            x->set(1);
        StateRef s1 = m.commit();
        StateRef s2 = step(m, x, 2);
        // Both steps have to be undone before the merge, so that the redo values 1 and 2 compete
        // and the merged step must keep 2.
        m.gotoState(s0);
        s1 = nullptr;  // merges the two undone steps
        EXPECT_EQ(m.previousState(s2), s0);
        m.gotoState(s2);
        EXPECT_TRUE(x->isTxnActive());
        EXPECT_EQ(x->value, 2) << c.createFirst;
        m.gotoState(s0);
        // Undoing the merged step removes x if the step created it, and otherwise brings it back
        // to 0 and leaves it active.
        EXPECT_EQ(x->isTxnActive(), !c.createFirst);
        // In the createFirst case x is inactive at s0 and endCells would skip it, so the test
        // redoes the step first.
        m.gotoState(s2);
        endCells(m, {x});
    }
}

// However a transaction ended, the next one starts with no record and no
// nested level, and its step undoes its own change only.
TEST(History, ATransactionAfterAnEndedOneStartsEmpty) {
    enum End { RolledBack, RolledBackNested, Closed, MergedAway };
    for (End end : {RolledBack, RolledBackNested, Closed, MergedAway}) {
        SCOPED_TRACE(end);
        Manager m;
        m.setEnabled(false);
        Cell* a = new Cell(m, 1);
        Cell* b = new Cell(m, 2);
        m.setEnabled(true);
        StateRef held = step(m, a, 1);
        switch (end) {
            case RolledBack:
                m.beginTransaction();
                b->set(5);
                m.rollback();
                break;
            case RolledBackNested:
                m.beginTransaction();
                b->set(5);
                m.beginTransaction();
                a->set(7);
                // One rollback ends one level, so the nested case needs two.
                m.rollback();
                m.rollback();
                break;
            case Closed:
                m.beginTransaction();
                EXPECT_TRUE(m.closeEmptyTransaction());
                break;
            case MergedAway:
                // The unheld middle state goes, and its step with it.
                step(m, b, 5);
                // This commit prunes the unheld state in the middle, and the assignment then
                // releases the first held state. The case goes on with a at 3 and b at 5.
                held = step(m, a, 3);
                break;
        }
        const int aHeld = a->value, bHeld = b->value;
        ASSERT_FALSE(m.isTransactionOpen());
        m.beginTransaction();
        EXPECT_TRUE(m.isOpenTransactionEmpty());
        b->set(9);
        const StateRef after = m.commit();
        ASSERT_TRUE(after);
        EXPECT_FALSE(m.isTransactionOpen());
        // The last step changed b from bHeld to 9 and nothing else. A record left over from the
        // ended transaction would show here as a wrong value of a or b.
        m.gotoState(held);
        EXPECT_EQ(a->value, aHeld);
        EXPECT_EQ(b->value, bHeld);
        m.gotoState(after);
        EXPECT_EQ(b->value, 9);
        endCells(m, {a, b});
    }
}

}  // namespace
}  // namespace history_test
