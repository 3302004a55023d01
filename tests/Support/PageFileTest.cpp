/*
 * Checks a page file that hands out byte ranges of one file on disk, growing it when no free range
 * fits and merging ranges on release. The tests compare the list of extents, in file order, with
 * expected layouts or check it against the set of free extents. Others write and read through the
 * streams, and cover a symbolic link in the file's place and a folder that does not exist. In each
 * test with a TempFolder, the folder is declared before the page file, so the file is destroyed
 * before its folder is removed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Support/vnKRCachePageFile.h"

using vnKRCache::PageFile;
using vnKRCache::PageFileEntry;

namespace {

// A fresh folder under TMPDIR, removed with its files.
class TempFolder {
public:
    TempFolder() {
        // An unset and an empty TMPDIR both lead to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pagefileXXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real name afterwards. On
        // failure path stays empty, and the destructor then runs no command.
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::string cmd = "rm -rf '" + path + "'";
        if (!path.empty()) (void)std::system(cmd.c_str());
    }
    vnOS::Filename file(const char* name) const {
        return vnOS::Filename(vnString::IString(path.c_str()), vnString::IString(name));
    }
    std::string path;
};

// A plain copy of an entry's fields, so that whole layouts can be compared and survive later
// changes to the entries.
struct Extent {
    std::uint32_t offset, size;
    bool used;
    bool operator==(const Extent& o) const { return offset == o.offset && size == o.size && used == o.used; }
};

std::vector<Extent> layout(const PageFile& f) {
    std::vector<Extent> out;
    for (PageFileEntry* e = f.extents().front(); e; e = e->getNext())
        out.push_back({e->offset, e->size, e->used != 0});
    return out;
}

// Extents tile the file from 0, the free set holds exactly the free ones,
// and no two free extents touch.
void expectConsistent(const PageFile& f) {
    // The sum is 64 bits wide while offsets and sizes have 32, so adding up sizes cannot wrap.
    std::uint64_t at = 0;
    std::size_t freeCount = 0;
    bool previousFree = false;
    for (PageFileEntry* e = f.extents().front(); e; e = e->getNext()) {
        ASSERT_EQ(e->offset, at);
        ASSERT_GT(e->size, 0u);
        at += e->size;
        const bool isFree = !e->used;
        ASSERT_FALSE(isFree && previousFree) << "free extents touch at " << e->offset;
        if (isFree) {
            ++freeCount;
            ASSERT_EQ(f.freeSet().count(e), 1u);
        }
        previousFree = isFree;
    }
    // Each free extent was found in the set above; equal counts then show that the set holds
    // nothing else. The ASSERT macros return from this helper alone, so a caller in a loop has to
    // look for a fatal failure itself.
    ASSERT_EQ(f.freeSet().size(), freeCount);
}

constexpr std::uint32_t MiB = 1u << 20;

}  // namespace

TEST(PageFile, GrowthAndSplitting) {
    TempFolder dir;
    {
        PageFile f(dir.file("a.dat"));
        ASSERT_TRUE(f.isOpen());
        PageFileEntry* e = f.allocate(100);
        // The empty file grows by a whole megabyte for 100 bytes, and the rest becomes a free
        // extent.
        EXPECT_EQ(layout(f), (std::vector<Extent>{{0, 100, true}, {100, MiB - 100, false}}));
        EXPECT_EQ(e->offset, 0u);
    }
    PageFile big(dir.file("b.dat"));
    big.allocate(2 * MiB);
    EXPECT_EQ(layout(big), (std::vector<Extent>{{0, 2 * MiB, true}}));
    // A grown extent merges with a free last extent.
    PageFileEntry* tail = big.allocate(MiB / 2);
    // The half megabyte before it left 0.5 MiB free at the end of a 3 MiB file. One megabyte does
    // not fit there, so the file grows to 4 MiB, the new space joins the free rest, and the extent
    // runs from 2.5 to 3.5 MiB.
    PageFileEntry* merged = big.allocate(MiB);
    EXPECT_EQ(tail->offset, 2 * MiB);
    EXPECT_EQ(merged->offset, 2 * MiB + MiB / 2) << "starts in the free rest of the last megabyte";
    EXPECT_EQ(big.fileSize(), std::uint64_t(4 * MiB));
    expectConsistent(big);
}

TEST(PageFile, ReleasesMerge) {
    struct Case {
        const char* name;
        std::vector<int> order;  // indexes of the three 100-byte extents to release
        std::vector<Extent> expected;
    };
    const Case cases[] = {
        {"adjacent, first then second", {0, 1}, {{0, 200, false}, {200, 100, true}, {300, MiB - 300, false}}},
        {"adjacent, second then first", {1, 0}, {{0, 200, false}, {200, 100, true}, {300, MiB - 300, false}}},
        {"middle between free neighbours", {0, 2, 1}, {{0, MiB, false}}},
        {"everything", {2, 0, 1}, {{0, MiB, false}}},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        PageFile f(dir.file("p.dat"));
        // A braced list is evaluated left to right, so the extents lie at 0, 100 and 200, followed
        // by the free rest of the megabyte from 300.
        PageFileEntry* e[3] = {f.allocate(100), f.allocate(100), f.allocate(100)};
        // In the order 0, 2, 1 the second release joins the rest of the megabyte, and the third
        // closes the gap between two free neighbours, leaving one extent.
        for (int i : c.order) f.release(e[i]);
        EXPECT_EQ(layout(f), c.expected) << c.name;
        expectConsistent(f);
    }
}

TEST(PageFile, SmallestFittingFreeExtentIsTaken) {
    TempFolder dir;
    PageFile f(dir.file("p.dat"));
    PageFileEntry* a = f.allocate(300);
    f.allocate(10);
    PageFileEntry* b = f.allocate(500);
    // Without this the free rest of the megabyte could also take the 400 bytes, and the test would
    // not show which hole is chosen.
    f.allocate(MiB - 810);  // fills the first megabyte
    f.release(a);
    f.release(b);
    // The hole of 300 is too small, so the one of 500 at 310 is split into 400 used bytes and 100
    // free ones at 710.
    PageFileEntry* got = f.allocate(400);
    EXPECT_EQ(got->offset, 310u);
    EXPECT_EQ(got->size, 400u);
    ASSERT_NE(got->getNext(), nullptr);
    EXPECT_EQ(got->getNext()->offset, 710u);
    EXPECT_EQ(got->getNext()->size, 100u);
    EXPECT_FALSE(got->getNext()->used);
    expectConsistent(f);
}

TEST(PageFile, RandomRunKeepsTheExtentsTiled) {
    TempFolder dir;
    PageFile f(dir.file("p.dat"));
    std::mt19937 random(7);
    std::vector<PageFileEntry*> used;
    for (int i = 0; i < 3000 && !::testing::Test::HasFatalFailure(); ++i) {
        // About two rounds in three allocate, so the file fills up while releases keep opening
        // holes. The fixed seed keeps runs comparable.
        if (used.empty() || random() % 3 != 0) {
            // The 1 + keeps the size above zero. About one request in ten may reach 3 MiB, which
            // forces growth by more than one megabyte.
            const std::uint32_t size = 1 + random() % (random() % 10 == 0 ? 3 * MiB : 40000);
            PageFileEntry* e = f.allocate(size);
            ASSERT_EQ(e->size, size);
            used.push_back(e);
        } else {
            const std::size_t k = random() % used.size();
            f.release(used[k]);
            used.erase(used.begin() + std::ptrdiff_t(k));
        }
        expectConsistent(f);
    }
    for (PageFileEntry* e : used) f.release(e);
    // With everything released, merging must have left a single free extent that spans the file.
    ASSERT_EQ(f.freeSet().size(), 1u);
    EXPECT_EQ((*f.freeSet().begin())->size, f.fileSize());
}

TEST(PageFile, PlantedLinkIsNotFollowed) {
    TempFolder dir;
    const std::string target = dir.path + "/precious.txt";
    FILE* t = std::fopen(target.c_str(), "w");
    ASSERT_NE(t, nullptr);
    std::fputs("keep me", t);
    std::fclose(t);
    const std::string link = dir.path + "/vnKRCachePageFile.dat";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    {
        PageFile f(dir.file("vnKRCachePageFile.dat"));
        ASSERT_TRUE(f.isOpen());
        struct stat st;
        // lstat describes the link itself, where stat would follow it to the target. The name must
        // now belong to a regular file that only its owner can read and write.
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_FALSE(S_ISLNK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        PageFileEntry* e = f.allocate(16);
        vnOS::IOStream* s = f.openStream(e, PageFile::Write);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->write("overwritten!!!!!", 16, nullptr).code, 0);
        f.closeStream();
    }
    char text[32] = {};
    // The page file is gone at this point, so the target is read after the writes were closed.
    t = std::fopen(target.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(std::fgets(text, sizeof text, t), nullptr);
    std::fclose(t);
    EXPECT_STREQ(text, "keep me");
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "the page file is deleted with its owner";
}

TEST(PageFile, StreamsReportShortCounts) {
    TempFolder dir;
    PageFile f(dir.file("p.dat"));
    PageFileEntry* e = f.allocate(8);
    vnOS::IOStream* w = f.openStream(e, PageFile::Write);
    std::uint32_t n = 0;
    EXPECT_EQ(w->write("12345678", 8, &n).code, 0);
    EXPECT_EQ(n, 8u);
    // Twice the size of the data and zero filled, so the 8 bytes read back form a terminated
    // string.
    char back[16] = {};
    vnOS::IOStream* r = f.openStream(e, PageFile::Read);
    EXPECT_EQ(r->read(back, 8, &n).code, 0);
    EXPECT_STREQ(back, "12345678");
    EXPECT_NE(r->read(back, 8, &n).code, 0) << "the file ends after the written bytes";
    EXPECT_EQ(n, 0u);
    f.closeStream();
}

TEST(PageFile, UncreatableFileAllocatesNothing) {
    PageFile f(vnOS::Filename(vnString::IString(L"/nonexistent-folder-for-page-file/x.dat")));
    EXPECT_FALSE(f.isOpen());
    // A file that could not be opened yields a null entry, which callers have to expect.
    EXPECT_EQ(f.allocate(100), nullptr);
}
