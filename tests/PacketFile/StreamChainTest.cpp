/*
 * Checks the checksum and compression layers that can be switched on over a buffered stream,
 * singly and together. Data goes out through the chosen layers into memory or a file and comes
 * back through the same layers, enabled in the same order. Sizes and leading bytes are compared
 * too, which pins the layout as well as the round trip.
 */
#include <gtest/gtest.h>

#include "PacketFile/ioBufferedStream.h"
#include "PacketTestSupport.h"

using namespace packet_test;

namespace {

struct Layers {
    bool checksum;
    bool compression;
};

Bytes writeThrough(const Bytes& data, Layers layers) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    if (layers.checksum) out.enableChecksum(true);
    // The layer enabled last is nearest the caller: with both on, data is compressed first and the
    // checksum frames wrap the compressed bytes.
    if (layers.compression) out.enableCompression(true);
    out.write(data.data(), static_cast<std::int32_t>(data.size()));
    out.flush();
    out.close();
    EXPECT_EQ(out.status(), ioStreamGood);
    return contents(memory);
}

Bytes readThrough(const Bytes& file, Layers layers, std::size_t size, std::int32_t& status) {
    vnOS::MemoryIOStream memory;
    fill(memory, file);
    ioBufferedStreamInput in;
    in.attach(&memory);
    if (layers.checksum) in.enableChecksum(true);
    if (layers.compression) in.enableCompression(true);
    Bytes got(size);
    // Cut to the number of bytes read, so that a short read fails the comparison.
    got.resize(static_cast<std::size_t>(in.read(got.data(), static_cast<std::int32_t>(size))));
    status = in.status();
    in.close();
    return got;
}

TEST(StreamChainTest, ChecksumUnderCompressionGivesTheDocumentLayout) {
    Bytes packets = smallPacketFile();
    ASSERT_EQ(packets.size(), 194u);
    Bytes file = writeThrough(packets, {true, true});
    ASSERT_EQ(file.size(), 167u);
    // A frame opens with ten bytes: the length, its bitwise complement and two more. 0x8A is 138,
    // so the next frame starts at 10 + 138 = 148, and its length of 9 ends the file at 148 + 10 +
    // 9 = 167.
    EXPECT_EQ(toHex(slice(file, 0, 10)), "00 00 00 8A FF FF FF 75 48 57");
    EXPECT_EQ(toHex(slice(file, 10, 12)), "1F 9D 90 5E 80 28 88 41 10 C4 0C 10");
    EXPECT_EQ(toHex(slice(file, 148, 10)), "00 00 00 09 FF FF FF F6 9E 54");
    std::int32_t status = -1;
    EXPECT_EQ(readThrough(file, {true, true}, 194, status), packets);
    EXPECT_EQ(status, ioStreamGood);
}

TEST(StreamChainTest, EachLayerAloneReadsBack) {
    Bytes packets = smallPacketFile();
    Bytes framed = writeThrough(packets, {true, false});
    // A single frame: 10 + 194 bytes, with 0xC2 = 194 as its length.
    ASSERT_EQ(framed.size(), 204u);
    EXPECT_EQ(toHex(slice(framed, 0, 10)), "00 00 00 C2 FF FF FF 3D DE F4");
    EXPECT_EQ(slice(framed, 10, 194), packets);
    for (Layers layers : {Layers{true, false}, Layers{false, true}, Layers{false, false}}) {
        SCOPED_TRACE(layers.checksum);
        std::int32_t status = -1;
        Bytes file = writeThrough(packets, layers);
        EXPECT_EQ(readThrough(file, layers, 194, status), packets);
        EXPECT_EQ(status, ioStreamGood);
    }
}

TEST(StreamChainTest, BothLayersOverAFileSwitchOffInReverseOrder) {
    TempFolder tmp;
    std::string path = tmp.file("chain.bin");
    Bytes packets = smallPacketFile();
    ioBufferedStreamOutput out;
    out.open(wide(path));
    out.puts("plain\n");
    out.enableChecksum(true);
    out.enableCompression(true);
    for (int i = 0; i < 50; ++i) out.write(packets.data(), 194);
    // Compression goes first, because its output passes through the checksum layer, which must
    // still be there to frame the last of it.
    out.enableCompression(false);
    out.enableChecksum(false);
    out.puts("after\n");
    out.close();
    ASSERT_EQ(out.status(), ioStreamGood);

    ioBufferedStreamInput in;
    in.open(wide(path));
    char line[16];
    in.readLine(line, sizeof line);
    EXPECT_STREQ(line, "plain\n");
    in.enableChecksum(true);
    in.enableCompression(true);
    // One byte more than the 9700 written, so the read runs into the end of the compressed data
    // and the status reports it.
    Bytes got(194 * 50 + 1);
    EXPECT_EQ(in.read(got.data(), static_cast<std::int32_t>(got.size())), 194 * 50);
    EXPECT_EQ(in.status(), ioStreamEndOfCompressed);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(slice(got, 194 * i, 194), packets);
    in.enableCompression(false);
    in.enableChecksum(false);
    // With both layers off the end status is gone, and the plain text behind them reads from the
    // same stream.
    EXPECT_EQ(in.status(), ioStreamGood);
    in.readLine(line, sizeof line);
    EXPECT_STREQ(line, "after\n");
    EXPECT_EQ(in.getChar(), 0);
    EXPECT_EQ(in.status(), ioStreamEndOfFile);
    in.close();
}

}  // namespace
