// The window's mouse and fingers as the screens and the document's view get
// them: a real screen model, the pointer's batches as the SDL window makes
// them, and the router between.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Host/akPointerTouches.h"
#include "Host/akScreenTouches.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"

using akHost::PointerTouches;
using akHost::ScreenTouches;
using akHost::TouchBatch;
using namespace vnPlatform;

namespace {

// A window of 200 x 200: a button at the top left, the document's place in
// the lower half, and bare window elsewhere.
struct RoutedScreen {
    RoutedScreen() {
        Screen::main().reset();
        Screen::main().setPortraitSize({200, 200});
        button = std::make_shared<Button>(Rect(10, 10, 50, 30), "Go");
        button->addTarget(ControlEvent::TouchUpInside, [this](Control&) { ++pressed; });
        content = std::make_shared<GLContentView>(Rect(0, 100, 200, 100));
        window.addSubview(button);
        window.addSubview(content);
    }
    ~RoutedScreen() { Screen::main().reset(); }

    // Every batch the pointer made, delayed ones too, through the router.
    void deliver(PointerTouches& pointer) {
        for (const PointerTouches::Timed& timed : pointer.take())
            targets.push_back(router.route(window, timed.batch, [this](const TouchBatch& batch) {
                std::string fingers;
                for (const akHost::PlatformTouch& t : batch) fingers += std::to_string(t.phase);
                contentBatches.push_back(fingers);
            }));
    }

    Window window{Rect(0, 0, 200, 200)};
    std::shared_ptr<Button> button;
    std::shared_ptr<GLContentView> content;
    ScreenTouches router;
    int pressed = 0;
    std::vector<std::string> contentBatches;  // each finger's phase, in batch order
    std::vector<ScreenTouches::Target> targets;
};

struct Gesture {
    const char* name;
    std::function<void(PointerTouches&)> make;
    int pressed;
    // The phases of each batch the document got.
    std::vector<std::string> content;
    ScreenTouches::Target target;
};

}  // namespace

// Where a gesture begins decides where all of it goes: a click on the button
// presses it, a drag that leaves it does not; a drag, a two-finger drag or
// a wheel turn on the document's place goes there whole, also when it
// crosses or ends on the button; the bare window takes fingers and does
// nothing with them.
TEST(ScreenTouches, GesturesGoWhereTheyBegin) {
    const std::vector<Gesture> gestures = {
        {"click on the button",
         [](PointerTouches& p) {
             p.leftDown(30, 25, 0.0);
             p.leftUp(30, 25, 0.1);
         },
         1,
         {},
         ScreenTouches::kScreens},
        {"press on the button, release off it",
         [](PointerTouches& p) {
             p.leftDown(30, 25, 0.0);
             p.motion(150, 60, 0.1);
             p.leftUp(150, 60, 0.2);
         },
         0,
         {},
         ScreenTouches::kScreens},
        {"drag on the document, released on the button",
         [](PointerTouches& p) {
             p.leftDown(50, 150, 0.0);
             p.motion(40, 90, 0.1);
             p.motion(30, 25, 0.2);
             p.leftUp(30, 25, 0.3);
         },
         0,
         {"0", "1", "1", "3"},
         ScreenTouches::kContent},
        {"two fingers on the document",
         [](PointerTouches& p) {
             p.rightDown(100, 150, 0.0);
             p.motion(120, 160, 0.1);
             p.motion(140, 170, 0.2);
             p.rightUp(140, 170, 0.3);
         },
         0,
         {"00", "11", "33"},
         ScreenTouches::kContent},
        {"wheel on the document",
         [](PointerTouches& p) { p.wheel(100, 150, 1, 0.0); },
         0,
         {"00", "11", "11", "11", "11", "33"},
         ScreenTouches::kContent},
        {"click on the bare window",
         [](PointerTouches& p) {
             p.leftDown(150, 50, 0.0);
             p.leftUp(150, 50, 0.1);
         },
         0,
         {},
         ScreenTouches::kScreens},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.name);
        RoutedScreen screen;
        PointerTouches pointer;
        g.make(pointer);
        screen.deliver(pointer);
        EXPECT_EQ(screen.pressed, g.pressed);
        EXPECT_EQ(screen.contentBatches, g.content);
        ASSERT_FALSE(screen.targets.empty());
        for (const ScreenTouches::Target t : screen.targets) EXPECT_EQ(t, g.target);
        EXPECT_EQ(screen.router.gesture(), ScreenTouches::kNone);
        EXPECT_FALSE(screen.button->isHighlighted());

        // The next gesture starts afresh: a click on the button presses it.
        pointer.leftDown(30, 25, 1.0);
        pointer.leftUp(30, 25, 1.1);
        screen.deliver(pointer);
        EXPECT_EQ(screen.pressed, g.pressed + 1);
    }
}

// A batch with no finger coming down, outside a gesture, goes nowhere; a
// hidden document place takes no fingers.
TEST(ScreenTouches, StrayBatchesAndHiddenContent) {
    RoutedScreen screen;
    akHost::PlatformTouch lifted;
    lifted.handle = 7;
    lifted.x = 50;
    lifted.y = 150;
    lifted.phase = akHost::PlatformTouch::kEnded;
    EXPECT_EQ(screen.router.route(screen.window, {lifted}, {}), ScreenTouches::kNone);
    EXPECT_EQ(screen.router.route(screen.window, {}, {}), ScreenTouches::kNone);

    screen.content->setHidden(true);
    PointerTouches pointer;
    pointer.leftDown(50, 150, 0.0);
    pointer.leftUp(50, 150, 0.1);
    screen.deliver(pointer);
    EXPECT_TRUE(screen.contentBatches.empty());
    EXPECT_EQ(screen.targets,
              (std::vector<ScreenTouches::Target>{ScreenTouches::kScreens, ScreenTouches::kScreens}));
}

// The wheel works on what lies under the pointer: the document's place
// takes it (as a pinch), a list scrolls by a step a notch within its
// content, and a button or the bare window take nothing: no finger reaches
// the screens, so nothing is pressed.
TEST(ScreenTouches, TheWheelZoomsTheContentScrollsAListAndPressesNothing) {
    RoutedScreen screen;
    auto list = std::make_shared<ScrollView>(Rect(120, 10, 70, 60));
    list->setContentSize({70, 200});
    screen.window.addSubview(list);
    EXPECT_EQ(ScreenTouches::wheel(screen.window, 50, 150, 1, 60), ScreenTouches::kContent);
    EXPECT_EQ(ScreenTouches::wheel(screen.window, 150, 40, -1, 60), ScreenTouches::kScreens);
    EXPECT_EQ(list->contentOffset().y, 60);
    EXPECT_EQ(ScreenTouches::wheel(screen.window, 150, 40, -5, 60), ScreenTouches::kScreens);
    EXPECT_EQ(list->contentOffset().y, list->maximumOffset().y) << "scrolled past its end";
    for (const Point p : {Point{30, 25}, Point{80, 80}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(ScreenTouches::wheel(screen.window, p.x, p.y, -1, 60), ScreenTouches::kNone);
        EXPECT_EQ(ScreenTouches::wheel(screen.window, p.x, p.y, 1, 60), ScreenTouches::kNone);
    }
    EXPECT_EQ(screen.pressed, 0);
    EXPECT_FALSE(screen.button->isHighlighted());
}
