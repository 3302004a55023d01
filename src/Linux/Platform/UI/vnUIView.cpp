/*
 * Keeps a tree of views in step with the tree of their layers, lays it out, converts points
 * through it and delivers touches to it. A superview owns its subviews by shared pointer while the
 * links upward are raw, so both ends are updated together whenever a view moves or dies. A finger
 * is hit tested once, when it comes down; its later events go to the view found then, and on along
 * the responder chain, until it is lifted or cancelled. Window adds the root controller, rotation
 * and the table of fingers that are down.
 */
#include "Platform/UI/vnUIView.h"

#include <cmath>
#include <utility>

#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUITapRecogniser.h"
#include "Platform/UI/vnUIViewController.h"
#include "Platform/UI/vnUIWindow.h"

namespace vnPlatform {

Point Touch::locationIn(const View* v) const { return v ? v->convertFromWindow(location) : location; }

Point TapRecogniser::locationIn(const View* v) const {
    return v ? v->convertFromWindow(mLocation) : mLocation;
}

// The touch climbs one responder at a time until an override keeps it; at the end of the chain it
// is dropped.
void Responder::touchesBegan(const Touch& t) {
    if (Responder* next = nextResponder()) next->touchesBegan(t);
}
void Responder::touchesMoved(const Touch& t) {
    if (Responder* next = nextResponder()) next->touchesMoved(t);
}
void Responder::touchesEnded(const Touch& t) {
    if (Responder* next = nextResponder()) next->touchesEnded(t);
}
void Responder::touchesCancelled(const Touch& t) {
    if (Responder* next = nextResponder()) next->touchesCancelled(t);
}

View::View(const Rect& frame) : mLayer(std::make_shared<Layer>()) {
    mLayer->mView = this;
    mLayer->setFrame(frame);
}

View::~View() {
    // The layer and the recognisers are shared and the subviews may have other owners, so any of
    // them can outlive this view; their raw pointers back to it are cleared here.
    mLayer->mView = nullptr;
    for (const Ptr& sub : mSubviews) sub->mSuperview = nullptr;
    for (const auto& r : mRecognisers) r->mView = nullptr;
}

void View::addSubview(Ptr view) { insertSubview(std::move(view), mSubviews.size() + 1); }

void View::insertSubview(Ptr view, std::size_t index) {
    if (!view) return;
    // A view above this one would hold itself.
    for (const View* up = this; up; up = up->mSuperview)
        if (up == view.get()) return;
    // Held here while it leaves its old place, which may be this view.
    Ptr keep = std::move(view);
    keep->removeFromSuperview();
    // Clamped only after the removal, which may have shortened this very list. With subviews A, B,
    // C, adding A again asks for index 4; two are left, so it goes in at 2 and the order becomes
    // B, C, A.
    index = std::min(index, mSubviews.size());
    // Its layer goes in front of the layer of the subview now below it, and
    // behind the one now at index: bare layers keep their places.
    std::size_t layerIndex = mLayer->sublayers().size();
    if (index < mSubviews.size()) {
        const auto& subs = mLayer->sublayers();
        for (std::size_t i = 0; i < subs.size(); ++i)
            if (subs[i] == mSubviews[index]->mLayer) layerIndex = i;
    }
    mSubviews.insert(mSubviews.begin() + std::ptrdiff_t(index), keep);
    keep->mSuperview = this;
    mLayer->insertSublayer(keep->mLayer, layerIndex);
}

void View::removeFromSuperview() {
    View* up = mSuperview;
    if (!up) return;
    mSuperview = nullptr;
    mLayer->removeFromSuperlayer();
    auto& list = up->mSubviews;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == this) {
            // May drop the last owner of this view: nothing of it is touched
            // after.
            list.erase(it);
            return;
        }
    }
}

void View::bringSubviewToFront(View* view) {
    for (const Ptr& sub : mSubviews)
        if (sub.get() == view) {
            // The argument is a copy of the pointer, which keeps the view alive while the list
            // changes. That change invalidates the loop's iterators, hence the return right after.
            addSubview(sub);
            return;
        }
}

