/*
 * Checks how materials of different kinds sort, which image keys they hold, how building a bump
 * map is charged to the cache, and which colours a Ramp writes into its rows. Images are reached
 * through keys: access() yields the resource, and the resource yields the image. The Ramp tests go
 * through rampRows, which copies the pixels out, and expectRow, which compares one of them. Each
 * test that makes keys holds its own TempCache, so no cached image carries over to the next.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnOSMessageLog.h"
#include "Graphics/akMATRamp.h"
#include "GraphicsTestSupport.h"
#include "Support/akCallInfo.h"

namespace {

using akMAT::Color;
using akMAT::Material;

// The order is part of the test: the position in this list must equal the value of kind(). A new
// kind has to be inserted at its own place.
std::vector<vn::Reference<Material>> oneOfEachKind() {
    return {new akMAT::Blinn(false),     new akMAT::Ceramic,        new akMAT::Fab,
            new akMAT::Flat(true),       new akMAT::Lambert,        new akMAT::Layered,
            new akMAT::PlanarProjection, new akMAT::Texture(false), new akMAT::Toon,
            new akMAT::WhiteWash};
}

TEST(Material, KindsSortInDeclarationOrderBothWays) {
    const std::vector<vn::Reference<Material>> kinds = oneOfEachKind();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(int(kinds[i]->kind()), int(i));
        EXPECT_FALSE(Material::less(*kinds[i], *kinds[i]));
        for (std::size_t j = 0; j < kinds.size(); ++j) {
            if (i == j) continue;
            EXPECT_EQ(Material::less(*kinds[i], *kinds[j]), i < j) << i << " " << j;
            // Exactly one of the two directions may be true, as sorted containers need.
            EXPECT_NE(Material::less(*kinds[i], *kinds[j]), Material::less(*kinds[j], *kinds[i]));
        }
    }
    // Within a kind: by address, and a later object of an earlier kind still comes first.
    akMAT::Toon a, b;
    EXPECT_NE(Material::less(a, b), Material::less(b, a));
    EXPECT_TRUE(Material::less(*kinds[0], a));
}

TEST(Material, TextureKeepsItsKeyAndTheOtherKindsTheirDefaults) {
    graphics_test::TempCache cache;
    akRES::ImageKey key =
        graphics_test::uniqueKey(graphics_test::byte4Image(1, 1, [](int, int) { return vnImage::Byte4{}; }));
    akMAT::Texture texture(key, true);
    // Equal shims mean that both keys stand for the same resource.
    EXPECT_EQ(texture.getImageKey().shim(), key.shim());
    EXPECT_TRUE(texture.transparent);
    EXPECT_FALSE(akMAT::Texture(false).getImageKey());
    EXPECT_FALSE(akMAT::Flat(false).transparent);
    EXPECT_EQ(akMAT::Ceramic().getMatrices()[2].m[3][3], 1.0);
    EXPECT_EQ(akMAT::Fab().getVectors()[1].z, 0.0);
    EXPECT_EQ(akMAT::Lambert(Color{1, 0, 0, 1}).color.r, 1.0f);
}

// Message channel 0 in a file for the capture's life.
class ConsoleCapture {
public:
    ConsoleCapture() : mPath(makePath()) {
        vnOS::MessageLog::instance()[0].open(vnString::IString(mPath.c_str()), false);
    }
    ~ConsoleCapture() { std::remove(mPath.c_str()); }
    std::vector<std::string> lines() {
        // Ends the capture: channel 0 goes back to the error stream before the file is read. The
        // destructor only removes the file, so call this before the object goes away.
        vnOS::MessageLog::instance()[0].open(vnString::IString("/dev/stderr"), false);
        std::vector<std::string> out;
        FILE* f = std::fopen(mPath.c_str(), "r");
        // A line longer than 511 characters would arrive in pieces. If the file cannot be opened
        // the result is empty.
        char line[512];
        while (f && std::fgets(line, sizeof line, f)) out.emplace_back(line);
        if (f) std::fclose(f);
        return out;
    }

private:
    static std::string makePath() {
        char name[] = "/tmp/graphics-log-XXXXXX";
        const int fd = mkstemp(name);
        // Only the unique name is wanted; the log opens the file by itself.
        if (fd >= 0) close(fd);
        return name;
    }
    std::string mPath;
};

TEST(BumpMap, CountsItsTwoBuffersAgainstTheCacheWhileItWorks) {
    graphics_test::TempCache cache;
    akSupport::CallInfo info;
    info.add(&cache.cache());
    // The provider lambda captures nothing, so it reaches info through a static pointer.
    static akSupport::CallInfo* current = nullptr;
    current = &info;
    akSupport::CallInfo::setProvider([]() -> const akSupport::CallInfo& { return *current; });
    akRES::ImageKey map = graphics_test::uniqueKey(graphics_test::byte4Image(256, 256, [](int, int) {
        return vnImage::Byte4{0, 0, 0, 0};
    }));
    map.lockResource();
    std::vector<std::string> external;
    {
        ConsoleCapture console;
        vnOS::DebugChannel::globalOverride = true;
        // bump is still held when the lines are read, so both Destroyed messages must come from
        // buffers released during the work, not from the finished resource.
        auto bump = akMAT::makeBumpMapKey(map).access();
        vnOS::DebugChannel::globalOverride = false;
        ASSERT_TRUE(bump);
        for (const std::string& line : console.lines())
            if (line.find("external resource") != std::string::npos) external.push_back(line);
    }
    // info ends with this test, so the provider that points to it has to go first.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    // 256 * 256 is 65536 pixels: 4 bytes each make 0.25MB and 8 bytes each 0.50MB. The buffers go
    // in the reverse order of their creation.
    const std::vector<std::string> expected = {
        "Creating a 0.25MB external resource.\n", "Creating a 0.50MB external resource.\n",
        "Destroyed a 0.50MB external resource.\n", "Destroyed a 0.25MB external resource.\n"};
    EXPECT_EQ(external, expected);
    // Whatever was charged during the work must have been given back.
    EXPECT_EQ(cache.cache().statistics().externalBytes, 0u);
}

// Returns one pixel per row, top index first, or nothing if the resource or its image is missing;
// callers check the size before they index.
std::vector<vnImage::Byte4> rampRows(akMAT::Ramp& ramp, int height) {
    akRES::ImageKey key = ramp.getImageKey(height);
    vn::Reference<akRES::ImageResource> resource = key.access();
    vn::Reference<vnImage::Image> image = resource ? resource->getImage() : vn::Reference<vnImage::Image>();
    if (!image) return {};
    EXPECT_EQ(image->getWidth(), 1);
    EXPECT_EQ(image->getHeight(), height);
    EXPECT_EQ(image->getInverseWidth(), 1.0f);
    const auto* p = static_cast<const vnImage::Byte4*>(image->rawData());
    // With a width of 1 the rows are adjacent, so height pixels from p are the whole image. The
    // copy outlives the resource.
    return std::vector<vnImage::Byte4>(p, p + height);
}

void expectRow(const vnImage::Byte4& p, int r, int g, int b, const std::string& what) {
    EXPECT_EQ(p.r, r) << what;
    EXPECT_EQ(p.g, g) << what;
    EXPECT_EQ(p.b, b) << what;
    EXPECT_EQ(p.a, 255) << what;
}

// Turns 8-bit values into the fractions a Color holds, so the expected rows can be written as the
// same integers.
Color fraction(int r, int g, int b) { return Color{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

// An entry at t starts its segment at row t * height, here 0.5 * 4 = 2. A segment shows its first
// colour in its first row and reaches its end colour in its last, so the colour at 0.5 appears on
// both sides of the border.
TEST(Ramp, SegmentsRunFromEntryToEntry) {
    graphics_test::TempCache cache;
    akMAT::Ramp ramp(Color{0, 0, 0, 1}, Color{1, 1, 1, 1});
    ramp.addEntry(0.5, Color{1, 0, 0, 1});
    ramp.addEntry(0.5, Color{0, 1, 0, 1});  // already present: the first colour stays
    const std::vector<vnImage::Byte4> rows = rampRows(ramp, 4);
    ASSERT_EQ(rows.size(), 4u);
    expectRow(rows[0], 0, 0, 0, "row 0: the colour at 0");
    expectRow(rows[1], 255, 0, 0, "row 1: exactly the colour at 0.5");
    expectRow(rows[2], 255, 0, 0, "row 2: the second segment starts at 0.5");
    expectRow(rows[3], 255, 255, 255, "row 3: the colour at 1");
}

TEST(Ramp, TheDefaultBackgroundRampAt1024Rows) {
    graphics_test::TempCache cache;
    // The two constructor colours sit at 0 and 1; entries are added between them.
    akMAT::Ramp ramp(fraction(230, 230, 230), fraction(242, 242, 242));
    ramp.addEntry(0.25, fraction(203, 214, 223));
    ramp.addEntry(0.5, fraction(77, 138, 191));
    ramp.addEntry(0.75, fraction(209, 221, 232));
    const std::vector<vnImage::Byte4> rows = rampRows(ramp, 1024);
    ASSERT_EQ(rows.size(), 1024u);
    expectRow(rows[0], 230, 230, 230, "row 0");
    // Four segments of 256 rows each, with borders at 256, 512 and 768. Row 511 ends the second
    // and row 512 starts the third, both with the colour at 0.5.
    expectRow(rows[511], 77, 138, 191, "row 511");
    expectRow(rows[512], 77, 138, 191, "row 512");
    expectRow(rows[1023], 242, 242, 242, "row 1023");
}

TEST(Ramp, OneRowTakesTheColourAtZero) {
    graphics_test::TempCache cache;
    akMAT::Ramp ramp(Color{0.2f, 0.4f, 0.6f, 1}, Color{1, 1, 1, 1});
    ramp.addEntry(-0.5, Color{1, 0, 0, 1});  // outside the image: nothing written there
    ramp.addEntry(3.0, Color{0, 1, 0, 1});
    const std::vector<vnImage::Byte4> rows = rampRows(ramp, 1);
    ASSERT_EQ(rows.size(), 1u);
    // 0.2, 0.4 and 0.6 of 255. With one row, the colour at 0 wins over the one at 1.
    expectRow(rows[0], 51, 102, 153, "the only row");
}

TEST(Ramp, DifferentRampsAreDifferentCacheEntries) {
    graphics_test::TempCache cache;
    akMAT::Ramp dark(Color{0, 0, 0, 1}, Color{0.5f, 0.5f, 0.5f, 1});
    // Differs from dark only in its first colour, so a key built from the height or the end colour
    // alone would confuse them.
    akMAT::Ramp light(Color{1, 1, 1, 1}, Color{0.5f, 0.5f, 0.5f, 1});
    akMAT::Ramp same(Color{0, 0, 0, 1}, Color{0.5f, 0.5f, 0.5f, 1});
    akRES::ImageKey a = dark.getImageKey(8), b = light.getImageKey(8), c = same.getImageKey(8);
    EXPECT_NE(a.shim(), b.shim());
    EXPECT_NE(akRES::compareImageKeys(a, b), 0);
    // Equality goes by content: same is a separate object with the same colours.
    EXPECT_EQ(a.shim(), c.shim()) << "equal ramps share their image";
    EXPECT_NE(rampRows(dark, 8)[0].r, rampRows(light, 8)[0].r);
    // Another height is another entry too.
    akMAT::Ramp taller(Color{0, 0, 0, 1}, Color{0.5f, 0.5f, 0.5f, 1});
    EXPECT_NE(taller.getImageKey(16).shim(), a.shim());
    // While the image is cached the ramp hands out the same key.
    a.lockResource();
    // The lock taken just before keeps the image in the cache while dark is asked again.
    ASSERT_TRUE(a.access());
    EXPECT_EQ(dark.getImageKey(8).shim(), a.shim());
    a.unlockResource();
}

}  // namespace
