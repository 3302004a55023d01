// The planning search against plain references written here: an
// exhaustive search over every order of every option under the same
// evaluation rules, and a brute-force peeling of terminal relations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>

#include "PlanningSupport.h"

using namespace history_test;

namespace {

// Seeded graphs: 2–8 relations over 2–12 keys, 1–3 functions each, random
// input groups, lock groups and hierarchy pairs; cycles come for free.
class Generator {
public:
    explicit Generator(unsigned seed) : mRandom(seed) {}

    int below(int n) { return int(mRandom() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }

    std::vector<int> subset(int n, int percent) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            if (chance(percent)) out.push_back(i);
        return out;
    }

    Graph graphOf() {
        const int keys = 2 + below(11), relations = 2 + below(7);
        std::vector<RelationSpec> specs;
        std::set<int> used;
        for (int r = 0; r < relations; ++r) {
            RelationSpec spec;
            const int n = 1 + below(std::min(keys, 4));
            for (int i = 0; i < n; ++i) spec.keys.push_back(below(keys));
            for (int f = 0, count = 1 + below(3); f < count; ++f) {
                FunctionSpec fs;
                fs.inputs = subset(n, 50);
                fs.outputs = subset(n, 40);
                for (int g = below(3); g > 0; --g) fs.inputGroups.push_back(subset(n, 50));
                fs.protectsLocked = chance(20);
                spec.functions.push_back(fs);
            }
            if (chance(30)) {
                std::vector<int> lock;
                for (int i = 0, m = 1 + below(3); i < m; ++i) lock.push_back(below(keys));
                spec.lockGroups.push_back(lock);
            }
            spec.noFunctionOK = chance(30);
            used.insert(spec.keys.begin(), spec.keys.end());
            specs.push_back(spec);
        }
        std::map<int, int> states;
        std::vector<int> usedKeys(used.begin(), used.end());
        for (int k : usedKeys)
            if (chance(15)) states[k] = chance(50) ? 2 : 1;
        states[usedKeys[size_t(below(int(usedKeys.size())))]] = 2;
        std::vector<std::pair<int, int>> pairs;
        for (int i = below(3); i > 0; --i) pairs.emplace_back(below(keys), below(keys));
        return graph(specs, states, pairs);
    }

private:
    std::mt19937 mRandom;
};

const akHST::RelationDescription& described(akHST::Manager& m, akHST::Relation* r) {
    return *m.getEditor(r)->description;
}

bool meets(const akHST::Bits& a, const akHST::Bits& b) {
    for (int i = 0; i < a.size() && i < b.size(); ++i)
        if (a.get(i) && b.get(i)) return true;
    return false;
}

// Every order of every option: the cheapest complete sequence.
struct Exhaustive {
    akHST::Manager& manager;
    std::uint32_t best = 0xffffffffu;
    bool found = false;
    long nodes = 0;

    void record(std::uint32_t cost) {
        if (cost > 2147483647u) return;
        found = true;
        best = std::min(best, cost);
    }

    void run(const akHST::KeyState& k, const std::vector<akHST::Relation*>& candidates, std::uint32_t cost) {
        ++nodes;
        std::vector<akHST::Relation*> satisfied;
        std::vector<std::pair<akHST::Relation*, akHST::Evaluation>> options;
        bool affected = false, stuck = false;
        for (akHST::Relation* r : candidates) {
            if (!meets(described(manager, r).allKeys, k.modified)) continue;
            affected = true;
            akHST::Evaluation e;
            const int kind = akHST::evaluateRelation(*manager.getEditor(r), k, k.modified, e);
            if (kind == 1) satisfied.push_back(r);
            if (kind == 2) options.emplace_back(r, e);
            if (kind == 0) stuck = true;
        }
        if (!affected) return record(cost);
        if (options.empty()) {
            if (!stuck) record(cost);
            return;
        }
        for (const auto& [r, e] : options) {
            std::vector<akHST::Relation*> rest;
            for (akHST::Relation* c : candidates)
                if (c != r && std::find(satisfied.begin(), satisfied.end(), c) == satisfied.end())
                    rest.push_back(c);
            akHST::EditorBase& editor = *manager.getEditor(r);
            akHST::KeyState next;
            akHST::KeyState::after(k, editor, *editor.description->functions[e.functionIndex], next);
            run(next, rest, akHST::addPenalty(cost, e.penalty));
        }
    }
};

// Terminal layers by brute force: a key is private while at most one
// remaining relation of the manager uses it (and one did at the start).
std::vector<std::set<int>> peel(Planned& p, const akHST::AnalysisState& start,
                                std::vector<akHST::Relation*> candidates) {
    const vn::vector<int>& keys = start.keys;
    std::map<int, int> initial, users;
    for (int k : keys) initial[k] = users[k] = p.manager->relationCount(k);
    std::vector<std::set<int>> layers;
    for (;;) {
        akHST::Bits priv(keys.size());
        for (int i = 0; i < keys.size(); ++i) priv.set(i, initial[keys[i]] >= 1 && users[keys[i]] <= 1);
        std::set<int> layer;
        for (akHST::Relation* r : candidates) {
            const akHST::RelationDescription& d = described(*p.manager, r);
            bool mine = false, touchesModified = false;
            for (int i = 0; i < keys.size(); ++i)
                if (d.allKeys.get(i) && priv.get(i)) {
                    mine = true;
                    touchesModified |= start.keyState.modified.get(i) != 0;
                }
            if (!mine || touchesModified) continue;
            int terminal = -1, count = 0;
            for (int f = 0; f < d.functions.size(); ++f) {
                const akHST::Function& fn = *d.functions[f];
                bool ok = fn.outputs.numBitsSet() > 0;
                for (int i = 0; i < keys.size(); ++i)
                    if (fn.outputs.get(i) && !(priv.get(i) && start.keyState.unlocked.get(i))) ok = false;
                for (const auto& g : fn.inputGroups) {
                    bool inside = true;
                    for (int i = 0; i < keys.size(); ++i)
                        if (g->bits.get(i) && !(priv.get(i) && start.keyState.unlocked.get(i)))
                            inside = false;
                    if (inside) ok = false;
                }
                if (ok) {
                    terminal = f;
                    ++count;
                }
            }
            if (count != 1) continue;
            bool everyOtherReads = true;
            for (int f = 0; f < d.functions.size(); ++f)
                if (f != terminal && !meets(d.functions[f]->inputs, d.functions[terminal]->outputs))
                    everyOtherReads = false;
            if (everyOtherReads) layer.insert(p.indexOf(r));
        }
        layers.push_back(layer);
        if (layer.empty()) return layers;
        for (int index : layer) {
            akHST::Relation* r = p.relation(index);
            candidates.erase(std::find(candidates.begin(), candidates.end(), r));
            vn::vector<int> sorted;
            r->sortedKeys(sorted);
            for (int k : sorted) --users[k];
        }
    }
}

}  // namespace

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
