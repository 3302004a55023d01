#pragma once

// The screens the main menu leads to, as far as this program has them: the
// revolve sketch's grid (behind every screen) and its overlay (plain
// screens for now, titled, with the state the navigation sets on them), and
// from their own headers the gallery, the kits and the assembly.

#include <memory>
#include <string>

#include "Platform/UI/vnUIViewController.h"
#include "lumetra/lmAssemblyViewController.h"
#include "lumetra/lmGalleryViewController.h"
#include "lumetra/lmKitsViewController.h"

// The grid behind every screen: zoomed and lit by a spotlight while another
// screen than the sketch is in front.
class lmGridOverlayController;

class lmGridViewController : public vnPlatform::ViewController {
public:
    void loadView() override;
    double gridZoom() const { return mZoom; }
    void setGridZoom(double zoom) { mZoom = zoom; }
    bool isSpotlightVisible() const { return mSpotlight; }
    void setSpotlightVisible(bool visible) { mSpotlight = visible; }
    // The sketch screen in front of the grid; not kept alive by the grid,
    // and null once it is gone.
    std::shared_ptr<lmGridOverlayController> overlay() const { return mOverlay.lock(); }
    void setOverlay(const std::shared_ptr<lmGridOverlayController>& overlay) { mOverlay = overlay; }

private:
    std::weak_ptr<lmGridOverlayController> mOverlay;
    double mZoom = 1.0;
    bool mSpotlight = false;
};

class lmGridOverlayController : public vnPlatform::ViewController {
public:
    lmGridOverlayController();
    void loadView() override;
    // Not owned.
    lmGridViewController* gridController() const { return mGrid; }
    void setGridController(lmGridViewController* grid) { mGrid = grid; }

private:
    lmGridViewController* mGrid = nullptr;
};
