#pragma once

// The application's delegate: the library folder, the navigation with the
// main menu at its root and the sketch's grid behind every screen, the
// menu's routes, the fabrication tool's properties at hand, and the
// assembly. The life-cycle messages other than a memory warning do
// nothing here.

#include <memory>
#include <string>
#include <vector>

#include "Host/akPropertyBridge.h"
#include "Platform/UI/vnUINavigationController.h"
#include "lumetra/akAppDelegate.h"
#include "lumetra/lmMainMenuController.h"
#include "lumetra/lmPresenters.h"
#include "lumetra/lmScreens.h"

class lmAppDelegate : public akAppDelegate,
                      public lmMainMenuControllerDelegate,
                      public vnPlatform::NavigationControllerDelegate {
public:
    // The bar and tool-bar tint.
    static vnPlatform::Color navigationBarColor() { return vnPlatform::Color::rgb(14, 50, 104); }
    static constexpr double kMenuShowHideDuration = 0.5;

    explicit lmAppDelegate(vnPlatform::UserDefaults& defaults);
    ~lmAppDelegate() override;

    bool didFinishLaunching(akHost::Session& session) override;
    std::string getLibraryAppDir() override;
    vnPlatform::ViewController::Ptr mainViewControllerWithApp(akUI::Application& application) override;
    bool restoreDocumentOnStartup() override { return true; }
    void presentStartupSlideshow() override {}
    akHost::PropertyToolBar* createPropertyToolbarDelegate() override { return nullptr; }
    void willResignActive() override {}
    void didBecomeActive() override {}
    void didEnterBackground() override {}
    void willEnterForeground() override {}
    void willTerminate() override {}

    // Shows a share screen as its presenter does (lmPresenters).
    bool present(const std::string& name, const std::vector<std::string>& files,
                 std::string& problem) override;
    const lmPresentation& presentation() const { return mPresentation; }

    void showMainMenu();
    // fromKit: the model came from a kit, which keeps its slicing.
    void showAssembly(bool fromKit = false);
    void onToolChanged();

    void mainMenuControllerDidSelectItemAtIndex(lmMainMenuController& menu, int index) override;
    void willShow(vnPlatform::NavigationController& navigation, vnPlatform::ViewController& controller,
                  bool animated) override;

    const std::shared_ptr<vnPlatform::NavigationController>& navigationController() const {
        return mNavigation;
    }
    const std::shared_ptr<lmGridViewController>& gridViewController() const { return mGrid; }
    // Empty until the first change to the fabrication tool.
    const akHost::akProperty::Map& properties() const { return mProperties; }
    bool libraryAppDirCreated() const { return mLibraryAppDirCreated; }

private:
    std::shared_ptr<vnPlatform::NavigationController> mNavigation;
    std::shared_ptr<lmGridViewController> mGrid;
    akHost::akProperty::Map mProperties;
    bool mLibraryAppDirCreated = false;
    // The share screens' tokens; made by the first present.
    std::unique_ptr<vnPlatform::SecretStore> mSecrets;
    // Goes before the secrets its screen's clients keep their tokens in.
    lmPresentation mPresentation;
};
