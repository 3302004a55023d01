#pragma once

// Shows the screen model on a GL surface: the window's frame drawn by the
// one painter into the surface's frame buffer, then presented. The same
// code serves the SDL window (frame buffer 0, swapped) and the headless
// view (its own frame buffer, read back for screenshots).

#include <string>

#include "Platform/UI/vnUIPainter.h"

namespace vnPlatform {
class Window;
}

namespace akHost {

class GLSurface;

class akUIPresenter {
public:
    // The surface outlives the presenter.
    explicit akUIPresenter(GLSurface& surface) : mSurface(surface) {}
    // Frees the painter's GL objects in the surface's context.
    ~akUIPresenter();
    akUIPresenter(const akUIPresenter&) = delete;
    akUIPresenter& operator=(const akUIPresenter&) = delete;

    // Draws the window over the whole surface and presents it. False, with
    // error() saying why, when the context cannot be made current or the
    // painter cannot draw.
    bool present(vnPlatform::Window& window, vnPlatform::Color clearColor = vnPlatform::Color::black());
    const std::string& error() const { return mError; }
    vnPlatform::Painter& painter() { return mPainter; }

private:
    GLSurface& mSurface;
    vnPlatform::Painter mPainter;
    std::string mError;
};

}  // namespace akHost
