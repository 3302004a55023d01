/*
 * Compresses an image held in memory into a JPEG file returned as a string. The pixels are first
 * repacked as plain RGB rows, then libjpeg encodes them into a buffer of its own, which is copied
 * into the result. An error inside libjpeg jumps back into the encoder and ends, like an
 * unsuitable image, in an empty string.
 */
#include "Online/vnOnlineJPEG.h"

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace vnOnline {

namespace {

// base must stay the first member: libjpeg hands back a pointer to it, which onError casts to the
// whole struct to reach jump.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's own handler ends the process; this one returns to the encoder.
[[noreturn]] void onError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Only plain data lives across the jump: no destructor is skipped.
bool encode(const unsigned char* rows, int width, int height, int quality, unsigned char** out,
            unsigned long* size) {
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    // This must come after jpeg_std_error, which fills in every handler and would overwrite it.
    errors.base.error_exit = onError;
    // Returns 0 when first called and 1 when onError jumps here, so it has to precede the libjpeg
    // calls that can fail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // next_scanline is advanced by jpeg_write_scanlines, which is what moves the loop on.
        JSAMPROW row = const_cast<unsigned char*>(rows) + size_t(info.next_scanline) * size_t(width) * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::string vnOnlineJPEG(const vnImage::Image& image, int quality) {
    if (image.getTypeCode() != vnImage::kPixelByte4 || image.getWidth() < 1 || image.getHeight() < 1 ||
        !image.rawData())
        return {};
    const int width = image.getWidth();
    const int height = image.getHeight();
    const auto* pixels = static_cast<const vnImage::Byte4*>(image.rawData());
    // Top row first, alpha dropped: premultiplied colour is colour over black.
    std::vector<unsigned char> rows(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        // The image stores its bottom row first, so with height 3 output row 0 reads stored row 2.
        const vnImage::Byte4* from = pixels + size_t(height - 1 - y) * size_t(width);
        unsigned char* to = rows.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            to[3 * x] = from[x].r;
            to[3 * x + 1] = from[x].g;
            to[3 * x + 2] = from[x].b;
        }
    }
    // A null pointer makes jpeg_mem_dest allocate the buffer itself, with malloc, hence free
    // rather than delete.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool done = encode(rows.data(), width, height,
                             quality < 0     ? 0
                             : quality > 100 ? 100
                                             : quality,
                             &out, &size);
    std::string file;
    if (done && out) file.assign(reinterpret_cast<const char*>(out), size_t(size));
    std::free(out);
    return file;
}

}  // namespace vnOnline
