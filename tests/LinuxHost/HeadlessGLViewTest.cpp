// The GL view's renderer over a recording surface on the real headless view,
// and the touch translator, both posting to a real application: the tasks
// the document runs are watched as they start.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Application/EV/akEVEvent.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUITaskProcessor.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Host/akGLRenderer.h"
#include "Host/akGLSurface.h"
#include "Host/akGLView.h"
#include "Host/akHostSession.h"
#include "Host/akPointerTouches.h"
#include "Host/akTimers.h"
#include "Host/akTranslateEvent.h"
#include "Platform/vnPlatformLog.h"
#include "support/GLContext.h"

namespace {

// The headless view as the renderer sees it, every call written down.
class RecordingSurface : public akHost::HeadlessGLSurface {
public:
    // The shared test view does the real work beneath, so what a renderer draws can be read back
    // as well as its calls.
    RecordingSurface() : HeadlessGLSurface(gltest::view()) {}

    // Clearing the flag plays a surface without a context: the test stops there and the real view
    // is not asked. The call is not written down, so the expected lists hold buffer work alone.
    bool makeCurrent() override { return current && HeadlessGLSurface::makeCurrent(); }
    // Creating and destroying are written down but not passed on, because the view beneath is
    // shared with other tests and has to outlast this renderer.
    void createBuffers() override { calls.push_back("create"); }
    unsigned resizeBuffers(int w, int h) override {
        calls.push_back("storage " + std::to_string(w) + "x" + std::to_string(h));
        return HeadlessGLSurface::resizeBuffers(w, h);
    }
    void destroyBuffers() override { calls.push_back("destroy"); }
    void bindFramebuffer() override {
        calls.push_back("bind");
        HeadlessGLSurface::bindFramebuffer();
    }
    void present() override {
        calls.push_back("present");
        HeadlessGLSurface::present();
    }
    // Planted errors are handed out first, oldest first. Once they are used up the real view
    // answers, so a caller that reads until there are no more errors comes to an end.
    unsigned nextError() override {
        if (errors.empty()) return HeadlessGLSurface::nextError();
        const unsigned error = errors.front();
        errors.pop_front();
        return error;
    }

    bool current = true;
    std::vector<std::string> calls;
    std::deque<unsigned> errors;
};

// The host's commentary while it lives.
class LogLines {
public:
    // The log has one sink for the whole process and it now holds a pointer to this object, so the
    // lines land here from wherever they are written.
    LogLines() {
        vnPlatform::Log::setVerbose(true);
        vnPlatform::Log::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    // The sink must be taken away before the lines go, or the next message would be written into a
    // destroyed object.
    ~LogLines() {
        vnPlatform::Log::setSink(nullptr);
        vnPlatform::Log::setVerbose(false);
    }
    // Counts whole lines equal to the text, so a different size or a longer message does not
    // match.
    int count(const std::string& line) const { return int(std::count(lines.begin(), lines.end(), line)); }

    std::vector<std::string> lines;
};

// The built-in tasks the current document starts, with what was asked at
// each start.
class TaskWatch {
public:
    struct Seen {
        int kind;
        // For a resize task these are the width and the height, as in 300 and 200.
        int first, second;
        std::string touches;  // "id:phase:x,y<prevx,prevy" each, for touch events
    };
    explicit TaskWatch(akUI::Application& application) : mApplication(application) { follow(); }

    // Ties the watch to the processor of the document that is current now; one made later is not
    // watched until this is called again. The old connection is dropped first, so following the
    // same document twice would not record its tasks twice.
    void follow() {
        mClient.disconnectAll();
        akUI::Document* document = mApplication.getCurrentDocument();
        ASSERT_NE(document, nullptr);
        // The signal comes before a task executes, so onStart sees the renderer as it stands at
        // that moment and not after the task's work.
        vnRTB::connectMember(
            document->getTaskProcessor()->preExecuteSignal,
            new vnRTB::FunctionArgMember<vn::Reference<akSupport::Task>, TaskWatch>(this, &TaskWatch::onTask),
            mClient);
    }
    // Empties the record as it returns it, so the next call shows just what started in between.
    std::vector<Seen> take() { return std::exchange(seen, {}); }

