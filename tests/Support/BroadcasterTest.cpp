/*
 * Exercises a message bus on which listeners connect to a message type under an integer key. A
 * broadcast visits lower keys first and, within a key, the newest connection first. Listeners may
 * connect and disconnect while a broadcast is running, and the tests read the effect from the ids
 * collected in the message. The last part covers hooks that connect once per bus and are told
 * through a flag when that bus is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"

using akSupport::Broadcaster;

namespace {

struct PingMsg : Broadcaster::Message {
    std::vector<int> heard;
};
struct OtherMsg : Broadcaster::Message {};

// A listener that records its id and can act on the bus during its call.
struct Listener {
    int id;
    std::function<void(PingMsg&)> action;
    vnRTB::Client client;
    // The id is recorded before the action runs, so a listener that disconnects itself still shows
    // up in that broadcast.
    void hear(PingMsg& msg) {
        msg.heard.push_back(id);
        if (action) action(msg);
    }
    // The connection keeps a raw pointer to this listener, so the listener must not move while it
    // is connected.
    vnRTB::Connection* connect(Broadcaster& bus, int key) {
        return vnRTB::connectMember(bus.getSignal<PingMsg>(key),
                                    new vnRTB::FunctionArgMember<PingMsg&, Listener>(this, &Listener::hear),
                                    client);
    }
};

std::vector<int> ping(Broadcaster& bus) {
    PingMsg msg;
    bus.broadcast(msg);
    return msg.heard;
}

}  // namespace

TEST(Broadcaster, OrderByKeyThenNewestFirst) {
    struct Case {
        std::vector<std::pair<int, int>> connections;  // (id, key) in order of connection
        std::vector<int> expected;
    };
    // In the last case key 0 comes first with 4 before 2, then key 3 with 3 before 1, which gives
    // 4, 2, 3, 1.
    const Case cases[] = {
        {{{1, 5}, {2, -1}}, {2, 1}},
        {{{2, -1}, {1, 5}}, {2, 1}},
        {{{1, 0}, {2, 0}, {3, 0}}, {3, 2, 1}},
        {{{1, 3}, {2, 0}, {3, 3}, {4, 0}}, {4, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        Broadcaster bus;
        // Listeners are held by pointer because a growing vector would otherwise move them away
        // from the addresses their connections hold.
        std::vector<std::unique_ptr<Listener>> listeners;
        for (auto [id, key] : c.connections) {
            listeners.push_back(std::make_unique<Listener>());
            listeners.back()->id = id;
            listeners.back()->connect(bus, key);
        }
        EXPECT_EQ(ping(bus), c.expected);
    }
}

TEST(Broadcaster, ConnectDuringBroadcastRunsOnlyAfterTheRunningKey) {
    struct Case {
        int newKey;
        std::vector<int> first;
        std::vector<int> second;
    };
    // The running listener has key 0. A newcomer at key 1 is still ahead and is heard at once. At
    // key 0 it goes in front of the running listener, and at -1 its turn has passed, so both wait
    // for the next broadcast.
    const Case cases[] = {
        {1, {1, 9}, {1, 9}},
        {0, {1}, {9, 1}},
        {-1, {1}, {9, 1}},
    };
    for (const Case& c : cases) {
        Broadcaster bus;
        Listener one{1, {}, {}}, late{9, {}, {}};
        bool added = false;
        one.action = [&](PingMsg&) {
            if (!added) late.connect(bus, c.newKey);
            added = true;
        };
        one.connect(bus, 0);
        EXPECT_EQ(ping(bus), c.first) << c.newKey;
        EXPECT_EQ(ping(bus), c.second) << c.newKey;
    }
}

TEST(Broadcaster, DisconnectDuringBroadcast) {
    Broadcaster bus;
    Listener victim{1, {}, {}}, killer{2, {}, {}};
    vnRTB::Connection* victimConnection = victim.connect(bus, 0);
    killer.connect(bus, 0);  // newest: runs first
    killer.action = [&](PingMsg&) { vnRTB::disconnect(bus.getSignal<PingMsg>(0), victimConnection); };
    EXPECT_EQ(ping(bus), std::vector<int>{2});

    Listener self{3, {}, {}};
    vnRTB::Connection* selfConnection = self.connect(bus, 1);
    self.action = [&](PingMsg&) { vnRTB::disconnect(bus.getSignal<PingMsg>(1), selfConnection); };
    // The listener is heard once more because it disconnects from within its own call.
    EXPECT_EQ(ping(bus), (std::vector<int>{2, 3}));
    EXPECT_EQ(ping(bus), std::vector<int>{2});
    EXPECT_EQ(self.client.head, nullptr);  // freed after its call
}

namespace {

bool gModuleNeedsConnection = true;
int gModuleHeard = 0;
void moduleListener(PingMsg&) { ++gModuleHeard; }

// A module's hook, connecting its listener once per bus.
void moduleHook() {
    if (!gModuleNeedsConnection) return;
    Broadcaster* bus = akSupport::CallInfo::current().get<Broadcaster>();
    gModuleNeedsConnection = false;
    // Destroying the bus sets the flag back to true, which lets the hook connect again to the next
    // bus.
    bus->watchDestruction(&gModuleNeedsConnection);
    vnRTB::connectGlobal(bus->getSignal<PingMsg>(0), new vnRTB::FunctionArgGlobal<PingMsg&>(&moduleListener));
}

akSupport::CallInfo* gInfo = nullptr;
const akSupport::CallInfo& info() { return *gInfo; }

}  // namespace

TEST(Broadcaster, ModuleHookConnectsOncePerBus) {
    akSupport::CallInfo::setProvider(&info);
    // The second round has a new bus, so it only counts one call if the first bus reset the flag
    // when it went away.
    for (int round = 0; round < 2; ++round) {
        gModuleHeard = 0;
        Broadcaster bus;
        akSupport::CallInfo context;
        context.add(&bus);
        gInfo = &context;
        moduleHook();
        moduleHook();
        ping(bus);
        EXPECT_EQ(gModuleHeard, 1) << round;
    }
    EXPECT_TRUE(gModuleNeedsConnection);
    // The contexts that gInfo pointed to are gone, so the provider reading it has to be removed.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
}

TEST(Broadcaster, NeedsConnectionFollowsTheConvention) {
    bool flag = true;
    {
        // The inner scope destroys the bus before the flag is checked again.
        Broadcaster bus;
        EXPECT_TRUE(bus.needsConnection(flag));
        EXPECT_FALSE(bus.needsConnection(flag));
    }
    EXPECT_TRUE(flag);
}

TEST(Broadcaster, MessageWithoutListenersDoesNothing) {
    Broadcaster bus;
    Listener one{1, {}, {}};
    one.connect(bus, 0);
    OtherMsg other;
    bus.broadcast(other);
    EXPECT_EQ(ping(bus), std::vector<int>{1});
}
