#pragma once

// The host's image service: turns images into encoded bytes (PNG with the
// host's service) and back. The running application publishes it in the
// call context under this type; the document header finds it there.

#include "Base/vnReference.h"
#include "Render/vnImage.h"

namespace akRES {

class ImageIO {
public:
    virtual ~ImageIO() = default;

    // Encodes image into a new block that the caller frees with delete[];
    // bytes null and size 0 when it cannot.
    virtual void writeImageToMemory(const vn::Reference<vnImage::Image>& image, unsigned char*& bytes,
                                    int& size) = 0;
    // The image decoded from size bytes; empty when they cannot be decoded.
    virtual vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char* bytes, int size) = 0;
};

}  // namespace akRES
