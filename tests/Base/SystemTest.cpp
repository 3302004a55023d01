#include "Base/vnOSSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

using vnOS::ProcessorInfo;
using vnOS::StopWatch;
using vnOS::Uuid;

TEST(System, SwapBytes32)
{
    EXPECT_EQ(vnOS::swapBytes32(0x01020304u), 0x04030201u);
    EXPECT_EQ(vnOS::swapBytes32(vnOS::swapBytes32(0xdeadbeefu)), 0xdeadbeefu);
    EXPECT_EQ(vnOS::fromLittleEndian32(0x01020304u), 0x01020304u);
    EXPECT_EQ(vnOS::fromLittleEndianFloat(1.5f), 1.5f);
}

TEST(System, ProcessorOverrideOnlyLowersTheCount)
{
    struct Case {
        char const* text;
        int expected;
    } cases[] = {
        {nullptr, 2}, {"1", 1},  {"2", 2},  {"8", 2},  {"0", 2}, {"-3", 2}, {"abc", 2},
        {"", 2},      {"1x", 1}, {" 1", 1}, {"99999999999999999999", 2},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ProcessorInfo::limitCount(2, c.text), c.expected) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(ProcessorInfo::limitCount(1, "1"), 1);
    EXPECT_EQ(ProcessorInfo::limitCount(16, "4"), 4);
}

TEST(System, ProcessorCountFollowsTheSystemAndTheVariable)
{
    int system = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    int count = ProcessorInfo::instance().getNumCPUs();
    EXPECT_EQ(count, ProcessorInfo::limitCount(system, std::getenv("VN_NUM_CPUS")));
    EXPECT_GE(count, 1);
    EXPECT_EQ(ProcessorInfo::instance().getNumCPUs(), count);
}

namespace {

std::int64_t gNow = 0; // fake clock, in microseconds

void fakeClock(std::int32_t& seconds, std::int32_t& nanoseconds)
{
    seconds = static_cast<std::int32_t>(gNow / 1000000);
    nanoseconds = static_cast<std::int32_t>(gNow % 1000000) * 1000;
}

struct FakeClock {
    FakeClock(std::int64_t start)
    {
        gNow = start;
        StopWatch::setClock(fakeClock);
    }
    ~FakeClock() { StopWatch::setClock(nullptr); }
    void advance(double seconds) { gNow += static_cast<std::int64_t>(seconds * 1e6 + 0.5); }
};

} // namespace

TEST(StopWatch, AccumulatesRunsAndResets)
{
    FakeClock clock(1000999999); // a start just below a whole second
    StopWatch w;
    EXPECT_EQ(w.elapsed(), 0.0);
    EXPECT_EQ(w.start(), 0.0);
    clock.advance(1.5);
    EXPECT_DOUBLE_EQ(w.elapsed(), 1.5);
    EXPECT_TRUE(w.isRunning());
    EXPECT_DOUBLE_EQ(w.stop(), 1.5);
    clock.advance(10.0); // not running: not counted
    EXPECT_DOUBLE_EQ(w.elapsed(), 1.5);
    EXPECT_DOUBLE_EQ(w.stop(), 1.5);
    EXPECT_DOUBLE_EQ(w.start(), 1.5);
    clock.advance(0.5);
    EXPECT_DOUBLE_EQ(w.stop(), 2.0);
    EXPECT_DOUBLE_EQ(w.reset(), 2.0);
    EXPECT_EQ(w.elapsed(), 0.0);
    EXPECT_FALSE(w.isRunning());
}

TEST(StopWatch, SecondStartDiscardsTheFirstRun)
{
    FakeClock clock(5000000);
    StopWatch w;
    w.start();
    clock.advance(3.0);
    w.start();
    clock.advance(0.25);
    EXPECT_DOUBLE_EQ(w.stop(), 0.25);
    // Reset of a running watch stops it first.
    w.start();
    clock.advance(1.0);
    EXPECT_DOUBLE_EQ(w.reset(), 1.25);
    EXPECT_FALSE(w.isRunning());
}

TEST(StopWatch, WallClockMovesForward)
{
    StopWatch w;
    w.start();
    usleep(20000);
    double t = w.stop();
    EXPECT_GT(t, 0.015);
    EXPECT_LT(t, 5.0);
}

TEST(Uuid, NullCompareAndSetIfNull)
{
    Uuid null;
    EXPECT_TRUE(null.isNull());
    Uuid a;
    EXPECT_TRUE(a.generate());
    EXPECT_FALSE(a.isNull());
    Uuid b;
    EXPECT_TRUE(b.generate());
    EXPECT_NE(a.compare(b), 0);
    EXPECT_EQ(a.compare(b) < 0, b.compare(a) > 0);

    Uuid copy;
    EXPECT_TRUE(copy.setIfNull(a));
    EXPECT_EQ(copy.compare(a), 0);
    EXPECT_FALSE(copy.setIfNull(b));
    EXPECT_EQ(copy, a);
}

TEST(Uuid, CompareUsesStoredBytes)
{
    // Words in host order; the comparison looks at memory order, so on a
    // little-endian machine the low byte of the first word decides first.
    Uuid low(0x00000001u, 0, 0, 0), high(0x00000100u, 0, 0, 0);
    unsigned char lb[16], hb[16];
    std::memcpy(lb, &low, 16);
    std::memcpy(hb, &high, 16);
    EXPECT_EQ(low.compare(high) < 0, std::memcmp(lb, hb, 16) < 0);
}

TEST(Uuid, BytesMostSignificantFirstAndRoundTrip)
{
    Uuid u(0x01020304u, 0xa0b0c0d0u, 0, 0xffeeddccu);
    unsigned char bytes[16];
    u.toBytes(bytes);
    unsigned char const expected[16] = {1, 2, 3, 4, 0xa0, 0xb0, 0xc0, 0xd0, 0, 0, 0, 0, 0xff, 0xee, 0xdd, 0xcc};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    Uuid back;
    back.fromBytes(bytes);
    EXPECT_EQ(back, u);

    Uuid g;
    g.generate();
    g.toBytes(bytes);
    Uuid h;
    h.fromBytes(bytes);
    EXPECT_EQ(h.compare(g), 0);
}
