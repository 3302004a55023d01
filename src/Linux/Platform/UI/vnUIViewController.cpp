/*
 * Runs a screen's life cycle and the stack of screens a navigation controller shows between two
 * bars. A view is made on the first call to view(), and the view and its controller point at each
 * other until setView or the destructor undoes it. Each change of the stack is made first and then
 * goes through show, which swaps the views, refreshes the bars and sends the appearance calls in
 * pairs, beginAppearance before endAppearance. Changes to a screen's title or items reach the bars
 * through itemsChanged only while that screen is on top.
 */
#include "Platform/UI/vnUIViewController.h"

#include <algorithm>
#include <utility>

#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"

namespace vnPlatform {

ViewController::~ViewController() {
    // The view is shared and may outlive this controller, or belong to another one by now, so only
    // a pointer back to this one is cleared.
    if (mView && mView->mController == this) mView->mController = nullptr;
}

const View::Ptr& ViewController::view() {
    if (!mView) {
        // An override must call setView before it calls view(), or view() would enter loadView
        // again. One that sets no view gets a plain one below.
        loadView();
        if (!mView) setView(std::make_shared<View>(Screen::main().bounds()));
        viewDidLoad();
    }
    return mView;
}

void ViewController::setView(View::Ptr view) {
    if (mView && mView->mController == this) mView->mController = nullptr;
    mView = std::move(view);
    if (mView) mView->mController = this;
}

void ViewController::unloadView() {
    // A view still inside a superview stays. Once dropped, the next view() loads a new one and
    // viewDidLoad runs again.
    if (!mView || mView->superview()) return;
    setView(nullptr);
    viewDidUnload();
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    setView(std::move(v));
}

Rect ViewController::roomBetweenBars(const Rect& bounds, unsigned bars) {
    const double bar = NavigationController::kBarHeight;
    const double top = bars & kTopBar ? bar : 0, bottom = bars & kBottomBar ? bar : 0;
    // If a bar were 44 high, bounds 480 high with both bars would give a y offset of 44 and a
    // height of 392; bounds 30 high would give an offset of 30 and a height of 0.
    const double height = std::max(0.0, bounds.size.height - top - bottom);
    return Rect(bounds.origin.x, bounds.origin.y + std::min(top, bounds.size.height), bounds.size.width,
                height);
}

Rect ViewController::contentRoom() { return roomBetweenBars(view()->bounds(), bars()); }

int ViewController::interfaceOrientation() const { return Screen::main().orientation(); }

void ViewController::setTitle(std::string title) {
    mTitle = std::move(title);
    itemsChanged();
}

void ViewController::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    mLeft = std::move(item);
    itemsChanged();
}

void ViewController::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    mRight = std::move(item);
    itemsChanged();
}

void ViewController::setHidesBackButton(bool h) {
    mHidesBack = h;
    itemsChanged();
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    mToolbarItems = std::move(items);
    itemsChanged();
}

void ViewController::itemsChanged() {
    if (mNavigation && mNavigation->topViewController() == this) mNavigation->updateBars();
}

// Goes past the controller's own view to what holds it, and does not load a view just to answer.
Responder* ViewController::nextResponder() const { return mView ? mView->superview() : nullptr; }

void ViewController::beginAppearance(bool appearing, bool animated) {
    mAppearing = appearing ? 1 : -1;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
}

void ViewController::endAppearance(bool animated) {
    const int was = mAppearing;
    // Cleared before the callbacks, so a beginAppearance made inside one is not overwritten. An
    // end without a begin finds 0 and tells nobody.
    mAppearing = 0;
    if (was > 0) {
        mVisible = true;
        viewDidAppear(animated);
    } else if (was < 0) {
        mVisible = false;
        viewDidDisappear(animated);
    }
}

// NavigationController

NavigationController::NavigationController(ViewController::Ptr root)
    : mBar(std::make_shared<NavigationBar>()), mToolbar(std::make_shared<Toolbar>()) {
    mBar->setBackAction([this] { pop(true); });
    if (root) {
        root->mNavigation = this;
        mStack.push_back(std::move(root));
    }
}

NavigationController::~NavigationController() {
    for (const auto& c : mStack) c->mNavigation = nullptr;
    // The bar is shared and may outlive this object; its action and the layout hook both capture a
    // bare this.
    mBar->setBackAction({});
    // Without the check, view() would build a whole view during destruction.
    if (isViewLoaded()) view()->setLayoutHook({});
}

void NavigationController::loadView() {
    auto container = std::make_shared<View>(Screen::main().bounds());
    container->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    container->addSubview(mBar);
    container->addSubview(mToolbar);
    container->setLayoutHook([this](View&) { layoutContent(); });
    // Set before the steps below, so that updateBars finds the view loaded and asks for its
    // layout.
    setView(container);
    // Index 0 puts the screen behind both bars.
    if (ViewController* top = topViewController()) container->insertSubview(top->view(), 0);
    updateBars();
}

void NavigationController::layoutContent() {
    const Rect b = view()->bounds();
    mBar->setFrame(Rect(0, 0, b.size.width, kBarHeight));
    mToolbar->setFrame(Rect(0, b.size.height - kBarHeight, b.size.width, kBarHeight));
    ViewController* top = topViewController();
    if (!top) return;
    // Opaque bars take their room from the screen; translucent ones, or a
    // screen laid out full screen, lie over it.
    const bool full = top->wantsFullScreenLayout();
    const double above = !full && !mBar->isHidden() && !mBar->isTranslucent() ? kBarHeight : 0;
    const double below = !full && !mToolbar->isHidden() && !mToolbar->isTranslucent() ? kBarHeight : 0;
    top->view()->setFrame(Rect(0, above, b.size.width, std::max(0.0, b.size.height - above - below)));
}

