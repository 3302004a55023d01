#include "lumetra/lmPresenters.h"

#include <algorithm>

#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"

using namespace vnPlatform;

const std::vector<lmPresenter>& lmPresenters() {
    static const std::vector<lmPresenter> presenters = {
        {"facebook", "IMAGE.png...", &lmPresentFacebook},
        {"youtube", "VIDEO", &lmPresentYouTube},
        {"dropbox-export", "FILE...", &lmPresentDropboxExport},
        {"dropbox-import", "(no files)", &lmPresentDropboxImport},
        {"flickr", "IMAGE.png...", &lmPresentFlickr},
    };
    return presenters;
}

const lmPresenter* lmFindPresenter(const std::string& name) {
    for (const lmPresenter& presenter : lmPresenters())
        if (name == presenter.name) return &presenter;
    return nullptr;
}

lmPresentation::~lmPresentation() { dismiss(); }

namespace {

// The screen of its own size in the room: on a pad centred at that size, on
// a phone filling the room; where the room is smaller than the screen in
// either direction, the screen shrinks alike in both to fit it, centred, as
// the main menu does (issue 193: the share screens ran off short and
// narrow windows).
void placeScreen(View& view, Size own, const Rect& room, bool fill) {
    const double scale = std::min({1.0, room.size.width / own.width, room.size.height / own.height});
    if (fill && scale == 1) {
        view.setTransform(Affine());
        view.setFrame(room);
        return;
    }
    view.setTransform(Affine::scale(scale, scale));
    view.setBounds(Rect(0, 0, own.width, own.height));
    view.setCenter(room.center());
}

}  // namespace

void lmPresentation::show(Window& window, std::shared_ptr<ViewController> screen) {
    dismiss();
    mScreen = std::move(screen);
    const View::Ptr& view = mScreen->view();
    mBackdrop = std::make_shared<View>(window.bounds());
    mBackdrop->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    const Size own = view->bounds().size;
    const bool pad = Screen::main().idiom() == Idiom::Pad;
    if (pad) mBackdrop->setBackgroundColor(Color::black(0.4f));
    view->setAutoresizingMask(View::None);
    placeScreen(*view, own, mBackdrop->bounds(), !pad);
    // Placed again whenever the window changes size.
    mBackdrop->setLayoutHook([screen = view.get(), own, pad](View& backdrop) {
        placeScreen(*screen, own, backdrop.bounds(), !pad);
    });
    mScreen->beginAppearance(true, false);
    mBackdrop->addSubview(view);
    window.addSubview(mBackdrop);
    mScreen->endAppearance(false);
}

void lmPresentation::dismiss() {
    if (!mBackdrop) return;
    mScreen->beginAppearance(false, false);
    mBackdrop->removeFromSuperview();
    mScreen->view()->removeFromSuperview();
    mBackdrop.reset();
    mScreen->endAppearance(false);
}
