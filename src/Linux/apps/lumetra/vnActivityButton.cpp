/*
 * A button with three states, 0 to 2, each with its own text and background, where state 2 also
 * runs a busy wheel. Given a grow amount, it widens on leaving state 0 and narrows on returning.
 * It has to be built through create(), because initialize() adds the subviews that the other
 * methods use unchecked. Enabling changes only colours and leaves the state alone.
 */
#include "lumetra/vnActivityButton.h"

#include "Platform/UI/vnUILayer.h"

using namespace vnPlatform;

namespace {

// Indexed by state, so the order must stay 0, 1, 2.
const char* const kBackgrounds[3] = {"vnActivityButtonBackgroundNormal", "vnActivityButtonBackgroundSelected",
                                     "vnActivityButtonBackgroundActive"};

}  // namespace

std::shared_ptr<vnActivityButton> vnActivityButton::create(const Rect& frame) {
    auto button = std::make_shared<vnActivityButton>(frame);
    // Run once a shared_ptr owns the button, since weak_from_this() is still empty inside the
    // constructor.
    button->initialize();
    return button;
}

vnActivityButton::vnActivityButton(const Rect& frame) : Control(frame) {}

void vnActivityButton::initialize() {
    const Rect b = bounds();
    mBackground = std::make_shared<ImageView>(std::string(), b);
    addSubview(mBackground);
    mLabel = std::make_shared<Label>(b);
    mLabel->setFont(Font{"DejaVu Sans Bold", 15});
    mLabel->setAlignment(TextAlignment::Center);
    addSubview(mLabel);
    mBusy = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::White);
    addSubview(mBusy);
    layer().setCornerRadius(4);
    layer().setMasksToBounds(true);
    layer().setBorderWidth(1);
    setState(0);
    updateEnableState();
}

void vnActivityButton::setState(unsigned s) {
    if (mGrowAmount > 0) {
        // Only a step between 0 and the other two changes the width; going from 1 to 2, or setting
        // the same state again, does not.
        const bool growing = mState == 0 && (s == 1 || s == 2);
        const bool shrinking = (mState == 1 || mState == 2) && s == 0;
        if (growing || shrinking) {
            mLabel->setHidden(true);
            Rect f = frame();
            const double change = growing ? mGrowAmount : -mGrowAmount;
            f.size.width += change;
            // From x 100 and width 80, growing by 40 gives width 120. Growing left moves x to 60,
            // keeping the right edge at 180; growing both ways moves it to 80. Shrinking has a
            // negative change and undoes either.
            if (mGrowDirection == kGrowLeft)
                f.origin.x -= change;
            else if (mGrowDirection == kGrowBoth)
                f.origin.x -= change / 2;
            std::weak_ptr<View> self = weak_from_this();
            View::animate(
                kAnimationDuration,
                [&] {
                    setFrame(f);
                    const Rect inside(0, 0, f.size.width, f.size.height);
                    mLabel->setFrame(inside);
                    mBackground->setFrame(inside);
                },
                [self, label = mLabel](bool) {
                    // The label, hidden during the resize, comes back only if the button still
                    // lives.
                    if (self.lock()) label->setHidden(false);
                });
        }
    }
    if (s <= 2) mLabel->setText(mTexts[s]);
    if (s == 2) {
        mBackground->setImageName(kBackgrounds[2]);
        const Size size = mBusy->sizeThatFits({});
        // Eight points from the right edge and centred in height: in 120 by 40, a wheel of 20 by
        // 20 sits at 92, 10.
        mBusy->setFrame(Rect(bounds().size.width - 8 - size.width, (bounds().size.height - size.height) / 2,
                             size.width, size.height));
        mBusy->startAnimating();
    } else if (s == 1 || s == 0) {
        mBackground->setImageName(kBackgrounds[s]);
        mBusy->stopAnimating();
    } else {
        mBusy->stopAnimating();
    }
    // Stored last, because the growth test above compares the old state with the new.
    mState = s;
}

void vnActivityButton::setText(const std::string& text, unsigned s) {
    if (s > 2) return;
    mTexts[s] = text;
    // Text for another state is only kept, and setState shows it on entering that state.
    if (s == mState) mLabel->setText(text);
}

std::string vnActivityButton::textForState(unsigned s) const { return s <= 2 ? mTexts[s] : std::string(); }

void vnActivityButton::setEnabled(bool enabled) {
    // The base class goes first, since the colours are picked from isEnabled().
    Control::setEnabled(enabled);
    updateEnableState();
}

void vnActivityButton::updateEnableState() {
    if (isEnabled()) {
        mLabel->setTextColor(Color::white());
        mLabel->setBackgroundColor(Color::clear());
        layer().setBorderColor(Color::grey(1.0f / 3));
    } else {
        // The platform's light text colour: white at 0.6.
        mLabel->setTextColor(Color::white(0.6f));
        mLabel->setBackgroundColor(Color::grey(2.0f / 3));
        layer().setBorderColor(Color::grey(0.5f));
    }
}
