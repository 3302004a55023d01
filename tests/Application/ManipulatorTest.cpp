/*
 * Checks how a manipulator manager picks, activates, hovers and restores manipulators, using test
 * handles that draw labelled unit squares and log the calls they get. The fixture sets the manager
 * on a transaction manager of its own and aims the camera at the z = 0 plane, so a test can name a
 * point in the plane and have it converted to a window position. Handles are added and drawn by an
 * update, then mouse events go to the manager and the log is compared and emptied. The last test
 * uses a whole application and document instead, and sends its touches and the undo as tasks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVEvent.h"
#include "Application/MNP/akMNPManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "ApplicationSupport.h"
#include "DocumentGraphicsSupport.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Support/TraceCapture.h"
#include "Support/akMNPTxnManager.h"
#include "Support/akTask.h"
#include "Support/akTxnManager.h"

namespace {

using akEV::InteractionType;
using MnpLog = std::vector<std::string>;

// A test-only manipulator: unit squares in the z = 0 plane, each a part
// labelled with its number, that logs what reaches it.
class Handle : public akMNP::Manipulator {
public:
    // The position is the lower left corner, not the centre: a square at (-0.5, -0.5) is centred
    // on the origin.
    struct Square {
        double x, y;
        int label;
    };

    Handle(akTXN::Manager& manager, const char* label, MnpLog* sink)
        : Manipulator(manager), name(label), log(sink) {}

    // Keys are answered from a flag of their own, so a test can let a handle take keys without
    // also claiming presses on empty space.
    bool wantsInteraction(InteractionType type, akEV::Event&) override {
        return type == InteractionType::Keyboard ? takesKeys : wants;
    }
    bool wantsTouchInteraction(InteractionType, akEV::Event&) override { return wantsTouches; }
    // The part is read from the inherited activePart, which therefore has to be set before this
    // call. It is -1 when no part was hit.
    void onActivated() override { note("activated " + std::to_string(activePart)); }
    void onDeactivated() override { note("deactivated"); }
    void onMouse(InteractionType, akEV::Event& event) override {
        const int type = event.getType();
        // Whatever is neither a press nor a release is logged as a move.
        note(type == akEV::kMouseButtonPress     ? "press"
             : type == akEV::kMouseButtonRelease ? "release"
                                                 : "move");
    }
    bool onKey(akEV::Event&) override {
        note("key");
        return true;
    }
    void onTouch(InteractionType, akEV::Event&) override { note("touch"); }
    void onMotion(akEV::Event&) override { note("motion"); }
    void onHoverEnter(int part) override { note("enter " + std::to_string(part)); }
    void onHoverLeave(int part) override { note("leave " + std::to_string(part)); }
    void draw(const akGR::DrawHandle& handle) override {
        // Counted to show that an update without changes does not draw the handle again.
        ++draws;
        akGR::DrawEmitter emitter(handle, this, true);
        emitter.setLayer(0);  // in depth with the model
        for (const Square& s : squares) {
            // A new matrix for each square, so the translations do not add up.
            vnLinear::AffineMatrix at;
            at.translateLocal(s.x, s.y, 0);
            emitter.setTransform(at);
            // The label is what a hit test reports as the part, and the greatest one near the
            // pointer wins.
            emitter.setLabel(s.label);
            emitter.setRectangle(1, 1);
            emitter.emit();
        }
        drawData = emitter.drawData;
    }

    // Puts the handle's name in front, so that handles sharing one log can be told apart.
    void note(const std::string& what) { log->push_back(name + " " + what); }

    std::string name;
    MnpLog* log;
    std::vector<Square> squares;
    // All off at first: a handle that is not under the pointer is passed over unless a test turns
    // one of these on.
    bool wants = false, wantsTouches = false, takesKeys = false;
    int draws = 0;
};

// The window position is cut to whole pixels, so an event can be up to a pixel away from the point
// that was asked for.
akEV::MouseEvent mouseAt(int type, vnLinear::Point2 at, int buttons = akEV::kButtonLeft) {
    return akEV::MouseEvent(type, akEV::kButtonLeft, buttons, 0, 1, akEV::Position{int(at.x), int(at.y)});
}

// The manager on a transaction manager of its own, in the document
// graphics world: the document camera looks down on the z = 0 plane.
class ManipulatorTest : public dmg_test::DocumentGraphicsTest {
protected:
    void SetUp() override {
        dmg_test::DocumentGraphicsTest::SetUp();
        if (IsSkipped()) return;
        look(vnLinear::Point(0, 0, 0), vnLinear::Point(0, 0, 10));
        manager = new akMNP::Manager(&carrier, nullptr);
        a = new Handle(ui, "A", &log);
        b = new Handle(ui, "B", &log);
    }
    void TearDown() override {
        if (manager) {
            // Transactions are turned off before the manager is destroyed, and the handles are
            // dropped only after that.
            ui.setEnabled(false);
            manager->destroyManager();
            a = b = nullptr;
        }
        dmg_test::DocumentGraphicsTest::TearDown();
    }

    // Where a point of the z = 0 plane lands in the window.
    vnLinear::Point2 window(double x, double y) {
        // Projects with the document camera's own matrix, so the tests stay right if the camera or
        // the window size changes. The homogeneous result is turned into a plain point before x
        // and y are read.
        vnLinear::ProjMatrix m;
        document->getCamera()->camera().getWorldToWindowMatrix(m);
        vnLinear::HomogeneousPoint h;
        m.transformPoint(h, vnLinear::Point(x, y, 0));
        const vnLinear::Point p(h);
        return vnLinear::Point2(p.x, p.y);
    }
    // Returns the entries and leaves the log empty, so each check sees only what happened since
    // the last one.
    MnpLog takeLog() { return std::exchange(log, {}); }
    // A press and release at a window point.
    void click(vnLinear::Point2 at) {
        akEV::MouseEvent press = mouseAt(akEV::kMouseButtonPress, at);
        akEV::MouseEvent release = mouseAt(akEV::kMouseButtonRelease, at, 0);
        manager->startInteraction(InteractionType::ClickMouse, press);
        manager->endInteraction(InteractionType::ClickMouse, release);
    }

    // Has to be declared before the carrier, which is given its address, and before the handles,
    // which are built on it and so are destroyed first.
    akTXN::Manager ui;
    akMNP::TxnManager carrier{&ui};
    akMNP::Manager* manager = nullptr;
    MnpLog log;
    vn::Reference<Handle> a, b;
};

TEST_F(ManipulatorTest, TheGreatestLabelInTheMapWins) {
    // A's part 2 under the origin, B's part 5 1.5 units right (about 13
    // pixels, inside the 37-pixel map), A's part 7 far up.
    a->squares = {{-0.5, -0.5, 2}, {-0.5, 3, 7}};
    b->squares = {{1.0, -0.5, 5}};
    struct Case {
        double x, y;
        bool withB;
        Handle* manipulator;
        int part;
    };
    // At about 8.7 pixels a unit, the map reaches some 2 units to each side. From (0, 0) B's
    // square starts 1 unit away, so 5 beats the 2 right under the pointer, while part 7 is 3 units
    // up and out of reach. From (-2.2, 0) B is 3.2 units away, which leaves part 2. At (0, 1.8)
    // all three are in reach and 7 wins.
    const Case cases[] = {
        {0, 0, true, b.get(), 5},   {0, 0, false, a.get(), 2},  {-2.2, 0, true, a.get(), 2},
        {0, 3.5, true, a.get(), 7}, {0, 1.8, true, a.get(), 7}, {-3, -3, true, nullptr, -1},
    };
    for (const Case& c : cases) {
        // In the first round neither handle has been added yet, so removing one that is not in the
        // list has to be allowed.
        manager->removeManipulator(a.get());
        manager->removeManipulator(b.get());
        manager->addManipulator(a.get());
        if (c.withB) manager->addManipulator(b.get());
        // Draws the handles just added; the hit test below needs them to have been drawn.
        manager->update();
        akMNP::HitItem hit;
        const bool found = manager->hitTestManipulators(window(c.x, c.y), hit);
        const std::string where = std::to_string(c.x) + "," + std::to_string(c.y);
        EXPECT_EQ(found, c.manipulator != nullptr) << where;
        EXPECT_EQ(hit.manipulator, c.manipulator) << where;
        EXPECT_EQ(hit.part, c.part) << where;
    }

    // The model in front hides the manipulators: the whole scene writes the
    // depth map, only the manipulators' items are reported.
    const int modelId = drawSystem->allocateId();
    // Only the address matters: it is the key under which the draw data is kept and later found.
    int model = 0;
    {
        akGR::DrawEmitter emitter(akGR::DrawHandle(drawSystem.get(), modelId), &model, true);
        vnLinear::AffineMatrix at;
        // The rectangle spans -3 to 3 at z = 1. The camera is at z = 10, so it lies between the
        // eye and the handles.
        at.translateLocal(-3, -3, 1);
        emitter.setLayer(0);
        emitter.setTransform(at);
        emitter.setRectangle(6, 6);
        emitter.emit();
    }
    akMNP::HitItem hidden;
    EXPECT_FALSE(manager->hitTestManipulators(window(0, 0), hidden));
    // The model belongs to no view, so its draw data and its id are given back by hand, while the
    // variable used as key still exists.
    delete drawSystem->getDrawData(&model, false);
    drawSystem->releaseId(modelId);
}

TEST_F(ManipulatorTest, PressesActivateAndReleasesDeactivate) {
    // Parts 1 and 2 more than 18 pixels apart: a click hits one of them.
    a->squares = {{-0.5, -0.5, 1}, {2.5, -0.5, 2}};
    manager->addManipulator(a.get());
    manager->addManipulator(b.get());
    // Draws both handles. B has no squares, so it can only be reached through its flags or by
    // being made active directly.
    manager->update();
    EXPECT_EQ(a->draws, 1);
    manager->update();
    EXPECT_EQ(a->draws, 1) << "nothing changed";

    // On a part: A takes the click, then lets go.
    click(window(0, 0));
    EXPECT_EQ(takeLog(), (MnpLog{"A activated 1", "A press", "A release", "A deactivated"}));
    EXPECT_EQ(manager->getActiveManip(), nullptr);

    // On nothing: the last manipulator that wants it, asked last first.
    a->wants = b->wants = true;
    click(window(-3, 3));
    // B was added after A and is asked first. The part is -1 because the point is on no square.
    EXPECT_EQ(takeLog(), (MnpLog{"B activated -1", "B press", "B release", "B deactivated"}));
    a->wants = b->wants = false;

    // A manipulator that stays active gets setActive again for its other
    // part, without being deactivated in between.
    a->staysActive = true;
    click(window(0, 0));
    click(window(3, 0));
    // The second click goes to part 2 with no "A deactivated" before it, since the active
    // manipulator stays the same.
    EXPECT_EQ(takeLog(),
              (MnpLog{"A activated 1", "A press", "A release", "A activated 2", "A press", "A release"}));
    EXPECT_EQ(manager->getActiveManip(), a.get());

    // Switching in mid-drag: the old one gets a release, the new one a press
    // where the pointer is.
    akEV::MouseEvent press = mouseAt(akEV::kMouseButtonPress, window(0, 0));
    akEV::MouseEvent move = mouseAt(akEV::kMouseMove, window(0.2, 0));
    manager->startInteraction(InteractionType::DragMouse, press);
    manager->event(InteractionType::DragMouse, move);
    // Throws away the entries of the press and the move, so that the next check begins at the
    // switch.
    takeLog();
    // B has no part 4: the number is handed on as given and not looked up among drawn parts.
    manager->setActiveManip(b.get(), 4, true);
    EXPECT_EQ(takeLog(), (MnpLog{"A release", "A deactivated", "B activated 4", "B press"}));
    akEV::MouseEvent release = mouseAt(akEV::kMouseButtonRelease, window(0.2, 0), 0);
    // B does not have staysActive set, so this release also deactivates it, where A would have
    // stayed.
    manager->endInteraction(InteractionType::DragMouse, release);
    EXPECT_EQ(takeLog(), (MnpLog{"B release", "B deactivated"}));
    EXPECT_EQ(manager->getActiveManip(), nullptr);
}

TEST_F(ManipulatorTest, WithoutManipulatorsEverythingIsDeclinedButInteractions) {
    akSupport::debugChannels().channel(17)->enable(true);
    TraceCapture capture;
    akEV::MouseEvent press = mouseAt(akEV::kMouseButtonPress, window(0, 0));
    akEV::KeyEvent key(akEV::kKeyPress, akEV::kKeyA, false, 0);
    akEV::MouseEvent hover = mouseAt(akEV::kMouseHover, window(0, 0), 0);
    akEV::MouseEvent motion = mouseAt(akEV::kMouseMotion, window(0, 0), 0);
    // Interactions are claimed with no manipulator in the list, for touch types and an undecided
    // one as well.
    for (InteractionType type :
         {InteractionType::ClickMouse, InteractionType::DragMouse, InteractionType::TapTouch,
          InteractionType::DblDragTouch, InteractionType::Undecided})
        EXPECT_TRUE(manager->wantInteraction(type, press));
    // Nothing is there to take it, but it leaves the onMouseDown() and onMouseUp() lines that the
    // trace is searched for.
    click(window(0, 0));
    EXPECT_FALSE(manager->motion(motion));
    EXPECT_FALSE(manager->keyState(key));
    EXPECT_FALSE(manager->mouseHover(hover));
    EXPECT_FALSE(manager->wheel(key));
    const std::string text = capture.text();
    akSupport::debugChannels().channel(17)->enable(false);
    for (const char* line : {"MNP Manager: ignored key event", "MNP Manager: ignored mouseHover event",
                             "MNP Manager: onMouseDown()", "MNP Manager: onMouseUp()"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    // With a manipulator that takes keys, the key is its own.
    b->takesKeys = true;
    // No update follows and nothing is made active: a key needs neither a drawn handle nor a hit.
    manager->addManipulator(b.get());
    EXPECT_TRUE(manager->keyState(key));
    EXPECT_EQ(takeLog(), (MnpLog{"B key"}));
}

TEST_F(ManipulatorTest, HoverFollowsThePointerAndYieldsOtherCursors) {
    a->squares = {{-0.5, -0.5, 1}};
    manager->addManipulator(a.get());
    manager->update();
    vn::Reference<akSupport::CursorSlot> slot(new akSupport::CursorSlot(manager));
    manager->setCursorSlot(slot.get());
    // Its address serves as the identity of a client that is not a manipulator.
    int other = 0;
    const akSupport::Cursor arrow{vnString::CString("L/c/arrow")};
    slot->addRequest(&other, &arrow);

    akEV::MouseEvent over = mouseAt(akEV::kMouseMotion, window(0, 0), 0);
    akEV::MouseEvent away = mouseAt(akEV::kMouseMotion, window(3, 3), 0);
    EXPECT_TRUE(manager->motion(over));
    EXPECT_TRUE(slot->isDisabled()) << "another client's cursor yields over a manipulator";
    ASSERT_EQ(manager->getHovered().size(), 1);
    EXPECT_EQ(manager->getHovered()[0], (akMNP::HitItem{a.get(), 1}));
    EXPECT_EQ(a->hoveredParts.count(1), 1);
    // The result tells whether the hovered items changed, not whether something is under the
    // pointer.
    EXPECT_FALSE(manager->motion(over)) << "no change";
    EXPECT_TRUE(manager->motion(away));
    EXPECT_FALSE(slot->isDisabled());
    EXPECT_EQ(takeLog(), (MnpLog{"A enter 1", "A leave 1"}));
    EXPECT_TRUE(a->hoveredParts.empty());

    // The manipulator's own request keeps its cursor.
    slot->addRequest(a.get(), &arrow);
    // A now has a request in the slot itself, so the slot stays enabled although A is hovered just
    // as before.
    manager->motion(over);
    EXPECT_FALSE(slot->isDisabled());
}

TEST_F(ManipulatorTest, UndoRestoresTheActiveManipulatorAndForgetsHover) {
    a->squares = {{-0.5, -0.5, 1}};
    manager->addManipulator(a.get());
    manager->addManipulator(b.get());
    manager->update();
    akEV::MouseEvent over = mouseAt(akEV::kMouseMotion, window(0, 0), 0);
    manager->motion(over);
    ui.beginTransaction();
    manager->setActiveManip(a.get(), 1, false);
    // Each commit gives the state reached so far: A is active in the first one and B in the
    // second.
    vn::Reference<akTXN::State> first = ui.commit();
    ui.beginTransaction();
    manager->setActiveManip(b.get(), -1, false);
    vn::Reference<akTXN::State> second = ui.commit();
    // Makes sure that hover has outlived both commits, so that its loss below is due to the change
    // of state.
    ASSERT_FALSE(manager->getHovered().empty());
    ui.gotoState(first);
    EXPECT_EQ(manager->getActiveManip(), a.get());
    EXPECT_TRUE(manager->getHovered().empty());
    // The handles were added before either transaction, so moving between the two states leaves
    // the list alone.
    EXPECT_EQ(manager->getManipulators().size(), 2);
    ui.gotoState(second);
    EXPECT_EQ(manager->getActiveManip(), b.get());
}

// The open document's manager, through the document's own undo: a tap
// that the camera declines activates a manipulator that stays active, and
// undo takes that back.
TEST(Manipulators, TheDocumentUndoesTheActiveManipulator) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akUI::Document& document = *app.getCurrentDocument();
    akMNP::Manager* manager = document.getManipulatorManager();
    MnpLog log;
    vn::Reference<Handle> handle;
    {
        // Closing this block ends the transaction, which makes adding the handle a step of its
        // own, before the one that activates it.
        akUI::Context context(&app, akUI::Context::Transacted);
        // Built on the document's own transaction manager, so that the document's undo covers its
        // state.
        handle = new Handle(*manager->getTxnManager()->manager(), "H", &log);
        handle->wants = true;
        handle->staysActive = true;
        manager->addManipulator(handle.get());
    }
    app_test::FakeClock clock(50.0);
    // The finger comes down and goes up again 0.1 seconds later at the same point, which makes it
    // a tap. The clock is moved before each event.
    for (auto [at, phase] : {std::tuple{50.0, akEV::kTouchBegan}, {50.1, akEV::kTouchEnded}}) {
        clock.set(at);
        akEV::TouchMap map;
        map[1] = new akEV::Touch(1, {100, 100}, {100, 100}, 1, phase, 0.0);
        vn::Reference<akEV::Event> event(new akEV::TouchEvent(map));
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createTouchEventTask(task, event.get());
        document.addTask(task);
    }
    // The tap arrives through onMouse() as a press and a release, since wantsTouches is off. There
    // is no "deactivated" because the handle stays active.
    EXPECT_EQ(log, (MnpLog{"H activated -1", "H press", "H release"}));
    EXPECT_EQ(manager->getActiveManip(), handle.get());
    vn::Reference<akSupport::Task> undo;
    akUI::BuiltinTask::createUndoTask(undo);
    document.addTask(undo);
    EXPECT_EQ(manager->getActiveManip(), nullptr);
    EXPECT_EQ(manager->getManipulators().size(), 1) << "the list was added in an earlier step";
    handle = nullptr;
}

}  // namespace
