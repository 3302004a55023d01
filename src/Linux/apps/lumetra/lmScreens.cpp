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

void lmGridViewController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setBackgroundColor(Color::rgb(38, 38, 42));
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    setView(v);
}

lmGridOverlayController::lmGridOverlayController() { setTitle("Draw a Shape"); }
void lmGridOverlayController::loadView() { setView(clearView()); }
