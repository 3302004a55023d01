/*
 * Checks the four written forms of a packet file, partly byte by byte and partly by reading back
 * what was written. A typical test passes a writing function to writePacketFile, strips the known
 * header with afterTable, compares the remaining bytes, and gives the file to readPacketFile with
 * a matching reader. The readers record what they got in a log or a captured variable, and the
 * test compares that afterwards. Since untagged forms carry bare values, a reader must make its
 * calls in the order of the writer's. The big-endian case starts from handwritten bytes instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PacketFileSupport.h"

using namespace packet_test;

namespace {

int gObject = 0;

// The packet of the worked examples: a reference, Int 7, "ab", a
// sub-packet with Doubles 1.5 and 2.5 and Bool true, a group of Ints 1, 2, 3.
void writeExample(ioWriteContext& c) {
    c.beginPacket("thing", &gObject);
    c.writeInt(7);
    c.writeCString("ab");
    c.beginSubPacket();
    const double d[2] = {1.5, 2.5};
    c.writeDoubleArray(d, 2);
    c.writeBool(true);
    c.endSubPacket();
    // No call ends this group; endPacket closes it along with the packet.
    c.beginArray();
    const int ints[3] = {1, 2, 3};
    c.writeIntArray(ints, 3);
    c.endPacket();
}

// Mirrors writeExample call by call and puts all results into one line, so a single string
// comparison covers the whole packet. The arrays start zeroed, which keeps the line well defined
// if a read stores nothing.
void readExample(ioReadContext& c, std::vector<std::string>& log) {
    int i = c.readInt();
    const char* text = c.readCString();
    // Copied at once, so the log does not depend on how long the returned pointer stays valid. A
    // null result is logged as "(null)", because a std::string must not be built from a null
    // pointer.
    std::string s = text ? text : "(null)";
    c.beginSubPacket();
    double d[2] = {};
    c.readDoubleArray(d, 2);
    bool b = c.readBool();
    c.endSubPacket();
    c.beginArray();
    // Asked before the Ints are read, while the group still has unread data.
    bool has = c.arrayHasData();
    int ints[3] = {};
    c.readIntArray(ints, 3);
    c.defineObject(&gObject);
    char line[200];
    std::snprintf(line, sizeof line, "ref %d int %d str %s d %g %g b %d has %d ints %d %d %d",
                  c.packetReference(), i, s.c_str(), d[0], d[1], b ? 1 : 0, has ? 1 : 0, ints[0], ints[1],
                  ints[2]);
    log.push_back(line);
}

// Shared by the binary, byte-swapped and text tests: the reader has to see the same values
// whichever form held them.
const char* kExampleLog = "ref 1 int 7 str ab d 1.5 2.5 b 1 has 1 ints 1 2 3";

// Checks that the file starts with the given header and type table, and returns the rest. slice
// limits the count to the end of the data, so passing the whole file size means "up to the end".
Bytes afterTable(const Bytes& file, const std::string& prefix) {
    EXPECT_GE(file.size(), prefix.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(prefix.size())), prefix);
    return slice(file, prefix.size(), file.size());
}

TEST(PacketFormTest, BinaryWorkedExampleIsByteExactAndReadsBack) {
    Written w = writePacketFile(ioWriteBinary, {"thing"}, writeExample);
    EXPECT_EQ(w.state, ioStateGood);
    Bytes packets = afterTable(w.bytes, headerAndTable(1, 1, {"thing"}));
    // The record length 0x32 is 50: 4 for the reference, 4 for the Int, 3 for "ab" with its
    // terminator, 1 + 21 for the sub-packet and 1 + 16 for the group. The inner lengths count
    // their own 4 bytes, so 0x15 is 4 + 16 + 1 and 0x10 is 4 + 12; the record length does not
    // count itself.
    EXPECT_EQ(toHex(packets),
              "02 00 00 00 01 00 00 00 32 00 00 00 01 00 00 00 07 00 00 00 61 62 00 2E 15 00 00 00 "
              "00 00 00 00 00 00 F8 3F 00 00 00 00 00 00 04 40 01 2C 10 00 00 00 01 00 00 00 02 00 00 00 "
              "03 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00");
    ReadBack r = readPacketFile(w.bytes, {{"thing", readExample}});
    EXPECT_EQ(r.state, ioStateGood);
    EXPECT_EQ(r.form, ioFormBinary);
    EXPECT_EQ(r.log, std::vector<std::string>{kExampleLog});
}

TEST(PacketFormTest, BigEndianFilesReadTheSameThroughTheSwappingReader) {
    // Byte order 0 announces numbers with the high byte first: the Int 7 is 00 00 00 07 here and
    // 07 00 00 00 in the test above. Only multi-byte numbers differ; the string, the Bool and the
    // marker bytes stay as they were.
    std::string head = headerAndTable(0, 1, {"thing"});
    Bytes file(head.begin(), head.end());
    Bytes packets =
        hex("00 00 00 02 00 00 00 01 00 00 00 32 00 00 00 01 00 00 00 07 61 62 00 2E 00 00 00 15 "
            "3F F8 00 00 00 00 00 00 40 04 00 00 00 00 00 00 01 2C 00 00 00 10 00 00 00 01 00 00 00 02 "
            "00 00 00 03 00 00 00 01 00 00 00 00 00 00 00 00");
    file.insert(file.end(), packets.begin(), packets.end());
    ReadBack r = readPacketFile(file, {{"thing", readExample}});
    EXPECT_EQ(r.state, ioStateGood);
    EXPECT_EQ(r.form, ioFormBinarySwapped);
    EXPECT_EQ(r.log, std::vector<std::string>{kExampleLog});
}

TEST(PacketFormTest, TextWorkedExampleIsByteExactAndReadsBack) {
    Written w = writePacketFile(ioWriteText, {"thing"}, writeExample);
    EXPECT_EQ(w.state, ioStateGood);
    Bytes packets = afterTable(w.bytes, headerAndTable(1, 0, {"thing"}));
    // Compared as hex so that a difference in blanks or line feeds, which belong to the expected
    // output, shows up in the failure message.
    EXPECT_EQ(toHex(packets),
              "7B 20 32 20 31 20 31 20 37 20 22 61 62 22 20 0A 20 20 3C 20 31 2E 35 20 32 2E 35 20 31 20 "
              "3E 20 0A 20 20 5B 20 31 20 32 20 33 20 5D 20 7D 0A 7B 20 31 20 30 20 7D 0A");
    ReadBack r = readPacketFile(w.bytes, {{"thing", readExample}});
    EXPECT_EQ(r.state, ioStateGood);
    EXPECT_EQ(r.form, ioFormText);
    EXPECT_EQ(r.log, std::vector<std::string>{kExampleLog});
}

TEST(PacketFormTest, TextStringsEscapeTheirMarkersAndRoundTrip) {
    Written quote = writePacketFile(ioWriteText, {"s"}, [](ioWriteContext& c) {
        c.beginPacket("s", nullptr);
        c.writeCString("a\"b");
        c.endPacket();
    });
    std::string text(quote.bytes.begin(), quote.bytes.end());
    // The expected bytes are the opening quote, a, a backslash, the inner quote, b, the closing
    // quote and a blank. Without the backslash the string would seem to end after a.
    EXPECT_NE(text.find("\x22\x61\x5C\x22\x62\x22\x20"), std::string::npos);

    // Holds the brackets, backslash and quote that have a meaning in text form, plus a line feed
    // and two bytes above 0x7F. The final backslash is the hard case, since it stands right before
    // the closing quote. The blank after \xA9 is needed too: the e of "end" would otherwise be
    // read as part of the hex escape.
    const std::string every = "{}[]\\<>\" plain\n\xC3\xA9 end\\";
    std::string big(60000, 'x');
    // A closing brace deep inside a long string must be taken as text, not as the end of the
    // packet.
    big[100] = '}';
    for (ioWriteMethod method : {ioWriteText, ioWriteTaggedText, ioWriteBinary, ioWriteTaggedBinary}) {
        SCOPED_TRACE(method);
        Written w = writePacketFile(method, {"s"}, [&](ioWriteContext& c) {
            c.beginPacket("s", nullptr);
            c.writeCString(every.c_str());
            c.writeCString(big.c_str());
            // Read back last: it comes out as 5 only if both strings were consumed to their exact
            // ends.
            c.writeInt(5);
            c.endPacket();
        });
        ASSERT_EQ(w.state, ioStateGood);
        ReadBack r = readPacketFile(w.bytes, {{"s", [](ioReadContext& c, std::vector<std::string>& log) {
                                                   const char* a = c.readCString();
                                                   log.push_back(a ? a : "(null)");
                                                   const char* b = c.readCString();
                                                   log.push_back(b ? b : "(null)");
                                                   log.push_back(std::to_string(c.readInt()));
                                               }}});
        EXPECT_EQ(r.state, ioStateGood);
        EXPECT_EQ(r.log, (std::vector<std::string>{every, big, "5"}));
    }
}

TEST(PacketFormTest, FloatsAndDoublesRoundTripInText) {
    // 0.1 + 0.2 is 0.30000000000000004, so a text form with fewer than 17 significant digits would
    // lose its last bits; a float needs up to 9. The values near the limits check large and small
    // exponents as well.
    const double doubles[] = {0.1 + 0.2, 1.0 / 3.0, -2.5e-300, 1.7976931348623157e308, 0.5};
    const float floats[] = {0.1f, 1.0f / 3.0f, 3.4028235e38f};
    for (ioWriteMethod method : {ioWriteText, ioWriteTaggedText}) {
        Written w = writePacketFile(method, {"v"}, [&](ioWriteContext& c) {
            c.beginPacket("v", nullptr);
            c.writeDoubleArray(doubles, 5);
            c.writeFloatArray(floats, 3);
            c.endPacket();
        });
        // Starts false, so the test also fails if the reader is never called.
        bool same = false;
        ReadBack r = readPacketFile(w.bytes, {{"v", [&](ioReadContext& c, std::vector<std::string>&) {
                                                   double d[5];
                                                   float f[3];
                                                   c.readDoubleArray(d, 5);
                                                   c.readFloatArray(f, 3);
                                                   // Compares the bits rather than the values, leaving
                                                   // no room for rounding.
                                                   same = std::memcmp(d, doubles, sizeof d) == 0 &&
                                                          std::memcmp(f, floats, sizeof f) == 0;
                                               }}});
        EXPECT_EQ(r.state, ioStateGood);
        EXPECT_TRUE(same) << method;
    }
}

// Checks how lengths nest. A group or sub-packet length counts its own 5 bytes, tag included, but
// not the marker before it. The record length leaves out the 12 header bytes: 0x24 is 36, made up
// of 6 for the empty group, 6 + 11 for the group with the sub-packet and 6 + 7 for the group with
// the Bools.
TEST(PacketFormTest, TaggedBinaryGroupsSubPacketsAndArrays) {
    Written w = writePacketFile(ioWriteTaggedBinary, {"t"}, [](ioWriteContext& c) {
        c.beginPacket("t", nullptr);
        c.beginArray();
        // A new beginArray at the same level ends the previous group, which leaves the first one
        // empty.
        c.beginArray();
        c.beginSubPacket();
        c.writeInt(7);
        c.endSubPacket();
        c.beginArray();
        const bool bools[3] = {true, false, true};
        c.writeBoolArray(bools, 3);
        c.endPacket();
    });
    Bytes packets = afterTable(w.bytes, headerAndTable(1, 3, {"t"}));
    // Record, an empty group, a group holding the sub-packet, a group holding the Bool array.
    EXPECT_EQ(toHex(slice(packets, 0, 12)), "02 00 00 00 00 00 00 00 24 00 00 00");
    // The empty group's length is 5, just the tagged length itself.
    EXPECT_EQ(toHex(slice(packets, 12, 6)), "2C 69 05 00 00 00");
    // The sub-packet's length 0x0A is 5 for itself and 5 for the tagged Int 7. Its marker makes it
    // 11 bytes in all, so the group around it has 5 + 11 = 16, or 0x10.
    EXPECT_EQ(toHex(slice(packets, 24, 11)), "2E 69 0A 00 00 00 69 07 00 00 00");
    EXPECT_EQ(toHex(slice(packets, 18, 6)), "2C 69 10 00 00 00");
    // 0x0C is 5 for the length itself and 7 for the Bool array.
    EXPECT_EQ(toHex(slice(packets, 35, 6)), "2C 69 0C 00 00 00");
    EXPECT_EQ(toHex(slice(packets, 41, 7)), "42 62 01 62 00 62 01");  // 1 + 2n bytes
    ReadBack r = readPacketFile(
        w.bytes, {{"t", [](ioReadContext& c, std::vector<std::string>& log) {
                       c.beginArray();
                       log.push_back(c.arrayHasData() ? "data" : "empty");
                       // Moves on from the empty group without reading anything from it.
                       c.beginArray();
                       c.beginSubPacket();
                       log.push_back(std::to_string(c.readInt()));
                       c.endSubPacket();
                       c.beginArray();
                       bool b[3];
                       c.readBoolArray(b, 3);
                       log.push_back(std::string(b[0] ? "1" : "0") + (b[1] ? "1" : "0") + (b[2] ? "1" : "0"));
                   }}});
    EXPECT_EQ(r.state, ioStateGood);
    EXPECT_EQ(r.form, ioFormTaggedBinary);
    EXPECT_EQ(r.log, (std::vector<std::string>{"empty", "7", "101"}));
}

TEST(PacketFormTest, TaggedTextShowsATagBeforeEveryValue) {
    int target = 0;
    Written w = writePacketFile(ioWriteTaggedText, {"t"}, [&](ioWriteContext& c) {
        c.beginPacket("t", nullptr);
        c.writeBool(true);
        c.writeInt(-3);
        c.writeDouble(0.5);
        c.writeCString("abc");
        const int ints[3] = {1, 2, 3};
        c.writeIntArray(ints, 3);
        // An integer reference is written as given, while an address gets a number: target is the
        // first object in this file, so it becomes 1 and the 7 before it has no influence.
        c.writeReference(7, false);
        c.writeReference(&target, false);
        // An empty array still leaves its "5" in the output, so the reader makes the matching call
        // with a count of 0.
        c.writeIntArray(ints, 0);
        c.endPacket();
    });
    Bytes packets = afterTable(w.bytes, headerAndTable(1, 2, {"t"}));
    EXPECT_EQ(std::string(packets.begin(), packets.end()),
              "{ 2 0 b1 i-3 d0.5 s\"abc\" 5i1 i2 i3 rI7 rI1 5}\n{ 1 0 }\n");
    ReadBack r = readPacketFile(w.bytes, {{"t", [](ioReadContext& c, std::vector<std::string>& log) {
                                               log.push_back(std::to_string(c.readBool()));
                                               log.push_back(std::to_string(c.readInt()));
                                               // std::to_string prints a double with six decimals,
                                               // hence "0.500000" in the expected log.
                                               log.push_back(std::to_string(c.readDouble()));
                                               log.push_back(c.readCString());
                                               int ints[3];
                                               c.readIntArray(ints, 3);
                                               log.push_back(std::to_string(ints[0] + ints[1] + ints[2]));
                                               log.push_back(std::to_string(c.readReference()));
                                               log.push_back(std::to_string(c.readReference()));
                                               c.readIntArray(ints, 0);
                                           }}});
    EXPECT_EQ(r.state, ioStateGood);
    EXPECT_EQ(r.form, ioFormTaggedText);
    EXPECT_EQ(r.log, (std::vector<std::string>{"1", "-3", "0.500000", "abc", "6", "7", "1"}));
}

TEST(PacketFormTest, AReferenceByAddressPassesBothTagChecks) {
    int a = 0, b = 0;
    for (ioWriteMethod method : {ioWriteTaggedBinary, ioWriteTaggedText}) {
        SCOPED_TRACE(method);
        // Created anew for each method and before the writing starts, so the final check covers
        // messages from both the writing and the reading.
        MessageCapture capture;
        Written w = writePacketFile(method, {"n", "l"}, [&](ioWriteContext& c) {
            c.beginPacket("n", &a);
            c.endPacket();
            c.beginPacket("l", &b);
            c.writeReference(&a, false);
            // The cast makes this a null address instead of a number; it reads back as reference
            // 0.
            c.writeReference(static_cast<const void*>(nullptr), false);
            c.endPacket();
        });
        void* got = nullptr;
        // The "n" packet comes first and defines a, so readObject in the "l" packet can return
        // that address directly.
        ReadBack r = readPacketFile(
            w.bytes, {{"n", [&](ioReadContext& c, std::vector<std::string>&) { c.defineObject(&a); }},
                      {"l", [&](ioReadContext& c, std::vector<std::string>& log) {
                           c.defineObject(&b);
                           got = c.readObject();
                           log.push_back(std::to_string(c.readReference()));
                       }}});
        EXPECT_EQ(r.state, ioStateGood);
        EXPECT_EQ(got, &a);
        EXPECT_EQ(r.log, std::vector<std::string>{"0"});
        EXPECT_TRUE(capture.lines.empty());
    }
}

}  // namespace
