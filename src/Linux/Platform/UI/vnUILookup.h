#pragma once

// Finding what a user sees by what it says: the frontmost visible control,
// label or layer whose title, text or image name is the name asked for (an
// image name also without its extension), and the texts visible on the
// window. The screen driver's tap, expect and texts lines stand on these.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/vnUIGeometry.h"

namespace vnPlatform {

class Layer;
class View;
class Window;

struct FoundElement {
    Layer* layer = nullptr;  // the layer found
    View* view = nullptr;    // the view owning it, when a view's
    Point center;            // in the window
    bool enabled = true;
};

// Visible: it and every layer above it shown and at least 0.01 opaque, its
// centre on the window and inside every clipping layer above it.
std::optional<FoundElement> findElement(Window& window, const std::string& name);
// The same among the views accept takes (a text field, say), so that a
// label of the same name in front does not hide it.
std::optional<FoundElement> findElement(Window& window, const std::string& name,
                                        const std::function<bool(const View&)>& accept);
// Back to front.
std::vector<std::string> visibleTexts(Window& window);
// A finger down and up at the element's centre. False when nothing visible
// has the name or it is disabled.
bool tapElement(Window& window, const std::string& name);

// A finger down and up on item index of the frontmost visible table (its
// rows, section after section) or grid (a scroll view's own layers, those
// of no view, in order), scrolled into view first. Empty when tapped, else
// what kept the tap from happening, in words for the user.
std::string tapItem(Window& window, int index);
// How many items the frontmost visible table or grid holds, as tapItem
// counts them; nothing when neither is shown.
std::optional<int> itemCount(Window& window);
// The same on item index of the frontmost visible tool bar; spaces count
// as items and cannot be tapped.
std::string tapToolbarItem(Window& window, int index);

}  // namespace vnPlatform
