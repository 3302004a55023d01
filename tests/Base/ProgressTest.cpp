/*
 * Checks how a progress handle maps its own 0 to 1 onto a weighted share of a root, and how
 * signals and cancellation go through that root. subProgress() attaches a handle to a share, and
 * values set on the handle then show in the root's value(). Attaching the handle again, finishing
 * it or destroying it completes the share it held. Two small receivers connect to a root's signals
 * and record what arrives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/vnProgress.h"

using vnUtil::Progress;

namespace {

// Listens to a root's signals and records what they report.
struct Listener {
    explicit Listener(Progress& p) : progress(p) {
        vnRTB::connectMember(p.progressSignal(),
                             new vnRTB::FunctionArgMember<Progress*, Listener>(this, &Listener::onProgress),
                             client);
        vnRTB::connectMember(p.finishedSignal(),
                             new vnRTB::FunctionArgMember<Progress*, Listener>(this, &Listener::onFinished),
                             client);
        vnRTB::connectMember(p.messageSignal(),
                             new vnRTB::FunctionArgMember<Progress*, Listener>(this, &Listener::onMessage),
                             client);
    }
    void onProgress(Progress* p) {
        // The signal must carry the root itself, even when the change was made on a sub-handle.
        EXPECT_EQ(p, &progress);
        values.push_back(p->value());
    }
    void onFinished(Progress*) { ++finished; }
    void onMessage(Progress* p) { messages.push_back(p->message()); }

    Progress& progress;
    std::vector<double> values;
    std::vector<std::string> messages;
    int finished = 0;
    vnRTB::Client client;
};

// Cancels from the cancel query, counting the queries.
struct Canceller {
    void onQuery(Progress* p) {
        ++queries;
        // Cancelling from inside the handler must already show in the result of the isCancelled()
        // call that raised the query.
        if (cancel) p->cancel();
    }
    bool cancel = true;
    int queries = 0;
    vnRTB::Client client;
};

}  // namespace

TEST(Progress, WeightedStepsReachTheRoot) {
    Progress r;
    Listener listener(r);
    {
        Progress s;
        r.subProgress(0.8, s);
        // Half of a 0.8 share: 0.5 * 0.8 = 0.4 on the root.
        s.setValue(0.5);
        EXPECT_DOUBLE_EQ(r.value(), 0.4);
        r.subProgress(0.2, s);  // finishes the first step
        EXPECT_DOUBLE_EQ(r.value(), 0.8);
        // The finished first step counts in full, so the root stands at 0.8 + 0.5 * 0.2 = 0.9.
        s.setValue(0.5);
        EXPECT_DOUBLE_EQ(r.value(), 0.9);
        EXPECT_DOUBLE_EQ(s.value(), 0.9);  // a sub-handle reports the root's value
    }                                      // destroying s finishes the second step
    EXPECT_DOUBLE_EQ(r.value(), 1.0);
    ASSERT_FALSE(listener.values.empty());
    EXPECT_DOUBLE_EQ(listener.values.back(), 1.0);
    EXPECT_EQ(listener.finished, 0);  // sub-ranges do not finish the root
    r.finish();
    EXPECT_EQ(listener.finished, 1);
}

TEST(Progress, NestedWeightsMultiply) {
    // Locals are destroyed in reverse order, so the leaf goes before mid and mid before the root
    // they report to.
    Progress r, mid, leaf;
    r.subProgress(0.5, mid);
    mid.subProgress(0.5, leaf);
    // The leaf covers half of mid's half, so completing it moves the root by 0.5 * 0.5 = 0.25.
    leaf.setValue(1.0);
    EXPECT_DOUBLE_EQ(r.value(), 0.25);
    leaf.finish();  // already at 1: nothing more
    EXPECT_DOUBLE_EQ(r.value(), 0.25);
    mid.finish();  // the rest of mid's range
    EXPECT_DOUBLE_EQ(r.value(), 0.5);
}

TEST(Progress, RootValuesAreClampedAboveOnly) {
    // 1.3 is cut to 1.0, while -0.5 is stored unchanged because there is no lower bound.
    const struct { double in, stored; } cases[] = {{1.3, 1.0}, {0.25, 0.25}, {-0.5, -0.5}, {1.0, 1.0}};
    for (const auto& c : cases) {
        Progress r;
        r.setValue(c.in);
        EXPECT_EQ(r.value(), c.stored) << c.in;
    }
}

TEST(Progress, CancelQueryAndMessages) {
    Progress r;
    EXPECT_FALSE(r.isCancelled());  // no listener: no query
    Canceller c;
    vnRTB::connectMember(r.cancelQuerySignal(),
                         new vnRTB::FunctionArgMember<Progress*, Canceller>(&c, &Canceller::onQuery),
                         c.client);
    // The handler now counts the query but declines to cancel, so asking has to leave the handle
    // uncancelled.
    c.cancel = false;
    EXPECT_FALSE(r.isCancelled());
    EXPECT_EQ(c.queries, 1);
    c.cancel = true;
    EXPECT_TRUE(r.isCancelled());
    EXPECT_TRUE(r.isCancelled());  // latched: no second query
    EXPECT_EQ(c.queries, 2);

    Progress s;
    r.subProgress(1.0, s);
    EXPECT_TRUE(s.isCancelled());  // a sub-handle asks the root

    Listener listener(r);
    s.setMessage("sorting");
    EXPECT_STREQ(r.message(), "sorting");
    EXPECT_EQ(listener.messages, std::vector<std::string>{"sorting"});
}

TEST(Progress, SubRangeEndingAfterItsRootLeavesTheRoot) {
    Progress r, s;
    r.subProgress(0.5, s);
    // Brings the root to 0.5 * 0.2 = 0.1, so the share is still incomplete when the root finishes.
    s.setValue(0.2);
    r.finish();
    const double before = r.value();
    // The late finish would normally add the rest of the share; here the root's value must stay
    // exactly as it was.
    s.finish();
    EXPECT_EQ(r.value(), before);
}
