#pragma once

// JPEG encoding of the core's four-byte images, for services that take
// photos as JPEG files. Images keep their bottom row first and
// premultiplied alpha; the file holds the top row first and no alpha, so
// the colours are written as composed over black.

#include <string>

#include "Base/vnImage.h"

namespace vnOnline {

// The JPEG file of image at quality 0-100 (clamped); "" for an empty image,
// another pixel type, or when the encoder fails.
std::string vnOnlineJPEG(const vnImage::Image& image, int quality);

}  // namespace vnOnline
