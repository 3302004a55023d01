/*
 * Checks the start-up step registry and the idle-task set through two recording subclasses, whose
 * names land in gLog as they run, so that order can be compared as a list of strings. The registry
 * is shared by the whole process: a case that builds steps first drains it, then runs
 * initializeAll, and calls finalizeAll while those local steps still exist. The idle cases get a
 * fresh task set from a fixture, which also counts the set's changed signal.
 */
#include "Base/vnInitializer.h"
#include "Base/vnOSFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace initializer_test {
namespace {

using vnUtil::Error;
using vnUtil::IdleTask;
using vnUtil::IdleTasksImpl;
using vnUtil::Initializer;

std::vector<std::string> gLog;

// Runs whatever the program registered while loading, so each case starts from an empty registry.
void drainRegistry() {
    Error ignored;
    Initializer::initializeAll(ignored);
    Initializer::finalizeAll();
    gLog.clear();
}

class Step : public Initializer {
public:
    // Construction alone registers a step, through the base class, so the order of declaration in
    // a case is the order under test.
    explicit Step(std::string stepName, int failCode = 0) : name(std::move(stepName)), code(failCode) {}
    Error initialize() override {
        // Logged before the result is chosen, so a failing step still shows up in gLog.
        gLog.push_back("init " + name);
        return code ? Error(code, "%s", name.c_str()) : Error();
    }
    void finalize() override { gLog.push_back("fin " + name); }
    std::string name;
    int code;
};

// A successful Error may carry no message; mapping that to "" lets the case table write "" for
// success.
std::string messageOf(const Error& e) { return e.message ? e.message->asCString() : ""; }

TEST(Initializer, FileFactoryStepIsRegisteredAndRuns) {
    Error result(5);
    Initializer::initializeAll(result);
    EXPECT_TRUE(vnOS::FileFactoryInitializer::hasRun());
    Initializer::finalizeAll();
}

TEST(Initializer, NothingRegisteredRunsNothing) {
    drainRegistry();
    // Starts at 5 so that a final 0 proves initializeAll overwrote it.
    Error result(5);
    Initializer::initializeAll(result);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(Initializer::done(), nullptr);
    Initializer::finalizeAll();
    EXPECT_TRUE(gLog.empty());
}

// A failure does not stop the run: with codes {0, 4, 9} both b and c fail and c's 9 is reported,
// while with {3, 0, 0} the later successes leave a's 3 in place.
TEST(Initializer, RunsInOrderFinalisesInReverseAndReportsLastFailure) {
    struct Case {
        int codes[3];
        int expectedCode;
        const char* expectedMessage;
    } cases[] = {
        {{0, 0, 0}, 0, ""},  {{7, 0, 0}, 7, "a"}, {{0, 4, 9}, 9, "c"},
        {{3, 0, 0}, 3, "a"}, {{0, 2, 0}, 2, "b"},
    };
    for (const Case& c : cases) {
        drainRegistry();
        Step a("a", c.codes[0]), b("b", c.codes[1]), d("c", c.codes[2]);
        Error result;
        Initializer::initializeAll(result);
        EXPECT_EQ(result.code, c.expectedCode);
        EXPECT_EQ(messageOf(result), c.expectedMessage);
        // Fatal on null, because the next check dereferences the list.
        ASSERT_NE(Initializer::done(), nullptr);
        EXPECT_EQ(Initializer::done()->size(), 3);
        EXPECT_EQ(Initializer::registered(), nullptr);

        // A second run finds nothing left to run.
        Error again(1);
        Initializer::initializeAll(again);
        EXPECT_EQ(again.code, 0);

        Initializer::finalizeAll();
        EXPECT_EQ(gLog, (std::vector<std::string>{"init a", "init b", "init c", "fin c", "fin b", "fin a"}));
        EXPECT_EQ(Initializer::done(), nullptr);
    }
}

TEST(Initializer, PrerequisitesRunFirstAndCyclesAreRefused) {
    drainRegistry();
    Step a("a"), b("b"), c("c"), d("d");
    // d needs c, c needs b; a is independent.
    EXPECT_TRUE(Initializer::addPrerequisite(&d, &c));
    EXPECT_TRUE(Initializer::addPrerequisite(&c, &b));
    EXPECT_FALSE(Initializer::addPrerequisite(&b, &d));  // would close d -> c -> b -> d
    EXPECT_FALSE(Initializer::addPrerequisite(&a, &a));
    Error result;
    Initializer::initializeAll(result);
    EXPECT_EQ(result.code, 0);
    // A prerequisite ranks above the step that needs it, and higher ranks run first.
    EXPECT_GT(b.rank, c.rank);
    EXPECT_GT(c.rank, d.rank);
    auto at = [](const std::string& entry) {
        for (size_t i = 0; i < gLog.size(); ++i)
            if (gLog[i] == entry) return int(i);
        return -1;
    };
    EXPECT_LT(at("init b"), at("init c"));
    EXPECT_LT(at("init c"), at("init d"));
    // Backs up the position checks: a missing entry would give -1 and still compare as earlier.
    EXPECT_EQ(gLog.size(), 4u);
    Initializer::finalizeAll();
}

// Idle tasks ------------------------------------------------------------------

class Task : public IdleTask {
public:
    // With the default of -1 the task never finishes by itself, since runs is at least 1 when
    // compared.
    Task(std::string taskName, int slices = -1) : name(std::move(taskName)), doneAfter(slices) {}
    void run() override {
        ++runs;
        gLog.push_back(name);
        if (runs == doneAfter) setDone();
    }
    std::string name;
    int doneAfter;
    int runs = 0;
};

int gChanged = 0;
void countChanged() { ++gChanged; }

struct IdleFixture : ::testing::Test {
    // The log and the counter are globals, so they are reset for each test; set is already
    // constructed when this body connects to its signal.
    IdleFixture() {
        gLog.clear();
        gChanged = 0;
        vnRTB::connectGlobal(set.changed, new vnRTB::FunctionVoidGlobal(&countChanged));
    }
    void process(int n) {
        for (int i = 0; i < n; ++i) set.process();
    }
    IdleTasksImpl set;
};

// The signal fires when the set stops being empty, not on each add, hence a count of 1 after three
// tasks.
TEST_F(IdleFixture, AddingTwiceHoldsOnceAndRunsInTurn) {
    vn::Reference<Task> a(new Task("a")), b(new Task("b")), c(new Task("c"));
    set.process();  // empty: nothing happens
    set.add(a);
    set.add(a);
    EXPECT_EQ(gChanged, 1);
    set.add(b);
    set.add(c);
    EXPECT_EQ(gChanged, 1);
    process(7);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b", "c", "a", "b", "c", "a"}));
}

TEST_F(IdleFixture, TaskThatFinishesLeavesTheSet) {
    vn::Reference<Task> t(new Task("t", 3));
    set.add(t);
    // The third run finishes the task, so the last two calls find an empty set.
    process(5);
    EXPECT_EQ(t->runs, 3);
    EXPECT_FALSE(set.hasTasks());
    EXPECT_EQ(gChanged, 2);
    EXPECT_EQ(t->referenceCount(), 1);  // the set let go of it
}

TEST_F(IdleFixture, RemovingTheTaskUnderTheCursorRunsTheNextOne) {
    vn::Reference<Task> a(new Task("a")), b(new Task("b")), c(new Task("c"));
    set.add(a);
    set.add(b);
    set.add(c);
    set.process();  // runs a; the cursor is on b
    // Removing b moves the cursor on to c, so c runs next and a is not repeated.
    set.remove(b);
    set.remove(b);  // not held any more: nothing happens
    process(3);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "c", "a", "c"}));
    set.remove(a);
    EXPECT_EQ(gChanged, 1);
    set.remove(c);
    EXPECT_EQ(gChanged, 2);
    EXPECT_FALSE(set.hasTasks());
}

TEST(IdleTasks, InstanceIsProcessWide) {
    EXPECT_EQ(&vnUtil::IdleTasks::instance(), &vnUtil::IdleTasks::instance());
}

}  // namespace
}  // namespace initializer_test
