/*
 * Sends one key event repeatedly through a dispatcher with two clients and compares what the
 * tracker reports with a hand-written table of handlers. Each step first sets which clients take
 * keys, then dispatches, then reads the tracker. Changes collects the pointers signalled along the
 * way, and the whole list is checked once at the end, so a signal too many or too few shows up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVTracker.h"

namespace {

// Takes key events while its flag says so; never an interaction.
class KeyClient : public akEV::Client {
public:
    explicit KeyClient(akEV::Dispatcher& dispatcher) : akEV::Client(&dispatcher, true) {}
    bool wantInteraction(akEV::InteractionType, akEV::Event&) override { return false; }
    void startInteraction(akEV::InteractionType, akEV::Event&) override {}
    void event(akEV::InteractionType, akEV::Event&) override {}
    void endInteraction(akEV::InteractionType, akEV::Event&) override {}
    bool keyState(akEV::Event&) override { return takesKeys; }
    bool takesKeys = false;
};

struct Changes {
    std::vector<akEV::Client*> seen;
    vnRTB::Client client;
    explicit Changes(akEV::Tracker& tracker) {
        vnRTB::connectMember(tracker.clientChangedSignal,
                             new vnRTB::FunctionArgMember<akEV::Client*, Changes>(this, &Changes::onChanged),
                             client);
    }
    void onChanged(akEV::Client* c) { seen.push_back(c); }
};

}  // namespace

TEST(Tracker, SaysOnlyWhenTheHandlingClientChanges) {
    auto dispatcher = std::make_unique<akEV::Dispatcher>();
    KeyClient older(*dispatcher), newer(*dispatcher);
    akEV::Tracker tracker(*dispatcher);
    Changes changes(tracker);
    akEV::KeyEvent key(akEV::kKeyPress, akEV::kKeyA, false, 0);

    // When both clients are willing the one constructed later gets the event. The table yields the
    // changes newer, older, null, newer: four signals for six events.
    const struct {
        bool olderTakes, newerTakes;
        akEV::Client* handler;
    } steps[] = {
        {true, true, &newer},    {true, true, &newer},    {true, false, &older},
        {false, false, nullptr}, {false, false, nullptr}, {false, true, &newer},
    };
    std::vector<akEV::Client*> expected;
    for (const auto& step : steps) {
        older.takesKeys = step.olderTakes;
        newer.takesKeys = step.newerTakes;
        // Before the first change a null handler would count as no change, since the tracker
        // starts without a client.
        if (expected.empty() ? step.handler != nullptr : expected.back() != step.handler)
            expected.push_back(step.handler);
        dispatcher->dispatch(key);
        EXPECT_EQ(tracker.getClient(), step.handler);
    }
    EXPECT_EQ(changes.seen, expected);

    // The dispatcher may go first; the tracker just hears nothing more.
    dispatcher.reset();
    // The last handler stays readable after the dispatcher is destroyed.
    EXPECT_EQ(tracker.getClient(), &newer);
}
