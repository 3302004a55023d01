/*
 * Gives the planning tests random problems and slow but simple answers to compare with. Generator
 * turns a seed into a Graph, from which a Planned manager is built. Exhaustive then walks the
 * orders of applicable relations recursively, using the planner's own evaluateRelation() and
 * KeyState::after(), so it checks the search and not those rules. peel() recomputes the terminal
 * layers from relation counts and function bits alone. Both read editor descriptions, which must
 * have been prepared beforehand.
 */
#pragma once

// Plain references for the planning search, shared by its tests and its
// benchmark: seeded relation graphs, an exhaustive search over every order
// of every option under the same evaluation rules, and a brute-force
// peeling of terminal relations.

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>

#include "PlanningSupport.h"

namespace history_test {

// Seeded graphs: 2–8 relations over 2–12 keys, 1–3 functions each, random
// input groups, lock groups and hierarchy pairs; cycles come for free.
class Generator {
public:
    // relations: a fixed count, or 0 for 2–8.
    explicit Generator(unsigned seed, int relations = 0) : mRandom(seed), mRelations(relations) {}

    // Gives 0 to n - 1; n must be positive, since it is the divisor. Each call advances the one
    // random stream, so adding or moving a draw changes the graphs of existing seeds.
    int below(int n) { return int(mRandom() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Returns ascending positions without duplicates, and possibly none at all.
    std::vector<int> subset(int n, int percent) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            if (chance(percent)) out.push_back(i);
        return out;
    }

    Graph graphOf() {
        const int keys = 2 + below(11), relations = mRelations > 0 ? mRelations : 2 + below(7);
        std::vector<RelationSpec> specs;
        std::set<int> used;
        for (int r = 0; r < relations; ++r) {
            RelationSpec spec;
            const int n = 1 + below(std::min(keys, 4));
            // Keys are drawn independently, so one relation may name the same key twice.
            for (int i = 0; i < n; ++i) spec.keys.push_back(below(keys));
            for (int f = 0, count = 1 + below(3); f < count; ++f) {
                FunctionSpec fs;
                // Inputs, outputs and input groups are positions in spec.keys, below n, whereas
                // the lock groups further down hold keys and may name ones the relation does not
                // use.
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
        // Puts at least one used key into state 2 in each graph, overriding an earlier draw. The
        // list cannot be empty, because each relation has at least one key.
        states[usedKeys[size_t(below(int(usedKeys.size())))]] = 2;
        std::vector<std::pair<int, int>> pairs;
        for (int i = below(3); i > 0; --i) pairs.emplace_back(below(keys), below(keys));
        return graph(specs, states, pairs);
    }

private:
    std::mt19937 mRandom;
    int mRelations;
};

inline const akHST::RelationDescription& described(akHST::Manager& m, akHST::Relation* r) {
    return *m.getEditor(r)->description;
}

// Positions beyond the shorter operand count as unset, so sets of different sizes can be compared
// and an empty one meets nothing.
inline bool meets(const akHST::Bits& a, const akHST::Bits& b) {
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
        // A sum above the largest int does not count as a sequence: 2147483647 is recorded,
        // 2147483648 is dropped and leaves found unchanged.
        if (cost > 2147483647u) return;
        found = true;
        best = std::min(best, cost);
    }

    // Tries each applicable relation as the next step. With A satisfied, B and C applicable and D
    // stuck, it recurses into B with {C, D} left and into C with {B, D} left. Each level drops at
    // least the chosen relation, so the recursion ends.
    void run(const akHST::KeyState& k, const std::vector<akHST::Relation*>& candidates, std::uint32_t cost) {
        ++nodes;
        std::vector<akHST::Relation*> satisfied;
        std::vector<std::pair<akHST::Relation*, akHST::Evaluation>> options;
        bool affected = false, stuck = false;
        for (akHST::Relation* r : candidates) {
            // Passed over for this step only; it stays among the candidates, since a later call
            // may modify one of its keys.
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
            // With no option left, the sequence is complete if the affected relations are all
            // satisfied, and a dead end if one is stuck. A stuck relation beside an option is no
            // dead end, as that option may change the keys.
            if (!stuck) record(cost);
            return;
        }
        for (const auto& [r, e] : options) {
            std::vector<akHST::Relation*> rest;
            for (akHST::Relation* c : candidates)
                if (c != r && std::find(satisfied.begin(), satisfied.end(), c) == satisfied.end())
                    rest.push_back(c);
            akHST::EditorBase& editor = *manager.getEditor(r);
            // A fresh state per option leaves k untouched, so sibling branches start from the same
            // keys.
            akHST::KeyState next;
            akHST::KeyState::after(k, editor, *editor.description->functions[e.functionIndex], next);
            run(next, rest, akHST::addPenalty(cost, e.penalty));
        }
    }
};

// Terminal layers by brute force: a key is private while at most one
// remaining relation of the manager uses it (and one did at the start).
inline std::vector<std::set<int>> peel(Planned& p, const akHST::AnalysisState& start,
                                       std::vector<akHST::Relation*> candidates) {
    const vn::vector<int>& keys = start.keys;
    std::map<int, int> initial, users;
    // Counts cover the manager's relations, not just the candidates. A key used by two becomes
    // private once one of them is peeled; a key that started with none never does.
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
                // A terminal function needs at least one output, with each output private and
                // unlocked.
                bool ok = fn.outputs.numBitsSet() > 0;
                for (int i = 0; i < keys.size(); ++i)
                    if (fn.outputs.get(i) && !(priv.get(i) && start.keyState.unlocked.get(i))) ok = false;
                // A group lying wholly inside the private, unlocked keys rules the function out.
                // An empty group does too, as nothing in it lies outside.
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
            // Two qualifying functions leave the choice open, so the relation is not terminal.
            if (count != 1) continue;
            bool everyOtherReads = true;
            for (int f = 0; f < d.functions.size(); ++f)
                if (f != terminal && !meets(d.functions[f]->inputs, d.functions[terminal]->outputs))
                    everyOtherReads = false;
            if (everyOtherReads) layer.insert(p.indexOf(r));
        }
        // Stored before the test for emptiness, so the result ends with an empty layer, as in {2},
        // {0}, {}.
        layers.push_back(layer);
        if (layer.empty()) return layers;
        // Users are lowered after the whole layer is known, so relations of one layer do not free
        // keys for each other. sortedKeys() drops duplicates, so a key named twice is lowered
        // once.
        for (int index : layer) {
            akHST::Relation* r = p.relation(index);
            candidates.erase(std::find(candidates.begin(), candidates.end(), r));
            vn::vector<int> sorted;
            r->sortedKeys(sorted);
            for (int k : sorted) --users[k];
        }
    }
}

}  // namespace history_test
