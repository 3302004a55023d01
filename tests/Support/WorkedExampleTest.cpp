/*
 * Follows one property value through a nested change, undo, redo and a rolled-back second change.
 * A Holder keeps a counted reference to a ValueRecord, which in turn keeps one to an Item, and
 * every change puts a new record in place of the old. After each step the test compares the
 * manager's records and memory use, the objects' active flags, the restore log and the view count.
 * The registry and restore log are shared by the whole process, so the test clears them before
 * relying on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "Support/akTxnManager.h"
#include "TxnTestObjects.h"

namespace worked_example_test {
namespace {

using akTXN::Bulletin;
using akTXN::Manager;
using akTXN::State;
using txntest::exists;
using txntest::restoredLog;

// A shared immutable item, like a property-list value.
struct Item : vn::ReferenceCount {
    explicit Item(int v) : value(v) {}
    int value;
};

// A value record: holds one item, no transacted members, 32 bytes.
class ValueRecord : public akTXN::RefCountedObject {
public:
    ValueRecord(Manager& m, int name, Item* payload) : RefCountedObject(m), item(payload), mName(name) {
        txntest::registry()[this] = name;
    }
    ~ValueRecord() override { txntest::registry().erase(this); }
    // Reports a fixed 32 bytes, so the memory sums in the test can name the figure.
    void onTxnGetSize(akTXN::ObjectSize& size) const override {
        size.raiseOwn(32);
        RefCountedObject::onTxnGetSize(size);
    }
    void onTxnRestored() override { restoredLog().push_back(mName); }

    // Const, so a record never changes its item; a new value needs a new record, and undo only has
    // to swap which one the holder refers to.
    const vn::Reference<Item> item;

private:
    int mName;
};

// The holder of a property's value: restores itself through a callback that
// tells the view when the item changed.
class Holder : public akTXN::Object {
public:
    // Kept clear of the record names 1 to 3, so it sorts last in the expected logs.
    enum { Name = 100 };

    explicit Holder(Manager& m) : Object(m) { txntest::registry()[this] = Name; }
    ~Holder() override { txntest::registry().erase(this); }

    void onTxnSerialize(akTXN::Serializer& s) override {
        // Passing a callback, where the plain test cells pass null, lets the holder compare its
        // item before and after a restore.
        s.beginObject(this, &Holder::restoreSelf);
        Object::onTxnSerialize(s);
        s.member(&members);
        s.member(&value);
        s.member(&twin);
        s.endObject(this);
    }
    void onTxnRestored() override { restoredLog().push_back(Name); }

    void set(Item* item, int name) {
        // Must come before the assignment, so that the manager can save the old reference.
        willModify();
        value = new ValueRecord(*manager(), name, item);
        viewHeard += 3;
    }
    Item* item() const { return value ? value->item.get() : nullptr; }

    vn::vector<void*> members;
    vn::Reference<ValueRecord> value;
    void* twin = nullptr;
    int viewHeard = 0;
    int callbacks = 0;

private:
    // Compares items rather than records. The old item is read before restore() overwrites the
    // members; going from item 2 back to item 1 adds 3 to viewHeard, while an unchanged item adds
    // nothing.
    static void restoreSelf(void* object, akTXN::Restorer& restorer) {
        Holder* h = static_cast<Holder*>(object);
        ++h->callbacks;
        Item* before = h->item();
        restorer.restore();
        if (h->item() != before) h->viewHeard += 3;  // types 0, 1 and 2
    }
};

using RecordSet = std::set<std::pair<const void*, int>>;

// Reduces a bulletin set to object and kind pairs, so comparisons ignore its order; a null set
// gives an empty result.
RecordSet recordsOf(const akTXN::BulletinSet* set) {
    RecordSet out;
    if (set)
        for (const auto& entry : *set) out.insert({entry.first, entry.second->kind()});
    return out;
}

// The test fixes which objects are restored, not in what order.
std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(WorkedExample, PropertyChangeUndoRedoAndRollback) {
    txntest::registry().clear();
    // Declared outside the block to outlive the manager, so the counts can be checked after it is
    // gone.
    vn::Reference<Item> i1(new Item(1)), i2(new Item(2)), i3(new Item(3));
    {
        Manager m;
        vn::Reference<State> s0 = m.currentState();
        // Set up with recording off, so the step later lists the holder as Modified, not Created.
        m.setEnabled(false);
        Holder* h = new Holder(m);
        int property = 0, view = 0;
        h->members.push_back(&property);
        h->twin = &view;
        h->value = new ValueRecord(m, 1, i1.get());
        // A plain pointer, since a counted one would keep the record referenced and upset the
        // checks on its active flag and count.
        ValueRecord* r1 = h->value.get();
        m.setEnabled(true);
        h->viewHeard = 0;

        // Steps 1 to 5: a full change inside a nested level, committed twice.
        m.beginTransaction();
        m.beginTransaction();
        h->set(i2.get(), 2);
        ValueRecord* r2 = h->value.get();
        EXPECT_FALSE(r1->isTxnActive());
        // With 8-byte pointers this is 28 + 84 = 112, so the total expected below is 112 + 24 + 32
        // = 168.
        const int holderState = (4 + 3 * int(sizeof(void*))) + 7 * 12;
        EXPECT_EQ(m.memoryUsage(), holderState + 24 + r1->txnSize());
        EXPECT_EQ(r1->txnSize(), 32);
        // The inner commit yields no state; only the outermost one does.
        EXPECT_FALSE(m.commit());
        vn::Reference<State> s1 = m.commit();
        ASSERT_TRUE(s1);
        EXPECT_EQ(m.currentState(), s1);
        const RecordSet expected{{h, Bulletin::Modified}, {r1, Bulletin::Deleted}, {r2, Bulletin::Created}};
        EXPECT_EQ(recordsOf(m.stepRecords(s1)), expected);
        const int afterChange = m.memoryUsage();

        // Step 6: undo.
        restoredLog().clear();
        h->viewHeard = 0;
        m.gotoState(s0);
        EXPECT_EQ(h->item(), i1.get());
        EXPECT_EQ(h->viewHeard, 3);
        EXPECT_EQ(h->callbacks, 1);
        EXPECT_EQ(sorted(restoredLog()), (std::vector<int>{1, Holder::Name}));
        EXPECT_TRUE(r1->isTxnActive());
        EXPECT_FALSE(r2->isTxnActive());
        // Nothing refers to r2 now, yet it must stay allocated because redo brings the same object
        // back.
        EXPECT_EQ(r2->refCount(), 0);
        EXPECT_EQ(m.memoryUsage(), afterChange);
        EXPECT_EQ(recordsOf(m.stepRecords(s1)), expected);

        // Step 7: redo.
        restoredLog().clear();
        h->viewHeard = 0;
        m.gotoState(s1);
        EXPECT_EQ(h->item(), i2.get());
        EXPECT_EQ(h->viewHeard, 3);
        EXPECT_EQ(sorted(restoredLog()), (std::vector<int>{2, Holder::Name}));
        EXPECT_FALSE(r1->isTxnActive());
        EXPECT_TRUE(r2->isTxnActive());
        EXPECT_EQ(m.memoryUsage(), afterChange);

        // Step 8: a second change, rolled back.
        restoredLog().clear();
        m.beginTransaction();
        h->set(i3.get(), 3);
        ValueRecord* r3 = h->value.get();
        // Kinds are relative to the open transaction: r2 was Created in the previous step and is
        // Deleted in this one.
        EXPECT_EQ(recordsOf(m.openRecords()),
                  (RecordSet{{h, Bulletin::Modified}, {r2, Bulletin::Deleted}, {r3, Bulletin::Created}}));
        // Cleared after set(), which added 3 itself, so the 3 below comes from the rollback alone.
        h->viewHeard = 0;
        m.rollback();
        EXPECT_EQ(h->item(), i2.get());
        EXPECT_EQ(h->viewHeard, 3);
        // Unlike r2 after undo, r3 is freed, as no state can lead back to it. The check looks up
        // the address without reading the object.
        EXPECT_FALSE(exists(r3));
        EXPECT_TRUE(r2->isTxnActive());
        EXPECT_EQ(sorted(restoredLog()), (std::vector<int>{2, Holder::Name}));
        EXPECT_EQ(m.currentState(), s1);
        EXPECT_EQ(m.memoryUsage(), afterChange);
        EXPECT_FALSE(m.isTransactionOpen());

        m.setEnabled(false);
        // No reference owns the holder, so the test deletes it; the states then go before the
        // manager, being declared after it.
        h->txnDelete();
    }
    EXPECT_TRUE(txntest::registry().empty());
    // One reference left, the test's own, shows that every record let go of its item.
    EXPECT_EQ(i1->referenceCount(), 1);
    EXPECT_EQ(i2->referenceCount(), 1);
}

}  // namespace
}  // namespace worked_example_test
