/*
 * Runs seeded random transactions against a real manager and a plain map model side by side, and
 * compares the two after each operation. One step changes both sides: begin copies the working
 * values onto a stack, revert and rollback copy them back, and an outermost commit stores them
 * beside the returned state for a later jump. The registry of test objects is shared between runs,
 * so it is cleared before a run and must be empty once the run and its manager are gone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Support/akTxnManager.h"
#include "TxnTestObjects.h"

namespace transaction_model_test {
namespace {

using akTXN::Manager;
using akTXN::State;
using txntest::Cell;
using txntest::RefCell;

using Snapshot = std::map<int, int>;  // live object -> value

// step() sets exactly one of the two pointers; with cell null the accessors use ref unchecked, so
// an empty entry must not be asked for its value.
struct Entry {
    Cell* cell = nullptr;
    RefCell* ref = nullptr;
    bool testHolds = false;  // the test keeps one reference to ref

    akTXN::Object* object() const { return cell ? static_cast<akTXN::Object*>(cell) : ref; }
    int value() const { return cell ? cell->value : ref->value; }
    void set(int v) { cell ? cell->set(v) : ref->set(v); }
};

struct HeldState {
    vn::Reference<State> ref;
    Snapshot values;
};

// Random operations on a manager beside a model that keeps the values of
// every live object per open level and per held history state.
class ModelRun {
public:
    // Holding the starting state with no values gives gotoState a target from before the first
    // object.
    explicit ModelRun(std::uint32_t seed) : mRandom(seed) { mHeld.push_back({mManager.currentState(), {}}); }

    void run(int operations) {
        // HasFailure() covers the whole test, so a failed seed also keeps the later seeds from
        // running operations.
        for (int i = 0; i < operations && !::testing::Test::HasFailure(); ++i) {
            const std::string op = step();
            check(op, i);
        }
        finish();
    }

private:
    // Yields 0 to n - 1; n must be above zero.
    int pick(int n) { return int(mRandom() % std::uint32_t(n)); }
    bool open() const { return !mLevels.empty(); }

    int randomLive() {
        auto it = mWorking.begin();
        std::advance(it, pick(int(mWorking.size())));
        return it->first;
    }

    std::string step() {
        // The limits are cumulative, and a roll whose condition fails tries the branches below.
        // With no level open, a roll of 200 passes over commit through delete and becomes a goto.
        const int roll = pick(1000);
        if (roll < 110) {
            mManager.beginTransaction();
            mLevels.push_back(mWorking);
            return "begin";
        }
        if (roll < 230 && open()) {
            // An inner commit only merges into the level around it, so it returns no state and
            // nothing is held.
            if (mLevels.size() > 1) {
                EXPECT_FALSE(mManager.commit());
            } else {
                vn::Reference<State> s = mManager.commit();
                EXPECT_TRUE(s);
                mHeld.push_back({s, mWorking});
            }
            mLevels.pop_back();
            return "commit";
        }
        if (roll < 260 && open()) {
            mWorking = mLevels.back();
            mManager.revert();
            return "revert";
        }
        if (roll < 300 && open()) {
            mWorking = mLevels.back();
            mLevels.pop_back();
            mManager.rollback();
            return "rollback";
        }
        if (roll < 450 && open()) {
            const int id = mNextId++;
            const int value = pick(1000);
            Entry e;
            if (pick(2)) {
                e.cell = new Cell(mManager, id, value);
            } else {
                e.ref = new RefCell(mManager, id, value);
                e.ref->retain();
                e.testHolds = true;
            }
            mObjects[id] = e;
            mWorking[id] = value;
            return "create";
        }
        if (roll < 700 && open() && !mWorking.empty()) {
            const int id = randomLive();
            const int value = pick(1000);
            mObjects[id].set(value);
            mWorking[id] = value;
            return "modify";
        }
        if (roll < 800 && open() && !mWorking.empty()) {
            const int id = randomLive();
            Entry& e = mObjects[id];
            // After an undo revives the object the test no longer has its reference, so the next
            // removal goes through txnDelete().
            if (e.testHolds) {
                e.testHolds = false;
                e.ref->release();
                mWorking.erase(id);
                return "release object";
            }
            e.object()->txnDelete();
            mWorking.erase(id);
            return "delete";
        }
        if (roll < 900 && !open() && !mHeld.empty()) {
            const HeldState& target = mHeld[std::size_t(pick(int(mHeld.size())))];
            mManager.gotoState(target.ref);
            mWorking = target.values;
            return "goto";
        }
        // One held state is left over, so a goto never lacks a target.
        if (roll < 997 && mHeld.size() > 1) {
            mHeld.erase(mHeld.begin() + pick(int(mHeld.size())));
            return "release state";
        }
        if (roll >= 997) {
            mManager.clear();
            mLevels.clear();
            mHeld.clear();
            // The objects live on with their values, so the new current state is paired with
            // mWorking as it stands.
            mHeld.push_back({mManager.currentState(), mWorking});
            EXPECT_EQ(mManager.memoryUsage(), 0);
            return "clear";
        }
        return "none";
    }

    void check(const std::string& op, int index) {
        ASSERT_GE(mManager.memoryUsage(), 0) << op << " #" << index;
        ASSERT_EQ(mManager.isTransactionOpen(), open()) << op << " #" << index;
        for (auto it = mObjects.begin(); it != mObjects.end();) {
            const int id = it->first;
            const Entry& e = it->second;
            // A freed address can be reused by a newer object, so the id has to match too; asking
            // count() first keeps [] from inserting an entry.
            const bool present =
                txntest::registry().count(e.object()) && txntest::registry()[e.object()] == id;
            auto live = mWorking.find(id);
            if (live != mWorking.end()) {
                ASSERT_TRUE(present) << "object " << id << " freed while live, after " << op << " #" << index;
                ASSERT_TRUE(e.object()->isTxnActive()) << "object " << id << " after " << op << " #" << index;
                ASSERT_EQ(e.value(), live->second) << "object " << id << " after " << op << " #" << index;
            } else if (present) {
                // An undone or deleted object may still exist for the history, but then it must be
                // inactive.
                ASSERT_FALSE(e.object()->isTxnActive())
                    << "object " << id << " after " << op << " #" << index;
            }
            if (!present)
                it = mObjects.erase(it);
            else
                ++it;
        }
    }

    void finish() {
        // History goes first so that memory use can drop to zero; with the manager then off, the
        // deletions below destroy at once and journal nothing.
        mHeld.clear();
        mManager.clear();
        EXPECT_EQ(mManager.memoryUsage(), 0);
        mManager.setEnabled(false);
        for (auto& [id, e] : mObjects) {
            const bool present =
                txntest::registry().count(e.object()) && txntest::registry()[e.object()] == id;
            if (!present) continue;
            if (e.testHolds)
                e.ref->release();
            else if (e.object()->isTxnActive())
                e.object()->txnDelete();
        }
    }

    std::mt19937 mRandom;
    Manager mManager;
    Snapshot mWorking;
    std::vector<Snapshot> mLevels;  // values at each open level's start
    // Declared after mManager, so these references are released before the manager is destroyed.
    std::vector<HeldState> mHeld;
    std::map<int, Entry> mObjects;
    int mNextId = 1;
};

TEST(TransactionModel, RandomOperationsAgreeWithTheModel) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        txntest::registry().clear();
        {
            ModelRun run(seed);
            run.run(10000);
        }
        EXPECT_TRUE(txntest::registry().empty())
            << txntest::registry().size() << " objects outlived the manager";
    }
}

}  // namespace
}  // namespace transaction_model_test
