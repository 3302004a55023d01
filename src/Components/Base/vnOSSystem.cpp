/*
 * Implements timing, the processor count, the large-page hint and identifiers on top of system
 * calls. Stop watches bank finished runs in a total and add the current run from a start reading,
 * with all of them sharing one replaceable clock. The processor count is worked out once and kept.
 * Identifiers are held as four words, with a byte form that does not depend on the host's byte
 * order.
 */
#include "Base/vnOSSystem.h"

#include <uuid/uuid.h>

#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vnOS {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// The bits are swapped as an integer through memcpy, since a byte-reversed pattern is not a
// meaningful float until it is back in order.
float fromLittleEndianFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits = swapBytes32(bits);
    std::memcpy(&value, &bits, 4);
    return value;
}
#endif

// Stop watch ----------------------------------------------------------------

namespace {

void wallClock(std::int32_t& seconds, std::int32_t& nanoseconds) {
    timeval now;
    gettimeofday(&now, nullptr);
    seconds = static_cast<std::int32_t>(now.tv_sec);
    // At most 999999 microseconds, so the product stays below 1e9 and fits 32 bits.
    nanoseconds = static_cast<std::int32_t>(now.tv_usec * 1000);
}

// Shared by all watches. Changing it while one runs would subtract readings of two different
// clocks.
StopWatch::Clock sClock = wallClock;

}  // namespace

void StopWatch::setClock(Clock clock) { sClock = clock ? clock : wallClock; }

double StopWatch::currentRun() const {
    std::int32_t seconds, nanoseconds;
    sClock(seconds, nanoseconds);
    return runUntil(seconds, nanoseconds);
}

// The nanosecond difference may be negative and corrects the seconds: from 10 s 900000000 ns to 12
// s 100000000 ns is 2 - 0.8 = 1.2.
double StopWatch::runUntil(std::int32_t seconds, std::int32_t nanoseconds) const {
    // Differences in 64 bits: the 32-bit seconds wrap in 2038.
    return static_cast<double>(static_cast<std::int64_t>(seconds) - mStartSeconds) +
           static_cast<double>(static_cast<std::int64_t>(nanoseconds) - mStartNanoseconds) / 1e9;
}

// Returns the total banked by earlier runs. On a running watch the start moves to now, and the
// unbanked run is dropped.
double StopWatch::start() {
    sClock(mStartSeconds, mStartNanoseconds);
    mRunning = true;
    return mTotal;
}

double StopWatch::elapsed() const { return mRunning ? mTotal + currentRun() : mTotal; }

double StopWatch::stop() {
    if (mRunning) {
        mTotal += currentRun();
        mRunning = false;
    }
    return mTotal;
}

// Stopping first makes the returned value include the current run; the watch is left stopped at
// zero.
double StopWatch::reset() {
    double before = stop();
    mTotal = 0.0;
    return before;
}

double StopWatch::lap() {
    // One reading ends the run and starts the next: laps lose no time
    // between them.
    std::int32_t seconds, nanoseconds;
    sClock(seconds, nanoseconds);
    // A stopped watch returns just its banked total, without the pause since it stopped.
    const double total = mRunning ? mTotal + runUntil(seconds, nanoseconds) : mTotal;
    mTotal = 0.0;
    mStartSeconds = seconds;
    mStartNanoseconds = nanoseconds;
    mRunning = true;
    return total;
}

void StopWatch::handOverTo(StopWatch& next) {
    std::int32_t seconds, nanoseconds;
    sClock(seconds, nanoseconds);
    if (mRunning) {
        mTotal += runUntil(seconds, nanoseconds);
        mRunning = false;
    }
    // The total of next is left alone, so a watch that is handed the time repeatedly adds up its
    // phases.
    next.mStartSeconds = seconds;
    next.mStartNanoseconds = nanoseconds;
    next.mRunning = true;
}

// Processor count -----------------------------------------------------------

ProcessorInfo& ProcessorInfo::instance() {
    static ProcessorInfo info;
    return info;
}

int ProcessorInfo::limitCount(int systemCount, const char* overrideText) {
    if (!overrideText) return systemCount;
    // Leading digits as atoi reads them, without atoi's overflow.
    errno = 0;
    // With a count of 8, "4" and "4x" give 4, while "0", "-2", "12" and "abc" leave 8.
    long value = std::strtol(overrideText, nullptr, 10);
    if (errno == ERANGE || value > INT_MAX) return systemCount;
    if (value >= 1 && value < systemCount) return static_cast<int>(value);
    return systemCount;
}

int ProcessorInfo::getNumCPUs() {
    // Zero marks a count not yet worked out; the result is at least 1. Later changes to the
    // environment variable have no effect.
    if (mCount != 0) return mCount;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which counts as one processor.
    int system = (n >= 1 && n <= INT_MAX) ? static_cast<int>(n) : 1;
    mCount = limitCount(system, std::getenv("VN_NUM_CPUS"));
    return mCount;
}

// Large pages ---------------------------------------------------------------

void adviseLargePages(void* p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    // The start is rounded up and the end down to 2 MB, so only pages wholly inside the range are
    // advised. For p = 0x300000 and 0x400000 bytes that is 0x400000 to 0x600000, one page; a range
    // holding no whole page is skipped.
    constexpr std::uintptr_t page = std::uintptr_t(1) << 21;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    // A refusal (no support, not a mapping of our own) only loses the gain.
    if (p != nullptr && begin < end)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Unique identifiers ----------------------------------------------------------

bool Uuid::generate() {
    uuid_t bytes;
    uuid_generate(bytes);
    // The copy below fills the words as raw memory, so both sizes must agree.
    static_assert(sizeof(bytes) == sizeof(mWords));
    std::memcpy(mWords, bytes, sizeof(mWords));
    return true;
}

// Compares the words as they lie in memory; zero means equal.
int Uuid::compare(const Uuid& other) const { return std::memcmp(mWords, other.mWords, sizeof(mWords)); }

bool Uuid::setIfNull(const Uuid& other) {
    if (!isNull()) return false;
    *this = other;
    return true;
}

// Shifts rather than a memory copy fix the order on any host: the word 0x01020304 becomes 01 02 03
// 04. The buffer must hold 16 bytes.
void Uuid::toBytes(unsigned char* bytes) const {
    for (int i = 0; i < 4; ++i) {
        bytes[4 * i + 0] = static_cast<unsigned char>(mWords[i] >> 24);
        bytes[4 * i + 1] = static_cast<unsigned char>(mWords[i] >> 16);
        bytes[4 * i + 2] = static_cast<unsigned char>(mWords[i] >> 8);
        bytes[4 * i + 3] = static_cast<unsigned char>(mWords[i]);
    }
}

// Exact inverse of toBytes. The bytes are widened to unsigned before shifting, because a plain
// byte would become a signed int and 24 places could reach its sign bit.
void Uuid::fromBytes(const unsigned char* bytes) {
    for (int i = 0; i < 4; ++i)
        mWords[i] = (std::uint32_t(bytes[4 * i]) << 24) | (std::uint32_t(bytes[4 * i + 1]) << 16) |
                    (std::uint32_t(bytes[4 * i + 2]) << 8) | std::uint32_t(bytes[4 * i + 3]);
}

}  // namespace vnOS