    std::function<void(const Seen&)> onStart;
    std::vector<Seen> seen;

private:
    void onTask(vn::Reference<akSupport::Task> task) {
        auto* builtin = dynamic_cast<akUI::BuiltinTask*>(task.get());
        // Tasks of other types and no-ops are passed over, so a test can expect an exact number of
        // entries.
        if (!builtin || builtin->getKind() == akUI::BuiltinTask::NoOp) return;
        Seen s{builtin->getKind(), builtin->getFirst(), builtin->getSecond(), ""};
        if (akEV::Event* event = builtin->getEvent())
            if (const akEV::TouchEvent* touches = event->asTouchEvent()) s.touches = describe(*touches);
        // Called while the task has yet to run, so a test can look at the renderer or ask for a
        // redraw from inside the hand-over.
        if (onStart) onStart(s);
        seen.push_back(s);
    }

public:
    // Static, so that the event a task carried and the one the translator remembers are written
    // the same way. For example 1:1:110,668<100,668 is finger 1 in phase 1, now at 110,668 and
    // before at 100,668.
    static std::string describe(const akEV::TouchEvent& event) {
        std::string text;
        for (const auto& [id, touch] : event.getTouches()) {
            if (!text.empty()) text += " ";
            text += std::to_string(id) + ":" + std::to_string(touch->getPhase()) + ":" +
                    std::to_string(touch->getPosition().x) + "," + std::to_string(touch->getPosition().y) +
                    "<" + std::to_string(touch->getPrevPosition().x) + "," +
                    std::to_string(touch->getPrevPosition().y);
        }
        return text;
    }

private:
    akUI::Application& mApplication;
    vnRTB::Client mClient;
};

class GLRenderer : public gltest::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A skip in the base's SetUp ends just that function, so this one has to return by itself
        // before it makes a session.
        if (IsSkipped()) return;
        session = std::make_unique<akHost::Session>();
        surface.setSize(300, 200);
    }
    void TearDown() override {
        // The session goes first, then the shared view gets its usual size back, since the tests
        // here resize it through the surface.
        session.reset();
        gltest::view().resize(gltest::kScreenSize, gltest::kScreenSize);
    }
    // The middle pixel of the view's frame buffer.
    static std::vector<unsigned char> middle() {
        const std::vector<unsigned char> pixels = gltest::view().readBack();
        const akHost::HeadlessGLView& v = gltest::view();
        // Four bytes for each pixel, row after row: at 300 x 200 the middle is pixel 150 of row
        // 100, which starts at byte 120600.
        const size_t at = (size_t(v.getHeight() / 2) * v.getWidth() + v.getWidth() / 2) * 4;
        return {pixels.begin() + at, pixels.begin() + at + 4};
    }

    std::unique_ptr<akHost::Session> session;
    RecordingSurface surface;
};

// A null surface and one that cannot be made current are both refused, and the view, which needs a
// renderer, is refused with them.
TEST_F(GLRenderer, ASurfaceWithoutAContextMakesNoRenderer) {
    EXPECT_EQ(akHost::akGLRenderer::create(&session->application(), nullptr), nullptr);
    surface.current = false;
    EXPECT_EQ(akHost::akGLRenderer::create(&session->application(), &surface), nullptr);
    // The empty list shows that the context is tried before the buffers are created.
    EXPECT_TRUE(surface.calls.empty());
    EXPECT_EQ(akHost::akGLView::create(&session->application(), &surface, &session->runLoop()), nullptr);
}

