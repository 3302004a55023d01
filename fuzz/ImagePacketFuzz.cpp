// Image packets on any bytes, read as a packet file the way a document read
// sees them: every image defined has a stored pixel type, a size that is not
// negative and whose bytes an int can hold, and pixels when it has area; no
// parcel writes outside its image (ASan), and nothing leaks. With FUZZ_SEEDS
// set to a folder the target writes its seed files there instead.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/vnOSStream.h"
#include "FuzzSupport.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketFile.h"
#include "Render/vnImagePackets.h"

namespace {

class ImageRegistry : public ioPacketRegistry {
public:
    ImageRegistry(bool namedOnly, vnImage::packetFile::ReadInterface* reader)
        : ioPacketRegistry(namedOnly), mReader(reader) {}
    void registerTypes() override { vnImage::registerImagePacketTypes(*this, mReader); }

private:
    vnImage::packetFile::ReadInterface* mReader;
};

void checkImage(const vnImage::Image& image) {
    VN_FUZZ_CHECK(image.getTypeCode() <= vnImage::kLastStoredPixelType);
    VN_FUZZ_CHECK(image.getWidth() >= 0 && image.getHeight() >= 0);
    const std::int64_t bytes = std::int64_t(image.getWidth()) * image.getHeight() * image.sizeofPixel();
    VN_FUZZ_CHECK(bytes <= INT_MAX);
    VN_FUZZ_CHECK(bytes == 0 || image.rawData() != nullptr);
}

// One file per write form, holding an image of every stored pixel type and
// an older bitmap with its parcel.
void writeSeeds(const char* folder) {
    const ioWriteMethod methods[] = {ioWriteText, ioWriteBinary, ioWriteTaggedText, ioWriteTaggedBinary};
    for (ioWriteMethod method : methods) {
        vnOS::MemoryIOStream memory;
        memory.openForWrite();
        ioBufferedStreamOutput out;
        out.attach(&memory);
        ImageRegistry registry(false, nullptr);
        ioWriteContext* context = ioCreateWriteContext(&out, method, &registry);
        context->beginFile();
        std::vector<vn::Reference<vnImage::Image>> images;
        for (unsigned int code = 0; code <= vnImage::kLastStoredPixelType; ++code) {
            images.push_back(vnImage::createImage(code));
            images.back()->resize(3 + int(code), 2);
            images.back()->fillOnes();
            vnImage::packetFile::writeImage(*context, images.back().get());
        }
        int bitmap = 0;
        const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        context->beginPacket("vn.st.bitmap", &bitmap);
        context->writeInt(4);
        context->writeInt(2);
        context->writeInt(1);
        context->beginArray();
        context->writeBool(true);
        context->writeBool(false);
        context->endPacket();
        context->beginPacket("vn.st.bitmap.parcel", nullptr);
        context->writeReference(&bitmap, false);
        context->writeInt(0);
        context->writeInt(8);
        context->writeUCharArray(bytes, 8);
        context->endPacket();
        context->endFile();
        delete context;
        out.close();
        memory.close();
        std::vector<unsigned char> file;
        for (const auto& block : memory.getBlocks())
            file.insert(file.end(), block->getData(), block->getData() + block->getSize());
        const std::string path = std::string(folder) + "/images-" + std::to_string(int(method));
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        ioContext::setMessageHook([](const char*) {});
        if (const char* folder = std::getenv("FUZZ_SEEDS")) writeSeeds(folder);
        return true;
    }();
    (void)ready;
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    if (size) memory.write(data, static_cast<std::uint32_t>(size), nullptr);
    memory.openForRead();
    ioBufferedStreamInput in;
    in.attach(&memory);
    vnImage::packetFile::ReadInterface reader(nullptr);
    ImageRegistry registry(true, &reader);
    if (ioReadContext* context = ioCreateReadContext(&in, &registry)) {
        reader.context = context;
        context->readPackets(reader);
        reader.context = nullptr;
        delete context;
    }
    for (const vn::Reference<vnImage::Image>& image : reader.getImages()) checkImage(*image);
    in.close();
    return 0;
}
