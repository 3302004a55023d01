/*
 * Checks how signals call, block and drop their connections, including changes made while a send
 * is running. A table of scripts drives a harness whose subscribers log each call, and the runner
 * compares the log, the records left in the signal and the number of bindings freed. Further tests
 * cover plain functions, members with no, one and two arguments, and forwarding to a host object.
 * Global counters carry results out of bindings, so the tests reset them before use.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/vnRTB.h"

namespace {

// Raised by the binding's destructor and reset before each script, so a count belongs to one case.
int gFreedBindings = 0;

struct Harness;

// A subscriber that logs its name and the argument, then runs an action.
struct Subscriber {
    Harness* harness = nullptr;
    std::string name;
    std::function<void(int)> action;
    vnRTB::Connection* handle = nullptr;
    vnRTB::Client client;

    void on(int value);
};

// Counts frees, so a test sees when a connection's binding goes.
struct CountedBinding : vnRTB::FunctionArgMember<int, Subscriber> {
    using FunctionArgMember::FunctionArgMember;
    ~CountedBinding() override { ++gFreedBindings; }
};

// Members are destroyed in reverse order, so a signal that still exists goes before the
// subscribers and their clients.
struct Harness {
    std::vector<std::unique_ptr<Subscriber>> subscribers;
    std::unique_ptr<vnRTB::SignalArg<int>> signal = std::make_unique<vnRTB::SignalArg<int>>();
    std::vector<std::string> log;

    Subscriber& add(const std::string& name) {
        // Each subscriber has its own allocation because the binding keeps a raw pointer to it.
        // Storing subscribers directly in the vector would move them when it grows.
        subscribers.push_back(std::make_unique<Subscriber>());
        Subscriber& s = *subscribers.back();
        s.harness = this;
        s.name = name;
        // The binding is handed over here and never deleted by the harness; the free counter shows
        // when the connection lets it go.
        s.handle = vnRTB::connectMember(*signal, new CountedBinding(&s, &Subscriber::on), s.client);
        return s;
    }
    // A reset subscriber leaves an empty slot, which keeps the other indices valid, but that slot
    // must not be read through this operator again.
    Subscriber& operator[](std::size_t i) { return *subscribers[i]; }
    void send(int value) { signal->send(value); }
    void note(const std::string& text) { log.push_back(text); }
};

void Subscriber::on(int value) {
    harness->log.push_back(name + std::to_string(value));
    // A copy: the action may destroy this subscriber.
    if (std::function<void(int)> act = action) act(value);
}

// Signals and clients can both be passed as a ConnectionList, so one walk along next counts the
// records of either side.
int recordCount(const vnRTB::ConnectionList& list) {
    int n = 0;
    for (vnRTB::Connection* r = list.head; r; r = r->next) ++n;
    return n;
}

struct SendCase {
    const char* name;
    std::function<void(Harness&)> script;
    std::vector<std::string> log;
    int recordsLeft;  // in the signal's list at the end, -1 when it is gone
    int freed;        // bindings freed by the end of the script
};

// Writing the counter into the log fixes when a binding was freed relative to the calls around it.
std::string freedNote() { return "freed" + std::to_string(gFreedBindings); }

// Actions capture the harness by reference, which works because the harness owns the subscribers
// that hold them. Expected logs pair a subscriber's name with the sent value, so c1 means that c
// received 1.
const SendCase kSendCases[] = {
    {"calls newest first",
     [](Harness& h) {
         h.add("a"), h.add("b"), h.add("c");
         h.send(1);
     },
     {"c1", "b1", "a1"},
     3,
     0},
    {"self disconnect is freed after the send and the next still runs",
     [](Harness& h) {
         h.add("a"), h.add("b"), h.add("c");
         h[1].action = [&h](int) {
             // The binding is in use during its own call, so the log expects freed0 here and
             // freed1 once the send has returned.
             vnRTB::disconnect(*h.signal, h[1].handle);
             h.note(freedNote());
         };
         h.send(1);
         h.note(freedNote());
         h.send(2);
     },
     {"c1", "b1", "freed0", "a1", "freed1", "c2", "a2"},
     2,
     1},
    {"disconnecting the next binding skips it",
     [](Harness& h) {
         h.add("a"), h.add("b"), h.add("c");
         h[2].action = [&h](int) {
             // Calls run c, b, a, so b is the next one when c disconnects it. It is not in use,
             // and its binding is freed at once.
             vnRTB::disconnect(*h.signal, h[1].handle);
             h.note(freedNote());
         };
         h.send(1);
     },
     {"c1", "freed1", "a1"},
     2,
     1},
    {"a binding connected during a send runs from the next send on",
     [](Harness& h) {
         h.add("a"), h.add("b");
         h[1].action = [&h](int v) {
             // The new connection goes to the front, behind the point the running send has
             // reached. The test on v keeps the second send from adding another one.
             if (v == 1) h.add("d");
         };
         h.send(1);
         h.send(2);
     },
     {"b1", "a1", "d2", "b2", "a2"},
     3,
     0},
    {"blocks nest",
     [](Harness& h) {
         h.add("a"), h.add("b");
         vnRTB::Connection::block(h[1].handle);
         vnRTB::Connection::block(h[1].handle);
         h.send(1);
         // Two blocks need two unblocks, so after this first one the send of 2 still skips b.
         vnRTB::Connection::unblock(h[1].handle);
         h.send(2);
         vnRTB::Connection::unblock(h[1].handle);
         h.send(3);
     },
     {"a1", "a2", "b3", "a3"},
     2,
     0},
    {"a subscriber destroyed first leaves nothing in the signal",
     [](Harness& h) {
         h.add("a"), h.add("b");
         // Destroying the subscriber also destroys its client, which has to take its record out of
         // the signal or the later send would call a dead object.
         h.subscribers[0].reset();
         h.subscribers[1].reset();
         h.send(1);
     },
     {},
     0,
     2},
    {"a subscriber that destroys itself during the send",
     [](Harness& h) {
         h.add("a"), h.add("b"), h.add("c");
         h[1].action = [&h](int) { h.subscribers[1].reset(); };
         h.send(1);
         h.send(2);
     },
     {"c1", "b1", "a1", "c2", "a2"},
     2,
     1},
    {"a signal destroyed first empties the client lists",
     [](Harness& h) {
         h.add("a"), h.add("b");
         h.signal.reset();
         // Both client lists must be empty by now, so clearing the subscribers afterwards has
         // nothing left to free, and the count stays at 2.
         h.note(std::to_string(recordCount(h[0].client) + recordCount(h[1].client)));
         h.subscribers.clear();
     },
     {"0"},
     -1,
     2},
    {"a signal destroyed inside its own send stops the send",
     [](Harness& h) {
         h.add("a"), h.add("b"), h.add("c");
         // The running send must notice that its signal is gone: a is never called, and the three
         // bindings are already freed when the script ends.
         h[1].action = [&h](int) { h.signal.reset(); };
         h.send(1);
         h.note(std::to_string(recordCount(h[0].client)));
     },
     {"c1", "b1", "0"},
     -1,
     3},
    {"a nested send calls every binding, then the outer send goes on",
     [](Harness& h) {
         h.add("a"), h.add("b"), h.add("c");
         h[1].action = [&h](int v) {
             // The condition stops the recursion, since b receives 2 in the inner send. That send
             // runs c2, b2, a2 before the outer one resumes with a1.
             if (v == 1) h.send(2);
         };
         h.send(1);
     },
     {"c1", "b1", "c2", "b2", "a2", "a1"},
     3,
     0},
    {"a throwing binding leaves no record in use",
     [](Harness& h) {
         h.add("a"), h.add("b"), h.add("c");
         h[1].action = [](int v) {
             if (v == 1) throw std::runtime_error("boom");
         };
         try {
             h.send(1);
         } catch (const std::runtime_error&) {
             h.note("caught");
         }
         // The count has to drop even when the call leaves by an exception. A record still marked
         // as in use would delay the free, and the log would not show freed1 right after the
         // disconnect.
         EXPECT_EQ(h[1].handle->useCount, 0);
         vnRTB::disconnect(*h.signal, h[1].handle);
         h.note(freedNote());
         h.send(2);
     },
     {"c1", "b1", "caught", "freed1", "c2", "a2"},
     2,
     1},
};

TEST(SignalTest, SendCases) {
    for (const SendCase& c : kSendCases) {
        // The trace names the case in failures, including those raised inside a script.
        SCOPED_TRACE(c.name);
        gFreedBindings = 0;
        int freed = 0;
        {
            Harness h;
            c.script(h);
            EXPECT_EQ(h.log, c.log);
            EXPECT_EQ(h.signal ? recordCount(*h.signal) : -1, c.recordsLeft);
            // Read before the harness goes out of scope, because its destruction frees the
            // remaining bindings and would raise the count.
            freed = gFreedBindings;
        }
        EXPECT_EQ(freed, c.freed);
    }
}

// These bindings take a plain function pointer with no object, so the functions report through
// globals.
int gVoidCalls = 0;
void countVoid() { ++gVoidCalls; }
int gArgSum = 0;
void addArg(int v) { gArgSum += v; }

struct Pair {
    std::vector<std::string> seen;
    vnRTB::Client client;
    void both(const std::string& a, int b) { seen.push_back(a + std::to_string(b)); }
    void none() { seen.push_back("void"); }
};

TEST(SignalTest, GlobalAndMemberBindingsOfEveryArity) {
    gVoidCalls = 0;
    gArgSum = 0;
    Pair p;
    vnRTB::SignalVoid v;
    vnRTB::SignalArg<int> one;
    vnRTB::Signal2Args<const std::string&, int> two;
    // The raw pointer is kept for the queries below; the connection owns the binding, so it must
    // not be used after the disconnect.
    auto* global = new vnRTB::FunctionVoidGlobal(&countVoid);
    vnRTB::Connection* handle = vnRTB::connectGlobal(v, global);
    vnRTB::connectMember(v, new vnRTB::FunctionVoidMember<Pair>(&p, &Pair::none), p.client);
    vnRTB::connectGlobal(one, new vnRTB::FunctionArgGlobal<int>(&addArg));
    vnRTB::connectMember(two, new vnRTB::Function2ArgsMember<const std::string&, int, Pair>(&p, &Pair::both),
                         p.client);
    EXPECT_TRUE(vnRTB::Connection::isValid(handle));
    EXPECT_FALSE(vnRTB::Connection::isValid(nullptr));
    EXPECT_TRUE(global->isGlobalFunction(reinterpret_cast<void*>(&countVoid)));
    EXPECT_FALSE(global->isInstance(&p));
    // The newest connection is at the head, which here is the member binding.
    EXPECT_TRUE(v.head->function->isInstance(&p));
    v.send();
    one.send(5);
    two.send("x", 3);
    EXPECT_EQ(gVoidCalls, 1);
    EXPECT_EQ(gArgSum, 5);
    EXPECT_EQ(p.seen, (std::vector<std::string>{"void", "x3"}));
    // A handle that is not in the signal's list is left alone.
    vnRTB::disconnect(one, handle);
    EXPECT_EQ(recordCount(v), 2);
    vnRTB::disconnect(v, handle);
    v.send();
    EXPECT_EQ(gVoidCalls, 1);
}

// The selector and the value are copied during the call, so the record does not depend on the
// sender's argument staying alive.
struct Forwarded {
    void* target;
    std::string selector;
    int value;
};

TEST(SignalTest, HostClientForwardsUntilItsReferenceIsDropped) {
    std::vector<Forwarded> calls;
    // The forwarder is set for the class, not for one client, and captures the local vector by
    // reference. It therefore has to be cleared before the test returns.
    vnRTB::ObjCClient::setForwarder([&](void* target, const char* selector, void* argument) {
        calls.push_back({target, selector, *static_cast<int*>(argument)});
    });
    int target = 0;
    vnRTB::SignalArg<int> signal;
    {
        // The signal does not keep the client alive: when this reference ends with the block, the
        // connection goes too.
        vn::Reference<vnRTB::ObjCClient> client = vnRTB::connect(signal, &target, "changed:");
        signal.send(4);
        EXPECT_EQ(recordCount(signal), 1);
    }
    EXPECT_EQ(recordCount(signal), 0);
    // The forwarder is still set, so a single recorded call proves that the connection was
    // removed.
    signal.send(5);
    vnRTB::ObjCClient::setForwarder(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, &target);
    EXPECT_EQ(calls[0].selector, "changed:");
    EXPECT_EQ(calls[0].value, 4);
}

}  // namespace
