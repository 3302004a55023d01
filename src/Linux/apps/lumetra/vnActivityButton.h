#pragma once

// A push button with three states, 0 normal, 1 selected and 2 active, a
// text for each, a busy indicator while active and, with a grow amount, a
// widening as it leaves the normal state (and a narrowing as it returns).

#include <array>
#include <memory>
#include <string>

#include "Platform/UI/vnUIControls.h"

class vnActivityButton : public vnPlatform::Control {
public:
    // Grow directions: the edge or point that stays.
    enum : unsigned { kGrowLeft = 0, kGrowRight = 1, kGrowBoth = 2 };
    static constexpr double kAnimationDuration = 0.25;

    // Made with std::make_shared: the label and the indicator are subviews.
    static std::shared_ptr<vnActivityButton> create(const vnPlatform::Rect& frame);

    unsigned state() const { return mState; }
    void setState(unsigned state);
    // state 0 to 2; others are ignored.
    void setText(const std::string& text, unsigned state);
    std::string textForState(unsigned state) const;

    void setEnabled(bool enabled) override;
    void updateEnableState();

    unsigned growDirection() const { return mGrowDirection; }
    void setGrowDirection(unsigned d) { mGrowDirection = d; }
    double growAmount() const { return mGrowAmount; }
    void setGrowAmount(double a) { mGrowAmount = a; }

    vnPlatform::Label& label() const { return *mLabel; }
    vnPlatform::ImageView& backgroundView() const { return *mBackground; }
    vnPlatform::ActivityIndicator& busyIndicator() const { return *mBusy; }

    explicit vnActivityButton(const vnPlatform::Rect& frame);

private:
    void initialize();

    std::array<std::string, 3> mTexts;
    std::shared_ptr<vnPlatform::Label> mLabel;
    std::shared_ptr<vnPlatform::ImageView> mBackground;
    std::shared_ptr<vnPlatform::ActivityIndicator> mBusy;
    unsigned mState = 0;
    unsigned mGrowDirection = kGrowBoth;
    double mGrowAmount = 0;
};
