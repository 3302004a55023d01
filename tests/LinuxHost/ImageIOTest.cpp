/*
 * Tests the host's image reading and writing, its choice of folders and the thumbnail in a
 * document's header. Images are encoded to PNG in memory, decoded again and compared byte by byte,
 * and an outside tool and a second reader check the same bytes. Folder tests set environment
 * variables for a scope and build the image object inside it. Files are written to a scratch
 * folder that is removed when its owner goes out of scope.
 */
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "PacketFile/akPFHeader.h"
#include "support/png_picture.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

// Opaque pixels, so the premultiplied form is the straight one.
vn::Reference<vnImage::Image> pattern(int width, int height) {
    // The typed pointer is for writing pixels; result holds the reference that keeps the image
    // alive.
    auto* image = new vnImage::TypedImage<vnImage::Byte4>;
    vn::Reference<vnImage::Image> result(image);
    image->resize(width, height);
    // Red and green wrap at 256: pixel 100 gets 300 - 256 = 44, 700 - 512 = 188 and 255 - 100 =
    // 155. Up to 256 pixels no two are alike, so a flipped or shifted image cannot pass as equal.
    for (int i = 0; i < width * height; ++i)
        image->pixels()[i] = {static_cast<unsigned char>(i * 3), static_cast<unsigned char>(i * 7),
                              static_cast<unsigned char>(255 - i), 255};
    return result;
}

bool samePixels(const vnImage::Image& a, const vnImage::Image& b) {
    // Sizes and types are compared first, so memcmp runs only over buffers of equal length. The
    // factor 4 is the size of a Byte4 pixel, the type compared here.
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
           a.getTypeCode() == b.getTypeCode() &&
           std::memcmp(a.rawData(), b.rawData(), std::size_t(a.getWidth()) * a.getHeight() * 4) == 0;
}

