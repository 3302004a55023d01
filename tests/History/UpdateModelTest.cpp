// Seeded updates over random relation graphs, played by a caller that rolls
// the document back on any result but 0, each followed at random by undo
// and redo; compared with a plain model that applies the bodies that ran.

#include <gtest/gtest.h>

#include "PlanningOracle.h"
#include "Support/akTxnManager.h"

using namespace history_test;

namespace {

class Counter : public akTXN::Object {
public:
    explicit Counter(akTXN::Manager& m) : Object(m) {}
    void onTxnSerialize(akTXN::Serializer& serializer) override {
        serializer.beginObject(this, nullptr);
        Object::onTxnSerialize(serializer);
        serializer.member(&value);
        serializer.endObject(this);
    }
    void add(int n) {
        willModify();
        value += n;
    }
    int value = 0;
};

struct Snapshot {
    View view;
    std::vector<int> counters;
    bool operator==(const Snapshot&) const = default;
};

// Outcomes of bodies: mostly accepted, sometimes nothing to report, a
// degrade or an error.
int outcomeOf(Generator& g) {
    const int roll = g.below(100);
    return roll < 55 ? 1 : roll < 70 ? 2 : roll < 80 ? 0 : roll < 85 ? 5 : roll < 93 ? 3 : -1;
}

}  // namespace

TEST(HistoryUpdateModel, FiveHundredSeededUpdatesRollBackUndoAndRedo) {
    int updates = 0, failed = 0, degraded = 0, undone = 0, ran = 0;
    for (unsigned seed = 1; updates < 500; ++seed) {
        SCOPED_TRACE(seed);
        Generator gen(seed);
        Graph g = gen.graphOf();
        // Every function gets a body: it adds its relation's weight to the
        // relation's counter, passes the change on to its outputs and
        // answers a seeded outcome.
        std::vector<int> order;
        std::vector<std::unique_ptr<Counter>> counters;
        Planned* planned = nullptr;
        std::vector<std::vector<int>> outcomes(g.relations.size());
        for (std::size_t r = 0; r < g.relations.size(); ++r) {
            RelationSpec& spec = g.relations[r];
            for (FunctionSpec& f : spec.functions) {
                std::vector<int> outputs;
                for (int position : f.outputs) outputs.push_back(spec.keys[std::size_t(position)]);
                f.body = [&, r, outputs](akHST::Relation*) {
                    order.push_back(int(r));
                    counters[r]->add(int(r) + 1);
                    for (int key : outputs) {
                        auto p = planned->manager->participants.find(key);
                        if (p == planned->manager->participants.end() || p->second->state == 2) continue;
                        p->second->willModify();
                        p->second->state = 2;
                    }
                    std::vector<int>& queue = outcomes[r];
                    if (queue.empty()) return 1;
                    const int outcome = queue.back();
                    queue.pop_back();
                    return outcome;
                };
            }
            spec.canDegrade = gen.chance(50);
        }
        Planned p(g);
        planned = &p;
        akTXN::Manager& txn = p.services.txn;
        for (std::size_t r = 0; r < g.relations.size(); ++r)
            counters.push_back(std::make_unique<Counter>(txn));
        auto snapshot = [&] {
            Snapshot s{view(*p.manager), {}};
            for (const auto& c : counters) s.counters.push_back(c->value);
            return s;
        };

        for (int step = 0; step < 5 && updates < 500; ++step, ++updates) {
            // The document changes a key between updates.
            if (step > 0) {
                txn.beginTransaction();
                const auto& keys = p.manager->participants;
                auto at = keys.begin();
                for (int skip = gen.below(keys.size()); skip > 0; --skip) ++at;
                at->second->willModify();
                at->second->state = 2;
                txn.commit();
                p.manager->updatePending = true;
            }
            for (auto& queue : outcomes) {
                queue.clear();
                for (int i = 0; i < 4; ++i) queue.push_back(outcomeOf(gen));
            }
            const Snapshot before = snapshot();
            const vn::Reference<akTXN::State> beforeState = txn.currentState();
            order.clear();
            testing::internal::CaptureStderr();
            txn.beginTransaction();
            const int result = p.manager->update();
            const vn::Reference<akTXN::State> afterState = txn.commit();
            testing::internal::GetCapturedStderr();
            ran += int(order.size());
            EXPECT_FALSE(p.manager->updatePending);
            EXPECT_TRUE(p.manager->editors.empty());
            if (result != 0) {
                failed += result == 2;
                degraded += result == 1;
                txn.gotoState(beforeState);
                ASSERT_EQ(snapshot(), before) << "result " << result;
                continue;
            }
            // The plain model: the bodies that ran, in order, and every key
            // state back at 0.
            Snapshot expected = before;
            for (int r : order) expected.counters[std::size_t(r)] += r + 1;
            const Snapshot after = snapshot();
            EXPECT_EQ(after.counters, expected.counters);
            for (const auto& [key, participant] : after.view.participants)
                EXPECT_EQ(participant.first, 0) << key;
            EXPECT_EQ(after.view.relations, before.view.relations);
            if (gen.chance(50)) {
                ++undone;
                txn.gotoState(beforeState);
                ASSERT_EQ(snapshot(), before);
                txn.gotoState(afterState);
                ASSERT_EQ(snapshot(), after);
            }
        }
        counters.clear();
    }
    // The seeds reach every road.
    EXPECT_GT(failed, 10);
    EXPECT_GT(degraded, 10);
    EXPECT_GT(undone, 50);
    EXPECT_GT(ran, 200);
}
