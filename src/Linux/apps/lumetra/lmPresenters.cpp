#include "lumetra/lmPresenters.h"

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

void lmPresentation::show(Window& window, std::shared_ptr<ViewController> screen) {
    dismiss();
    mScreen = std::move(screen);
    const View::Ptr& view = mScreen->view();
    mBackdrop = std::make_shared<View>(window.bounds());
    mBackdrop->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    const Rect own = view->frame();
    if (Screen::main().idiom() == Idiom::Pad) {
        mBackdrop->setBackgroundColor(Color::black(0.4f));
        view->setFrame(Rect(0, 0, own.size.width, own.size.height));
        view->setCenter(window.bounds().center());
        view->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleRightMargin |
                                  View::FlexibleTopMargin | View::FlexibleBottomMargin);
    } else {
        view->setFrame(window.bounds());
        view->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    }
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
