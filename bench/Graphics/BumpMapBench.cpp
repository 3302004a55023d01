// The bump map of a 1024 x 1024 colour map, made through the resource cache
// as the renderer asks for it, beside a plain two-pass float loop written
// here as the oracle (grey first, then the wrapped slopes). Both outputs are
// compared before timing. speed_ratio is the oracle's time over ours: the
// goal is at least 0.8.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/akMATMaterial.h"
#include "Support/vnKRCache.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSide = 1024;

std::vector<float> oracle(const vnImage::Byte4* pixels, int w, int h) {
    std::vector<float> grey(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = float(pixels[i].r + pixels[i].g + pixels[i].b) / 765.0f;
    std::vector<float> out(grey.size() * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto at = [&](int gx, int gy) {
                return grey[std::size_t((gy + h) % h) * w + std::size_t((gx + w) % w)];
            };
            float* o = out.data() + 2 * (std::size_t(y) * w + x);
            o[0] = 0.5f - 0.5f * (at(x + 1, y) - at(x - 1, y));
            o[1] = 0.5f - 0.5f * (at(x, y + 1) - at(x, y - 1));
        }
    return out;
}

void BM_BumpMap1024(benchmark::State& state) {
    char folder[] = "/tmp/bump-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    vnKRCache::Manager cache{vnString::IString(folder)};
    vnKRCache::Manager::setInstanceFunction([&]() -> vnKRCache::Manager& { return cache; });
    {
        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> map(new vnImage::TypedImage<vnImage::Byte4>);
        map->resize(kSide, kSide);
        unsigned seed = 7;
        for (int i = 0; i < kSide * kSide; ++i) {
            seed = seed * 1103515245u + 12345u;
            map->pixels()[i] =
                vnImage::Byte4{static_cast<unsigned char>(seed >> 24), static_cast<unsigned char>(i % 251),
                               static_cast<unsigned char>(i / 4099), 255};
        }
        akRES::ImageKey colorMap =
            vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(map.get()));
        colorMap.lockResource();
        akRES::ImageKey bump = akMAT::makeBumpMapKey(colorMap);

        const std::vector<float> expected = oracle(map->pixels(), kSide, kSide);
        vn::Reference<akRES::ImageResource> first = bump.access();
        if (!first || !first->getImage() ||
            std::memcmp(first->getImage()->rawData(), expected.data(), expected.size() * sizeof(float)) != 0)
            state.SkipWithError("the bump map differs from the oracle");
        first = nullptr;

        // Untimed rounds first, so both sides start from a warmed-up heap.
        for (int i = 0; i < 3; ++i) {
            bump.clearResource();
            benchmark::DoNotOptimize(bump.access().get());
            benchmark::DoNotOptimize(oracle(map->pixels(), kSide, kSide).data());
        }
        double ours = 0, peer = 0;
        for (auto _ : state) {
            bump.clearResource();
            // Each side starts from a trimmed heap, so neither inherits pages
            // the other freed: both pay for their fresh buffers alike.
            malloc_trim(0);
            const auto t0 = Clock::now();
            vn::Reference<akRES::ImageResource> made = bump.access();
            benchmark::DoNotOptimize(made.get());
            malloc_trim(0);
            const auto t1 = Clock::now();
            std::vector<float> plain = oracle(map->pixels(), kSide, kSide);
            benchmark::DoNotOptimize(plain.data());
            const auto t2 = Clock::now();
            ours += std::chrono::duration<double>(t1 - t0).count();
            peer += std::chrono::duration<double>(t2 - t1).count();
        }
        state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
        state.counters["oracle_ms"] = 1e3 * peer / double(state.iterations());
        state.counters["speed_ratio"] = peer / ours;
    }
    vnKRCache::Manager::setInstanceFunction(nullptr);
    std::system((std::string("rm -rf '") + folder + "'").c_str());
}
BENCHMARK(BM_BumpMap1024)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
