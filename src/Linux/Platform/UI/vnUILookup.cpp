#include "Platform/UI/vnUILookup.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "Platform/UI/vnUIWindow.h"

namespace vnPlatform {

namespace {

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
    if (layer.isHidden() || layer.opacity() < 0.01f) return;
    const Rect b = layer.bounds();
    const Point c = toWindow.apply(b.center());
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
    walk(window.layer(), Affine(), window.bounds(), visit);
}

}  // namespace

std::optional<FoundElement> findElement(Window& window, const std::string& name) {
    std::optional<FoundElement> found;
    walkWindow(window, [&](Layer& layer, Point c) {
        bool hit = matches(layer.contentsImage(), name);
        View* v = layer.view();
        if (v && !hit)
            for (const std::string& n : v->names()) hit = hit || matches(n, name);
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

bool tapElement(Window& window, const std::string& name) {
    const std::optional<FoundElement> found = findElement(window, name);
    if (!found || !found->enabled) return false;
    window.tap(found->center);
    return true;
}

}  // namespace vnPlatform
