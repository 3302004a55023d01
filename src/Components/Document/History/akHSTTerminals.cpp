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

void findTerminals(AnalysisState& state, Bits& terminalKeys, vn::unordered_map<int, int>& useCounts,
                   TerminalLayers& terminalLayers) {
    const KeyState& start = state.keyState;
    const int n = state.keys.size();
    // The candidates with their editors, in set order. Whether a relation is
    // terminal changes only when one of its keys becomes private, so after
    // the first layer only the users of newly private keys are judged again,
    // still in set order.
    vn::vector<Relation*> relations;
    vn::vector<EditorBase*> editors;
    for (Relation* r : state.relations) {
        EditorBase* editor = state.manager->getEditor(r);
        if (!editor || !editor->description) continue;
        relations.push_back(r);
        editors.push_back(editor);
    }
    const int count = relations.size();
    // The users of each key, as one array cut by key.
    std::vector<int> userStart(std::size_t(n + 1), 0), users;
    for (int i = 0; i < count; ++i) {
        const Bits& all = editors[i]->description->allKeys;
        bitops::forEachBit(
            n, [&](int w) { return at(all, w); }, [&](int k) { ++userStart[std::size_t(k + 1)]; });
    }
    for (int k = 0; k < n; ++k) userStart[std::size_t(k + 1)] += userStart[std::size_t(k)];
    users.resize(std::size_t(userStart[std::size_t(n)]));
    {
        std::vector<int> fill(userStart.begin(), userStart.end() - 1);
        for (int i = 0; i < count; ++i) {
            const Bits& all = editors[i]->description->allKeys;
            bitops::forEachBit(
                n, [&](int w) { return at(all, w); },
                [&](int k) { users[std::size_t(fill[std::size_t(k)]++)] = i; });
        }
    }
    std::vector<char> retired(std::size_t(count), 0), queued(std::size_t(count), 0);
    std::vector<int> judge(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) judge[std::size_t(i)] = i;
    Bits before;
    int found = 0;
    RelationSet layer;
    for (;;) {
        terminalLayers.emplace_back();
        layer.clear();
        for (int i : judge) {
            queued[std::size_t(i)] = 0;
            if (retired[std::size_t(i)]) continue;
            EditorBase* editor = editors[i];
            const Bits& all = editor->description->allKeys;
            auto t = [&](int w) { return at(all, w) & at(terminalKeys, w); };
            if (!bitops::any(n, t) || bitops::any(n, [&](int w) { return t(w) & at(start.modified, w); }))
                continue;
            const int index = terminalFunction(*editor, start.unlocked, terminalKeys);
            if (index < 0) continue;
            retired[std::size_t(i)] = 1;
            layer.insert_unique(relations[i]);
            terminalLayers.back().push_back(
                vn::Reference<FunctionCall>(new FunctionCall(relations[i], editor, index, nullptr, 0, 0)));
            ++found;
        }
        bitops::copy(before, terminalKeys);
        retireTerminals(state, layer, useCounts, terminalKeys);
        if (terminalLayers.back().empty()) break;
        judge.clear();
        bitops::forEachBit(
            n, [&](int w) { return at(terminalKeys, w) & ~at(before, w); },
            [&](int k) {
                for (int u = userStart[std::size_t(k)]; u < userStart[std::size_t(k + 1)]; ++u) {
                    const int i = users[std::size_t(u)];
                    if (retired[std::size_t(i)] || queued[std::size_t(i)]) continue;
                    queued[std::size_t(i)] = 1;
                    judge.push_back(i);
                }
            });
        std::sort(judge.begin(), judge.end());
    }
    akSupport::DebugScope scope("findTerminals", 23);
    scope.print("%d terminals, %d discarded found in %d layers", found, 0, int(terminalLayers.size()));
}

}  // namespace akHST
