#pragma once

// A stack of screens, the top one shown, with a navigation bar over it
// (its title, a back button to the screen below, its bar items) and a tool
// bar under it (its tool-bar items). Both bars start shown and can be
// hidden. Each change of the top screen tells the delegate first, then
// sends will-disappear and will-appear, and did-disappear and did-appear
// when it is done: at once without animation, on the next run-loop pass
// with it. Make it with std::make_shared: an animated change finishes
// through a weak reference to it.

#include <memory>
#include <vector>

#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIViewController.h"

namespace vnPlatform {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShow(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShow(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kTransitionDuration = 0.35;

    explicit NavigationController(ViewController::Ptr root);
    ~NavigationController() override;

    // A controller already on the stack is refused.
    void push(ViewController::Ptr controller, bool animated);
    // The controller taken off; null at the root.
    ViewController::Ptr pop(bool animated);
    // The controllers taken off, lowest first.
    std::vector<ViewController::Ptr> popToRoot(bool animated);

    const std::vector<ViewController::Ptr>& viewControllers() const { return mStack; }
    ViewController* topViewController() const { return mStack.empty() ? nullptr : mStack.back().get(); }
    std::size_t depth() const { return mStack.size(); }

    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden, bool animated);
    bool isToolbarHidden() const;
    void setToolbarHidden(bool hidden, bool animated);
    NavigationBar& navigationBar() const { return *mBar; }
    Toolbar& toolbar() const { return *mToolbar; }

    // Not owned.
    void setDelegate(NavigationControllerDelegate* delegate) { mDelegate = delegate; }
    NavigationControllerDelegate* delegate() const { return mDelegate; }

    // The bars follow the top controller's title and items.
    void updateBars();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate(int orientation) const override;
    void willAnimateRotation(int orientation, double duration) override;

private:
    void show(ViewController::Ptr from, std::vector<ViewController::Ptr> removed, bool animated);
    void layoutContent();

    std::vector<ViewController::Ptr> mStack;
    std::shared_ptr<NavigationBar> mBar;
    std::shared_ptr<Toolbar> mToolbar;
    NavigationControllerDelegate* mDelegate = nullptr;
};

}  // namespace vnPlatform
