#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>

#include "Base/vnOSSystem.h"
#include "Document/History/akHSTSchedule.h"
#include "PlanningSupport.h"
#include "Support/akTxnManager.h"

namespace update_test {
namespace {

using namespace history_test;

// A transacted value that relation bodies change.
class Counter : public akTXN::Object {
public:
    explicit Counter(akTXN::Manager& m) : Object(m) {}
    void onTxnSerialize(akTXN::Serializer& serializer) override {
        serializer.beginObject(this, nullptr);
        Object::onTxnSerialize(serializer);
        serializer.member(&value);
        serializer.endObject(this);
    }
    void add(int n) {
        willModify();
        value += n;
    }
    int value = 0;
};

FunctionSpec fn(std::vector<int> in, std::vector<int> out) {
    FunctionSpec f;
    f.inputs = std::move(in);
    f.outputs = std::move(out);
    return f;
}

// What a relation type's code does when it changes a key: the key's
// participant becomes modified, so the relations that use it run.
void markModified(akHST::Manager& m, int key) {
    auto p = m.participants.find(key);
    if (p == m.participants.end()) return;
    p->second->willModify();
    p->second->state = 2;
}

std::map<int, int> states(const akHST::Manager& m) {
    std::map<int, int> out;
    for (const auto& entry : m.participants) out[entry.first] = entry.second->state;
    return out;
}

// Plays the document's per-frame update: the update runs inside the
// document's transaction, and any result but 0 rolls the document back
// through its undo queue.
struct Caller {
    explicit Caller(Planned& planned) : p(planned) {}
    int frame() {
        before = p.services.txn.currentState();
        p.services.txn.beginTransaction();
        const int result = p.manager->update();
        after = p.services.txn.commit();
        if (result != 0) p.services.txn.gotoState(before);
        return result;
    }
    Planned& p;
    vn::Reference<akTXN::State> before, after;
};

// Bodies that note their relation's index in order, mark the given keys
// modified and return the given outcome.
struct Script {
    std::vector<int> ran;
    FunctionSpec body(Planned*& p, int index, FunctionSpec f, std::vector<int> marks, int outcome = 1) {
        f.body = [this, &p, index, marks, outcome](akHST::Relation* r) {
            EXPECT_EQ(p->manager->currentRelation, r);
            ran.push_back(index);
            for (int k : marks) markModified(*p->manager, k);
            return outcome;
        };
        return f;
    }
};

bool before(const std::string& text, const std::string& a, const std::string& b) {
    const auto at = text.find(a), bt = text.find(b);
    return at != std::string::npos && bt != std::string::npos && at < bt;
}

// --- schedule ------------------------------------------------------------------------

TEST(HistorySchedule, QueuesThePathBackToFrontAndListensToItsRelations) {
    Planned p(graph({spec({0}), spec({1}), spec({2}), spec({3})}));
    vn::Reference<akHST::FunctionCall> alone(new akHST::FunctionCall);
    akHST::Schedule fromRoot(alone.get());
    EXPECT_TRUE(fromRoot.empty());
    EXPECT_EQ(fromRoot.connectionCount(), 0);

    vn::Reference<akHST::FunctionCall> root(new akHST::FunctionCall);
    vn::Reference<akHST::FunctionCall> a(
        new akHST::FunctionCall(p.relation(0), nullptr, 0, root.get(), 0, 0));
    vn::Reference<akHST::FunctionCall> b(new akHST::FunctionCall(p.relation(1), nullptr, 0, a.get(), 0, 0));
    vn::Reference<akHST::FunctionCall> c(new akHST::FunctionCall(p.relation(2), nullptr, 0, b.get(), 0, 0));
    // The pool lets go, so the manager holds the last references.
    p.pool.reader.relations.clear();
    p.pool.manager->relations.clear();
    {
        akHST::Schedule schedule(c.get());
        ASSERT_EQ(schedule.calls.size(), 3u);
        EXPECT_EQ(schedule.calls[0], c.get());
        EXPECT_EQ(schedule.calls[2], a.get());
        EXPECT_EQ(schedule.back(), a.get());
        EXPECT_EQ(schedule.connectionCount(), 3);
        // A relation off the path changes nothing.
        p.services.txn.beginTransaction();
        p.manager->removeRelation(p.relation(3));
        p.services.txn.commit();
        EXPECT_FALSE(schedule.aborted);
        Channel on(23);
        TraceCapture capture;
        p.services.txn.beginTransaction();
        p.manager->removeRelation(p.relation(1));
        p.services.txn.commit();
        EXPECT_TRUE(schedule.aborted);
        EXPECT_EQ(capture.text(), "Schedule Abort!\n");
        schedule.pop();
        EXPECT_EQ(schedule.back(), b.get());
    }
    // The schedule is gone: destroying one of its relations reaches nothing.
    p.services.txn.beginTransaction();
    p.manager->removeRelation(p.relation(0));
    p.services.txn.commit();
    EXPECT_EQ(p.manager->relations.size(), 1);
}

// --- the update ------------------------------------------------------------------------

// Root → A → B → C, each relation passing the change on to the next key;
// D shares C's output and is satisfied once it is locked, so none of them
// is terminal.
struct Chain {
    explicit Chain(Script& s, std::vector<int> outcomes = {1, 1, 1}) {
        for (int i = 0; i < 3; ++i)
            g.relations.push_back(
                spec({i, i + 1}, {s.body(planned, i, fn({0}, {1}), {i + 1}, outcomes[size_t(i)])}));
        g.relations.push_back(spec({3}, {}, {}, true));
        g.states = {{0, 2}};
    }
    Graph g;
    Planned* planned = nullptr;
};

TEST(HistoryUpdate, TheScheduleRunsTheSequenceFirstCallFirst) {
    Script s;
    Chain chain(s);
    Planned p(chain.g);
    chain.planned = &p;
    Caller caller(p);
    Channel on(23);
    TraceCapture capture;
    EXPECT_EQ(caller.frame(), 0);
    const std::string trace = capture.text();
    EXPECT_EQ(s.ran, std::vector<int>({0, 1, 2}));
    EXPECT_TRUE(before(trace, "History update V3 started", "\"r0\""));
    EXPECT_TRUE(before(trace, "\"r2\"", "History update finished ^ ^"));
    EXPECT_NE(trace.find(") -- accepted"), std::string::npos);
    EXPECT_EQ(states(*p.manager), (std::map<int, int>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_FALSE(p.manager->updatePending);
    EXPECT_TRUE(p.manager->editors.empty());
    EXPECT_EQ(p.manager->currentRelation, nullptr);
}

// A's body removes B, whose schedule then aborts; the next pass plans
// afresh (describing again) and finds nothing left to run.
TEST(HistoryUpdate, DestroyingAScheduledRelationStartsAnotherPass) {
    Script s;
    Chain chain(s);
    Planned* planned = nullptr;
    chain.g.relations[0].functions[0].body = [&](akHST::Relation*) {
        s.ran.push_back(0);
        planned->manager->removeRelation(planned->relation(1));
        return 1;
    };
    Planned p(chain.g);
    chain.planned = planned = &p;
    p.pool.reader.relations.clear();
    p.pool.manager->relations.clear();
    const int described = fillCount();
    Caller caller(p);
    Channel on23(23), on24(24);
    TraceCapture capture;
    EXPECT_EQ(caller.frame(), 0);
    const std::string trace = capture.text();
    EXPECT_EQ(s.ran, std::vector<int>({0}));
    EXPECT_TRUE(before(trace, "Schedule Abort!", "~~~ Relation destroy()")) << trace;
    EXPECT_NE(trace.find("History update finished"), std::string::npos);
    // Two analyses ran, the second after the abort.
    int analyses = 0;
    for (auto at = trace.find("History static analysis started"); at != std::string::npos;
         at = trace.find("History static analysis started", at + 1))
        ++analyses;
    EXPECT_EQ(analyses, 2);
    // A, B, C and D, then C and D again: A was accepted, B is gone.
    EXPECT_EQ(fillCount() - described, 6);
}

TEST(HistoryUpdate, OutcomesLockDegradeOrFail) {
    struct Case {
        int outcome;
        int result;
        const char* closing;  // null: no closing trace
        bool lockRequested;
        const char* end;
    };
    const Case cases[] = {
        {1, 0, "-- accepted", true, "History update finished"},
        {2, 0, "-- made further changes", true, "History update finished"},
        {3, 1, "-- DEGRADE", false, "History update finished"},
        {-1, 2, "-- ERROR", false, "History update ABORTED"},
        {5, 0, nullptr, false, "History update finished"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        Script s;
        Planned* planned = nullptr;
        // R: keys 0 and 1 with lock group {1, 5}; key 1 starts locked, so
        // an accepted call asks for 5. Q holds 5 and 1 and needs no call.
        RelationSpec r = spec({0, 1}, {s.body(planned, 0, fn({0}, {1}), {}, c.outcome)}, {{1, 5}});
        RelationSpec q = spec({5, 1}, {}, {}, true);
        Planned p(graph({r, q}, {{0, 2}, {1, 1}}));
        planned = &p;
        Caller caller(p);
        Channel on(23);
        TraceCapture capture;
        EXPECT_EQ(caller.frame(), c.result);
        const std::string trace = capture.text();
        EXPECT_EQ(s.ran, std::vector<int>({0}));
        if (c.closing)
            EXPECT_NE(trace.find(c.closing), std::string::npos) << trace;
        else
            EXPECT_EQ(trace.find("] \"r0\""), std::string::npos) << trace;
        EXPECT_EQ(trace.find("   locking [5]") != std::string::npos, c.lockRequested) << trace;
        EXPECT_NE(trace.find(c.end), std::string::npos) << trace;
        EXPECT_EQ(trace.find(" d d d d  Degrade requested") != std::string::npos, c.outcome == 3);
        // Results 1 and 2 were rolled back: the degraded relation is back.
        EXPECT_EQ(p.manager->relations.size(), 2);
    }
}

TEST(HistoryUpdate, AnUntriggeredCallIsSkipped) {
    // B's body does not pass the change on, so C finds none of its keys
    // modified when its turn comes.
    Script s;
    Chain chain(s);
    chain.g.relations[1].functions[0] = s.body(chain.planned, 1, fn({0}, {1}), {});
    Planned p(chain.g);
    chain.planned = &p;
    Caller caller(p);
    Channel on(23);
    TraceCapture capture;
    EXPECT_EQ(caller.frame(), 0);
    const std::string trace = capture.text();
    EXPECT_EQ(s.ran, std::vector<int>({0, 1}));
    char expected[128];
    std::snprintf(expected, sizeof expected, "\"r2\" (%p, 2 key) not triggered afterall -- [SKIPPED]",
                  static_cast<void*>(p.relation(2)));
    EXPECT_NE(trace.find(expected), std::string::npos) << trace;
}

// S has no function that can run: it degrades when its editor allows it,
// else the update fails; no body runs and no transaction level opens.
TEST(HistoryUpdate, AnImplicitDegradeAsksTheEditor) {
    for (bool can : {true, false}) {
        SCOPED_TRACE(can);
        RelationSpec stuck = spec({0, 1}, {fn({1}, {0})});
        stuck.canDegrade = can;
        Planned p(graph({stuck, spec({1})}, {{0, 2}}));
        akTXN::Manager probe;
        p.services.entry = akHST::TxnManager(&probe);
        const vn::Reference<akTXN::State> untouched = probe.currentState();
        Caller caller(p);
        Channel on(23);
        TraceCapture capture;
        EXPECT_EQ(caller.frame(), can ? 1 : 2);
        const std::string trace = capture.text();
        EXPECT_NE(trace.find("fn#-1) IMPLICIT DEGRADE ["), std::string::npos) << trace;
        EXPECT_NE(trace.find(can ? "-- DEGRADE" : "-- ERROR"), std::string::npos) << trace;
        EXPECT_EQ(probe.currentState().get(), untouched.get());
    }
}

// Schedule A, B; terminal layers [T1], [T2], run T2 first. Each case
// fails one call and lists the calls that still run.
TEST(HistoryUpdate, AnErrorEndsTheScheduleOrItsLayer) {
    struct Case {
        const char* what;
        int failing;
        std::vector<int> ran;
    };
    const Case cases[] = {
        {"early in the schedule", 0, {0}},
        {"the last call of the schedule", 1, {0, 1, 3, 2}},
        {"the first layer run", 3, {0, 1, 3, 2}},
        {"nothing", -1, {0, 1, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script s;
        Planned* planned = nullptr;
        auto outcome = [&](int i) { return i == c.failing ? -1 : 1; };
        RelationSpec a = spec({0, 1}, {s.body(planned, 0, fn({0}, {1}), {1}, outcome(0))});
        RelationSpec b = spec({1, 2}, {s.body(planned, 1, fn({0}, {1}), {}, outcome(1))});
        RelationSpec x = spec({2}, {}, {}, true);
        // T1 writes its own key 9; once it is gone, key 7 is T2's alone.
        RelationSpec t1 = spec({0, 7, 9}, {s.body(planned, 2, fn({0}, {2}), {}, outcome(2))});
        RelationSpec t2 = spec({0, 7, 8}, {s.body(planned, 3, fn({0}, {1, 2}), {}, outcome(3))});
        Planned p(graph({a, b, x, t1, t2}, {{0, 2}}));
        planned = &p;
        Caller caller(p);
        Channel on(23);
        TraceCapture capture;
        EXPECT_EQ(caller.frame(), c.failing < 0 ? 0 : 2);
        const std::string trace = capture.text();
        EXPECT_EQ(s.ran, c.ran);
        EXPECT_NE(trace.find(c.failing < 0 ? "History update finished" : "History update ABORTED"),
                  std::string::npos);
    }
}

// --- no work -----------------------------------------------------------------------------

TEST(HistoryUpdate, AManagerWithoutRelationsHasNothingToDo) {
    Services s;
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    Channel on(23);
    TraceCapture capture;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m->update(), 0);
    EXPECT_EQ(m->update(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(m->updatePending);
}

// A file's relations without factories and a modified key: the relations
// stay inert, the update answers 0 and resets the key states.
TEST(HistoryUpdate, RelationsWithoutFactoriesFromAFileAreInert) {
    Services s;
    PlainFile f;
    f.relations = {{"unknown", {0, 1}, -2, {Ref::Manager, 0}}, {"other", {1}, -2, {Ref::Manager, 0}}};
    f.participants = {{0, 2, {rel(0)}, -2}, {1, 1, {rel(0), rel(1)}, -2}};
    f.nextKey = 2;
    PlainWriter writer(f);
    Reader reader(s.base.bus);
    ASSERT_TRUE(read(write(writer, Form::Binary), Form::Binary, s.txn));
    akHST::Manager* m = reader.manager();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->relations.size(), 2);
    ASSERT_TRUE(m->isModified(0));
    testing::internal::CaptureStderr();
    s.txn.beginTransaction();
    EXPECT_EQ(m->update(), 0);
    s.txn.commit();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(states(*m), (std::map<int, int>{{0, 0}, {1, 0}}));
    EXPECT_EQ(m->update(), 0);
}

// --- relations dump ------------------------------------------------------------------

// Keys [7, 3, 7]: group "in" is key 7 (read by two functions), "out" key 3,
// "foreign" is left in relation positions, where bit 1 names analysis key 5.
class DumpEditor : public akHST::EditorBase {
public:
    explicit DumpEditor(std::vector<const void*>* g) : groups(g) {}
    void fillDescription(akHST::Relation*) override {
        auto group = [&](const char* name, int bits, int bit, bool described) {
            vn::Reference<akHST::KeyGroup> k(new akHST::KeyGroup);
            k->name = name;
            k->bits = akHST::Bits(bits);
            k->bits.set(bit, true);
            if (described) description->keyGroups.insert(k);
            groups->push_back(k.get());
            return k;
        };
        groups->clear();
        vn::Reference<akHST::KeyGroup> in = group("in", 3, 2, true), out = group("out", 3, 1, true),
                                       foreign = group("foreign", 3, 1, false);
        auto function = [&](const char* name) {
            vn::Reference<akHST::Function> f(new akHST::Function);
            f->name = name;
            description->functions.push_back(f);
            return f;
        };
        vn::Reference<akHST::Function> f0 = function("f0"), f1 = function("f1"), f2 = function("f2");
        f0->inputGroups.insert(in);
        f0->outputGroups.insert(out);
        f1->inputGroups.insert(in);
        f2->inputGroups.insert(foreign);
        for (auto [name, keys] : {std::pair<const char*, std::vector<int>>{"empty", {}}, {"pair", {3, 9}}}) {
            vn::Reference<akHST::LockGroup> g(new akHST::LockGroup);
            g->name = name;
            for (int k : keys) g->keys.push_back(k);
            description->lockGroups.push_back(g);
        }
    }
    std::vector<const void*>* groups;
};

class DumpFactory : public akHST::EditorFactoryBase {
public:
    akHST::EditorBase* create() const override {
        made.emplace_back();
        return new DumpEditor(&made.back());
    }
    // in, out, foreign of each editor made; the dump makes the first.
    mutable std::deque<std::vector<const void*>> made;
};

std::string dumpFolder() {
    return std::string(vnOS::ApplicationInfo::instance().getApplicationDirectory().asCString()) +
           "/DebugOutput";
}

std::string readDump() {
    std::ifstream in(dumpFolder() + "/relations.txt");
    if (!in) return "<none>";
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void removeDump() {
    std::remove((dumpFolder() + "/relations.txt").c_str());
    std::remove(dumpFolder().c_str());
}

int quietUpdate(akTXN::Manager& txn, akHST::Manager& m) {
    testing::internal::CaptureStderr();
    txn.beginTransaction();
    const int result = m.update();
    txn.commit();
    testing::internal::GetCapturedStderr();
    return result;
}

const char* const kEmptyState =
    "state\n  keys end\n  modified end\n  locked end\n  keyHierarchy\n  end\nend\n\n";

// One case for every dump: they share the file beside the test program.
TEST(HistoryDump, WritesTheKeyStateAndEveryRelationBeforeAnUpdate) {
    removeDump();
    Channel on(26);
    {
        Services s;
        std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
        EXPECT_EQ(quietUpdate(s.txn, *m), 0);
        EXPECT_EQ(readDump(), kEmptyState);
        // Nothing pending: no dump.
        removeDump();
        EXPECT_EQ(quietUpdate(s.txn, *m), 0);
        EXPECT_EQ(readDump(), "<none>");
    }

    RelationSpec r = spec({7, 3, 7});
    r.factory = false;
    Planned p(graph({r, spec({5}, {}, {}, false, false)}, {{7, 2}, {3, 1}}, {{3, 5}}));
    DumpFactory factory;
    p.manager->editorFactories["r0"] = &factory;
    quietUpdate(p.services.txn, *p.manager);
    ASSERT_FALSE(factory.made.empty());
    const std::vector<const void*>& groups = factory.made.front();
    ASSERT_EQ(groups.size(), 3u);
    std::vector<std::pair<const void*, std::string>> groupLines = {
        {groups[0], "  group \"in\" 0 end\n"},
        {groups[1], "  group \"out\" 1 end\n"},
        {groups[2], "  group \"foreign\" -1 end\n"}};
    std::sort(groupLines.begin(), groupLines.end());
    std::string r0 = "relation \"r0\"\n  keys 7 3 7 end\n";
    for (const auto& line : groupLines) r0 += line.second;
    r0 +=
        "  lockGroup \"empty\" end\n  lockGroup \"pair\" 3 9 end\n  noFunctionOK false\n"
        "  function \"f0\"\n    input \"in\" end\n    output \"out\" end\n  end\n"
        "  function \"f1\"\n    input \"in\" end\n    output end\n  end\n"
        "  function \"f2\"\n    input \"foreign\" end\n    output end\n  end\nend\n\n";
    // No factory: the name and keys only.
    const std::string r1 = "relation \"r1\"\n  keys 5 end\nend\n\n";
    const bool r0First = p.relation(0) < p.relation(1);
    const std::string state =
        "state\n  keys 3 5 7 end\n  modified 7 end\n  locked 3 end\n  keyHierarchy\n    pair 3 5\n  "
        "end\nend\n\n";
    EXPECT_EQ(readDump(), state + (r0First ? r0 + r1 : r1 + r0));

    // The update reset the states; the second dump replaces the first.
    p.manager->updatePending = true;
    quietUpdate(p.services.txn, *p.manager);
    const std::string second = readDump();
    EXPECT_EQ(second.substr(0, second.find("relation")),
              "state\n  keys 3 5 7 end\n  modified end\n  locked end\n  keyHierarchy\n    pair 3 5\n  "
              "end\nend\n\n");

    // A plain file where the folder should be: no dump, no error.
    removeDump();
    { std::ofstream blocker(dumpFolder()); }
    p.manager->updatePending = true;
    EXPECT_EQ(quietUpdate(p.services.txn, *p.manager), 0);
    EXPECT_EQ(readDump(), "<none>");
    removeDump();
}

// Each body runs in a level of its own on the context's transaction
// manager: with that manager outside any transaction, each level is an
// outermost one and every body starts from a new state.
TEST(HistoryUpdate, EachBodyRunsInItsOwnTransactionLevel) {
    Script s;
    Chain chain(s);
    Planned p(chain.g);
    chain.planned = &p;
    akTXN::Manager probe;
    p.services.entry = akHST::TxnManager(&probe);
    std::vector<const akTXN::State*> seen;
    for (int i = 0; i < 3; ++i) {
        auto& body = p.graph.relations[std::size_t(i)].functions[0].body;
        body = [&seen, &probe, inner = body](akHST::Relation* r) {
            seen.push_back(probe.currentState().get());
            return inner(r);
        };
    }
    const akTXN::State* start = probe.currentState().get();
    Caller caller(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(caller.frame(), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], start);
    EXPECT_NE(seen[1], seen[0]);
    EXPECT_NE(seen[2], seen[1]);
    EXPECT_NE(probe.currentState().get(), seen[2]);
}

}  // namespace
}  // namespace update_test
