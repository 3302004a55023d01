/*
 * Checks that images survive the trip through packet files, and that malformed image data is
 * refused or skipped. writeFile runs a test's body against a write context and hands back the
 * bytes; ImageRead feeds such bytes to a read context and keeps the images found and the final
 * state. ImageRegistry serves both directions, with a null reader for writing and a real one for
 * reading. Where the parcel layout or a damaged file matters, tests write packets by hand or
 * replace the image reader with callbacks. The last test measures the process's memory instead,
 * and so depends on Linux's /proc.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PacketFile/PacketFileSupport.h"
#include "Render/vnImagePackets.h"

namespace {

using packet_test::Bytes;
using packet_test::contents;

// Holds the reader as a plain pointer and does not own it, so whoever passes a reader must keep it
// alive for as long as the registry is used.
class ImageRegistry : public ioPacketRegistry {
public:
    ImageRegistry(bool namedOnly, vnImage::packetFile::ReadInterface* reader,
                  std::vector<std::string> extra = {})
        : ioPacketRegistry(namedOnly), mReader(reader), mExtra(std::move(extra)) {}
    // The image types go in before the extra names, so the extras cannot come between the four
    // image types, whose indices TypesRegisterInOrder expects to be consecutive.
    void registerTypes() override {
        vnImage::registerImagePacketTypes(*this, mReader);
        for (const std::string& n : mExtra) add(new ioPacketType(n.c_str()));
    }

private:
    vnImage::packetFile::ReadInterface* mReader;
    std::vector<std::string> mExtra;
};

// Gives back the whole file that body writes between beginFile and endFile. The output is
// buffered, so the bytes are taken from memory only after the context is deleted and the output
// closed.
Bytes writeFile(ioWriteMethod method, const std::function<void(ioWriteContext&)>& body) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    // No reader is needed to write. The registry is declared before the context that points to it
    // and outlives it.
    ImageRegistry registry(false, nullptr);
    ioWriteContext* context = ioCreateWriteContext(&out, method, &registry);
    context->beginFile();
    body(*context);
    context->endFile();
    delete context;
    out.close();
    return contents(memory);
}

// The registry keeps the address of this object's own reader, so an ImageRead must not be copied
// or moved: the copy's registry would still fill the first object's reader.
struct ImageRead {
    vnImage::packetFile::ReadInterface reader{nullptr};
    ImageRegistry registry{true, &reader};
    // Stays -1 if read() stops before the packets are read, so a later comparison with ioStateGood
    // does not pass by accident.
    std::int32_t state = -1;

    // Returns void because ASSERT_NE needs that. A failed assertion leaves this method only; the
    // calling test carries on and sees no images and a state of -1.
    void read(const Bytes& file) {
        vnOS::MemoryIOStream memory;
        memory.openForWrite();
        memory.write(file.data(), static_cast<std::uint32_t>(file.size()), nullptr);
        memory.openForRead();
        ioBufferedStreamInput in;
        in.attach(&memory);
        ioReadContext* context = ioCreateReadContext(&in, &registry);
        ASSERT_NE(context, nullptr);
        // The reader needs the context while packets arrive. It is cleared again before the
        // context is deleted, so the reader, which lives on for the test's checks, keeps no
        // dangling pointer.
        reader.context = context;
        context->readPackets(reader);
        // Copied now because the context is gone by the time a test looks at it.
        state = context->state();
        reader.context = nullptr;
        delete context;
    }
};

// Fills pixel i with i, i >> 8, 7 * i and 255 - i, each cut to a byte; pixel 300 becomes 44, 1,
// 52, 211. The first two bytes together hold the index, so pixels differ from one another up to
// 65,536 of them, and a misplaced parcel shows up in a comparison.
vn::Reference<vnImage::TypedImage<vnImage::Byte4>> byte4Image(int w, int h) {
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(w, h);
    for (int i = 0; i < w * h; ++i)
        image->pixels()[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                              static_cast<unsigned char>(7 * i), static_cast<unsigned char>(255 - i)};
    return image;
}

TEST(ImagePackets, TypesRegisterInOrder) {
    ImageRegistry registry(false, nullptr);
    registry.prepare();
    const char* names[] = {"vn.st.image", "vn.st.image.parcel", "vn.st.bitmap", "vn.st.bitmap.parcel"};
    // The first index is taken as found, not assumed to be 0; only the order and the absence of
    // gaps are checked.
    const int first = registry.find(names[0])->index();
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(registry.find(names[i]), nullptr) << names[i];
        EXPECT_EQ(registry.find(names[i])->index(), first + i) << names[i];
    }
}

// Every write form; a 3 × 2 image fits one parcel, a 40 × 40 one (6,400
// values) needs seven, the last one short.
TEST(ImagePackets, Byte4ImagesRoundTripPixelForPixel) {
    for (ioWriteMethod method : {ioWriteText, ioWriteBinary, ioWriteTaggedText, ioWriteTaggedBinary}) {
        for (auto [w, h] : {std::pair{3, 2}, std::pair{40, 40}}) {
            auto image = byte4Image(w, h);
            // Only one of the two flags is set, so a writer or reader that swapped them would be
            // noticed.
            image->repeatT = true;
            Bytes file = writeFile(
                method, [&](ioWriteContext& c) { vnImage::packetFile::writeImage(c, image.get()); });
            ImageRead read;
            read.read(file);
            ASSERT_EQ(read.state, ioStateGood) << method;
            ASSERT_EQ(read.reader.getImages().size(), 1u);
            const vnImage::Image& back = *read.reader.getImages()[0];
            EXPECT_EQ(back.getTypeCode(), vnImage::kPixelByte4);
            EXPECT_EQ(back.getWidth(), w);
            EXPECT_EQ(back.getHeight(), h);
            EXPECT_FALSE(back.repeatS);
            EXPECT_TRUE(back.repeatT);
            EXPECT_EQ(std::memcmp(back.rawData(), image->rawData(), std::size_t(w) * h * 4), 0)
                << method << " " << w << "x" << h;
        }
    }
}

TEST(ImagePackets, ParcelsHoldAtMost1024Values) {
    auto image = byte4Image(40, 40);
    std::vector<std::pair<int, int>> parcels;
    // Callbacks stand in for the image reader here, so the parcels can be seen as they lie in the
    // file instead of as a finished image.
    packet_test::Readers readers = {{"vn.st.image", nullptr},
                                    {"vn.st.image.parcel",
                                     [&](ioReadContext& c, std::vector<std::string>&) {
                                         // Fields must be read in the order written: the image's
                                         // reference, the offset, the count, then the values. The
                                         // reference is read just to get past it.
                                         c.readReference();
                                         int offset = c.readInt();
                                         int count = c.readInt();
                                         parcels.push_back({offset, count});
                                         // Leaves the packet without reading its values, which
                                         // this test does not need.
                                         c.cancelPacket();
                                     }},
                                    {"vn.st.bitmap", nullptr},
                                    {"vn.st.bitmap.parcel", nullptr}};
    Bytes file =
        writeFile(ioWriteBinary, [&](ioWriteContext& c) { vnImage::packetFile::writeImage(c, image.get()); });
    packet_test::readPacketFile(file, readers);
    std::vector<std::pair<int, int>> expected;
    // Offsets run 0, 1024, up to 6144, where 6400 - 6144 leaves 256 values for the last parcel.
    for (int offset = 0; offset < 6400; offset += 1024)
        expected.push_back({offset, std::min(1024, 6400 - offset)});
    EXPECT_EQ(parcels, expected);
}

// The older form: kind, size, optional repeat flags, then byte parcels.
TEST(ImagePackets, BitmapPacketStillReads) {
    // Its address, not its value, identifies the bitmap: beginPacket defines the object under it
    // and the parcels refer back to it.
    int marker = 0;
    const unsigned char bytes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                   13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    Bytes file = writeFile(ioWriteTaggedBinary, [&](ioWriteContext& c) {
        c.beginPacket("vn.st.bitmap", &marker);
        // Kind 4, then width 3 and height 2: 24 bytes, as many as the table holds.
        c.writeInt(4);
        c.writeInt(3);
        c.writeInt(2);
        // The repeat flags sit in an array so that a file may leave them out; the second bitmap
        // below does so and must read as not repeating.
        c.beginArray();
        c.writeBool(true);
        c.writeBool(false);
        c.endPacket();
        // Two parcels, 16 bytes at 0 and 8 at 16, cover the 24 bytes. The split falls inside the
        // second row, as parcels need not end with a row.
        for (int offset : {0, 16}) {
            c.beginPacket("vn.st.bitmap.parcel", nullptr);
            c.writeReference(&marker, false);
            c.writeInt(offset);
            c.writeInt(offset ? 8 : 16);
            c.writeUCharArray(bytes + offset, offset ? 8 : 16);
            c.endPacket();
        }
        // An empty flag array, and a kind the reader does not know.
        int other = 0, unknown = 0;
        c.beginPacket("vn.st.bitmap", &other);
        c.writeInt(1);
        c.writeInt(2);
        c.writeInt(2);
        c.beginArray();
        c.endPacket();
        // This bitmap must not appear among the images, and the parcel that refers to it must do
        // no harm, so two images remain of the three defined.
        c.beginPacket("vn.st.bitmap", &unknown);
        c.writeInt(3);
        c.writeInt(2);
        c.writeInt(2);
        c.beginArray();
        c.endPacket();
        c.beginPacket("vn.st.bitmap.parcel", nullptr);
        c.writeReference(&unknown, false);
        c.writeInt(0);
        c.writeInt(4);
        c.writeUCharArray(bytes, 4);
        c.endPacket();
    });
    packet_test::MessageCapture messages;
    ImageRead read;
    read.read(file);
    ASSERT_EQ(read.reader.getImages().size(), 2u);
    const vnImage::Image& image = *read.reader.getImages()[0];
    EXPECT_EQ(image.getTypeCode(), vnImage::kPixelByte4);
    EXPECT_EQ(image.getWidth(), 3);
    EXPECT_TRUE(image.repeatS);
    EXPECT_FALSE(image.repeatT);
    EXPECT_EQ(std::memcmp(image.rawData(), bytes, sizeof bytes), 0);
    const vnImage::Image& grey = *read.reader.getImages()[1];
    EXPECT_EQ(grey.getTypeCode(), vnImage::kPixelByte);
    EXPECT_FALSE(grey.repeatS);
    EXPECT_FALSE(grey.repeatT);
}

// A parcel past the end of its image is skipped, not written beyond it.
TEST(ImagePackets, ParcelOutsideTheImageIsSkipped) {
    auto image = byte4Image(2, 2);
    Bytes file = writeFile(ioWriteBinary, [&](ioWriteContext& c) {
        vnImage::packetFile::writeImage(c, image.get());
        const char junk[8] = {};
        vnImage::ioWriteLargeArray(c, "vn.st.image.parcel", image.get(), 8, junk);  // 8 at 0: fits
        c.beginPacket("vn.st.image.parcel", nullptr);
        c.writeReference(image.get(), false);
        // The image has 2 * 2 * 4 = 16 bytes. This parcel starts inside it but would end at 12 + 8
        // = 20, so checking the offset alone would not catch it.
        c.writeInt(12);
        c.writeInt(8);
        c.writeCharArray(junk, 8);
        c.endPacket();
    });
    packet_test::MessageCapture messages;
    ImageRead read;
    read.read(file);
    ASSERT_EQ(read.reader.getImages().size(), 1u);
    const auto* px = static_cast<const unsigned char*>(read.reader.getImages()[0]->rawData());
    EXPECT_EQ(px[0], 0);                      // overwritten by the fitting parcel
    // Pixel 3 starts at byte 12 and its red is 3, while the parcel carries zeros, so even a
    // partial copy of the parcel would show here.
    EXPECT_EQ(px[12], image->pixels()[3].r);  // the bad parcel left it
    EXPECT_EQ(messages.lines.size(), 1u);
}

TEST(ImagePackets, HeldBytesCountPixelsPlus32) {
    // 15 pixels of 4 bytes make 60, and with the fixed 32 the result is 92. The cast makes the
    // call go through the base class, as for an image whose pixel type is not known.
    auto image = byte4Image(5, 3);
    EXPECT_EQ(heldBytes(static_cast<const vnImage::Image&>(*image)), 5 * 3 * 4 + 32);
}

}  // namespace

namespace {

// An image of a stored type whose values are small exact numbers, so every
// write form (text ones included) carries them unchanged.
vn::Reference<vnImage::Image> sampleImage(unsigned int code, int w, int h) {
    vn::Reference<vnImage::Image> image = vnImage::createImage(code);
    image->resize(w, h);
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * std::size_t(image->sizeofPixel());
    unsigned char* raw = static_cast<unsigned char*>(image->rawData());
    // The pattern wraps at 256 and stays in place for the types that neither branch below
    // overwrites.
    for (std::size_t i = 0; i < bytes; ++i) raw[i] = static_cast<unsigned char>(i * 7);
    if (code == vnImage::kPixelHalf4) {
        auto* halves = static_cast<unsigned short*>(image->rawData());
        // Counts up from -3 in steps of 0.5. A half holds such steps exactly below 1024, and the
        // largest image made here, 32 × 16 with 2048 values, ends at 2047 * 0.5 - 3 = 1020.5.
        for (std::size_t i = 0; i < bytes / 2; ++i) halves[i] = vnImage::half::convert(float(i) * 0.5f - 3);
    }
    // Relies on the order of the type codes: whatever is stored from kPixelFloat upwards is taken
    // to consist of 4-byte floats. A stored type of another kind added in that range would need
    // its own branch.
    if (code >= vnImage::kPixelFloat) {
        auto* floats = static_cast<float*>(image->rawData());
        for (std::size_t i = 0; i < bytes / 4; ++i) floats[i] = float(i) * 0.25f - 5;
    }
    return image;
}

}  // namespace

TEST(ImagePackets, EveryStoredPixelTypeRoundTripsInEveryForm) {
    for (ioWriteMethod method : {ioWriteText, ioWriteBinary, ioWriteTaggedText, ioWriteTaggedBinary})
        for (unsigned int code = 0; code <= vnImage::kLastStoredPixelType; ++code) {
            SCOPED_TRACE(testing::Message() << "method " << method << " code " << code);
            vn::Reference<vnImage::Image> image = sampleImage(code, 17, 9);
            // Codes 0 to 3 already give the four combinations of the flags: both, neither, the
            // first alone, the second alone.
            image->setRepeat(code % 2 == 0, code % 3 == 0);
            Bytes file = writeFile(
                method, [&](ioWriteContext& c) { vnImage::packetFile::writeImage(c, image.get()); });
            ImageRead read;
            read.read(file);
            ASSERT_EQ(read.state, ioStateGood);
            ASSERT_EQ(read.reader.getImages().size(), 1u);
            const vnImage::Image& back = *read.reader.getImages()[0];
            EXPECT_EQ(back.getTypeCode(), code);
            EXPECT_EQ(back.getWidth(), 17);
            EXPECT_EQ(back.getHeight(), 9);
            EXPECT_EQ(back.repeatS, image->repeatS);
            EXPECT_EQ(back.repeatT, image->repeatT);
            EXPECT_EQ(
                std::memcmp(back.rawData(), image->rawData(), std::size_t(17 * 9 * image->sizeofPixel())), 0);
        }
}

TEST(ImagePackets, ParcelsFollowTheElementTypeOfThePixels) {
    struct Case {
        unsigned int code;
        int w, h;
        std::vector<std::pair<int, int>> parcels;  // offset, count
    };
    // The limit counts values, not bytes: 16 × 16 half pixels are 1024 values in 2048 bytes and
    // still fit one parcel. An empty image has no parcels, yet its image packet is written and it
    // reads back as an image.
    const Case cases[] = {
        {vnImage::kPixelByte4, 32, 32, {{0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}}},
        {vnImage::kPixelHalf4, 16, 16, {{0, 1024}}},
        {vnImage::kPixelHalf4, 32, 16, {{0, 1024}, {1024, 1024}}},
        {vnImage::kPixelFloat3, 10, 10, {{0, 300}}},
        {vnImage::kPixelInt4, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " " << c.w << "x" << c.h);
        std::vector<std::pair<int, int>> parcels;
        int images = 0;
        packet_test::Readers readers = {{"vn.st.image",
                                         [&](ioReadContext& r, std::vector<std::string>&) {
                                             ++images;
                                             r.cancelPacket();
                                         }},
                                        {"vn.st.image.parcel",
                                         [&](ioReadContext& r, std::vector<std::string>&) {
                                             // The reference comes before the offset and must be
                                             // consumed first.
                                             r.readReference();
                                             const int offset = r.readInt();
                                             parcels.push_back({offset, r.readInt()});
                                             r.cancelPacket();
                                         }},
                                        {"vn.st.bitmap", nullptr},
                                        {"vn.st.bitmap.parcel", nullptr}};
        vn::Reference<vnImage::Image> image = sampleImage(c.code, c.w, c.h);
        Bytes file = writeFile(ioWriteTaggedBinary,
                               [&](ioWriteContext& w) { vnImage::packetFile::writeImage(w, image.get()); });
        packet_test::readPacketFile(file, readers);
        EXPECT_EQ(images, 1);
        EXPECT_EQ(parcels, c.parcels);
        // The same bytes then go through the real reader, so the layout just checked is also known
        // to be readable.
        ImageRead read;
        read.read(file);
        ASSERT_EQ(read.reader.getImages().size(), 1u);
        EXPECT_EQ(read.reader.getImages()[0]->getTypeCode(), c.code);
    }
}

// Sizes that cannot be held define a null image (nothing allocated, so ASan
// would see a wild write); parcels without an image, or too long, are
// skipped with one line each.
TEST(ImagePackets, BadSizesAndParcelsAreRefusedOrSkipped) {
    // These serve as object identities through their addresses. No packet defines orphan, so its
    // parcel refers to an object the reader has never met.
    int negative = 0, huge = 0, bitmap = 0, orphan = 0;
    auto image = byte4Image(4, 4);
    const char values[2000] = {};
    Bytes file = writeFile(ioWriteBinary, [&](ioWriteContext& c) {
        // The two forms share code, width and height but end differently: the newer one has two
        // plain flags, the older an array, left empty here.
        auto header = [&](const char* type, void* object, int code, int w, int h) {
            c.beginPacket(type, object);
            c.writeInt(code);
            c.writeInt(w);
            c.writeInt(h);
            if (std::string(type) == "vn.st.image") {
                c.writeBool(false);
                c.writeBool(false);
            } else {
                c.beginArray();
            }
            c.endPacket();
        };
        // Takes its values from the 2000 zeros above, so count must not exceed 2000. The older
        // form stores unsigned characters, hence the cast.
        auto parcel = [&](const char* type, void* object, int offset, int count) {
            c.beginPacket(type, nullptr);
            c.writeReference(object, false);
            c.writeInt(offset);
            c.writeInt(count);
            if (std::string(type) == "vn.st.image.parcel")
                c.writeCharArray(values, count);
            else
                c.writeUCharArray(reinterpret_cast<const unsigned char*>(values), count);
            c.endPacket();
        };
        header("vn.st.image", &negative, vnImage::kPixelByte4, -4, 4);
        parcel("vn.st.image.parcel", &negative, 0, 16);
        header("vn.st.image", &huge, vnImage::kPixelFloat4, 20000, 20000);  // 6.4 GB
        parcel("vn.st.image.parcel", &huge, 0, 1024);
        // 3.6 GB is too much for a signed 32-bit size but would fit an unsigned one, whereas the
        // 6.4 GB above fits neither.
        header("vn.st.bitmap", &bitmap, 4, 30000, 30000);  // 3.6 GB
        parcel("vn.st.bitmap.parcel", &bitmap, 0, 1024);
        vnImage::packetFile::writeImage(c, image.get());
        parcel("vn.st.image.parcel", image.get(), 0, 2000);  // overlong: 64 bytes fit
        parcel("vn.st.image.parcel", &orphan, 0, 4);         // never defined
    });
    packet_test::MessageCapture messages;
    ImageRead read;
    read.read(file);
    ASSERT_EQ(read.reader.getImages().size(), 1u);
    // The overlong parcel holds zeros, so had its first 64 bytes been copied, the alpha of pixel 0
    // would be 0 and not 255. It must be dropped whole.
    EXPECT_EQ(std::memcmp(read.reader.getImages()[0]->rawData(), image->rawData(), 64), 0);
    // Three refused sizes, then five skipped parcels.
    EXPECT_EQ(messages.lines.size(), 3u + 5u);
}

TEST(ImagePackets, TwoFloatImagesStayInMemory) {
    vn::Reference<vnImage::Image> image = vnImage::createImage(vnImage::kPixelFloat2);
    image->resize(2, 2);
    packet_test::MessageCapture messages;
    Bytes file =
        writeFile(ioWriteBinary, [&](ioWriteContext& c) { vnImage::packetFile::writeImage(c, image.get()); });
    // Counted before the read starts, so the one message comes from writing. The file itself is
    // still complete enough to be read and holds no image.
    EXPECT_EQ(messages.lines.size(), 1u);
    ImageRead read;
    read.read(file);
    EXPECT_TRUE(read.reader.getImages().empty());
}

namespace {

// The process's resident memory and its peak since the peak was last reset,
// in kB.
long residentKb(const char* field) {
    // Looks for the line that starts with field and converts what follows: stol passes over the
    // blanks and stops at the unit. The field must include its colon. The result is -1 if the file
    // or the line is not there.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

}  // namespace

// Issue 180: a text packet file of 10,740 image definitions, each numbered
// in another chunk of about a thousand numbers of the reference map, made
// every chunk: 529 MB for a file of 283 kB. The map makes a record for each
// number read; the read's peak stays within a few MB of where it began.
TEST(ImagePackets, ImagesNumberedFarApartCostMemoryForWhatIsRead) {
    // The file's header (its lines up to the packet types' "@"), then the
    // images, 1 × 1 bytes, numbered 1562 apart.
    const Bytes one = writeFile(
        ioWriteText, [](ioWriteContext& c) { vnImage::packetFile::writeImage(c, byte4Image(1, 1).get()); });
    std::string text(one.begin(), one.end());
    // The header ends at the second line holding just "@", so the search starts again one
    // character after the first match.
    const std::size_t types = text.find("\n@\n", text.find("\n@\n") + 1);
    ASSERT_NE(types, std::string::npos);
    // Keeps the three characters of the match itself, so the images appended next start on a fresh
    // line.
    text.resize(types + 3);
    // Numbers run 1, 1563, 3125 and so on up to 1 + 1562 * 10,739 = 16,774,319. No parcels follow,
    // so each image is defined by its header alone.
    for (int i = 0; i < 10'740; ++i)
        text += "{ 2 1 " + std::to_string(1 + 1562 * i) + " " + std::to_string(vnImage::kPixelByte) +
                " 1 1 0 0 }\n";
    text += "{ 1 0 }\n";
    ASSERT_LT(text.size(), 300'000u);

    // The stream is a temporary, destroyed at the end of this statement, which flushes the write
    // before the memory is measured on the next line.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    // Taken after the text is built, so the text itself is not counted as part of what the read
    // costs.
    const long before = residentKb("VmRSS:");
    ImageRead read;
    read.read(Bytes(text.begin(), text.end()));
    EXPECT_EQ(read.reader.getImages().size(), 10'740u);
    const long peak = residentKb("VmHWM:");
    // Turns the -1 that residentKb returns without a usable /proc into a failure, instead of
    // comparing against a meaningless start.
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 64 * 1024) << "kB more at the read's peak";
}
