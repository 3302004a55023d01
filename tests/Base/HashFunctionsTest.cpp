/*
 * Pins the hash functions to fixed 32-bit results, so a change in the algorithm shows even if it
 * still spreads keys well. Raw bytes, C strings, the word-by-word builder and the functor are
 * covered in turn, and the builder is tied back to the byte hash by hashing the same memory both
 * ways.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Base/vnHash.h"

namespace {

// Expected values come from an independent model of the byte-cycle description.
TEST(HashBytes, MatchesReferenceValuesAcrossCycleBoundaries) {
    unsigned char pattern[64];
    // The conversion keeps the low 8 bits: index 7 gives 270, stored as 14. As 37 is odd, the 64
    // bytes all differ, so reading a wrong position changes the hash.
    for (int i = 0; i < 64; ++i) pattern[i] = static_cast<unsigned char>(i * 37 + 11);

    const struct {
        std::int32_t length;
        std::uint32_t expected;
    } cases[] = {
        {0, 0x00000000u},  {1, 0x51DF07AEu},  {2, 0xBBAC0705u},  {13, 0x5349568Bu},
        {14, 0x72A3F06Du}, {15, 0xC25E4417u}, {16, 0x07D60E3Fu}, {29, 0x666B97FAu},
        {30, 0xFA7575EFu}, {31, 0xB43D8271u}, {64, 0x10FF9640u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vn::hashBytes(pattern, c.length), c.expected) << "length " << c.length;

    EXPECT_EQ(vn::hashBytes("abc", 3), 0x81DF57C8u);
}

TEST(HashBytes, NonPositiveLengthLeavesStateAlone) {
    std::uint32_t state = 0x12345678u;
    vn::hashBytesInto(state, "abc", 0);
    vn::hashBytesInto(state, "abc", -5);
    EXPECT_EQ(state, 0x12345678u);
    EXPECT_EQ(vn::hashBytes(nullptr, 0), 0u);
}

TEST(HashBytes, IntoContinuesFromGivenState) {
    std::uint32_t state = vn::hashBytes("abc", 3);
    vn::hashBytesInto(state, "abc", 3);
    // Two equal blocks XOR the same contributions into the state and cancel out.
    EXPECT_EQ(state, 0u);
}

TEST(HashString, MatchesReferenceValuesForEveryGroupEnding) {
    // Lengths 0 to 5 cover each remainder modulo 4. The last text has bytes above 0x7F, whose
    // value as a char depends on whether char is signed.
    const struct {
        const char* text;
        std::uint32_t expected;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0x425C750Du},
        {"ab", 0xE5771660u},
        {"abc", 0x02D99252u},
        {"abcd", 0x57A27A8Cu},
        {"abcde", 0x2440C198u},
        {"Hello, world!", 0x93ABC23Bu},
        {"\xff\x80\x7f", 0xBB038E76u},
    };
    for (const auto& c : cases) EXPECT_EQ(vn::hashString(c.text), c.expected) << '"' << c.text << '"';
}

class HashBuilderTest : public ::testing::Test {
protected:
    // The product wraps modulo 2^32, so word(2) is 0x3C6EF372. Callers start at 1 because word(0)
    // would be zero.
    static std::uint32_t word(int i) { return static_cast<std::uint32_t>(i) * 0x9E3779B9u; }
};

TEST_F(HashBuilderTest, EmptyBuilderGivesZero) {
    vn::HashBuilder builder;
    EXPECT_EQ(builder.value(), 0u);
}

TEST_F(HashBuilderTest, HashesWordsAsLittleEndianBlocksOfSixteen) {
    const struct {
        int words;
        std::uint32_t expected;
    } cases[] = {
        {5, 0xF7518668u},
        {16, 0x97A3FAEFu},
        // The 17th word is hashed as a block of its own, not as part of one 68-byte block.
        {17, 0x9296C5A4u},
    };
    for (const auto& c : cases) {
        vn::HashBuilder builder;
        for (int i = 1; i <= c.words; ++i) builder.add(word(i));
        EXPECT_EQ(builder.value(), c.expected) << c.words << " words";
        // value() flushed: asking again gives the same state.
        EXPECT_EQ(builder.value(), c.expected);
    }
}

TEST_F(HashBuilderTest, SixteenWordsMatchHashBytesOfTheirMemory) {
    std::uint32_t words[16];
    vn::HashBuilder builder;
    for (int i = 0; i < 16; ++i) {
        words[i] = word(i + 1);
        builder.add(words[i]);
    }
    // Sixteen words are 64 bytes, exactly one block, so both routes hash the same input once. The
    // equality needs a little-endian machine, where the words lie in memory in the order the
    // builder uses.
    EXPECT_EQ(builder.value(), vn::hashBytes(words, sizeof words));
}

TEST(HashFunctor, IntegersAndPointersHashToTheirValue) {
    EXPECT_EQ(vn::hash<int>()(10), 10u);
    EXPECT_EQ(vn::hash<int>()(-1), 0xFFFFFFFFu);
    // A 64-bit value is cut to its low 32 bits, which drops the leading 0x12 here.
    EXPECT_EQ(vn::hash<std::uint64_t>()(0x1234567890ull), 0x34567890u);
    int object = 0;
    EXPECT_EQ(vn::hash<int*>()(&object),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&object)));
}

}  // namespace
