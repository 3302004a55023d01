#pragma once

// Alerts and action sheets: a title, a message and buttons, shown over the
// whole key window until a button dismisses them. An alert numbers its
// cancel button 0 and the others after it; a sheet numbers a destructive
// button 0, the others after it and the cancel button last. Whoever shows
// one hears which button dismissed it: at once without animation, on the
// next run-loop pass with it (a press animates).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIControls.h"

namespace vnPlatform {

class ButtonPanel : public View {
public:
    using Dismissed = std::function<void(ButtonPanel&, int buttonIndex)>;

    const std::string& title() const { return mTitleLabel->text(); }
    void setTitle(std::string t);
    const std::string& message() const { return mMessageLabel->text(); }
    void setMessage(std::string m);
    int tag() const { return View::tag(); }

    // Adds a button; answers its index.
    int addButton(std::string title);
    int numberOfButtons() const { return int(mButtons.size()); }
    // Empty for an index out of range.
    std::string buttonTitle(int index) const;
    // The first button with the title, or -1.
    int buttonIndex(const std::string& title) const;
    int cancelButtonIndex() const { return mCancel; }
    void setCancelButtonIndex(int i) { mCancel = i; }

    void setDismissHandler(Dismissed handler) { mOnDismiss = std::move(handler); }

    // Shown over the key window; false when there is none, when it is shown
    // already, or when the panel was not made with std::make_shared.
    bool show();
    bool isVisible() const { return superview() != nullptr; }
    // Takes it off the window and reports the index; nothing when it is not
    // shown.
    void dismiss(int buttonIndex, bool animated);

    void layoutSubviews() override;

protected:
    ButtonPanel(std::string title, std::string message);
    // Lays the panel and its buttons out within the window's bounds.
    virtual void placePanel(const Rect& bounds) = 0;
    View& panel() const { return *mPanel; }
    Label& titleLabel() const { return *mTitleLabel; }
    Label& messageLabel() const { return *mMessageLabel; }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return mButtons; }

private:
    std::vector<std::shared_ptr<Button>> mButtons;
    std::shared_ptr<View> mPanel;
    std::shared_ptr<Label> mTitleLabel;
    std::shared_ptr<Label> mMessageLabel;
    int mCancel = -1;
    Dismissed mOnDismiss;
};

class AlertView : public ButtonPanel {
public:
    // The cancel button, when titled, is button 0.
    AlertView(std::string title, std::string message, std::string cancelTitle = {},
              std::vector<std::string> otherTitles = {});
    // -1 when there are no other buttons.
    int firstOtherButtonIndex() const { return mFirstOther; }

protected:
    void placePanel(const Rect& bounds) override;

private:
    int mFirstOther = -1;
};

class ActionSheet : public ButtonPanel {
public:
    ActionSheet(std::string title, std::string cancelTitle = {}, std::string destructiveTitle = {},
                std::vector<std::string> otherTitles = {});
    int destructiveButtonIndex() const { return mDestructive; }

protected:
    void placePanel(const Rect& bounds) override;

private:
    int mDestructive = -1;
};

}  // namespace vnPlatform
