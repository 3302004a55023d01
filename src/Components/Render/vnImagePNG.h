#pragma once

// PNG files to and from four-byte images. Images keep their bottom row first
// and premultiplied alpha; PNG files hold the top row first and straight
// alpha, so both directions flip and convert.

#include <cstddef>
#include <vector>

#include "Base/vnImage.h"

namespace vnImage {

// A four-byte image (premultiplied, bottom row first) of any PNG: grey, RGB,
// palette, with or without alpha, 8 or 16 bits. A damaged, truncated or
// foreign file gives an empty reference and one log line, never a partial
// image.
vn::Reference<Image> readPNG(const unsigned char* bytes, std::size_t size);

// The PNG encoding of a four-byte image: a flipped, un-premultiplied copy.
// Empty, with one log line, for an empty image or another pixel type.
std::vector<unsigned char> writePNG(const Image& image);

}  // namespace vnImage
