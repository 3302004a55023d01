/*
 * Checks the vnOS system layer against fixed values, hand-driven clocks and the real file system.
 * The stopwatch tests install a clock of their own, move it by known amounts and compare the
 * seconds reported, while the temporary-file tests work in a scratch folder and can script the
 * numbers that names are built from. Both replace process-wide state (the clock, the temporary
 * folder, TMPDIR, the name source), so they have to put it back before a later test runs. The
 * application directory test needs VN_TEST_BINARY_DIR in the environment.
 */
#include "Base/vnFilename.h"
#include "Base/vnOSSystem.h"
#include "Base/vnString.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using vnOS::ProcessorInfo;
using vnOS::StopWatch;
using vnOS::Uuid;

TEST(System, SwapBytes32) {
    EXPECT_EQ(vnOS::swapBytes32(0x01020304u), 0x04030201u);
    EXPECT_EQ(vnOS::swapBytes32(vnOS::swapBytes32(0xdeadbeefu)), 0xdeadbeefu);
    // The two conversions from little-endian order are expected to change nothing, which holds on
    // a little-endian host; a big-endian one would have to swap here.
    EXPECT_EQ(vnOS::fromLittleEndian32(0x01020304u), 0x01020304u);
    EXPECT_EQ(vnOS::fromLittleEndianFloat(1.5f), 1.5f);
}

// The text can lower the detected count but not raise it: with 2 processors "1" gives 1 and "8"
// still gives 2. Null, empty, zero, negative, non-numeric and overflowing texts leave the count as
// it is. Parsing skips a leading space and stops at the first non-digit, so " 1" and "1x" both
// give 1.
TEST(System, ProcessorOverrideOnlyLowersTheCount) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {nullptr, 2},
        {"1", 1},
        {"2", 2},
        {"8", 2},
        {"0", 2},
        {"-3", 2},
        {"abc", 2},
        {"", 2},
        {"1x", 1},
        {" 1", 1},
        {"99999999999999999999", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessorInfo::limitCount(2, c.text), c.expected) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(ProcessorInfo::limitCount(1, "1"), 1);
    EXPECT_EQ(ProcessorInfo::limitCount(16, "4"), 4);
}

TEST(System, ProcessorCountFollowsTheSystemAndTheVariable) {
    int system = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    int count = ProcessorInfo::instance().getNumCPUs();
    // The expected value goes through the same environment variable, so the test passes whether or
    // not VN_NUM_CPUS is set where it runs.
    EXPECT_EQ(count, ProcessorInfo::limitCount(system, std::getenv("VN_NUM_CPUS")));
    EXPECT_GE(count, 1);
    EXPECT_EQ(ProcessorInfo::instance().getNumCPUs(), count);
}

namespace {

std::int64_t gNow = 0;  // fake clock, in microseconds

// Splits the microseconds into whole seconds and the rest in nanoseconds: 1000999999 gives 1000 s
// and 999999000 ns. The rest stays below 1000000000, so it fits 32 bits.
void fakeClock(std::int32_t& seconds, std::int32_t& nanoseconds) {
    seconds = static_cast<std::int32_t>(gNow / 1000000);
    nanoseconds = static_cast<std::int32_t>(gNow % 1000000) * 1000;
}

// Keeps the fake clock installed for its own lifetime. The destructor passes null to go back to
// the real clock, which the wall clock test depends on. Declare it before the watch so that the
// watch reads fake time from its first call.
struct FakeClock {
    FakeClock(std::int64_t start) {
        gNow = start;
        StopWatch::setClock(fakeClock);
    }
    ~FakeClock() { StopWatch::setClock(nullptr); }
    // Adding 0.5 rounds to the nearest microsecond instead of cutting off, so a product just below
    // a whole number is not one short. This suits the non-negative steps used here.
    void advance(double seconds) { gNow += static_cast<std::int64_t>(seconds * 1e6 + 0.5); }
};

}  // namespace

