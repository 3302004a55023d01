/*
 * Checks the checksum layer, which splits a byte stream into frames of a ten-byte header and data,
 * and verifies them on reading. frame() writes pieces through the layer into memory, and unframe()
 * puts bytes into a file and reads them back through it until the status changes. Between the two,
 * tests compare exact bytes, damage or shorten them, or replace them with frames built by
 * handFrame(). The sum runs on from frame to frame, so frames have to be made and read in order.
 * The sum function is also compared with wordByWord(), a plainer calculation of the same result.
 */
#include <gtest/gtest.h>

#include "PacketFile/ioBufferChecksum.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketTestSupport.h"

using namespace packet_test;

namespace {

// Writes each piece through a checksum layer over memory, flushing after each.
Bytes frame(const std::vector<Bytes>& pieces) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    out.enableChecksum(true);
    for (const Bytes& p : pieces) {
        out.write(p.data(), static_cast<std::int32_t>(p.size()));
        // A flush ends the frame, so the pieces 01 02 03 and 10 become two frames, not one of four
        // bytes.
        out.flush();
    }
    out.close();
    EXPECT_EQ(out.status(), ioStreamGood);
    return contents(memory);
}

struct ReadResult {
    Bytes data;
    std::int32_t status;
};

// Reads everything a checksum layer over the bytes, in a file, hands out.
ReadResult unframe(const Bytes& file, std::int32_t piece = 1000) {
    TempFolder tmp;
    writeFile(tmp.file("framed"), file);
    ioBufferedStreamInput in;
    in.open(wide(tmp.file("framed")));
    in.enableChecksum(true);
    ReadResult r;
    Bytes chunk(piece);
    while (in.status() == ioStreamGood) {
        std::int32_t n = in.read(chunk.data(), piece);
        // The read that ends the loop may still have returned bytes, so n of them are kept before
        // the status is looked at again.
        r.data.insert(r.data.end(), chunk.begin(), chunk.begin() + n);
    }
    r.status = in.status();
    in.close();
    return r;
}

// The term i >> 5 keeps the bytes from repeating every 256: offsets 0 and 256 differ by 8. Data
// moved by a whole 256-byte block would otherwise compare equal.
Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 5)) & 0xFF);
    return b;
}

// A frame as another writer might make it: any length, sum running on from sum.
Bytes handFrame(const Bytes& data, std::uint16_t& sum) {
    // sum comes in as the total after the previous frame and goes out as the total after this one,
    // so a caller passes the same variable for consecutive frames, in file order.
    std::uint32_t l = static_cast<std::uint32_t>(data.size());
    sum = ioBufferChecksum::addToSum(sum, data.data(), static_cast<std::int32_t>(data.size()));
    Bytes f;
    // The length and its complement go out high byte first, the sum low byte first.
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<unsigned char>(l >> shift));
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<unsigned char>(~l >> shift));
    f.push_back(static_cast<unsigned char>(sum));
    f.push_back(static_cast<unsigned char>(sum >> 8));
    for (unsigned char b : data) f.push_back(b);
    return f;
}

// The first sum adds the words 0201 and 0003 to 0204, stored as 04 02. The second frame continues
// from there: 0204 + 0010 = 0214, stored as 14 02.
TEST(ChecksumLayerTest, FramesCarryTheirLengthTwiceAndTheRunningSum) {
    Bytes file = frame({hex("01 02 03"), hex("10")});
    EXPECT_EQ(toHex(file), "00 00 00 03 FF FF FF FC 04 02 01 02 03 00 00 00 01 FF FF FF FE 14 02 10");
    ReadResult r = unframe(file);
    EXPECT_EQ(r.data, hex("01 02 03 10"));
    EXPECT_EQ(r.status, ioStreamEndOfFile);
}

