#pragma once

// The base application delegate: owns the window and the main screen, lays
// the application's services out at launch (in the order the launch log
// records), answers the life-cycle messages and offers the hooks a
// program's delegate fills in. The serial queue of other platforms is a
// suspend counter here: nothing is ever queued on it.

#include <memory>
#include <string>
#include <vector>

#include "Host/akScreenHost.h"
#include "Platform/UI/vnUIViewController.h"
#include "Platform/UI/vnUIWindow.h"

namespace akUI {
class Application;
}
namespace akHost {
class akDocumentFiles;
class akImageIO;
class akUIServices;
class PropertyToolBar;
}  // namespace akHost

class akAppDelegate : public akHost::ScreenHost {
public:
    // The settings outlive the delegate.
    explicit akAppDelegate(vnPlatform::UserDefaults& defaults);
    ~akAppDelegate() override;
    akAppDelegate(const akAppDelegate&) = delete;
    akAppDelegate& operator=(const akAppDelegate&) = delete;

    // The launch, on a session that has made the timers, the factory, the
    // image service, the application (platform 1), its new document and
    // the notification bridge, in that order. Answers true.
    virtual bool didFinishLaunching(akHost::Session& session);
    bool launch(akHost::Session& session) override { return didFinishLaunching(session); }

    // Clears the core's caches inside a host operation.
    void didReceiveMemoryWarning() override;
    // Resign suspends the queue and become active resumes it, each handing
    // its task to the application; the others only log.
    virtual void willResignActive();
    virtual void didBecomeActive();
    virtual void didEnterBackground();
    virtual void willEnterForeground();
    virtual void willTerminate();

    // Hooks.
    virtual void createDatabase() {}
    virtual vnPlatform::ViewController::Ptr mainViewControllerWithApp(akUI::Application&) { return {}; }
    virtual akHost::PropertyToolBar* createPropertyToolbarDelegate() { return nullptr; }
    // Whether a document was restored; the base restores none.
    virtual bool restoreDocumentOnStartup() { return false; }
    virtual vnPlatform::ViewController::Ptr startElementsControllerForFirstTime(bool) { return {}; }
    virtual void createAndAnimateSplashView() {}
    virtual void presentStartupSlideshow() = 0;
    virtual std::string getLibraryAppDir() { return {}; }
    virtual void updateUI() {}

    // Sets "ToolbarPreference" to YES, written at once, when it holds no value.
    void setupByPreferences();
    // The end of a first-run screen: the main screen becomes the root.
    void onElementsControllerCompleted();

    vnPlatform::Window* screenWindow() override { return mWindow.get(); }
    const std::shared_ptr<vnPlatform::Window>& window() const { return mWindow; }
    const vnPlatform::ViewController::Ptr& mainViewController() const { return mMainViewController; }
    vnPlatform::UserDefaults& userDefaults() override { return mDefaults; }
    akUI::Application* uiApp() const { return mApplication; }
    akHost::Session* session() const { return mSession; }
    akHost::PropertyToolBar* propertyTBDelegate() const { return mPropertyToolBar; }
    // The documents' files on the user's settings; made by the launch.
    akHost::akDocumentFiles* documentFiles() const { return mDocumentFiles.get(); }
    bool isSuspended() const { return mSuspendCount > 0; }
    int suspendCount() const { return mSuspendCount; }

    // Expires when the delegate goes: what outlives it (a screen a run-loop
    // block still holds) must not reach the session then.
    std::weak_ptr<bool> lifetime() const { return mAlive; }

    // One line per launch step and life-cycle message, in order.
    const std::vector<std::string>& launchLog() const { return mLog; }

protected:
    void record(const std::string& step);

private:
    vnPlatform::UserDefaults& mDefaults;
    akHost::Session* mSession = nullptr;
    akUI::Application* mApplication = nullptr;
    std::shared_ptr<vnPlatform::Window> mWindow;
    vnPlatform::ViewController::Ptr mMainViewController;
    akHost::PropertyToolBar* mPropertyToolBar = nullptr;
    std::unique_ptr<akHost::akImageIO> mImages;
    std::unique_ptr<akHost::akUIServices> mServices;
    std::unique_ptr<akHost::akDocumentFiles> mDocumentFiles;
    int mSuspendCount = 0;
    std::vector<std::string> mLog;
    // Blocks left on the run loop run only while the delegate lives.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
