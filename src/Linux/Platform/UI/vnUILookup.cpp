/*
 * Finds what a window shows and taps it, by index in the frontmost table, grid or tool bar, or by
 * name anywhere. Index lookups search the view tree for the frontmost view of a type; name and
 * text lookups walk the layer tree from back to front, carrying each layer's centre in window
 * coordinates. Both lay the window out first, so positions are current. The index taps return an
 * empty string on success and otherwise a message saying why nothing was tapped.
 */
#include "Platform/UI/vnUILookup.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIWindow.h"

namespace vnPlatform {

namespace {

// A candidate answers to its full text or to the text before its last dot: "a.b.png" matches
// "a.b.png" and "a.b" but not "a". An empty name matches nothing.
bool matches(const std::string& candidate, const std::string& name) {
    if (candidate.empty()) return false;
    if (candidate == name) return true;
    const std::size_t dot = candidate.rfind('.');
    return dot != std::string::npos && dot > 0 && candidate.compare(0, dot, name) == 0 && dot == name.size();
}

// Calls visit for every visible layer, back to front, with its centre in
// the window.
void walk(Layer& layer, const Affine& toWindow, const Rect& clip,
          const std::function<void(Layer&, Point)>& visit) {
    // Leaves out the whole subtree, since sublayers cannot show through a hidden layer.
    if (layer.isHidden() || layer.opacity() < 0.01f) return;
    const Rect b = layer.bounds();
    const Point c = toWindow.apply(b.center());
    // Only this layer is passed over when its centre is clipped; its sublayers are still walked,
    // as they may lie inside.
    if (clip.contains(c)) visit(layer, c);
    Rect inner = clip;
    if (layer.masksToBounds()) {
        inner =
            clip.intersection(Rect::spanning(toWindow.apply(b.origin), toWindow.apply({b.maxX(), b.maxY()})));
    }
    for (const Layer::Ptr& sub : layer.sublayers())
        walk(*sub, sub->toSuperlayer().then(toWindow), inner, visit);
}

void walkWindow(Window& window, const std::function<void(Layer&, Point)>& visit) {
    window.layoutIfNeeded();
    // Starts from the identity because window coordinates are the window layer's own, so its
    // position is not applied.
    walk(window.layer(), Affine(), window.bounds(), visit);
}

// The frontmost shown view below v of type T.
template <class T>
T* frontmost(View& v) {
    if (v.isHidden() || v.alpha() < 0.01f) return nullptr;
    // Subviews come before the view itself, so a scroll view nested in another is found ahead of
    // the one around it.
    for (auto sub = v.subviews().rbegin(); sub != v.subviews().rend(); ++sub)
        if (T* found = frontmost<T>(**sub)) return found;
    return dynamic_cast<T*>(&v);
}

// Scrolls the content rectangle r of view into view and taps its centre.
void scrollToAndTap(Window& window, ScrollView& view, const Rect& r) {
    const Point most = view.maximumOffset();
    const Point offset = view.contentOffset();
    const double height = view.bounds().size.height;
    double y = offset.y;
    // Scrolls only when the item is not wholly in view, bringing its top to the top as far as the
    // content allows. With height 400, offset 0 and a greatest offset of 500, a row at 600 scrolls
    // to 500 and shows 100 down. The greatest offset must not be negative, as clamp needs ordered
    // limits.
    if (r.origin.y < y || r.maxY() > y + height) y = std::clamp(r.origin.y, 0.0, most.y);
    if (y != offset.y) view.setContentOffset({offset.x, y});
    // Laid out again after the scroll and before the point is converted, so the tap meets the
    // views at their new places.
    window.layoutIfNeeded();
    window.tap(view.convertToWindow(r.center()));
}

std::string outOfRange(const char* what, int index, int count) {
    return "no item " + std::to_string(index) + " in the " + what + " shown: it has " +
           std::to_string(count) + (count == 1 ? " item" : " items");
}

}  // namespace

// The index runs on through a table's sections: with sections of 3 and 4 rows, index 5 is row 2 of
// section 1. A negative index matches no section and ends in the message with the full count.
std::string tapItem(Window& window, int index) {
    window.layoutIfNeeded();
    ScrollView* view = frontmost<ScrollView>(window);
    if (!view) return "no table or grid is shown";
    if (auto* table = dynamic_cast<TableView*>(view)) {
        int count = 0;
        for (int section = 0; section < table->numberOfSections(); ++section) {
            const int rows = table->numberOfRows(section);
            if (index >= count && index < count + rows) {
                scrollToAndTap(window, *table, table->rectForRow({section, index - count}));
                return {};
            }
            count += rows;
        }
        return outOfRange("table", index, count);
    }
    // In a scroll view that is no table, the items are the bare sublayers, from back to front;
    // sublayers owned by a view are not counted. Their frames are already in the content
    // coordinates scrollToAndTap expects.
    std::vector<Layer*> items;
    for (const Layer::Ptr& sub : view->layer().sublayers())
        if (!sub->view()) items.push_back(sub.get());
    if (index < 0 || index >= int(items.size())) return outOfRange("grid", index, int(items.size()));
    scrollToAndTap(window, *view, items[std::size_t(index)]->frame());
    return {};
}

// Counts by the same rules as tapItem, so 0 up to the count less one are the indexes it takes;
// keep the two in step. No value means no scroll view is shown, unlike 0 for an empty one.
std::optional<int> itemCount(Window& window) {
    window.layoutIfNeeded();
    ScrollView* view = frontmost<ScrollView>(window);
    if (!view) return std::nullopt;
    int count = 0;
    if (auto* table = dynamic_cast<TableView*>(view)) {
        for (int section = 0; section < table->numberOfSections(); ++section)
            count += table->numberOfRows(section);
        return count;
    }
    for (const Layer::Ptr& sub : view->layer().sublayers())
        if (!sub->view()) ++count;
    return count;
}

std::string tapToolbarItem(Window& window, int index) {
    window.layoutIfNeeded();
    Toolbar* bar = frontmost<Toolbar>(window);
    if (!bar) return "no tool bar is shown";
    const BarItems& items = bar->items();
    // Spaces take up indexes too: in button, space, button the second button is 2.
    if (index < 0 || index >= int(items.size())) return outOfRange("tool bar", index, int(items.size()));
    const BarButtonItem& item = *items[std::size_t(index)];
    const std::shared_ptr<Button> button = item.button();
    if (item.kind() != BarButtonItem::Kind::Button || !button)
        return "item " + std::to_string(index) + " of the tool bar is a space";
    if (!item.isEnabled()) return "item " + std::to_string(index) + " of the tool bar is disabled";
    window.tap(button->convertToWindow(button->bounds().center()));
    return {};
}

std::optional<FoundElement> findElement(Window& window, const std::string& name) {
    return findElement(window, name, {});
}

std::optional<FoundElement> findElement(Window& window, const std::string& name,
                                        const std::function<bool(const View&)>& accept) {
    std::optional<FoundElement> found;
    walkWindow(window, [&](Layer& layer, Point c) {
        View* v = layer.view();
        // With a filter, bare layers are left out, as there is no view to ask. An empty filter
        // accepts everything.
        if (accept && (!v || !accept(*v))) return;
        bool hit = matches(layer.contentsImage(), name);
        if (v && !hit)
            for (const std::string& n : v->names()) hit = hit || matches(n, name);
        // Later hits replace earlier ones, and the walk runs back to front, so the frontmost match
        // remains. A bare layer counts as enabled.
        if (hit) found = FoundElement{&layer, v, c, v ? v->isEnabledForLookup() : true};
    });
    return found;
}

std::vector<std::string> visibleTexts(Window& window) {
    std::vector<std::string> texts;
    walkWindow(window, [&](Layer& layer, Point) {
        if (const View* v = layer.view())
            for (const std::string& t : v->texts())
                if (!t.empty()) texts.push_back(t);
    });
    return texts;
}

// Only the frontmost match is considered: if it is disabled the result is false, even with an
// enabled match behind it.
bool tapElement(Window& window, const std::string& name) {
    const std::optional<FoundElement> found = findElement(window, name);
    if (!found || !found->enabled) return false;
    window.tap(found->center);
    return true;
}

}  // namespace vnPlatform
