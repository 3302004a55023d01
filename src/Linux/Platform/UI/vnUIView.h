#pragma once

// Views: rectangles in a tree, each drawn by its layer, that take touches.
// The frame places a view in its superview; its bounds are its own
// coordinates (a scroll view moves their origin). Touches go to the
// frontmost view under the finger that takes them, then along the responder
// chain: the view, its view controller when it is one's root view, the
// superview.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUILayer.h"

namespace vnPlatform {

class Painter;
class TapRecogniser;
class View;
class ViewController;
class Window;

// One finger: where it is in the window and where it was.
struct Touch {
    int id = 0;
    Point location;          // window coordinates
    Point previousLocation;  // window coordinates
    int tapCount = 1;
    // The location in v's bounds (the window's when v is null).
    Point locationIn(const View* v) const;
};

class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }
    // By default each passes the touch on to the next responder.
    virtual void touchesBegan(const Touch& t);
    virtual void touchesMoved(const Touch& t);
    virtual void touchesEnded(const Touch& t);
    virtual void touchesCancelled(const Touch& t);
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    using Ptr = std::shared_ptr<View>;

    // Which margins and sizes follow the superview when its size changes.
    enum Autoresizing : unsigned {
        None = 0,
        FlexibleLeftMargin = 1,
        FlexibleWidth = 2,
        FlexibleRightMargin = 4,
        FlexibleTopMargin = 8,
        FlexibleHeight = 16,
        FlexibleBottomMargin = 32,
    };

    explicit View(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Layer& layer() const { return *mLayer; }
    const Layer::Ptr& layerPtr() const { return mLayer; }

    Rect frame() const { return mLayer->frame(); }
    void setFrame(const Rect& r) { mLayer->setFrame(r); }
    Rect bounds() const { return mLayer->bounds(); }
    void setBounds(const Rect& r) { mLayer->setBounds(r); }
    Point center() const { return mLayer->position(); }
    void setCenter(Point p) { mLayer->setPosition(p); }
    const Affine& transform() const { return mLayer->transform(); }
    void setTransform(const Affine& t) { mLayer->setTransform(t); }

    bool isHidden() const { return mLayer->isHidden(); }
    void setHidden(bool h) { mLayer->setHidden(h); }
    float alpha() const { return mLayer->opacity(); }
    void setAlpha(float a) { mLayer->setOpacity(a); }
    Color backgroundColor() const { return mLayer->backgroundColor(); }
    void setBackgroundColor(Color c) { mLayer->setBackgroundColor(c); }
    bool clipsToBounds() const { return mLayer->masksToBounds(); }
    void setClipsToBounds(bool c) { mLayer->setMasksToBounds(c); }
    int tag() const { return mTag; }
    void setTag(int t) { mTag = t; }
    bool isUserInteractionEnabled() const { return mInteraction; }
    void setUserInteractionEnabled(bool e) { mInteraction = e; }
    unsigned autoresizingMask() const { return mAutoresizing; }
    void setAutoresizingMask(unsigned m) { mAutoresizing = m; }

    View* superview() const { return mSuperview; }
    const std::vector<Ptr>& subviews() const { return mSubviews; }
    // Moves the view here from wherever it was, in front of the others;
    // this view and those above it are refused.
    void addSubview(Ptr view);
    // At index (clamped) among the subviews, 0 being the back.
    void insertSubview(Ptr view, std::size_t index);
    void removeFromSuperview();
    void bringSubviewToFront(View* view);
    // This view or the first below it, depth first, with the tag.
    View* viewWithTag(int tag);
    // The window this view is in, or null.
    Window* window() const;

    // Layout: layoutSubviews runs in the next layout pass after a change of
    // size or setNeedsLayout, before the view is drawn. The hook, when set,
    // runs after layoutSubviews.
    void setNeedsLayout();
    bool needsLayout() const { return mNeedsLayout; }
    // Lays out this view and those below it that need it.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    void setLayoutHook(std::function<void(View&)> hook) { mLayoutHook = std::move(hook); }

    // The size the view would like within size; sizeToFit takes it, keeping
    // the origin.
    virtual Size sizeThatFits(Size size) const { return size; }
    void sizeToFit();

    // Local point -> window point, and between two views of one window.
    Point convertToWindow(Point p) const;
    Point convertFromWindow(Point p) const;
    Point convertPoint(Point p, const View* to) const;
    Rect convertRectToWindow(const Rect& r) const;

    // The frontmost view at p (in this view's bounds) that takes touches:
    // visible, interaction enabled, alpha at least 0.01. Null when none.
    virtual View* hitTest(Point p);
    virtual bool pointInside(Point p) const { return bounds().contains(p); }

    void addGestureRecogniser(std::shared_ptr<TapRecogniser> recogniser);
    const std::vector<std::shared_ptr<TapRecogniser>>& gestureRecognisers() const { return mRecognisers; }
    // A view that answers touches itself (a control) keeps them from the tap
    // recognisers of the views around it.
    virtual bool handlesTouchesItself() const { return false; }

    Responder* nextResponder() const override;
    ViewController* viewController() const { return mController; }

    // What the view draws over its background, in its bounds' coordinates.
    virtual void paintContent(Painter&) const {}

    // Names a lookup finds the view by (a title, a text, an image name) and
    // the texts it shows.
    virtual std::vector<std::string> names() const { return {}; }
    virtual std::vector<std::string> texts() const { return {}; }
    virtual bool isEnabledForLookup() const { return true; }

    // Changes made in block take the duration; completion runs on the next
    // run-loop pass with true.
    static void animate(double seconds, const std::function<void()>& block,
                        std::function<void(bool)> completion = {});

protected:
    // The bounds' size changed from old: the subviews follow their
    // autoresizing and a layout is due.
    virtual void boundsSizeChanged(Size old);

private:
    friend class Layer;
    friend class ViewController;
    void resizeSubviews(Size old);

    Layer::Ptr mLayer;
    View* mSuperview = nullptr;
    std::vector<Ptr> mSubviews;
    ViewController* mController = nullptr;
    std::vector<std::shared_ptr<TapRecogniser>> mRecognisers;
    std::function<void(View&)> mLayoutHook;
    int mTag = 0;
    unsigned mAutoresizing = None;
    bool mInteraction = true;
    bool mNeedsLayout = true;
};

// A view that shows one image, by name, stretched over its bounds.
class ImageView : public View {
public:
    explicit ImageView(std::string imageName = {}, const Rect& frame = {});
    const std::string& imageName() const { return layer().contentsImage(); }
    void setImageName(std::string name) { layer().setContentsImage(std::move(name)); }
    // The image's own size; zero when it cannot be read.
    Size sizeThatFits(Size) const override;
    std::vector<std::string> names() const override { return {imageName()}; }
};

// The place in the screens of what the host draws with GL itself (the
// document's 3D view): the painter hands its area to its content drawer,
// in paint order, and fingers that come down on it go to the host's
// content rather than to the screens.
class GLContentView : public View {
public:
    using View::View;
};

}  // namespace vnPlatform
