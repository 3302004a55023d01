// 100 photographs of 4000 x 3000 fitted to 720 x 720 by fitImage, beside
// the same box filter written inline over the pixel array: each canvas
// pixel averages every (premultiplied) source pixel under it by the area
// it covers. The last benchmark prints the ratio of the fastest
// iteration of each, after checking that both made the same pixels.
// Goal: fitImage within 1.2 times the inline filter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Online/vnImageTransform.h"

namespace {

using vnImage::Byte4;
using vnOnline::ImageTransform::Picture;
using vnOnline::ImageTransform::PictureRef;

constexpr int kImages = 100;
constexpr int kWidth = 4000, kHeight = 3000, kBound = 720;
constexpr int kOutWidth = 720, kOutHeight = 540;

// Two different photographs, used in turn: a hundred would not fit in memory.
const std::vector<PictureRef>& photographs() {
    static const std::vector<PictureRef> images = [] {
        std::vector<PictureRef> made;
        for (int n = 0; n < 2; ++n) {
            PictureRef image(new Picture);
            image->resize(kWidth, kHeight);
            Byte4* p = image->pixels();
            unsigned seed = 12345u + unsigned(n);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    *p++ = Byte4{(unsigned char)(x * 255 / kWidth), (unsigned char)(y * 255 / kHeight),
                                 (unsigned char)(seed >> 24), 255};
                }
            made.push_back(image);
        }
        return made;
    }();
    return images;
}

double gFitBest = 0, gInlineBest = 0;
PictureRef gFitLast, gInlineLast;

void keepBest(double& best, double seconds) {
    if (best == 0 || seconds < best) best = seconds;
}

void FitImage(benchmark::State& state) {
    const std::vector<PictureRef>& images = photographs();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kImages; ++i) {
            gFitLast = vnOnline::ImageTransform::fitImage(*images[size_t(i) % images.size()],
                                                          vnPlatform::Rect(0, 0, kBound, kBound));
            benchmark::DoNotOptimize(gFitLast->pixels());
        }
        keepBest(gFitBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(FitImage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The box filter in one piece: for each canvas pixel, the source rectangle
// under it, each pixel inside weighed by the area it covers.
PictureRef inlineBoxFilter(const Picture& image) {
    const int w = image.getWidth(), h = image.getHeight();
    PictureRef out(new Picture);
    out->resize(kOutWidth, kOutHeight);
    const double sx = double(w) / kOutWidth, sy = double(h) / kOutHeight;
    const Byte4* src = image.pixels();
    for (int y = 0; y < kOutHeight; ++y) {
        const double y0 = y * sy, y1 = std::min((y + 1) * sy, double(h));
        for (int x = 0; x < kOutWidth; ++x) {
            const double x0 = x * sx, x1 = std::min((x + 1) * sx, double(w));
            float r = 0, g = 0, b = 0, a = 0;
            for (int j = int(y0); j < int(std::ceil(y1)); ++j) {
                const float wy = float((std::min(y1, j + 1.0) - std::max(y0, double(j))) / sy);
                const Byte4* row = src + size_t(h - 1 - j) * size_t(w);
                for (int i = int(x0); i < int(std::ceil(x1)); ++i) {
                    const float wxy = wy * float((std::min(x1, i + 1.0) - std::max(x0, double(i))) / sx);
                    r += wxy * row[i].r;
                    g += wxy * row[i].g;
                    b += wxy * row[i].b;
                    a += wxy * row[i].a;
                }
            }
            Byte4& p = out->pixels()[size_t(kOutHeight - 1 - y) * kOutWidth + size_t(x)];
            p.r = (unsigned char)std::lround(std::min(r, 255.0f));
            p.g = (unsigned char)std::lround(std::min(g, 255.0f));
            p.b = (unsigned char)std::lround(std::min(b, 255.0f));
            p.a = (unsigned char)std::lround(std::min(a, 255.0f));
        }
    }
    return out;
}

void InlineBoxFilter(benchmark::State& state) {
    const std::vector<PictureRef>& images = photographs();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kImages; ++i) {
            gInlineLast = inlineBoxFilter(*images[size_t(i) % images.size()]);
            benchmark::DoNotOptimize(gInlineLast->pixels());
        }
        keepBest(gInlineBest,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(InlineBoxFilter)->Unit(benchmark::kMillisecond)->Iterations(3);

void FitOverInline(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(gFitBest);
    if (!gFitLast || !gInlineLast || gFitLast->getWidth() != kOutWidth ||
        gFitLast->getHeight() != kOutHeight) {
        state.SkipWithError("fitImage made no 720 x 540 picture");
        return;
    }
    // Both ends sum in another order: a step of one is rounding.
    int largest = 0;
    for (int i = 0; i < kOutWidth * kOutHeight; ++i) {
        const Byte4 a = gFitLast->pixels()[i], b = gInlineLast->pixels()[i];
        largest = std::max(
            {largest, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
    }
    if (largest > 1) {
        state.SkipWithError("fitImage and the inline filter made different pixels");
        return;
    }
    state.counters["ratio"] = gFitBest / gInlineBest;
    std::printf(
        "fitImage / inline box filter, best of each, %d images of %dx%d to %d: %.3f s / %.3f s = %.2fx\n",
        kImages, kWidth, kHeight, kBound, gFitBest, gInlineBest, gFitBest / gInlineBest);
}
BENCHMARK(FitOverInline)->Iterations(1);

}  // namespace
