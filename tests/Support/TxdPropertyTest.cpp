/*
 * Tests transacted properties, which share a holder when linked: a value set through one member is
 * read through the others, and the holder's value and member list are journaled. Untransacted
 * views follow a property through a twin that its holder refers to, and pass writes back to it. An
 * Ear counts restored signals and notes the change signals it hears, so tests reset it to single
 * out what undo or redo sends. Values are compared by item address, not by content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "PropertyTestSupport.h"

using namespace akSupport;
using namespace proptest;

namespace {

// The cast is unchecked, so p must refer to a TxdProperty and never to a view.
TxdProperty* txd(const PropertyRef& p) { return static_cast<TxdProperty*>(p.get()); }
vn::Reference<TxdPropertyData> holderOf(const PropertyRef& p) { return txd(p)->data(); }

}  // namespace

TEST(TxdProperty, NewPropertyIsTheOnlyMemberOfItsHolder) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    vn::Reference<TxdPropertyData> h = holderOf(p);
    ASSERT_EQ(h->members().size(), 1);
    EXPECT_EQ(h->members()[0], txd(p));
    EXPECT_FALSE(h->value());
    EXPECT_FALSE(h->untxdTwin());
}

TEST(TxdProperty, UndoOfAValueSetTwiceBringsBackTheValueBefore) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    PropertyRef q = createTxdProperty(m, "q");
    // From here p and q share one holder, so each write below reaches both.
    linkProperties(q, p);
    ConstItemRef before = number(1), middle = number(2), last = number(3);
    m.beginTransaction();
    p->setValue(before);
    vn::Reference<akTXN::State> s0 = m.commit();

    Ear ep(p), eq(q);
    m.beginTransaction();
    // Both writes go to the same holder in one level, so one state is saved: undo goes from last
    // to before, and middle does not return.
    p->setValue(middle);
    q->setValue(last);
    vn::Reference<akTXN::State> s1 = m.commit();
    ep.reset();
    eq.reset();

    m.gotoState(s0);
    EXPECT_EQ(p->value().get(), before.get());
    EXPECT_EQ(q->value().get(), before.get());
    EXPECT_EQ(ep.restored, 1);
    EXPECT_EQ(eq.restored, 1);
    // A transacted property hears a restored signal on undo, not a change signal.
    EXPECT_TRUE(ep.types.empty());
    m.gotoState(s1);
    EXPECT_EQ(q->value().get(), last.get());
    EXPECT_EQ(ep.restored, 2);
    EXPECT_EQ(eq.restored, 2);
    EXPECT_TRUE(eq.types.empty());
}

TEST(TxdProperty, UndoTellsTheViewsOnlyWhenTheItemChanges) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    ConstItemRef first = number(1), second = number(2);
    p->setValue(first);
    PropertyRef view = createUnTxdView(p);
    Ear ev(view);
    vn::Reference<akTXN::State> s0 = m.currentState();

    // A step that changes only the members: the value item stays.
    m.beginTransaction();
    PropertyRef q = createTxdProperty(m, "q");
    linkProperties(q, p);
    vn::Reference<akTXN::State> s1 = m.commit();
    ev.reset();
    m.gotoState(s0);
    EXPECT_TRUE(ev.types.empty());
    m.gotoState(s1);
    EXPECT_TRUE(ev.types.empty());

    // A step that changes the item: Begin while the view holds the old item,
    // then Change and End with the restored one.
    m.beginTransaction();
    p->setValue(second);
    vn::Reference<akTXN::State> s2 = m.commit();
    ev.reset();
    m.gotoState(s1);
    EXPECT_EQ(ev.types, full());
    EXPECT_EQ(ev.valuesAtChange, std::vector<const akPLST::Item*>{first.get()});
    EXPECT_EQ(view->value().get(), first.get());
    ev.reset();
    m.gotoState(s2);
    EXPECT_EQ(ev.types, full());
    EXPECT_EQ(view->value().get(), second.get());
}

TEST(TxdProperty, StoringTheSameItemAgainMakesANewRecord) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    ConstItemRef item = number(1);
    p->setValue(item);
    // The open level keeps the replaced record, so its address is not reused and comparing it with
    // the new one is meaningful.
    const PropertyValueRecord* first = holderOf(p)->valueRecord();
    m.beginTransaction();
    p->setValue(item);
    EXPECT_NE(holderOf(p)->valueRecord(), first);
    const akTXN::BulletinSet* records = m.openRecords();
    ASSERT_TRUE(records);
    auto found = records->find(holderOf(p).get());
    ASSERT_NE(found, records->end());
    EXPECT_EQ(found->second->kind(), akTXN::Bulletin::Modified);
    m.commit();
}

TEST(TxdProperty, DestroyedInsideATransactionItLeavesItsHolderUntilUndo) {
    akTXN::Manager m;
    PropertyRef keep = createTxdProperty(m, "keep");
    PropertyRef gone = createTxdProperty(m, "gone");
    linkProperties(gone, keep);
    // A plain pointer, used to show that undo brings back the same object and not a copy.
    TxdProperty* raw = txd(gone);
    vn::Reference<TxdPropertyData> h = holderOf(keep);
    vn::Reference<akTXN::State> s0 = m.currentState();
    m.beginTransaction();
    // Drops the last reference while the level is open, so the property turns inactive and leaves
    // the members at once but is kept for undo.
    gone = nullptr;
    ASSERT_EQ(h->members().size(), 1);
    vn::Reference<akTXN::State> s1 = m.commit();
    m.gotoState(s0);
    ASSERT_EQ(h->members().size(), 2);
    EXPECT_EQ(h->members()[1], raw);
    m.gotoState(s1);
    EXPECT_EQ(h->members().size(), 1);
}

TEST(TxdProperty, MoveToTellsOnlyTheMovedOneAndUndoRestoresTwice) {
    akTXN::Manager m;
    PropertyRef a = createTxdProperty(m, "a");
    PropertyRef b = createTxdProperty(m, "b");
    PropertyRef c = createTxdProperty(m, "c");
    linkProperties(b, a);  // a and b share a holder; c has its own
    Ear ea(a), eb(b), ec(c);
    vn::Reference<akTXN::State> s0 = m.currentState();
    m.beginTransaction();
    txd(b)->moveTo(holderOf(c));
    vn::Reference<akTXN::State> s1 = m.commit();
    EXPECT_TRUE(ea.types.empty());
    EXPECT_EQ(eb.types, full());
    EXPECT_TRUE(ec.types.empty());

    // The undo restores b's own record and its (old) holder: b hears its
    // restored signal from both; a, whose holder was restored, once; c once.
    m.gotoState(s0);
    EXPECT_EQ(eb.restored, 2);
    EXPECT_EQ(ea.restored, 1);
    EXPECT_EQ(ec.restored, 1);
    EXPECT_EQ(holderOf(b).get(), holderOf(a).get());
    EXPECT_EQ(eb.types, full());  // nothing more from the undo itself
    (void)s1;
}

TEST(TxdProperty, LinkedUntransactedHolderPassesValuesAndUndoReachesIt) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    ConstItemRef old = number(1), fresh = number(2);
    p->setValue(old);
    PropertyRef view = createUnTxdView(p);
    PropertyRef view2 = createUnTxdView(view);
    Ear ev(view), ev2(view2);
    vn::Reference<akTXN::State> s0 = m.currentState();
    m.beginTransaction();
    // The view keeps no history itself; the write reaches p's holder, where it is journaled, and
    // so it can be undone.
    view->setValue(fresh);
    m.commit();
    EXPECT_EQ(p->value().get(), fresh.get());
    ev.reset();
    ev2.reset();
    m.gotoState(s0);
    EXPECT_EQ(p->value().get(), old.get());
    EXPECT_EQ(view->value().get(), old.get());
    EXPECT_EQ(ev.types, full());
    EXPECT_EQ(ev2.types, full());
}

TEST(TxdProperty, DroppingTheLastViewStopsPassingOn) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    PropertyRef view = createUnTxdView(p);
    vn::Reference<TxdPropertyData> h = holderOf(p);
    EXPECT_TRUE(h->untxdTwin());
    // Letting go of the last view unties the twin from the holder; a write afterwards has only the
    // property to change.
    view = nullptr;
    EXPECT_FALSE(h->untxdTwin());
    ConstItemRef item = number(3);
    EXPECT_TRUE(p->setValue(item));
    EXPECT_EQ(p->value().get(), item.get());
}

TEST(TxdProperty, ViewMadeInsideATransactionIsUndone) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    vn::Reference<akTXN::State> s0 = m.currentState();
    m.beginTransaction();
    // Both the tie to the view and the value are journaled in this level, so undo removes them
    // together while the test still holds the view.
    PropertyRef view = createUnTxdView(p);
    ConstItemRef item = number(5);
    view->setValue(item);
    m.commit();
    EXPECT_EQ(p->value().get(), item.get());
    m.gotoState(s0);
    EXPECT_FALSE(p->value());
    EXPECT_FALSE(holderOf(p)->untxdTwin());
}

// The worked example of one property change: commit, undo, redo, and a
// second change rolled back, with the real property, holder, twin and view.
TEST(TxdProperty, WorkedExampleChangeUndoRedoRollback) {
    akTXN::Manager m;
    vn::Reference<akTXN::State> s0 = m.currentState();
    ConstItemRef i1 = number(1), i2 = number(2), i3 = number(3);
    // Set up with the manager off, the property, its value and its view belong to s0 and no undo
    // below can remove them.
    m.setEnabled(false);
    PropertyRef p = createTxdProperty(m, "P");
    p->setValue(i1);
    PropertyRef v = createUnTxdView(p);
    m.setEnabled(true);
    vn::Reference<TxdPropertyData> h = holderOf(p);
    const PropertyValueRecord* r1 = h->valueRecord();
    Ear ep(p), ev(v);

    // Steps 1 to 3: nested transaction, full change.
    const int start = m.memoryUsage();
    m.beginTransaction();
    m.beginTransaction();
    EXPECT_TRUE(p->setValue(i2));
    EXPECT_EQ(ev.types, full());
    // The property that is set sends its own ear nothing; only the view reports the change.
    EXPECT_TRUE(ep.types.empty());
    EXPECT_EQ(v->value().get(), i2.get());
    // With 8-byte pointers this is 4 + 24 + 84 = 112 bytes for the holder. The rest of the sum is
    // for r1, which the journal keeps, inactive, to bring back on undo.
    const int holderState = (4 + 3 * int(sizeof(void*))) + 7 * 12;
    EXPECT_EQ(m.memoryUsage() - start, holderState + 24 + r1->txnSize());
    EXPECT_FALSE(r1->isTxnActive());

    // Steps 4 and 5.
    EXPECT_FALSE(m.commit());
    vn::Reference<akTXN::State> s1 = m.commit();
    ASSERT_TRUE(s1);
    const int changed = m.memoryUsage();

    // Step 6: undo.
    ev.reset();
    m.gotoState(s0);
    EXPECT_EQ(ev.types, full());
    EXPECT_EQ(ev.valuesAtChange, std::vector<const akPLST::Item*>{i1.get()});
    EXPECT_EQ(ep.restored, 1);
    EXPECT_TRUE(ep.types.empty());
    EXPECT_EQ(p->value().get(), i1.get());
    EXPECT_EQ(v->value().get(), i1.get());
    // The same record object returns, not a new one with the same item.
    EXPECT_EQ(h->valueRecord(), r1);
    // Undo and redo exchange the saved and the live state, so memory use stays at the committed
    // amount.
    EXPECT_EQ(m.memoryUsage(), changed);

    // Step 7: redo.
    ev.reset();
    m.gotoState(s1);
    EXPECT_EQ(ev.types, full());
    EXPECT_EQ(ep.restored, 2);
    EXPECT_EQ(v->value().get(), i2.get());
    EXPECT_EQ(m.memoryUsage(), changed);

    // Step 8: a second change, rolled back.
    ev.reset();
    m.beginTransaction();
    p->setValue(i3);
    EXPECT_EQ(ev.types, full());
    ev.reset();
    m.rollback();
    EXPECT_EQ(ev.types, full());
    // Undo, redo and rollback each send the restored signal once, which makes three.
    EXPECT_EQ(ep.restored, 3);
    EXPECT_TRUE(ep.types.empty());
    EXPECT_EQ(v->value().get(), i2.get());
    EXPECT_EQ(p->value().get(), i2.get());
    EXPECT_EQ(m.currentState(), s1);
    EXPECT_EQ(m.memoryUsage(), changed);
    EXPECT_FALSE(m.isTransactionOpen());
}

// A twin record that undo brings back must not reach a view freed later.
TEST(TxdProperty, UndoneDeletionThenDroppedViewIsSafe) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    ConstItemRef i1 = number(1);
    p->setValue(i1);
    PropertyRef view = createUnTxdView(p);
    TxdProperty* raw = txd(p);
    vn::Reference<akTXN::State> s0 = m.currentState();

    m.beginTransaction();
    p = nullptr;  // the holder goes with its last member, untying the view
    vn::Reference<akTXN::State> s1 = m.commit();
    m.gotoState(s0);
    // Undo revives the property without a reference for the test, so one is taken again through
    // the kept pointer.
    p = raw;

    // The restored twin ties the pair again: the view reaches the property.
    ConstItemRef i2 = number(2);
    view->setValue(i2);
    EXPECT_EQ(p->value().get(), i2.get());

    // The twin tie restored by undo has to be undone here too, or the next write would go to a
    // freed view.
    view = nullptr;
    ConstItemRef i3 = number(3);
    EXPECT_TRUE(p->setValue(i3));
    EXPECT_EQ(p->value().get(), i3.get());
    EXPECT_FALSE(holderOf(p)->untxdTwin());
    (void)s1;
}

// Values written again and again inside open levels, with nested levels
// committed, reverted or rolled back: the property, its view and every undo
// step agree with a model of the levels (seeded).
TEST(TxdProperty, RepeatedWritesAcrossNestedLevelsMatchAModel) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        akTXN::Manager m;
        // Keeps the pair and its tie out of the journal, so even the starting state has both.
        m.setEnabled(false);
        PropertyRef p = createTxdProperty(m, "p");
        PropertyRef view = createUnTxdView(p);
        m.setEnabled(true);
        std::mt19937 rng(seed);
        // Keeps the items alive, so the raw pointers in the model stay valid and no address is
        // used twice.
        std::vector<ConstItemRef> written;
        const akPLST::Item* current = nullptr;
        std::vector<const akPLST::Item*> levelStarts;
        std::vector<std::pair<vn::Reference<akTXN::State>, const akPLST::Item*>> states{
            {m.currentState(), nullptr}};
        for (int step = 0; step < 300; ++step) {
            const unsigned op = rng() % 10;
            // With no level open the step always begins one; at three levels 0 and 1 become
            // writes. Odd writes go through the view and even ones through the property.
            if (levelStarts.empty() || (op < 2 && levelStarts.size() < 3)) {
                m.beginTransaction();
                levelStarts.push_back(current);
            } else if (op < 6) {
                written.push_back(number(step));
                ConstItemRef item = written.back();
                (op % 2 ? view : p)->setValue(item);
                current = item.get();
            } else if (op == 6) {
                m.revert();
                // The level stays open, so its starting value is kept for another revert; rollback
                // below drops it.
                current = levelStarts.back();
            } else if (op == 7) {
                m.rollback();
                current = levelStarts.back();
                levelStarts.pop_back();
            } else {
                // Popped first, so an empty stack means that this commit closes the outermost
                // level and returns a state to remember.
                levelStarts.pop_back();
                vn::Reference<akTXN::State> s = m.commit();
                if (levelStarts.empty() && s) states.push_back({s, current});
            }
            ASSERT_EQ(p->value().get(), current) << "step " << step;
            ASSERT_EQ(view->value().get(), current) << "step " << step;
        }
        // Levels left open would make gotoState refuse, so they are committed first.
        while (!levelStarts.empty()) {
            levelStarts.pop_back();
            vn::Reference<akTXN::State> s = m.commit();
            if (levelStarts.empty() && s) states.push_back({s, current});
        }
        // A random order lets the jumps span several steps, both back and forward.
        std::shuffle(states.begin(), states.end(), rng);
        for (const auto& [state, value] : states) {
            m.gotoState(state);
            EXPECT_EQ(p->value().get(), value);
            EXPECT_EQ(view->value().get(), value);
        }
    }
}
