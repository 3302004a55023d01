// Judging one relation in one key state: lock consistency, triggered
// functions, the best fitting function and its penalty, the key state after
// a call, the order of a step's options and when two options commute.

#include <algorithm>

#include "Document/History/akHSTAnalysis.h"
#include "Document/History/akHSTBitOps.h"
#include "Document/History/akHSTManager.h"

namespace akHST {

using bitops::at;

namespace {

// relMod and relLocked of one relation, word by word, without building them.
struct RelationSets {
    // References only: the struct must not outlive the key state and the description it is built
    // from. lock() includes modified keys, as those are locked too.
    const Bits& modified;
    const Bits& locked;
    const Bits& all;
    std::uint32_t mod(int w) const { return at(modified, w) & at(all, w); }
    std::uint32_t lock(int w) const { return at(locked, w) & at(all, w); }
};

// A lock group is at odds when it holds a modified key next to one that is locked but unmodified.
// For a group of bits 0 and 1, mod 01 with lock 11 fails because of bit 1, while mod 01 with lock
// 01 passes, since the modified key itself does not count.
template <class Mod, class Lock>
bool consistent(const RelationDescription& d, int n, Mod mod, Lock lock) {
    for (const Bits& g : d.lockMasks) {
        const bool hasMod = bitops::any(n, [&](int w) { return at(g, w) & mod(w); });
        if (hasMod && bitops::any(n, [&](int w) { return at(g, w) & lock(w) & ~mod(w); })) return false;
    }
    return true;
}

// One modified input is enough for a function with fewer than two input groups; with more, each
// group must contain one. With groups {0, 1} and {2}, modified key 0 alone does not trigger, keys
// 0 and 2 do. A null group then blocks the function.
template <class Mod>
bool triggered(const Function& f, int n, Mod mod) {
    if (!bitops::any(n, [&](int w) { return at(f.inputs, w) & mod(w); })) return false;
    if (f.inputGroups.size() < 2) return true;
    for (const vn::Reference<KeyGroup>& g : f.inputGroups)
        if (!g || !bitops::any(n, [&](int w) { return at(g->bits, w) & mod(w); })) return false;
    return true;
}

}  // namespace

// --- key states ----------------------------------------------------------------------

void KeyState::fromManager(const Manager& manager, const vn::vector<int>& keys, KeyState& out) {
    const int n = keys.size();
    bitops::clear(out.locked, n);
    bitops::clear(out.modified, n);
    if (std::is_sorted(keys.begin(), keys.end())) {
        // Ascending keys: one walk over the participants instead of two lookups per key.
        auto p = manager.participants.begin();
        const auto end = manager.participants.end();
        for (int i = 0; i < n; ++i) {
            while (p != end && p->first < keys[i]) ++p;
            const Participant* participant = p != end && p->first == keys[i] ? p->second.get() : nullptr;
            if (!participant) continue;
            if (participant->state > Participant::Free) out.locked.set(i, true);
            if (participant->state == Participant::Modified) out.modified.set(i, true);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            if (manager.isLocked(keys[i])) out.locked.set(i, true);
            if (manager.isModified(keys[i])) out.modified.set(i, true);
        }
    }
    bitops::assign(out.unlocked, n, [&](int w) { return ~at(out.locked, w); });
}

// Lock groups come first, then the outputs, then the relation's own locks. With locked and
// modified 0001, outputs 0110, relation keys 0111 and no lock groups, modified becomes 0111,
// locked 0111 and unlocked 1000.
void KeyState::after(const KeyState& from, const EditorBase& editor, const Function& f, KeyState& out) {
    const int n = from.locked.numBits;
    bitops::copy(out.locked, from.locked);
    bitops::copy(out.modified, from.modified);
    Bits& locked = out.locked;
    const Bits& modified = out.modified;
    const RelationDescription* d = editor.description;
    if (d) {
        // A lock group holding a locked key and no modified key locks entirely.
        for (const Bits& g : d->lockMasks) {
            if (!bitops::any(n, [&](int w) { return at(g, w) & at(locked, w) & ~at(modified, w); })) continue;
            if (bitops::meets(g, modified)) continue;
            // Written in place, so a group locked here can make a later group that shares a key
            // lock as well.
            bitops::assign(locked, n, [&](int w) { return at(locked, w) | at(g, w); });
        }
    }
    // Must precede the locking of the relation's keys, or no output would still be unlocked and
    // none would become modified. An output that is already locked is not newly marked modified.
    bitops::assign(out.modified, n,
                   [&](int w) { return at(modified, w) | (at(f.outputs, w) & ~at(locked, w)); });
    if (d) bitops::assign(locked, n, [&](int w) { return at(locked, w) | at(d->allKeys, w); });
    bitops::assign(out.unlocked, n, [&](int w) { return ~at(locked, w); });
}

void KeyState::assign(const KeyState& other) {
    bitops::copy(locked, other.locked);
    bitops::copy(unlocked, other.unlocked);
    bitops::copy(modified, other.modified);
}

void KeyState::clear() {
    bitops::clear(locked, 0);
    bitops::clear(unlocked, 0);
    bitops::clear(modified, 0);
}

bool KeyState::operator==(const KeyState& other) const {
    return locked == other.locked && unlocked == other.unlocked && modified == other.modified;
}

// --- one relation --------------------------------------------------------------------

bool lockGroupsConsistent(const EditorBase& editor, const Bits& relLocked, const Bits& relMod) {
    if (!editor.description) return true;
    const int n = relMod.numBits;
    return consistent(
        *editor.description, n, [&](int w) { return at(relMod, w); },
        [&](int w) { return at(relLocked, w); });
}

bool isTriggered(const Function& f, const Bits& relMod) {
    return triggered(f, relMod.numBits, [&](int w) { return at(relMod, w); });
}

int evaluateRelation(const EditorBase& editor, const KeyState& state, const Bits& modified, Evaluation& out) {
    const RelationDescription* d = editor.description;
    if (!d) return 0;
    const int n = state.locked.numBits;
    const RelationSets rel{modified, state.locked, d->allKeys};
    auto mod = [&](int w) { return rel.mod(w); };
    auto lock = [&](int w) { return rel.lock(w); };
    // Conflicting locks leave the relation stuck, even if it could do without a function.
    if (!consistent(*d, n, mod, lock)) return 0;

    std::uint32_t bestA = 2147483647u, bestS = 2147483647u;
    int chosen = -1;
    for (int i = 0; i < d->functions.size(); ++i) {
        const Function* f = d->functions[i].get();
        if (!f || !triggered(*f, n, mod)) continue;
        // Such a function is ruled out as soon as one of its outputs is locked; for others a
        // locked output only adds to the penalty.
        if (f->protectsLocked && bitops::any(n, [&](int w) { return at(f->outputs, w) & lock(w); })) continue;
        // Keys locked but not read, or read but not locked; children of inputs are free.
        const std::uint32_t a = std::uint32_t(
            bitops::count(n, [&](int w) { return (lock(w) ^ at(f->inputs, w)) & ~at(f->inputChildren, w); }));
        const std::uint32_t b =
            std::uint32_t(bitops::count(n, [&](int w) { return lock(w) & at(f->outputs, w); }));
        const std::uint32_t c =
            std::uint32_t(bitops::count(n, [&](int w) { return mod(w) & at(f->outputs, w); }));
        // At least one group, so a perfect fit without input groups costs 0
        // and never wraps to the largest penalty.
        const std::uint32_t g = std::max<std::uint32_t>(std::uint32_t(f->inputGroups.size()), 1u);
        // Say keys 0 and 1 are locked and modified, and a function with one input group reads key
        // 0 and writes key 1, which is no child of an input. Then a is 1, as key 1 is locked but
        // not read, b, c and g are 1 each, and s is 3.
        const std::uint32_t s = a + b + c + g - 1u;
        // Mismatch decides first, penalty only between equals, and a full tie keeps the earlier
        // function: mismatch 0 with penalty 3 beats mismatch 1 with penalty 2.
        if (a < bestA || (a == bestA && s < bestS)) {
            bestA = a;
            bestS = s;
            chosen = i;
        }
    }
    if (chosen >= 0) {
        out.functionIndex = chosen;
        out.penalty = bestS;
        out.mismatch = bestA;
        return 2;
    }
    // When no function was chosen, the relation is satisfied only if it allows that and all its
    // keys are locked; one unlocked key leaves it stuck.
    if (d->noFunctionOK && !bitops::any(n, [&](int w) { return at(d->allKeys, w) & ~lock(w); })) {
        out.penalty = 0;
        out.mismatch = 0;
        return 1;
    }
    return 0;
}

// --- options of one step -------------------------------------------------------------

void StaticAnalysis::collectOptions(AnalysisContext& context, const RelationSet& affected,
                                    OptionList& options, OptionList& stuck, RelationSet& satisfied,
                                    std::uint32_t& extra) {
    AnalysisState& state = *context.state;
    const KeyState& k = *context.keyState;
    const std::uint32_t path = context.penalty;
    for (Relation* r : affected) {
        EditorBase* editor = manager->getEditor(r);
        if (!editor || !editor->description) continue;
        Evaluation e;
        const int kind = evaluateRelation(*editor, k, k.modified, e);
        if (kind == 1) {
            satisfied.insert_unique(r);
            extra = addPenalty(extra, e.penalty);
            continue;
        }
        if (kind == 0) {
            if (state.solutions.empty())
                stuck.push_back(Option(new FunctionCall(r, editor, -1, context.call.get(), 10000, 0), path));
            continue;
        }
        const std::uint32_t p = addPenalty(e.penalty, path);
        // A cost equal to the bound is let through, so a tie can still count as a success in
        // recordSolution().
        if (p > state.lowestPenalty) continue;
        // No reference holds the new call until an Option wraps it; both paths below do so.
        FunctionCall* call =
            new FunctionCall(r, editor, e.functionIndex, context.call.get(), int(e.penalty), int(e.mismatch));
        const Function& f = *editor->description->functions[e.functionIndex];
        const int n = k.locked.numBits;
        // A call that writes no unlocked key, or whose relation shares no
        // unlocked key with another relation, conflicts with nothing: it is
        // taken alone.
        const bool writesNothing = bitops::countAnd(f.outputs, k.locked) ==
                                   bitops::count(f.outputs.numBits, [&](int w) { return at(f.outputs, w); });
        const bool sharesNothing = !bitops::any(n, [&](int w) {
            return at(editor->description->allKeys, w) & at(k.unlocked, w) & ~at(state.singleUseKeys, w);
        });
        if (writesNothing || sharesNothing) {
            if (affected.size() > 1) ++mTakenAlone;
            // Drops the options gathered before; their relations stay candidates and can come up
            // again in the child node.
            options.clear();
            options.push_back(Option(call, p));
            break;
        }
        options.push_back(Option(call, p));
    }
    // extra is complete only after the loop, so it is added here, and options above the bound are
    // squeezed out in place without changing the order of the rest.
    int kept = 0;
    for (int i = 0; i < options.size(); ++i) {
        options[i].penalty = addPenalty(options[i].penalty, extra);
        if (options[i].penalty > state.lowestPenalty) continue;
        if (kept != i) options[kept] = options[i];
        ++kept;
    }
    while (options.size() > kept) options.pop_back();
}

void StaticAnalysis::sortOptions(const KeyState& state, OptionList& options) {
    std::sort(options.begin(), options.end());
    // The tie rule compares the keys two options share, which is no strict
    // weak order: a guarded insertion sort orders each run of equal
    // penalties, where std::sort could run past the range.
    auto first = [&](const Option& a, const Option& b) {
        const Bits& ta = a.call->editor->description->allKeys;
        const Bits& tb = b.call->editor->description->allKeys;
        const int n = state.locked.numBits;
        auto shared = [&](int w) { return at(ta, w) & at(tb, w) & ~at(state.locked, w); };
        const Function* fa = a.call->function();
        const Function* fb = b.call->function();
        const int na = fa ? bitops::count(n, [&](int w) { return shared(w) & at(fa->outputs, w); }) : 0;
        // Option a goes first only if it writes a shared unlocked key and b writes none. If both
        // write one, or neither, the order stands.
        if (na < 1) return false;
        const int nb = fb ? bitops::count(n, [&](int w) { return shared(w) & at(fb->outputs, w); }) : 0;
        return nb == 0;
    };
    // Penalties 2, 2, 2, 5 give one run of three and one of a single option. The inner loop stops
    // at start, so an option never moves ahead of a cheaper one.
    for (int start = 0; start < options.size();) {
        int end = start + 1;
        while (end < options.size() && options[end].penalty == options[start].penalty) ++end;
        for (int i = start + 1; i < end; ++i)
            for (int j = i; j > start && first(options[j], options[j - 1]); --j)
                std::swap(options[j], options[j - 1]);
        start = end;
    }
}

bool StaticAnalysis::applyInOrder(const KeyState& state, const Option& first, const Option& second,
                                  KeyState& out, std::uint32_t& penalty) {
    const Function* f = first.call->function();
    EditorBase* secondEditor = second.call->editor;
    if (!f || !secondEditor || !secondEditor->description) return false;
    KeyState* between = cache->takeKeyState();
    KeyState::after(state, *first.call->editor, *f, *between);
    // The second relation is judged afresh because the first call changed the key state, so
    // another of its functions may fit now. Being satisfied without a call counts as not fitting.
    Evaluation e;
    const bool fits = evaluateRelation(*secondEditor, *between, between->modified, e) == 2;
    if (fits) {
        KeyState::after(*between, *secondEditor, *secondEditor->description->functions[e.functionIndex], out);
        penalty = e.penalty;
    }
    cache->give(between);
    return fits;
}

bool StaticAnalysis::commute(const KeyState& state, const Option& a, const Option& b) {
    // Relations without a common key are taken to commute, without trying either order.
    if (!bitops::meets(a.call->editor->description->allKeys, b.call->editor->description->allKeys))
        return true;
    KeyState* x = cache->takeKeyState();
    KeyState* y = cache->takeKeyState();
    std::uint32_t pBA = 0, pAB = 0;
    // Both orders must leave a fitting function for the relation called second; when the first
    // trial fails, the other is not made and x and y are not compared.
    bool result = applyInOrder(state, a, b, *x, pBA) && applyInOrder(state, b, a, *y, pAB) &&
                  addPenalty(pAB, a.penalty) == addPenalty(pBA, b.penalty) && *x == *y;
    cache->give(x);
    cache->give(y);
    return result;
}

}  // namespace akHST
