#pragma once

// The bar across the top of the share services' export screens: the
// service's name in the middle, "Close" on the left and "Sign In" (or
// "Sign Out") on the right.

#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/vnUIControls.h"

namespace vnOnline {

struct vnOnlineTitleBar {
    vnPlatform::View::Ptr bar;
    std::shared_ptr<vnPlatform::Label> title;
    std::shared_ptr<vnPlatform::Button> close, signInOut;
};

// A 320 × 44 bar in background; the buttons call onClose and onSignInOut.
vnOnlineTitleBar vnOnlineMakeTitleBar(const std::string& title, vnPlatform::Color background,
                                      std::function<void()> onClose, std::function<void()> onSignInOut);

}  // namespace vnOnline
