#pragma once

// The root of the view tree: it holds the root view controller's view,
// panels (alerts, sheets) in front of everything, and takes the presenter's
// fingers, sending each to the view it came down on.

#include <map>
#include <memory>

#include "Platform/UI/vnUIView.h"

namespace vnPlatform {

class TapRecogniser;
class ViewController;

class Window : public View {
public:
    explicit Window(const Rect& frame);
    ~Window() override;

    // Makes this the screen's key window: the one alerts show in.
    void makeKeyAndVisible();

    // Its view fills the window, in front of the views already there; it
    // hears will-appear and did-appear.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController>& rootViewController() const { return mRoot; }

    // Turns to the screen's orientation when the root controller allows it:
    // the window takes the screen's bounds and the controller hears of the
    // rotation inside a transaction of the duration. False when refused.
    bool rotate(int orientation, double duration);

    // Fingers in window coordinates.
    void touchBegan(int id, Point p);
    void touchMoved(int id, Point p);
    void touchEnded(int id, Point p);
    void touchCancelled(int id);
    // A finger down and up at p.
    void tap(Point p);

    bool pointInside(Point p) const override { return bounds().contains(p); }

private:
    struct Tracked {
        std::weak_ptr<View> view;  // empty: the window itself
        bool onWindow = false;
        std::weak_ptr<TapRecogniser> recogniser;
        Point began;
        Point last;
    };
    Tracked* tracked(int id);
    Responder* target(const Tracked& t);

    std::shared_ptr<ViewController> mRoot;
    std::map<int, Tracked> mTouches;
};

}  // namespace vnPlatform
