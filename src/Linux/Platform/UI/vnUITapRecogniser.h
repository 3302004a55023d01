#pragma once

// Recognises a tap on the view it is added to or on any view inside it
// that does not answer touches itself: a finger lifted within 10 points of
// where it came down.

#include <functional>

#include "Platform/UI/vnUIGeometry.h"

namespace vnPlatform {

class View;

class TapRecogniser {
public:
    using Action = std::function<void(TapRecogniser&)>;

    explicit TapRecogniser(Action action = {}) : mAction(std::move(action)) {}

    void setAction(Action action) { mAction = std::move(action); }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool e) { mEnabled = e; }
    // A recognised tap cancels the touch for the view it landed on.
    bool cancelsTouchesInView() const { return mCancels; }
    void setCancelsTouchesInView(bool c) { mCancels = c; }

    View* view() const { return mView; }
    // Where the last tap was, in the window.
    Point location() const { return mLocation; }
    // The last tap in v's bounds.
    Point locationIn(const View* v) const;

    // Called by the window when a tap ends at location.
    void recognise(Point location) {
        mLocation = location;
        if (mAction) mAction(*this);
    }

private:
    friend class View;
    Action mAction;
    View* mView = nullptr;
    Point mLocation;
    bool mEnabled = true;
    bool mCancels = true;
};

}  // namespace vnPlatform
