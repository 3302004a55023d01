#include "Host/akHostPicture.h"

#include <cstring>
#include <vector>

#include "Host/GL/akGLView.h"

namespace akHost {

vn::Reference<vnImage::Image> viewPicture(const GLView& view) {
    const std::vector<unsigned char> top = view.readBack();
    const int width = view.getWidth(), height = view.getHeight();
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(width, height);
    auto* pixels = static_cast<unsigned char*>(image->rawData());
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels + row * y, top.data() + row * (height - 1 - y), row);
        for (int x = 0; x < width; ++x) pixels[row * y + x * 4 + 3] = 255;
    }
    return vn::Reference<vnImage::Image>(image.get());
}

}  // namespace akHost
