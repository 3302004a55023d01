// The assembly screen on a kit made at build time: which step buttons a
// step enables, play and pause, the play timer on the test's clock, the
// intro, the camera, the slicing-method sheet, and leaving for good.

#include <gtest/gtest.h>

#include <algorithm>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICameraEventClient.h"
#include "Application/UI/akUIDocument.h"
#include "Host/akDocumentFiles.h"
#include "Host/akPropertyBridge.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "ScreenAppSupport.h"

using namespace vnPlatform;

namespace assemblyscreen {

class AssemblyScreen : public screenapp::LaunchedScreens {
protected:
    // A kit opened as the kits screen opens it, the assembly in front and
    // its intro played to the end.
    lmAssemblyViewController& showKit(App& app, const char* kit = "Vase.plyx") {
        EXPECT_TRUE(app.delegate.documentFiles()->openDocument(screenapp::kitPath(kit)));
        app.delegate.documentFiles()->invokeToolWithName("Fab");
        app.delegate.showAssembly();
        app.settle();
        auto* assembly = dynamic_cast<lmAssemblyViewController*>(app.top());
        EXPECT_NE(assembly, nullptr);
        finishIntro(app, *assembly);
        numSteps = int(app.call("getAssemblyInfo")["numSteps"].number());
        EXPECT_GT(numSteps, 2) << kit;
        return *assembly;
    }
    void finishIntro(App& app, lmAssemblyViewController& assembly) {
        for (int pass = 0; pass < 1000 && assembly.introTimer(); ++pass) app.session.runLoop().runOnce(0);
        EXPECT_EQ(assembly.introTimer(), 0u);
    }
    akHost::akProperty& property(App& app, const char* name) { return *app.delegate.properties().at(name); }
    double step(App& app) { return property(app, "assemblyTimeParam").doubleValue(); }
    std::string partTitle(App& app, int index) {
        const Value info = app.call("getAssemblyInfo");
        return info["partName"].string() + " (" + std::to_string(index) + " of " + std::to_string(numSteps) +
               ")";
    }
    // The tool bar's item at the play place.
    static BarButtonItem* playPlace(lmAssemblyViewController& a) { return a.toolbar()->items().at(4).get(); }

