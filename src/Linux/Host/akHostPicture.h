#pragma once

// What the GL view shows, as an image the image writers take.

#include "Base/vnImage.h"
#include "Base/vnReference.h"

namespace akHost {

class GLView;

// The view's framebuffer as an opaque four-byte image, its bottom row first.
vn::Reference<vnImage::Image> viewPicture(const GLView& view);

}  // namespace akHost
