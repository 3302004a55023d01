/*
 * Checks how akPF::Header is filled, written and read back. Some tests fill a header with init and
 * send what write produced through readHeader; others build the bytes by hand with Layout, so that
 * one field at a time can be broken. readHeader's streams are gone before the getters are called,
 * so a header cannot depend on them for its data. After a failed init or read the header has to be
 * invalid, whatever it held before.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"

using namespace document_test;
using packet_test::hex;
using packet_test::text;
using packet_test::toHex;

namespace {

// Appends the high byte first: 0x12345678 becomes 12 34 56 78.
void putWord(Bytes& b, std::uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(w >> shift));
}

// A header laid out by hand: count N with n thumbnail bytes actually
// present, the name's count and bytes, the versions and the flags; `cut`
// drops bytes from the end.
struct Layout {
    // This is what the file claims, while present is what it holds. They are separate so that a
    // case can make them disagree.
    std::uint32_t count = 3;
    std::size_t present = 3;
    std::uint32_t nameCount = 4;
    std::string name = "Pyxo";
    int version[3] = {0, 5, 0};
    unsigned char flags[2] = {1, 1};
    std::size_t cut = 0;

    Bytes bytes() const {
        // Sixteen signature bytes, then the save time in eight bytes, high byte first: 65 53 F1 00
        // is 1700000000.
        Bytes b = hex("CC 7D 4E 1F F8 0D 42 1F BE 9B 21 A3 7E 5A 00 02  00 00 00 00 65 53 F1 00");
        putWord(b, count);
        for (std::size_t i = 0; i < present; ++i) b.push_back(static_cast<unsigned char>(0xA0 + i));
        putWord(b, nameCount);
        b.insert(b.end(), name.begin(), name.end());
        for (int v : version) putWord(b, static_cast<std::uint32_t>(v));
        b.push_back(flags[0]);
        b.push_back(flags[1]);
        // cut must not exceed the size, or the unsigned subtraction wraps round. The default
        // layout has 53 bytes: 46 fixed, 3 of thumbnail and 4 of name.
        b.resize(b.size() - cut);
        return b;
    }
};

bool readHeader(const Bytes& bytes, akPF::Header& header) {
    vnOS::MemoryIOStream memory;
    packet_test::fill(memory, bytes);
    ioBufferedStreamInput in;
    in.attach(&memory);
    return header.read(in);
}

}  // namespace

TEST(DocumentHeader, InitWriteReadRoundTrip) {
    Services services;
    akPF::Header written;
    ASSERT_TRUE(written.init(image(64, 64)));
    Bytes bytes = writeToMemory([&](ioBufferedStreamOutput& out) { EXPECT_TRUE(written.write(out)); });
    // The fixed 46 bytes are 16 of signature, 8 of save time, 4 for each of the two counts, 12 of
    // versions and 2 flags. The encoded thumbnail adds 1500 and the name 12.
    EXPECT_EQ(bytes.size(), 46u + 1500u + 12u);

    akPF::Header read;
    ASSERT_TRUE(readHeader(bytes, read));
    EXPECT_TRUE(read.isValid());
    EXPECT_EQ(read.signature(), written.signature());
    EXPECT_EQ(read.signature(), akPF::Header::documentSignature());
    EXPECT_EQ(read.saveTime(), Services::kSaveTime);
    EXPECT_EQ(Bytes(read.thumbnailData().begin(), read.thumbnailData().end()), FakeImageIO::encoding());
    EXPECT_STREQ(read.projectName().c_str(), "Project Pyxo");
    EXPECT_EQ(read.versionMajor(), 0);
    EXPECT_EQ(read.versionMinor(), 5);
    EXPECT_EQ(read.versionPatch(), 0);
    EXPECT_TRUE(read.isCompressed());
    EXPECT_TRUE(read.isChecksummed());
    EXPECT_STREQ(akPF::documentExtension().c_str(), "plyx");
}

TEST(DocumentHeader, AnyFlippedSignatureBitIsRejected) {
    const Bytes good = Layout().bytes();
    akPF::Header header;
    // Leaves the header filled, so the first pass of the loop also shows that a failed read clears
    // what an earlier one stored.
    ASSERT_TRUE(readHeader(good, header));
    for (int bit = 0; bit < 128; ++bit) {
        Bytes bad = good;
        // Bit 13, for example, is byte 1 with mask 0x20, which turns 7D into 5D.
        bad[static_cast<std::size_t>(bit / 8)] ^= static_cast<unsigned char>(1 << (bit % 8));
        EXPECT_FALSE(readHeader(bad, header)) << bit;
        EXPECT_FALSE(header.isValid());
        EXPECT_TRUE(header.signature().isNull()) << bit;
    }
}

TEST(DocumentHeader, ReadAcceptsAndRejectsByTheLayout) {
    // change edits a default Layout, so a case states only how it differs from a readable header.
    struct Case {
        const char* name;
        std::function<void(Layout&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"as laid out", [](Layout&) {}, true},
        {"thumbnail count 0", [](Layout& l) { l.count = 0, l.present = 0; }, false},
        {"thumbnail count above the cap", [](Layout& l) { l.count = akPF::Header::kMaxThumbnailBytes + 1; },
         false},
        {"thumbnail count 0xFFFFFFFF", [](Layout& l) { l.count = 0xFFFFFFFFu; }, false},
        {"thumbnail count at the cap, in a short file",
         [](Layout& l) { l.count = akPF::Header::kMaxThumbnailBytes; }, false},
        {"thumbnail shorter than its count", [](Layout& l) { l.count = 1000, l.present = 10, l.cut = 0; },
         false},
        {"name length 0", [](Layout& l) { l.nameCount = 0, l.name = ""; }, false},
        {"name length 1", [](Layout& l) { l.nameCount = 1, l.name = std::string(1, 'P'); }, true},
        {"name length 127", [](Layout& l) { l.nameCount = 127, l.name = std::string(127, 'n'); }, true},
        {"name length 128", [](Layout& l) { l.nameCount = 128, l.name = std::string(128, 'n'); }, false},
        {"other version numbers", [](Layout& l) { l.version[0] = 3, l.version[1] = -1, l.version[2] = 4; },
         true},
        {"ends inside the versions", [](Layout& l) { l.cut = 2 + 6; }, false},
        {"ends before the last flag", [](Layout& l) { l.cut = 1; }, false},
    };
    // Layout and header are new for each case, so no change carries over. With cut at 8, both
    // flags and the last 6 of the 12 version bytes are gone, which leaves half of the second
    // number.
    for (const Case& c : cases) {
        Layout layout;
        c.change(layout);
        akPF::Header header;
        EXPECT_EQ(readHeader(layout.bytes(), header), c.valid) << c.name;
        EXPECT_EQ(header.isValid(), c.valid) << c.name;
    }
}

TEST(DocumentHeader, ReadTakesNameVersionsAndFlagsAsStored) {
    Layout layout;
    layout.nameCount = 6;
    // The explicit length keeps the bytes after the zero. Without it the string would stop at Ab,
    // and the count of 6 would take in four bytes of the first version.
    layout.name = std::string("Ab\0cd!", 6);
    // These need the sign and more than 16 bits: -2 is stored as FF FF FF FE, and 65536 would
    // become 0 if cut to 16 bits.
    layout.version[0] = 7, layout.version[1] = -2, layout.version[2] = 65536;
    layout.flags[0] = 2, layout.flags[1] = 0;
    akPF::Header header;
    ASSERT_TRUE(readHeader(layout.bytes(), header));
    EXPECT_STREQ(header.projectName().c_str(), "Ab");  // a zero byte ends the name
    EXPECT_EQ(header.versionMajor(), 7);
    EXPECT_EQ(header.versionMinor(), -2);
    EXPECT_EQ(header.versionPatch(), 65536);
    EXPECT_TRUE(header.isCompressed());  // any non-zero byte is on
    EXPECT_FALSE(header.isChecksummed());
    EXPECT_EQ(header.saveTime(), 1700000000);
    EXPECT_EQ(toHex(Bytes(header.thumbnailData().begin(), header.thumbnailData().end())), "A0 A1 A2");
}

TEST(DocumentHeader, InitAcceptsOnlyFourBytePixelsUpTo1024) {
    Services services;
    struct Case {
        const char* name;
        vn::Reference<vnImage::Image> image;
        bool valid;
    };
    const Case cases[] = {
        {"64 by 64", image(64, 64), true},
        {"1024 by 1024", image(1024, 1024), true},
        {"1025 by 10", image(1025, 10), false},
        {"10 by 1025", image(10, 1025), false},
        {"single-byte pixels", image(64, 64, vnImage::kPixelByte), false},
        {"no image", vn::Reference<vnImage::Image>(), false},
    };
    for (const Case& c : cases) {
        akPF::Header header;
        ASSERT_TRUE(header.init(image(8, 8)));  // an earlier fill is reset either way
        // A refused image must leave nothing of the 8 by 8 fill behind, so the checks below expect
        // a null signature and a save time of 0.
        EXPECT_EQ(header.init(c.image), c.valid) << c.name;
        EXPECT_EQ(header.isValid(), c.valid) << c.name;
        EXPECT_EQ(header.isCompressed(), c.valid) << c.name;
        EXPECT_EQ(header.signature().isNull(), !c.valid) << c.name;
        EXPECT_EQ(header.saveTime(), c.valid ? Services::kSaveTime : 0) << c.name;
    }
}

TEST(DocumentHeader, InitMayBeGivenItsOwnThumbnail) {
    Services services;
    akPF::Header header;
    ASSERT_TRUE(header.init(image(32, 32)));
    vn::Reference<vnImage::Image> held = header.thumbnail();
    held = nullptr;  // the header's reference is now the only one
    // init resets earlier contents, so it has to take hold of its argument before it lets the old
    // image go; otherwise the image could be destroyed while still needed.
    EXPECT_TRUE(header.init(header.thumbnail()));
    EXPECT_EQ(header.thumbnail()->getWidth(), 32);
}

TEST(DocumentHeader, WriteRefusesAHeaderThatReadWouldReject) {
    Services services;
    akPF::Header empty;
    Bytes written = writeToMemory([&](ioBufferedStreamOutput& out) { EXPECT_FALSE(empty.write(out)); });
    EXPECT_TRUE(written.empty());

    // init still succeeds when the encoder yields no bytes, but read rejects a thumbnail count of
    // 0, so write has to refuse before it puts out a single byte.
    services.images.emptyEncoding = true;
    akPF::Header noThumbnail;
    EXPECT_TRUE(noThumbnail.init(image(64, 64)));
    written = writeToMemory([&](ioBufferedStreamOutput& out) { EXPECT_FALSE(noThumbnail.write(out)); });
    EXPECT_TRUE(written.empty());
}

TEST(DocumentHeader, ThumbnailIsDecodedAtMostOnce) {
    Services services;
    akPF::Header filled;
    ASSERT_TRUE(filled.init(image(64, 64)));
    EXPECT_EQ(filled.thumbnail()->getWidth(), 64);
    EXPECT_EQ(services.images.decodes, 0);  // init keeps the image it was given

    Bytes bytes = writeToMemory([&](ioBufferedStreamOutput& out) { filled.write(out); });
    akPF::Header read;
    ASSERT_TRUE(readHeader(bytes, read));
    EXPECT_EQ(services.images.decodes, 0);  // reading decodes nothing
    // The first call decodes and keeps the image; the second returns the same object, so the
    // counter stops at 1.
    vn::Reference<vnImage::Image> first = read.thumbnail();
    vn::Reference<vnImage::Image> second = read.thumbnail();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(services.images.decodes, 1);

    akPF::Header undecodable;
    // The bytes A0 A1 A2 do not decode. The failure is remembered too, so two calls raise the
    // counter only from 1 to 2. The empty header further down has nothing to decode and leaves it
    // there.
    ASSERT_TRUE(readHeader(Layout().bytes(), undecodable));
    EXPECT_FALSE(undecodable.thumbnail());
    EXPECT_FALSE(undecodable.thumbnail());
    EXPECT_EQ(services.images.decodes, 2);

    akPF::Header none;
    EXPECT_FALSE(none.thumbnail());
    EXPECT_EQ(services.images.decodes, 2);
}
