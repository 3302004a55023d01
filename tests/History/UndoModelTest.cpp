// Seeded model check of undo and redo: every manager operation runs in its
// own transaction beside a plain model of the same operations; the model of
// every state is kept, and after each step, undo, redo or jump the manager
// must equal the model of the state it is in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"

using namespace history_test;

namespace {

// Plain copy of what the manager should hold, with relations named by test ids instead of
// pointers. A participant entry pairs its state with the ids bound to that key. The defaulted
// equality compares every field, so both sides need the same normal form: freeKeys ascending, and
// no empty lists left in children or parents.
struct Model {
    std::set<int> relations;
    std::map<int, std::pair<int, std::set<int>>> participants;
    Lists children;
    Lists parents;
    int nextKey = 0;
    std::vector<int> freeKeys;
    std::map<int, std::vector<int>> keys;  // of every relation the manager ever held
    bool operator==(const Model&) const = default;

    bool allocated(int k) const {
        return k >= 0 && k < nextKey && !std::binary_search(freeKeys.begin(), freeKeys.end(), k);
    }
    // Takes the largest free key first, which also keeps freeKeys sorted, and extends nextKey only
    // when none is free. With freeKeys {2, 5} and nextKey 7, successive calls give 5, 2, 7.
    int allocate() {
        if (freeKeys.empty()) return nextKey++;
        const int k = freeKeys.back();
        freeKeys.pop_back();
        return k;
    }
    // Creates the participant with state 0 if the key has none, and leaves nextKey alone, so a
    // participant may sit on a key that was never allocated.
    void associate(int key, int id) { participants[key].second.insert(id); }
    // Records one direction only, so callers add the mirrored pair to the other table themselves.
    // Order of insertion is kept and a repeated pair is ignored.
    static void addPair(Lists& lists, int a, int b) {
        std::vector<int>& l = lists[a];
        if (std::find(l.begin(), l.end(), b) == l.end()) l.push_back(b);
    }
    static void removeFrom(Lists& lists, int key, int value) {
        auto at = lists.find(key);
        if (at == lists.end()) return;
        at->second.erase(std::remove(at->second.begin(), at->second.end(), value), at->second.end());
        // A key whose list has run empty must vanish, or the comparison would tell an empty list
        // from a missing one.
        if (at->second.empty()) lists.erase(at);
    }
    // Participants stay even when their last relation goes; only removeKey erases them.
    void unbind(int id) {
        for (auto& entry : participants) entry.second.second.erase(id);
    }
    void removeRelation(int id) {
        unbind(id);
        relations.erase(id);
    }
    bool removeKey(int key) {
        if (!allocated(key)) return false;
        auto p = participants.find(key);
        if (p != participants.end()) {
            // A copy, because removeRelation erases ids from the very set being walked.
            const std::set<int> ids = p->second.second;
            for (int id : ids) removeRelation(id);
        }
        participants.erase(key);
        if (children.count(key)) {
            for (int c : std::vector<int>(children[key])) removeFrom(parents, c, key);
            children.erase(key);
        }
        if (parents.count(key)) {
            for (int q : std::vector<int>(parents[key])) removeFrom(children, q, key);
            parents.erase(key);
        }
        // Removing the top key lowers nextKey by one and no further: with nextKey 5 and freeKeys
        // {3}, removing 4 gives nextKey 4 while 3 stays in the list. Any other key joins freeKeys,
        // sorted again because allocated() searches it by bisection.
        if (key + 1 == nextKey) {
            nextKey = key;
        } else {
            freeKeys.push_back(key);
            std::sort(freeKeys.begin(), freeKeys.end());
        }
        return true;
    }
    // Sets state 1 whatever it was before, whereas requestLock leaves a state above 0 as it is.
    // Both ignore keys without a participant.
    void lock(int key) {
        auto p = participants.find(key);
        if (p != participants.end()) p->second.first = 1;
    }
    void requestLock(const std::set<int>& keySet) {
        for (int k : keySet) {
            auto p = participants.find(k);
            if (p != participants.end() && p->second.first <= 0) p->second.first = 1;
        }
    }
    void addRelation(int id, const std::vector<int>& relationKeys) {
        for (int k : relationKeys) associate(k, id);
        relations.insert(id);
        keys[id] = relationKeys;
    }
};

// The other manager that associateKeys takes over.
PlainFile otherFile() {
    PlainFile f;
    // The second relation names key 1 twice: its key list must keep both entries while the
    // participant holds the relation once.
    f.relations = {{"split", {0, 3}}, {"plain", {1, 1}}};
    f.participants = {{0, 0, {rel(0)}}, {1, 0, {rel(1)}}, {3, 0, {rel(0)}}};
    f.children = {{0, {3}}, {1, {0}}};
    f.nextKey = 4;
    // Key 2 is free here, so the takeover must allocate new keys for 0, 1 and 3 only.
    f.freeKeys = {2};
    return f;
}

// Degrades by adding the relations the test chose.
struct Replacements {
    std::vector<akHST::Relation*> relations;
};

// Reads the replacements through a pointer at the moment of degrading, so the test can choose new
// ones before each call. The pointer is borrowed from the factory, which must outlive its editors.
class SplitEditor : public akHST::EditorBase {
public:
    explicit SplitEditor(const Replacements* r) : mReplacements(r) {}
    void degrade(akHST::Relation* relation) override {
        for (akHST::Relation* r : mReplacements->relations) relation->manager->addRelation(r);
    }

private:
    const Replacements* mReplacements;
};

class SplitFactory : public akHST::EditorFactoryBase {
public:
    akHST::EditorBase* create() const override { return new SplitEditor(&replacements); }
    Replacements replacements;
};

}  // namespace

