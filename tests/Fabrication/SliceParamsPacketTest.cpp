#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "FabTestSupport.h"
#include "PacketFile/ioTypedValues.h"

using namespace fab_test;

namespace {

// Everything set away from its default, the frame moved off the origin.
void setEverything(FabSliceParams& p) {
    vnLinear::AffineMatrix frame;
    frame.setAxes(vnLinear::Point(1.5, -2.25, 3.0), vnLinear::Vector(0, 0, 1), vnLinear::Vector(1, 0, 0),
                  vnLinear::Vector(0, 1, 0));
    p.units.assign("cm");
    p.sliceFrame.assign(frame);
    p.splitLargeParts.assign(true);
    p.checkThinness.assign(true);
    p.outline.assign(false);
    double v = 0.25;
    for (akDMD::Value<double> FabSliceParams::*field : kNumbers) (p.*field).assign(v += 1.125);
    p.depths1.assign(list({3, 1, 2}));
    p.depths2.assign(list({-1.5, 0.75}));
    vn::vector<vnLinear::Point2> points;
    points.push_back({1, 2});
    points.push_back({-3, 4.5});
    p.splinePoints.assign(points);
    akDMD::TypedMod<FabSliceParams> m(&p);
    p.setMode(FabSliceParams::Radial);
    p.setDistribution(FabSliceParams::BySpacing);
    m.commit();
}

// What an older writer put into the parameters' own group; trailing says
// how many of the optional arrays follow (spline points, distribution,
// frame translation).
struct Legacy {
    const char* units = "mm";
    int depthCount = 2;
    int mode = 2;
    int trailing = 0;
    int distribution = 2;
    int splineCount = 1;
};

void writeLegacy(ioWriteContext& c, const Legacy& form) {
    c.beginSubPacket();
    ioWriteCString(c, form.units);
    ioWritePoint3(c, vnLinear::Vector(0, 1, 0));  // normal
    ioWritePoint3(c, vnLinear::Vector(0, 0, 1));  // up
    c.writeBool(true);
    c.writeBool(true);
    c.writeBool(false);
    // The file's order of the doubles, numbered so a reader's order shows.
    for (int i = 1; i <= 11; ++i) c.writeDouble(i);
    c.beginSubPacket();
    c.writeInt(form.depthCount);
    const double depths[] = {0.5, 0.25};
    if (form.depthCount == 2) c.writeDoubleArray(depths, 2);
    c.endSubPacket();
    c.beginSubPacket();
    c.writeInt(0);
    c.endSubPacket();
    c.writeInt(form.mode);
    if (form.trailing >= 1) {
        c.beginArray();
        c.beginSubPacket();
        c.writeInt(form.splineCount);
        for (int i = 0; i < form.splineCount && i < 4; ++i) ioWritePoint2(c, vnLinear::Point2(7, 8));
        c.endSubPacket();
    }
    if (form.trailing >= 2) {
        c.beginArray();
        c.writeInt(form.distribution);
    }
    if (form.trailing >= 3) {
        c.beginArray();
        ioWritePoint3(c, vnLinear::Point(4, 5, 6));
    }
    c.endSubPacket();
}

}  // namespace

TEST(SliceParamsPacket, EveryFieldRoundTripsTheFrameTranslationToo) {
    FabricationFiles files;
    akDMD::Object* object = akDMD::Object::create(nullptr);
    auto* written = new FabSliceParams(object);
    object->addAttribute(written);
    setEverything(*written);
    const document_test::Bytes bytes = files.save({object});

    Collected read(files.services.base.bus);
    ASSERT_TRUE(read.load(bytes, files.services.manager));
    ASSERT_EQ(read.params.size(), 1u);
    EXPECT_EQ(describe(*read.params[0]), describe(*written));
    EXPECT_NE(read.params[0]->object(), nullptr);
    files.services.dispose(object);
}

