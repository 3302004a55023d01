#include "lumetra/lmMainMenuController.h"

#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformRunLoop.h"

using namespace vnPlatform;

namespace {

const char* const kLogoImage = "lumetralogo.png";
const char* const kItemImages[3] = {"btn_create.png", "btn_load.png", "btn_kits.png"};

Layer::Ptr imageLayer(const std::string& name) {
    auto layer = std::make_shared<Layer>();
    layer->setContentsImage(name);
    const Size size = Screen::main().imageSize(name);
    layer->setFrame(Rect(0, 0, size.width, size.height));
    return layer;
}

}  // namespace

void lmMainMenuController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setBackgroundColor(Color::clear());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    setView(v);
}

void lmMainMenuController::viewDidLoad() {
    mLogo = imageLayer(kLogoImage);
    view()->layer().addSublayer(mLogo);
    for (const char* name : kItemImages) {
        mItems.push_back(imageLayer(name));
        view()->layer().addSublayer(mItems.back());
    }
    hideMenu();
}

void lmMainMenuController::viewDidAppear(bool) {
    std::weak_ptr<ViewController> self = weak_from_this();
    auto show = [self] {
        if (auto menu = self.lock()) static_cast<lmMainMenuController&>(*menu).showMenu();
    };
    if (RunLoop* loop = Transaction::runLoop())
        loop->post(show);
    else
        show();
}

void lmMainMenuController::removeItems() {
    if (mLogo) mLogo->removeFromSuperlayer();
    for (const Layer::Ptr& item : mItems) item->removeFromSuperlayer();
    mLogo.reset();
    mItems.clear();
}

void lmMainMenuController::viewDidUnload() { removeItems(); }

void lmMainMenuController::showMenu() { positionMenuItemsWithDuration(mShowHideDuration); }

void lmMainMenuController::positionMenuItemsWithDuration(double duration) {
    if (!mLogo) return;
    const double gap = Screen::main().isPad() ? kGapPad : kGapPhone;
    const Rect b = view()->bounds();
    Transaction::begin();
    Transaction::setAnimationDuration(duration);
    if (Screen::isPortrait(interfaceOrientation())) {
        mLogo->setPosition({b.size.width * 0.5, b.size.height * 0.37});
        const Rect logo = mLogo->frame();
        for (size_t k = 0; k < mItems.size(); ++k)
            mItems[k]->setPosition({logo.minX() + logo.size.width * (double(k) + 0.5) / 3,
                                    logo.minY() + logo.size.height + gap});
    } else {
        mLogo->setPosition({b.size.width * 0.37, b.size.height * 0.5});
        const Rect logo = mLogo->frame();
        for (size_t k = 0; k < mItems.size(); ++k)
            mItems[k]->setPosition({logo.minX() + logo.size.width + gap,
                                    logo.minY() + logo.size.height * (double(k) + 0.5) / 3});
    }
    Transaction::commit();
    mVisible = true;
}

void lmMainMenuController::hideMenu() {
    mVisible = false;
    if (!mLogo) return;
    const Rect b = view()->bounds();
    Transaction::begin();
    Transaction::setAnimationDuration(mShowHideDuration);
    mLogo->setPosition({b.size.width * 0.5, -b.size.height * 0.5});
    for (size_t k = 0; k < mItems.size(); ++k)
        mItems[k]->setPosition({b.size.width * (double(k) + 0.5) / 3, b.size.height + 100});
    Transaction::commit();
}

void lmMainMenuController::willAnimateRotation(int, double duration) {
    if (mVisible) positionMenuItemsWithDuration(duration);
}

int lmMainMenuController::itemAt(const Touch& t) {
    if (!isViewLoaded()) return -1;
    Layer& root = view()->layer();
    Layer* hit = root.hitTest(root.convertToSuperlayer(t.locationIn(view().get())));
    for (size_t k = 0; k < mItems.size(); ++k)
        if (hit == mItems[k].get()) return int(k);
    return -1;
}

void lmMainMenuController::touchesBegan(const Touch& t) {
    const int hit = itemAt(t);
    if (hit >= 0) mItems[size_t(hit)]->setTransform(Affine::scale(kPressedScale, kPressedScale));
}

void lmMainMenuController::touchesMoved(const Touch& t) {
    const int hit = itemAt(t);
    for (size_t k = 0; k < mItems.size(); ++k)
        mItems[k]->setTransform(int(k) == hit ? Affine::scale(kPressedScale, kPressedScale)
                                              : Affine::identity());
}

void lmMainMenuController::touchesEnded(const Touch& t) {
    for (const Layer::Ptr& item : mItems) item->setTransform(Affine::identity());
    const int hit = itemAt(t);
    if (hit < 0) return;
    std::weak_ptr<ViewController> self = weak_from_this();
    Transaction::begin();
    Transaction::setCompletionBlock([self, hit] {
        auto menu = std::static_pointer_cast<lmMainMenuController>(self.lock());
        if (menu && menu->mDelegate) menu->mDelegate->mainMenuControllerDidSelectItemAtIndex(*menu, hit);
    });
    hideMenu();
    Transaction::commit();
}
