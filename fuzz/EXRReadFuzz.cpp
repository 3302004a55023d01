// OpenEXR files on any bytes, read as the image reader reads them: a file it
// cannot read throws OpenEXR's exception and leaves the reference as it was;
// nothing crashes, leaks, or allocates past what the file's bytes can stand
// for (the fuzzer's memory limit).

#include <Iex.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Render/vnImageEXR.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        char pattern[] = "/tmp/exr-read-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern) + "/in.exr";
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    VN_FUZZ_CHECK(file);
    VN_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    VN_FUZZ_CHECK(std::fclose(file) == 0);
    vn::Reference<vnImage::Image> kept = vnImage::createImage(vnImage::kPixelByte);
    vn::Reference<vnImage::Image> image = kept;
    try {
        vnImage::readExrImage(image, path);
    } catch (const Iex::BaseExc&) {
        VN_FUZZ_CHECK(image.get() == kept.get());
        return 0;
    }
    VN_FUZZ_CHECK(image && image->getWidth() >= 0 && image->getHeight() >= 0);
    return 0;
}
