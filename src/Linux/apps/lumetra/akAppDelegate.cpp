/*
 * Runs the application from launch to teardown. The launch fills in the session, then the screen's
 * services, then the window, and only then calls the hooks a derived delegate overrides, so each
 * hook finds just what the steps before it have made. The main screen is reached through
 * Screen::main() and is lent plain pointers to objects owned here, which the destructor takes
 * back. Resign and become-active messages move one suspend count and post a task to the
 * application. Work left on the run loop carries a weak token, so it does nothing once the
 * delegate is gone.
 */
#include "lumetra/akAppDelegate.h"

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Host/IPFactory.h"
#include "Host/akDocumentFiles.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "Host/akStringRenderer.h"
#include "Host/akTimers.h"
#include "Host/akUIServices.h"
#include "Platform/UI/vnUILayer.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformPaths.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Support/akTask.h"

using namespace vnPlatform;

namespace {

const char* const kToolbarPreference = "ToolbarPreference";
const char* const kSkipStartupSlideshow = "SkipStartupSlideshow";
constexpr double kSlideshowDelay = 0.25;

// A failed write is logged and goes no further: callers get no result and carry on with the values
// in memory.
void writeSettings(UserDefaults& defaults) {
    std::string problem;
    if (!defaults.synchronize(&problem)) Log::problem("the settings could not be written: " + problem);
}

}  // namespace

akAppDelegate::akAppDelegate(UserDefaults& defaults) : mDefaults(defaults) {}

akAppDelegate::~akAppDelegate() {
    // The screens, the document files and the window are released while the screen still has its
    // services and run loop. The pointers lent to the screen and the factory are cleared after
    // that, because mServices is destroyed only when this body has ended and the screen would be
    // left pointing at it.
    mMainViewController.reset();
    mDocumentFiles.reset();
    mWindow.reset();
    Screen& screen = Screen::main();
    if (mServices) {
        screen.setTextServices(nullptr);
        screen.setImageSource(nullptr);
    }
    if (mSession) {
        mSession->factory().setPropertyToolBar(nullptr);
        screen.setRunLoop(nullptr);
    }
}

void akAppDelegate::record(const std::string& step) {
    mLog.push_back(step);
    Log::trace(step);
}

bool akAppDelegate::didFinishLaunching(akHost::Session& session) {
    record("application didFinishLaunchingWithOptions");
    mSession = &session;
    // The count stands at 1 after launch, so the delegate reports itself suspended until a
    // become-active message brings it to 0.
    ++mSuspendCount;
    record("queue suspended");

    // The screen model measures, draws and finishes its transactions through
    // the host's services.
    Screen& screen = Screen::main();
    screen.setRunLoop(&session.runLoop());
    // Every request of every service waits as long as the settings say.
    HttpClient::readTimeouts(mDefaults);
    mImages = std::make_unique<akHost::akImageIO>("lumetra");
    // The cast is unchecked and the result is dereferenced just below, so the factory has to hand
    // out an akStringRenderer here.
    auto* text = static_cast<akHost::akStringRenderer*>(session.factory().getStringRenderer());
    mServices = std::make_unique<akHost::akUIServices>(
        *text, *mImages, std::vector<std::string>{Paths::bundleResources() + "/UI"});
    screen.setTextServices(mServices.get());
    screen.setImageSource(mServices.get());
    mDocumentFiles = std::make_unique<akHost::akDocumentFiles>(session, mDefaults, *mImages);

    mWindow = std::make_shared<Window>(screen.bounds());
    mWindow->setBackgroundColor(Color::black());
    mWindow->makeKeyAndVisible();
    record("window");
    // The hook runs before mApplication is set: an override has the session and the window, but
    // uiApp() still answers null.
    createDatabase();

    // The session made these in this order; the launch goes on only on them.
    akUI::Application& application = session.application();
    mApplication = &application;
    // The line is logged only when the timers hold this same application, so its absence from the
    // launch log shows a mismatch. The factory's line works the same way.
    if (session.timers().getApplication() == &application) record("timers");
    if (session.factory().getApplication() == &application) record("factory");
    record("image service");
    record("application with platform " + std::to_string(application.getPlatform()));
    if (application.getCurrentDocument()) record("new document");
    setupByPreferences();
    session.notifications();
    record("notification bridge");

    mMainViewController = mainViewControllerWithApp(application);
    record("main view controller");
    mPropertyToolBar = createPropertyToolbarDelegate();
    session.factory().setPropertyToolBar(mPropertyToolBar);
    // The result is dropped: the call is made so that the view exists before the controller
    // becomes the window's root.
    if (mMainViewController) mMainViewController->view();
    // With nothing restored, a first-run screen takes the root and onElementsControllerCompleted
    // later swaps the main screen in. If that hook gives no controller either, no root is set
    // here.
    if (restoreDocumentOnStartup()) {
        if (mMainViewController) mWindow->setRootViewController(mMainViewController);
    } else if (ViewController::Ptr first = startElementsControllerForFirstTime(true)) {
        mWindow->setRootViewController(first);
    }
    record("root view controller");
    createAndAnimateSplashView();

    if (!mDefaults.getBool(kSkipStartupSlideshow)) {
        // Set before the slideshow is posted, so a later launch on the same settings skips it even
        // if this run ends before the delay is over.
        mDefaults.setBool(kSkipStartupSlideshow, true);
        session.runLoop().post(
            [this, alive = std::weak_ptr<bool>(mAlive)] {
                // The token is tested before this is touched, as the delegate may go during the
                // delay.
                if (alive.lock()) presentStartupSlideshow();
            },
            kSlideshowDelay);
        record("startup slideshow scheduled");
    }
    return true;
}

void akAppDelegate::setupByPreferences() {
    // Tests for presence, not for truth, so a stored NO is kept.
    if (mDefaults.contains(kToolbarPreference)) return;
    mDefaults.setBool(kToolbarPreference, true);
    writeSettings(mDefaults);
}

void akAppDelegate::onElementsControllerCompleted() {
    if (mWindow && mMainViewController) mWindow->setRootViewController(mMainViewController);
}

void akAppDelegate::didReceiveMemoryWarning() {
    record("applicationDidReceiveMemoryWarning");
    if (!mSession) return;
    // The context lives to the end of the function, so the caches are cleared while it is open.
    akHost::OperationContext context(*mSession, 4);
    mApplication->clearCaches();
}

void akAppDelegate::willResignActive() {
    record("applicationWillResignActive");
    ++mSuspendCount;
    if (mApplication) {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createResignActiveTask(task);
        akHost::postTask(mApplication, task.get());
        mSession->refresh();
    }
}

void akAppDelegate::didBecomeActive() {
    record("applicationDidBecomeActive");
    if (mApplication) {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createBecomeActiveTask(task);
        akHost::postTask(mApplication, task.get());
        mSession->refresh();
    }
    // The guard keeps the count from falling below zero when messages come unpaired. Launch gives
    // 1, become active 0, a second become active still 0, and the next resign 1.
    if (mSuspendCount > 0) --mSuspendCount;
    writeSettings(mDefaults);
    if (mSession)
        mSession->runLoop().post([this, alive = std::weak_ptr<bool>(mAlive)] {
            if (alive.lock()) updateUI();
        });
}

void akAppDelegate::didEnterBackground() { record("applicationDidEnterBackground"); }
void akAppDelegate::willEnterForeground() { record("applicationWillEnterForeground"); }
void akAppDelegate::willTerminate() { record("applicationWillTerminate"); }