void NavigationController::updateBars() {
    ViewController* top = topViewController();
    if (!top) return;
    std::string back;
    if (mStack.size() > 1) {
        // The back button carries the title of the screen just below the top one.
        back = mStack[mStack.size() - 2]->title();
        if (back.empty()) back = "Back";
    }
    mBar->setContent(top->title(), back, mStack.size() > 1 && !top->hidesBackButton(),
                     top->leftBarButtonItem(), top->rightBarButtonItem());
    mToolbar->setItems(top->toolbarItems());
    if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::push(ViewController::Ptr controller, bool animated) {
    // A controller has one view and one mNavigation, so it can stand in the stack only once.
    if (!controller || std::find(mStack.begin(), mStack.end(), controller) != mStack.end()) return;
    ViewController::Ptr from = mStack.empty() ? nullptr : mStack.back();
    controller->mNavigation = this;
    mStack.push_back(std::move(controller));
    show(std::move(from), {}, animated);
}

ViewController::Ptr NavigationController::pop(bool animated) {
    if (mStack.size() < 2) return nullptr;
    ViewController::Ptr from = mStack.back();
    mStack.pop_back();
    show(from, {from}, animated);
    return from;
}

std::vector<ViewController::Ptr> NavigationController::popToRoot(bool animated) {
    if (mStack.size() < 2) return {};
    // With A, B, C on the stack, removed is B, C, from is C, and A stays to be shown.
    std::vector<ViewController::Ptr> removed(mStack.begin() + 1, mStack.end());
    ViewController::Ptr from = mStack.back();
    mStack.resize(1);
    show(std::move(from), removed, animated);
    return removed;
}

// Expects the stack already changed and not empty: its last entry is the screen to show.
void NavigationController::show(ViewController::Ptr from, std::vector<ViewController::Ptr> removed,
                                bool animated) {
    ViewController::Ptr to = mStack.back();
    // When the container has no view yet, the swap is skipped, as loadView inserts whichever
    // screen is then on top.
    const bool loaded = isViewLoaded();
    const View::Ptr& toView = to->view();
    if (mDelegate) mDelegate->willShow(*this, *to, animated);
    // While the container is not visible its children hear nothing here; its own viewWillAppear
    // and viewDidAppear pass the calls on later.
    const bool appearing = isVisible();
    if (appearing) {
        if (from) from->beginAppearance(false, animated);
        to->beginAppearance(true, animated);
    }
    if (loaded) {
        // The old view leaves at once even when animated; only the closing calls wait for the
        // transition.
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
        view()->insertSubview(toView, 0);
    }
    updateBars();
    if (loaded) view()->layoutIfNeeded();
    // Holds from, to and removed by shared pointer, so they live until the closing calls are made.
    auto finish = [appearing, animated, from, to, removed = std::move(removed)](NavigationController& nav) {
        if (appearing) {
            if (from) from->endAppearance(animated);
            to->endAppearance(animated);
        }
        // A screen popped and pushed again before the transition ends is back in the stack, or
        // belongs to another controller, and keeps its mNavigation.
        for (const auto& c : removed)
            if (c->mNavigation == &nav &&
                std::find(nav.mStack.begin(), nav.mStack.end(), c) == nav.mStack.end())
                c->mNavigation = nullptr;
        if (nav.mDelegate) nav.mDelegate->didShow(nav, *to, animated);
    };
    std::weak_ptr<ViewController> self = weak_from_this();
    // Without a shared owner there is no weak pointer to guard a later call, so the change is
    // finished now.
    if (!animated || self.expired()) {
        finish(*this);
        return;
    }
    Transaction::animate(kTransitionDuration, {}, [self, finish] {
        // If the controller has gone by then, the closing calls are dropped.
        if (const auto keep = self.lock()) finish(static_cast<NavigationController&>(*keep));
    });
}

bool NavigationController::isNavigationBarHidden() const { return mBar->isHidden(); }

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    Transaction::animate(animated ? 0.2 : 0.0, [&] { mBar->setHidden(hidden); });
    // Hiding or showing an opaque bar changes the room left for the top screen, so layoutContent
    // must run again.
    if (isViewLoaded()) view()->setNeedsLayout();
}

bool NavigationController::isToolbarHidden() const { return mToolbar->isHidden(); }

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    Transaction::animate(animated ? 0.2 : 0.0, [&] { mToolbar->setHidden(hidden); });
    if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::viewWillAppear(bool animated) {
    if (ViewController* top = topViewController()) {
        // The delegate hears willShow before the screen's own call, and didShow after it, as in
        // show.
        if (mDelegate) mDelegate->willShow(*this, *top, animated);
        top->beginAppearance(true, animated);
    }
}

void NavigationController::viewDidAppear(bool animated) {
    if (ViewController* top = topViewController()) {
        top->endAppearance(animated);
        if (mDelegate) mDelegate->didShow(*this, *top, animated);
    }
}

void NavigationController::viewWillDisappear(bool animated) {
    if (ViewController* top = topViewController()) top->beginAppearance(false, animated);
}

void NavigationController::viewDidDisappear(bool animated) {
    if (ViewController* top = topViewController()) top->endAppearance(animated);
}

bool NavigationController::shouldAutorotate(int orientation) const {
    const ViewController* top = topViewController();
    // The top screen decides; an empty stack allows every orientation.
    return !top || top->shouldAutorotate(orientation);
}

void NavigationController::willAnimateRotation(int orientation, double duration) {
    // Pending layout is settled first, so the top screen has its current frame when it hears of
    // the rotation.
    if (isViewLoaded()) view()->layoutIfNeeded();
    if (ViewController* top = topViewController()) top->willAnimateRotation(orientation, duration);
}

}  // namespace vnPlatform
