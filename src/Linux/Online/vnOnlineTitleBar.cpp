/*
 * Lays out a fixed-size bar from a label and two buttons and returns all four views, so the caller
 * can still reach each of them.
 */
#include "Online/vnOnlineTitleBar.h"

using namespace vnPlatform;

namespace vnOnline {

vnOnlineTitleBar vnOnlineMakeTitleBar(const std::string& title, Color background,
                                      std::function<void()> onClose, std::function<void()> onSignInOut) {
    vnOnlineTitleBar made;
    made.bar = std::make_shared<View>(Rect(0, 0, 320, 44));
    made.bar->setBackgroundColor(background);
    // Spans 70 to 250, so its centre is 160, the middle of the 320-wide bar.
    made.title = std::make_shared<Label>(Rect(70, 10, 180, 24), title);
    made.title->setTextColor(Color::white());
    made.title->setAlignment(TextAlignment::Center);
    made.close = std::make_shared<Button>(Rect(5, 7, 60, 30), "Close");
    // The callback is called without a check, so both functions passed in must be set; an empty
    // one would throw on the tap.
    made.close->addTarget(ControlEvent::TouchUpInside,
                          [onClose = std::move(onClose)](Control&) { onClose(); });
    made.signInOut = std::make_shared<Button>(Rect(235, 7, 80, 30), "Sign In");
    made.signInOut->addTarget(ControlEvent::TouchUpInside,
                              [onSignInOut = std::move(onSignInOut)](Control&) { onSignInOut(); });
    made.bar->addSubview(made.title);
    made.bar->addSubview(made.close);
    made.bar->addSubview(made.signInOut);
    return made;
}

}  // namespace vnOnline
