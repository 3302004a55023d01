#include <cmath>

#include "Graphics/akMATMaterial.h"

namespace akMAT {

namespace {

// The bump map of a four-byte colour map: two floats per pixel, the slopes
// of its grey along the rows and the columns, wrapping at the edges.
class BumpMapGenerator : public akRES::ImageGenerator0 {
public:
    vn::Reference<vnImage::Image> generate(const vn::vector<akRES::ImageKey>& inputs) override {
        if (inputs.empty()) return vn::Reference<vnImage::Image>();
        vn::Reference<akRES::ImageResource> resource = inputs[0].access();
        vn::Reference<vnImage::Image> source =
            resource ? resource->getImage() : vn::Reference<vnImage::Image>();
        if (!source || source->getTypeCode() != vnImage::kPixelByte4 || !source->rawData())
            return vn::Reference<vnImage::Image>();
        const int w = source->getWidth(), h = source->getHeight();
        const std::size_t n = std::size_t(w) * std::size_t(h);
        const auto* px = static_cast<const vnImage::Byte4*>(source->rawData());

        vn::Reference<akRES::ExternalResource> greyMemory(new akRES::ExternalResource(unsigned(n * 4)));
        std::vector<float> grey(n);
        for (std::size_t i = 0; i < n; ++i) grey[i] = float(px[i].r + px[i].g + px[i].b) / 765.0f;

        vn::Reference<akRES::ExternalResource> resultMemory(new akRES::ExternalResource(unsigned(n * 8)));
        auto* result = new float[n * 2];
        auto at = [&](int x, int y) {
            return grey[std::size_t((y + h) % h) * std::size_t(w) + std::size_t((x + w) % w)];
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float* out = result + 2 * (std::size_t(y) * std::size_t(w) + std::size_t(x));
                out[0] = 0.5f - 0.5f * (at(x + 1, y) - at(x - 1, y));
                out[1] = 0.5f - 0.5f * (at(x, y + 1) - at(x, y - 1));
            }
        vn::Reference<vnImage::TypedImage<float>> image(new vnImage::TypedImage<float>);
        image->adoptPixels(result, w, h);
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
