#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/UI/vnUIWindow.h"
#include "PlatformUI/UITestSupport.h"

using namespace vnPlatform;

namespace alert_test {

class AlertTest : public uitest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        window = std::make_unique<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        ScreenTest::TearDown();
    }
    std::unique_ptr<Window> window;
};

struct Dismissal {
    int tag = 0;
    int index = -2;
    int calls = 0;
};

}  // namespace alert_test

using namespace alert_test;

// Button numbering: an alert's cancel button first; a sheet's destructive
// button first and its cancel button last.
TEST_F(AlertTest, ButtonIndicesOfAlertsAndSheets) {
    struct Case {
        std::shared_ptr<ButtonPanel> panel;
        std::vector<std::string> titles;
        int cancel;
    };
    auto alert =
        std::make_shared<AlertView>("Slicing error", "Try again", "OK", std::vector<std::string>{"Retry"});
    auto plain = std::make_shared<AlertView>("Note", "", "", std::vector<std::string>{"A", "B"});
    auto sheet = std::make_shared<ActionSheet>("Slice", "Cancel", "Delete",
                                               std::vector<std::string>{"Radial", "Grid"});
    const Case cases[] = {
        {alert, {"OK", "Retry"}, 0},
        {plain, {"A", "B"}, -1},
        {sheet, {"Delete", "Radial", "Grid", "Cancel"}, 3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.panel->numberOfButtons(), int(c.titles.size()));
        for (int i = 0; i < int(c.titles.size()); ++i) {
            EXPECT_EQ(c.panel->buttonTitle(i), c.titles[std::size_t(i)]);
            EXPECT_EQ(c.panel->buttonIndex(c.titles[std::size_t(i)]), i);
        }
        EXPECT_EQ(c.panel->cancelButtonIndex(), c.cancel);
        EXPECT_EQ(c.panel->buttonTitle(99), "");
        EXPECT_EQ(c.panel->buttonIndex("none"), -1);
    }
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), 0);
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
}

// A press on a button takes the panel off the window at once and reports
// the button's index and the panel's tag on the next pass; the panel lives
// until then though only the window held it.
TEST_F(AlertTest, PressingAButtonDismissesAndReportsOnTheNextPass) {
    Dismissal heard;
    std::weak_ptr<ButtonPanel> weak;
    {
        auto sheet =
            std::make_shared<ActionSheet>("Slice", "Cancel", "", std::vector<std::string>{"Radial", "Grid"});
        sheet->setTag(7);
        sheet->setDismissHandler([&](ButtonPanel& p, int index) {
            heard = {p.tag(), index, heard.calls + 1};
        });
        ASSERT_TRUE(sheet->show());
        EXPECT_FALSE(sheet->show());
        weak = sheet;
    }
    EXPECT_TRUE(weak.lock()->isVisible());
    // Each text shown once, as the screen shows it.
    const std::vector<std::string> texts = visibleTexts(*window);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Slice"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Grid"), 1);

    ASSERT_TRUE(tapElement(*window, "Grid"));
    EXPECT_EQ(heard.calls, 0);
    EXPECT_FALSE(findElement(*window, "Grid"));
    EXPECT_FALSE(weak.expired());
    pass();
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.index, 1);
    EXPECT_EQ(heard.tag, 7);
    EXPECT_TRUE(weak.expired());
}

// Dismissed by code without animation, the report comes at once; a second
// dismissal, or one of a panel not shown, reports nothing.
TEST_F(AlertTest, DismissWithoutAnimationReportsAtOnceAndOnlyOnce) {
    auto alert = std::make_shared<AlertView>("Saved", "Your project is saved.", "OK");
    Dismissal heard;
    alert->setDismissHandler([&](ButtonPanel&, int index) { heard = {0, index, heard.calls + 1}; });
    alert->dismiss(0, false);
    EXPECT_EQ(heard.calls, 0);
    ASSERT_TRUE(alert->show());
    alert->dismiss(alert->cancelButtonIndex(), false);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.index, 0);
    alert->dismiss(0, false);
    pass();
    EXPECT_EQ(heard.calls, 1);

    // No key window: nothing to show in.
    window.reset();
    EXPECT_FALSE(alert->show());
    // Not made by make_shared: it cannot be held while shown.
    Window other(Screen::main().bounds());
    other.makeKeyAndVisible();
    AlertView local("t", "m", "OK");
    EXPECT_FALSE(local.show());
}

// The alert lies over everything: a tap beside its panel reaches nothing
// below it.
TEST_F(AlertTest, AnAlertCoversTheWindow) {
    auto below = std::make_shared<Button>(Rect(0, 0, 100, 100), "Below");
    int pressed = 0;
    below->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ++pressed; });
    window->addSubview(below);
    auto alert = std::make_shared<AlertView>("Wait", "", "OK");
    ASSERT_TRUE(alert->show());
    window->tap({50, 50});
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(alert->isVisible());
    // Found, but the tap at its centre lands on the alert.
    EXPECT_TRUE(tapElement(*window, "Below"));
    EXPECT_EQ(pressed, 0);
}
