/*
 * Checks how an object's members are turned into records and bytes, how they are read back, and
 * how the Writer buffer and the optional checksum table behave. Small test objects serialize one
 * member or none; saveState gives a Serialization that a test inspects, restores and deletes.
 * Objects are created and deleted with the manager disabled, and it is enabled only where a test
 * commits or moves between states.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Support/akTxnManager.h"
#include "TxnTestObjects.h"

namespace saved_state_test {
namespace {

using akTXN::Manager;
using akTXN::Record;
using akTXN::State;

class Memberless : public akTXN::Object {
public:
    explicit Memberless(Manager& m) : Object(m) {}
    void onTxnRead() override { ++reads; }
    int reads = 0;
};

template <class T>
class Holder : public akTXN::Object {
public:
    explicit Holder(Manager& m) : Object(m) {}
    // The begin and end calls must enclose the base class part and the member, so that both belong
    // to this object's records.
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        Object::onTxnSerialize(s);
        s.member(&value);
        s.endObject(this);
    }
    T value{};
};

TEST(SavedState, MemberlessObjectSavesTwoRecords) {
    Manager m;
    m.setEnabled(false);
    Memberless* o = new Memberless(m);
    akTXN::Serialization* state = m.saveState(o);
    // Without an override of onTxnSerialize, the object yields only the bracketing records and no
    // data bytes.
    EXPECT_EQ(state->records().size(), 2);
    EXPECT_EQ(state->records()[0].kind, Record::Begin);
    EXPECT_EQ(state->records()[1].kind, Record::End);
    EXPECT_EQ(state->size(), 0);
    EXPECT_EQ(m.memoryUsage(), 24);
    m.restoreState(o, state);
    EXPECT_EQ(o->reads, 1);
    delete state;
    EXPECT_EQ(m.memoryUsage(), 0);
    o->txnDelete();
}

TEST(SavedState, MemberForms) {
    Manager m;
    m.setEnabled(false);
    struct Case {
        const char* name;
        akTXN::Object* object;
        int bytes;
        const char* data;  // expected bytes after any int header, or null
    };
    auto* emptyNarrow = new Holder<vnString::CString>(m);
    auto* emptyWide = new Holder<vnString::IString>(m);
    auto* narrow = new Holder<vnString::CString>(m);
    narrow->value = "abc";
    auto* list = new Holder<vn::vector<int>>(m);
    list->value.push_back(7);
    list->value.push_back(8);
    // Sizes include a 4-byte int header: "abc" takes 4 + 3 = 7 bytes, and two ints after a count
    // take 4 + 2 * 4 = 12.
    const Case cases[] = {
        {"empty CString: length 0 only", emptyNarrow, 4, nullptr},
        {"empty IString: count 1 and a zero byte", emptyWide, 5, ""},
        {"CString: length and bytes, no terminator", narrow, 7, "abc"},
        {"vector: count then elements", list, 12, nullptr},
    };
    for (const Case& c : cases) {
        akTXN::Serialization* state = m.saveState(c.object);
        EXPECT_EQ(state->size(), c.bytes) << c.name;
        int header = -1;
        std::memcpy(&header, state->data(), sizeof header);
        if (c.data) {
            // The wide string counts its closing zero byte and the narrow one does not, hence the
            // extra 1.
            EXPECT_EQ(header, int(std::strlen(c.data)) + (c.object == emptyWide ? 1 : 0)) << c.name;
            EXPECT_EQ(std::memcmp(state->data() + 4, c.data, std::size_t(c.bytes - 4)), 0) << c.name;
        }
        delete state;
        c.object->txnDelete();
    }
}

// Restoring assigns a pointer the member already has. Releasing it first would take the count from
// 1 to 0 and destroy the object before it could be retained.
TEST(SavedState, ReferenceMemberRetainsBeforeReleasing) {
    Manager m;
    m.setEnabled(false);
    using Value = akTXN::ImmutableValue<int>;
    auto* h = new Holder<vn::Reference<Value>>(m);
    h->value = Value::create(m, 5);
    txntest::registry()[h->value.get()] = 1;
    Value* held = h->value.get();
    akTXN::Serialization* same = m.saveState(h);
    m.restoreState(h, same);  // the member already holds the object: a count of 1 must survive
    EXPECT_EQ(h->value.get(), held);
    EXPECT_EQ(held->refCount(), 1);
    EXPECT_EQ(held->value(), 5);
    delete same;
    txntest::registry().erase(held);
    h->txnDelete();
}

TEST(SavedState, WriterDoublesToFit) {
    akTXN::Writer w;
    EXPECT_EQ(w.capacity(), 1024);
    char bytes[2100];
    std::memset(bytes, 'x', sizeof bytes);
    w.write(bytes, 10);
    w.write(bytes, 2090);  // 2100 used: doubles twice
    EXPECT_EQ(w.capacity(), 4096);
    akTXN::Writer once;
    // 2000 bytes fit after one doubling, from 1024 to 2048; size reports what was written, not the
    // capacity.
    once.write(bytes, 2000);
    EXPECT_EQ(once.capacity(), 2048);
    EXPECT_EQ(once.size(), 2000);
    delete[] once.take();
}

TEST(SavedState, WriterTakesNewBytesAfterHandingOverItsBuffer) {
    akTXN::Writer w;
    w.write("ab", 2);
    delete[] w.take();
    w.write("cde", 3);  // looped for ever on a zero capacity
    EXPECT_EQ(w.size(), 3);
    char* bytes = w.take();
    EXPECT_EQ(std::string(bytes, 3), "cde");
    delete[] bytes;
}

TEST(SavedState, WideTextSurvivesUndoAndRedo) {
    Manager m;
    // Taken before h exists. h is created with the manager disabled, so going back to s0 undoes
    // only the later change of text, not the object.
    vn::Reference<State> s0 = m.currentState();
    m.setEnabled(false);
    auto* h = new Holder<vnString::IString>(m);
    h->value = vnString::IString(L"K\u00fcche-\u03a9");
    m.setEnabled(true);
    m.beginTransaction();
    // Has to come before the assignment, while the old text is still there to save.
    h->willModify();
    h->value = vnString::IString(L"\u00e9t\u00e9 \u2603");
    vn::Reference<State> s1 = m.commit();
    m.gotoState(s0);
    EXPECT_EQ(std::wcscmp(h->value.c_str(), L"K\u00fcche-\u03a9"), 0);
    m.gotoState(s1);
    EXPECT_EQ(std::wcscmp(h->value.c_str(), L"\u00e9t\u00e9 \u2603"), 0);
    m.setEnabled(false);
    h->txnDelete();
}

TEST(Checksums, TableFollowsTheVariable) {
    unsetenv("AK_TXN_CHECKSUM");
    {
        Manager m;
        EXPECT_EQ(m.checksums(), nullptr);
    }
    setenv("AK_TXN_CHECKSUM", "", 1);
    Manager m;
    // The table stays although the variable is gone, so its use is settled by the time the Manager
    // is constructed.
    unsetenv("AK_TXN_CHECKSUM");
    ASSERT_NE(m.checksums(), nullptr);
    vn::Reference<State> s0 = m.currentState();
    m.setEnabled(false);
    txntest::Cell* kept = new txntest::Cell(m, 1, 3);
    txntest::Cell* passing = new txntest::Cell(m, 2);
    passing->txnDelete();
    EXPECT_EQ(m.checksums()->table().size(), 1u);
    m.setEnabled(true);
    m.beginTransaction();
    // The mark follows the transaction: beginTransaction sets it, changing the cell clears it,
    // commit sets it again with a new checksum, and gotoState clears it.
    EXPECT_TRUE(m.checksums()->table().at(kept).marked);
    const int hash = m.checksums()->table().at(kept).checksum;
    EXPECT_NE(hash, 0);
    kept->set(4);
    EXPECT_FALSE(m.checksums()->table().at(kept).marked);
    m.commit();
    EXPECT_TRUE(m.checksums()->table().at(kept).marked);
    EXPECT_NE(m.checksums()->table().at(kept).checksum, hash);
    m.gotoState(s0);
    EXPECT_FALSE(m.checksums()->table().at(kept).marked);
    m.setEnabled(false);
    kept->txnDelete();
    EXPECT_TRUE(m.checksums()->table().empty());
}

}  // namespace
}  // namespace saved_state_test
