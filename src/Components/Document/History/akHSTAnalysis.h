#pragma once

// Update planning: before anything runs, the static analysis decides which
// relation functions an update must call and in which order. It peels off
// the terminal relations layer by layer (relations whose outputs nobody
// else uses), then searches depth first, with branch and bound, for the
// cheapest sequence of calls of the remaining relations that propagates
// every modified key. All key sets are in analysis positions: bit i is
// element i of the ascending analysis key list.
//
// Penalties are unsigned 32-bit values that add with saturation, so a long
// path never wraps round to a cheap one. A relation without editor (its name
// has no factory) is inert: no candidate, never terminal, never called.

#include <cstdint>
#include <deque>
#include <vector>

#include "Base/vnUnorderedMap.h"
#include "Document/History/akHSTRelation.h"

namespace akHST {

class Manager;
class AnalysisCache;

using TerminalLayers = std::deque<vn::vector<vn::Reference<FunctionCall>>>;
using RelationSet = vn::unordered_set<Relation*>;
using ChildKeyTable = vn::map<int, Bits>;

// Penalties add up to at most 2^32 - 1.
inline std::uint32_t addPenalty(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t sum = a + b;
    return sum < a ? 0xffffffffu : sum;
}

// The key state of one search node. Every modified key is locked.
class KeyState {
public:
    // Bit i: the manager's isLocked / isModified of keys[i].
    static void fromManager(const Manager& manager, const vn::vector<int>& keys, KeyState& out);
    // The state after calling function f of editor's relation in from; out
    // may be from.
    static void after(const KeyState& from, const EditorBase& editor, const Function& f, KeyState& out);

    void assign(const KeyState& other);
    void clear();
    bool operator==(const KeyState& other) const;

    Bits locked;
    Bits unlocked;
    Bits modified;
};

// One option of a search step: a planned call and the cost of the
// sequence that ends with it.
class Option {
public:
    Option() = default;
    Option(FunctionCall* c, std::uint32_t p) : call(c), penalty(p) {}
    bool operator<(const Option& other) const { return penalty < other.penalty; }

    vn::Reference<FunctionCall> call;
    std::uint32_t penalty = 0;
};

}  // namespace akHST

template <>
struct vn::is_trivially_relocatable<akHST::Option> : std::true_type {};

namespace akHST {

using OptionList = vn::vector<Option>;

// What one analysis works on.
class AnalysisState {
public:
    // keys: the manager's analysis key list; keyState from the manager.
    explicit AnalysisState(Manager* manager);

    // Describes every candidate relation and peels off the terminal layers.
    void prepare(TerminalLayers& terminalLayers);

    Manager* manager;
    KeyState keyState;
    vn::vector<int> keys;
    Bits singleUseKeys;
    Bits terminalKeys;
    RelationSet relations;  // the candidates
    std::uint32_t lowestPenalty = 2147483647u;
    OptionList solutions;  // at most one
    OptionList fallbacks;
    ChildKeyTable childKeys;
};

// One search node.
class AnalysisContext {
public:
    AnalysisState* state = nullptr;
    KeyState* keyState = nullptr;
    vn::Reference<FunctionCall> call;
    RelationSet* equivalent = nullptr;
    std::uint32_t penalty = 0;
};

// Pools of the search's working objects, so that a search allocates only
// while the pools grow.
class AnalysisCache {
public:
    AnalysisCache() = default;
    AnalysisCache(const AnalysisCache&) = delete;
    AnalysisCache& operator=(const AnalysisCache&) = delete;
    ~AnalysisCache();

    AnalysisContext* takeContext();
    RelationSet* takeSet();
    KeyState* takeKeyState();
    OptionList* takeList();
    Bits* takeBits();
    void give(AnalysisContext* c);
    void give(RelationSet* s);
    void give(KeyState* k);
    void give(OptionList* l);
    void give(Bits* b);

    // How many objects the pools had to create.
    int created() const { return mCreated; }

private:
    template <class T>
    T* take(vn::vector<T*>& pool);

