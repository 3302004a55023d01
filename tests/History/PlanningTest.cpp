#include <gtest/gtest.h>

#include <set>

#include "PlanningSupport.h"

namespace planning_test {
namespace {

using namespace history_test;

const int kModified = 2, kLocked = 1;

// Describes every relation of p (through the analysis state) and answers
// the evaluation of relation 0 in the start key state.
struct Judged {
    explicit Judged(Planned& p) : state(p.manager.get()) {
        akHST::TerminalLayers layers;
        state.prepare(layers);
        editor = p.manager->getEditor(p.relation(0));
    }
    int evaluate(akHST::Evaluation& e) const {
        return akHST::evaluateRelation(*editor, state.keyState, state.keyState.modified, e);
    }
    akHST::AnalysisState state;
    akHST::EditorBase* editor = nullptr;
};

std::vector<int> bitsOf(const akHST::Bits& b, const vn::vector<int>& keys) {
    std::vector<int> on;
    for (int i = 0; i < b.size(); ++i)
        if (b.get(i)) on.push_back(keys[i]);
    return on;
}

FunctionSpec fn(std::vector<int> in, std::vector<int> out, std::vector<std::vector<int>> groups = {}) {
    FunctionSpec f;
    f.inputs = std::move(in);
    f.outputs = std::move(out);
    f.inputGroups = std::move(groups);
    return f;
}

FunctionSpec guarded(FunctionSpec f) {
    f.protectsLocked = true;
    return f;
}

// The rules that judge one relation, case by case. Every relation here has
// a second relation on its keys so that none of them is terminal.
TEST(HistoryEvaluation, OneRelationInOneKeyState) {
    struct Case {
        const char* what;
        RelationSpec relation;
        std::map<int, int> states;
        int kind;
        int function;
        unsigned penalty;
        unsigned mismatch;
    };
    RelationSpec lockMixed = spec({0, 1, 2}, {fn({0}, {2})}, {{0, 1}});
    RelationSpec lockAllModified = spec({0, 1, 2}, {fn({0}, {2})}, {{0, 1}});
    // a ties at 0: two input groups cost 1, none costs 0.
    RelationSpec smallerS = spec({0, 1, 2}, {fn({0}, {1}, {{0}, {0}}), fn({0}, {2})});
    RelationSpec fullTie = spec({0, 1, 2}, {fn({0}, {1}), fn({0}, {2})});
    RelationSpec smallerA = spec({0, 1, 2}, {fn({0, 1}, {2}), fn({0}, {2}, {{0}, {0}})});
    RelationSpec protectedOut = spec({0, 1, 2}, {guarded(fn({0}, {1}))});
    RelationSpec unprotectedOut = spec({0, 1, 2}, {fn({0}, {1})});
    RelationSpec noFunction = spec({0, 1}, {fn({1}, {0})}, {}, true);
    RelationSpec untriggeredGroups = spec({0, 1, 2}, {fn({0, 1}, {2}, {{0}, {1}})});
    RelationSpec perfectFit = spec({0, 1}, {fn({0}, {1})});
    const Case cases[] = {
        {"a lock group with a modified and a merely locked key",
         lockMixed,
         {{0, kModified}, {1, kLocked}},
         0,
         -1,
         0,
         0},
        {"a lock group whose keys are all modified",
         lockAllModified,
         {{0, kModified}, {1, kModified}},
         2,
         0,
         1,
         1},
        {"equal a: the smaller s wins", smallerS, {{0, kModified}}, 2, 1, 0, 0},
        {"a full tie: the first function", fullTie, {{0, kModified}}, 2, 0, 0, 0},
        {"the smaller a wins over a smaller s", smallerA, {{0, kModified}}, 2, 1, 1, 0},
        {"protectsLocked with a locked output", protectedOut, {{0, kModified}, {1, kLocked}}, 0, -1, 0, 0},
        {"the same output without protection pays b",
         unprotectedOut,
         {{0, kModified}, {1, kLocked}},
         2,
         0,
         2,
         1},
        {"noFunctionOK, every key locked", noFunction, {{0, kModified}, {1, kLocked}}, 1, -1, 0, 0},
        {"noFunctionOK, one key unlocked", noFunction, {{0, kModified}}, 0, -1, 0, 0},
        {"two input groups need a modified key each", untriggeredGroups, {{0, kModified}}, 0, -1, 0, 0},
        {"a perfect fit without input groups costs 0", perfectFit, {{0, kModified}}, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelationSpec other = spec(c.relation.keys, {});
        Planned p(graph({c.relation, other}, c.states));
        Judged j(p);
        akHST::Evaluation e;
        EXPECT_EQ(j.evaluate(e), c.kind);
        if (c.kind == 0) continue;
        EXPECT_EQ(e.penalty, c.penalty);
        EXPECT_EQ(e.mismatch, c.mismatch);
        EXPECT_EQ(e.functionIndex, c.function);
    }
}

TEST(HistoryEvaluation, AfterLocksTheRelationAndModifiesOnlyUnlockedOutputs) {
    // Outputs all locked already: nothing new is modified, the relation's
    // keys lock all the same; a lock group with a locked key and no
    // modified key locks entirely, one with a modified key does not.
    akHST::KeyState next;
    {
        RelationSpec r = spec({0, 1, 2}, {fn({0}, {1})}, {{1, 3}, {0, 4}});
        RelationSpec other = spec({0, 1, 2, 3, 4}, {});
        Planned p(graph({r, other}, {{0, kModified}, {1, kLocked}}));
        Judged j(p);
        akHST::KeyState::after(j.state.keyState, *j.editor, *j.editor->description->functions[0], next);
        EXPECT_EQ(bitsOf(next.modified, j.state.keys), std::vector<int>({0}));
        EXPECT_EQ(bitsOf(next.locked, j.state.keys), std::vector<int>({0, 1, 2, 3}));
        EXPECT_EQ(bitsOf(next.unlocked, j.state.keys), std::vector<int>({4}));
    }
    // An output that was free becomes modified.
    RelationSpec writes = spec({0, 1, 2}, {fn({0}, {2})});
    RelationSpec other = spec({0, 1, 2, 3, 4});
    Planned q(graph({writes, other}, {{0, kModified}}));
    Judged k(q);
    akHST::KeyState::after(k.state.keyState, *k.editor, *k.editor->description->functions[0], next);
    EXPECT_EQ(bitsOf(next.modified, k.state.keys), std::vector<int>({0, 2}));
    EXPECT_EQ(bitsOf(next.locked, k.state.keys), std::vector<int>({0, 1, 2}));
}

TEST(HistoryEvaluation, OptionsCommuteAndAreOrdered) {
    // Relations 0 and 1 share key 1; relation 2 shares nothing with 0.
    RelationSpec a = spec({0, 1}, {fn({0}, {1})});
    RelationSpec b = spec({0, 1, 2}, {fn({0}, {2})});
    RelationSpec c = spec({5, 6}, {fn({0}, {1})});
    RelationSpec d = spec({0, 3}, {fn({0}, {1})});
    Planned p(graph({a, b, c, d}, {{0, kModified}}));
    Judged j(p);
    akHST::StaticAnalysis analysis(p.manager.get());
    auto option = [&](int i, int function, unsigned penalty) {
        akHST::Relation* r = p.relation(i);
        return akHST::Option(new akHST::FunctionCall(r, p.manager->getEditor(r), function, nullptr, 0, 0),
                             penalty);
    };
    const akHST::KeyState& k = j.state.keyState;
    // Disjoint relations commute without being applied: their calls name
    // no function, which applying would need.
    EXPECT_TRUE(analysis.commute(k, option(0, -1, 0), option(2, -1, 0)));
    EXPECT_FALSE(analysis.commute(k, option(0, -1, 0), option(1, -1, 0)));
    // a and d share only the modified key: both orders end alike at the
    // same cost. After b, a finds its output locked and modifies nothing.
    EXPECT_TRUE(analysis.commute(k, option(0, 0, 0), option(3, 0, 0)));
    EXPECT_FALSE(analysis.commute(k, option(0, 0, 0), option(1, 0, 0)));

    // At equal penalty the option writing a shared unlocked key goes first.
    akHST::OptionList options;
    options.push_back(option(1, 0, 3));
    options.push_back(option(2, 0, 0));
    options.push_back(option(0, 0, 3));
    analysis.sortOptions(k, options);
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(p.indexOf(options[0].call->relation), 2);
    EXPECT_EQ(p.indexOf(options[1].call->relation), 0);
    EXPECT_EQ(p.indexOf(options[2].call->relation), 1);
}

// --- terminal relations -------------------------------------------------------------

struct Layers {
    explicit Layers(Planned& p) : state(p.manager.get()) {
        Channel on(23);
        TraceCapture capture;
        state.prepare(layers);
        trace = capture.text();
        for (const auto& layer : layers) {
            std::set<int> in;
            for (const auto& call : layer) in.insert(p.indexOf(call->relation));
            indices.push_back(in);
        }
    }
    akHST::AnalysisState state;
    akHST::TerminalLayers layers;
    std::vector<std::set<int>> indices;
    std::string trace;
};

TEST(HistoryTerminals, LayersAreFoundUntilOneIsEmpty) {
    struct Case {
        const char* what;
        Graph graph;
        std::vector<std::set<int>> layers;
        const char* trace;
    };
    // Chain: A alone uses 0 and writes it; B shares 1 with A and writes
    // 1 and its own 2 once A is gone.
    RelationSpec a = spec({0, 1}, {fn({1}, {0})});
    RelationSpec b = spec({1, 2}, {fn({}, {0, 1})});
    RelationSpec shared = spec({0, 1}, {fn({0}, {1})});
    RelationSpec twoFunctions = spec({0, 1, 2}, {fn({}, {1}), fn({}, {2})});
    RelationSpec dormant = spec({1, 2}, {fn({0}, {1})}, {}, false, false);
    const Case cases[] = {
        {"nothing terminal", graph({shared, shared}), {{}}, "0 terminals, 0 discarded found in 1 layers\n"},
        {"a chain", graph({a, b}), {{0}, {1}, {}}, "2 terminals, 0 discarded found in 3 layers\n"},
        {"a modified private key",
         graph({a, b}, {{0, kModified}}),
         {{}},
         "0 terminals, 0 discarded found in 1 layers\n"},
        {"two functions writing private keys",
         graph({twoFunctions}),
         {{}},
         "0 terminals, 0 discarded found in 1 layers\n"},
        // A relation without factory is never terminal, though its keys are
        // its own.
        {"no factory", graph({dormant}), {{}}, "0 terminals, 0 discarded found in 1 layers\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Planned p(c.graph);
        Layers l(p);
        EXPECT_EQ(l.indices, c.layers);
        EXPECT_EQ(l.trace, c.trace);
        // Terminal calls have no parent and cost nothing.
        for (const auto& layer : l.layers)
            for (const auto& call : layer) {
                EXPECT_EQ(call->parent.get(), nullptr);
                EXPECT_EQ(call->penalty, 0);
                EXPECT_EQ(call->functionIndex, 0);
            }
    }
}

TEST(HistoryTerminals, AKeyOfThreeRelationsBecomesPrivateAfterTwoAreRetired) {
    RelationSpec user = spec({4, 5}, {});
    Planned p(graph({user, user, user}));
    akHST::AnalysisState state(p.manager.get());
    akHST::TerminalLayers layers;
    state.prepare(layers);
    vn::unordered_map<int, int> counts;
    counts[4] = 3;
    counts[5] = 3;
    akHST::Bits terminal(state.keys.size());
    for (int i = 0; i < 2; ++i) {
        akHST::RelationSet layer;
        layer.insert_unique(p.relation(i));
        akHST::retireTerminals(state, layer, counts, terminal);
        EXPECT_EQ(bitsOf(terminal, state.keys), i == 0 ? std::vector<int>() : std::vector<int>({4, 5}));
    }
    EXPECT_EQ(counts[4], 1);
    // A key that is no analysis key has no use count and sets nothing.
    akHST::RelationSet last;
    last.insert_unique(p.relation(2));
    p.relation(2)->keys.push_back(99);
    akHST::retireTerminals(state, last, counts, terminal);
    EXPECT_EQ(terminal.size(), 2);
}

// --- planning ------------------------------------------------------------------------

TEST(HistoryPlanning, NoModifiedKeyPlansNothingAndPrintsNothing) {
    RelationSpec r = spec({0, 1}, {fn({0}, {1})});
    Planned p(graph({r}, {{0, kLocked}}));
    Analysis a(p);
    Channel on(23);
    TraceCapture capture;
    a.run();
    EXPECT_EQ(a.best.get(), nullptr);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(a.layers.empty());
}

// Relation 1 has no factory: it is inert, so the modified key 5 that only it
// uses is met by no candidate. Relation 0 is terminal.
TEST(HistoryPlanning, ModifiedKeysThatNoCandidateMeetsMakeTheRootTheSolution) {
    RelationSpec terminal = spec({1}, {fn({}, {0})});
    RelationSpec inert = spec({5}, {fn({0}, {0})}, {}, false, false);
    Planned p(graph({terminal, inert}, {{5, kModified}}));
    Analysis a(p);
    Channel on(23);
    TraceCapture capture;
    a.run();
    const std::string trace = capture.text();
    ASSERT_NE(a.best.get(), nullptr);
    EXPECT_EQ(a.best->relation, nullptr);
    EXPECT_EQ(a.best->parent.get(), nullptr);
    ASSERT_EQ(a.layers.size(), 2u);
    EXPECT_EQ(a.layers[0].size(), 1);
    EXPECT_EQ(a.layers[0][0]->relation, p.relation(0));
    EXPECT_NE(trace.find("found 2 terminal relations"), std::string::npos) << trace;
    EXPECT_NE(trace.find("lowest penalty = 0, 1 solutions"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" start-lockState:  [5] \n"), std::string::npos) << trace;
    EXPECT_EQ(a.out.rfind("Static analysis: ", 0), 0u);
    EXPECT_EQ(a.out.find(" seconds\n"), a.out.size() - 9);
    EXPECT_EQ(a.stdoutText, "") << "standard output is the program's";
    // The inert relation was never given an editor.
    EXPECT_EQ(p.manager->getEditor(p.relation(1)), nullptr);
}

// Trying A first leads to S, which cannot run: its implicit degrade becomes
// the fallback. B first locks A's keys, so A is satisfied without a call
// and the sequence completes at penalty 1. Without noFunctionOK on A,
// nothing completes and the fallback is the result.
TEST(HistoryPlanning, AStuckRelationFallsBackUntilASequenceCompletes) {
    for (bool completes : {true, false}) {
        SCOPED_TRACE(completes);
        RelationSpec a = spec({0, 1}, {guarded(fn({0}, {1}))}, {}, completes);
        RelationSpec b = spec({0, 1, 2}, {fn({0}, {2}, {{0}, {0}}), fn({1}, {1})});
        RelationSpec s = spec({1}, {});
        Planned p(graph({a, b, s}, {{0, kModified}}));
        Analysis run(p);
        run.run();
        ASSERT_NE(run.best.get(), nullptr);
        if (completes) {
            EXPECT_EQ(sequence(p, run.best.get()), std::vector<int>({1}));
            EXPECT_EQ(run.best->penalty, 1);
        } else {
            EXPECT_EQ(sequence(p, run.best.get()), std::vector<int>({0, 1, 2}));
            EXPECT_EQ(run.best->functionIndex, -1);
            EXPECT_EQ(run.best->penalty, 10000);
        }
    }
}

TEST(HistoryPlanning, ASolutionEmptiesTheFallbacks) {
    RelationSpec r = spec({0, 1}, {fn({0}, {1})});
    Planned p(graph({r}, {{0, kModified}}));
    akHST::StaticAnalysis analysis(p.manager.get());
    akHST::AnalysisState state(p.manager.get());
    state.fallbacks.push_back(akHST::Option(new akHST::FunctionCall, 0));
    akHST::AnalysisContext context;
    context.state = &state;
    context.call = new akHST::FunctionCall;
    context.penalty = 7;
    EXPECT_TRUE(analysis.recordSolution(context, 2));
    EXPECT_TRUE(state.fallbacks.empty());
    EXPECT_EQ(state.lowestPenalty, 9u);
    // A tie keeps the earlier solution; a dearer one is refused.
    akHST::AnalysisContext tie = context;
    tie.call = new akHST::FunctionCall;
    tie.penalty = 9;
    EXPECT_TRUE(analysis.recordSolution(tie, 0));
    EXPECT_EQ(state.solutions[0].call.get(), context.call.get());
    EXPECT_FALSE(analysis.recordSolution(tie, 1));
}

// A perfect fit without input groups used to cost 2^32 - 1, which dropped
// the only option: nothing was planned.
TEST(HistoryPlanning, APerfectFitIsPlannedAtPenaltyZero) {
    RelationSpec r = spec({0, 1}, {fn({0}, {1})});
    RelationSpec reader = spec({1, 2}, {fn({1}, {1})});
    Planned p(graph({r, reader}, {{0, kModified}}));
    Analysis a(p);
    a.run();
    ASSERT_NE(a.best.get(), nullptr);
    EXPECT_EQ(sequence(p, a.best.get()).front(), 0);
    EXPECT_EQ(a.best->parent->parent.get(), nullptr);
}

TEST(HistoryPlanning, PenaltiesSaturate) {
    EXPECT_EQ(akHST::addPenalty(0xfffffff0u, 0x20u), 0xffffffffu);
    EXPECT_EQ(akHST::addPenalty(0xffffffffu, 0xffffffffu), 0xffffffffu);
    EXPECT_EQ(akHST::addPenalty(3u, 4u), 7u);
}

// A hierarchy child without participant has no analysis position: it sets
// no bit, where the next greater key (or one past the end) was set.
TEST(HistoryPlanning, AChildKeyThatIsNoAnalysisKeySetsNoBit) {
    RelationSpec r = spec({1, 3}, {});
    Planned p(graph({r}, {}, {{1, 2}, {1, 3}, {3, 40}}));
    vn::vector<int> keys;
    akHST::analysisKeys(*p.manager, keys);
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), std::vector<int>({1, 3}));
    akHST::ChildKeyTable table;
    akHST::childKeyTable(*p.manager, keys, table);
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(bitsOf(table.find(1)->second, keys), std::vector<int>({3}));
    EXPECT_EQ(table.find(3)->second.numBitsSet(), 0);
    EXPECT_EQ(table.find(3)->second.size(), 2);
}

}  // namespace
}  // namespace planning_test
