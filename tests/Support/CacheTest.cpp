/*
 * Tests a memory-limited resource cache through its keys. Equal key data lead to one shared entry,
 * whose resource is created on first access and evicted by least recent use unless it is locked.
 * Pageable entries are written to a page file on eviction and read back on the next access, with
 * creation as the fallback. The tests judge this from global counters of created and released
 * resources, from the memory total and from captured trace text.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>

#include "CacheTestSupport.h"
#include "TraceCapture.h"

namespace cache_test {
namespace {

using cachetest::Blob;
using cachetest::BlobKey;
using cachetest::counters;
using cachetest::Key;
using cachetest::UniqueHandle;
using cachetest::UniqueKey;
using vnKRCache::Manager;

class CacheTest : public ::testing::Test {
protected:
    // The counters are global, so they are reset for each test. mkdtemp replaces the X characters
    // in the string in place, which is why it gets writable data. The debug channel is enabled so
    // that the cache's messages reach TraceCapture.
    CacheTest() {
        counters() = cachetest::Counters();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cacheXXXXXX";
        folder = mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
        vnKRCache::debugChannel().enable(true);
    }
    // rmdir removes only an empty folder. The managers are locals of the test bodies, so they are
    // already destroyed when this runs.
    ~CacheTest() override {
        vnKRCache::debugChannel().enable(false);
        rmdir(folder.c_str());
    }
    vnString::IString dir() const { return vnString::IString(folder.c_str()); }
    // The id also picks the fill letter that the tests look for: 0 gives 'A', 3 gives 'D'. The
    // default estimate of -1 announces no size in advance.
    static Key key(Manager& m, int id, std::uint32_t bytes, std::int64_t estimate = -1) {
        return Key(m, vn::Reference<BlobKey>(new BlobKey(id, bytes, estimate)));
    }

    // Must be the same folder that dir() passes to the manager, because one test builds the path
    // of the page file from it.
    std::string folder;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(CacheTest, EqualKeyDataShareOneEntry) {
    Manager m(dir());
    Key a = key(m, 1, 4);
    EXPECT_EQ(counters().keyDataAlive, 1);
    Key b = key(m, 1, 4);
    EXPECT_EQ(counters().keyDataAlive, 1) << "the second key data is released at once";
    EXPECT_EQ(a.shim(), b.shim());
    EXPECT_EQ(m.entryCount(), 1u);
    EXPECT_EQ(a.access().get(), b.access().get());
    EXPECT_EQ(counters().created, 1);
    Key c = key(m, 2, 4);
    EXPECT_NE(a.shim(), c.shim());
    EXPECT_NE(a.compare(c), 0);
    EXPECT_EQ(a.compare(b), 0);
}

TEST_F(CacheTest, LeastRecentlyUsedIsEvictedFirst) {
    Manager m(dir());
    m.setMemoryLimit(10);
    Key a = key(m, 0, 4), b = key(m, 1, 4), c = key(m, 2, 4);
    a.access();
    b.access();
    EXPECT_EQ(m.getMemoryUsed(), 8u);
    // A third resource would bring the total to 12, over the limit of 10, so a, the oldest, is
    // evicted and 8 remain.
    c.access();
    EXPECT_EQ(m.getMemoryUsed(), 8u);
    EXPECT_EQ(counters().released, 1);
    EXPECT_EQ(counters().created, 3);
    // Now b is the least recently used, because c was accessed after it.
    vn::Reference<Blob> again = a.access();
    EXPECT_EQ(counters().created, 4) << "a is created again";
    EXPECT_EQ(counters().released, 2) << "and b goes";
    EXPECT_TRUE(again->filledWith('A'));
    c.access();
    EXPECT_EQ(counters().created, 4) << "c stayed";
}

// Locks win over the limit: two locked resources of 1 MB stay in a cache limited to 1 MB, and the
// excess is only reported. The sizes are announced as estimates, and each lock is taken before the
// access that creates the resource.
TEST_F(CacheTest, LockedEntriesStay) {
    Manager m(dir());
    m.setMemoryLimit(1u << 20);
    Key a = key(m, 0, 1u << 20, 1u << 20), b = key(m, 1, 1u << 20, 1u << 20);
    a.lockResource();
    a.access();
    TraceCapture capture;
    b.lockResource();
    b.access();
    const std::string text = capture.text();
    EXPECT_EQ(counters().released, 0);
    EXPECT_EQ(m.getMemoryUsed(), 2u << 20);
    EXPECT_TRUE(contains(text, "Locked resources exceed memory limit by (1.00MB)\n")) << text;
    EXPECT_TRUE(contains(text, "\nTotal resource memory: 2.00 MB\n")) << text;
    EXPECT_TRUE(contains(text, std::string("Resource type ") + typeid(BlobKey).name() + ": 2.00 MB\n"))
        << text;
    // With a still locked, b is the only entry that can go.
    b.unlockResource();
    EXPECT_EQ(counters().released, 1) << "unlocking enforces the limit";
    a.unlockResource();
}

TEST_F(CacheTest, LastKeyOfUniqueEntryRemovesItAndItsDependents) {
    Manager m(dir());
    {
        Key plain = key(m, 1, 4);
        plain.access();
    }
    EXPECT_EQ(m.entryCount(), 1u) << "a non-unique entry stays cached";
    EXPECT_EQ(m.getMemoryUsed(), 4u);

    UniqueHandle u(m, vn::Reference<UniqueKey>(new UniqueKey(10, 4)));
    // Registering u as a dependency does not keep its entry alive; the handle below is still the
    // last key that counts.
    UniqueHandle dependent(m, vn::Reference<UniqueKey>(new UniqueKey(11, 4, {Key(u)})));
    u.access();
    dependent.access();
    EXPECT_EQ(m.entryCount(), 3u);
    EXPECT_EQ(u.shim()->dependents.size(), 1u);
    TraceCapture capture;
    // Dropping the last key removes u and then the entry that depends on it, leaving only the 4
    // bytes of the plain entry. The dependent handle still exists but has no data, so access
    // returns nothing and locking only leaves a message.
    u = UniqueHandle();
    EXPECT_EQ(m.entryCount(), 1u);
    EXPECT_EQ(m.getMemoryUsed(), 4u);
    EXPECT_FALSE(dependent.data());
    EXPECT_FALSE(dependent.access());
    dependent.lockResource();
    dependent.unlockResource();
    const std::string text = capture.text();
    EXPECT_TRUE(contains(text, "access on a removed entry")) << text;
    EXPECT_TRUE(contains(text, "lockResource on a removed entry")) << text;
}

// What counts is how far the real size exceeds the estimate. 600000 bytes are 0.57 MB and are
// reported when 0 or -1 was estimated, but not with an estimate of 599500, which leaves only 500
// bytes unannounced.
TEST_F(CacheTest, UnanticipatedSizes) {
    struct Case {
        std::uint32_t bytes;
        std::int64_t estimate;
        bool warns;
    };
    const Case cases[] = {{600000, 0, true}, {600000, 599500, false}, {500000, 0, false}, {600000, -1, true}};
    for (const Case& c : cases) {
        Manager m(dir());
        Key k = key(m, 1, c.bytes, c.estimate);
        TraceCapture capture;
        k.access();
        const std::string text = capture.text();
        EXPECT_EQ(text == "Unanticipated 0.57MB resource!\n", c.warns)
            << c.bytes << " " << c.estimate << ": " << text;
        if (!c.warns) {
            EXPECT_EQ(text, "");
        }
    }
}

TEST_F(CacheTest, PageableEntryReadsBackFromItsExtent) {
    Manager m(dir());
    UniqueHandle k(m, vn::Reference<UniqueKey>(new UniqueKey(3, 5000)));
    m.setPageable(k);
    vn::Reference<Blob> blob = k.access();
    // The test gives up its own reference so that it does not keep the blob alive through the
    // eviction.
    blob = nullptr;
    k.clearResource();
    ASSERT_NE(k.shim()->pageExtent, nullptr);
    const vnKRCache::PageFileEntry* extent = k.shim()->pageExtent;
    // The page file is new, so the first extent starts at 0 and is exactly as long as the
    // resource.
    EXPECT_EQ(extent->offset, 0u);
    EXPECT_EQ(extent->size, 5000u);
    EXPECT_EQ(m.getMemoryUsed(), 0u);
    blob = k.access();
    EXPECT_TRUE(blob->filledWith('D'));
    EXPECT_EQ(counters().created, 1) << "paged in, not created again";
    EXPECT_EQ(k.shim()->pageExtent, nullptr);
    ASSERT_EQ(m.pageFile().freeSet().size(), 1u);
    EXPECT_EQ((*m.pageFile().freeSet().begin())->offset, 0u) << "the extent is free again";
    EXPECT_EQ(m.getMemoryUsed(), 5000u);
}

// If a resource cannot be written out, it stays in memory and keeps counting toward the total, so
// nothing is lost and nothing has to be created again.
TEST_F(CacheTest, FailedPageOutKeepsTheResource) {
    Manager m(dir());
    UniqueHandle k(m, vn::Reference<UniqueKey>(new UniqueKey(4, 64 * 1024)));
    m.setPageable(k);
    k.access();
    // A file-size limit makes the write fail.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered, since a process may raise that again up to the hard limit.
    // 1024 bytes are far too few for the 64 KB resource.
    small.rlim_cur = 1024;
    // Exceeding the file-size limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write returns an error instead.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    TraceCapture capture;
    k.clearResource();
    const std::string text = capture.text();
    // The limit applies to the whole process, so it is restored before the checks, whose failure
    // output may itself go to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(contains(text, "Paging out failed")) << text;
    EXPECT_EQ(k.shim()->pageExtent, nullptr);
    EXPECT_EQ(m.getMemoryUsed(), 64u * 1024);
    vn::Reference<Blob> blob = k.access();
    EXPECT_TRUE(blob->filledWith('E'));
    EXPECT_EQ(counters().created, 1);
}

TEST_F(CacheTest, LimitZeroAndExternalReservations) {
    Manager m(dir());
    Key a = key(m, 0, 400), b = key(m, 1, 400);
    a.access();
    b.access();
    // A limit of 0 means unlimited, so there is nothing to subtract the reservation from.
    m.reserveExternal(100);
    EXPECT_EQ(m.getMemoryLimit(), 0u) << "without a limit a reservation leaves it unset";
    m.releaseExternal(100);
    m.setMemoryLimit(1000);
    // The limit drops to 1000 - 300 = 700. Two resources of 400 make 800, so one of them has to go
    // at once.
    m.reserveExternal(300);
    EXPECT_EQ(m.getMemoryLimit(), 700u);
    EXPECT_EQ(counters().released, 1);
    m.releaseExternal(300);
    EXPECT_EQ(m.getMemoryLimit(), 1000u);
    b.access();
    m.reserveExternal(5000);  // more than the limit: everything unlocked goes
    EXPECT_EQ(m.getMemoryUsed(), 0u);
    m.releaseExternal(5000);
    // The full limit returns even though the reservation was larger than it.
    EXPECT_EQ(m.getMemoryLimit(), 1000u);
    m.setMemoryLimit(0);
    // These keys are temporaries, but the entries are not unique and stay cached: 10 * 400 = 4000
    // bytes with no further release.
    for (int i = 0; i < 10; ++i) key(m, 100 + i, 400).access();
    EXPECT_EQ(m.getMemoryUsed(), 4000u);
    EXPECT_EQ(counters().released, 2);
}

// The working set counts each resource once, so the second access to a adds nothing: 3 MB + 1 MB =
// 4 MB. Ending the set also empties it.
TEST_F(CacheTest, WorkingSetPeak) {
    Manager m(dir());
    m.setMemoryLimit(1u << 30);
    Key a = key(m, 0, 3u << 20), b = key(m, 1, 1u << 20);
    TraceCapture capture;
    m.beginWorkingSet();
    a.access();
    b.access();
    a.access();
    m.endWorkingSet();
    EXPECT_TRUE(contains(capture.text(), "Maximum working set is 4.00MB (0.00 external)\n"));
    EXPECT_TRUE(m.statistics().workingSet.empty());
}

TEST_F(CacheTest, ClearCachesEvictsUnlocked) {
    Manager m(dir());
    Key a = key(m, 0, 10), b = key(m, 1, 10);
    a.access();
    b.access();
    b.lockResource();
    TraceCapture capture;
    m.clearCaches();
    EXPECT_TRUE(contains(capture.text(), "Resources cleared.\n"));
    // Only the 10 bytes of the locked entry remain.
    EXPECT_EQ(m.getMemoryUsed(), 10u);
    b.unlockResource();
}

TEST_F(CacheTest, ProcessWideInstanceAndKeyCasts) {
    Manager m(dir());
    // The function refers to the local manager, so it has to be cleared before the test returns.
    // The checks in between are non-fatal and let the test reach that line.
    Manager::setInstanceFunction([&m]() -> Manager& { return m; });
    UniqueHandle u = UniqueHandle::create(7, 16);
    Key base(u);  // a key of the base type shares the entry
    EXPECT_EQ(base.shim(), u.shim());
    // The cast goes by the key data in the entry, not by the static type of the key, so it works
    // for base and yields an empty handle for plain.
    EXPECT_EQ(base.dynamicCast<UniqueHandle>().shim(), u.shim());
    Key plain = Key::create(8, 16);
    EXPECT_FALSE(plain.dynamicCast<UniqueHandle>());
    EXPECT_EQ(plain.safeCast<Key>().shim(), plain.shim());
    EXPECT_EQ(u->id, 7);
    EXPECT_EQ(u.hash(), base.hash());
    Manager::setInstanceFunction(nullptr);
}

TEST_F(CacheTest, StatisticsPerKeyType) {
    Manager m(dir());
    Key a = key(m, 1, 1u << 20, 1u << 20);
    UniqueHandle u(m, vn::Reference<UniqueKey>(new UniqueKey(2, 2u << 20)));
    u.access();
    a.access();
    // Capturing starts after the accesses, so messages about creating the resources do not mix
    // with the statistics.
    TraceCapture capture;
    m.printStatistics();
    // Collecting the lines in a set leaves the order of the resource types open, while the
    // comparison still rejects an extra or missing line.
    std::set<std::string> lines;
    std::string text = capture.text(), line;
    for (char c : text) {
        if (c == '\n') {
            lines.insert(line);
            line.clear();
        } else {
            line += c;
        }
    }
    const std::set<std::string> expected{
        "", "Total resource memory: 3.00 MB",
        std::string("Resource type ") + typeid(BlobKey).name() + ": 1.00 MB",
        std::string("Resource type ") + typeid(UniqueKey).name() + ": 2.00 MB"};
    EXPECT_EQ(lines, expected);
}

// A failed read is not fatal: the extent is given up and the resource is created from its key a
// second time.
TEST_F(CacheTest, FailedPageInCreatesTheResourceAgain) {
    Manager m(dir());
    UniqueHandle k(m, vn::Reference<UniqueKey>(new UniqueKey(5, 3000)));
    m.setPageable(k);
    k.access();
    k.clearResource();
    ASSERT_NE(k.shim()->pageExtent, nullptr);
    // The paged-out bytes vanish: the read comes up short.
    const std::string pageFile = folder + "/vnKRCachePageFile.dat";
    // The file is emptied behind the manager's back while the entry still has its extent, so the
    // next access finds no bytes to read.
    ASSERT_EQ(truncate(pageFile.c_str(), 0), 0);
    TraceCapture capture;
    vn::Reference<Blob> blob = k.access();
    EXPECT_TRUE(contains(capture.text(), "Paging in failed")) << capture.text();
    ASSERT_TRUE(blob);
    EXPECT_TRUE(blob->filledWith('F'));
    EXPECT_EQ(counters().created, 2);
    EXPECT_EQ(k.shim()->pageExtent, nullptr);
    EXPECT_EQ(m.getMemoryUsed(), 3000u);
}

// The folder does not exist, so no page file can be opened. Marking the entry pageable then has no
// effect on eviction: the resource is released, and the next access creates it again.
TEST_F(CacheTest, WithoutAPageFileEvictionDrops) {
    Manager m(vnString::IString(L"/nonexistent-folder-for-the-cache"));
    EXPECT_FALSE(m.pageFile().isOpen());
    UniqueHandle k(m, vn::Reference<UniqueKey>(new UniqueKey(6, 100)));
    Key keep = key(m, 9, 4);  // keeps something else in the cache
    m.setPageable(k);
    k.access();
    k.clearResource();
    EXPECT_EQ(k.shim()->pageExtent, nullptr);
    EXPECT_EQ(counters().released, 1);
    EXPECT_TRUE(k.access()->filledWith('G'));
    EXPECT_EQ(counters().created, 2);
}

}  // namespace
}  // namespace cache_test
