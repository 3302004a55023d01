#include "Render/vnImageEXR.h"

#include <Iex.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <half.h>
#include <openexr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace vnImage {

namespace {

// W × H pixels of 20 bytes stay addressable (the image takes 12 a pixel).
bool fits(std::int64_t width, std::int64_t height) {
    constexpr std::uint64_t kMaxBytes = std::uint64_t(std::numeric_limits<std::ptrdiff_t>::max());
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) return false;
    return width < 1 || height < 1 || std::uint64_t(width) * std::uint64_t(height) <= kMaxBytes / 20;
}

// The header reader's last complaint, for the exception.
thread_local std::string lastComplaint;

void keepComplaint(exr_const_context_t, exr_result_t, const char* message) {
    lastComplaint = message ? message : "";
}

// The most bytes a byte of the file's pixel data can stand for under its
// compression: deflate's limit (1032) for the zlib kinds, and for DWA, which
// runs its own run-length code before zlib, 64 times that.
std::uint64_t mostExpansion(exr_compression_t compression) {
    switch (compression) {
        case EXR_COMPRESSION_NONE:
            return 1;
        case EXR_COMPRESSION_RLE:
            return 64;  // a run of 128 bytes in 2
        case EXR_COMPRESSION_B44:
        case EXR_COMPRESSION_B44A:
            return 11;  // a flat 4 × 4 block of 32 bytes in 3
        case EXR_COMPRESSION_ZIPS:
        case EXR_COMPRESSION_ZIP:
        case EXR_COMPRESSION_PIZ:
            return 1032;
        case EXR_COMPRESSION_PXR24:
            return 1376;  // deflate over 3 bytes a float
        default:
            return 66048;
    }
}

// The largest picture the program draws or writes: 8192 × 8192 pixels of 4
// bytes (256 MB). An EXR file is read into an image of 12 bytes a pixel,
// which may take no more: at most 22,369,621 pixels (4096 × 4096 fits).
constexpr std::uint64_t kMostImageBytes = std::uint64_t(8192) * 8192 * 4;
constexpr std::uint64_t kMostPixels = kMostImageBytes / sizeof(FloatPixel3<float>);

// Rows read at a time: OpenEXR's largest block of scan lines (DWAB's).
constexpr std::int64_t kStripRows = 256;

// Throws when the window is too large to hold, larger than the largest
// image the program draws or writes, or than the file's bytes can
// stand for under its compression: each pixel takes at least one half sample
// (2 bytes) once decompressed, and a larger window is a damaged header (a
// 530-byte file had one of half a billion pixels), refused before anything
// is allocated for it.
void checkWindow(const std::string& fileName, std::int64_t width, std::int64_t height,
                 exr_compression_t compression) {
    if (!fits(width, height)) throw Iex::ArgExc("Data window of " + fileName + " is too large to read.");
    // Issue 180: a valid DWAB file of 6,309 bytes stood for 8192 × 4096
    // pixels, 650 MB read.
    if (width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) > kMostPixels)
        throw Iex::ArgExc(
            "Image " + fileName + " (" + std::to_string(width) + " x " + std::to_string(height) +
            " pixels) is larger than the largest the program draws or writes (" +
            std::to_string(kMostPixels) + " pixels, " + std::to_string(kMostImageBytes >> 20) + " MB).");
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(fileName, error);
    if (error || width < 1 || height < 1) return;
    if (std::uint64_t(width) * std::uint64_t(height) * 2 > std::uint64_t(bytes) * mostExpansion(compression))
        throw Iex::ArgExc("Data window of " + fileName + " (" + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels) is too large for the file's " +
                          std::to_string(bytes) + " bytes: the file is damaged.");
}

// The RGBA input file sizes its buffers from the header as it opens (an
// attribute whose damaged size says 1.7 GB is allocated whole), so the
// header is read first by OpenEXR's header-only reader, which checks every
// size against the file, and the data window checked; a file that reader
// cannot parse is refused with its complaint.
void checkDataWindow(const std::string& fileName) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = &keepComplaint;
    // Strictly: a damaged name left unread the attribute the RGBA file
    // allocates from.
    init.flags |= EXR_CONTEXT_FLAG_STRICT_HEADER;
    exr_context_t context = nullptr;
    lastComplaint.clear();
    if (exr_start_read(&context, fileName.c_str(), &init) != EXR_ERR_SUCCESS) {
        exr_finish(&context);
        throw Iex::InputExc("Cannot read image file \"" + fileName + "\". " + lastComplaint);
    }
    exr_attr_box2i_t box{};
    const bool known = exr_get_data_window(context, 0, &box) == EXR_ERR_SUCCESS;
    exr_compression_t compression = EXR_COMPRESSION_LAST_TYPE;
    exr_get_compression(context, 0, &compression);
    exr_finish(&context);
    if (known)
        checkWindow(fileName, std::int64_t(box.max.x) - box.min.x + 1,
                    std::int64_t(box.max.y) - box.min.y + 1, compression);
}

}  // namespace

void readExrImage(vn::Reference<Image>& out, const std::string& fileName) {
    checkDataWindow(fileName);
    Imf::RgbaInputFile file(fileName.c_str(), Imf::globalThreadCount());
    const Imath::Box2i window = file.dataWindow();
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
    checkWindow(fileName, width, height, exr_compression_t(file.compression()));

    vn::Reference<TypedImage<FloatPixel3<float>>> result(new TypedImage<FloatPixel3<float>>);
    result->resize(int(width), int(height));
    if (width < 1 || height < 1) {
        out = result;
        return;
    }

    // The pixels come a strip of rows at a time, in half floats: file pixel
    // (x, y) of the strip from row y0 at strip[(y - y0) W + x - min x]. The
    // base lies outside the strip, so it is reckoned in integers; OpenEXR
    // adds the strides back before it writes.
    const std::int64_t rows = std::min(height, kStripRows);
    std::vector<Imf::Rgba> strip(std::size_t(width * rows));
    const std::uintptr_t rgba = sizeof(Imf::Rgba);
    auto convert = [](const Imf::Rgba* source, FloatPixel3<float>* target, std::int64_t n) {
        for (std::int64_t c = 0; c < n; ++c)
            target[c] = FloatPixel3<float>{float(source[c].r), float(source[c].g), float(source[c].b)};
    };
    FloatPixel3<float>* to = result->pixels();
    const std::int64_t shift = (3 * width) / 4;
    for (std::int64_t y0 = window.min.y; y0 <= window.max.y; y0 += rows) {
        const std::int64_t y1 = std::min<std::int64_t>(y0 + rows - 1, window.max.y);
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(strip.data()) -
                                    std::uintptr_t(std::int64_t(window.min.x)) * rgba -
                                    std::uintptr_t(y0 * width) * rgba;
        file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, std::size_t(width));
        file.readPixels(int(y0), int(y1));
        // File row y goes to image row max y - y (the bottom row first);
        // column c takes file column (c + shift) mod W: two runs per row.
        for (std::int64_t y = y0; y <= y1; ++y) {
            const Imf::Rgba* row = strip.data() + (y - y0) * width;
            FloatPixel3<float>* target = to + (window.max.y - y) * width;
            convert(row + shift, target, width - shift);
            convert(row, target + (width - shift), shift);
        }
    }
    out = result;
}

}  // namespace vnImage
