// The entry of the web view module (see lmWebKitModule.h).
#include "Platform/UI/WebKit/vnUIWebKitView.h"
#include "lumetra/lmWebKitModule.h"

extern "C" __attribute__((visibility("default"))) void lmWebKitFactory(
    vnPlatform::WebView::Factory* out, const std::function<void(const std::string& problem)>* tell) {
    *out = vnPlatform::WebKitView::factory(*tell);
}

static_assert(std::is_same_v<decltype(&lmWebKitFactory), lmWebKit::Entry>);