// Two headers of 10 bytes make 4117 in total. The second frame begins at 10 + 4096 = 4106 and its
// sum lies 8 bytes further, at 4114. Reading 333 bytes at a time makes one read cross from the
// first frame into the second.
TEST(ChecksumLayerTest, A4097ByteWriteBecomesFramesOf4096And1WithTheSumRunningOn) {
    Bytes data = pattern(4097, 1);
    Bytes file = frame({data});
    ASSERT_EQ(file.size(), 4097u + 20u);
    EXPECT_EQ(toHex(slice(file, 0, 8)), "00 00 10 00 FF FF EF FF");
    std::uint16_t firstSum = ioBufferChecksum::addToSum(0, data.data(), 4096);
    EXPECT_EQ(file[8] | (file[9] << 8), firstSum);
    EXPECT_EQ(toHex(slice(file, 4106, 8)), "00 00 00 01 FF FF FF FE");
    std::uint16_t secondSum = ioBufferChecksum::addToSum(firstSum, data.data() + 4096, 1);
    EXPECT_EQ(file[4114] | (file[4115] << 8), secondSum);
    ReadResult r = unframe(file, 333);
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.status, ioStreamEndOfFile);
}

TEST(ChecksumLayerTest, TheSumFoldsItsCarriesBackIn) {
    // FFFF + 0002 = 1 0001 → 0002 with the end-around carry; an odd last byte is a low byte.
    EXPECT_EQ(ioBufferChecksum::addToSum(0, hex("FF FF 02 00").data(), 4), 0x0002);
    EXPECT_EQ(ioBufferChecksum::addToSum(0xFFFF, hex("01").data(), 1), 0x0001);
    // 100000 words of FFFF add up to more than 32 bits hold, so a sum that folded its carries just
    // once at the end would be wrong here.
    Bytes many(200000, 0xFF);
    EXPECT_EQ(ioBufferChecksum::addToSum(0, many.data(), 200000), 0xFFFF);
}

// The sum taken a word at a time with the carry folded in as it appears.
std::uint16_t wordByWord(std::uint16_t sum, const Bytes& b) {
    std::uint32_t acc = sum;
    std::size_t i = 0;
    for (; i + 1 < b.size(); i += 2) {
        acc += b[i] | (b[i + 1] << 8);
        // Folding once the top bit is set keeps the addition from overflowing: below 80000000
        // there is ample room for another word of at most FFFF.
        if (acc & 0x80000000u) acc = (acc >> 16) + (acc & 0xFFFF);
    }
    if (i < b.size()) acc += b[i];
    while (acc >> 16) acc = (acc >> 16) + (acc & 0xFFFF);
    return static_cast<std::uint16_t>(acc);
}

// 0 and FFFF are equal modulo FFFF, and the cases keep them apart: zeros leave either start as it
// was, while the sixteen bytes add up to 2FFFD and fold to FFFF, where a plain remainder would
// give 0. The long runs and odd lengths exercise the block loop and its leftovers.
TEST(ChecksumLayerTest, TheSumOfLongRunsAgreesWithFoldingWordByWord) {
    Bytes mixed = pattern(300001, 3);
    struct Case {
        const char* name;
        Bytes data;
        std::uint16_t start;
    };
    const Case cases[] = {
        {"zeros from zero", Bytes(4096, 0), 0},
        {"zeros from FFFF", Bytes(4096, 0), 0xFFFF},
        {"all ones, past the blocks' lane limit", Bytes(8 * 16384 * 3 + 5, 0xFF), 0},
        {"all ones from FFFF", Bytes(131074, 0xFF), 0xFFFF},
        {"a pattern, odd length", mixed, 0x1234},
        {"seven bytes", slice(mixed, 0, 7), 0xFFFE},
        {"sixteen bytes summing to a multiple of FFFF",
         hex("FF FF 00 00 FF FF 00 00 01 00 FE FF 00 00 00 00"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            ioBufferChecksum::addToSum(c.start, c.data.data(), static_cast<std::int32_t>(c.data.size())),
            wordByWord(c.start, c.data));
    }
}

// The first frame covers bytes 0 to 109 and the second 110 to 169, with its length at 110, its sum
// at 118 and its data from 120. Damage in the second still delivers the first. A cut at 110 falls
// between frames and is an ordinary end of file; 115, 120 and 140 leave a frame unfinished.
TEST(ChecksumLayerTest, DamageAndTruncationGiveAChecksumErrorAtTheirFrame) {
    Bytes first = pattern(100, 2), second = pattern(50, 3);
    Bytes file = frame({first, second});
    ASSERT_EQ(file.size(), 170u);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        Bytes data;
        std::int32_t status;
    };
    // The inner lambda copies n, which is gone once cut has returned.
    auto cut = [](std::size_t n) { return [n](Bytes& f) { f.resize(n); }; };
    const Case cases[] = {
        {"intact", [](Bytes&) {},
         [&] {
             Bytes all = first;
             all.insert(all.end(), second.begin(), second.end());
             return all;
         }(),
         ioStreamEndOfFile},
        {"a flipped length bit in the second frame", [](Bytes& f) { f[110 + 3] ^= 0x04; }, first,
         ioStreamChecksumError},
        {"a flipped length bit in the first frame",
         [](Bytes& f) { f[2] ^= 0x01; },
         {},
         ioStreamChecksumError},
        // A frame that fails its check is not handed out.
        {"a flipped data bit", [](Bytes& f) { f[10 + 40] ^= 0x10; }, {}, ioStreamChecksumError},
        {"a flipped sum bit", [](Bytes& f) { f[118] ^= 0x80; }, first, ioStreamChecksumError},
        {"cut inside the second frame's data", cut(140), first, ioStreamChecksumError},
        {"cut right after the second frame's header", cut(120), first, ioStreamChecksumError},
        {"cut inside the second frame's header", cut(115), first, ioStreamChecksumError},
        {"cut between the frames", cut(110), first, ioStreamEndOfFile},
        {"empty", cut(0), {}, ioStreamEndOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = file;
        c.damage(damaged);
        ReadResult r = unframe(damaged);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.status, c.status);
    }
}