TEST(StopWatch, AccumulatesRunsAndResets) {
    // Advancing 1.5 s from 1000.999999 s gives 1002.499999 s: the seconds grow by 2 while the
    // nanoseconds fall from 999999000 to 499999000. The difference comes out as 1.5 only if the
    // negative nanosecond part is subtracted correctly.
    FakeClock clock(1000999999);  // a start just below a whole second
    StopWatch w;
    EXPECT_EQ(w.elapsed(), 0.0);
    // start() returns the time gathered by earlier runs: 0 here, and 1.5 when the watch is started
    // again below.
    EXPECT_EQ(w.start(), 0.0);
    clock.advance(1.5);
    EXPECT_DOUBLE_EQ(w.elapsed(), 1.5);
    EXPECT_TRUE(w.isRunning());
    EXPECT_DOUBLE_EQ(w.stop(), 1.5);
    clock.advance(10.0);  // not running: not counted
    EXPECT_DOUBLE_EQ(w.elapsed(), 1.5);
    // Stopping a stopped watch adds nothing and returns the same total.
    EXPECT_DOUBLE_EQ(w.stop(), 1.5);
    EXPECT_DOUBLE_EQ(w.start(), 1.5);
    clock.advance(0.5);
    EXPECT_DOUBLE_EQ(w.stop(), 2.0);
    // reset() returns the total it is about to clear, 1.5 + 0.5 = 2.0.
    EXPECT_DOUBLE_EQ(w.reset(), 2.0);
    EXPECT_EQ(w.elapsed(), 0.0);
    EXPECT_FALSE(w.isRunning());
}

TEST(StopWatch, SecondStartDiscardsTheFirstRun) {
    FakeClock clock(5000000);
    StopWatch w;
    w.start();
    clock.advance(3.0);
    // Starting a running watch moves its start point without adding the run in progress, so the
    // 3.0 s are dropped and stop() sees just 0.25.
    w.start();
    clock.advance(0.25);
    EXPECT_DOUBLE_EQ(w.stop(), 0.25);
    // Reset of a running watch stops it first.
    w.start();
    clock.advance(1.0);
    // The running second is added to the stored 0.25 before clearing, hence 1.25.
    EXPECT_DOUBLE_EQ(w.reset(), 1.25);
    EXPECT_FALSE(w.isRunning());
}

TEST(StopWatch, LapReturnsTheRunSoFarAndRunsOn) {
    FakeClock clock(7000000);
    StopWatch w;
    w.start();
    clock.advance(2.0);
    w.stop();
    w.start();
    clock.advance(0.5);
    // A lap covers the stored time as well as the current run, 2.0 + 0.5, then clears the total
    // and starts counting again from the same reading. The next lap is therefore 0.75 and not
    // 3.25.
    EXPECT_DOUBLE_EQ(w.lap(), 2.5);
    EXPECT_TRUE(w.isRunning());
    clock.advance(0.75);
    EXPECT_DOUBLE_EQ(w.lap(), 0.75);
    clock.advance(1.0);
    EXPECT_DOUBLE_EQ(w.elapsed(), 1.0);
}

// A clock that moves on by a microsecond at every reading: time read twice
// where once would do falls between laps, and the laps add up to less
// than the whole run.
namespace {

std::int64_t gTicking = 0;

void tickingClock(std::int32_t& seconds, std::int32_t& nanoseconds) {
    gTicking += 1;
    seconds = static_cast<std::int32_t>(gTicking / 1000000);
    nanoseconds = static_cast<std::int32_t>(gTicking % 1000000) * 1000;
}

}  // namespace

