/*
 * Turns bar items into buttons and lays them out. A bar gets an item's button from makeButton and
 * keeps it; the item holds the button weakly and, when its title, image or enabled state changes,
 * copies them over and asks the bar for a new layout. On layout both bars measure at falling font
 * sizes through scaleToFit, whose callback changes fonts as it measures. A button's target points
 * at the item without owning it, so a bar clears the targets before it lets go of its old items.
 */
#include "Platform/UI/vnUIBars.h"

#include <cmath>
#include <functional>
#include <utility>

namespace vnPlatform {

namespace {
constexpr double kGap = 10;
const Font kTitleFont{"DejaVu Sans", 20};

// The largest scale, from 1 down a tenth at a time to half, at which
// widthAt(scale) fits room; half when none does. Both bars shrink their
// titles so.
double scaleToFit(double room, const std::function<double(double)>& widthAt) {
    // The scale runs 1, 0.9, 0.81 and so on to 0.531; if that is still too wide, the next, about
    // 0.478, is answered whether it fits or not.
    double scale = 1;
    while (widthAt(scale) > room && scale >= 0.5) scale *= 0.9;
    return scale;
}

}  // namespace

BarButtonItem::BarButtonItem(std::string title, Action action)
    : mTitle(std::move(title)), mAction(std::move(action)) {}

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace() {
    auto item = std::make_shared<BarButtonItem>();
    item->mKind = Kind::FlexibleSpace;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto item = std::make_shared<BarButtonItem>();
    item->mKind = Kind::FixedSpace;
    item->mWidth = width;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::string imageName, Action action) {
    auto item = std::make_shared<BarButtonItem>(std::string(), std::move(action));
    item->mImage = std::move(imageName);
    return item;
}

void BarButtonItem::setTitle(std::string title) {
    mTitle = std::move(title);
    update();
}

void BarButtonItem::setImageName(std::string name) {
    mImage = std::move(name);
    update();
}

void BarButtonItem::setEnabled(bool e) {
    mEnabled = e;
    update();
}

void BarButtonItem::trigger() {
    if (!mEnabled || !mAction) return;
    // A copy: the action may replace itself.
    const Action action = mAction;
    action(*this);
}

void BarButtonItem::update() {
    // Without a button there is nothing to copy to; the new values wait in the item until
    // makeButton calls this.
    const std::shared_ptr<Button> b = mButton.lock();
    if (!b) return;
    b->setTitle(mTitle);
    b->setImageName(mImage);
    b->setEnabled(mEnabled);
    // A new title or image may change the button's width, which moves its neighbours.
    if (View* bar = b->superview()) bar->setNeedsLayout();
}

std::shared_ptr<Button> BarButtonItem::makeButton() {
    auto b = std::make_shared<Button>();
    b->setTag(mTag);
    // The bars hold their items as long as the items' buttons.
    b->addTarget(ControlEvent::TouchUpInside, [this](Control&) { trigger(); });
    // Set before update, which reaches the button through it. If another bar asks as well, the
    // item follows the newer button.
    mButton = b;
    update();
    return b;
}

Toolbar::Toolbar(const Rect& frame) : View(frame) {}

void Toolbar::setItems(BarItems items) {
    for (const auto& b : mButtons) {
        if (!b) continue;  // a space's place
        // Something else may still hold the button, and its target points at an item that may go
        // with mItems below.
        b->removeAllTargets();
        b->removeFromSuperview();
    }
    mButtons.clear();
    mFonts.clear();
    mItems = std::move(items);
    for (const auto& item : mItems) {
        // Spaces and null items take an empty place in both lists, so one index serves items,
        // buttons and fonts.
        if (!item || item->kind() != BarButtonItem::Kind::Button) {
            mButtons.push_back(nullptr);
            mFonts.emplace_back();
            continue;
        }
        mButtons.push_back(item->makeButton());
        mFonts.push_back(mButtons.back()->font());
        addSubview(mButtons.back());
    }
    setNeedsLayout();
}

void Toolbar::layoutSubviews() {
    const Rect b = bounds();
    std::vector<double> widths(mItems.size(), 0);
    double gap = kGap;
    int flexible = 0;
    // The items' widths and the gaps with the titles at scale.
    const auto widthAt = [&](double scale) {
        gap = kGap * scale;
        double used = gap;
        flexible = 0;
        for (std::size_t i = 0; i < mItems.size(); ++i) {
            const auto& item = mItems[i];
            if (!item) continue;
            if (item->kind() == BarButtonItem::Kind::FlexibleSpace) {
                ++flexible;
                continue;
            }
            if (mButtons[i]) {
                // Scaled from the stored full size; scaling the button's present font would shrink
                // it further at each layout.
                Font font = mFonts[i];
                font.size *= scale;
                mButtons[i]->setFont(font);
            }
            // A set width wins over the measured one and does not shrink with the scale.
            widths[i] = item->width() > 0 ? item->width()
                        : mButtons[i]     ? mButtons[i]->sizeThatFits(b.size).width
                                          : 0;
            used += widths[i] + gap;
        }
        return used;
    };
    // The outer call leaves gap, widths and flexible as they are at the chosen scale, which the
    // placing below reads.
    const double used = widthAt(scaleToFit(b.size.width, widthAt));
    // Items 50 and 70 wide with a flexible space between them use 10 + 60 + 80 = 150 of a bar 320
    // wide; the space gets 170, and the second item runs from 240 to 310.
    const double spare = flexible ? std::max(0.0, b.size.width - used) / flexible : 0;
    double x = gap;
    for (std::size_t i = 0; i < mItems.size(); ++i) {
        if (!mItems[i]) continue;
        if (mItems[i]->kind() == BarButtonItem::Kind::FlexibleSpace) {
            x += spare;
            continue;
        }
        if (mButtons[i]) mButtons[i]->setFrame(Rect(x, 0, widths[i], b.size.height));
        x += widths[i] + gap;
    }
}

NavigationBar::NavigationBar(const Rect& frame)
    : View(frame), mTitle(std::make_shared<Label>()), mBack(std::make_shared<Button>()) {
    mTitle->setAlignment(TextAlignment::Center);
    mTitle->setTextColor(Color::white());
    mTitle->setFont(kTitleFont);
    // Past half its size a title is cut at its room's ends, never drawn
    // over the buttons beside it.
    mTitle->setClipsToBounds(true);
    addSubview(mTitle);
    mBack->setHidden(true);
    mBack->addTarget(ControlEvent::TouchUpInside, [this](Control&) {
        if (!mOnBack) return;
        const std::function<void()> back = mOnBack;
        back();
    });
    addSubview(mBack);
}

void NavigationBar::setContent(const std::string& title, const std::string& backTitle, bool showBack,
                               std::shared_ptr<BarButtonItem> left, std::shared_ptr<BarButtonItem> right) {
    mTitle->setText(title);
    mBack->setTitle(backTitle);
    // showBack decides, and backTitle gives just the text; a left item takes the same place, so it
    // hides the back button.
    mBack->setHidden(!showBack || left != nullptr);
    for (auto* b : {&mLeftButton, &mRightButton})
        if (*b) {
            (*b)->removeAllTargets();
            (*b)->removeFromSuperview();
            b->reset();
        }
    mLeft = std::move(left);
    mRight = std::move(right);
    if (mLeft) addSubview(mLeftButton = mLeft->makeButton());
    if (mRight) addSubview(mRightButton = mRight->makeButton());
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    const Rect b = bounds();
    auto width = [&](const std::shared_ptr<Button>& button, const std::shared_ptr<BarButtonItem>& item) {
        if (!button) return 0.0;
        return item && item->width() > 0 ? item->width() : button->sizeThatFits(b.size).width;
    };
    const double back = mBack->sizeThatFits(b.size).width;
    mBack->setFrame(Rect(kGap / 2, 0, back, b.size.height));
    const double left = width(mLeftButton, mLeft), right = width(mRightButton, mRight);
    if (mLeftButton) mLeftButton->setFrame(Rect(kGap / 2, 0, left, b.size.height));
    if (mRightButton) mRightButton->setFrame(Rect(b.size.width - kGap / 2 - right, 0, right, b.size.height));
    // The title centred on the bar, clear of the buttons on either side.
    const double side = std::max({mBack->isHidden() ? 0.0 : back, left, right}) + kGap;
    const double room = std::max(0.0, b.size.width - 2 * side);
    mTitle->setFrame(Rect(side, 0, room, b.size.height));
    // A title wider than its room is smaller, as the tool bar's are.
    const auto widthAt = [this](double scale) {
        Font font = kTitleFont;
        font.size *= scale;
        mTitle->setFont(font);
        return mTitle->sizeThatFits({-1, -1}).width;
    };
    // Called for the font it sets. If the width falls with the scale, a title 300 wide in a room
    // of 180 ends at 0.59, about 177 wide.
    widthAt(scaleToFit(room, widthAt));
}

}  // namespace vnPlatform