TEST_F(GLRenderer, DrawsOnlyAfterTheSizeWasHandedOverAndRebuildsStorageOnce) {
    LogLines log;
    // The watch has to be there before the renderer, because creating the renderer already posts
    // the first resize task.
    TaskWatch tasks(session->application());
    std::unique_ptr<akHost::akGLRenderer> renderer;
    // Whether drawing was on as each resize task started.
    std::vector<bool> readyAtStart;
    tasks.onStart = [&](const TaskWatch::Seen& s) {
        // During create the pointer is still null when the first resize task starts, so that one
        // is left out instead of being followed through a null pointer.
        if (s.kind == akUI::BuiltinTask::Resize && renderer)
            readyAtStart.push_back(renderer->isReadyToDraw());
    };
    // Planted before the renderer exists, so that they are waiting when create first looks for
    // errors.
    surface.errors = {0x500, 0x502};
    renderer = akHost::akGLRenderer::create(&session->application(), &surface);
    ASSERT_NE(renderer, nullptr);
    // Named, no storage yet; the pending errors went to the log in order.
    EXPECT_EQ(surface.calls, std::vector<std::string>{"create"});
    EXPECT_EQ(log.count("akGLRenderer GL error: 0x500"), 1);
    EXPECT_EQ(log.count("akGLRenderer GL error: 0x502"), 1);
    EXPECT_EQ(log.count("akGLRenderer layerResized"), 1);
    EXPECT_EQ(log.count("akGLRenderer sendResizeTask (300,200)"), 1);
    std::vector<TaskWatch::Seen> seen = tasks.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, akUI::BuiltinTask::Resize);
    EXPECT_EQ(seen[0].first, 300);
    EXPECT_EQ(seen[0].second, 200);
    EXPECT_TRUE(renderer->isReadyToDraw());
    // Being ready and having storage are separate states: the size has been handed over, so
    // drawing is allowed, but the storage is not built until the first render.
    EXPECT_TRUE(renderer->needsNewStorage());

    akUI::Document* document = session->application().getCurrentDocument();
    surface.calls.clear();
    // Rendered twice to show that the storage is built for the first frame and reused for the
    // second.
    renderer->render(document);
    renderer->render(document);
    EXPECT_EQ(surface.calls,
              (std::vector<std::string>{"storage 300x200", "bind", "present", "bind", "present"}));
    EXPECT_EQ(log.count("akGLRenderer resizeBacking 300 x 200"), 1);
    EXPECT_EQ(gltest::view().getWidth(), 300);
    EXPECT_FALSE(renderer->needsNewStorage());

    // A size change: nothing draws while the size is handed over, even on a
    // redraw request inside it; drawing is on again after.
    surface.setSize(120, 90);
    surface.calls.clear();
    tasks.onStart = [&](const TaskWatch::Seen& s) {
        if (s.kind != akUI::BuiltinTask::Resize) return;
        readyAtStart.push_back(renderer->isReadyToDraw());
        // Asks for a frame in the middle of the resize task, the moment at which drawing must not
        // happen.
        document->redraw.send(document);
    };
    readyAtStart.clear();
    renderer->layerResized();
    // One entry, and it is false: a single resize task was sent, with drawing already off when it
    // started.
    EXPECT_EQ(readyAtStart, std::vector<bool>{false});
    EXPECT_TRUE(surface.calls.empty());
    EXPECT_TRUE(renderer->isReadyToDraw());
    // The request made inside the hand-over drew nothing, so the first frame at the new size, and
    // with it the new storage, comes from this call.
    renderer->render(document);
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"storage 120x90", "bind", "present"}));

    // Sent with drawing kept on, the frames asked for inside the hand-over
    // (the core draws nothing there) wait for it to end, told once.
    int deferred = 0;
    renderer->onDrawDeferred = [&] { ++deferred; };
    surface.calls.clear();
    readyAtStart.clear();
    // With true the renderer stays ready throughout the task, so holding the frame back no longer
    // rests on that flag but on the deferral checked below.
    renderer->sendResizeTask(true);
    EXPECT_EQ(readyAtStart, std::vector<bool>{true});
    EXPECT_TRUE(surface.calls.empty());
    EXPECT_EQ(deferred, 1);
    EXPECT_TRUE(renderer->hasDeferredFrame());
    renderer->render(document);
    // No storage entry this time, since the size is still 120 x 90. This frame also settles the
    // deferred one.
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"bind", "present"}));
    EXPECT_FALSE(renderer->hasDeferredFrame());
}

TEST_F(GLRenderer, WithoutADocumentTheFrameIsShownUntouched) {
    auto renderer = akHost::akGLRenderer::create(&session->application(), &surface);
    ASSERT_NE(renderer, nullptr);
    akUI::Document* document = session->application().getCurrentDocument();
    // This first frame builds the storage, so the later render without a document has nothing left
    // to rebuild and its calls are just bind and present.
    renderer->render(document);
    const std::vector<unsigned char> drawn = middle();
    // Magenta is painted straight into the view's frame buffer, past the renderer, so whatever the
    // renderer adds or clears would show.
    gltest::view().bindScreen();
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    surface.calls.clear();
    renderer->render(nullptr);
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"bind", "present"}));
    EXPECT_EQ(middle(), (std::vector<unsigned char>{255, 0, 255, 255}));
    // The document does draw over it.
    renderer->render(document);
    EXPECT_EQ(middle(), drawn);
    // Without this the check before it would prove nothing, as magenta left in place could pass
    // for the document's own picture.
    EXPECT_NE(drawn, (std::vector<unsigned char>{255, 0, 255, 255}));
}