// Frames written by the layer carried at most 4096 bytes, but a reader has to take 10000 as well.
// The sum must run through all the pieces and on into the small frame, which is built second
// because its sum starts from the big one's.
TEST(ChecksumLayerTest, AFrameLargerThanTheReadersMemoryIsHandedOutInPieces) {
    std::uint16_t sum = 0;
    Bytes big = pattern(10000, 4), small = pattern(7, 5);
    Bytes file = handFrame(big, sum);
    Bytes tail = handFrame(small, sum);
    file.insert(file.end(), tail.begin(), tail.end());
    ReadResult r = unframe(file, 1500);
    Bytes all = big;
    all.insert(all.end(), small.begin(), small.end());
    EXPECT_EQ(r.data, all);
    EXPECT_EQ(r.status, ioStreamEndOfFile);
}

TEST(ChecksumLayerTest, AHugeLengthFromAFileIsRefusedWithoutAllocatingIt) {
    // Length 0x7FFFFFF0 with a valid complement and only a few bytes behind it.
    Bytes file = hex("7F FF FF F0 80 00 00 0F 00 00 01 02 03");
    ReadResult r = unframe(file);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.status, ioStreamChecksumError);
    // Within the cap but longer than what arrives: fails as a short frame.
    Bytes shortFile = hex("00 10 00 00 FF EF FF FF 00 00 01 02 03");
    r = unframe(shortFile);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.status, ioStreamChecksumError);
}

}  // namespace

namespace {

// Calls readRaw on the layer itself, below the stream that unframe() uses. The file keeps the 10
// header bytes and 37 of the 100 data bytes; those 37 are returned together with the checksum
// error, and it is up to the caller to look at the status.
TEST(ChecksumLayerTest, ATruncatedFrameStillReturnsTheBytesReceivedToTheLayerAbove) {
    Bytes file = frame({pattern(100, 6)});
    file.resize(10 + 37);
    TempFolder tmp;
    writeFile(tmp.file("cut"), file);
    auto* source = new ioBufferFD(true);
    source->open(wide(tmp.file("cut")));
    ioBufferChecksum layer(true);
    layer.setNext(source);
    unsigned char got[4096];
    EXPECT_EQ(layer.readRaw(got, sizeof got), 37);
    EXPECT_EQ(layer.status(), ioBufferChecksumError);
    EXPECT_EQ(slice(Bytes(got, got + 37), 0, 37), slice(pattern(100, 6), 0, 37));
    layer.close();
}

}  // namespace
