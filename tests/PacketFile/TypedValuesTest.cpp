/*
 * Checks the helpers that write and read geometry, ids, colours and strings as values inside a
 * packet. A test body writes into one packet of a small file, and a matching body then reads the
 * values back in the same order, since nothing but position tells one value from the next. Most
 * checks repeat for four write methods, as the same calls must work in each. The remaining tests
 * fix the byte sizes, the text form and what readers do with values they do not expect.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PacketFile/ioTypedValues.h"
#include "PacketFileSupport.h"

namespace typed_values_test {
namespace {

using namespace packet_test;
using namespace vnLinear;

const ioWriteMethod kMethods[] = {ioWriteText, ioWriteBinary, ioWriteTaggedText, ioWriteTaggedBinary};

// Only its address matters: it stands for the object the packet is about, both when writing and
// when reading.
int gObject = 0;

// One packet of the type "values" holding whatever body writes.
Written onePacket(ioWriteMethod method, const std::function<void(ioWriteContext&)>& body) {
    return writePacketFile(method, {"values"}, [&](ioWriteContext& c) {
        c.beginPacket("values", &gObject);
        body(c);
        c.endPacket();
    });
}

// Reads the packet with body, which logs what it found.
std::vector<std::string> readBack(const Written& w,
                                  std::function<void(ioReadContext&, std::vector<std::string>&)> body) {
    // The reader gets the bytes alone, not the write method, so the form has to be recognised from
    // the file itself.
    ReadBack r = readPacketFile(w.bytes, {{"values", [&](ioReadContext& c, std::vector<std::string>& log) {
                                               body(c, log);
                                               // Defined after the body has run, once the values of
                                               // the packet are consumed.
                                               c.defineObject(&gObject);
                                           }}});
    EXPECT_EQ(r.state, ioStateGood);
    return r.log;
}

std::string text(double a, double b, double c) {
    char s[100];
    // 17 significant digits tell any two different doubles apart, and the sign of a zero is
    // printed, which == would ignore. Three numbers of at most 24 characters, two spaces and the
    // terminator need 75 of the 100 bytes.
    std::snprintf(s, sizeof s, "%.17g %.17g %.17g", a, b, c);
    return s;
}

TEST(TypedValues, EveryHelperRoundTripsInEveryForm) {
    const Point2 p2(1.25, -3);
    // 0.1 has no exact binary form and 1e300 is beyond a float, so lost digits or a narrower type
    // on the way would show.
    const Point p3(0.1, 1e300, -0.0);
    const Vector v3(4, 5, 6);
    const UnitVector u(1, 2, 2);
    const Line line(Point(1, 2, 3), Vector(0, 0, -5));
    AffineMatrix m;
    m.rotate(0.3, UnitVector(1, 1, 0));
    m.translateLocal(7, 8, 9);
    // The second word does not fit a signed 32-bit integer, so it also tests how large unsigned
    // values travel.
    const vnOS::Uuid id(0x01020304u, 0xfffffffeu, 0, 42);
    const float color[4] = {0.25f, 0.5f, 1, 0.125f};
    // The quotes and the line break must survive the text forms, where they could be taken for the
    // end of the string.
    const vnString::CString narrow("plain \"text\"\n");
    // The literal is split after \xBC because a hex escape takes every hex digit that follows: the
    // c of "che" would become part of it.
    const vnString::IString wideText(
        "K\xC3\xBC"
        "che-\xCE\xA9");  // "Küche-Ω"

    for (ioWriteMethod method : kMethods) {
        Written w = onePacket(method, [&](ioWriteContext& c) {
            ioWritePoint2(c, p2);
            ioWritePoint3(c, p3);
            ioWritePoint3(c, v3);
            ioWriteUnitVector(c, u);
            ioWriteLine(c, line);
            ioWriteAffineMatrix(c, m);
            ioWriteUuid(c, id);
            ioWriteFloat4(c, color);
            ioWriteCString(c, narrow);
            ioWriteIString(c, wideText);
        });
        ASSERT_EQ(w.state, ioStateGood) << method;
        // The comparisons sit inside the callback, so if the packet never reached it they would
        // all be skipped and the test would pass; this flag catches that.
        bool checked = false;
        readBack(w, [&](ioReadContext& c, std::vector<std::string>&) {
            Point2 rp2;
            Point rp3;
            Vector rv3;
            UnitVector ru;
            Line rl;
            AffineMatrix rm(0.0);
            // Must start without a value: ioReadUuid leaves an id that already has one unchanged.
            vnOS::Uuid rid;
            float rc[4] = {};
            vnString::CString rn;
            vnString::IString rw;
            ioReadPoint2(c, rp2);
            ioReadPoint3(c, rp3);
            ioReadPoint3(c, rv3);
            ioReadUnitVector(c, ru);
            ioReadLine(c, rl);
            ioReadAffineMatrix(c, rm);
            ioReadUuid(c, rid);
            ioReadFloat4(c, rc);
            ioReadCString(c, rn);
            ioReadIString(c, rw);
            EXPECT_EQ(rp2, p2) << method;
            EXPECT_EQ(rp3, p3) << method;
            EXPECT_EQ(text(rv3.x, rv3.y, rv3.z), text(v3.x, v3.y, v3.z)) << method;
            EXPECT_EQ(text(ru.x, ru.y, ru.z), text(u.x, u.y, u.z)) << method;
            EXPECT_TRUE(ru.valid);
            EXPECT_EQ(rl.origin, line.origin) << method;
            // The line was built with the direction (0, 0, -5), which it holds at unit length.
            EXPECT_EQ(text(rl.direction.x, rl.direction.y, rl.direction.z), "0 0 -1") << method;
            EXPECT_TRUE(rm == m) << method;
            EXPECT_TRUE(rid == id) << method;
            EXPECT_EQ(std::memcmp(rc, color, sizeof rc), 0) << method;
            EXPECT_STREQ(rn.c_str(), narrow.c_str()) << method;
            EXPECT_EQ(std::wstring(rw.c_str()), std::wstring(L"K\u00fcche-\u03a9")) << method;
            checked = true;
        });
        EXPECT_TRUE(checked) << method;
    }
}

TEST(TypedValues, SizesOfPointsAndLines) {
    const struct {
        ioWriteMethod method;
        // In binary the three doubles of a point take 24 of its 30 bytes; the other 6 hold the
        // Bool and the sub-packet's own marks. Tagging adds 3 bytes to a point and 7 to a line.
        size_t point, line;
    } cases[] = {{ioWriteBinary, 30, 65}, {ioWriteTaggedBinary, 33, 72}};
    for (const auto& c : cases) {
        // The size of a file with an empty packet is subtracted below, which leaves just the bytes
        // of the value.
        const size_t empty = onePacket(c.method, [](ioWriteContext&) {}).bytes.size();
        const size_t point =
            onePacket(c.method, [](ioWriteContext& w) { ioWritePoint3(w, Point(1, 2, 3)); }).bytes.size();
        const size_t line = onePacket(c.method, [](ioWriteContext& w) {
                                ioWriteLine(w, Line(Point(1, 2, 3), Vector::X));
                            }).bytes.size();
        EXPECT_EQ(point - empty, c.point) << c.method;
        EXPECT_EQ(line - empty, c.line) << c.method;
    }
}

TEST(TypedValues, ReadersKeepTheirRules) {
    for (ioWriteMethod method : kMethods) {
        Written w = onePacket(method, [](ioWriteContext& c) {
            ioWriteUuid(c, vnOS::Uuid(1, 2, 3, 4));
            // The plain integers 77 and 78 are position checks: they read back correctly only if
            // the reader before them consumed its whole value.
            c.writeInt(77);
            ioWriteUnitVector(c, UnitVector());  // the zero direction
            // A later writer's point: extra values inside the sub-packet.
            c.beginSubPacket();
            const double d[3] = {7, 8, 9};
            c.writeDoubleArray(d, 3);
            // A point ends with this Bool; the integer and the string after it are the extras that
            // the reader has to skip to reach the sub-packet's end.
            c.writeBool(true);
            c.writeInt(123);
            c.writeCString("added later");
            c.endSubPacket();
            c.writeInt(78);
        });
        ASSERT_EQ(w.state, ioStateGood) << method;
        const auto log = readBack(w, [](ioReadContext& c, std::vector<std::string>& out) {
            vnOS::Uuid kept(9, 9, 9, 9);
            ioReadUuid(c, kept);  // already has a value: unchanged, sub-packet consumed
            out.push_back(kept.asString().c_str());
            out.push_back(std::to_string(c.readInt()));
            // Starts as a different direction, so the zeros in the log can only come from the
            // file.
            UnitVector zero(1, 0, 0);
            ioReadUnitVector(c, zero);
            out.push_back(text(zero.x, zero.y, zero.z) + (zero.valid ? " valid" : " invalid"));
            Point p;
            ioReadPoint3(c, p);
            out.push_back(text(p.x, p.y, p.z));
            out.push_back(std::to_string(c.readInt()));
        });
        EXPECT_EQ(log, (std::vector<std::string>{vnOS::Uuid(9, 9, 9, 9).asString().c_str(), "77",
                                                 "0 0 0 valid", "7 8 9", "78"}))
            << method;
    }
}

TEST(TypedValues, TextFormOfAPoint) {
    // The sub-packet start, the three doubles, the Bool 1 and the sub-packet end.
    Written w = onePacket(ioWriteText, [](ioWriteContext& c) { ioWritePoint3(c, Point(0.5, 2, -3.5)); });
    const std::string file(w.bytes.begin(), w.bytes.end());
    // All three numbers are exact in binary, so their short decimal form is also their full value.
    EXPECT_NE(file.find("< 0.5 2 -3.5 1 >"), std::string::npos) << file;
}

}  // namespace
}  // namespace typed_values_test