TEST(SliceParamsPacket, OlderFormsReadWithTheirDefaults) {
    struct Case {
        const char* name;
        Legacy form;
        bool readOk;
        const char* units;
        int splinePoints;
        int distribution;
        int mode;
        double translation;  // each of x, y, z is this times 4, 5, 6
    };
    const Case cases[] = {
        {"ends after the mode", {}, true, "mm", 0, 1, 2, 0},
        {"spline points only", {.trailing = 1}, true, "mm", 1, 1, 2, 0},
        {"without the translation", {.trailing = 2}, true, "mm", 1, 2, 2, 0},
        {"with the translation", {.trailing = 3}, true, "mm", 1, 2, 2, 1},
        // Issue 192: a unit that is none fails the read, as --units refuses it;
        // it was read as inches without a word.
        {"units outside the four", {.units = "xx"}, false, "in", 0, 1, 2, 0},
        {"empty units", {.units = ""}, false, "in", 0, 1, 2, 0},
        // A mode or distribution outside its set fails the read too; they
        // were read as none and by count.
        {"a mode outside 0 to 4", {.mode = 9}, false, "mm", 0, 1, 0, 0},
        {"a distribution outside 0 to 2", {.trailing = 2, .distribution = -4}, false, "mm", 1, 1, 2, 0},
        {"a negative depth count", {.depthCount = -3}, false, "mm", 0, 1, 2, 0},
        {"a spline count beyond any file", {.trailing = 1, .splineCount = 1 << 30}, false, "mm", 0, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FabricationFiles files;
        files.legacy = true;
        auto* legacy = new LegacySliceParams(nullptr);
        legacy->body = [&](ioWriteContext& context) { writeLegacy(context, c.form); };
        const document_test::Bytes bytes = files.save({legacy});
        Collected read(files.services.base.bus);
        EXPECT_EQ(read.load(bytes, files.services.manager), c.readOk);
        delete legacy;
        if (!c.readOk) continue;
        ASSERT_EQ(read.params.size(), 1u);
        const FabSliceParams& p = *read.params[0];
        EXPECT_STREQ(p.units.get().c_str(), c.units);
        EXPECT_EQ(p.splinePoints.get().size(), c.splinePoints);
        EXPECT_EQ(p.getDistribution(), c.distribution);
        EXPECT_EQ(p.getMode(), c.mode);
        const vnLinear::AffineMatrix& frame = p.sliceFrame.get();
        // Third axis the normal, second the up vector, first up × normal.
        using Row = std::array<double, 3>;
        auto row = [&](int i) { return Row{frame.m[i][0], frame.m[i][1], frame.m[i][2]}; };
        EXPECT_EQ(row(2), (Row{0, 1, 0}));
        EXPECT_EQ(row(1), (Row{0, 0, 1}));
        EXPECT_EQ(row(0), (Row{-1, 0, 0}));  // (0, 0, 1) × (0, 1, 0)
        EXPECT_EQ(row(3), (Row{4 * c.translation, 5 * c.translation, 6 * c.translation}));
        EXPECT_TRUE(p.splitLargeParts.get());
        EXPECT_TRUE(p.checkThinness.get());
        EXPECT_FALSE(p.outline.get());
        // 1 to 11 in the file's order.
        const akDMD::Value<double>* order[] = {&p.minArea,    &p.reserved3,  &p.kerf,        &p.sliceOffset,
                                               &p.sliceDepth, &p.stockWidth, &p.stockHeight, &p.stockDepth,
                                               &p.reserved1,  &p.reserved2,  &p.partDiameter};
        for (int i = 0; i < 11; ++i) EXPECT_EQ(order[i]->get(), i + 1) << i;
        EXPECT_EQ(describe(p).find("depths 0.5 0.25\ndepths\n") != std::string::npos, true);
    }
}

// A file saved before the fields were described in one table: it reads as
// the same fields, and saving those fields again gives the same bytes after
// the header (whose save time and version may differ).
TEST(SliceParamsPacket, AFileSavedEarlierReadsAndSavesTheSame) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    const document_test::Bytes earlier =
        packet_test::readFile(std::string(root) + "/tests/Fabrication/data/slice-params.plyx");
    ASSERT_FALSE(earlier.empty());

    FabricationFiles files;
    akDMD::Object* object = akDMD::Object::create(nullptr);
    auto* expected = new FabSliceParams(object);
    object->addAttribute(expected);
    setEverything(*expected);
    const document_test::Bytes now = files.save({object});

    Collected read(files.services.base.bus);
    ASSERT_TRUE(read.load(earlier, files.services.manager));
    ASSERT_EQ(read.params.size(), 1u);
    EXPECT_EQ(describe(*read.params[0]), describe(*expected));

    // The header's length: 46 fixed bytes, the thumbnail and the name.
    auto afterHeader = [](const document_test::Bytes& file) {
        vnOS::MemoryIOStream memory;
        packet_test::fill(memory, file);
        ioBufferedStreamInput in;
        in.attach(&memory);
        akPF::Header header;
        EXPECT_TRUE(header.read(in));
        in.close();
        const std::size_t length = 46 + header.thumbnailData().size() + header.projectName().length();
        return document_test::Bytes(file.begin() + std::ptrdiff_t(length), file.end());
    };
    EXPECT_EQ(afterHeader(now), afterHeader(earlier));
    files.services.dispose(object);
}
