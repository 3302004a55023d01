/*
 * Builds the application's screens on top of the base launch and moves between them. The base
 * launch calls mainViewControllerWithApp, which makes the navigation with the menu at its root;
 * the grid is added afterwards, at the bottom of the window. Menu choices push screens, and
 * willShow then sets the bars and the grid's look for whichever screen comes to the front. A
 * change to the fabrication tool refreshes the property map that showAssembly and the assembly
 * screen read. Share screens take a separate path through present.
 */
#include "lumetra/lmAppDelegate.h"

#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformSecretStore.h"
#include "lumetra/lmUIAdditions.h"

using namespace vnPlatform;

lmAppDelegate::lmAppDelegate(UserDefaults& defaults) : akAppDelegate(defaults) {}

lmAppDelegate::~lmAppDelegate() {
    mPresentation.dismiss();
    // The screens above the menu go while the delegate they work for is whole.
    if (mNavigation) {
        // Cleared before the pop, so that popping does not call willShow on a delegate being torn
        // down.
        mNavigation->setDelegate(nullptr);
        // The base's lifetime token is still held here, so an assembly screen released by this pop
        // can still reach the session and discard its model.
        mNavigation->popToRoot(false);
    }
    mProperties.clear();
    // The hook holds a plain pointer to the grid. The window belongs to the base class and
    // outlasts mGrid, so the hook has to go first.
    if (window()) window()->setLayoutHook({});
    // Asking isViewLoaded first avoids making a view just to remove it.
    if (mGrid && mGrid->isViewLoaded()) mGrid->view()->removeFromSuperview();
}

bool lmAppDelegate::present(const std::string& name, const std::vector<std::string>& files,
                            std::string& problem) {
    // An unknown name fails before anything is made, and the message lists the known names joined
    // by commas.
    const lmPresenter* presenter = lmFindPresenter(name);
    if (!presenter) {
        std::string names;
        for (const lmPresenter& p : lmPresenters()) names += std::string(names.empty() ? "" : ", ") + p.name;
        problem = "no screen is called \"" + name + "\"; present shows " + names;
        return false;
    }
    if (!window() || !session()) {
        problem = "the screens have not started";
        return false;
    }
    if (!mSecrets) mSecrets = std::make_unique<SecretStore>("lumetra");
    // The context refers to the run loop, the settings and the secrets without owning them, which
    // is why mSecrets is a member and not a local. Its last entry lets the screen close itself
    // through mPresentation.
    lmPresentContext context{session()->runLoop(), userDefaults(), *mSecrets, files,
                             [this] { mPresentation.dismiss(); }};
    std::shared_ptr<ViewController> screen = presenter->present(context, problem);
    // The presenter was given problem to fill in, so a null screen is passed on as a plain
    // failure, and whatever was on show stays.
    if (!screen) return false;
    mPresentation.show(*window(), std::move(screen));
    return true;
}

std::string lmAppDelegate::getLibraryAppDir() {
    // Made on the first call of a run; later calls only name it.
    const std::string folder = lmApplicationFolders::shared().applicationDirectory();
    if (!folder.empty()) mLibraryAppDirCreated = true;
    return folder;
}

bool lmAppDelegate::didFinishLaunching(akHost::Session& session) {
    // Runs before the base launch, so the folder has been asked for by the time any hook or screen
    // is set up.
    getLibraryAppDir();
    if (!akAppDelegate::didFinishLaunching(session)) return false;
    // Registered after the base launch, which sets the session that onToolChanged needs. The empty
    // Value is there because a registered function must return one.
    akHost::akDynamicDispatch(session).registerFunction("onToolChanged", [this](const std::vector<Value>&) {
        onToolChanged();
        return Value();
    });
    record("onToolChanged registered");
    mGrid = std::make_shared<lmGridViewController>(*this);
    const View::Ptr& grid = mGrid->view();
    grid->setFrame(window() ? window()->bounds() : Rect());
    // The grid sits directly in the window and not in the navigation, so its appearance calls are
    // made by hand around the insertion.
    mGrid->beginAppearance(true, false);
    if (window()) {
        window()->insertSubview(grid, 0);
        // The grid keeps to the device when the window turns.
        window()->setLayoutHook([grid = mGrid.get()](View&) { grid->placeGridView(); });
    }
    mGrid->endAppearance(false);
    // The menu is on show already: the grid takes the look it gives.
    if (mNavigation && mNavigation->topViewController())
        willShow(*mNavigation, *mNavigation->topViewController(), false);
    record("grid view");
    return true;
}

