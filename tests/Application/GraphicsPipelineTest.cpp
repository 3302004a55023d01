/*
 * Runs a real application with a document and checks what its graphics pipeline, feedback draw and
 * operation callbacks hold after each operation. A step goes through Started::run, which opens a
 * Context, calls the body and closes the Context, so the assertions after it see the state that
 * the end of the operation left. The FeedbackDraw and FileDialog tests do without an application
 * and build the few objects they need themselves. The last test draws frames in a GL context and
 * checks the pixels read back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFeedbackDraw.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIOperationCallbacks.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "Support/akCallInfo.h"
#include "Support/akMNPTxnManager.h"
#include "Support/akTxnManager.h"
#include "support/GLContext.h"

namespace graphics_pipeline_test {
namespace {

using akUI::Application;
using akUI::Context;

// An application with a new document, as the host starts it.
struct Started {
    // Declared ahead of app because app is given their addresses: members are destroyed in reverse
    // order, so the application goes before the images and the factory.
    document_test::FakeImageIO images;
    app_test::Factory factory;
    Application app{&images, &factory, new app_test::Timers, 1};
    akUI::Document* document = nullptr;

    // EXPECT rather than ASSERT, since the fatal macros return from the function and do not
    // compile in a constructor. A failure here therefore does not stop the construction.
    Started() {
        EXPECT_TRUE(app.newDocument());
        document = app.getCurrentDocument();
    }
    // One operation of the given type on the document; its end updates the
    // document unless it is a query.
    template <class F>
    void run(Context::OperationType type, F body) {
        // Being a local, the context closes at the end of this function, after the body. Callers
        // can assert on the outcome as soon as run returns, but must do inside the body whatever
        // needs the operation to be open.
        Context context(&app, type);
        body();
    }
};

// GoogleTest constructs the fixture anew for each test, so a test starts with its own application
// and document, and no callbacks or undo history pass from one test to the next.
class PipelineTest : public ::testing::Test {
protected:
    Started started;
    akUI::Document& document() { return *started.document; }
    akUI::GraphicsPipeline& pipeline() { return *started.document->getGraphicsPipeline(); }
};

class PipelineGLTest : public gltest::GLTest {
protected:
    // The application is made only once the base class has set up GL without skipping. After a
    // skip the pointer stays null, and the reset in TearDown does nothing.
    void SetUp() override {
        gltest::GLTest::SetUp();
        if (!IsSkipped()) started = std::make_unique<Started>();
    }
    // The application goes while the context is current.
    void TearDown() override { started.reset(); }

    // A pointer, unlike the member in PipelineTest, because a member would be constructed with the
    // fixture, before SetUp, and destroyed after TearDown.
    std::unique_ptr<Started> started;
};

// A feedback item that counts its emissions.
struct Counted : akUI::Feedback {
    int emitted = 0;
    void emit(akGR::DrawEmitter&) override { ++emitted; }
};

// A feedback item that draws one rectangle.
struct DrawnFeedback : akUI::Feedback {
    void emit(akGR::DrawEmitter& emitter) override {
        emitter.setRectangle(1, 1);
        emitter.emit();
    }
};

// The lambdas connected to the signals capture nothing, so they reach the log through this
// function. The log outlives a single test, which is why the tests that use it clear it first.
std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

TEST_F(PipelineTest, ADocumentPublishesItsPipelineOnItsDrawSystem) {
    akUI::GraphicsPipeline& p = pipeline();
    EXPECT_EQ(p.getDrawSystem(), document().getDrawSystem());
    EXPECT_EQ(p.getRenderTarget()->name, vnString::IString("Document"));
    // Floats, because the comparison below is exact: 0.7f and the double 0.7 are different
    // numbers.
    const float grey[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.getRenderTarget()->clearColor[i], grey[i]);
    EXPECT_EQ(p.getScene()->getName(), vnString::IString("Data Model"));
    EXPECT_EQ(p.getViewport()->name, vnString::IString("Document"));
    EXPECT_EQ(p.getViewport()->getScene().get(), p.getScene());
    EXPECT_EQ(p.getDrawSystem()->getScene().get(), p.getScene()) << "the current scene";

    // The lookups by type go through the call info that is current during an operation, so they
    // have to happen inside the body.
    started.run(Context::Untransacted, [&] {
        const akSupport::CallInfo& info = akSupport::CallInfo::current();
        EXPECT_EQ(info.get<akGR::DrawSystem>(), document().getDrawSystem());
        EXPECT_EQ(info.get<akUI::GraphicsPipeline>(), &p);
        EXPECT_EQ(info.get<akUI::FeedbackDraw>(), document().getFeedbackDraw());
        EXPECT_EQ(info.get<akUI::OperationCallbacks>(), document().getOperationCallbacks());
    });
}

TEST_F(PipelineTest, SceneOptionsRoundTrip) {
    akGR::SceneOptions options;
    // Together with the expectation below this fixes kBackground as pass 0: passes 0 and 7 come
    // back off, and the others keep their default, which is on.
    options.setPass(akGR::Default3DScene::kBackground, false);
    options.setPass(7, false);
    options.lineWidth = 3.5f;
    vn::Reference<akGR::Shader> background(
        new akGR::BackgroundShader(akGR::BackgroundShader::createDefaultRamp()));
    options.setBackgroundShader(background);
    pipeline().setSceneOptions(options);

    // The scene's own options handed back to it stay as they are.
    pipeline().setSceneOptions(pipeline().getSceneOptions());
    // Read after both calls, so the checks cover the second one too. A setter that cleared its
    // options before copying them would lose the two switched-off passes, the width and the
    // shader.
    const akGR::SceneOptions& got = pipeline().getSceneOptions();
    for (int i = 0; i < akGR::SceneOptions::PassCount; ++i)
        EXPECT_EQ(got.getPass(i), i != 0 && i != 7) << "pass " << i;
    EXPECT_EQ(got.lineWidth, 3.5f);
    EXPECT_EQ(got.getBackgroundShader().get(), background.get());
}

TEST_F(PipelineTest, OneShotCallbacksRunAtTheNextUpdateOnly) {
    calls().clear();
    akUI::OperationCallbacks& callbacks = *document().getOperationCallbacks();
    // The after-callback is connected ahead of the before-callback, so the expected order in the
    // log can come only from the phases of the update and not from the order of connecting.
    vnRTB::connectGlobal(callbacks.getAfter()->signal,
                         new vnRTB::FunctionVoidGlobal([] { calls().push_back("after"); }));
    vnRTB::connectGlobal(callbacks.getBefore()->signal,
                         new vnRTB::FunctionVoidGlobal([] { calls().push_back("before"); }));
    // Connected while the after-callbacks run: reset at the end of that
    // same update, so it never runs.
    vnRTB::connectGlobal(
        callbacks.getAfter()->signal, new vnRTB::FunctionVoidGlobal([] {
            // Found through the current call info because the lambda captures nothing. This works
            // since the update that runs the callback is itself part of an operation.
            akUI::OperationCallbacks& c = *akSupport::CallInfo::current().get<akUI::OperationCallbacks>();
            vnRTB::connectGlobal(c.getAfter()->signal,
                                 new vnRTB::FunctionVoidGlobal([] { calls().push_back("late"); }));
        }));

    started.run(Context::Untransacted, [] {});
    EXPECT_TRUE(calls().empty()) << "a query does not update";
    // The first of these three updates spends both callbacks, which the query above left
    // connected. The other two must add nothing, so the log holds exactly one "before" and one
    // "after".
    started.run(Context::Transacted, [] {});
    started.run(Context::Transacted, [] {});
    document().update();
    EXPECT_EQ(calls(), (std::vector<std::string>{"before", "after"}));
}

// A callback someone still holds after its update is spent: what connects
// to it later never runs, the next update has a callback of its own.
TEST_F(PipelineTest, ACallbackHeldPastItsUpdateNeverRunsAgain) {
    calls().clear();
    const vn::Reference<akUI::OpCallback> held = document().getOperationCallbacks()->getAfter();
    started.run(Context::Transacted, [] {});
    vnRTB::connectGlobal(held->signal, new vnRTB::FunctionVoidGlobal([] { calls().push_back("held"); }));
    started.run(Context::Transacted, [] {});
    EXPECT_TRUE(calls().empty());
    // The held reference keeps the old callback alive and its address taken, so a new callback
    // cannot land on the same address and make this comparison fail by chance.
    EXPECT_NE(document().getOperationCallbacks()->getAfter(), held.get());
}

TEST_F(PipelineTest, FeedbackSetChangesUndoAndRedo) {
    akUI::FeedbackDraw& draw = *document().getFeedbackDraw();
    Counted item;
    started.run(Context::Transacted, [&] { draw.addFeedback(&item); });
    ASSERT_EQ(draw.getFeedbacks().size(), 1);
    EXPECT_EQ(item.emitted, 1) << "the update emitted it";

    started.run(Context::Untransacted, [&] { document().getUndoManager()->undo(); });
    EXPECT_TRUE(draw.getFeedbacks().empty());
    started.run(Context::Untransacted, [&] { document().getUndoManager()->redo(); });
    ASSERT_EQ(draw.getFeedbacks().size(), 1);
    EXPECT_EQ(*draw.getFeedbacks().begin(), &item);

    started.run(Context::Transacted, [&] { draw.removeFeedback(&item); });
    EXPECT_TRUE(draw.getFeedbacks().empty());
    started.run(Context::Untransacted, [&] { document().getUndoManager()->undo(); });
    EXPECT_EQ(draw.getFeedbacks().size(), 1);
    // The item is a local of this test and dies before the document does, so the set must not be
    // left holding its address.
    started.run(Context::Transacted, [&] { draw.removeFeedback(&item); });
}

// The draw shows the set after each update, the set emptied, kept empty and
// brought back by undo included.
TEST_F(PipelineTest, FeedbackDrawShowsTheSetAfterEachUpdate) {
    akUI::FeedbackDraw& draw = *document().getFeedbackDraw();
    akGR::DrawSystem& system = *document().getDrawSystem();
    const auto shown = [&] {
        // Items are looked up by the address of the draw. An emptied set may leave no data or data
        // without items; both count as 0 here.
        const akGR::DrawData* data = system.getDrawData(&draw, false);
        return data ? int(data->getItems().size()) : 0;
    };
    DrawnFeedback item;
    started.run(Context::Transacted, [&] { draw.addFeedback(&item); });
    EXPECT_EQ(shown(), 1);
    started.run(Context::Transacted, [&] { draw.removeFeedback(&item); });
    EXPECT_EQ(shown(), 0);
    // An operation that changes nothing still updates the document, and that update must not bring
    // the removed item back.
    started.run(Context::Transacted, [] {});
    EXPECT_EQ(shown(), 0);
    // The undo runs in an untransacted operation, whose end brings no update, so the empty
    // transacted one after it supplies an update before the items are counted.
    started.run(Context::Untransacted, [&] { document().getUndoManager()->undo(); });
    started.run(Context::Transacted, [] {});
    ASSERT_EQ(draw.getFeedbacks().size(), 1);
    EXPECT_EQ(shown(), 1);
    started.run(Context::Transacted, [&] { draw.removeFeedback(&item); });
    EXPECT_EQ(shown(), 0);
}

TEST(FeedbackDraw, TakesAnIdFromTheDrawSystemAndGivesItBackWhenDestroyed) {
    akGR::DrawSystem drawSystem;
    akTXN::Manager manager;
    akMNP::TxnManager carrier(&manager);
    akSupport::CallInfo info;
    info.add(&drawSystem);
    info.add(&carrier);
    akSupport::CallInfo::setProvider([&info]() -> const akSupport::CallInfo& { return info; });

    // Takes id 1 first, so the draw gets 2. After destroyDraw the system must hand out 2 again; an
    // id that was not returned would show up as 3.
    EXPECT_EQ(drawSystem.allocateId(), 1);
    auto* draw = new akUI::FeedbackDraw;
    const int id = draw->getDrawId();
    EXPECT_EQ(id, 2);
    // Kept as a plain address for use as a lookup key, so that the pointer to the draw is not
    // needed after destroyDraw.
    const void* owner = draw;
    draw->update();
    EXPECT_NE(drawSystem.getDrawData(owner, false), nullptr);
    manager.setEnabled(false);
    draw->destroyDraw();
    EXPECT_EQ(drawSystem.getDrawData(owner, false), nullptr) << "its items went with it";
    EXPECT_EQ(drawSystem.allocateId(), id) << "the id is free again";
    // The provider captures info by reference, and info is a local, so it has to be replaced
    // before this function returns.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
}

TEST(FileDialog, SetFilterTwiceLeavesTheSecond) {
    app_test::NoFile dialog;
    akUI::FileDialog::Filter models{vnString::IString("Model Files"),
                                    {vnString::IString("stl"), vnString::IString("obj")}};
    akUI::FileDialog::Filter projects{vnString::IString("Project files"), {vnString::IString("plyx")}};
    dialog.setFilter(models);
    dialog.setFilter(projects);
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].description, projects.description);
    EXPECT_EQ(dialog.filters[0].extensions, projects.extensions);
    // Its own filter handed back to it.
    dialog.setFilter(dialog.filters[0]);
    // The argument was an element of the very vector being replaced. A setter that took it by
    // reference and cleared the vector first would lose it.
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].extensions, projects.extensions);
}

TEST_F(PipelineGLTest, TheViewClearsToGreyAndDrawsWithTheOptionsOfTheNextFrame) {
    const int size = gltest::kScreenSize;
    // Indices into rows of size pixels: the two ends of the first row, the middle, and the two
    // ends of the last row. For a size of 4 they are 0, 3, 10, 12 and 15.
    const int corners[] = {0, size - 1, size * size / 2 + size / 2, size * (size - 1), size * size - 1};
    auto frame = [&] {
        akUI::Document& document = *started->document;
        vnGeom::Camera::Viewport viewport;
        viewport.setSize(size, size);
        document.getDataModel()->getCamera()->camera().setViewport(viewport);
        // Clears to transparent black first, so that grey with full alpha in the result must come
        // from drawFrame.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        document.drawFrame();
        document.getDrawSystem()->finish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr) << "the frame's query is over";
        return gltest::view().readBack();
    };
    // Four bytes a pixel. 0.7 * 255 is 178.5, so the tolerance of 1 accepts 178 and 179 whichever
    // way the driver rounds; alpha must be exactly 255.
    auto grey = [&](const std::vector<unsigned char>& pixels, int at) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(pixels[4 * at + c] - 0.7 * 255) > 1.0) return false;
        return pixels[4 * at + 3] == 255;
    };
    akGR::SceneOptions off;
    for (int i = 0; i < akGR::SceneOptions::PassCount; ++i) off.setPass(i, false);
    akGR::SceneOptions background = off;
    background.setPass(akGR::Default3DScene::kBackground, true);
    background.setBackgroundShader(
        vn::Reference<akGR::Shader>(new akGR::BackgroundShader(akGR::BackgroundShader::createDefaultRamp())));

    started->document->getGraphicsPipeline()->setSceneOptions(background);
    std::vector<unsigned char> pixels = frame();
    EXPECT_FALSE(grey(pixels, size * size / 2 + size / 2)) << "the background is drawn over the grey";

    // A second document's frame after the first one's went, too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // In round 0 this turns the background off again on a document that has already drawn it,
        // so the grey shows that the new options reached the next frame.
        started->document->getGraphicsPipeline()->setSceneOptions(off);
        pixels = frame();
        for (int at : corners) EXPECT_TRUE(grey(pixels, at)) << "pixel " << at;
        ASSERT_TRUE(started->app.newDocument());
        // The pointer was set once, by the constructor of Started. It must follow the new
        // document, because both the options call and frame() go through it.
        started->document = started->app.getCurrentDocument();
    }
}

}  // namespace
}  // namespace graphics_pipeline_test