TEST(HistoryUndoModel, TwoThousandSeededStepsMatchThePlainModel) {
    Services s;
    SplitFactory factory;
    Announcements heard(s.base.bus);
    // Only "split" gets a factory, so degrading a relation named "plain" is expected to change
    // nothing.
    heard.onHeard = [&](akHST::RegisterRelationsMsg& msg) {
        msg.manager->editorFactories["split"] = &factory;
    };

    std::mt19937 random(20261213);
    // Yields 0 to n - 1; n must be positive, since the modulo has no result for 0. Taking the
    // remainder instead of a standard distribution keeps the sequence the same on every standard
    // library.
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };

    // Relations a degrade may add, read once.
    std::vector<PlainRelation> pooled;
    // Each relation has one to three keys from 0 to 29, possibly repeated. Indices 2 and 5 are
    // "plain", the other six "split".
    for (int i = 0; i < 8; ++i) {
        std::vector<int> keys;
        for (int k = 1 + below(3); k > 0; --k) keys.push_back(below(30));
        pooled.push_back({i % 3 == 2 ? "plain" : "split", keys});
    }
    Pool pool(s, pooled);

    std::map<const akHST::Relation*, int> ids;
    std::map<int, std::string> names;
    int nextId = 0;
    for (std::size_t i = 0; i < pooled.size(); ++i) {
        // Pool relations get ids 0 to 7, equal to their pool index; the degrade step relies on
        // this when it uses an index as an id.
        ids[pool.relations[i]] = nextId;
        names[nextId++] = pooled[i].name;
    }
    auto relationOf = [&](int id) {
        for (const auto& entry : ids)
            if (entry.second == id) return const_cast<akHST::Relation*>(entry.first);
        return static_cast<akHST::Relation*>(nullptr);
    };
    // The set must not be empty, so callers check that first.
    auto pick = [&](const std::set<int>& from) {
        auto at = from.begin();
        std::advance(at, below(static_cast<int>(from.size())));
        return *at;
    };

    PlainWriter otherWriter(otherFile());
    const Bytes otherBytes = write(otherWriter, Form::Typed, false);

    akHST::Manager* m = akHST::Manager::create();
    Model model;
    // Keyed by address; the references in states keep each address tied to one state for the whole
    // run.
    std::map<const akTXN::State*, Model> models;
    std::vector<vn::Reference<akTXN::State>> states;
    std::vector<vn::Reference<akTXN::State>> redo;
    states.push_back(s.txn.currentState());
    models[states.back().get()] = model;

    // A failed ASSERT leaves only this lambda, which is why the loop asks HasFatalFailure after
    // calling it.
    auto compare = [&](int step) {
        Model seen;
        for (const auto& r : m->relations) {
            ASSERT_TRUE(ids.count(r.get())) << step;
            const int id = ids[r.get()];
            seen.relations.insert(id);
            seen.keys[id] = keysOf(r->keys);
            // Names and managers are not journaled: no undo changes them.
            EXPECT_EQ(r->name.c_str(), names[id]) << step;
            EXPECT_EQ(r->manager, m) << step;
        }
        for (const auto& entry : m->participants) {
            auto& p = seen.participants[entry.first];
            p.first = entry.second->state;
            for (akHST::Relation* r : entry.second->relations) {
                ASSERT_TRUE(ids.count(r)) << step;
                p.second.insert(ids[r]);
            }
        }
        seen.children = lists(m->keyHierarchy->children);
        seen.parents = lists(m->keyHierarchy->parents);
        seen.nextKey = m->nextKey;
        seen.freeKeys = keysOf(m->freeKeys);
        Model expected = model;
        // The model remembers the keys of removed relations too, but the manager shows only those
        // it holds, so the rest are dropped before comparing.
        std::map<int, std::vector<int>> held;
        for (int id : expected.relations) held[id] = expected.keys[id];
        expected.keys = held;
        ASSERT_TRUE(seen == expected) << "step " << step;
    };

    int operations = 0, undos = 0, redos = 0, jumps = 0;
    for (int step = 0; step < 2000; ++step) {
        // Of twenty values, twelve run an operation, three undo, three redo and two jump.
        const int choice = below(20);
        if (choice < 12) {
            ++operations;
            s.txn.beginTransaction();
            const int op = below(7);
            if (op == 0 && !model.relations.empty()) {
                const int key = below(30), id = pick(model.relations);
                ASSERT_TRUE(m->associate(key, relationOf(id)));
                model.associate(key, id);
            } else if (op == 1) {
                // Ranges from -1 to nextKey + 1, so keys just outside both ends are tried and must
                // be refused.
                const int key = below(model.nextKey + 3) - 1;
                EXPECT_EQ(m->removeKey(key), model.removeKey(key)) << step;
            } else if (op == 2) {
                Reader reader(s.base.bus);
                ASSERT_TRUE(read(otherBytes, Form::Typed, s.txn, false));
                akHST::Manager* other = reader.manager();
                reader.managers.clear();
                // Objects read in the transaction go through it.
                for (Attribute* a : reader.attributes) a->txnDelete();
                reader.attributes.clear();
                vn::map<int, int> keyMap;
                m->associateKeys(*other, keyMap);
                other->txnDelete();
                std::map<int, int> mapped;
                // Keys are allocated in ascending order of the old ones. With freeKeys {4} and
                // nextKey 10, the mapping is 0 to 4, 1 to 10 and 3 to 11.
                for (int k = 0; k < 4; ++k)
                    if (k != 2) mapped[k] = model.allocate();
                for (const auto& entry : otherFile().children)
                    for (int c : entry.second) {
                        Model::addPair(model.children, mapped[entry.first], mapped[c]);
                        Model::addPair(model.parents, mapped[c], mapped[entry.first]);
                    }
                const PlainFile f = otherFile();
                // Each read makes new relation objects, so they get fresh ids; names and keys are
                // matched by their position in the file.
                for (std::size_t i = 0; i < reader.relations.size(); ++i) {
                    const int id = nextId++;
                    ids[reader.relations[i].get()] = id;
                    names[id] = f.relations[i].name;
                    std::vector<int> keys;
                    for (int k : f.relations[i].keys) keys.push_back(mapped[k]);
                    model.addRelation(id, keys);
                }
            } else if (op == 3 && !model.relations.empty()) {
                const int id = pick(model.relations);
                m->removeRelation(relationOf(id));
                model.removeRelation(id);
            } else if (op == 4) {
                vn::set<int> keys;
                std::set<int> plainKeys;
                for (int n = below(4); n > 0; --n) {
                    const int k = below(30);
                    keys.insert(k);
                    plainKeys.insert(k);
                }
                m->requestLock(keys);
                model.requestLock(plainKeys);
            } else if (op == 5) {
                const int key = below(30);
                m->lockKey(key);
                model.lock(key);
            } else if (op == 6 && !model.relations.empty()) {
                const int id = pick(model.relations);
                factory.replacements.relations.clear();
                std::vector<int> added;
                // The two picks may coincide, may already be in the manager, or may be the
                // degraded relation itself.
                for (int n = 0; n < 2; ++n) {
                    const int p = below(static_cast<int>(pool.relations.size()));
                    factory.replacements.relations.push_back(pool.relations[static_cast<std::size_t>(p)]);
                    added.push_back(p);
                }
                m->degradeRelation(relationOf(id));
                if (names[id] == "split") {
                    // The order matters when the degraded relation is among its own replacements:
                    // it is unbound, added back and finally removed, so degrading 3 with picks 3
                    // and 5 leaves only 5 of the two.
                    model.unbind(id);
                    for (int p : added)
                        model.addRelation(p, keysOf(pool.relations[static_cast<std::size_t>(p)]->keys));
                    model.removeRelation(id);
                }
            }
            s.txn.commit();
            states.push_back(s.txn.currentState());
            models[states.back().get()] = model;
            // A new commit starts another branch, so the undone states no longer follow the
            // current one.
            redo.clear();
        } else if (choice < 15) {
            vn::Reference<akTXN::State> previous = s.txn.previousState(s.txn.currentState());
            // Nothing precedes the first state; the step is skipped and not counted.
            if (!previous) continue;
            ++undos;
            redo.push_back(s.txn.currentState());
            s.txn.gotoState(previous);
            model = models.at(previous.get());
        } else if (choice < 18) {
            if (redo.empty()) continue;
            ++redos;
            vn::Reference<akTXN::State> next = redo.back();
            redo.pop_back();
            s.txn.gotoState(next);
            model = models.at(next.get());
        } else {
            // A jump to one of the recent states, on any branch.
            ++jumps;
            // The list grows only on commits, so undone states remain possible targets. An offset
            // of 0 means the latest commit.
            const int recent = std::min<int>(40, static_cast<int>(states.size()));
            vn::Reference<akTXN::State> target =
                states[states.size() - 1 - static_cast<std::size_t>(below(recent))];
            s.txn.gotoState(target);
            model = models.at(target.get());
            redo.clear();
        }
        compare(step);
        if (HasFatalFailure()) return;
    }
    // Guards against a run that passes because the random choices hardly exercised some kind of
    // step. Redos have the lowest bound as they need an undo with no commit or jump since.
    EXPECT_GT(operations, 1000);
    EXPECT_GT(undos, 100);
    EXPECT_GT(redos, 25);
    EXPECT_GT(jumps, 100);
    EXPECT_GT(model.relations.size() + model.participants.size(), 0u);

    // The owner deletes the manager through the transaction manager; what
    // it held goes with the history.
    s.txn.beginTransaction();
    m->txnDelete();
    s.txn.commit();
    // Drops the test's own references to the states, so that they no longer keep the history
    // alive.
    redo.clear();
    states.clear();
    models.clear();
}