ViewController::Ptr lmAppDelegate::mainViewControllerWithApp(akUI::Application&) {
    auto menu = std::make_shared<lmMainMenuController>();
    menu->setShowHideDuration(kMenuShowHideDuration);
    menu->setDelegate(this);
    mNavigation = std::make_shared<NavigationController>(menu);
    NavigationBar& bar = mNavigation->navigationBar();
    bar.setTintColor(navigationBarColor());
    bar.setTranslucent(true);
    mNavigation->toolbar().setTintColor(bar.tintColor());
    mNavigation->toolbar().setTranslucent(true);
    mNavigation->setNavigationBarHidden(true, false);
    mNavigation->setToolbarHidden(true, false);
    mNavigation->setWantsFullScreenLayout(true);
    mNavigation->setDelegate(this);
    // The base keeps this same object as its main view controller, so mNavigation and
    // mainViewController() share one controller.
    return mNavigation;
}

void lmAppDelegate::showMainMenu() {
    if (mNavigation) mNavigation->popToRoot(false);
}

void lmAppDelegate::showAssembly(bool fromKit) {
    // Before the first change to the fabrication tool there is nothing to set;
    // the assembly is shown all the same.
    const auto property = [this](const char* name) -> akHost::akProperty* {
        const auto found = mProperties.find(name);
        return found == mProperties.end() ? nullptr : found->second.get();
    };
    // Only an unset mode (0) becomes 4, the radial mode of the assembly screen; a kit already
    // sliced with mode 1 keeps it.
    if (akHost::akProperty* mode = property("sliceMode"); mode && mode->enumValue() == 0) mode->setEnum(4);
    if (akHost::akProperty* stage = property("stage")) stage->setEnum(8);
    // Set before the push, because the assembly screen plays its intro only if it finds the time
    // at exactly 1.0 when it appears.
    if (akHost::akProperty* time = property("assemblyTimeParam")) time->setDouble(1.0);
    if (mNavigation) mNavigation->push(std::make_shared<lmAssemblyViewController>(*this, fromKit), true);
}

void lmAppDelegate::onToolChanged() {
    if (!session()) return;
    const Value tool = akHost::akDynamicDispatch(*session()).callFunction("getCurrentTool");
    if (tool.isString() && tool.string() == "Fab") {
        // The whole map is replaced, so a property pointer taken from it earlier must not be kept
        // across a tool change. Other tools leave the last map in place.
        mProperties = akHost::akProperty::getCurrentProperties(*session());
    }
}

void lmAppDelegate::mainMenuControllerDidSelectItemAtIndex(lmMainMenuController&, int index) {
    if (!mNavigation) return;
    switch (index) {
        case 0: {
            auto overlay = std::make_shared<lmGridOverlayController>(*this);
            // The two are linked both ways: the overlay gets a plain pointer to the grid, and the
            // grid is given the overlay.
            overlay->setGridController(mGrid.get());
            if (mGrid) mGrid->setOverlay(overlay);
            mNavigation->push(overlay, false);
            break;
        }
        case 1:
            mNavigation->push(std::make_shared<lmGalleryViewController>(*this), false);
            break;
        case 2:
            mNavigation->push(std::make_shared<lmKitsViewController>(*this), false);
            break;
        default:
            break;
    }
}

void lmAppDelegate::willShow(NavigationController& navigation, ViewController& controller, bool animated) {
    // The menu hides the navigation bar, and only the sketch overlay shows the toolbar. The
    // gallery, for one, gets the bar, no toolbar, and the grid at 1.2 with its spotlight.
    navigation.setNavigationBarHidden(dynamic_cast<lmMainMenuController*>(&controller) != nullptr, animated);
    const bool sketch = dynamic_cast<lmGridOverlayController*>(&controller) != nullptr;
    if (mGrid) {
        mGrid->setGridZoom(sketch ? 1.0 : 1.2);
        mGrid->setSpotlightVisible(!sketch);
    }
    navigation.setToolbarHidden(!sketch, animated);
}
