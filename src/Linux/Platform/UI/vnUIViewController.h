#pragma once

// A screen: a view made on first use, and the life cycle a controller
// hears as its view comes and goes (load, will and did appear, will and
// did disappear, unload), its title, bar items and tool-bar items, and the
// rotation hooks. The navigation controller keeps a stack of them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIView.h"

namespace vnPlatform {

class BarButtonItem;
class NavigationController;

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    using Ptr = std::shared_ptr<ViewController>;

    ViewController() = default;
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view first (loadView, then viewDidLoad).
    const View::Ptr& view();
    bool isViewLoaded() const { return mView != nullptr; }
    // Drops a loaded view that is in no window; then viewDidUnload.
    void unloadView();

    // A plain view with the screen's bounds, flexible width and height.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewDidUnload() {}

    virtual bool shouldAutorotate(int) const { return true; }
    virtual void willAnimateRotation(int /*orientation*/, double /*duration*/) {}
    int interfaceOrientation() const;

    const std::string& title() const { return mTitle; }
    // Also the navigation bar's title while this screen is on top.
    void setTitle(std::string title);

    // The navigation bar's items while this screen is on top.
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return mLeft; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return mRight; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return mHidesBack; }
    void setHidesBackButton(bool h);
    // The tool bar's items while this screen is on top.
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return mToolbarItems; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items);

    // The bars a screen stands between at rest, shown or hidden for a
    // moment: the navigation bar along the top, a tool bar along the
    // bottom. Its content is laid out in the room they leave, at every size
    // of the window.
    enum Bar : unsigned { kTopBar = 1, kBottomBar = 2 };
    virtual unsigned bars() const { return kTopBar; }
    // The part of bounds between bars (kTopBar, kBottomBar) of the bars'
    // height; never of a negative size.
    static Rect roomBetweenBars(const Rect& bounds, unsigned bars);
    // Its view's bounds between its bars.
    Rect contentRoom();

    bool wantsFullScreenLayout() const { return mFullScreen; }
    void setWantsFullScreenLayout(bool f) { mFullScreen = f; }

    // The navigation controller whose stack holds this one, or null.
    NavigationController* navigationController() const { return mNavigation; }
    Responder* nextResponder() const override;

    // Sends will-appear and did-appear (or disappear) around a change made
    // by the caller; containers use these for their children.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool animated);
    bool isVisible() const { return mVisible; }

protected:
    // For loadView: the view this controller shows.
    void setView(View::Ptr view);

private:
    friend class NavigationController;
    void itemsChanged();

    View::Ptr mView;
    std::string mTitle;
    std::shared_ptr<BarButtonItem> mLeft;
    std::shared_ptr<BarButtonItem> mRight;
    std::vector<std::shared_ptr<BarButtonItem>> mToolbarItems;
    NavigationController* mNavigation = nullptr;
    bool mHidesBack = false;
    bool mFullScreen = false;
    bool mVisible = false;
    int mAppearing = 0;  // 1 appearing, -1 disappearing, 0 settled
};

}  // namespace vnPlatform
