#pragma once

// Off-screen pictures of the current document for the screens: through its
// camera, or seen from a fixed side, into a new image or into a buffer of
// the caller's (a video frame). The pictures are four-byte images with the
// bottom row first, as the core keeps images. Main thread only, with the
// document's GL context current.

#include <string>

#include "Base/vnImage.h"
#include "Base/vnReference.h"

namespace akUI {
class Application;
}

namespace akHost {

// Class functions only.
class akRender {
public:
    // Fixed views: the direction the camera looks along and its up.
    enum ViewType { kFront = 0, kSide = 1, kTop = 2 };

    akRender() = delete;

    // The current document through its camera, width × height pixels. Needs
    // the document's call information in force (an operation open on it);
    // empty when there is no document or camera to draw.
    static vn::Reference<vnImage::Image> imageWithMultisampling(bool multisample, int width, int height);
    // The same inside an operation of type 4 (no transaction, no update).
    static vn::Reference<vnImage::Image> renderImageWithMultisampling(akUI::Application& application,
                                                                      bool multisample, int width,
                                                                      int height);
    // The document seen along viewType's direction, framing the selection or
    // else the whole scene; the document's camera and scene options are as
    // they were afterwards. Other view types draw through the camera as it is.
    static vn::Reference<vnImage::Image> renderImageWithMultisampling(akUI::Application& application,
                                                                      bool multisample, int width, int height,
                                                                      int viewType);
    // A video frame: the picture with its top row first and each pixel's
    // red and blue swapped (BGRA), width × height × 4 bytes into buffer.
    // False, with the reason in problem and nothing written, when buffer is
    // null or there is no picture.
    static bool renderBufferWithMultisampling(akUI::Application& application, bool multisample,
                                              unsigned char* buffer, int width, int height,
                                              std::string* problem = nullptr);
};

}  // namespace akHost
