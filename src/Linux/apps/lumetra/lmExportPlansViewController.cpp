#include "lumetra/lmExportPlansViewController.h"

#include "Platform/UI/vnUIScreen.h"

using namespace vnPlatform;

lmExportPlansViewController::lmExportPlansViewController() { setTitle("Cut Layout"); }

void lmExportPlansViewController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    setView(v);
}
