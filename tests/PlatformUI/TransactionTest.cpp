#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUILayer.h"
#include "Platform/UI/vnUIView.h"
#include "PlatformUI/UITestSupport.h"

using namespace vnPlatform;

namespace transaction_test {

class TransactionTest : public uitest::ScreenTest {};

}  // namespace transaction_test

using namespace transaction_test;

// The final values hold at the commit; the completion runs in the next
// run-loop pass, not at the commit and not twice.
TEST_F(TransactionTest, FinalValuesAtOnceCompletionOnTheNextPass) {
    Layer layer;
    int done = 0;
    Transaction::begin();
    Transaction::setAnimationDuration(0.5);
    Transaction::setCompletionBlock([&] { ++done; });
    layer.setPosition({10, 20});
    layer.setOpacity(0.25f);
    EXPECT_DOUBLE_EQ(Transaction::animationDuration(), 0.5);
    Transaction::commit();
    EXPECT_EQ(layer.position(), (Point{10, 20}));
    EXPECT_FLOAT_EQ(layer.opacity(), 0.25f);
    EXPECT_DOUBLE_EQ(layer.lastAnimationDuration(), 0.5);
    EXPECT_EQ(done, 0);
    pass();
    EXPECT_EQ(done, 1);
    pass();
    EXPECT_EQ(done, 1);
    // Outside a transaction a change takes no time.
    layer.setPosition({0, 0});
    EXPECT_DOUBLE_EQ(layer.lastAnimationDuration(), 0.0);
}

// Nested transactions keep their own durations and completions; each
// completion runs in the pass after its own commit, inner one first.
TEST_F(TransactionTest, NestedTransactionsFinishInCommitOrder) {
    std::vector<std::string> order;
    Layer a, b;
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    Transaction::setCompletionBlock([&] { order.push_back("outer"); });
    Transaction::begin();
    Transaction::setAnimationDuration(0.25);
    Transaction::setCompletionBlock([&] { order.push_back("inner"); });
    a.setHidden(true);
    Transaction::commit();
    b.setHidden(true);
    Transaction::commit();
    EXPECT_DOUBLE_EQ(a.lastAnimationDuration(), 0.25);
    EXPECT_DOUBLE_EQ(b.lastAnimationDuration(), 1.0);
    EXPECT_TRUE(order.empty());
    pass();
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
}

// A completion that starts another animation: that one's completion waits
// for the pass after.
TEST_F(TransactionTest, AnimationStartedByACompletionFinishesAPassLater) {
    auto view = std::make_shared<View>(Rect(100, 0, 80, 30));
    std::vector<std::string> order;
    View::animate(
        0.25, [&] { view->setFrame(Rect(90, 0, 100, 30)); },
        [&](bool finished) {
            order.push_back(finished ? "first" : "first cut");
            View::animate(
                0.25, [&] { view->setFrame(Rect(100, 0, 80, 30)); },
                [&](bool) { order.push_back("second"); });
        });
    EXPECT_EQ(view->frame(), Rect(90, 0, 100, 30));
    pass();
    EXPECT_EQ(order, std::vector<std::string>{"first"});
    EXPECT_EQ(view->frame(), Rect(100, 0, 80, 30));
    pass();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

// Without a run loop a completion runs at its commit.
TEST_F(TransactionTest, WithoutARunLoopTheCompletionRunsAtTheCommit) {
    Screen::main().setRunLoop(nullptr);
    bool done = false;
    Transaction::animate(0.3, {}, [&] { done = true; });
    EXPECT_TRUE(done);
}
