#pragma once

// The application launched in the test process by its delegate, as the
// program launches it: a session on a clock the test moves, the settings
// and library in a scratch folder, and the screens' 3D views drawing into
// the process's headless GL view.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FreshAppFolders.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akGLSurface.h"
#include "Host/akHostSession.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformPaths.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmAppDelegate.h"
#include "support/GLContext.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

namespace screenapp {

// A kit made at build time.
inline std::string kitPath(const char* name) {
    return vnPlatform::Paths::bundleResources() + "/media/Library/Forms/" + name;
}

class LaunchedScreens : public gltest::GLTest {
protected:
    testprog::ScratchFolder folder{"lumetra-screens"};
    testenv::ScopedEnv data{"XDG_DATA_HOME", (folder.path / "data").c_str()};
    FreshAppFolders appFolders;
    double now = 0;

    struct App {
        App(const std::string& defaultsPath, double& clock)
            : defaults(defaultsPath), session(nullptr, [&clock] { return clock; }), delegate(defaults) {
            vnPlatform::Screen::main().reset();
            surface.setSize(gltest::kScreenSize, gltest::kScreenSize);
            delegate.setDocumentSurface(&surface);
            launched = delegate.didFinishLaunching(session);
        }
        ~App() { vnPlatform::Screen::main().setKeyWindow(nullptr); }
        // Order: the surface and the session outlive the delegate, the settings all.
        vnPlatform::UserDefaults defaults;
        akHost::HeadlessGLSurface surface{gltest::view()};
        akHost::Session session;
        lmAppDelegate delegate;
        bool launched = false;

        vnPlatform::Window& window() { return *delegate.window(); }
        vnPlatform::NavigationController& navigation() { return *delegate.navigationController(); }
        vnPlatform::ViewController* top() { return navigation().topViewController(); }
        vnPlatform::Value call(const char* name) {
            return akHost::akDynamicDispatch(session).callFunction(name);
        }
        // The passes due now, as the program runs them between a user's actions.
        void settle() {
            session.runLoop().runOnce(0);
            for (int pass = 1; pass < 100 && session.runLoop().hasDueWork(); ++pass)
                session.runLoop().runOnce(0);
            session.refresh();
        }
        // The window made size, as the program sets the screen for it: a pad
        // turned to the window's longer side; then the passes due.
        void fit(vnPlatform::Size size) { ASSERT_TRUE(turnTo(size)); }
        // The same; false when the screen shown keeps its turn.
        bool turnTo(vnPlatform::Size size) {
            const bool landscape = size.width > size.height;
            vnPlatform::Screen::main().setPortraitSize(landscape ? vnPlatform::Size{size.height, size.width}
                                                                 : size);
            if (!window().rotate(landscape ? 3 : 1, 0)) return false;
            settle();
            return true;
        }
    };

    void TearDown() override { vnPlatform::Screen::main().reset(); }
    std::unique_ptr<App> launch() {
        auto app = std::make_unique<App>((folder.path / "defaults.json").string(), now);
        EXPECT_TRUE(app->launched);
        return app;
    }
};

}  // namespace screenapp
