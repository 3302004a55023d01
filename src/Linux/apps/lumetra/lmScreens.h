#pragma once

// The screens the main menu leads to, as far as this program has them: the
// revolve sketch's grid (behind every screen) and its overlay, the gallery
// (plain screens for now, titled, with the state the navigation sets on
// them), the kits and the assembly.

#include <memory>
#include <string>

#include "Platform/UI/vnUIViewController.h"
#include "lumetra/lmAssemblyViewController.h"
#include "lumetra/lmGridOverlayController.h"
#include "lumetra/lmGridViewController.h"
#include "lumetra/lmKitsViewController.h"

class lmGalleryViewController : public vnPlatform::ViewController {
public:
    lmGalleryViewController();
    void loadView() override;
};
