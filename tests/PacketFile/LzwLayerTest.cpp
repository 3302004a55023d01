#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "PacketFile/ioBufferCompress.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketTestSupport.h"

using namespace packet_test;

namespace {

struct Compressed {
    Bytes bytes;
    std::int32_t clears = 0;
};

Compressed compress(const Bytes& data, std::size_t piece = 5000) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    out.enableCompression(true);
    for (std::size_t at = 0; at < data.size(); at += piece)
        out.write(data.data() + at, static_cast<std::int32_t>(std::min(piece, data.size() - at)));
    Compressed c;
    c.clears = static_cast<ioBufferCompress*>(out.head())->clearCount();
    out.close();
    EXPECT_EQ(out.status(), ioStreamGood);
    c.bytes = contents(memory);
    return c;
}

struct Decompressed {
    Bytes data;
    std::int32_t status;
};

// Reads until the stream reports a status; stops at limit bytes so that a
// runaway decoder shows as a failure instead of a hang.
Decompressed decompress(const Bytes& file, std::size_t limit = 64u << 20) {
    vnOS::MemoryIOStream memory;
    fill(memory, file);
    ioBufferedStreamInput in;
    in.attach(&memory);
    in.enableCompression(true);
    Decompressed d;
    unsigned char chunk[3000];
    while (in.status() == ioStreamGood && d.data.size() <= limit) {
        std::int32_t n = in.read(chunk, sizeof chunk);
        d.data.insert(d.data.end(), chunk, chunk + n);
    }
    d.status = in.status();
    return d;
}

TEST(LzwLayerTest, OneByteCompressesToTheHeaderTwoCodesAndAZeroFilledGroup) {
    EXPECT_EQ(toHex(compress(hex("41")).bytes), "1F 9D 90 41 02 02 00 00 00 00 00 00");
    // The empty stream is the header and the end code, and reads back as empty.
    Compressed empty = compress({});
    EXPECT_EQ(toHex(empty.bytes), "1F 9D 90 01 01 00 00 00 00 00 00 00");
    Decompressed d = decompress(empty.bytes);
    EXPECT_TRUE(d.data.empty());
    EXPECT_EQ(d.status, ioStreamEndOfCompressed);
}