TEST_F(GLRenderer, FollowsEachNewDocument) {
    LogLines log;
    // The view is given the run loop as well, and its frames are drawn from passes of that loop.
    // This is why the checks below run the loop before they look for calls.
    auto view = akHost::akGLView::create(&session->application(), &surface, &session->runLoop());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(log.count("akGLView initWithFrame size(300.000000,200.000000)"), 1);
    akHost::akGLRenderer& renderer = view->renderer();
    // A new document takes the view's size, drawing kept on.
    surface.setSize(200, 100);
    // Setting the surface's size tells nobody by itself; the new document causes the resize task.
    // The document is fetched afresh afterwards because the current one has changed.
    ASSERT_TRUE(session->newDocument());
    akUI::Document* document = session->application().getCurrentDocument();
    EXPECT_EQ(log.count("akGLRenderer sendResizeTask (200,100)"), 1);
    EXPECT_EQ(document->getViewport()->width, 200);
    EXPECT_EQ(document->getViewport()->height, 100);
    EXPECT_TRUE(renderer.isReadyToDraw());

    // Passes of the loop until something was drawn, for up to a second: a
    // redraw asked for waits into the next frame.
    const auto drawnSoon = [&] {
        // A hundred passes of at most 10 ms each make up the second, and the first recorded call
        // ends the wait. If nothing is drawn the loop just runs out, and the comparison after it
        // fails.
        for (int pass = 0; pass < 100 && surface.calls.empty(); ++pass) session->runLoop().runOnce(0.01);
    };

    // The new document's redraw requests draw it once, in the next frame,
    // however many came (the first frame at the new size rebuilds the
    // storage first).
    surface.calls.clear();
    document->redraw.send(document);
    document->redraw.send(document);
    EXPECT_TRUE(surface.calls.empty()) << "drawn inside the request";
    drawnSoon();
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"storage 200x100", "bind", "present"}));

    // Drawing switched off at the document: the core asks for no redraws.
    view->enableDrawing(false);
    EXPECT_FALSE(document->isActive());
    view->enableDrawing(true);
    EXPECT_TRUE(document->isActive());

    // Work handed to the core asks for frames as it ends: one is drawn, in
    // the next frame.
    surface.calls.clear();
    for (int task = 0; task < 2; ++task) {
        vn::Reference<akSupport::Task> noOp;
        // These tasks do no work of their own, so the frame that follows comes from a task having
        // ended and not from anything it changed.
        akUI::BuiltinTask::createNoOpTask(noOp);
        akHost::postTask(&session->application(), noOp.get());
    }
    EXPECT_TRUE(surface.calls.empty());
    drawnSoon();
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"bind", "present"}));

    // A size change draws in the loop's next pass, and not before.
    surface.calls.clear();
    surface.setSize(80, 60);
    view->resizeBuffers();
    EXPECT_EQ(log.count("akGLView resizeBuffers"), 1);
    EXPECT_TRUE(surface.calls.empty());
    // A timeout of 0 does not wait, so this passes only if the draw is already due. Redraw
    // requests get drawnSoon instead, because they may wait for the next frame.
    session->runLoop().runOnce(0);
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"storage 80x60", "bind", "present"}));

    // A draw scheduled by a view that went does nothing.
    view->resizeBuffers();
    view.reset();
    // Cleared after the view has gone, so that calls made while it was torn down do not count
    // against the pass that follows.
    surface.calls.clear();
    session->runLoop().runOnce(0);
    EXPECT_EQ(surface.calls, std::vector<std::string>{});
}

