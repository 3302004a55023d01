#pragma once

// The reference-counted image: a block of pixels of one pixel type. Only
// what the document header reads is declared here (the pixel type code and
// the size); the pixel storage and the image operations come with the typed
// images that derive from it.

#include "Base/vnReference.h"

namespace vnImage {

// Four unsigned bytes: red, green, blue, alpha.
struct Byte4 {
    unsigned char r = 0, g = 0, b = 0, a = 0;
};

// Pixel type codes held by every image.
enum PixelTypeCode : unsigned int {
    kPixelByte = 0,
    kPixelByte4 = 1,
};

// Base of every image: its pixel type code and its size in pixels (0 for an
// empty image). Held through vn::Reference<Image>.
class Image : public vn::ReferenceCount {
public:
    unsigned int getTypeCode() const { return mTypeCode; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }

protected:
    Image(unsigned int typeCode, int width, int height)
        : mTypeCode(typeCode), mWidth(width), mHeight(height) {}

    unsigned int mTypeCode;
    int mWidth;
    int mHeight;
};

}  // namespace vnImage
