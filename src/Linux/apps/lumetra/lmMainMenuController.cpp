#include "lumetra/lmMainMenuController.h"

#include <algorithm>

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
    const Rect room = contentRoom();
    const Size logoSize = Screen::main().imageSize(kLogoImage);
    Transaction::begin();
    Transaction::setAnimationDuration(duration);
    if (Screen::isPortrait(interfaceOrientation()))
        placePortrait(room, logoSize, gap);
    else
        placeLandscape(room, logoSize, gap);
    Transaction::commit();
    mVisible = true;
}

// The most a menu of need (at its pictures' size) is scaled to stand within
// room less the margin on either side: 1 when it fits, never below a tenth.
double lmMainMenuController::fitScale(Size room, Size need) {
    double scale = 1;
    if (need.width > 0) scale = std::min(scale, (room.width - 2 * kMenuMargin) / need.width);
    if (need.height > 0) scale = std::min(scale, (room.height - 2 * kMenuMargin) / need.height);
    return std::max(scale, 0.1);
}

// A row of buttons under the logo. In a window too narrow or too short for
// it at their pictures' size, logo, buttons and gap shrink alike about the
// logo's place.
void lmMainMenuController::placePortrait(const Rect& room, Size logoSize, double gap) {
    const Size button = mItems.empty() ? Size{} : Screen::main().imageSize(kItemImages[0]);
    const Point logoAt{room.minX() + room.size.width * 0.5, room.minY() + room.size.height * 0.37};
    // The logo's middle stands 0.37 of the way down: what reaches above it
    // and below it, each as twice its share of the room.
    const double above = logoSize.height / 2, below = logoSize.height / 2 + gap + button.height / 2;
    const double rowWidth = std::max(logoSize.width, logoSize.width * 2 / 3 + button.width);
    const double scale = fitScale(room.size, {rowWidth, std::max(above / 0.37, below / 0.63)});
    setItemSizes(logoSize, scale);
    mLogo->setPosition(logoAt);
    const Rect logo = mLogo->frame();
    for (size_t k = 0; k < mItems.size(); ++k)
        mItems[k]->setPosition(
            {logo.minX() + logo.size.width * (double(k) + 0.5) / 3, logo.maxY() + gap * scale});
}

// A column of buttons beside the logo, the buttons a full button apart so
// none covers another. In a window too small for all of it at their
// pictures' size, logo and buttons shrink alike; the column keeps to the
// window's right edge and the logo moves left to make room.
void lmMainMenuController::placeLandscape(const Rect& room, Size logoSize, double gap) {
    const Size button = mItems.empty() ? Size{} : Screen::main().imageSize(kItemImages[0]);
    const Size bounds = room.size;
    const double scale = fitScale(
        bounds, {logoSize.width + kLogoSpacing + button.width, 3 * button.height + 2 * kColumnSpacing});
    setItemSizes(logoSize, scale);
    const double logoWidth = logoSize.width * scale, buttonWidth = button.width * scale;
    double logoX = std::max(bounds.width * 0.37, kMenuMargin + logoWidth / 2);
    double columnX = logoX + logoWidth / 2 + gap * scale;
    columnX = std::min(columnX, bounds.width - kMenuMargin - buttonWidth / 2);
    // The gap the screen's idiom asks for, but never less room than the
    // spacing (or what the gap itself leaves, when it leaves less).
    const double spacing = std::min(kLogoSpacing, std::max(0.0, gap - button.width / 2)) * scale;
    const double leastX = logoX + logoWidth / 2 + spacing + buttonWidth / 2;
    if (columnX < leastX - 1e-9) {
        logoX -= leastX - columnX;
        logoX = std::max(logoX, kMenuMargin + logoWidth / 2);
    }
    const double middle = room.minY() + bounds.height * 0.5;
    logoX += room.minX();
    columnX += room.minX();
    mLogo->setPosition({logoX, middle});
    const double pitch = (button.height + kColumnSpacing) * scale;
    for (size_t k = 0; k < mItems.size(); ++k)
        mItems[k]->setPosition({columnX, middle + (double(k) - 1) * pitch});
}

void lmMainMenuController::setItemSizes(Size logoSize, double scale) {
    mLogo->setBounds(Rect(0, 0, logoSize.width * scale, logoSize.height * scale));
    for (size_t k = 0; k < mItems.size(); ++k) {
        const Size size = Screen::main().imageSize(kItemImages[k]);
        mItems[k]->setBounds(Rect(0, 0, size.width * scale, size.height * scale));
    }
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