// A sequence of platform batches on a view 768 high and what each posted.
TEST(TouchTranslation, IdsFlipsAndPostsOneTaskPerChangedBatch) {
    using P = akHost::PlatformTouch;
    // Each touch gives its handle, position, previous position, phase, tap count and time. Heights
    // are turned over and fractions cut off: 0.2 from the top of 768 is 767.8 and becomes 767. Ids
    // go up as fingers appear, are not reused while one stays down, and start at 0 again once the
    // last has lifted. A phase without a name is posted as cancelled, so handle 0x40 gets the next
    // free id, 2, and ends at once.
    struct Step {
        const char* what;
        akHost::TouchBatch batch;
        const char* posted;  // nullptr: nothing posted
        int nextId;
    } steps[] = {
        {"first finger", {{0x50, 10.7, 0.2, 10.7, 0.2, P::kBegan, 1, 1.0}}, "0:0:10,767<10,767", 1},
        {"second finger while the first stays",
         {{0x50, 10.7, 0.2, 10.7, 0.2, P::kStationary, 1, 1.0},
          {0x20, 100, 100, 100, 100, P::kBegan, 1, 1.1}},
         "0:2:10,767<10,767 1:0:100,668<100,668",
         2},
        {"the same batch again",
         {{0x50, 10.7, 0.2, 10.7, 0.2, P::kStationary, 1, 1.0},
          {0x20, 100, 100, 100, 100, P::kBegan, 1, 1.1}},
         nullptr,
         2},
        {"a finger given twice counts once",
         {{0x20, 110, 100, 100, 100, P::kMoved, 1, 1.2},
          {0x20, 500, 500, 110, 100, P::kMoved, 1, 1.3},
          {0x50, 10.7, 0.2, 10.7, 0.2, P::kStationary, 1, 1.0}},
         "0:2:10,767<10,767 1:1:110,668<100,668",
         2},
        {"both lifted",
         {{0x50, 10.7, 0.2, 10.7, 0.2, P::kEnded, 1, 1.4}, {0x20, 110, 100, 110, 100, P::kEnded, 1, 1.4}},
         "0:3:10,767<10,767 1:3:110,668<110,668",
         0},
        {"two at once: ids in handle order",
         {{0x90, 1, 1, 1, 1, P::kBegan, 2, 2.0}, {0x30, 2, 2, 2, 2, P::kBegan, 1, 2.0}},
         "0:0:2,766<2,766 1:0:1,767<1,767",
         2},
        {"a finger gone from the batch is forgotten",
         {{0x30, 3, 2, 2, 2, P::kMoved, 1, 2.1}},
         "0:1:3,766<2,766",
         2},
        {"cancelled, one with a phase the platform does not name",
         {{0x30, 3, 2, 3, 2, P::kCancelled, 1, 2.2}, {0x40, 9, 9, 9, 9, 17, 1, 2.2}},
         "0:4:3,766<3,766 2:4:9,759<9,759",
         0},
        {"the next touch is 0 again", {{0x40, 5, 768, 5, 768, P::kBegan, 1, 3.0}}, "0:0:5,0<5,0", 1},
    };
    akHost::Session session;
    TaskWatch tasks(session.application());
    // One translator serves all the steps, so the ids and the remembered batch carry over and the
    // order of the rows matters. The height comes from a function and not as a fixed number.
    akHost::akTranslateEvent translator(&session.application(), [] { return 768.0; });
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        translator.translate(step.batch);
        const std::vector<TaskWatch::Seen> seen = tasks.take();
        if (!step.posted) {
            EXPECT_TRUE(seen.empty());
        } else {
            // One task carries the whole batch, however many fingers it holds.
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].kind, akUI::BuiltinTask::TouchEvent);
            EXPECT_EQ(seen[0].touches, step.posted);
            ASSERT_TRUE(translator.lastEvent());
            // The event the translator keeps must match the one posted with the task.
            EXPECT_EQ(TaskWatch::describe(*translator.lastEvent()), step.posted);
        }
        EXPECT_EQ(translator.nextId(), step.nextId);
    }
    // Tap counts and times reach the core as given.
    const vn::Reference<akEV::Touch> touch = translator.lastEvent()->getTouch(0);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->getTimestamp(), 3.0);
    EXPECT_EQ(touch->getTapCount(), 1);
}

// With no application there is nowhere to post, yet the finger is still numbered and turned over,
// y of 10 in a height of 100 becoming 90, and the event is kept.
TEST(TouchTranslation, WithoutAnApplicationBatchesAreRememberedOnly) {
    akHost::akTranslateEvent translator(nullptr, [] { return 100.0; });
    translator.translate({{0x1, 4, 10, 4, 10, akHost::PlatformTouch::kBegan, 1, 0.5}});
    ASSERT_TRUE(translator.lastEvent());
    EXPECT_EQ(TaskWatch::describe(*translator.lastEvent()), "0:0:4,90<4,90");
    EXPECT_EQ(translator.nextId(), 1);
}

