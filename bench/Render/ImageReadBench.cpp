// Reading pictures beside the libraries' own plain reads of the same input in
// the same run: PNG decoding (premultiply and flip included) beside libpng's
// simplified read into a buffer, and EXR reading (flip, turn and widening
// included) beside an RGBA input file read into an array. speed_ratio is the
// peer's time over ours: the goal is at least 0.8.

#include <benchmark/benchmark.h>
#include <png.h>

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Render/vnImageEXR.h"
#include "Render/vnImagePNG.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSide = 1024;

// Takes both ends explicitly, so one clock reading can close our span and open the peer's.
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A photograph-like picture: smooth gradients, some noise and a varying alpha.
std::vector<unsigned char> encodedPicture() {
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(kSide, kSide);
    // A fixed seed makes the generator yield the same picture on every run, so file size and
    // decoding work are repeatable.
    unsigned seed = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Unsigned overflow wraps by definition. Bits 16 to 19 give noise from 0 to 15.
            const int noise = int((seed >> 16) & 15);
            // Alpha runs from 128 to 255, so no pixel is fully transparent.
            const auto a = static_cast<unsigned char>(128 + (x + y) % 128);
            // Wraps v into a byte and premultiplies it by alpha: v = 200 with a = 128 stores 200 *
            // 128 / 255 = 100. Gradient plus noise can reach 255 + 15 = 270, which wraps to 14.
            auto c = [&](int v) { return static_cast<unsigned char>((v % 256) * a / 255); };
            image->pixels()[y * kSide + x] =
                vnImage::Byte4{c(x / 4 + noise), c(y / 4 + noise), c((x + y) / 8), a};
        }
    return vnImage::writePNG(*image);
}

void BM_PNGDecode1024(benchmark::State& state) {
    const std::vector<unsigned char> file = encodedPicture();
    std::vector<unsigned char> buffer(std::size_t(kSide) * kSide * 4);
    // An untimed first decode keeps one-time set-up costs out of our total.
    benchmark::DoNotOptimize(vnImage::readPNG(file.data(), file.size()).get());
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        vn::Reference<vnImage::Image> image = vnImage::readPNG(file.data(), file.size());
        benchmark::DoNotOptimize(image.get());
        const auto t1 = Clock::now();
        // libpng's simplified API expects a zeroed structure with its version set before the read
        // begins.
        png_image plain{};
        plain.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&plain, file.data(), file.size());
        // Must follow the begin call, which fills in the format found in the file; overwriting it
        // asks for 8-bit RGBA. The row stride of 0 below means tightly packed rows, which matches
        // the size of buffer.
        plain.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&plain, nullptr, buffer.data(), 0, nullptr);
        png_image_free(&plain);
        benchmark::DoNotOptimize(buffer.data());
        const auto t2 = Clock::now();
        // Tested after t2, so the check counts towards neither time.
        if (!image) state.SkipWithError("decode failed");
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
    }
    state.counters["file_KB"] = double(file.size()) / 1024;
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["libpng_ms"] = 1e3 * peer / double(state.iterations());
    // Above 1 means ours is faster: 10 ms for ours against 8 ms for the peer gives 0.8.
    state.counters["speed_ratio"] = peer / ours;
}
BENCHMARK(BM_PNGDecode1024)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EXRRead1024(benchmark::State& state) {
    // The process id keeps two benchmark processes running at once from overwriting each other's
    // file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("render-bench-" + std::to_string(::getpid()) + ".exr"))
            .string();
    {
        // The enclosing block matters: the output file is closed when it ends, before anything
        // reads the path.
        std::vector<Imf::Rgba> pixels(std::size_t(kSide) * kSide);
        // Red follows a sine and goes negative, which half floats can hold. The largest x ^ y is
        // 1023, so blue stays between 0.25 and just under 0.5.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                pixels[std::size_t(y) * kSide + std::size_t(x)] =
                    Imf::Rgba(std::sin(x * 0.01f), float(y) / kSide, 0.25f + float(x ^ y) / 4096, 1.0f);
        Imf::RgbaOutputFile out(path.c_str(), kSide, kSide, Imf::WRITE_RGBA);
        // Strides count pixels, not bytes: 1 between neighbours and kSide between rows.
        out.setFrameBuffer(pixels.data(), 1, kSide);
        out.writePixels(kSide);
    }
    // Untimed first reads: OpenEXR sets up its tables on first use.
    for (int i = 0; i < 3; ++i) {
        vn::Reference<vnImage::Image> warm;
        vnImage::readExrImage(warm, path);
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        vn::Reference<vnImage::Image> image;
        vnImage::readExrImage(image, path);
        benchmark::DoNotOptimize(image.get());
        const auto t1 = Clock::now();
        {
            // File and array live in an inner block, so closing the one and freeing the other
            // falls before t2 and counts for the peer. Our image lives until the iteration ends,
            // so its release is untimed.
            Imf::RgbaInputFile in(path.c_str(), Imf::globalThreadCount());
            const Imath::Box2i window = in.dataWindow();
            // The data window's corners are inclusive: 0 to 1023 is 1024 pixels.
            const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
            Imf::Array2D<Imf::Rgba> pixels(height, width);
            // OpenEXR addresses pixels by their absolute data window coordinates, so the base is
            // shifted back by the window's origin. With an origin of (2, 3) and a width of 10 the
            // shift is 32, and pixel (2, 3) lands on element 0.
            in.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * width, 1, std::size_t(width));
            in.readPixels(window.min.y, window.max.y);
            benchmark::DoNotOptimize(&pixels[0][0]);
        }
        const auto t2 = Clock::now();
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
    }
    // Removed only after the loop, since every iteration opens the file again.
    std::remove(path.c_str());
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["openexr_ms"] = 1e3 * peer / double(state.iterations());
    state.counters["speed_ratio"] = peer / ours;
}
BENCHMARK(BM_EXRRead1024)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