    int numSteps = 0;
};

TEST_F(AssemblyScreen, StepButtonsPerStep) {
    const auto app = launch();
    lmAssemblyViewController& assembly = showKit(*app);
    const int middle = numSteps / 2;
    const struct {
        int step;
        bool previous, next;
    } cases[] = {{1, false, true}, {middle, true, true}, {numSteps, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        property(*app, "assemblyTimeParam").setDouble(c.step);
        assembly.updateAssemblyInfo();
        EXPECT_EQ(assembly.previousStep()->isEnabled(), c.previous);
        EXPECT_EQ(assembly.nextStep()->isEnabled(), c.next);
        EXPECT_TRUE(assembly.playButton()->isEnabled());
        EXPECT_EQ(assembly.title(), partTitle(*app, c.step));
    }
    // A cleared title stays cleared, as while the plans are in front.
    assembly.setTitle("");
    assembly.updateAssemblyInfo();
    EXPECT_EQ(assembly.title(), "");
    // The step buttons move by one.
    assembly.viewWillAppear(false);
    EXPECT_EQ(assembly.title(), partTitle(*app, numSteps));
    assembly.previousStep()->trigger();
    EXPECT_EQ(assembly.title(), partTitle(*app, numSteps - 1));
    assembly.nextStep()->trigger();
    EXPECT_EQ(assembly.title(), partTitle(*app, numSteps));
    // Without a sliced model nothing can be stepped or played.
    app->call("newDocumentSkipConfirm");
    assembly.updateAssemblyInfo();
    EXPECT_FALSE(assembly.previousStep()->isEnabled());
    EXPECT_FALSE(assembly.nextStep()->isEnabled());
    EXPECT_FALSE(assembly.playButton()->isEnabled());
}

// Play at the last step starts again from the first and steps once a
// second on the clock; the last step stops it, pause in its place until
// then.
TEST_F(AssemblyScreen, PlaybackStepsOnTheClockAndStopsAtTheEnd) {
    const auto app = launch();
    lmAssemblyViewController& assembly = showKit(*app);
    ASSERT_EQ(step(*app), numSteps) << "the intro ends on the last step";
    EXPECT_EQ(playPlace(assembly), assembly.playButton().get());

    assembly.startPlayback();
    EXPECT_EQ(playPlace(assembly), assembly.pauseButton().get());
    const BarItems& items = assembly.toolbar()->items();
    EXPECT_EQ(std::count(items.begin(), items.end(), assembly.playButton()), 0);
    EXPECT_EQ(step(*app), 1.0);
    const RunLoop::TimerId timer = lmAssemblyViewController::playTimer();
    ASSERT_NE(timer, 0u);
    assembly.startPlayback();
    EXPECT_EQ(lmAssemblyViewController::playTimer(), timer) << "playing already";

    for (int expected = 2; expected <= numSteps; ++expected) {
        now += 0.999;
        app->settle();
        EXPECT_EQ(step(*app), expected - 1) << "before the second is up";
        now += 0.001;
        app->settle();
        EXPECT_EQ(step(*app), expected);
        EXPECT_EQ(assembly.title(), partTitle(*app, expected));
    }
    EXPECT_EQ(lmAssemblyViewController::playTimer(), 0u);
    EXPECT_EQ(playPlace(assembly), assembly.playButton().get());
    EXPECT_FALSE(assembly.nextStep()->isEnabled());
    now += 5;
    app->settle();
    EXPECT_EQ(step(*app), numSteps);

    // Pause from the middle keeps the step.
    assembly.previousStep()->trigger();
    assembly.startPlayback();
    assembly.pauseButton()->trigger();
    EXPECT_EQ(playPlace(assembly), assembly.playButton().get());
    EXPECT_EQ(lmAssemblyViewController::playTimer(), 0u);
    now += 3;
    app->settle();
    EXPECT_EQ(step(*app), numSteps - 1);
}

// The screen appearing on exactly the first step plays the intro, a step
// a pass with the tool bar off; after it the slicing-method button is on
// only for a model of no file. The camera turns at 3 rpm.
TEST_F(AssemblyScreen, IntroOnlyOnTheFirstStep) {
    const auto app = launch();
    lmAssemblyViewController& assembly = showKit(*app);
    const akUI::CameraEventClient* camera =
        app->session.application().getCurrentDocument()->getCameraEventClient();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getRPM(), 3.0);
    EXPECT_TRUE(camera->isTurntable());
    const BarItems& items = assembly.toolbar()->items();
    EXPECT_FALSE(items[0]->isEnabled()) << "a kit has its file";

    const struct {
        double step;
        bool intro;
    } cases[] = {{1.0, true}, {1.5, false}, {2.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        property(*app, "assemblyTimeParam").setDouble(c.step);
        assembly.viewDidAppear(false);
        EXPECT_EQ(assembly.introTimer() != 0, c.intro);
        if (!c.intro) continue;
        for (const auto& item : items) EXPECT_FALSE(item->isEnabled());
        for (int expected = 1; expected <= numSteps; ++expected) {
            app->session.runLoop().runOnce(0);
            EXPECT_EQ(step(*app), expected);
        }
        EXPECT_EQ(assembly.introTimer(), 0u);
        EXPECT_EQ(assembly.title(), partTitle(*app, numSteps));
        EXPECT_FALSE(items[0]->isEnabled());
        EXPECT_TRUE(items[2]->isEnabled());
    }
    assembly.toggleTurntable();
    EXPECT_FALSE(camera->isTurntable());

    // A model of no file, as a sketch makes, may be sliced again after the intro.
    app->call("clearCurrentDocumentFilename");
    property(*app, "assemblyTimeParam").setDouble(1.0);
    assembly.viewDidAppear(false);
    finishIntro(*app, assembly);
    EXPECT_TRUE(items[0]->isEnabled());
}

// The sheet's choice writes the slicing mode and the assembly stage when
// it differs, and in every case replays the intro from the first step;
// cancel changes nothing.
TEST_F(AssemblyScreen, SlicingMethodSheet) {
    const auto app = launch();
    lmAssemblyViewController& assembly = showKit(*app);
    akHost::akProperty& mode = property(*app, "sliceMode");
    akHost::akProperty& stage = property(*app, "stage");
    const int kitMode = mode.enumValue();
    ASSERT_TRUE(kitMode == 1 || kitMode == 4) << kitMode;
    const char* same = kitMode == 1 ? "Stacked" : "Radial";
    const char* other = kitMode == 1 ? "Radial" : "Stacked";
    const struct {
        const char* press;
        int mode;
        bool intro;
    } cases[] = {{"Cancel", kitMode, false}, {same, kitMode, true}, {other, 5 - kitMode, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        assembly.chooseSliceMethod();
        const BarButtonItem& method = *assembly.toolbar()->items()[0];
        EXPECT_FALSE(method.isEnabled());
        ActionSheet* sheet = nullptr;
        for (const View::Ptr& v : app->window().subviews())
            if (auto* s = dynamic_cast<ActionSheet*>(v.get())) sheet = s;
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), "Choose Slicing Method");
        ASSERT_EQ(sheet->numberOfButtons(), 3);
        EXPECT_EQ(sheet->buttonTitle(0), "Radial");
        EXPECT_EQ(sheet->buttonTitle(1), "Stacked");
        EXPECT_EQ(sheet->buttonTitle(sheet->cancelButtonIndex()), "Cancel");
        property(*app, "assemblyTimeParam").setDouble(2.0);
        stage.setEnum(3);
        sheet->dismiss(sheet->buttonIndex(c.press), false);
        EXPECT_TRUE(method.isEnabled());
        if (!c.intro) {
            EXPECT_EQ(assembly.busyWheel(), nullptr);
            app->settle();
            EXPECT_EQ(mode.enumValue(), kitMode);
            EXPECT_EQ(stage.enumValue(), 3);
            EXPECT_EQ(step(*app), 2.0);
            EXPECT_EQ(assembly.introTimer(), 0u);
            stage.setEnum(8);
            continue;
        }
        ASSERT_NE(assembly.busyWheel(), nullptr);
        EXPECT_TRUE(assembly.busyWheel()->isAnimating());
        EXPECT_EQ(assembly.title(), "Slicing...");
        EXPECT_FALSE(assembly.rightBarButtonItem()->isEnabled());
        app->session.runLoop().runOnce(0);
        EXPECT_EQ(mode.enumValue(), c.mode);
        EXPECT_EQ(stage.enumValue(), c.mode == kitMode ? 3 : 8);
        EXPECT_EQ(assembly.busyWheel(), nullptr);
        EXPECT_TRUE(assembly.rightBarButtonItem()->isEnabled());
        EXPECT_EQ(step(*app), 1.0);
        EXPECT_NE(assembly.introTimer(), 0u);
        finishIntro(*app, assembly);
        stage.setEnum(8);
    }
}

// Leaving the assembly discards its model: a new document of no file is
// current.
TEST_F(AssemblyScreen, LeavingDiscardsTheDocument) {
    const auto app = launch();
    showKit(*app);
    ASSERT_EQ(app->call("fabPipelineExists"), Value(true));
    app->navigation().pop(false);
    app->settle();
    // The kit's document went (a new one may take its very address): the
    // current one holds no model to cut.
    EXPECT_EQ(app->call("fabPipelineExists"), Value(false));
    EXPECT_EQ(app->call("getCurrentDocumentFilename"), Value(""));
    EXPECT_EQ(app->navigation().depth(), 1u);
}

}  // namespace assemblyscreen