    vn::vector<AnalysisContext*> mContexts;
    vn::vector<RelationSet*> mSets;
    vn::vector<KeyState*> mKeyStates;
    vn::vector<OptionList*> mLists;
    vn::vector<Bits*> mBits;
    int mCreated = 0;
};

// Penalty, mismatch and function index of the best fitting triggered
// function of a relation.
struct Evaluation {
    std::uint32_t penalty = 2147483647u;
    std::uint32_t mismatch = 2147483647u;
    int functionIndex = -1;
};

// False when a lock group has a modified key and a key that is locked but
// not modified.
bool lockGroupsConsistent(const EditorBase& editor, const Bits& relLocked, const Bits& relMod);
bool isTriggered(const Function& f, const Bits& relMod);
// 0 stuck, 1 satisfied without a call, 2 a function fits (out holds it).
int evaluateRelation(const EditorBase& editor, const KeyState& state, const Bits& modified, Evaluation& out);

// Terminal relations: fills the layers, takes the terminals out of the
// state's candidates and grows terminalKeys as keys become private.
void findTerminals(AnalysisState& state, Bits& terminalKeys, vn::unordered_map<int, int>& useCounts,
                   TerminalLayers& terminalLayers);
// The same with the use counts by analysis position; kNoUseCount marks a
// key without count.
inline constexpr int kNoUseCount = -1;
void findTerminals(AnalysisState& state, Bits& terminalKeys, std::vector<int>& useCounts,
                   TerminalLayers& terminalLayers);
// The index of the function for which the relation is terminal, or -1.
int terminalFunction(const EditorBase& editor, const Bits& unlocked, const Bits& terminalKeys);
bool isTerminalFunction(const Function& f, const Bits& m);
void retireTerminals(AnalysisState& state, const RelationSet& layer, vn::unordered_map<int, int>& useCounts,
                     Bits& terminalKeys);

// The analysis key list of a manager: the keys of all participants that
// have a relation or are the child of a hierarchy pair, ascending.
void analysisKeys(const Manager& manager, vn::vector<int>& out);
// Per parent key, the analysis positions of its children; a child that is
// no analysis key sets no bit.
void childKeyTable(const Manager& manager, const vn::vector<int>& keys, ChildKeyTable& out);

// One planning pass over a manager.
class StaticAnalysis {
public:
    explicit StaticAnalysis(Manager* manager);
    ~StaticAnalysis();
    StaticAnalysis(const StaticAnalysis&) = delete;
    StaticAnalysis& operator=(const StaticAnalysis&) = delete;

    // best: the last call of the chosen sequence, or null when nothing must
    // run; terminalLayers: the terminal calls layer by layer. Pass an empty
    // queue and a null reference.
    void operator()(vn::Reference<FunctionCall>& best, TerminalLayers& terminalLayers);

    bool search(AnalysisContext& context);
    bool collectAffected(AnalysisContext& context, RelationSet& affected, bool& none);
    void collectOptions(AnalysisContext& context, const RelationSet& affected, OptionList& options,
                        OptionList& stuck, RelationSet& satisfied, std::uint32_t& extra);
    bool tryOptions(AnalysisContext& context, OptionList& options, RelationSet& satisfied);
    bool recordSolution(AnalysisContext& context, std::uint32_t extra);
    // Whether calling a and b in either order in state gives the same key
    // state at the same cost.
    bool commute(const KeyState& state, const Option& a, const Option& b);
    // Calls first, then judges second anew; false when second no longer fits.
    bool applyInOrder(const KeyState& state, const Option& first, const Option& second, KeyState& out,
                      std::uint32_t& penalty);
    // Sorts one step's options: penalty first, then, at equal penalty, an
    // option writing unlocked keys that both relations share goes first.
    void sortOptions(const KeyState& state, OptionList& options);

    // Of the last run: search nodes visited; steps where an option was
    // taken alone though other relations were affected; options skipped
    // because they commute with a successful sibling. Both prunings cut
    // orders that the Part's rules deem equivalent, so a run without them
    // explored every order the bound left.
    long nodes() const { return mNodes; }
    long takenAlone() const { return mTakenAlone; }
    long skippedCommuting() const { return mSkippedCommuting; }

    Manager* manager;
    AnalysisCache* cache;  // owned

private:
    AnalysisState* mState = nullptr;
    bool mEquivalentChannel = false;
    long mNodes = 0;
    long mTakenAlone = 0;
    long mSkippedCommuting = 0;
};

}  // namespace akHST
