/*
 * Copies a GL view's pixels into an image with the row order reversed and full alpha, and
 * separately reads a picture size from text.
 */
#include "Host/akHostPicture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Host/GL/akHeadlessGLView.h"

namespace akHost {

vn::Reference<vnImage::Image> viewPicture(const HeadlessGLView& view) {
    const std::vector<unsigned char> top = view.readBack();
    const int width = view.getWidth(), height = view.getHeight();
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(width, height);
    auto* pixels = static_cast<unsigned char*>(image->rawData());
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        // The readback has its top row first, so with a height of 3 image row 0 takes source row
        // 2.
        std::memcpy(pixels + row * y, top.data() + row * (height - 1 - y), row);
        for (int x = 0; x < width; ++x) pixels[row * y + x * 4 + 3] = 255;
    }
    return vn::Reference<vnImage::Image>(image.get());
}

bool parsePictureSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    // Both sides of the x must hold something: "x600" and "800x" are refused.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    const auto digits = [](const std::string& s) {
        // Five digits at most keep std::stoi from overflowing, which would throw; a second x fails
        // the digit test.
        return s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(w) || !digits(h)) return false;
    const int wide = std::stoi(w), high = std::stoi(h);
    if (wide < 1 || high < 1 || wide > 8192 || high > 8192) return false;
    width = wide;
    height = high;
    return true;
}

}  // namespace akHost