// Each batch as "handle:phase:x,y" per finger, batches joined by " | ",
// each with its delay when it has one.
std::string batches(akHost::PointerTouches& touches) {
    // Taking the batches empties the queue, so each step of the test sees just what its own input
    // made.
    std::string text;
    for (const akHost::PointerTouches::Timed& timed : touches.take()) {
        if (!text.empty()) text += " | ";
        if (timed.delay > 0.0) {
            text += '+';
            // The delay is shown in frames of a sixtieth of a second, so 2/60 reads +2f. It is
            // rounded because the product can come out slightly below a whole number and would be
            // cut to the frame before.
            text += std::to_string(int(std::lround(timed.delay * 60)));
            text += "f ";
        }
        for (size_t i = 0; i < timed.batch.size(); ++i) {
            const akHost::PlatformTouch& t = timed.batch[i];
            if (i) text += ' ';
            text += std::to_string(t.handle);
            text += ':';
            text += std::to_string(t.phase);
            text += ':';
            // Positions are cut to whole numbers, so the halves and eighths in a spreading pinch
            // do not show.
            text += std::to_string(int(t.x));
            text += ',';
            text += std::to_string(int(t.y));
        }
    }
    return text;
}

TEST(PointerTouches, MouseButtonsAndTheWheelAreFingers) {
    using T = akHost::PointerTouches;
    // The left button is handle 1, the right drag 2 and 3, the wheel 4 and 5, and real fingers
    // count from 16. The right drag's second finger mirrors the pointer about the press: pressed
    // at 100,100 and moved to 110,90, it lies at 90,110. The wheel's fingers start 100 apart and
    // each moves 12.125 a frame, so the right one goes from 250 to 262, 274, 286 and 298, and a
    // fifth frame lifts both.
    struct Step {
        const char* what;
        std::function<void(T&)> input;
        const char* made;
    } steps[] = {
        {"left button down", [](T& t) { t.leftDown(10, 20, 1.0); }, "1:0:10,20"},
        {"moved", [](T& t) { t.motion(15, 20, 1.1); }, "1:1:15,20"},
        {"right button down: no finger until the pointer moves", [](T& t) { t.rightDown(100, 100, 1.2); },
         ""},
        {"right drag: a finger under the pointer, one mirrored about the press point",
         [](T& t) { t.motion(110, 90, 1.3); }, "1:1:110,90 2:0:110,90 3:0:90,110"},
        {"left lifted while the right drags on", [](T& t) { t.leftUp(110, 90, 1.4); },
         "1:3:110,90 2:2:110,90 3:2:90,110"},
        {"right drag goes on", [](T& t) { t.motion(120, 100, 1.5); }, "2:1:120,100 3:1:80,100"},
        {"right lifted", [](T& t) { t.rightUp(120, 100, 1.6); }, "2:3:120,100 3:3:80,100"},
        {"a right click without a move makes nothing",
         [](T& t) {
             t.rightDown(5, 5, 2.0);
             t.rightUp(5, 5, 2.1);
         },
         ""},
        {"a wheel notch: a pinch spread by 97 over four frames, a tenth of the camera's zoom",
         [](T& t) { t.wheel(200, 50, 1, 3.0); },
         "4:0:150,50 5:0:250,50 | +1f 4:1:137,50 5:1:262,50 | +2f 4:1:125,50 5:1:274,50 | "
         "+3f 4:1:113,50 5:1:286,50 | +4f 4:1:101,50 5:1:298,50 | +5f 4:3:101,50 5:3:298,50"},
        {"real fingers keep their own handles",
         [](T& t) {
             // Each call makes a batch of all the fingers then down, with those that did not
             // change marked as staying, phase 2. A lifted finger is in the batch that ends it and
             // missing from the next.
             t.fingerDown(77, 1, 2, 4.0);
             t.fingerDown(78, 3, 4, 4.0);
             t.fingerMove(77, 5, 6, 4.1);
             t.fingerUp(77, 5, 6, 4.2);
             t.fingerUp(78, 3, 4, 4.2);
         },
         "16:0:1,2 | 16:2:1,2 17:0:3,4 | 16:1:5,6 17:2:3,4 | 16:3:5,6 17:2:3,4 | 17:3:3,4"},
        {"a finger that is not down moves nothing", [](T& t) { t.fingerMove(77, 1, 1, 5.0); }, ""},
    };
    // One object is used for all the rows, so a button held in one is still held in the next, and
    // moving or leaving out a row changes what later ones expect.
    T touches;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.input(touches);
        EXPECT_EQ(batches(touches), step.made);
    }
}

}  // namespace
