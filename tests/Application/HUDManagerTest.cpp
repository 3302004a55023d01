/*
 * Draws small trees of coloured rectangles through a HUD manager and checks the pixels, the hit
 * lists and the order of callbacks that come out. The fixture builds a root with two patches side
 * by side, and the patches append the input they receive as text to one shared log, so a test can
 * compare a whole sequence with a literal list. Each test runs a frame before it hit-tests or
 * sends events, because positions and drawn geometry come from that pass. Input goes in through
 * the manager's own entry points, and the last test also reads back the texture of a view embedded
 * in a 3D scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/HUD/akHUDDrawAlg.h"
#include "Application/HUD/akHUDItem.h"
#include "Application/HUD/akHUDManager.h"
#include "DocumentGraphicsSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Support/TraceCapture.h"

namespace hud_manager_test {
namespace {

using akEV::InteractionType;
using namespace akHUD;

using Log = std::vector<std::string>;

// A test-only display item: a filled rectangle that logs what reaches it.
class Patch : public View2d {
public:
    // The sink is borrowed, so it must outlive the patch. The roots pass -1 for both sizes, which
    // emitItem() takes as the sign to draw nothing.
    Patch(const char* label, Log* sink, vnUtil::Color fill, double w, double h) : log(sink), color(fill) {
        name = label;
        prefW = w;
        prefH = h;
    }
    double preferredWidth() override { return prefW; }
    double preferredHeight() override { return prefH; }
    void emitItem(akGR::DrawEmitter& emitter) override {
        // Counted before the early return, so the number tells how often the item was asked to
        // emit, not how often it drew.
        ++emissions;
        if (prefW <= 0) return;  // the root draws nothing of its own
        emitter.setColor(color);
        // Uses the inherited width and height that layout has worked out, not the preferred size,
        // so the pixels also check the layout.
        emitter.setRectangle(width, height);
        emitter.emit();
    }
    bool isModal() override { return modal; }
    void onClickPress(akEV::Event&, int part) override { note("click press", part); }
    void onClickRelease(akEV::Event&, int part) override { note("click release", part); }
    void onDragPress(akEV::Event&, int part) override { note("drag press", part); }
    void onDragMove(akEV::Event&, int part) override { note("drag move", part); }
    void onDragRelease(akEV::Event&, int part) override { note("drag release", part); }
    // Logs without a part, then answers through the inherited accepted flag. With takesWheel false
    // the event counts as declined and goes on to the parent.
    void onWheel(akEV::Event&) override {
        note("wheel", -1);
        accepted = takesWheel;
    }
    void onHoverEnter(int part) override { note("enter", part); }
    void onHoverLeave(int part) override { note("leave", part); }

    // Builds entries such as "A drag press 0": the name, what happened and the part. The tests
    // compare these strings exactly, so a change of wording here has to be made in the expected
    // lists too.
    void note(const char* what, int part) {
        std::string entry = name.c_str();
        entry += ' ';
        entry += what;
        // A negative part means that there is none, and it is left out: the wheel gives "B wheel"
        // with no number.
        if (part >= 0) entry += " " + std::to_string(part);
        log->push_back(entry);
    }

    // Not owned. The fixture declares its log before its patches, so the patches are destroyed
    // first.
    Log* log;
    vnUtil::Color color;
    double prefW, prefH;
    int emissions = 0;
    // Returned by isModal(). A test sets it to make the active patch hold on to the pointer.
    bool modal = false;
    bool takesWheel = true;
};

// A test-only item of two parts drawn in one plane: the whole rectangle
// (part 1), then its left half again (part 2).
class TwoParts : public View2d {
public:
    TwoParts() { name = "E"; }
    double preferredWidth() override { return 12; }
    double preferredHeight() override { return 8; }
    void emitItem(akGR::DrawEmitter& emitter) override {
        // The label set before an emit comes back as HitItem::part when that rectangle is hit.
        emitter.setLabel(1);
        emitter.setRectangle(width, height);
        emitter.emit();
        emitter.setLabel(2);
        // Lies in the same plane as part 1, so depth cannot tell the two apart. With a width of
        // 12, part 2 covers the first 6 pixels and is expected to win there.
        emitter.setRectangle(width / 2, height);
        emitter.emit();
    }
};

constexpr int kSize = gltest::kScreenSize;

class HUDManagerTest : public dmg_test::DocumentGraphicsTest {
protected:
    // Builds the tree first and only then hands the root to the manager and declares it ready. The
    // base class has to go first, as it sets up the graphics that the manager draws with.
    void SetUp() override {
        dmg_test::DocumentGraphicsTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so it has to be asked for
        // here. The manager then stays null, which TearDown() allows for.
        if (IsSkipped()) return;
        viewport.setSize(kSize, kSize);
        manager = new Manager(nullptr, &viewport);
        ASSERT_NE(manager->getDrawAlg(), nullptr);
        root = new Patch("root", &log, vnUtil::Color(0, 0, 0), -1, -1);
        // Two patches side by side: A at x 8..24, B at x 32..48, both 20..36
        // from the top (window y 28..44).
        a = new Patch("A", &log, vnUtil::Color(1, 0, 0), 16, 16);
        b = new Patch("B", &log, vnUtil::Color(0, 0, 1), 16, 16);
        root->addChild(a.get());
        root->addChild(b.get());
        // The first number is a fraction of the parent's extent and the second an offset in
        // pixels: {0, 8} is 8 pixels from the parent's left edge, and {1, -4} on the right side is
        // 4 pixels in from its right edge.
        setLeft(a.get(), {0, 8, true});
        setTop(a.get(), {0, 20, true});
        setLeft(b.get(), {0, 32, true});
        setTop(b.get(), {0, 20, true});
        manager->setRootView(root.get());
        manager->setReady(true);
    }
    void TearDown() override {
        // The manager is ended through destroy(), before the base class takes down the graphics.
        // It is null when SetUp() was skipped.
        if (manager) manager->destroy();
        dmg_test::DocumentGraphicsTest::TearDown();
    }

    // One frame as the document makes it: update, then the draw system.
    void frame() {
        // Has to come before the draw: changes to the tree reach the draw system through this
        // update. The clear to black in between is what the pixel test counts on for everything
        // outside the patches.
        manager->update();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawSystem->draw();
    }

    // A left button event at a window point, with y growing upwards. The buttons argument is what
    // is held down, so releases and plain motion pass 0.
    static akEV::MouseEvent mouse(int type, int x, int y, int buttons = akEV::kButtonLeft) {
        return akEV::MouseEvent(type, akEV::kButtonLeft, buttons, 0, 1, akEV::Position{x, y});
    }

    vnGeom::Camera::Viewport viewport;
    Manager* manager = nullptr;
    Log log;
    // These references keep the patches alive for the whole test, even while another root is set
    // or none at all.
    vn::Reference<Patch> root, a, b;
};

TEST_F(HUDManagerTest, PatchColourLandsOnItsRectangleOnly) {
    frame();
    std::vector<unsigned char> pixels(kSize * kSize * 4);
    // OpenGL returns the bottom row first, which agrees with window coordinates, so row y of the
    // buffer is window row y.
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const unsigned char* p = &pixels[(y * kSize + x) * 4];
            // Half-open ranges: a patch 16 pixels wide at 8 fills columns 8 to 23, and column 24
            // is background again.
            const bool inA = x >= 8 && x < 24 && y >= 28 && y < 44;
            const bool inB = x >= 32 && x < 48 && y >= 28 && y < 44;
            const unsigned char want[3] = {static_cast<unsigned char>(inA ? 255 : 0), 0,
                                           static_cast<unsigned char>(inB ? 255 : 0)};
            // Alpha is not compared. Mismatches are counted and checked once at the end, so a
            // failure gives one number and not thousands of messages.
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    // Pre-draw attached each view's viewport once, post-draw cleared the flags.
    EXPECT_EQ(manager->getDrawAlg()->getScreenTarget()->viewports.size(), 3u);
    // Cleared flags are what lets the next frame pass over A without emitting it again.
    EXPECT_EQ(a->changeFlags, 0u);
    // An unchanged frame emits nothing again and attaches nothing twice.
    manager->setNeedsUpdate();
    // The manager was told to update, but no view was marked changed, so the pass runs and should
    // find nothing to do.
    frame();
    EXPECT_EQ(a->emissions, 1);
    // One viewport each for the root, A and B. A view attached a second time would raise the
    // number above 3.
    EXPECT_EQ(manager->getDrawAlg()->getScreenTarget()->viewports.size(), 3u);

    // A removed view leaves the picture.
    a->removed.send(a.get());
    // Sending the signal by hand drops A's draw data, although A is still a child of the root.
    // That is why A is also hidden below: otherwise the next frame could draw it again.
    EXPECT_EQ(manager->getDrawAlg()->findDrawData(a.get()), nullptr);
    a->visible = false;
    // Tells the manager that the tree has changed, so that the next update takes in A's new
    // visibility.
    markChanged(root.get());
    frame();
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Tests the red byte at (16, 36), inside A. The next check adds 2 to reach the blue byte at
    // (40, 36), inside B.
    EXPECT_EQ(pixels[(36 * kSize + 16) * 4], 0) << "A is gone";
    EXPECT_EQ(pixels[(36 * kSize + 40) * 4 + 2], 255) << "B stays";
}

TEST_F(HUDManagerTest, HitTestFindsThePatchUnderAWindowPoint) {
    frame();
    // Two points lie inside a patch. The third, (28, 36), is in the gap between A's right edge at
    // 24 and B's left edge at 32, and the fourth, (16, 10), is below A, which starts at y 28.
    struct Case {
        int x, y;
        Patch* want;
    } cases[] = {{16, 36, a.get()}, {40, 30, b.get()}, {28, 36, nullptr}, {16, 10, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        vn::vector<HitItem> hits;
        manager->hitTest(vnLinear::Point2(c.x, c.y), hits);
        if (!c.want) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].item, c.want);
        akEV::MouseEvent press = mouse(akEV::kMouseButtonPress, c.x, c.y);
        // A press on the same point has to be claimed as well, so the hit test and the decision
        // about interactions must agree.
        EXPECT_TRUE(manager->wantInteraction(InteractionType::ClickMouse, press));
    }
}

// Hit tests keep what they work out of the tree between calls: a clipping
// patch that moves is hit where it is now, and no longer where it was.
TEST_F(HUDManagerTest, HitTestFollowsAPatchThatMoves) {
    // Clipping gives A an area of its own that has to move along with it, which is what makes kept
    // results go stale if they are not renewed.
    a->clips = true;
    // The steps build on each other: each one starts from where the step before it left the patch.
    const struct {
        const char* change;
        void (*apply)(Patch* a);
        int x, y;  // where A is hit afterwards; (16, 36) no longer
    } steps[] = {
        {"moved right",
         [](Patch* p) {
             // A now spans x 40 to 56 and overlaps B, which ends at 48. The point at x = 52 lies
             // beyond B, so only A can be hit there.
             setLeft(p, {0, 40, true});
         },
         52, 36},
        {"moved down",
         [](Patch* p) {
             // From 44 to 60 below the top is window y 4 to 20 in a window 64 high, so y = 12 is
             // in the middle of A.
             setTop(p, {0, 44, true});
         },
         52, 12},
        {"anchored to the right",
         [](Patch* p) {
             // The left anchor goes back to its default so that the right one alone places the
             // patch. Its right edge is then at 64 - 4 = 60 and its left edge at 44, which puts x
             // = 58 inside.
             setLeft(p, {});
             setRight(p, {1, -4, true});
         },
         kSize - 6, 12},
    };
    frame();
    vn::vector<HitItem> hits;
    manager->hitTest(vnLinear::Point2(16, 36), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].item, a.get());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply(a.get());
        frame();
        // The list still holds the hit from the call before, so the check for an empty one also
        // needs hitTest() to clear what it is given.
        manager->hitTest(vnLinear::Point2(16, 36), hits);
        EXPECT_TRUE(hits.empty());
        manager->hitTest(vnLinear::Point2(step.x, step.y), hits);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].item, a.get());
    }
}

// Points on the patches' edges and corners, in the gaps between them and
// where one overlaps another, row by row: the letter of the item hit first
// ('.' for none, '*' for more than one hit) at x = 6, 6.5, ... 50. C lies
// over A and reaches B's edge; D is a child at C's top left corner; E
// draws two parts over each other in one plane (its digits: the part hit).
TEST_F(HUDManagerTest, HitListsOnEdgesCornersGapsAndOverlaps) {
    vn::Reference<Patch> c(new Patch("C", &log, vnUtil::Color(0, 1, 0), 16, 16));
    vn::Reference<Patch> d(new Patch("D", &log, vnUtil::Color(1, 1, 0), 4, 4));
    root->addChild(c.get());
    // D's offsets count from C, not from the root: {0, 0} puts it at x 16 and 28 from the top.
    c->addChild(d.get());
    setLeft(c.get(), {0, 16, true});
    setTop(c.get(), {0, 28, true});
    setLeft(d.get(), {0, 0, true});
    setTop(d.get(), {0, 0, true});
    vn::Reference<TwoParts> e(new TwoParts);
    // Added last, at x 36 to 48 and 38 to 46 from the top. That is 2 pixels under B, so E overlaps
    // none of the patches.
    root->addChild(e.get());
    setLeft(e.get(), {0, 36, true});
    setTop(e.get(), {0, 38, true});
    frame();
    // Hits are expected half a pixel lower than the drawn edges, at both ends. B is drawn from 32
    // to 48, but its last letter has five dots after it, which is x = 47.5; A starts at 7.5
    // instead of 8. Downwards it is the same: nothing at 20, a hit at 20.5 and still one at 36.5.
    // Where the edges of C and B meet, at x = 31.5, the later child C is expected.
    const struct {
        double fromTop;
        const char* row;
    } rows[] = {
        {19.5, "........................................................................................."},
        {20, "........................................................................................."},
        {20.5, "...AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...............BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {27.5, "...AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...............BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {28, "...AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...............BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {28.5, "...AAAAAAAAAAAAAAAADDDDDDDDDCCCCCCCCCCCCCCCCCCCCCCCCBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {31.5, "...AAAAAAAAAAAAAAAADDDDDDDDDCCCCCCCCCCCCCCCCCCCCCCCCBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {32, "...AAAAAAAAAAAAAAAADDDDDDDDDCCCCCCCCCCCCCCCCCCCCCCCCBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {35.5, "...AAAAAAAAAAAAAAAACCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {36, "...AAAAAAAAAAAAAAAACCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {36.5, "...AAAAAAAAAAAAAAAACCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB....."},
        {37.5, "...................CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC....................................."},
        {38, "...................CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC....................................."},
        {38.5, "...................CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC.......2222222222222111111111111....."},
        {40, "...................CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC.......2222222222222111111111111....."},
        {43.5, "...................CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC.......2222222222222111111111111....."},
        {44, "...................CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC.......2222222222222111111111111....."},
        {44.5, "...................CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC.......2222222222222111111111111....."},
        {45.5, "...........................................................2222222222222111111111111....."},
        {46, "...........................................................2222222222222111111111111....."},
        {46.5, "...........................................................2222222222222111111111111....."},
    };
    for (const auto& r : rows) {
        std::string row;
        // Steps of 0.5 are exact in a double, so the loop makes 89 characters with no rounding
        // drift, as many as each expected row has.
        for (double x = 6; x <= 50; x += 0.5) {
            vn::vector<HitItem> hits;
            // The rows count downwards from the top while hitTest() wants y upwards, hence the
            // subtraction.
            manager->hitTest(vnLinear::Point2(x, kSize - r.fromTop), hits);
            // Two parts of E under one point must still give a single hit, so the digit is used
            // only for a list of exactly one.
            if (hits.size() == 1 && hits[0].item == e.get())
                row += char('0' + hits[0].part);  // which of E's parts
            else
                row += hits.empty() ? '.' : hits.size() > 1 ? '*' : hits[0].item->name.c_str()[0];
        }
        EXPECT_EQ(row, r.row) << "at " << r.fromTop << " from the top";
    }
}

TEST_F(HUDManagerTest, HoverEntersAndLeavesInOrder) {
    frame();
    // Background, A, A again, B, background. The second point in A must log nothing, because
    // neither the item nor the part changes.
    const std::pair<int, int> path[] = {{2, 2}, {16, 36}, {18, 36}, {40, 36}, {60, 60}};
    for (const auto& [x, y] : path) {
        akEV::MouseEvent move = mouse(akEV::kMouseMotion, x, y, 0);
        manager->motion(move);
    }
    // A's leave comes before B's enter. The root never shows up, as it draws nothing that could be
    // hit.
    EXPECT_EQ(log, (Log{"A enter 0", "A leave 0", "B enter 0", "B leave 0"}));
    EXPECT_TRUE(manager->getHovered().empty());
}

TEST_F(HUDManagerTest, ActiveItemSwitchingMidDragReleasesOldAndPressesNew) {
    frame();
    const InteractionType drag = InteractionType::DragMouse;
    akEV::MouseEvent press = mouse(akEV::kMouseButtonPress, 16, 36);
    ASSERT_TRUE(manager->wantInteraction(drag, press));
    manager->startInteraction(drag, press);
    akEV::MouseEvent move = mouse(akEV::kMouseMove, 20, 36);
    manager->event(drag, move);
    // Called while the button is down: A gets its release at once and B a press, although the
    // pointer is still over A. Part 2 is passed on as given; nothing B draws has that number.
    manager->setActiveItem(HitItem{b.get(), 2});
    akEV::MouseEvent later = mouse(akEV::kMouseMove, 44, 36);
    manager->event(drag, later);
    akEV::MouseEvent release = mouse(akEV::kMouseButtonRelease, 44, 36, 0);
    manager->endInteraction(drag, release);
    // The last entry is hover, not drag. When the drag ends the pointer is at (44, 36), over B,
    // and the part is then 0 because it comes from the hit test.
    EXPECT_EQ(log, (Log{"A drag press 0", "A drag move 0", "A drag release 0", "B drag press 2",
                        "B drag move 2", "B drag release 2", "B enter 0"}));
    EXPECT_EQ(manager->getActiveItem().item, nullptr) << "B does not stay active";
}

TEST_F(HUDManagerTest, ModalActiveItemKeepsThePointer) {
    frame();
    a->modal = true;
    // Without this flag the item would be let go at the end of the interaction, as B is in the
    // test above.
    a->staysActive = true;
    manager->setActiveItem(HitItem{a.get(), -1});
    akEV::MouseEvent pressB = mouse(akEV::kMouseButtonPress, 40, 36);
    akEV::MouseEvent pressNothing = mouse(akEV::kMouseButtonPress, 2, 2);
    // There is nothing at (2, 2), but a modal active item claims the press anyway.
    EXPECT_TRUE(manager->wantInteraction(InteractionType::ClickMouse, pressNothing));
    manager->startInteraction(InteractionType::ClickMouse, pressB);
    akEV::MouseEvent release = mouse(akEV::kMouseButtonRelease, 40, 36, 0);
    manager->endInteraction(InteractionType::ClickMouse, release);
    EXPECT_EQ(manager->getActiveItem().item, a.get());
    // A keeps the press from reaching B, yet has no part under the pointer and logs nothing
    // itself. Hover is brought up to date at the end and finds B.
    EXPECT_EQ(log, (Log{"B enter 0"})) << "neither patch is pressed";
}

TEST_F(HUDManagerTest, UnclaimedInputIsDeclinedAndTraced) {
    frame();
    // The messages are only written while their channel is on. It is turned off again below so
    // that later tests do not trace.
    akSupport::debugChannels().channel(18)->enable(true);
    TraceCapture capture;
    akEV::WheelEvent offItems(0, 0, akEV::Position{2, 2}, 1);
    akEV::WheelEvent onB(0, 0, akEV::Position{40, 36}, 1);
    akEV::KeyEvent key(akEV::kKeyPress, akEV::kKeyA, false, 0);
    EXPECT_FALSE(manager->wheel(offItems));
    EXPECT_FALSE(manager->keyState(key));
    // B takes this one, so the root is not asked: the log has a single "B wheel" for it. The next
    // event is declined by B and therefore goes on to the root.
    EXPECT_TRUE(manager->wheel(onB));
    b->takesWheel = root->takesWheel = false;
    EXPECT_FALSE(manager->wheel(onB)) << "declined by B and by the root";
    const std::string text = capture.text();
    akSupport::debugChannels().channel(18)->enable(false);
    EXPECT_NE(text.find("HUD Mgr ignored wheel event"), std::string::npos) << text;
    EXPECT_NE(text.find("HUD Mgr ignored key event"), std::string::npos) << text;
    EXPECT_EQ(log, (Log{"B wheel", "B wheel", "root wheel"}));
}

TEST_F(HUDManagerTest, InteractionsTheDisplayNeverClaims) {
    frame();
    akEV::TouchMap two;
    // One finger on A and one on B, so both touches are over something that could be hit.
    two[1] = new akEV::Touch(1, akEV::Position{16, 36}, akEV::Position{16, 36}, 1, akEV::kTouchBegan, 0);
    two[2] = new akEV::Touch(2, akEV::Position{40, 36}, akEV::Position{40, 36}, 1, akEV::kTouchBegan, 0);
    akEV::TouchEvent twoFingers(two);
    akEV::TouchMap one;
    // Both maps share the same touch, so the one-finger event differs from the other only in the
    // missing second finger.
    one[1] = two[1];
    akEV::TouchEvent oneFinger(one);
    // DragTouch and DblDragTouch are listed with both events: two fingers are declined and one is
    // claimed. The other three types are declined even with one finger on A.
    struct Case {
        InteractionType type;
        akEV::Event* event;
        bool want;
    } cases[] = {
        {InteractionType::DragTouch, &twoFingers, false},
        {InteractionType::DblDragTouch, &twoFingers, false},
        {InteractionType::DblTapTouch, &oneFinger, false},
        {InteractionType::Undecided, &oneFinger, false},
        {InteractionType::TapDragTouch, &oneFinger, false},
        {InteractionType::DragTouch, &oneFinger, true},
        {InteractionType::DblDragTouch, &oneFinger, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(akEV::interactionTypeName(c.type));
        EXPECT_EQ(manager->wantInteraction(c.type, *c.event), c.want);
    }

    // Without a root nothing is claimed at all.
    manager->setRootView(nullptr);
    // The same point over A was claimed while there was a root, so only the missing root explains
    // the refusal.
    akEV::MouseEvent press = mouse(akEV::kMouseButtonPress, 16, 36);
    EXPECT_FALSE(manager->wantInteraction(InteractionType::ClickMouse, press));
    akEV::MouseEvent move = mouse(akEV::kMouseMotion, 16, 36, 0);
    EXPECT_FALSE(manager->motion(move));
}

// A 2D view shown on a quad of an embedded 3D scene: a point on the quad
// goes through the quad's uvs into the view and hits what is drawn there; a
// point beside the quad hits nothing.
TEST_F(HUDManagerTest, APointOnATexturedQuadHitsTheEmbeddedViewItemsDrawnThere) {
    // The 3D view fills the window; its camera sees x and y from -1 to 1.
    vn::Reference<Patch> top(new Patch("top", &log, vnUtil::Color(0, 0, 0), -1, -1));
    vn::Reference<EmbeddedView3d> view3d(new EmbeddedView3d);
    view3d->name = "view3d";
    top->addChild(view3d.get());
    // Anchoring all four sides stretches the view over its parent, whatever its preferred size.
    setLeft(view3d.get(), {0, 0, true});
    setRight(view3d.get(), {1, 0, true});
    setTop(view3d.get(), {0, 0, true});
    setBottom(view3d.get(), {1, 0, true});
    vnGeom::Camera::Frustum frustum;
    frustum.setOrthographic(true);
    frustum.setNearFar(-1, 1, false);
    frustum.setWindow(vnLinear::Point2(-1, -1), vnLinear::Point2(1, 1));
    vnGeom::Camera::Viewport window;
    window.setSize(kSize, kSize);
    window.setDepthRange(0, 1);
    view3d->scene.camera.setFrustum(frustum);
    view3d->scene.camera.setViewport(window);

    // The quad spans -0.5 to 0.5 (window pixels 16 to 48), turned a quarter
    // anticlockwise: u grows upwards, v leftwards on the screen.
    const float corners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    // Makes the same square each time and varies only the uvs, given as one pair for each corner
    // in the order of corners. The two triangles share the diagonal from corner 0 to corner 2.
    auto quad = [&](const float(&uvs)[8]) {
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4, corners, nullptr, uvs));
        const vnGeom::MeshTriangle triangles[] = {{0, 1, 2}, {0, 2, 3}};
        mesh->setTriangles(2, triangles);
        return mesh;
    };
    vn::Reference<EmbeddedView2d> bridge(new EmbeddedView2d);
    bridge->name = "bridge";
    bridge->transform.rotate(vnLinear::degreesToRadians(90), vnLinear::UnitVector::Z);
    view3d->setSceneRoot(bridge.get());

    // The shown view, 32 pixels square in blue: red on its left half, green
    // on its top right quarter.
    vn::Reference<Patch> shown(new Patch("shown", &log, vnUtil::Color(0, 0, 1), 32, 32));
    vn::Reference<Patch> left(new Patch("left", &log, vnUtil::Color(1, 0, 0), 16, 32));
    vn::Reference<Patch> corner(new Patch("corner", &log, vnUtil::Color(0, 1, 0), 16, 16));
    shown->addChild(left.get());
    shown->addChild(corner.get());
    setLeft(left.get(), {0, 0, true});
    setTop(left.get(), {0, 0, true});
    setLeft(corner.get(), {0, 16, true});
    setTop(corner.get(), {0, 0, true});
    // The shown view is not a child in the 2D tree. It is reached through the bridge, which has it
    // drawn into a texture and put on the mesh.
    bridge->setView(shown.get());
    manager->setRootView(top.get());

    // Window point (x, y) shows the view's point (y - 16, x - 16), y down:
    // texel (y - 16, 47 - x) of its texture, y up.
    struct Case {
        // Worked through: (24, 40) is the view's point (24, 8), in the right half near the top, so
        // corner is hit. (40, 40) is (24, 24), which no child covers, so it is the shown view
        // itself. (30, 52) lies above the quad, which ends at 48.
        int x, y;
        Patch* want;
    } cases[] = {{30, 24, left.get()}, {44, 20, left.get()}, {24, 40, corner.get()}, {40, 40, shown.get()},
                 {8, 8, nullptr},      {56, 30, nullptr},    {30, 52, nullptr},      {17, 47, corner.get()}};
    // Uvs over part of the texture square, or beyond it, still span the
    // whole view.
    const float whole[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Here u runs from 0.5 to 2.5 and v from -1 to 0. The expected hits are the same as for the
    // whole square.
    const float shifted[8] = {0.5f, -1, 2.5f, -1, 2.5f, 0, 0.5f, 0};
    for (const float(*uvs)[8] : {&whole, &shifted}) {
        SCOPED_TRACE(uvs == &whole ? "whole" : "shifted");
        bridge->mesh = quad(*uvs);
        // A new mesh alone does not announce itself; the mark makes the next frame take it up.
        markChanged(bridge.get());
        frame();
        // The view's texture as this frame drew it.
        DrawAlg::DrawData* drawn = manager->getDrawAlg()->findDrawData(shown.get());
        ASSERT_TRUE(drawn && drawn->frameBuffer);
        std::vector<unsigned char> texture(32 * 32 * 4);
        // glReadPixels() reads from the framebuffer that is bound, so the read has to stand
        // between this call and its matching end.
        akGR::beginRenderToFBO(akGR::Sampler2DKey(drawn->frameBuffer));
        glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, texture.data());
        akGR::endRenderToFBO(akGR::Sampler2DKey(drawn->frameBuffer));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
            vn::vector<HitItem> hits;
            // Adds half a pixel to aim at the pixel's centre, away from the edges between the
            // items.
            manager->hitTest(vnLinear::Point2(c.x + 0.5, c.y + 0.5), hits);
            if (!c.want) {
                // The message is only evaluated when the check fails, and then the list has a
                // first entry to name.
                EXPECT_TRUE(hits.empty()) << hits[0].item->name.c_str();
                continue;
            }
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].item, c.want) << hits[0].item->name.c_str();
            // What the texture shows there is the item hit.
            const unsigned char* texel = &texture[((47 - c.x) * 32 + (c.y - 16)) * 4];
            // For (24, 40) this is column 40 - 16 = 24 and row 47 - 24 = 23 counted from the
            // bottom, in the green quarter. The colours are 0 or 1, so the products are exactly 0
            // or 255.
            EXPECT_EQ(texel[0], c.want->color.red * 255);
            EXPECT_EQ(texel[1], c.want->color.green * 255);
            EXPECT_EQ(texel[2], c.want->color.blue * 255);
        }
    }
    // The views of this test are held by local references that end here, before TearDown()
    // destroys the manager, so the tree is taken out first.
    manager->setRootView(nullptr);
}

}  // namespace
}  // namespace hud_manager_test
