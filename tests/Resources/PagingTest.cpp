/*
 * Makes transaction states through the paging factory, pushes them out to the cache's page file
 * and checks that they come back whole. The first tests drive single states: clearCaches forces
 * the eviction, and beginRead and endRead bracket the access that brings the data back. They share
 * the fixture's one cache, which is also the process-wide instance. The later tests put the
 * factory behind a transaction manager and move between committed states, either beside a model of
 * the expected values or after the page file has been damaged.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "Resources/akRESTxnSerialization.h"
#include "ResourcesTestSupport.h"
#include "Support/akTxnManager.h"

namespace paging_test {
namespace {

using akRES::TxnSerializationFactory;
using restest::TempFolder;
using vnString::IString;

// A cache whose instance is the process-wide one for the test.
class Paging : public testing::Test {
protected:
    Paging() : cache(IString(folder.path().c_str())), context(nullptr, &cache) {}

    // A state of n records and the given bytes, made by the paging factory.
    std::unique_ptr<akTXN::Serialization> state(int n, const std::string& bytes) {
        // The records differ only in their address, which is taken from the test's counter.
        vn::vector<akTXN::Record> records;
        for (int i = 0; i < n; ++i) {
            akTXN::Record r{};
            r.kind = akTXN::Record::Member;
            r.address = &counter + i;
            r.methods = nullptr;
            records.push_back(r);
        }
        // The block is one byte longer than the text; the last byte is neither set nor counted in
        // the size given to create. Nothing here deletes the block after it is handed over.
        char* data = new char[bytes.size() + 1];
        std::memcpy(data, bytes.data(), bytes.size());
        return std::unique_ptr<akTXN::Serialization>(
            factory->create(&counter, records, data, static_cast<int>(bytes.size())));
    }

    // The order of these members matters: the cache takes its path from folder and context
    // publishes the cache's address. Destruction runs backwards, so the instance is withdrawn
    // before the cache goes and the cache goes before its folder is removed.
    TempFolder folder;
    vnKRCache::Manager cache;
    restest::LoaderContext context;
    vn::Reference<TxnSerializationFactory> factory{new TxnSerializationFactory};
    // The running total of costs that create is given. It is expected to equal the cost of the
    // states alive, whether their data is in memory or paged out.
    int counter = 0;
};

// Copies the records as raw bytes, so the result stays usable after an eviction empties the state
// and can be compared with what is read back.
std::vector<char> recordBytes(const akTXN::Serialization& s) {
    const char* p = reinterpret_cast<const char*>(s.records().data());
    return std::vector<char>(p, p + s.records().size() * sizeof(akTXN::Record));
}

TEST_F(Paging, PageSizeIsCountRecordsAndBytes) {
    // Records are written as held in memory (24 bytes each on 64-bit builds).
    EXPECT_EQ(akRES::pageSize(3, 100), 4 + 3 * sizeof(akTXN::Record) + 100);
    // A state without records still takes the four bytes of the count.
    EXPECT_EQ(akRES::pageSize(0, 0), 4u);
    std::unique_ptr<akTXN::Serialization> s = state(3, std::string(100, 'x'));
    EXPECT_EQ(cache.getMemoryUsed(), akRES::pageSize(3, 100)) << "counted from creation";
    cache.clearCaches();
    // This is the first page written, so it takes the first extent, and the extent is exactly the
    // page's size with no rounding up.
    ASSERT_EQ(cache.pageFile().extents().front()->size, akRES::pageSize(3, 100));
    EXPECT_TRUE(cache.pageFile().extents().front()->used);
}

TEST_F(Paging, EvictionFreesTheDataAndLockBringsItBack) {
    std::string bytes(100, 0);
    // The values wrap at a byte (i = 37 gives 259, stored as 3) and start with a zero, so a copy
    // that stopped at a terminator would not match.
    for (int i = 0; i < 100; ++i) bytes[i] = static_cast<char>(i * 7);
    std::unique_ptr<akTXN::Serialization> s = state(3, bytes);
    // Taken before the eviction, since records() is empty afterwards.
    const std::vector<char> records = recordBytes(*s);
    const int cost = s->cost();
    const int total = counter;
    cache.clearCaches();
    EXPECT_EQ(s->records().size(), 0);
    EXPECT_EQ(s->data(), nullptr);
    // The cost stays known without reading the page back, so the totals need no disk access.
    EXPECT_EQ(s->cost(), cost);
    EXPECT_EQ(counter, total) << "the manager's total stays";
    EXPECT_EQ(cache.getMemoryUsed(), 0u);

    s->beginRead();
    EXPECT_TRUE(s->readable());
    EXPECT_EQ(recordBytes(*s), records);
    ASSERT_NE(s->data(), nullptr);
    EXPECT_EQ(std::string(s->data(), 100), bytes);
    s->endRead();
}

TEST_F(Paging, LocksNest) {
    std::unique_ptr<akTXN::Serialization> s = state(1, "abc");
    s->beginRead();
    s->beginRead();
    s->endRead();
    // Two locks less one leaves one, which must be enough to keep the data through a clear.
    cache.clearCaches();
    EXPECT_NE(s->data(), nullptr) << "still locked";
    s->endRead();
    cache.clearCaches();
    EXPECT_EQ(s->data(), nullptr) << "evictable after the last unlock";
}

TEST_F(Paging, IdenticalStatesAreTwoEntries) {
    // Entries belong to states and not to their content, so equal bytes must not be merged: the
    // end of a would otherwise touch the data of b.
    std::unique_ptr<akTXN::Serialization> a = state(2, "same"), b = state(2, "same");
    EXPECT_EQ(cache.entryCount(), 2u);
    a.reset();
    EXPECT_EQ(cache.entryCount(), 1u) << "a state's entry ends with it";
    EXPECT_EQ(counter, b->cost());
}

// An interaction's working set holds the entries it touched past their
// states' end: ending it afterwards reads nothing of a freed state.
TEST_F(Paging, AStateFreedInsideAWorkingSetLeavesNothingBehind) {
    cache.beginWorkingSet();
    std::unique_ptr<akTXN::Serialization> s = state(2, std::string(64, 'w'));
    // The lock is what makes the working set touch the entry; the state then ends while the set is
    // still open.
    s->beginRead();
    s->endRead();
    s.reset();
    cache.endWorkingSet();
    EXPECT_EQ(cache.getMemoryUsed(), 0u);
    EXPECT_EQ(cache.entryCount(), 0u);
}

// A state made while a working set still holds a freed state's entry has
// an entry of its own, whatever address it got: its data pages out and back.
TEST_F(Paging, AStateMadeAfterAFreedOneInAWorkingSetPagesOnItsOwn) {
    cache.beginWorkingSet();
    std::unique_ptr<akTXN::Serialization> gone = state(2, std::string(64, 'g'));
    gone->beginRead();
    gone->endRead();
    gone.reset();
    std::unique_ptr<akTXN::Serialization> s = state(1, std::string(32, 'n'));
    // One entry is the freed state's, held by the working set, and the other belongs to s.
    EXPECT_EQ(cache.entryCount(), 2u);
    cache.clearCaches();
    EXPECT_EQ(s->data(), nullptr) << "paged out";
    s->beginRead();
    ASSERT_NE(s->data(), nullptr);
    EXPECT_EQ(std::string(s->data(), 32), std::string(32, 'n'));
    s->endRead();
    cache.endWorkingSet();
    // Ending the set lets go of the freed state's entry, which leaves that of s.
    EXPECT_EQ(cache.entryCount(), 1u);
}

TEST_F(Paging, EmptyStateRoundTrips) {
    std::unique_ptr<akTXN::Serialization> s = state(0, "");
    cache.clearCaches();
    s->beginRead();
    // A size of zero looks the same paged out and read back, so readable() has to tell the two
    // apart.
    EXPECT_TRUE(s->readable());
    EXPECT_EQ(s->records().size(), 0);
    s->endRead();
}

TEST_F(Paging, AFailedPageWriteKeepsTheDataInMemory) {
    // In a child: a small file-size limit makes the page write fail.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process; ignored, the write returns an error that the
        // cache can handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        // With 24-byte records the page needs 4 + 48 + 2000 = 2052 bytes, well over 512.
        limit.rlim_cur = 512;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string bytes(2000, 'k');
        std::unique_ptr<akTXN::Serialization> s = state(2, bytes);
        const std::vector<char> records = recordBytes(*s);
        cache.clearCaches();
        // A failed expectation in the child would not reach the parent's results, so the checks
        // are gathered into one flag and sent back as the exit status.
        bool kept = s->data() != nullptr && std::string(s->data(), bytes.size()) == bytes &&
                    recordBytes(*s) == records && cache.getMemoryUsed() == akRES::pageSize(2, 2000);
        s->beginRead();
        kept = kept && s->readable() && std::string(s->data(), bytes.size()) == bytes;
        s->endRead();
        // _exit runs no destructors, so the child leaves the temporary folder it shares with the
        // parent, and it does not go on to run the remaining tests.
        _exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// One transacted object with a block of numbers, so states weigh something.
class Sheet : public akTXN::Object {
public:
    // Each sheet gets its own range of values (seed 2 gives 2000 to 2199), so data restored into
    // the wrong sheet shows up.
    Sheet(akTXN::Manager& m, int seed) : Object(m) {
        for (int i = 0; i < 200; ++i) values.push_back(seed * 1000 + i);
    }
    // Announces the change before the write; afterwards the old value would already be gone.
    void set(int at, double v) {
        willModify();
        values[at] = v;
    }
    // Undo restores only what is named here, so a new field of the class has to be added as a
    // member too.
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        Object::onTxnSerialize(s);
        s.member(&values);
        s.endObject(this);
    }
    vn::vector<double> values;
};

// The values of every sheet.
using Snapshot = std::vector<std::vector<double>>;

Snapshot snapshot(const std::vector<Sheet*>& sheets) {
    Snapshot out;
    for (const Sheet* s : sheets) out.emplace_back(s->values.data(), s->values.data() + s->values.size());
    return out;
}

// Seeded edits, undos and redos beside a model of the expected values after
// every step; returns false at the first step that differs.
bool runEdits(akTXN::Manager& manager, unsigned seed, int steps) {
    // Both managers are given the same seed and so the same edits, which leaves the factory as the
    // only difference between the runs.
    manager.setEnabled(true);
    std::vector<Sheet*> sheets;
    for (int i = 0; i < 6; ++i) sheets.push_back(new Sheet(manager, i));
    struct Step {
        vn::Reference<akTXN::State> state;
        Snapshot values;
    };
    // history[at] is what the sheets should hold now; entries before it can be undone to and
    // entries after it redone to. The first entry is the state before any edit.
    std::vector<Step> history{{manager.currentState(), snapshot(sheets)}};
    std::size_t at = 0;
    boost::random::mt19937 random(seed);
    auto pick = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(random); };
    bool same = true;
    for (int i = 0; i < steps && same; ++i) {
        // 0 undoes and 1 redoes where there is a step to go to; otherwise, and for 2 and 3, a new
        // edit is made. At the start at is 0, so a 0 edits.
        const int op = pick(4);
        if (op == 0 && at > 0) {
            manager.gotoState(history[--at].state);
        } else if (op == 1 && at + 1 < history.size()) {
            manager.gotoState(history[++at].state);
        } else {
            manager.beginTransaction();
            for (int n = 1 + pick(3); n > 0; --n) sheets[pick(6)]->set(pick(200), pick(1000000));
            vn::Reference<akTXN::State> state = manager.commit();
            // An edit after an undo drops the steps that could be redone: with four entries and at
            // = 1, the resize leaves two, the push makes three and at becomes 2.
            history.resize(at + 1);
            history.push_back({state, snapshot(sheets)});
            ++at;
        }
        same = snapshot(sheets) == history[at].values;
        EXPECT_TRUE(same) << "step " << i;
    }
    // The references go first, as they would keep the states alive past clear.
    history.clear();
    manager.clear();
    manager.setEnabled(false);  // deletes at once
    for (Sheet* s : sheets) s->txnDelete();
    return same;
}

TEST_F(Paging, UndoAndRedoUnderASmallLimitMatchTheModel) {
    // A sheet's values take 200 * 8 = 1600 bytes, so the limit holds about forty copies; the file
    // size checked below shows that the run went beyond it.
    cache.setMemoryLimit(64 * 1024);
    {
        akTXN::Manager plain;
        // Without the factory first: a failure here lies in the edits or the model and not in
        // paging.
        EXPECT_TRUE(runEdits(plain, 65, 300));
    }
    {
        akTXN::Manager paged;
        paged.setSerializationFactory(factory);
        EXPECT_TRUE(runEdits(paged, 65, 300));
        EXPECT_GT(cache.pageFile().fileSize(), 0u) << "states went to the page file";
    }
    // Both managers have ended with their blocks, and no state may leave an entry behind.
    EXPECT_EQ(cache.entryCount(), 0u);
}

TEST_F(Paging, ADamagedStateRestoresNothingAndSaysSo) {
    struct Case {
        const char* name;
        bool truncate;  // else overwrite
    };
    for (const Case c : {Case{"short read", true}, Case{"damaged bytes", false}}) {
        akTXN::Manager manager;
        manager.setSerializationFactory(factory);
        manager.setEnabled(true);
        Sheet* sheet = new Sheet(manager, 1);
        manager.beginTransaction();
        sheet->set(0, 11);
        vn::Reference<akTXN::State> first = manager.commit();
        manager.beginTransaction();
        sheet->set(0, 22);
        vn::Reference<akTXN::State> second = manager.commit();
        // The states must be in the file before it is damaged, since a copy still in memory would
        // restore normally.
        cache.clearCaches();
        const std::string pages = cache.pageFile().filename().path.asCString();
        if (c.truncate) {
            ASSERT_EQ(truncate(pages.c_str(), 0), 0);
        } else {
            // Opening for both reading and writing keeps the content. The stream closes with this
            // block, so the changes are in the file before gotoState reads it.
            std::fstream file(pages, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(0, std::ios::end);
            const std::streamoff size = file.tellp();
            // Changes one byte in every 16 from offset 4 on, so no 24-byte record after that point
            // stays whole.
            for (std::streamoff at = 4; at < size; at += 16) {
                file.seekp(at);
                file.put('\x5a');
            }
        }
        testing::internal::CaptureStderr();
        manager.gotoState(first);
        const std::string printed = testing::internal::GetCapturedStderr();
        // 22 is the value of the second commit; 11 would mean that the damaged state had been
        // applied.
        EXPECT_EQ(sheet->values[0], 22) << c.name << ": nothing restored";
        EXPECT_EQ(restest::occurrences(printed, "\n"), 1) << c.name << ": " << printed;
        EXPECT_NE(printed.find("could not be read back"), std::string::npos) << c.name << ": " << printed;
        first = second = nullptr;
        manager.clear();
        manager.setEnabled(false);  // deletes at once
        sheet->txnDelete();
    }
}

}  // namespace
}  // namespace paging_test
