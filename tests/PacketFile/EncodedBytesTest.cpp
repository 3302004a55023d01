// Stored files depend on every byte the layers write: the encoded form of a
// fixed set of inputs is pinned by hash, so a faster encoder that changes one
// byte fails here. The hashes were taken from the first encoder.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "PacketFile/ioBufferCompress.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketTestSupport.h"

using namespace packet_test;

namespace {

std::uint64_t fnv1a(const Bytes& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

struct Encoded {
    Bytes bytes;
    std::int32_t clears = 0;
};

// Writes data in pieces of the given size through the layers a document file
// uses (checksum framing below, compression above) or through one of them.
Encoded encode(const Bytes& data, bool checksum, bool compression, std::size_t piece) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    if (checksum) out.enableChecksum(true);
    if (compression) out.enableCompression(true);
    for (std::size_t at = 0; at < data.size(); at += piece)
        out.write(data.data() + at, static_cast<std::int32_t>(std::min(piece, data.size() - at)));
    Encoded e;
    if (compression) e.clears = static_cast<ioBufferCompress*>(out.head())->clearCount();
    out.close();
    EXPECT_EQ(out.status(), ioStreamGood);
    e.bytes = contents(memory);
    return e;
}

Bytes decode(const Bytes& file, bool checksum, bool compression, std::size_t size) {
    vnOS::MemoryIOStream memory;
    fill(memory, file);
    ioBufferedStreamInput in;
    in.attach(&memory);
    if (checksum) in.enableChecksum(true);
    if (compression) in.enableCompression(true);
    Bytes got(size + 1);
    got.resize(static_cast<std::size_t>(in.read(got.data(), static_cast<std::int32_t>(got.size()))));
    EXPECT_EQ(in.status(), compression ? ioStreamEndOfCompressed : ioStreamEndOfFile);
    return got;
}

// Random bytes of this length make the encoder clear its full table with the
// last byte; one byte fewer leaves it full.
constexpr std::size_t kFirstClear = 192513;

TEST(EncodedBytesTest, EncodedFormOfFixedInputsIsUnchanged) {
    Bytes random = randomBytes(1 << 20, 59);
    struct Case {
        const char* name;
        Bytes data;
        std::uint64_t compressed;
        std::uint64_t framedCompressed;
        std::uint64_t framed;
    };
    const Case cases[] = {
        {"empty", {}, 0x72526e6ef414ecefull, 0xa72ec42f3a95acbdull, 0xcbf29ce484222325ull},
        {"one byte", hex("41"), 0x7a9c67cd9dac3902ull, 0x7d01d85bbd1a02ebull, 0x629a87b4d9972283ull},
        {"64 KiB of one byte", Bytes(1 << 16, 0x5A), 0x3c0e199b5c5daef5ull, 0x553b32cc474136beull,
         0x01d63b00eeb59cf5ull},
        {"before the first table reset", slice(random, 0, kFirstClear - 1), 0x891e103106b5abfcull,
         0xb3c7f1d0f3c5e2f3ull, 0xf3e3b882d4fcfc4bull},
        {"at the first table reset", slice(random, 0, kFirstClear), 0xcc7028e246b89377ull,
         0x420d445a2ecac47bull, 0x25fcf08743fa3f9aull},
        {"random 1 MiB", random, 0x630348f78f64e82aull, 0xcdaebaa46bc38b5eull, 0xd655d3a6f7f272dbull},
        {"text", sampleText(300000), 0x8fbfd5faaa921a22ull, 0x950457abf5f6f7a6ull, 0x543dd8df9eb29099ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The piece size the caller writes in must not change a byte.
        for (std::size_t piece : {std::size_t(7), std::size_t(5000), std::size_t(1) << 21}) {
            // Tiny pieces only where they stay quick under the sanitizers.
            if (piece == 7 && c.data.size() > (1u << 16)) continue;
            SCOPED_TRACE(piece);
            Encoded z = encode(c.data, false, true, piece);
            Encoded fz = encode(c.data, true, true, piece);
            Encoded f = encode(c.data, true, false, piece);
            EXPECT_EQ(fnv1a(z.bytes), c.compressed);
            EXPECT_EQ(fnv1a(fz.bytes), c.framedCompressed);
            EXPECT_EQ(fnv1a(f.bytes), c.framed);
            EXPECT_EQ(decode(z.bytes, false, true, c.data.size()), c.data);
            EXPECT_EQ(decode(fz.bytes, true, true, c.data.size()), c.data);
        }
    }
}

TEST(EncodedBytesTest, TableResetFixtureSitsOnTheBoundary) {
    Bytes random = randomBytes(kFirstClear, 59);
    EXPECT_EQ(encode(slice(random, 0, kFirstClear - 1), false, true, 5000).clears, 0);
    EXPECT_EQ(encode(random, false, true, 5000).clears, 1);
}

}  // namespace
