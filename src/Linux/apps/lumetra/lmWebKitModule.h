#pragma once

// The web view's window comes from a module of its own, lumetra-webkit.so
// beside the program, loaded only when lumetra opens a window: WebKit and
// GTK bring some 170 libraries, and loading them cost every headless run
// most of its start.

#include <functional>
#include <string>

#include "Platform/UI/vnUIWebView.h"

namespace lmWebKit {

inline constexpr const char* kFile = "lumetra-webkit.so";
inline constexpr const char* kEntry = "lmWebKitFactory";

// The module's entry: sets *out to the window kind's factory, which tells
// *tell once why it cannot make a view.
using Entry = void (*)(vnPlatform::WebView::Factory* out,
                       const std::function<void(const std::string& problem)>* tell);

}  // namespace lmWebKit
