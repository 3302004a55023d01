#pragma once

// The host's image service: reads image files, turns images into encoded
// bytes (PNG with the host's service) and back, and names the host's folders.
// The running application publishes it in the call context under this type;
// the document header finds it there, and the resource loader is given it.
// The operations a host may leave out answer "nothing": no image, no folder.

#include "Base/vnImage.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akRES {

class ImageIO {
public:
    virtual ~ImageIO() = default;

    // The image in the file at path; empty when it cannot be read.
    virtual vn::Reference<vnImage::Image> readImage(const vnString::IString& path) {
        (void)path;
        return vn::Reference<vnImage::Image>();
    }
    virtual int query() { return 0; }
    // The user's documents folder.
    virtual vnString::IString getDocumentsFolder() { return vnString::IString(); }
    // The folder below which user resource libraries lie.
    virtual vnString::IString getLibraryFolder() { return vnString::IString(); }
    // Where the resource cache keeps its page file.
    virtual vnString::IString getTemporaryFolder() { return vnString::IString(); }
    // This application's support folder.
    virtual vnString::IString getApplicationSupportFolder() { return vnString::IString(); }

    // Encodes image into a new block that the caller frees with delete[];
    // bytes null and size 0 when it cannot.
    virtual void writeImageToMemory(const vn::Reference<vnImage::Image>& image, unsigned char*& bytes,
                                    int& size) = 0;
    // The image decoded from size bytes; empty when they cannot be decoded.
    virtual vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char* bytes, int size) = 0;
};

}  // namespace akRES
