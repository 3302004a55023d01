#pragma once

// Bar items and the two bars that show them: the tool bar along the bottom
// and the navigation bar along the top with the screen's title, a back
// button and its left and right items. An item shows as a button of its
// bar; changing the item changes the button.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIControls.h"

namespace vnPlatform {

class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem&)>;
    enum class Kind { Button, FlexibleSpace, FixedSpace };

    explicit BarButtonItem(std::string title = {}, Action action = {});
    static std::shared_ptr<BarButtonItem> flexibleSpace();
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);
    static std::shared_ptr<BarButtonItem> withImage(std::string imageName, Action action = {});

    Kind kind() const { return mKind; }
    const std::string& title() const { return mTitle; }
    void setTitle(std::string title);
    const std::string& imageName() const { return mImage; }
    void setImageName(std::string name);
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool e);
    int tag() const { return mTag; }
    void setTag(int t) { mTag = t; }
    // 0: as wide as its title or image.
    double width() const { return mWidth; }
    void setWidth(double w) { mWidth = w; }
    void setAction(Action action) { mAction = std::move(action); }
    // What a tap on its button does.
    void trigger();

    // The button showing the item, while a bar shows it.
    std::shared_ptr<Button> button() const { return mButton.lock(); }
    // Called by a bar: a new button for the item.
    std::shared_ptr<Button> makeButton();

private:
    void update();

    Kind mKind = Kind::Button;
    std::string mTitle;
    std::string mImage;
    bool mEnabled = true;
    int mTag = 0;
    double mWidth = 0;
    Action mAction;
    std::weak_ptr<Button> mButton;
};

using BarItems = std::vector<std::shared_ptr<BarButtonItem>>;

// Items from left to right, 10 points apart and from the ends; flexible
// spaces share what is left. Where the items do not fit the bar's width,
// their titles and the gaps are smaller, a tenth at a time, so every item
// shows whole.
class Toolbar : public View {
public:
    explicit Toolbar(const Rect& frame = {});
    const BarItems& items() const { return mItems; }
    void setItems(BarItems items);
    Color tintColor() const { return backgroundColor(); }
    void setTintColor(Color c) { setBackgroundColor(c); }
    bool isTranslucent() const { return mTranslucent; }
    void setTranslucent(bool t) { mTranslucent = t; }
    void layoutSubviews() override;

private:
    BarItems mItems;
    std::vector<std::shared_ptr<Button>> mButtons;
    // Beside each button, its title's font at full size.
    std::vector<Font> mFonts;
    bool mTranslucent = false;
};

// The screen's title centred on the bar, clear of the buttons on either
// side; a title wider than that room is smaller, as the tool bar's titles
// are, and past half its size cut at the room's ends.
class NavigationBar : public View {
public:
    explicit NavigationBar(const Rect& frame = {});

    const std::string& title() const { return mTitle->text(); }
    // The back button shows when backTitle is set (the screen below's title,
    // or "Back" when that has none) and no left item is.
    void setContent(const std::string& title, const std::string& backTitle, bool showBack,
                    std::shared_ptr<BarButtonItem> left, std::shared_ptr<BarButtonItem> right);
    void setBackAction(std::function<void()> action) { mOnBack = std::move(action); }
    Button& backButton() const { return *mBack; }
    const Label& titleLabel() const { return *mTitle; }
    Color tintColor() const { return backgroundColor(); }
    void setTintColor(Color c) { setBackgroundColor(c); }
    bool isTranslucent() const { return mTranslucent; }
    void setTranslucent(bool t) { mTranslucent = t; }
    void layoutSubviews() override;

private:
    std::shared_ptr<Label> mTitle;
    std::shared_ptr<Button> mBack;
    std::shared_ptr<BarButtonItem> mLeft;
    std::shared_ptr<BarButtonItem> mRight;
    std::shared_ptr<Button> mLeftButton;
    std::shared_ptr<Button> mRightButton;
    std::function<void()> mOnBack;
    bool mTranslucent = false;
};

}  // namespace vnPlatform