// With one reading per call, whole.start() takes tick 1, w.start() tick 2, the five laps ticks 3
// to 7, w.stop() tick 8 and whole.stop() tick 9. The laps then sum to 8 - 2 = 6 microseconds and
// the whole run to 9 - 1 = 8, which is where the 2e-6 below comes from.
TEST(StopWatch, LapsAddUpToTheWholeRun) {
    gTicking = 3000000;
    StopWatch::setClock(tickingClock);
    StopWatch w, whole;
    whole.start();
    w.start();
    double laps = 0;
    for (int i = 0; i < 5; ++i) laps += w.lap();
    laps += w.stop();
    const double total = whole.stop();
    // The real clock must be back before the next test, as no guard object does it here.
    StopWatch::setClock(nullptr);
    // whole's two readings enclose w's seven.
    EXPECT_NEAR(laps, total - 2e-6, 1e-9);
}

TEST(StopWatch, WallClockMovesForward) {
    StopWatch w;
    w.start();
    usleep(20000);
    double t = w.stop();
    // The lower bound leaves slack below the 20 ms sleep for timer granularity, and the wide upper
    // bound allows for a busy machine.
    EXPECT_GT(t, 0.015);
    EXPECT_LT(t, 5.0);
}

// The advice is a hint: data already written stays, the memory stays
// writable, and ranges with no whole large page inside are let be.
TEST(System, LargePageAdviceKeepsTheMemory) {
    // 3 << 20 elements of 4 bytes make 12 MiB, enough to hold several whole large pages of 2 MiB
    // wherever the block starts.
    std::vector<std::uint32_t> data(3 << 20);
    // The multiplier is odd, so the products cut to 32 bits differ from element to element, and
    // lost, zeroed or moved data shows up.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint32_t(i * 2654435761u);
    // Starting one element in gives an address that is not page aligned, so the range has to be
    // narrowed to the whole pages inside it.
    vnOS::adviseLargePages(data.data() + 1, (data.size() - 1) * sizeof(data[0]));
    vnOS::adviseLargePages(data.data(), 100);
    // A null address with a large size must be ignored too.
    vnOS::adviseLargePages(nullptr, 1 << 23);
    for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], std::uint32_t(i * 2654435761u)) << i;
    for (std::uint32_t& v : data) v = ~v;
    EXPECT_EQ(data[12345], ~std::uint32_t(12345 * 2654435761u));
}

TEST(Uuid, NullCompareAndSetIfNull) {
    Uuid null;
    EXPECT_TRUE(null.isNull());
    Uuid a;
    EXPECT_TRUE(a.generate());
    EXPECT_FALSE(a.isNull());
    Uuid b;
    EXPECT_TRUE(b.generate());
    EXPECT_NE(a.compare(b), 0);
    // Swapping the operands must flip the sign, as a sort order needs.
    EXPECT_EQ(a.compare(b) < 0, b.compare(a) > 0);

    Uuid copy;
    EXPECT_TRUE(copy.setIfNull(a));
    EXPECT_EQ(copy.compare(a), 0);
    // A value that is already set is kept, and the false result tells the caller so.
    EXPECT_FALSE(copy.setIfNull(b));
    EXPECT_EQ(copy, a);
}

TEST(Uuid, CompareUsesStoredBytes) {
    // Words in host order; the comparison looks at memory order, so on a
    // little-endian machine the low byte of the first word decides first.
    Uuid low(0x00000001u, 0, 0, 0), high(0x00000100u, 0, 0, 0);
    // On a little-endian machine the words are stored as 01 00 00 00 and 00 01 00 00, so the
    // numerically smaller one compares as greater. Taking the expected sign from memcmp keeps the
    // test valid for either byte order. The copies need the four words to fill the first 16 bytes
    // of a Uuid.
    unsigned char lb[16], hb[16];
    std::memcpy(lb, &low, 16);
    std::memcpy(hb, &high, 16);
    EXPECT_EQ(low.compare(high) < 0, std::memcmp(lb, hb, 16) < 0);
}