View* View::viewWithTag(int tag) {
    if (mTag == tag) return this;
    for (const Ptr& sub : mSubviews)
        if (View* found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

Window* View::window() const {
    const View* v = this;
    while (v->mSuperview) v = v->mSuperview;
    // Only the topmost ancestor is tested, so a tree whose top is a plain view gives null, and a
    // window at the top gives itself.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

void View::setNeedsLayout() { mNeedsLayout = true; }

void View::layoutIfNeeded() {
    if (mNeedsLayout) {
        // Cleared before the layout runs, so a setNeedsLayout made during it survives for the next
        // pass. Subviews come afterwards, so sizes given to them here are laid out in this same
        // pass.
        mNeedsLayout = false;
        layoutSubviews();
        if (mLayoutHook) mLayoutHook(*this);
    }
    // A copy: a layout may add or remove subviews.
    const std::vector<Ptr> subs = mSubviews;
    for (const Ptr& sub : subs) sub->layoutIfNeeded();
}

void View::sizeToFit() {
    const Size s = sizeThatFits(bounds().size);
    const Rect f = frame();
    setFrame(Rect(f.origin.x, f.origin.y, s.width, s.height));
}

void View::boundsSizeChanged(Size old) {
    mNeedsLayout = true;
    resizeSubviews(old);
}

void View::resizeSubviews(Size old) {
    const Size now = bounds().size;
    // One axis at a time: the change shared among the flexible parts.
    auto share = [](double begin, double length, double end, bool flexBegin, bool flexLength, bool flexEnd,
                    double delta, double& newBegin, double& newLength) {
        // Each flexible part takes a share of delta in proportion to its length. In a superview
        // growing from 100 to 200, a subview at 10 and 80 wide with all three parts flexible has
        // total 100, so it moves to 20 and becomes 160 wide; the right margin gets the rest.
        const double total = (flexBegin ? begin : 0) + (flexLength ? length : 0) + (flexEnd ? end : 0);
        const int parts = int(flexBegin) + int(flexLength) + int(flexEnd);
        newBegin = begin;
        newLength = length;
        if (parts == 0) return;
        auto part = [&](bool flex, double value) {
            if (!flex) return 0.0;
            // When the flexible parts add up to nothing, proportions are undefined and delta is
            // split evenly.
            return total > 0 ? delta * value / total : delta / parts;
        };
        newBegin = begin + part(flexBegin, begin);
        newLength = std::max(0.0, length + part(flexLength, length));
    };
    for (const Ptr& sub : mSubviews) {
        const unsigned m = sub->mAutoresizing;
        if (m == None) continue;
        const Rect f = sub->frame();
        double x, w, y, h;
        share(f.minX(), f.size.width, old.width - f.maxX(), m & FlexibleLeftMargin, m & FlexibleWidth,
              m & FlexibleRightMargin, now.width - old.width, x, w);
        share(f.minY(), f.size.height, old.height - f.maxY(), m & FlexibleTopMargin, m & FlexibleHeight,
              m & FlexibleBottomMargin, now.height - old.height, y, h);
        sub->setFrame(Rect(x, y, w, h));
    }
}

Point View::convertToWindow(Point p) const {
    // Stops at the view without a superview, whose own frame is not applied: window coordinates
    // are the bounds coordinates of the top view.
    for (const View* v = this; v->mSuperview; v = v->mSuperview) p = v->mLayer->convertToSuperlayer(p);
    return p;
}

Point View::convertFromWindow(Point p) const {
    std::vector<const View*> chain;
    // Collected from this view upward but applied in reverse, because a point has to enter the
    // outermost subview before it can be converted into the ones inside it.
    for (const View* v = this; v->mSuperview; v = v->mSuperview) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->mLayer->convertFromSuperlayer(p);
    return p;
}

Point View::convertPoint(Point p, const View* to) const {
    const Point w = convertToWindow(p);
    return to ? to->convertFromWindow(w) : w;
}

Rect View::convertRectToWindow(const Rect& r) const {
    return Rect::spanning(convertToWindow(r.origin), convertToWindow({r.maxX(), r.maxY()}));
}

View* View::hitTest(Point p) {
    // Failing here rules out the whole subtree, not just this view.
    if (isHidden() || !mInteraction || alpha() < 0.01f) return nullptr;
    const bool inside = pointInside(p);
    // Without clipping the search goes on, since subviews may reach outside these bounds and still
    // be touched there.
    if (!inside && clipsToBounds()) return nullptr;
    // The last subview is the frontmost, so the walk runs backwards and the first hit wins.
    for (auto it = mSubviews.rbegin(); it != mSubviews.rend(); ++it) {
        View* sub = it->get();
        if (View* hit = sub->hitTest(sub->mLayer->convertFromSuperlayer(p))) return hit;
    }
    return inside ? this : nullptr;
}

void View::addGestureRecogniser(std::shared_ptr<TapRecogniser> recogniser) {
    if (!recogniser) return;
    recogniser->mView = this;
    mRecognisers.push_back(std::move(recogniser));
}

Responder* View::nextResponder() const {
    if (mController) return mController;
    return mSuperview;
}

void View::animate(double seconds, const std::function<void()>& block, std::function<void(bool)> completion) {
    std::function<void()> done;
    if (completion) done = [completion = std::move(completion)] { completion(true); };
    Transaction::animate(seconds, block, std::move(done));
}

ImageView::ImageView(std::string imageName, const Rect& frame) : View(frame) {
    // Lets touches through to whatever lies behind the image, as hitTest skips views without
    // interaction.
    setUserInteractionEnabled(false);
    setImageName(std::move(imageName));
}

Size ImageView::sizeThatFits(Size) const { return Screen::main().imageSize(imageName()); }

// Window

Window::Window(const Rect& frame) : View(frame) {}

Window::~Window() {
    if (Screen::main().keyWindow() == this) Screen::main().setKeyWindow(nullptr);
}

void Window::makeKeyAndVisible() {
    Screen::main().setKeyWindow(this);
    setHidden(false);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == mRoot) return;
    std::shared_ptr<ViewController> old = std::move(mRoot);
    // The old view leaves before the new one arrives, each between its controller's
    // beginAppearance and endAppearance. A controller whose view was not loaded gets neither call.
    if (old && old->isViewLoaded()) {
        old->beginAppearance(false, false);
        old->view()->removeFromSuperview();
        old->endAppearance(false);
    }
    mRoot = std::move(controller);
    if (!mRoot) return;
    const View::Ptr& v = mRoot->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    mRoot->beginAppearance(true, false);
    addSubview(v);
    mRoot->endAppearance(false);
}

bool Window::rotate(int orientation, double duration) {
    if (!Screen::isPortrait(orientation) && !(orientation == 3 || orientation == 4)) return false;
    if (mRoot && !mRoot->shouldAutorotate(orientation)) return false;
    // Must precede the bounds() below, which depend on it: 768 x 1024 upright becomes 1024 x 768
    // in orientation 3. Both refusals come earlier, so a refused rotation changes nothing.
    Screen::main().setOrientation(orientation);
    Transaction::begin();
    Transaction::setAnimationDuration(duration);
    setFrame(Screen::main().bounds());
    // Run inside the transaction, like the controller's callback after it, so that the frames they
    // set belong to the same animation as the window's own.
    layoutIfNeeded();
    if (mRoot) mRoot->willAnimateRotation(orientation, duration);
    Transaction::commit();
    return true;
}

Window::Tracked* Window::tracked(int id) {
    auto found = mTouches.find(id);
    return found == mTouches.end() ? nullptr : &found->second;
}

Responder* Window::target(const Tracked& t) {
    // The window is marked by a flag, so it is found even if no shared pointer owns it. Other
    // views are held weakly; one that has died gives null and its events are dropped.
    if (t.onWindow) return this;
    return t.view.lock().get();
}

void Window::touchBegan(int id, Point p) {
    // Brings frames up to date first, so the hit test sees the current layout.
    layoutIfNeeded();
    View* hit = hitTest(convertFromWindow(p));
    if (!hit) return;
    Tracked t;
    t.began = t.last = p;
    if (hit == this)
        t.onWindow = true;
    else
        t.view = hit->weak_from_this();
    // The nearest tap recogniser, unless a view that answers touches itself
    // comes first.
    for (View* v = hit; v; v = v->superview()) {
        // A control between the hit view and the window ends the search before its own recognisers
        // are looked at. A control that was hit itself still offers its own, but the search goes
        // no higher.
        if (v != hit && v->handlesTouchesItself()) break;
        bool found = false;
        for (const auto& r : v->gestureRecognisers())
            if (r->isEnabled()) {
                t.recogniser = r;
                found = true;
                break;
            }
        if (found || (v == hit && hit->handlesTouchesItself())) break;
    }
    mTouches[id] = t;
    Touch touch{id, p, p, 1};
    // Held while it handles the touch.
    View::Ptr keep = t.view.lock();
    if (Responder* r = target(t)) r->touchesBegan(touch);
}

void Window::touchMoved(int id, Point p) {
    Tracked* t = tracked(id);
    if (!t) return;
    // Built before last is overwritten, as it carries that value as the previous location.
    Touch touch{id, p, t->last, 1};
    t->last = p;
    View::Ptr keep = t->view.lock();
    if (Responder* r = target(*t)) r->touchesMoved(touch);
}

void Window::touchEnded(int id, Point p) {
    Tracked* found = tracked(id);
    if (!found) return;
    // Copied and erased before any handler runs, so a handler that starts or cancels touches
    // cannot disturb this one.
    const Tracked t = *found;
    mTouches.erase(id);
    Touch touch{id, p, t.last, 1};
    View::Ptr keep = t.view.lock();
    std::shared_ptr<TapRecogniser> recogniser = t.recogniser.lock();
    // Only the two end points count, not the path between. From (100, 100) to (106, 108) is
    // exactly 10 and still a tap; (108, 108) is about 11.3 and is not.
    const bool tapped =
        recogniser && recogniser->isEnabled() && std::hypot(p.x - t.began.x, p.y - t.began.y) <= 10;
    Responder* r = target(t);
    // The view hears either cancelled or ended, not both, and before the action runs. The
    // recogniser fires even if the view has died.
    if (tapped && recogniser->cancelsTouchesInView()) {
        if (r) r->touchesCancelled(touch);
    } else if (r) {
        r->touchesEnded(touch);
    }
    if (tapped) recogniser->recognise(p);
}

void Window::touchCancelled(int id) {
    Tracked* found = tracked(id);
    if (!found) return;
    const Tracked t = *found;
    mTouches.erase(id);
    View::Ptr keep = t.view.lock();
    // No new point comes with a cancel, so the last known one serves as both locations, and no
    // recogniser fires.
    if (Responder* r = target(t)) r->touchesCancelled(Touch{id, t.last, t.last, 1});
}

void Window::tap(Point p) {
    // An id no finger of the presenter uses.
    constexpr int kTapId = -1;
    // If nothing is hit no touch is recorded, and the call after this one does nothing.
    touchBegan(kTapId, p);
    touchEnded(kTapId, p);
}

}  // namespace vnPlatform
