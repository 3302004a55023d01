#pragma once

// Small wrappers around the operating system: application folder, byte order,
// stop watches, processor count, temporary names and unique identifiers.

#include <cstddef>
#include <cstdint>

namespace vnString {
class CString;
class IString;
}  // namespace vnString

namespace vnOS {

class Filename;

// Application folder ------------------------------------------------------

class ApplicationInfo {
public:
    static ApplicationInfo& instance();

    // The folder holding the running executable; computed once, when the
    // record is created.
    const vnString::IString& getApplicationDirectory();

    ~ApplicationInfo();

private:
    ApplicationInfo();
    ApplicationInfo(const ApplicationInfo&) = delete;
    ApplicationInfo& operator=(const ApplicationInfo&) = delete;

    vnString::IString* mDirectory;
};

// Byte order ----------------------------------------------------------------

inline std::uint32_t swapBytes32(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000ff00u) | ((value << 8) & 0x00ff0000u) | (value << 24);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline std::uint32_t fromLittleEndian32(std::uint32_t value) { return swapBytes32(value); }
float fromLittleEndianFloat(float value);
#else
inline std::uint32_t fromLittleEndian32(std::uint32_t value) { return value; }
inline float fromLittleEndianFloat(float value) { return value; }
#endif

// Stop watch ----------------------------------------------------------------

class StopWatch {
public:
    // Reads the wall clock as whole seconds and nanoseconds. Replaceable so
    // that timing behaviour can be driven exactly.
    using Clock = void (*)(std::int32_t& seconds, std::int32_t& nanoseconds);
    static void setClock(Clock clock);  // null restores the wall clock

    StopWatch() = default;

    double start();
    double elapsed() const;
    double stop();
    double reset();
    // The seconds since the last start or lap; the watch runs on from now.
    double lap();
    // Stops this watch and starts next on one reading of the clock: the
    // time between two back-to-back phases falls to neither.
    void handOverTo(StopWatch& next);

    bool isRunning() const { return mRunning; }

private:
    double currentRun() const;
    double runUntil(std::int32_t seconds, std::int32_t nanoseconds) const;

    double mTotal = 0.0;
    bool mRunning = false;
    std::int32_t mStartSeconds = 0;
    std::int32_t mStartNanoseconds = 0;
};

// Processor count -----------------------------------------------------------

class ProcessorInfo {
public:
    static ProcessorInfo& instance();

    // Number of processors to use; the environment variable VN_NUM_CPUS can
    // only lower it. Computed on the first call.
    int getNumCPUs();

    // The rule behind getNumCPUs: the system's count, lowered by an override
    // text (may be null) when that reads as a number from 1 to below the count.
    static int limitCount(int systemCount, const char* overrideText);

private:
    ProcessorInfo() = default;
    int mCount = 0;
};

// Large pages ---------------------------------------------------------------

// Advises the whole 2 MB pages inside [p, p + bytes) to be backed by large
// pages. For large arrays filled right after they are allocated: every first
// touch of a 4 kB page is a fault, which under virtualisation costs more than
// filling the page. Only a hint; the memory's contents never change.
void adviseLargePages(void* p, std::size_t bytes);

// Temporary folder and names ------------------------------------------------

void setTemporaryDirectory(const vnString::IString& path);
void getTemporaryDirectory(Filename& filename);

// A fresh name in the temporary folder: <folder>/<prefix>.<pid><random>[.<suffix>].
// The file is created empty (mode 0600, exclusive, symlinks not followed) so
// the name stays reserved; the caller owns it. Empty on failure.
void getTempFilename(Filename& filename, const vnString::IString& suffix);
void getTempFilename(Filename& filename, const vnString::IString& suffix, const vnString::IString& prefix);

// Source of the random part of temporary names. Replaceable so that tests can
// predict names; exclusive creation keeps even predictable names safe.
using TempNameSource = std::uint64_t (*)();
void setTempNameSource(TempNameSource source);  // null restores the system's random source

// Unique identifiers ----------------------------------------------------------

class Uuid {
public:
    Uuid() : mWords{0, 0, 0, 0} {}
    Uuid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) : mWords{a, b, c, d} {}

    bool generate();

    bool isNull() const { return (mWords[0] | mWords[1] | mWords[2] | mWords[3]) == 0; }
    int compare(const Uuid& other) const;
    bool setIfNull(const Uuid& other);

    bool operator==(const Uuid& other) const { return compare(other) == 0; }
    bool operator!=(const Uuid& other) const { return compare(other) != 0; }

    vnString::CString asString() const;

    // 16-byte file form: each word most significant byte first, words in order.
    void toBytes(unsigned char* bytes) const;
    void fromBytes(const unsigned char* bytes);

    std::uint32_t getWord(int i) const { return mWords[i]; }

private:
    std::uint32_t mWords[4];
};

}  // namespace vnOS