TEST(Uuid, BytesMostSignificantFirstAndRoundTrip) {
    Uuid u(0x01020304u, 0xa0b0c0d0u, 0, 0xffeeddccu);
    unsigned char bytes[16];
    // The byte form does not depend on the host: the word 0x01020304 is written as 1, 2, 3, 4.
    u.toBytes(bytes);
    const unsigned char expected[16] = {1, 2, 3, 4, 0xa0, 0xb0, 0xc0, 0xd0,
                                        0, 0, 0, 0, 0xff, 0xee, 0xdd, 0xcc};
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

TEST(Uuid, AsStringFormatsTheFourWords) {
    EXPECT_STREQ(Uuid().asString().c_str(), "00000000-00000000-00000000-00000000");
    EXPECT_STREQ(Uuid(0x01020304u, 0xa0b0c0d0u, 0, 0xffffffffu).asString().c_str(),
                 "01020304-a0b0c0d0-00000000-ffffffff");
    Uuid g;
    g.generate();
    // Four words of 8 hex digits and 3 dashes give 35 characters, leading zeros included.
    EXPECT_EQ(g.asString().length(), 35);
}

TEST(System, ApplicationDirectoryHoldsTheTestProgram) {
    const vnString::IString& dir = vnOS::ApplicationInfo::instance().getApplicationDirectory();
    const char* build = std::getenv("VN_TEST_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    // canonical() resolves symbolic links, so the directory reported must be the resolved path as
    // well. It throws if the folder does not exist.
    std::string expected = std::filesystem::canonical(build).string();
    EXPECT_STREQ(dir.asCString(), expected.c_str());
    // Equal addresses show that repeated calls return one stored string, so the reference in dir
    // stays usable.
    EXPECT_EQ(&vnOS::ApplicationInfo::instance().getApplicationDirectory(), &dir);
}

namespace {

// Restores the process-wide temporary folder, TMPDIR and the name source.
class TempState {
public:
    TempState() {
        // The comma joins both assignments into the one statement that the condition guards.
        if (const char* t = std::getenv("TMPDIR")) savedTmpdir = t, hadTmpdir = true;
        // mkdtemp writes the generated name into this array and returns a pointer to it, so it
        // must be writable and be copied into folder before the constructor ends.
        char pattern[] = "/tmp/vnSystemTest.XXXXXX";
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        folder = made ? made : "";
    }
    ~TempState() {
        vnOS::setTemporaryDirectory(vnString::IString());
        vnOS::setTempNameSource(nullptr);
        if (hadTmpdir)
            setenv("TMPDIR", savedTmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        // The folder name is empty if mkdtemp failed, and then there is nothing to remove.
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::string savedTmpdir;
    // Tells a TMPDIR that was unset from one set to an empty text, so the destructor can restore
    // either.
    bool hadTmpdir = false;
};

std::string narrow(const vnOS::Filename& f) { return f.path.asCString(); }

std::vector<std::uint64_t> gNames;
std::size_t gNext = 0;

// Hands out gNames in turn and starts over at the end: two entries give first, second, first and
// so on. gNames must be filled before the first draw, since an empty list would divide by zero,
// and gNext set to 0 to replay from the start.
std::uint64_t scriptedSource() { return gNames[gNext++ % gNames.size()]; }

}  // namespace

// Checks the lookup order from the last resort up: the built-in folder, then TMPDIR, then an
// explicitly set folder, which wins although TMPDIR is still set.
TEST(TempFiles, TemporaryDirectoryFallsBackToTheEnvironment) {
    TempState state;
    vnOS::Filename f;
    unsetenv("TMPDIR");
    vnOS::getTemporaryDirectory(f);
    EXPECT_EQ(narrow(f), "/usr/tmp");
    setenv("TMPDIR", "/var/tmp", 1);
    vnOS::getTemporaryDirectory(f);
    EXPECT_EQ(narrow(f), "/var/tmp");
    vnOS::setTemporaryDirectory(vnString::IString(state.folder.c_str()));
    vnOS::getTemporaryDirectory(f);
    EXPECT_EQ(narrow(f), state.folder);
}

TEST(TempFiles, NamesCarryPrefixAndSuffixAndAreCreatedPrivately) {
    TempState state;
    vnOS::setTemporaryDirectory(vnString::IString(state.folder.c_str()));
    vnOS::Filename a, b, c;
    vnOS::getTempFilename(a, vnString::IString(L"eps"));
    vnOS::getTempFilename(b, vnString::IString(L"eps"));
    vnOS::getTempFilename(c, vnString::IString(), vnString::IString(L"AVeryLongPrefix"));

    std::string pid = std::to_string(getpid());
    EXPECT_STREQ(a.getDirectory().asCString(), state.folder.c_str());
    EXPECT_EQ(a.getName().find(vnString::IString((L"VNTMP." + std::to_wstring(getpid())).c_str())), 0);
    EXPECT_STREQ(a.getExtension().asCString(), "eps");
    EXPECT_NE(narrow(a), narrow(b));
    EXPECT_EQ(std::string(c.getName().asCString()).rfind("AVeryLongPrefix." + pid, 0), 0u);
    // "AVeryLongPrefix." has 16 characters, so the search begins right after the process id.
    EXPECT_EQ(c.getName().find(L'.', 16 + int(pid.size())), -1);  // no suffix, no dot after the pid
    for (const auto* f : {&a, &b, &c}) {
        struct stat st;
        // lstat describes the entry itself, so a symbolic link would fail the regular file check.
        // Mode 0600 lets the owner alone read and write.
        ASSERT_EQ(lstat(narrow(*f).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(TempFiles, PlantedSymlinksAreNeverFollowed) {
    TempState state;
    vnOS::setTemporaryDirectory(vnString::IString(state.folder.c_str()));
    vnOS::setTempNameSource(scriptedSource);
    gNames = {12345, 67890};
    gNext = 0;

    // Learn the name that the first value gives, then plant a symlink there.
    vnOS::Filename first;
    vnOS::getTempFilename(first, vnString::IString(L"tmp"));
    ASSERT_FALSE(first.path.isEmpty());
    std::string planted = narrow(first);
    std::string victim = state.folder + "/victim";
    std::filesystem::remove(planted);
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);

    // Replaying the script makes the first attempt hit the planted link. Creation has to fail on
    // it and go on to the second value, 67890, because opening through the link would create the
    // victim file.
    gNext = 0;
    vnOS::Filename second;
    vnOS::getTempFilename(second, vnString::IString(L"tmp"));
    EXPECT_NE(narrow(second), planted);
    EXPECT_FALSE(second.path.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(victim));  // the dangling link was not followed
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
}

TEST(TempFiles, TwoCallsNeverGiveTheSameName) {
    TempState state;
    vnOS::setTemporaryDirectory(vnString::IString(state.folder.c_str()));
    vnOS::setTempNameSource(scriptedSource);
    gNames = {42};  // every attempt draws the same name
    gNext = 0;
    vnOS::Filename a, b;
    vnOS::getTempFilename(a, vnString::IString(L"x"));
    // The single scripted name is taken by the first file, so the attempts run out and the path
    // comes back empty instead of naming an existing file.
    vnOS::getTempFilename(b, vnString::IString(L"x"));
    EXPECT_FALSE(a.path.isEmpty());
    EXPECT_TRUE(b.path.isEmpty());

    vnOS::setTempNameSource(nullptr);
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        vnOS::Filename f;
        vnOS::getTempFilename(f, vnString::IString(L"x"));
        names.insert(narrow(f));
    }
    // A set drops duplicates, so a repeated name would leave fewer than 200 entries.
    EXPECT_EQ(names.size(), 200u);
}

TEST(TempFiles, MissingFolderGivesAnEmptyName) {
    TempState state;
    vnOS::setTemporaryDirectory(vnString::IString((state.folder + "/missing").c_str()));
    vnOS::Filename f;
    vnOS::getTempFilename(f, vnString::IString(L"eps"));
    // A folder that does not exist is not replaced by another one; the failure is reported as an
    // empty path.
    EXPECT_TRUE(f.path.isEmpty());
}
