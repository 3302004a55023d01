/*
 * Plans an update as a depth-first search for the cheapest chain of relation calls. operator()
 * builds one AnalysisState, lets prepare() describe the candidates and peel off the terminal ones,
 * then starts search() at a root call. A node gathers the relations touching a modified key, turns
 * them into options and recurses through tryOptions() until none is left that needs a call, where
 * recordSolution() may lower the bound that prunes later branches. The nodes share one state, so
 * what a branch takes out of its candidate set must be put back before the branch returns. Working
 * objects are pooled in AnalysisCache.
 */
#include "Document/History/akHSTAnalysis.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "Base/vnOSSystem.h"
#include "Document/History/akHSTBitOps.h"
#include "Document/History/akHSTManager.h"
#include "Support/akDebug.h"

namespace akHST {

using bitops::at;

namespace {

// kChannelEquivalent does more than switch output: while it is on, commuting options are searched
// as well instead of skipped.
enum { kChannelUpdate = 23, kChannelEquivalent = 25 };

}  // namespace

// --- cache ---------------------------------------------------------------------------

AnalysisCache::~AnalysisCache() {
    // Frees only what lies in the pools, so an object still taken when the cache dies is not
    // deleted here.
    for (AnalysisContext* c : mContexts) delete c;
    for (RelationSet* s : mSets) delete s;
    for (KeyState* k : mKeyStates) delete k;
    for (OptionList* l : mLists) delete l;
    for (Bits* b : mBits) delete b;
}

// Hands out the most recently returned object and creates one only when the pool is empty. Nothing
// is reset here, since give() already did that.
template <class T>
T* AnalysisCache::take(vn::vector<T*>& pool) {
    T* taken = nullptr;
    if (!pool.empty()) {
        taken = pool.back();
        pool.pop_back();
    }
    if (!taken) {
        taken = new T;
        ++mCreated;
    }
    return taken;
}

AnalysisContext* AnalysisCache::takeContext() { return take(mContexts); }
RelationSet* AnalysisCache::takeSet() { return take(mSets); }
KeyState* AnalysisCache::takeKeyState() { return take(mKeyStates); }
OptionList* AnalysisCache::takeList() { return take(mLists); }
Bits* AnalysisCache::takeBits() { return take(mBits); }

// Clearing the call drops this context's reference, so a pooled context does not keep a chain of
// planned calls alive.
void AnalysisCache::give(AnalysisContext* c) {
    c->call = nullptr;
    c->state = nullptr;
    c->keyState = nullptr;
    c->equivalent = nullptr;
    c->penalty = 0;
    mContexts.push_back(c);
}
void AnalysisCache::give(RelationSet* s) {
    s->clear();
    mSets.push_back(s);
}
void AnalysisCache::give(KeyState* k) {
    k->clear();
    mKeyStates.push_back(k);
}
void AnalysisCache::give(OptionList* l) {
    l->clear();
    mLists.push_back(l);
}
// A pooled set has size 0, so whoever takes it must size it before setting bits.
void AnalysisCache::give(Bits* b) {
    bitops::clear(*b, 0);
    mBits.push_back(b);
}

// --- state ---------------------------------------------------------------------------

void analysisKeys(const Manager& manager, vn::vector<int>& out) {
    out.clear();
    out.reserve(manager.participants.size());
    for (const auto& entry : manager.participants)
        if (entry.second->relations.size() > 0 || manager.keyHierarchy->isChild(entry.first))
            out.push_back(entry.first);
}

void childKeyTable(const Manager& manager, const vn::vector<int>& keys, ChildKeyTable& out) {
    out.clear();
    const int n = keys.size();
    const int* begin = keys.data();
    const int* end = begin + n;
    for (const auto& entry : manager.keyHierarchy->pairs()) {
        Bits children(n);
        for (int child : entry.second) {
            // A child that is no analysis key has no position: it sets nothing,
            // where taking the next greater key could write past the set.
            const int* found = std::lower_bound(begin, end, child);
            // With keys 3, 7, 9 the child 7 sets bit 1, while for child 8 the search stops at 9,
            // which differs, and no bit is set.
            if (found != end && *found == child) children.set(int(found - begin), true);
        }
        out.insert(entry.first, children);
    }
}

AnalysisState::AnalysisState(Manager* m) : manager(m) {
    analysisKeys(*manager, keys);
    KeyState::fromManager(*manager, keys, keyState);
}

void AnalysisState::prepare(TerminalLayers& terminalLayers) {
    const int n = keys.size();
    bitops::clear(singleUseKeys, n);
    childKeyTable(*manager, keys, childKeys);
    std::vector<int> useCounts(std::size_t(n), 0);
    relations.resize(manager->relations.size());
    // The keys ascend as the participants do: one walk instead of a lookup per key.
    auto p = manager->participants.begin();
    const auto pEnd = manager->participants.end();
    for (int i = 0; i < n; ++i) {
        while (p != pEnd && p->first < keys[i]) ++p;
        const Participant* participant = p != pEnd && p->first == keys[i] ? p->second.get() : nullptr;
        const int c = participant ? participant->relations.size() : 0;
        if (c == 1) singleUseKeys.set(i, true);
        useCounts[std::size_t(i)] = c;
    }
    // Keys with a single relation are the first terminal keys. This is a copy, so growth of
    // terminalKeys leaves singleUseKeys as counted here for collectOptions().
    bitops::copy(terminalKeys, singleUseKeys);
    for (Manager::RelationIterator it(*manager); !it.atEnd(); ++it) {
        Relation* r = *it;
        EditorBase* editor = manager->getEditor(r);
        // Without a factory the relation has no editor and stays inert.
        if (!editor || editor->accepted) continue;
        editor->describe(r, keys, childKeys);
        relations.insert_unique(r);
    }
    findTerminals(*this, terminalKeys, useCounts, terminalLayers);
}

// --- search --------------------------------------------------------------------------

StaticAnalysis::StaticAnalysis(Manager* m) : manager(m), cache(new AnalysisCache) {}

StaticAnalysis::~StaticAnalysis() { delete cache; }

void StaticAnalysis::operator()(vn::Reference<FunctionCall>& best, TerminalLayers& terminalLayers) {
    vnOS::StopWatch watch;
    watch.start();
    AnalysisState state(manager);
    // Without a modified key there is nothing to propagate: terminalLayers stays as passed in and
    // the counters keep the values of the previous run.
    if (state.keyState.modified.numBitsSet() == 0) {
        best = nullptr;
        return;
    }
    mState = &state;
    mEquivalentChannel = akSupport::debugChannels().isEnabled(kChannelEquivalent);
    mNodes = mTakenAlone = mSkippedCommuting = 0;
    // The scopes stay open to the end, so the lines nest.
    std::optional<akSupport::DebugScope> scopes[6];
    scopes[0].emplace("operator()", kChannelUpdate);
    scopes[0]->print("History static analysis started - - - - - - - - - - - - - - - - - - - - -");
    scopes[1].emplace("operator()", kChannelUpdate);
    scopes[1]->print("T +%2.5gs: object stack done", watch.elapsed());
    state.prepare(terminalLayers);
    scopes[2].emplace("operator()", kChannelUpdate);
    scopes[2]->print("T +%2.5gs: funcGen + relDist done, found %d terminal relations", watch.elapsed(),
                     int(terminalLayers.size()));

    vn::Reference<FunctionCall> root(new FunctionCall());
    RelationSet* top = cache->takeSet();
    scopes[3].emplace("operator()", kChannelUpdate);
    if (scopes[3]->isEnabled()) {
        std::string line = " start-lockState:  ";
        char text[32];
        for (int i = 0; i < state.keys.size(); ++i) {
            if (!state.keyState.locked.get(i)) continue;
            std::snprintf(text, sizeof text, state.keyState.modified.get(i) ? "[%d] " : "%d ", state.keys[i]);
            line += text;
        }
        scopes[3]->print("%s\n", line.c_str());
    }

    AnalysisContext* context = cache->takeContext();
    context->state = &state;
    context->keyState = &state.keyState;
    context->call = root;
    context->equivalent = top;
    context->penalty = 0;
    search(*context);

    scopes[4].emplace("operator()", kChannelUpdate);
    scopes[4]->print("T +%2.5gs: recursion done", watch.elapsed());
    {
        akSupport::DebugScope print("print", kChannelUpdate);
        print.print("lowest penalty = %d, %d solutions", int(state.lowestPenalty), state.solutions.size());
    }
    scopes[5].emplace("operator()", kChannelUpdate);
    scopes[5]->print("Static analysis took %gs", watch.elapsed());

    if (!state.solutions.empty()) {
        std::sort(state.solutions.begin(), state.solutions.end());
        best = state.solutions[0].call;
    } else if (!state.fallbacks.empty()) {
        // No complete sequence was found: the result is the chain up to a relation stuck at the
        // first recorded dead end, closed by a call with function index -1.
        best = state.fallbacks[0].call;
    } else {
        best = nullptr;
    }
    std::fprintf(stderr, "Static analysis: %f seconds\n", watch.elapsed());

    cache->give(context);
    cache->give(top);
    for (int i = 5; i >= 0; --i) scopes[i].reset();
    mState = nullptr;
}

// Clears none as soon as one candidate touches a modified key, even if that one is skipped.
// Returns false when equivalent siblings cover all of them: with A and B affected and only A
// equivalent, B is kept and the node goes on; with A alone the node is dropped.
bool StaticAnalysis::collectAffected(AnalysisContext& context, RelationSet& affected, bool& none) {
    const Bits& modified = context.keyState->modified;
    int counted = 0, skipped = 0;
    for (Relation* r : context.state->relations) {
        EditorBase* editor = manager->getEditor(r);
        if (!editor || !editor->description || !bitops::meets(editor->description->allKeys, modified))
            continue;
        ++counted;
        none = false;
        if (mEquivalentChannel && context.equivalent &&
            context.equivalent->find(r) != context.equivalent->end())
            ++skipped;
        else
            affected.insert_unique(r);
    }
    return counted == 0 || skipped < counted;
}

// Returns whether the subtree below this node reached a solution within the bound; tryOptions()
// relies on that to judge later siblings.
bool StaticAnalysis::search(AnalysisContext& context) {
    ++mNodes;
    AnalysisState& state = *context.state;
    RelationSet* affected = cache->takeSet();
    bool none = true;
    if (!collectAffected(context, *affected, none)) {
        cache->give(affected);
        return false;
    }
    OptionList* options = cache->takeList();
    OptionList* stuck = cache->takeList();
    RelationSet* satisfied = cache->takeSet();
    std::uint32_t extra = 0;
    collectOptions(context, *affected, *options, *stuck, *satisfied, extra);

    bool found = false;
    // No candidate touches a modified key, so the chain that led here is complete.
    if (none) {
        found = recordSolution(context, extra);
    } else if (!options->empty()) {
        // A relation stuck at this node is no obstacle while another has an option: it stays a
        // candidate and is judged again in the child's key state.
        found = tryOptions(context, *options, *satisfied);
    } else if (satisfied->size() == affected->size()) {
        found = recordSolution(context, extra);
    } else if (state.solutions.empty() && state.fallbacks.empty()) {
        // Only the first dead end with stuck relations is kept, and only as long as there is no
        // solution.
        for (const Option& o : *stuck) state.fallbacks.push_back(o);
    }
    cache->give(satisfied);
    cache->give(stuck);
    cache->give(options);
    cache->give(affected);
    return found;
}

bool StaticAnalysis::recordSolution(AnalysisContext& context, std::uint32_t extra) {
    AnalysisState& state = *context.state;
    const std::uint32_t p = addPenalty(context.penalty, extra);
    // An equal penalty is a success too, but the earlier solution stays: with a bound of 12, a
    // second chain of 12 returns true and replaces nothing, one of 11 replaces it and lowers the
    // bound, one of 13 returns false.
    if (state.lowestPenalty < p) return false;
    if (state.solutions.empty()) {
        state.fallbacks.clear();
        state.solutions.push_back(Option(context.call.get(), p));
    } else if (state.solutions[0].penalty > p) {
        state.solutions[0] = Option(context.call.get(), p);
    }
    if (state.lowestPenalty > p) state.lowestPenalty = p;
    return true;
}

bool StaticAnalysis::tryOptions(AnalysisContext& context, OptionList& options, RelationSet& satisfied) {
    AnalysisState& state = *context.state;
    const KeyState& k = *context.keyState;
    sortOptions(k, options);
    Bits* done = cache->takeBits();
    bitops::clear(*done, options.size());
    // Relations satisfied here are taken out for the whole subtree and come back after the loop.
    for (Relation* r : satisfied) state.relations.erase(r);
    for (int i = 0; i < options.size(); ++i) {
        Option& option = options[i];
        // Checked again per option, as an earlier sibling may have lowered the bound since the
        // options were collected. The done bit stays clear, so the emptied option is never handed
        // to commute().
        if (state.lowestPenalty < option.penalty) {
            option.call = nullptr;
            continue;
        }
        RelationSet* equivalent = cache->takeSet();
        // Only earlier siblings that led to a solution count: if A succeeded and commute() accepts
        // B with A, B is skipped unless the debug channel is on.
        for (int j = 0; j < i; ++j)
            if (done->get(j) && commute(k, option, options[j]))
                equivalent->insert_unique(options[j].call->relation);
        if (equivalent->empty() || mEquivalentChannel) {
            Relation* r = option.call->relation;
            // A relation is called at most once per chain, so it is no candidate below this node.
            state.relations.erase(r);
            KeyState* next = cache->takeKeyState();
            KeyState::after(k, *option.call->editor, *option.call->function(), *next);
            AnalysisContext* child = cache->takeContext();
            child->state = &state;
            child->keyState = next;
            child->call = option.call;
            child->equivalent = equivalent;
            child->penalty = option.penalty;
            done->set(i, search(*child));
            state.relations.insert_unique(r);
            cache->give(child);
            cache->give(next);
        } else {
            ++mSkippedCommuting;
        }
        cache->give(equivalent);
    }
    for (Relation* r : satisfied) state.relations.insert_unique(r);
    const bool any = done->numBitsSet() > 0;
    cache->give(done);
    return any;
}

}  // namespace akHST
