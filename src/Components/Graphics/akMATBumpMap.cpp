#include <cmath>
#include <memory>

#include "Graphics/akMATMaterial.h"

namespace akMAT {

namespace {

// The bump map of a four-byte colour map: two floats per pixel, the slopes
// of its grey along the rows and the columns, wrapping at the edges.
class BumpMapGenerator : public akRES::ImageGenerator0 {
public:
    using Slopes = vnImage::FloatPixel2<float>;

    vn::Reference<vnImage::Image> generate(const vn::vector<akRES::ImageKey>& inputs) override {
        if (inputs.empty()) return vn::Reference<vnImage::Image>();
        vn::Reference<akRES::ImageResource> resource = inputs[0].access();
        vn::Reference<vnImage::Image> source =
            resource ? resource->getImage() : vn::Reference<vnImage::Image>();
        if (!source || source->getTypeCode() != vnImage::kPixelByte4 || !source->rawData() ||
            source->getWidth() < 1 || source->getHeight() < 1)
            return vn::Reference<vnImage::Image>();
        const int w = source->getWidth(), h = source->getHeight();
        const std::size_t n = std::size_t(w) * std::size_t(h);
        const auto* px = static_cast<const vnImage::Byte4*>(source->rawData());

        vn::Reference<akRES::ExternalResource> greyMemory(new akRES::ExternalResource(unsigned(n * 4)));
        std::unique_ptr<float[]> grey(new float[n]);  // every value written below
        for (std::size_t i = 0; i < n; ++i) grey[i] = float(px[i].r + px[i].g + px[i].b) / 765.0f;

        vn::Reference<akRES::ExternalResource> resultMemory(new akRES::ExternalResource(unsigned(n * 8)));
        // Two floats a pixel in a type that says so, so that the cache's
        // byte count and clone see all of it.
        vn::Reference<vnImage::TypedImage<Slopes>> image(new vnImage::TypedImage<Slopes>);
        image->resize(w, h);
        Slopes* result = image->pixels();
        for (int y = 0; y < h; ++y) {
            // Rows and columns wrap around: the neighbours of an edge are on the far edge.
            const float* __restrict row = grey.get() + std::size_t(y) * std::size_t(w);
            const float* __restrict below = grey.get() + std::size_t(y == 0 ? h - 1 : y - 1) * std::size_t(w);
            const float* __restrict above = grey.get() + std::size_t(y == h - 1 ? 0 : y + 1) * std::size_t(w);
            float* __restrict out = &result[std::size_t(y) * std::size_t(w)].r;
            auto slopes = [&](int x, int left, int right) {
                out[2 * x] = 0.5f - 0.5f * (row[right] - row[left]);
                out[2 * x + 1] = 0.5f - 0.5f * (above[x] - below[x]);
            };
            slopes(0, w - 1, w > 1 ? 1 : 0);
            for (int x = 1; x < w - 1; ++x) slopes(x, x - 1, x + 1);
            if (w > 1) slopes(w - 1, w - 2, 0);
        }
        return vn::Reference<vnImage::Image>(image.get());
    }
};

}  // namespace

akRES::ImageKey makeBumpMapKey(const akRES::ImageKey& colorMap) {
    if (!colorMap) return akRES::ImageKey();
    vn::vector<akRES::ImageKey> inputs;
    inputs.push_back(colorMap);
    vn::Reference<akRES::ImageKeyData> data(new akRES::ProceduralImageKeyData(
        vn::Reference<akRES::ImageGenerator>(new BumpMapGenerator), inputs));
    return akRES::ImageKey(vnKRCache::Manager::instance(), data);
}

}  // namespace akMAT
