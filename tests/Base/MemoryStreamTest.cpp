/*
 * Tests an in-memory stream that stores what is written in a sequence of blocks and reads it back
 * in order. The usual path is openForWrite, write, then either close and a look at the blocks or
 * openForRead and read. The helpers supply repeatable bytes and gather block sizes and contents
 * from a closed stream. The last two tests take the blocks from a chunk allocator, to check that
 * chunks are unlocked and returned and that a failed allocation is reported.
 */
#include "Base/ChunkTestPages.h"
#include "Base/vnOSStream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace memory_stream_test {
namespace {

using vnOS::MemoryIOStream;

// The same length and seed give the same bytes on each run, so a mismatch can be reproduced.
std::vector<unsigned char> pattern(std::size_t n, unsigned seed = 1) {
    std::vector<unsigned char> bytes(n);
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

// getSize is the number of bytes in use, not the capacity, so a last block that is only partly
// filled shows its smaller size.
std::vector<int> blockSizes(const MemoryIOStream& s) {
    std::vector<int> sizes;
    for (const auto& b : s.getBlocks()) sizes.push_back(b->getSize());
    return sizes;
}

// The content of a closed stream, collected block by block.
std::vector<unsigned char> collect(const MemoryIOStream& s) {
    std::vector<unsigned char> out;
    for (const auto& b : s.getBlocks()) {
        const unsigned char* data = b->getData();
        out.insert(out.end(), data, data + b->getSize());
    }
    return out;
}

// An Error may carry no message, in which case this gives an empty string.
std::string messageOf(const vnUtil::Error& e) { return e.message ? e.message->asCString() : ""; }

TEST(MemoryIOStream, TenThousandBytesFillThreeBlocks) {
    MemoryIOStream s(4096);
    s.openForWrite();
    auto bytes = pattern(10000);
    std::uint32_t count = 0;
    EXPECT_EQ(s.write(bytes.data(), 10000, &count).code, 0);
    EXPECT_EQ(count, 10000u);
    s.close();
    // 10000 bytes are two full blocks of 4096 and a rest of 1808.
    EXPECT_EQ(blockSizes(s), (std::vector<int>{4096, 4096, 1808}));
    EXPECT_EQ(collect(s), bytes);
}

TEST(MemoryIOStream, FullBlockThenOneByteStartsASecondBlock) {
    MemoryIOStream s(4096);
    s.openForWrite();
    auto bytes = pattern(4097);
    ASSERT_EQ(s.write(bytes.data(), 4096, nullptr).code, 0);
    // Filling a block exactly doesn't start the next one. The second block appears with the first
    // byte that needs it, so no empty block is left at the end.
    EXPECT_EQ(s.getBlocks().size(), 1);
    ASSERT_EQ(s.write(bytes.data() + 4096, 1, nullptr).code, 0);
    EXPECT_EQ(s.getBlocks().size(), 2);
    s.close();
    EXPECT_EQ(blockSizes(s), (std::vector<int>{4096, 1}));
    EXPECT_EQ(collect(s), bytes);
}

TEST(MemoryIOStream, OpeningForWriteStartsEmpty) {
    MemoryIOStream s;
    s.openForWrite();
    s.close();
    EXPECT_TRUE(s.getBlocks().empty());

    s.openForWrite();
    // The starting value 99 proves that an empty write still stores its count, here 0. It also
    // must not create a block.
    std::uint32_t count = 99;
    EXPECT_EQ(s.write("", 0, &count).code, 0);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(s.getBlocks().empty());
    s.write("abc", 3, nullptr);
    s.close();
    EXPECT_EQ(s.getBlocks().size(), 1);
    s.openForWrite();  // discards the content
    EXPECT_TRUE(s.getBlocks().empty());
    s.write("xy", 2, nullptr);
    s.openForWrite();  // also from the writing state
    s.close();
    EXPECT_TRUE(s.getBlocks().empty());
}

TEST(MemoryIOStream, ShortReadThenEndOfFile) {
    MemoryIOStream s;
    s.openForWrite();
    auto bytes = pattern(30);
    s.write(bytes.data(), 30, nullptr);
    // Switches straight from writing to reading without a close, and reading starts at the first
    // byte.
    s.openForRead();
    unsigned char buffer[100];
    std::uint32_t count = 0;
    // Asking for more than is left is not an error: the read succeeds and count tells how much
    // arrived. Only the next read, which finds nothing, reports the end.
    EXPECT_EQ(s.read(buffer, 100, &count).code, 0);
    EXPECT_EQ(count, 30u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 30), bytes);
    count = 77;
    vnUtil::Error e = s.read(buffer, 100, &count);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(messageOf(e), "EOF");
    EXPECT_EQ(count, 0u);
}

TEST(MemoryIOStream, WrongDirectionFails) {
    MemoryIOStream s;
    char buffer[4] = {};
    std::uint32_t count = 5;
    vnUtil::Error w = s.write("abc", 3, &count);
    EXPECT_EQ(w.code, 1);
    EXPECT_EQ(messageOf(w), "Stream not open for write");
    vnUtil::Error r = s.read(buffer, 3, &count);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(messageOf(r), "Stream is not open for read");
    // A call in the wrong direction leaves count untouched, unlike a read at the end of the data,
    // which sets it to 0.
    EXPECT_EQ(count, 5u);

    s.openForWrite();
    EXPECT_EQ(s.read(buffer, 3, &count).code, 1);
    s.openForRead();
    EXPECT_EQ(s.write("abc", 3, &count).code, 1);
    EXPECT_EQ(count, 5u);
}

TEST(MemoryIOStream, PiecewiseWritesReadBackInOtherPieces) {
    // With a block size of 1 each byte has a block of its own, and with 7 nearly every piece
    // crosses a block border. With 4096 many pieces stay inside one block.
    for (int blockSize : {1, 7, 4096}) {
        MemoryIOStream s(blockSize);
        auto bytes = pattern(20000, unsigned(blockSize));
        std::mt19937 rng(7);
        s.openForWrite();
        for (std::size_t at = 0; at < bytes.size();) {
            // A piece has 1 to 3000 bytes and is cut to what remains, so the loop always advances
            // and ends exactly at the last byte.
            std::uint32_t n = std::min<std::uint32_t>(1 + rng() % 3000, std::uint32_t(bytes.size() - at));
            ASSERT_EQ(s.write(bytes.data() + at, n, nullptr).code, 0);
            at += n;
        }
        s.openForRead();
        std::vector<unsigned char> back;
        unsigned char buffer[5000];
        std::uint32_t count;
        // The requested length is 1 to 5000 and so fits the buffer. The loop ends when read
        // returns an error, which is the normal way to learn that the data is used up.
        while (s.read(buffer, 1 + rng() % 5000, &count).code == 0)
            back.insert(back.end(), buffer, buffer + count);
        EXPECT_EQ(back, bytes) << blockSize;
    }
}

TEST(MemoryIOStream, BlocksFromAChunkAllocator) {
    vnTest::TestAllocator pages(8192, 16, 8192, false);
    {
        MemoryIOStream s(4096, &pages);
        s.openForWrite();
        auto bytes = pattern(10000, 3);
        for (std::size_t at = 0; at < bytes.size(); at += 1000)
            ASSERT_EQ(s.write(bytes.data() + at, 1000, nullptr).code, 0);
        s.close();
        EXPECT_EQ(blockSizes(s), (std::vector<int>{4096, 4096, 1808}));
        // Each of the three blocks has its own chunk in the allocator.
        EXPECT_EQ(pages.getLiveChunks(), 3);
        // A closed stream holds no locked chunk.
        for (const auto& b : s.getBlocks()) EXPECT_FALSE(b->getChunk()->isLocked());

        s.openForRead();
        std::vector<unsigned char> back(10000);
        std::uint32_t count = 0;
        ASSERT_EQ(s.read(back.data(), 10000, &count).code, 0);
        EXPECT_EQ(count, 10000u);
        EXPECT_EQ(back, bytes);
        EXPECT_GT(pages.c.unmaps, 0);  // the blocks' pages went in and out
    }
    // The inner scope has destroyed the stream by now, and its chunks and pages must have gone
    // back to the allocator.
    EXPECT_EQ(pages.getLiveChunks(), 0);
    EXPECT_EQ(pages.getPageCount(), 0);
}

TEST(MemoryIOStream, AllocatorWithoutPagesFailsTheWrite) {
    vnTest::TestAllocator pages(8192, 16, 200, false);  // one block per page
    // Declared after the allocator and therefore destroyed before it, so the blocks can still
    // return their chunks.
    MemoryIOStream s(100, &pages);
    s.openForWrite();
    auto bytes = pattern(250);
    // Fills the first block of 100 bytes and half of the second. The next 50 bytes need no new
    // memory, so the allocator's failure shows only when a third block is wanted.
    ASSERT_EQ(s.write(bytes.data(), 150, nullptr).code, 0);
    pages.failPages = true;
    std::uint32_t count = 0;
    // A failed write can still have stored a part. The caller must look at count as well as the
    // error: 50 of the 100 bytes went in, and they stay in the stream.
    EXPECT_NE(s.write(bytes.data() + 150, 100, &count).code, 0);
    EXPECT_EQ(count, 50u);  // what fitted in the second block
    s.close();
    EXPECT_EQ(blockSizes(s), (std::vector<int>{100, 100}));
    EXPECT_EQ(collect(s), std::vector<unsigned char>(bytes.begin(), bytes.begin() + 200));
}

}  // namespace
}  // namespace memory_stream_test
