#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "PacketFile/ioContext.h"
#include "PacketFile/ioPacketType.h"
#include "PacketFile/ioReferenceMap.h"

namespace {

// Records the open ends reported at the end of reading.
struct ReportingType : ioPacketType {
    ReportingType() : ioPacketType("reporting") {}
    void unresolvedReference(ioClientReadContext&, void* object, int value) override {
        unresolved.push_back({object, value});
    }
    void unusedDefinition(ioClientReadContext&, void* object) override { unused.push_back(object); }
    std::vector<std::pair<void*, int>> unresolved;
    std::vector<void*> unused;
};

TEST(ReferenceMapTest, WritersNumberObjectsInTheOrderSeen) {
    ioReferenceMapImpl map;
    int a = 0, b = 0;
    EXPECT_EQ(map.numberFor(nullptr), 0);
    EXPECT_EQ(map.numberFor(&a), -1);
    EXPECT_EQ(map.newReference(&a), 1);
    EXPECT_EQ(map.newReference(&b), 2);
    EXPECT_EQ(map.numberFor(&a), 1);
    EXPECT_EQ(map.numberFor(&b), 2);
    EXPECT_EQ(map.count(), 10);
    // A forgotten object gets a fresh number.
    map.forgetObject(&a);
    EXPECT_EQ(map.numberFor(&a), -1);
    EXPECT_EQ(map.newReference(&a), 3);
    EXPECT_EQ(map.objectFor(1), nullptr);
    EXPECT_EQ(map.objectFor(3), &a);
}

TEST(ReferenceMapTest, ForwardRequestsAreFilledAndOpenEndsReported) {
    ioReferenceMapImpl map;
    ReportingType requester, definer;
    int a = 0, b = 0, c = 0;
    void* early = &c;
    void* never = &c;
    map.requestInto(5, &early, &requester, 50);
    EXPECT_EQ(early, nullptr);  // cleared, waiting
    map.requestInto(6, &never, &requester, 60);
    map.setReference(5, &a, false);
    map.define(5, &definer);
    EXPECT_EQ(early, &a);
    map.setReference(7, &b, false);
    map.define(7, &definer);
    void* late = nullptr;
    map.requestInto(5, &late, &requester, 0);
    EXPECT_EQ(late, &a);
    EXPECT_TRUE(map.isDefined(5));
    EXPECT_FALSE(map.isDefined(6));

    std::vector<std::pair<void**, int>> pending;
    map.forEachPending(&requester, [&](void** slot, int value) { pending.push_back({slot, value}); });
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, &never);

    ioClientReadContext client;
    map.resolveAll(client);
    ASSERT_EQ(requester.unresolved.size(), 1u);
    EXPECT_EQ(requester.unresolved[0].second, 60);
    EXPECT_EQ(requester.flags(), 1);
    ASSERT_EQ(definer.unused.size(), 1u);  // 7 was defined and never used; 5 was used
    EXPECT_EQ(definer.unused[0], &b);
    EXPECT_EQ(definer.flags(), 2);
}

TEST(ReferenceMapTest, GrowthStepsAndNumbersOutsideTheTable) {
    struct Case {
        int first;
        int count;
    };
    for (Case c : {Case{3, 10}, Case{10, 100}, Case{99, 100}, Case{999, 1000}, Case{70000, 90000}}) {
        SCOPED_TRACE(c.first);
        ioReferenceMapImpl map;
        int object = 0;
        map.setReference(c.first, &object, false);
        EXPECT_EQ(map.count(), c.count);
    }
    ioReferenceMapImpl map;
    int object = 0;
    map.setReference(2, &object, false);
    map.define(2, nullptr);
    for (int n : {0, -1, -70000, INT_MIN, 10, 11, 1000000, INT_MAX}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(map.isDefined(n));
        EXPECT_EQ(map.objectFor(n), nullptr);
        map.define(n, nullptr);
        map.addUse(n, nullptr, 0);
        map.forget(n);
    }
    EXPECT_EQ(map.count(), 10);
    EXPECT_TRUE(map.isDefined(2));
}

TEST(ReferenceMapTest, HugeNumbersFromAFileAreRefusedWithoutOverflowOrMemory) {
    ioReferenceMapImpl map;
    int object = 0;
    for (int n : {INT_MAX, INT_MAX - 5, ioReferenceMapImpl::kMaxNumber + 1}) {
        SCOPED_TRACE(n);
        void* slot = &object;
        map.requestInto(n, &slot, nullptr, 0);
        EXPECT_EQ(slot, nullptr);
        map.setReference(n, &object, false);
        map.define(n, nullptr);
        EXPECT_FALSE(map.isDefined(n));
    }
    EXPECT_EQ(map.count(), 0);
    // The largest accepted number costs one record, not a table of its size.
    map.setReference(ioReferenceMapImpl::kMaxNumber, &object, false);
    map.define(ioReferenceMapImpl::kMaxNumber, nullptr);
    EXPECT_TRUE(map.isDefined(ioReferenceMapImpl::kMaxNumber));
    EXPECT_EQ(map.recordsMade(), 1u);
    ioClientReadContext client;
    map.resolveAll(client);
    // Issue 175: the walks went through every number up to the largest,
    // made or not; they visit the one record made.
    map.forEachPending(nullptr, [](void**, std::int32_t) {});
    EXPECT_EQ(map.recordsWalked(), 2);
}

// Issue 180: records lived in chunks of about a thousand numbers, each made
// whole when a number in it was first used: 10,740 definitions a chunk
// apart made them all (529 MB for a file of 283 kB). A record is made for
// each number used; the walks still go in order of the numbers.
TEST(ReferenceMapTest, NumbersFarApartCostARecordEach) {
    ioReferenceMapImpl map;
    std::vector<int> objects(10'740);
    const std::int32_t apart = ioReferenceMapImpl::kMaxNumber / 10'740;
    for (std::int32_t i = 0; i < 10'740; ++i) {
        const std::int32_t n = 1 + i * apart;
        void* slot = nullptr;
        map.requestInto(n, &slot, nullptr, i);
        map.setReference(n, &objects[std::size_t(i)], false);
        map.define(n, nullptr);
        EXPECT_EQ(slot, &objects[std::size_t(i)]);
    }
    EXPECT_EQ(map.recordsMade(), 10'740u);
    EXPECT_TRUE(map.isDefined(1 + 10'739 * apart));
    EXPECT_FALSE(map.isDefined(2));
    EXPECT_EQ(map.objectFor(1 + 5 * apart), &objects[5]);
    EXPECT_EQ(map.numberFor(&objects[7]), 1 + 7 * apart);
    std::vector<std::int32_t> order;
    map.requestInto(1 + 3 * apart + 1, nullptr, nullptr, 1);
    map.requestInto(1 + 2 * apart + 1, nullptr, nullptr, 2);
    map.forEachPending(nullptr, [&](void**, std::int32_t value) { order.push_back(value); });
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 1}));
}

}  // namespace