TEST(LzwLayerTest, RoundTripsAcrossWidthsAndTableResets) {
    struct Case {
        const char* name;
        Bytes data;
        bool expectClear;
    };
    Bytes filled = randomBytes(400000, 11);
    Bytes tailText = sampleText(600000);
    filled.insert(filled.end(), tailText.begin(), tailText.end());
    // Strings defined first and used again only after megabytes of a run,
    // so that the decoder no longer holds where it wrote them.
    Bytes early = sampleText(20000);
    Bytes reused = early;
    reused.insert(reused.end(), 5u << 20, 'a');
    reused.insert(reused.end(), early.begin(), early.end());
    const Case cases[] = {
        {"1 MB random", randomBytes(1 << 20, 3), true},
        {"strings used again long after", reused, false},
        {"1 MB of one byte", Bytes(1 << 20, 'a'), false},
        {"1 MB text", sampleText(1 << 20), false},
        {"a full table then text", filled, true},
        {"a short text", text("TOBEORNOTTOBEORTOBEORNOT#"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compressed z = compress(c.data);
        EXPECT_EQ(toHex(slice(z.bytes, 0, 3)), "1F 9D 90");
        if (c.expectClear) {
            EXPECT_GT(z.clears, 0);
        }
        Decompressed d = decompress(z.bytes);
        EXPECT_EQ(d.status, ioStreamEndOfCompressed);
        EXPECT_TRUE(d.data == c.data) << d.data.size() << " of " << c.data.size();
    }
}

TEST(LzwLayerTest, OneByteRunsReachSixteenBitCodes) {
    // A run of n equal bytes uses codes up to about sqrt(2n): 1 MB passes 65536 entries' worth.
    Compressed z = compress(Bytes(1 << 20, 'a'));
    // 1447 codes; above 9 bits the groups widen, so the stream is longer than 1447 nine-bit codes.
    EXPECT_GT(z.bytes.size(), 3 + 1447u * 9 / 8);
    EXPECT_LT(z.bytes.size(), 4000u);
}

TEST(LzwLayerTest, DamagedStreamsFailAsInputErrors) {
    Bytes good = compress(sampleText(5000)).bytes;
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes wrongMagic = good;
    wrongMagic[1] = 0x9E;
    const Case cases[] = {
        {"truncated inside the codes", slice(good, 0, good.size() / 2)},
        {"truncated before the end code", slice(good, 0, good.size() - 9)},
        {"only the magic", hex("1F 9D 90")},
        {"nothing", {}},
        {"wrong magic", wrongMagic},
        {"standard compress data", hex("1F 9D 90 41 00 00")},
        {"first code above 255", hex("1F 9D 90 FF 03 00 00 00 00 00 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decompressed d = decompress(c.file);
        EXPECT_EQ(d.status, ioStreamIOError);
    }
}

TEST(LzwLayerTest, PlainBytesAfterTheCompressedPartReadBack) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    out.puts("head\n");
    out.enableCompression(true);
    Bytes body = sampleText(20000);
    out.write(body.data(), static_cast<std::int32_t>(body.size()));
    out.enableCompression(false);
    out.puts("tail\n");
    out.close();
    ASSERT_EQ(out.status(), ioStreamGood);
    Bytes file = contents(memory);

    fill(memory, file);
    ioBufferedStreamInput in;
    in.attach(&memory);
    char line[16];
    in.readLine(line, sizeof line);
    EXPECT_STREQ(line, "head\n");
    in.enableCompression(true);
    Bytes got(body.size() + 10);
    EXPECT_EQ(in.read(got.data(), static_cast<std::int32_t>(got.size())),
              static_cast<std::int32_t>(body.size()));
    got.resize(body.size());
    EXPECT_EQ(got, body);
    EXPECT_EQ(in.status(), ioStreamEndOfCompressed);
    in.enableCompression(false);
    EXPECT_EQ(in.status(), ioStreamGood);
    in.readLine(line, sizeof line);
    EXPECT_STREQ(line, "tail\n");
    EXPECT_EQ(in.status(), ioStreamGood);
}

// The decoder reads codes ahead, straight from the buffer below where it
// holds whole groups and through its own group buffer where a group is cut
// by a transfer; framing below moves those cuts. Bytes come back the same
// whichever way they are read.
TEST(LzwLayerTest, ReadsBackTheSameOverFramesAndInAnyPieces) {
    Bytes data = randomBytes(300000, 7);
    Bytes text = sampleText(300000);
    data.insert(data.end(), text.begin(), text.end());
    data.insert(data.end(), 200000, 'z');
    for (bool framed : {false, true}) {
        vnOS::MemoryIOStream memory;
        memory.openForWrite();
        ioBufferedStreamOutput out;
        out.attach(&memory);
        if (framed) out.enableChecksum(true);
        out.enableCompression(true);
        out.write(data.data(), static_cast<std::int32_t>(data.size()));
        out.close();
        ASSERT_EQ(out.status(), ioStreamGood);
        const Bytes file = contents(memory);
        for (std::size_t piece : {std::size_t(1), std::size_t(4099), data.size() + 1}) {
            SCOPED_TRACE(testing::Message() << (framed ? "framed, " : "") << "pieces of " << piece);
            fill(memory, file);
            ioBufferedStreamInput in;
            in.attach(&memory);
            if (framed) in.enableChecksum(true);
            in.enableCompression(true);
            Bytes got;
            Bytes chunk(piece);
            while (in.status() == ioStreamGood && got.size() <= data.size()) {
                std::int32_t n = in.read(chunk.data(), static_cast<std::int32_t>(piece));
                got.insert(got.end(), chunk.begin(), chunk.begin() + n);
            }
            EXPECT_EQ(in.status(), ioStreamEndOfCompressed);
            EXPECT_TRUE(got == data) << got.size() << " of " << data.size();
        }
    }
}

// Codes of 16 bits are taken eight at a time and checked together: a code
// not defined yet, or a clear right after a clear, still fails there, after
// the bytes before it came back unchanged.
TEST(LzwLayerTest, DamagedSixteenBitCodesFailAsInputErrors) {
    const Bytes data = randomBytes(300000, 5);
    const Bytes good = compress(data).bytes;
    // Random bytes fill the table before any clear, so the widths follow
    // one another: 255 codes of 9 bits (the first defines nothing), then
    // 512, 1024, ... 16384 of 10 to 15 bits, in groups of eight.
    std::size_t sixteen = 3 + 32 * 9;
    for (std::size_t bits = 10, codes = 512; bits <= 15; ++bits, codes *= 2) sixteen += codes / 8 * bits;
    const std::size_t at = sixteen + 10 * 16;  // the eleventh group of 16-bit codes
    ASSERT_LT(at + 32, good.size());
    Bytes undefined = good;
    undefined[at + 6] = 0xFF;  // the fourth code of the group: 65535
    undefined[at + 7] = 0xFF;
    Bytes twoClears = good;
    twoClears[at] = 0x00;  // a clear (256) starts the group ...
    twoClears[at + 1] = 0x01;
    twoClears[at + 16] = 0x00;  // ... and another starts the next one, of 9 bits
    twoClears[at + 17] = 0x01;
    struct Case {
        const char* name;
        const Bytes& file;
    };
    for (const Case& c :
         {Case{"a code not defined yet", undefined}, Case{"two clears in a row", twoClears}}) {
        SCOPED_TRACE(c.name);
        Decompressed d = decompress(c.file);
        EXPECT_EQ(d.status, ioStreamIOError);
        // What came back is the start of the data, up to the piece the damage is in.
        ASSERT_LE(d.data.size(), data.size());
        EXPECT_TRUE(std::equal(d.data.begin(), d.data.end(), data.begin()));
        EXPECT_GT(d.data.size(), 30000u);
    }
    Decompressed whole = decompress(good);
    EXPECT_EQ(whole.status, ioStreamEndOfCompressed);
    EXPECT_TRUE(whole.data == data);
}

// Random, bit-flipped, truncated and spliced streams must each end with a
// status, inside the output bound, without touching memory outside the tables.
TEST(LzwLayerTest, CorruptStreamsAlwaysEndWithAStatus) {
    std::mt19937 gen(20261212);
    std::vector<Bytes> seeds;
    for (int i = 0; i < 8; ++i) {
        Bytes data = i % 2 ? sampleText(2000 + 700 * i) : randomBytes(1500 + 500 * i, i);
        if (i == 6) data = Bytes(30000, 'x');
        seeds.push_back(compress(data).bytes);
    }
    int ended = 0;
    const int kRuns = 10000;
    for (int run = 0; run < kRuns; ++run) {
        const Bytes& seed = seeds[gen() % seeds.size()];
        Bytes file = seed;
        switch (run % 4) {
            case 0:  // bit flips after the magic
                for (int k = 1 + static_cast<int>(gen() % 4); k > 0; --k) {
                    std::size_t at = 3 + gen() % (file.size() - 3);
                    file[at] ^= static_cast<unsigned char>(1u << (gen() % 8));
                }
                break;
            case 1:  // truncation
                file.resize(gen() % file.size());
                break;
            case 2: {  // spliced: the head of one stream, the codes of another
                const Bytes& other = seeds[gen() % seeds.size()];
                std::size_t cut = 3 + gen() % (file.size() - 3);
                std::size_t from = 3 + gen() % (other.size() - 3);
                file.resize(cut);
                file.insert(file.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                break;
            }
            default: {  // random codes behind the magic
                file = hex("1F 9D 90");
                Bytes noise = randomBytes(1 + gen() % 400, static_cast<unsigned>(run));
                file.insert(file.end(), noise.begin(), noise.end());
                break;
            }
        }
        Decompressed d = decompress(file, 1u << 20);
        ASSERT_NE(d.status, ioStreamGood) << "run " << run;
        ASSERT_LE(d.data.size(), (1u << 20) + 3000u) << "run " << run;
        ended += d.status == ioStreamEndOfCompressed || d.status == ioStreamIOError;
    }
    EXPECT_EQ(ended, kRuns);
}

}  // namespace
