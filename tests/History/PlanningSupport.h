#pragma once

// Relation types written as plain data for the planning tests: each
// relation gets its own name and a factory whose editor fills the
// description from a RelationSpec. A Graph puts the relations, key states
// and hierarchy pairs into a fresh manager.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Document/History/akHSTAnalysis.h"
#include "HistoryTestSupport.h"
#include "Support/TraceCapture.h"

namespace history_test {

// Appending, not "x" + std::to_string(): g++ 12 at -O3 flags the latter with a
// false -Wrestrict.
inline std::string numbered(const char* prefix, std::size_t i) {
    std::string name(prefix);
    name += std::to_string(i);
    return name;
}

// Switches one debug channel on for a scope.
class Channel {
public:
    explicit Channel(int index) : mIndex(index) { akSupport::debugChannels().channel(index)->enable(true); }
    ~Channel() { akSupport::debugChannels().channel(mIndex)->enable(false); }

private:
    int mIndex;
};

// Sets in relation positions (indices into the relation's keys).
struct FunctionSpec {
    std::vector<int> inputs;
    std::vector<int> outputs;
    std::vector<std::vector<int>> inputGroups;
    std::vector<std::vector<int>> outputGroups;
    bool protectsLocked = false;
    std::function<int(akHST::Relation*)> body;
};

struct RelationSpec {
    std::vector<int> keys;
    std::vector<FunctionSpec> functions;
    std::vector<std::vector<int>> lockGroups;  // key values
    bool noFunctionOK = false;
    bool canDegrade = false;
    bool factory = true;  // false: the name has no factory
};

inline RelationSpec spec(std::vector<int> keys, std::vector<FunctionSpec> functions = {},
                         std::vector<std::vector<int>> lockGroups = {}, bool noFunctionOK = false,
                         bool factory = true) {
    RelationSpec r;
    r.keys = std::move(keys);
    r.functions = std::move(functions);
    r.lockGroups = std::move(lockGroups);
    r.noFunctionOK = noFunctionOK;
    r.factory = factory;
    return r;
}

inline void positions(akHST::Bits& b, int size, const std::vector<int>& set) {
    b.resize(size);
    for (int p : set) b.set(p, true);
}

// How many descriptions the test editors have filled.
inline int& fillCount() {
    static int count = 0;
    return count;
}

class SpecEditor : public akHST::EditorBase {
public:
    explicit SpecEditor(const RelationSpec* s) : spec(s) {}

    bool canDegrade(akHST::Relation*) override { return spec->canDegrade; }
    void fillDescription(akHST::Relation* relation) override {
        ++fillCount();
        const int n = relation->keys.size();
        int groupIndex = 0;
        auto group = [&](const std::vector<int>& set) {
            vn::Reference<akHST::KeyGroup> g(new akHST::KeyGroup);
            positions(g->bits, n, set);
            g->name = numbered("g", groupIndex++).c_str();
            description->keyGroups.insert(g);
            return g;
        };
        for (const FunctionSpec& fs : spec->functions) {
            vn::Reference<akHST::Function> f(new akHST::Function);
            f->body = fs.body;
            positions(f->inputs, n, fs.inputs);
            positions(f->outputs, n, fs.outputs);
            for (const auto& g : fs.inputGroups) f->inputGroups.insert(group(g));
            for (const auto& g : fs.outputGroups) f->outputGroups.insert(group(g));
            f->protectsLocked = fs.protectsLocked;
            description->functions.push_back(f);
        }
        for (const auto& keys : spec->lockGroups) {
            vn::Reference<akHST::LockGroup> g(new akHST::LockGroup);
            for (int k : keys) g->keys.push_back(k);
            g->name = "lock";
            description->lockGroups.push_back(g);
        }
        description->noFunctionOK = spec->noFunctionOK;
    }

    const RelationSpec* spec;
};

class SpecFactory : public akHST::EditorFactoryBase {
public:
    akHST::EditorBase* create() const override { return new SpecEditor(spec); }
    const RelationSpec* spec = nullptr;
};

struct Graph {
    std::vector<RelationSpec> relations;
    std::map<int, int> states;  // key → participant state
    std::vector<std::pair<int, int>> pairs;
};

inline Graph graph(std::vector<RelationSpec> relations, std::map<int, int> states = {},
                   std::vector<std::pair<int, int>> pairs = {}) {
    Graph g;
    g.relations = std::move(relations);
    g.states = std::move(states);
    g.pairs = std::move(pairs);
    return g;
}

inline std::vector<PlainRelation> plain(const Graph& g) {
    std::vector<PlainRelation> out;
    for (std::size_t i = 0; i < g.relations.size(); ++i)
        out.push_back({numbered("r", i), g.relations[i].keys, -2, {Ref::Manager, 0}});
    return out;
}

// A manager holding the relations of a graph, with its key states set.
class Planned {
public:
    explicit Planned(Graph g) : graph(std::move(g)), pool(services, plain(graph)) {
        manager.reset(akHST::Manager::create());
        factories.resize(graph.relations.size());
        int top = 0;
        for (std::size_t i = 0; i < graph.relations.size(); ++i) {
            factories[i].spec = &graph.relations[i];
            if (graph.relations[i].factory)
                manager->editorFactories[numbered("r", i).c_str()] = &factories[i];
            manager->addRelation(pool[int(i)]);
            for (int k : graph.relations[i].keys) top = std::max(top, k + 1);
        }
        for (const auto& [parent, child] : graph.pairs) {
            manager->keyHierarchy->addPair(parent, child);
            top = std::max(top, std::max(parent, child) + 1);
        }
        manager->nextKey = top;
        for (const auto& [key, state] : graph.states) {
            auto p = manager->participants.find(key);
            if (p != manager->participants.end()) p->second->state = state;
        }
    }
    ~Planned() { manager.reset(); }

    akHST::Relation* relation(int i) const { return pool[i]; }
    int indexOf(const akHST::Relation* r) const {
        for (std::size_t i = 0; i < pool.relations.size(); ++i)
            if (pool.relations[i] == r) return int(i);
        return -1;
    }

    Services services;
    Graph graph;
    Pool pool;
    std::deque<SpecFactory> factories;
    std::unique_ptr<akHST::Manager> manager;
};

// The relation indices of a planned sequence, first call first.
inline std::vector<int> sequence(const Planned& p, const akHST::FunctionCall* last) {
    std::vector<int> out;
    for (const akHST::FunctionCall* c = last; c && c->parent; c = c->parent.get())
        out.insert(out.begin(), p.indexOf(c->relation));
    return out;
}

// Runs one analysis with standard error (its timing line) and standard
// output captured.
struct Analysis {
    explicit Analysis(Planned& p) : analysis(p.manager.get()) {}
    void run() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        analysis(best, layers);
        out = testing::internal::GetCapturedStderr();
        stdoutText = testing::internal::GetCapturedStdout();
    }
    akHST::StaticAnalysis analysis;
    vn::Reference<akHST::FunctionCall> best;
    akHST::TerminalLayers layers;
    std::string out;
    std::string stdoutText;
};

}  // namespace history_test
