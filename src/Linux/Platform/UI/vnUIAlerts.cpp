/*
 * Builds the dimmed layer that covers the window, with a panel on it holding two labels and a pair
 * or stack of buttons. A press or a caller ends in dismiss, which takes the layer off the window
 * first and then runs the handler with the button's index. Adding a button or changing a text just
 * asks for a layout; layoutSubviews then hands the bounds to placePanel, where the alert and the
 * sheet differ. Buttons keep the order they were added in, so the constructors of the two kinds
 * fix their indexes.
 */
#include "Platform/UI/vnUIAlerts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/UI/vnUIWindow.h"

namespace vnPlatform {

namespace {
constexpr double kButtonHeight = 44;
constexpr double kMargin = 12;
}  // namespace

ButtonPanel::ButtonPanel(std::string title, std::string message)
    : mPanel(std::make_shared<View>()),
      mTitleLabel(std::make_shared<Label>()),
      mMessageLabel(std::make_shared<Label>()) {
    setBackgroundColor(Color::black(0.4f));
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    mPanel->setBackgroundColor(Color::rgb(236, 240, 245, 0.97f));
    // No line limit, so a long text wraps at the width placePanel measures it with, and the panel
    // grows.
    for (const auto& l : {mTitleLabel, mMessageLabel}) {
        l->setAlignment(TextAlignment::Center);
        l->setNumberOfLines(0);
        mPanel->addSubview(l);
    }
    mTitleLabel->setFont({"DejaVu Sans", 17});
    mMessageLabel->setFont({"DejaVu Sans", 14});
    mTitleLabel->setText(std::move(title));
    mMessageLabel->setText(std::move(message));
    addSubview(mPanel);
}

void ButtonPanel::setTitle(std::string t) {
    mTitleLabel->setText(std::move(t));
    setNeedsLayout();
}

void ButtonPanel::setMessage(std::string m) {
    mMessageLabel->setText(std::move(m));
    setNeedsLayout();
}

int ButtonPanel::addButton(std::string title) {
    const int index = numberOfButtons();
    auto b = std::make_shared<Button>(Rect(), std::move(title));
    b->setTitleColor(Color::rgb(0, 90, 200));
    b->setBackgroundColor(Color::white(0.9f));
    // The plain this is enough, as the panel owns its buttons; a shared pointer would make the
    // panel keep itself alive, and none exists yet when a derived constructor calls this.
    b->addTarget(ControlEvent::TouchUpInside, [this, index](Control&) { dismiss(index, true); });
    mButtons.push_back(b);
    mPanel->addSubview(std::move(b));
    setNeedsLayout();
    return index;
}

std::string ButtonPanel::buttonTitle(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return mButtons[std::size_t(index)]->title();
}

int ButtonPanel::buttonIndex(const std::string& title) const {
    const auto found = std::find_if(mButtons.begin(), mButtons.end(),
                                    [&](const std::shared_ptr<Button>& b) { return b->title() == title; });
    return found == mButtons.end() ? -1 : int(found - mButtons.begin());
}

bool ButtonPanel::show() {
    Window* w = Screen::main().keyWindow();
    // Held by the window while shown: a panel made without make_shared
    // cannot be.
    std::shared_ptr<View> self = weak_from_this().lock();
    if (!w || !self || isVisible()) return false;
    setFrame(w->bounds());
    w->addSubview(std::move(self));
    return true;
}

// With the panel off the window at once, a second call before the report finds it invisible and
// reports nothing. The index is passed on unchecked, so a caller may give one that matches no
// button.
void ButtonPanel::dismiss(int buttonIndex, bool animated) {
    if (!isVisible()) return;
    // The window's hold goes with removeFromSuperview; this one keeps the
    // panel until it has reported.
    const std::shared_ptr<View> keep = shared_from_this();
    removeFromSuperview();
    auto report = [keep, buttonIndex] {
        auto& self = static_cast<ButtonPanel&>(*keep);
        if (self.mOnDismiss) {
            // A copy, since the handler may set another one while it runs.
            const Dismissed handler = self.mOnDismiss;
            handler(self, buttonIndex);
        }
    };
    if (animated)
        Transaction::animate(0.2, {}, report);
    else
        report();
}

void ButtonPanel::layoutSubviews() { placePanel(bounds()); }

AlertView::AlertView(std::string title, std::string message, std::string cancelTitle,
                     std::vector<std::string> otherTitles)
    : ButtonPanel(std::move(title), std::move(message)) {
    if (!cancelTitle.empty()) setCancelButtonIndex(addButton(std::move(cancelTitle)));
    // With a cancel title the first other button is 1, without one it is 0.
    for (std::string& t : otherTitles) {
        const int i = addButton(std::move(t));
        if (mFirstOther < 0) mFirstOther = i;
    }
}

void AlertView::placePanel(const Rect& bounds) {
    // 284 wide (less on a narrow screen), centred; two buttons side by side,
    // more stacked.
    const double width = std::min(284.0, bounds.size.width - 2 * kMargin);
    // In a window 320 wide the panel is 284 and inner 260; two buttons are then (260 - 12) / 2 =
    // 124 wide, at x 12 and 148, and end 12 short of the panel's edge.
    const double inner = width - 2 * kMargin;
    double y = kMargin;
    for (Label* l : {&titleLabel(), &messageLabel()}) {
        const Size s = l->text().empty() ? Size{} : l->sizeThatFits({inner, 0});
        l->setFrame(Rect(kMargin, y, inner, s.height));
        if (s.height > 0) y += s.height + kMargin;
    }
    const auto& bs = buttons();
    if (bs.size() == 2) {
        const double w = (inner - kMargin) / 2;
        bs[0]->setFrame(Rect(kMargin, y, w, kButtonHeight));
        bs[1]->setFrame(Rect(kMargin * 2 + w, y, w, kButtonHeight));
        y += kButtonHeight + kMargin;
    } else {
        for (const auto& b : bs) {
            b->setFrame(Rect(kMargin, y, inner, kButtonHeight));
            y += kButtonHeight + kMargin / 2;
        }
        // Stacked buttons are 6 apart; another 6 below the last makes the full margin, so three
        // take 3 * 50 + 6 = 156.
        if (!bs.empty()) y += kMargin / 2;
    }
    panel().setFrame(Rect(std::round((bounds.size.width - width) / 2),
                          std::round((bounds.size.height - y) / 2), width, y));
}

ActionSheet::ActionSheet(std::string title, std::string cancelTitle, std::string destructiveTitle,
                         std::vector<std::string> otherTitles)
    : ButtonPanel(std::move(title), {}) {
    if (!destructiveTitle.empty()) {
        mDestructive = addButton(std::move(destructiveTitle));
        buttons().back()->setTitleColor(Color::rgb(220, 30, 30));
    }
    for (std::string& t : otherTitles) addButton(std::move(t));
    if (!cancelTitle.empty()) setCancelButtonIndex(addButton(std::move(cancelTitle)));
}

void ActionSheet::placePanel(const Rect& bounds) {
    // Along the bottom, full width, the buttons stacked.
    const double inner = bounds.size.width - 2 * kMargin;
    double y = kMargin;
    const Size s = titleLabel().text().empty() ? Size{} : titleLabel().sizeThatFits({inner, 0});
    titleLabel().setFrame(Rect(kMargin, y, inner, s.height));
    if (s.height > 0) y += s.height + kMargin;
    // The constructor gives a sheet no message, so its label gets no room.
    messageLabel().setFrame(Rect());
    for (const auto& b : buttons()) {
        b->setFrame(Rect(kMargin, y, inner, kButtonHeight));
        y += kButtonHeight + kMargin / 2;
    }
    y += kMargin / 2;
    // y is now the panel's height: three buttons without a title give 12 + 150 + 6 = 168, so in a
    // window 480 high the panel starts at 312.
    panel().setFrame(Rect(0, bounds.size.height - y, bounds.size.width, y));
}

}  // namespace vnPlatform