struct Folder {
    std::string path;
    Folder() {
        path = (fs::temp_directory_path() / "imageio-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so path holds the real name afterwards.
        if (!mkdtemp(path.data())) ADD_FAILURE() << "no folder";
    }
    ~Folder() {
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not let out.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

using Environment = testenv::ScopedEnv;

std::string str(const vnString::IString& s) { return s.asCString(); }

}  // namespace

TEST(HostImageIO, PNGBytesAndFilesRoundTripAndAnOutsideCheckerAcceptsThem) {
    akHost::akImageIO io;
    const vn::Reference<vnImage::Image> image = pattern(7, 5);
    unsigned char* bytes = nullptr;
    int size = 0;
    io.writeImageToMemory(image, bytes, size);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(size, 8);
    const std::string png(reinterpret_cast<char*>(bytes), std::size_t(size));
    const vn::Reference<vnImage::Image> back = io.readImageFromMemory(bytes, size);
    // The caller owns the encoded bytes and frees them with delete[]. They were copied into png
    // above, and back is compared after this, so it must hold pixels of its own.
    delete[] bytes;
    ASSERT_TRUE(back);
    EXPECT_TRUE(samePixels(*image, *back));

    Folder folder;
    const std::string file = folder.path + "/picture.png";
    std::ofstream(file, std::ios::binary) << png;
    // Needs pngcheck on the path; its exit status is 0 when it accepts the file.
    EXPECT_EQ(std::system(("pngcheck -q " + file + " > /dev/null").c_str()), 0);
    // An outside reader sees the image's last row (its top) first.
    testpng::Picture outside;
    ASSERT_TRUE(testpng::readPicture(file, outside));
    ASSERT_EQ(outside.width, 7);
    ASSERT_EQ(outside.height, 5);
    const auto* pixels = static_cast<const unsigned char*>(image->rawData());
    // Row 0 of the outside picture is compared with row 4 of the image, which starts at byte 4 * 7
    // * 4 = 112; each row is 28 bytes.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(std::memcmp(outside.at(0, row), pixels + std::size_t(4 - row) * 7 * 4, 7 * 4), 0) << row;
    const vn::Reference<vnImage::Image> read = io.readImage(vnString::IString(file.c_str()));
    ASSERT_TRUE(read);
    EXPECT_TRUE(samePixels(*image, *read));

    // Bytes that are no PNG and a missing file give an image of no pixels,
    // never nothing; an empty image encodes to nothing.
    const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // The junk begins with the first four bytes of a PNG signature but is shorter than the full
    // eight, so a check of those four alone would let it through.
    const std::string junkFile = folder.path + "/junk.png";
    std::ofstream(junkFile, std::ios::binary).write(reinterpret_cast<const char*>(junk), sizeof junk);
    for (const vn::Reference<vnImage::Image>& none :
         {io.readImageFromMemory(junk, int(sizeof junk)), io.readImageFromMemory(nullptr, 0),
          io.readImage(vnString::IString((folder.path + "/absent.png").c_str())),
          io.readImage(vnString::IString(junkFile.c_str()))}) {
        ASSERT_TRUE(none);
        EXPECT_EQ(none->getWidth(), 0);
        EXPECT_EQ(none->getHeight(), 0);
        EXPECT_EQ(none->rawData(), nullptr);
    }
    // bytes and size still hold values from the first encoding, so the checks below show that the
    // call resets both.
    io.writeImageToMemory(vn::Reference<vnImage::Image>(), bytes, size);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0);
}

TEST(HostImageIO, FoldersComeFromTheEnvironment) {
    Folder folder;
    const std::string home = folder.path + "/home", data = folder.path + "/data";
    // Creates home as well, which the first case then uses as an existing TMPDIR.
    fs::create_directories(home + "/Documents");
    struct Case {
        const char* xdg;  // relative to the folder; null unset, "" a relative (ignored) value
        const char* tmp;
        std::string support, temporary;
    };
    // In turn: both variables usable; both unset; a relative XDG_DATA_HOME and a TMPDIR naming a
    // folder that does not exist. The last two must fall back to the same folders, under HOME and
    // /tmp.
    const Case cases[] = {
        {"data", "home", data + "/viewer", home},
        {nullptr, nullptr, home + "/.local/share/viewer", "/tmp"},
        {"", "missing", home + "/.local/share/viewer", "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.support);
        // A null xdg also ends up as "relative/data" here, but the variable is then unset below
        // and the string goes unused.
        const std::string xdg = c.xdg && *c.xdg ? folder.path + "/" + c.xdg : "relative/data";
        const std::string tmp = c.tmp ? folder.path + "/" + c.tmp : std::string();
        Environment h("HOME", home.c_str());
        Environment x("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
        Environment t("TMPDIR", c.tmp ? tmp.c_str() : nullptr);
        akHost::akImageIO io("viewer");
        EXPECT_EQ(str(io.getApplicationSupportFolder()), c.support);
        // Nothing in the test makes this folder; the look-up above did.
        EXPECT_TRUE(fs::is_directory(c.support));
        EXPECT_EQ(str(io.getLibraryFolder()), c.support);
        EXPECT_EQ(str(io.getTemporaryFolder()), c.temporary);
        EXPECT_EQ(str(io.getDocumentsFolder()), home + "/Documents");
    }
    // With neither variable set there is nothing to build a path from, and the answer is an empty
    // string, not a relative path.
    Environment h("HOME", nullptr);
    Environment x("XDG_DATA_HOME", nullptr);
    akHost::akImageIO io("viewer");
    EXPECT_EQ(str(io.getDocumentsFolder()), "");
    EXPECT_EQ(str(io.getApplicationSupportFolder()), "");
}

TEST(HostImageIO, TheSupportFolderIsMadeByTheFirstLookUpAndFoundByTheNext) {
    Folder folder;
    const std::string support = folder.path + "/data/viewer";
    Environment x("XDG_DATA_HOME", (folder.path + "/data").c_str());
    akHost::akImageIO io("viewer");
    // Constructing the object must not create the folder; only asking for it does.
    ASSERT_FALSE(fs::exists(support));
    EXPECT_EQ(str(io.getApplicationSupportFolder()), support);
    EXPECT_TRUE(fs::is_directory(support));
    EXPECT_EQ(str(io.getApplicationSupportFolder()), support);
    EXPECT_EQ(str(io.getLibraryFolder()), support);
}

// Only a lower-case "exr" goes to the EXR reader: the same bytes under any
// other spelling take the PNG way and do not decode there.
TEST(HostImageIO, TheExtensionExrChoosesTheEXRReaderExactly) {
    Folder folder;
    // Both corners belong to the window, so it is 4 pixels wide and 2 high, matching the 8 pixels
    // below.
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(3, 1));
    const std::vector<Imf::Rgba> pixels(8, Imf::Rgba(0.25f, 0.5f, 0.75f, 1.0f));
    {
        // The inner scope closes the file before it is copied, so the copies are complete.
        Imf::RgbaOutputFile file((folder.path + "/x.exr").c_str(), window, window, Imf::WRITE_RGBA);
        // Strides count pixels: 1 to the next in a row, 4 to the next row.
        file.setFrameBuffer(pixels.data(), 1, 4);
        file.writePixels(2);
    }
    fs::copy_file(folder.path + "/x.exr", folder.path + "/x.EXR");
    fs::copy_file(folder.path + "/x.exr", folder.path + "/x.Exr");
    struct Case {
        const char* name;
        unsigned type;
        int width, height;
    };
    // The EXR reader gives three floats per pixel, without the alpha that was written. The other
    // two spellings end in the empty Byte4 image of a failed PNG read.
    const Case cases[] = {
        {"x.exr", vnImage::kPixelFloat3, 4, 2},
        {"x.EXR", vnImage::kPixelByte4, 0, 0},
        {"x.Exr", vnImage::kPixelByte4, 0, 0},
    };
    akHost::akImageIO io;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vn::Reference<vnImage::Image> image =
            io.readImage(vnString::IString((folder.path + "/" + c.name).c_str()));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getTypeCode(), c.type);
        EXPECT_EQ(image->getWidth(), c.width);
        EXPECT_EQ(image->getHeight(), c.height);
    }
}

TEST(HostImageIO, ADocumentHeaderCarriesAPNGThumbnail) {
    akHost::akImageIO io;
    // The session is handed a pointer to io, which is declared first and so outlives it.
    akHost::Session session(&io);
    Folder folder;
    akPF::Header header;
    ASSERT_TRUE(header.init(pattern(16, 16)));
    const vnString::IString path((folder.path + "/doc.plyx").c_str());
    ASSERT_TRUE(akDMD::writeDocument(session.document(), header, path));
    // A fresh header, so the thumbnail compared below can only have come from the file.
    akPF::Header read;
    ASSERT_TRUE(akDMD::readDocumentHeader(read, path));
    const vn::Reference<vnImage::Image> thumbnail = read.thumbnail();
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(samePixels(*pattern(16, 16), *thumbnail));
}
