// The planning search against its plain references (PlanningOracle.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>

#include "PlanningOracle.h"

using namespace history_test;

TEST(HistoryPlanningOracle, SeededGraphsMatchTheExhaustiveSearch) {
    int complete = 0, fallbacks = 0, exact = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        Generator gen(seed);
        Planned p(gen.graphOf());

        // The brute-force peeling starts from every described candidate.
        akHST::AnalysisState peeled(p.manager.get());
        akHST::TerminalLayers layers;
        std::vector<akHST::Relation*> all;
        for (akHST::Manager::RelationIterator it(*p.manager); !it.atEnd(); ++it) all.push_back(*it);
        peeled.prepare(layers);
        std::vector<std::set<int>> found;
        for (const auto& layer : layers) {
            std::set<int> in;
            for (const auto& call : layer) in.insert(p.indexOf(call->relation));
            found.push_back(in);
        }
        EXPECT_EQ(found, peel(p, peeled, all));
        std::vector<akHST::Relation*> candidates;
        for (akHST::Relation* r : peeled.relations) candidates.push_back(r);

        Analysis a(p);
        a.run();
        Exhaustive reference{*p.manager};
        reference.run(peeled.keyState, candidates, 0);

        // Options taken alone and commuting options skipped cut orders the
        // rules deem equivalent, which may lose the cheapest one; a run
        // without them must find exactly the exhaustive minimum.
        const bool pruned = a.analysis.takenAlone() + a.analysis.skippedCommuting() > 0;
        const bool degraded = a.best && a.best->functionIndex < 0;
        if (!reference.found) {
            ++fallbacks;
            EXPECT_TRUE(degraded);
            continue;
        }
        if (!pruned) {
            ++exact;
            ASSERT_NE(a.best.get(), nullptr);
            EXPECT_FALSE(degraded);
        }
        if (!a.best || degraded) continue;
        ++complete;

        // Replaying the sequence: each call fits where it stands at its
        // planned penalty, the cost is never below the minimum, and no
        // candidate is left meeting a modified key, other than relations
        // satisfied without a call on the way.
        std::vector<const akHST::FunctionCall*> calls;
        for (const akHST::FunctionCall* c = a.best.get(); c && c->parent; c = c->parent.get())
            calls.insert(calls.begin(), c);
        akHST::KeyState k;
        k.assign(peeled.keyState);
        std::set<akHST::Relation*> left(candidates.begin(), candidates.end()), satisfied;
        auto noteSatisfied = [&] {
            for (akHST::Relation* r : left) {
                akHST::Evaluation e;
                if (meets(described(*p.manager, r).allKeys, k.modified) &&
                    akHST::evaluateRelation(*p.manager->getEditor(r), k, k.modified, e) == 1)
                    satisfied.insert(r);
            }
        };
        std::uint32_t cost = 0;
        for (const akHST::FunctionCall* c : calls) {
            noteSatisfied();
            akHST::Evaluation e;
            EXPECT_EQ(akHST::evaluateRelation(*c->editor, k, k.modified, e), 2);
            EXPECT_EQ(e.functionIndex, c->functionIndex);
            EXPECT_EQ(e.penalty, std::uint32_t(c->penalty));
            cost = akHST::addPenalty(cost, std::uint32_t(c->penalty));
            akHST::KeyState next;
            akHST::KeyState::after(k, *c->editor, *c->function(), next);
            k.assign(next);
            left.erase(c->relation);
        }
        noteSatisfied();
        for (akHST::Relation* r : left)
            EXPECT_TRUE(!meets(described(*p.manager, r).allKeys, k.modified) || satisfied.count(r))
                << p.indexOf(r);
        if (pruned)
            EXPECT_GE(cost, reference.best);
        else
            EXPECT_EQ(cost, reference.best);
        EXPECT_LE(a.analysis.nodes(), reference.nodes);
    }
    // The seeds reach both outcomes.
    EXPECT_GT(complete, 20);
    EXPECT_GT(fallbacks, 5);
    EXPECT_GT(exact, 20);
    std::printf("%d complete, %d exact, %d without a complete sequence\n", complete, exact, fallbacks);
}
