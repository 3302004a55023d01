// Terminal relations: relations with exactly one function that writes only
// unlocked keys no other candidate uses. Removing a layer of them leaves
// further keys private, which lets the next layer be found.

#include <algorithm>
#include <vector>

#include "Document/History/akHSTAnalysis.h"
#include "Document/History/akHSTBitOps.h"
#include "Document/History/akHSTManager.h"
#include "Support/akDebug.h"

namespace akHST {

using bitops::at;

namespace {

// isTerminalFunction with m given word by word over n bits.
template <class M>
bool terminalIn(const Function& f, int n, M m) {
    if (f.outputs.numBits != n || !bitops::any(n, [&](int w) { return at(f.outputs, w); })) return false;
    if (bitops::any(n, [&](int w) { return at(f.outputs, w) & ~m(w); })) return false;
    for (const vn::Reference<KeyGroup>& g : f.inputGroups) {
        if (!g || g->bits.numBits != n) continue;
        if (!bitops::any(n, [&](int w) { return at(g->bits, w) & ~m(w); })) return false;
    }
    return true;
}

}  // namespace

bool isTerminalFunction(const Function& f, const Bits& m) {
    return terminalIn(f, m.numBits, [&](int w) { return at(m, w); });
}

int terminalFunction(const EditorBase& editor, const Bits& unlocked, const Bits& terminalKeys) {
    const RelationDescription* d = editor.description;
    if (!d) return -1;
    const int n = unlocked.numBits;
    auto m = [&](int w) { return at(unlocked, w) & at(terminalKeys, w); };
    int found = -1;
    for (int i = 0; i < d->functions.size(); ++i) {
        const Function* f = d->functions[i].get();
        if (!f || !terminalIn(*f, n, m)) continue;
        if (found >= 0) return -1;
        found = i;
    }
    if (found < 0) return -1;
    // Every other function must read something the terminal one writes.
    const Bits& outputs = d->functions[found]->outputs;
    int readers = 0;
    for (int i = 0; i < d->functions.size(); ++i) {
        const Function* g = d->functions[i].get();
        if (i != found && g && bitops::meets(g->inputs, outputs)) ++readers;
    }
    return readers == d->functions.size() - 1 ? found : -1;
}

void retireTerminals(AnalysisState& state, const RelationSet& layer, vn::unordered_map<int, int>& useCounts,
                     Bits& terminalKeys) {
    std::vector<int> sorted;
    const int* begin = state.keys.data();
    const int* end = begin + state.keys.size();
    for (Relation* r : layer) {
        state.relations.erase(r);
        // The relation's keys ascending without repeats (its sortedKeys),
        // in storage kept across relations.
        sorted.assign(r->keys.begin(), r->keys.end());
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (int key : sorted) {
            auto count = useCounts.find(key);
            if (count == useCounts.end()) continue;
            if (--count->second != 1) continue;
            const int* found = std::lower_bound(begin, end, key);
            if (found != end && *found == key) bitops::setBit(terminalKeys, int(found - begin));
        }
    }
}

namespace {

// The analysis positions of relation's keys, ascending without repeats.
void keyPositions(const Relation& relation, const vn::vector<int>& keys, std::vector<int>& out) {
    out.clear();
    const int* begin = keys.data();
    const int* end = begin + keys.size();
    for (int key : relation.keys) {
        const int* found = std::lower_bound(begin, end, key);
        if (found != end && *found == key) out.push_back(int(found - begin));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

void findTerminals(AnalysisState& state, Bits& terminalKeys, vn::unordered_map<int, int>& useCounts,
                   TerminalLayers& terminalLayers) {
    const int n = state.keys.size();
    std::vector<int> counts(std::size_t(n), kNoUseCount);
    for (int i = 0; i < n; ++i) {
        auto found = useCounts.find(state.keys[i]);
        if (found != useCounts.end()) counts[std::size_t(i)] = found->second;
    }
    findTerminals(state, terminalKeys, counts, terminalLayers);
    for (int i = 0; i < n; ++i)
        if (counts[std::size_t(i)] != kNoUseCount) useCounts[state.keys[i]] = counts[std::size_t(i)];
}

void findTerminals(AnalysisState& state, Bits& terminalKeys, std::vector<int>& useCounts,
                   TerminalLayers& terminalLayers) {
    const KeyState& start = state.keyState;
    const int n = state.keys.size();
    // The candidates with their editors, in set order. Whether a relation is
    // terminal changes only when one of its keys becomes private, so after
    // the first layer only the users of newly private keys are judged again,
    // still in set order.
    vn::vector<Relation*> relations;
    vn::vector<EditorBase*> editors;
    relations.reserve(state.relations.size());
    editors.reserve(state.relations.size());
    for (Relation* r : state.relations) {
        EditorBase* editor = state.manager->getEditor(r);
        if (!editor || !editor->description) continue;
        relations.push_back(r);
        editors.push_back(editor);
    }
    const int count = relations.size();
    // Each candidate's key positions (its allKeys), as one array cut by
    // relation, and the users of each key, as one array cut by key.
    std::vector<int> keyStart(std::size_t(count + 1), 0), keyList;
    std::vector<int> userStart(std::size_t(n + 1), 0), users;
    for (int i = 0; i < count; ++i) {
        const Bits& all = editors[i]->description->allKeys;
        bitops::forEachBit(
            n, [&](int w) { return at(all, w); },
            [&](int k) {
                keyList.push_back(k);
                ++userStart[std::size_t(k + 1)];
            });
        keyStart[std::size_t(i + 1)] = int(keyList.size());
    }
    for (int k = 0; k < n; ++k) userStart[std::size_t(k + 1)] += userStart[std::size_t(k)];
    users.resize(std::size_t(userStart[std::size_t(n)]));
    {
        std::vector<int> fill(userStart.begin(), userStart.end() - 1);
        for (int i = 0; i < count; ++i)
            for (int u = keyStart[std::size_t(i)]; u < keyStart[std::size_t(i + 1)]; ++u)
                users[std::size_t(fill[std::size_t(keyList[std::size_t(u)])]++)] = i;
    }
    std::vector<char> retired(std::size_t(count), 0), queued(std::size_t(count), 0);
    std::vector<int> judge(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) judge[std::size_t(i)] = i;
    // One layer's relations (the order of retiring does not matter), the
    // positions that became private with it, and one relation's positions.
    std::vector<int> layer, privateNow, positions;
    int found = 0;
    for (;;) {
        terminalLayers.emplace_back();
        layer.clear();
        for (int i : judge) {
            queued[std::size_t(i)] = 0;
            if (retired[std::size_t(i)]) continue;
            EditorBase* editor = editors[i];
            // It needs a private key and no private modified key.
            bool anyPrivate = false, privateModified = false;
            for (int u = keyStart[std::size_t(i)]; u < keyStart[std::size_t(i + 1)] && !privateModified;
                 ++u) {
                const int k = keyList[std::size_t(u)];
                if (!bitops::test(terminalKeys, k)) continue;
                anyPrivate = true;
                privateModified = bitops::test(start.modified, k);
            }
            if (!anyPrivate || privateModified) continue;
            const int index = terminalFunction(*editor, start.unlocked, terminalKeys);
            if (index < 0) continue;
            retired[std::size_t(i)] = 1;
            layer.push_back(i);
            terminalLayers.back().push_back(
                vn::Reference<FunctionCall>(new FunctionCall(relations[i], editor, index, nullptr, 0, 0)));
            ++found;
        }
        // Retiring the layer: a key left with one user becomes private.
        privateNow.clear();
        for (int i : layer) {
            state.relations.erase(relations[i]);
            keyPositions(*relations[i], state.keys, positions);
            for (int k : positions) {
                int& uses = useCounts[std::size_t(k)];
                if (uses == kNoUseCount || --uses != 1) continue;
                if (k >= terminalKeys.numBits) continue;
                terminalKeys.set(k, true);
                privateNow.push_back(k);
            }
        }
        if (terminalLayers.back().empty()) break;
        judge.clear();
        std::sort(privateNow.begin(), privateNow.end());
        for (int k : privateNow) {
            for (int u = userStart[std::size_t(k)]; u < userStart[std::size_t(k + 1)]; ++u) {
                const int i = users[std::size_t(u)];
                if (retired[std::size_t(i)] || queued[std::size_t(i)]) continue;
                queued[std::size_t(i)] = 1;
                judge.push_back(i);
            }
        }
        std::sort(judge.begin(), judge.end());
    }
    akSupport::DebugScope scope("findTerminals", 23);
    scope.print("%d terminals, %d discarded found in %d layers", found, 0, int(terminalLayers.size()));
}

}  // namespace akHST
