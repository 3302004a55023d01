#pragma once

// Offscreen pictures of the current document's view: the document's camera
// fitted to the picture, its scene drawn into a frame buffer of the draw
// system's pool and read back into a four-byte image. Thumbnails and the
// host's image export take their pictures this way. Main thread only, with
// the GL context current.

#include "Base/vnImage.h"
#include "Base/vnReference.h"

namespace akRES {
class ExternalResource;
}

namespace akUI {

// One photographer may take several pictures of its size; each replaces
// the last. The picture's bytes count against the resource cache's limit
// from the first picture until the photographer goes.
class ScreenPhotographer {
public:
    // flip: the top row first (GL reads the bottom row first, as the
    // images of this system keep their rows).
    ScreenPhotographer(int width, int height, bool multisample, bool flip);
    ~ScreenPhotographer();
    ScreenPhotographer(const ScreenPhotographer&) = delete;
    ScreenPhotographer& operator=(const ScreenPhotographer&) = delete;

    // Draws the current document's scene, through its camera, into a new
    // image. Needs the document's call information in force (draw system,
    // graphics pipeline, data-model document); without a document, draw
    // system or camera it takes nothing and the last image stays.
    void takePicture();
    // A share of the last picture; null before the first.
    vn::Reference<vnImage::Image> getImage() const;

    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }

private:
    vn::Reference<akRES::ExternalResource> mReservation;
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> mImage;
    int mWidth;
    int mHeight;
    bool mMultisample;
    bool mFlip;
};

}  // namespace akUI
