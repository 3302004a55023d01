#include "lumetra/lmScreens.h"

#include "Platform/UI/vnUIScreen.h"

using namespace vnPlatform;

namespace {

// A screen's view: clear, so the grid shows through, and following the
// window's size.
View::Ptr clearView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setBackgroundColor(Color::clear());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    return v;
}

}  // namespace

lmGalleryViewController::lmGalleryViewController() = default;
void lmGalleryViewController::loadView() { setView(clearView()); }
