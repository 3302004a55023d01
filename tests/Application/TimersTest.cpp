/*
 * Exercises the idle functions and timers of the timer service against a host that counts its pump
 * requests. Test code registers functions, then calls runIdleFunctions by hand for each cycle; a
 * handler logs its name and runs a step that may create or delete functions mid-cycle. The checks
 * cover who is called in this cycle and the next, and when the pump is stopped. A fake clock
 * drives the elapsed time of a timer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationSupport.h"

using akEV::IdleFunction;

namespace {

// An idle function whose handler logs its name and then runs a step.
struct Idle {
    IdleFunction* function;
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> step;
    vnRTB::Client client;

    Idle(akEV::Timers& timers, std::string n, std::vector<std::string>& l)
        : function(timers.createIdleFunction()), name(std::move(n)), log(&l) {
        vnRTB::connectMember(function->idleSignal,
                             new vnRTB::FunctionArgMember<IdleFunction*, Idle>(this, &Idle::onIdle), client);
    }
    void onIdle(IdleFunction* f) {
        // Compared before the step runs, since a step may call destroy, which sets function to
        // null.
        EXPECT_EQ(f, function);
        log->push_back(name);
        if (step) step();
    }
    // Nulling the pointer makes the later delete in the destructor a no-op, so the function is
    // deleted once.
    void destroy() {
        delete function;
        function = nullptr;
    }
    ~Idle() { delete function; }
};

}  // namespace

// One pump cycle per case: what runs in it, what runs in the next, and
// what the host was asked.
TEST(Timers, IdleFunctionsOverPumpCycles) {
    struct Case {
        const char* what;
        // Sets up a and b's steps; c is made on demand by the steps.
        std::function<void(app_test::Timers&, Idle& a, Idle& b, std::unique_ptr<Idle>& c,
                           std::vector<std::string>& log)>
            arrange;
        // A lone ? marks an outcome that depends on call order; the loop then checks that one name
        // was logged, not which.
        std::vector<std::string> first, second;  // sorted names called per cycle
        int functionsAfter;
    };
    const std::vector<Case> cases = {
        {"plain", [](auto&, Idle&, Idle&, auto&, auto&) {}, {"a", "b"}, {"a", "b"}, 2},
        {"a creates c: c runs from the next cycle",
         [](app_test::Timers& t, Idle& a, Idle&, std::unique_ptr<Idle>& c, std::vector<std::string>& log) {
             // c registers while the cycle is under way: the first log stays a, b and the second
             // gains c, which leaves 3 functions.
             a.step = [&t, &a, &c, &log] {
                 if (!c) c = std::make_unique<Idle>(t, "c", log);
                 a.step = nullptr;
             };
         },
         {"a", "b"},
         {"a", "b", "c"},
         3},
        {"a deletes itself: called once, gone at the end of the cycle",
         [](auto&, Idle& a, Idle&, auto&, auto&) { a.step = [&a] { a.destroy(); }; },
         {"a", "b"},
         {"b"},
         1},
        {"each deletes the other: the second called is not called",
         [](auto&, Idle& a, Idle& b, auto&, auto&) {
             // Whichever runs first deletes the other, so one function is left and the second
             // cycle logs the same name again.
             a.step = [&b] { b.destroy(); };
             b.step = [&a] { a.destroy(); };
         },
         {"?"},
         {"?"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app_test::Timers timers;
        std::vector<std::string> log;
        std::unique_ptr<Idle> made;
        {
            Idle a(timers, "a", log), b(timers, "b", log);
            EXPECT_EQ(timers.starts, 2) << "every registration asks";
            c.arrange(timers, a, b, made, log);
            timers.runIdleFunctions();
            std::vector<std::string> first = log;
            // Sorted because the call order is not fixed; a copy, because log is cleared before
            // the second cycle.
            std::sort(first.begin(), first.end());
            if (c.first == std::vector<std::string>{"?"})
                EXPECT_EQ(first.size(), 1u) << "map order decides who runs; only one may";
            else
                EXPECT_EQ(first, c.first);
            log.clear();
            timers.runIdleFunctions();
            std::sort(log.begin(), log.end());
            if (c.second == std::vector<std::string>{"?"})
                EXPECT_EQ(log, first) << "the survivor runs on";
            else
                EXPECT_EQ(log, c.second);
            EXPECT_EQ(timers.idleFunctionCount(), c.functionsAfter);
            // functionsAfter is 2, 3, 1 and 1 in these cases, so no stop is expected while a
            // function remains.
            EXPECT_EQ(timers.stops, c.functionsAfter == 0 ? 1 : 0);
            // Deletes c, if there is one, while a and b still live; they go at the closing brace,
            // so the count after it is 0.
            made.reset();
        }
        EXPECT_EQ(timers.idleFunctionCount(), 0);
        EXPECT_EQ(timers.stops, 1) << "the last removal stops the pump, once";
    }
}

TEST(Timers, LastFunctionDeletingItselfStopsThePumpAtTheEndOfTheCycle) {
    app_test::Timers timers;
    std::vector<std::string> log;
    Idle a(timers, "a", log);
    // The function is deleted from inside its own handler. It still counts as 1 until the cycle
    // ends, and only then does the count drop to 0 and the stop go out.
    a.step = [&] {
        a.destroy();
        EXPECT_EQ(timers.stops, 0) << "not while the cycle runs";
        EXPECT_EQ(timers.idleFunctionCount(), 1);
    };
    timers.runIdleFunctions();
    EXPECT_EQ(timers.stops, 1);
    EXPECT_EQ(timers.idleFunctionCount(), 0);
}

TEST(Timers, DestroyingTheServiceLeavesLiveFunctionsUsable) {
    std::vector<std::string> log;
    auto timers = std::make_unique<app_test::Timers>();
    IdleFunction* f = timers->createIdleFunction();
    // The service goes first here, so the function must outlive it and still be deletable.
    timers.reset();
    delete f;  // nothing left to tell
}

TEST(Timers, TimerElapsedFollowsTheClock) {
    // The clock is set before the timer is made, so the timer starts at 100.0; at 100.25 it has
    // run 0.25.
    app_test::FakeClock clock(100.0);
    app_test::Timers timers;
    std::unique_ptr<akEV::Timer> timer(timers.createTimer(0.3));
    EXPECT_EQ(timer->getInterval(), 0.3);
    EXPECT_DOUBLE_EQ(timer->getElapsed(), 0.0);
    clock.set(100.25);
    EXPECT_DOUBLE_EQ(timer->getElapsed(), 0.25);
}
