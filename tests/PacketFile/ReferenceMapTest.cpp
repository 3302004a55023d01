#include <gtest/gtest.h>

#include <climits>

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
    // The largest accepted number costs one chunk, not a table of its size.
    map.setReference(ioReferenceMapImpl::kMaxNumber, &object, false);
    map.define(ioReferenceMapImpl::kMaxNumber, nullptr);
    EXPECT_TRUE(map.isDefined(ioReferenceMapImpl::kMaxNumber));
    EXPECT_EQ(map.chunksMade(), 1u);
    ioClientReadContext client;
    map.resolveAll(client);
    // Issue 175: the walks went through every number up to the largest,
    // made or not; they visit the one chunk made.
    map.forEachPending(nullptr, [](void**, std::int32_t) {});
    EXPECT_LE(map.recordsWalked(), 2 * std::int64_t(50000 / sizeof(ioReferenceDefinition)));
}

}  // namespace
