#pragma once

// What the GL view shows, as an image the image writers take, and the
// picture sizes the programs accept.

#include <string>

#include "Base/vnImage.h"
#include "Base/vnReference.h"

namespace akHost {

class HeadlessGLView;

// The view's framebuffer as an opaque four-byte image, its bottom row first.
vn::Reference<vnImage::Image> viewPicture(const HeadlessGLView& view);

// "WxH" with each side 1 to 8192; width and height are left alone otherwise.
bool parsePictureSize(const std::string& text, int& width, int& height);

}  // namespace akHost
