/*
 * Checks that a failed allocation ends the program with a message and that the checked functions
 * handle a size of zero.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Base/vnMemory.h"

namespace {

TEST(MemoryDeathTest, AllocationFailureEndsTheProgramWithAMessage) {
    // This style runs the test binary again for the child process, instead of continuing in a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(vn::allocationFailed(123), "vn: out of memory: cannot allocate 123 bytes");
}

TEST(MemoryTest, ReallocToZeroFrees) {
    void* p = vn::checkedMalloc(16);
    ASSERT_NE(p, nullptr);
    p = vn::checkedRealloc(p, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(vn::checkedRealloc(p, 0), nullptr);  // freed; ASan reports a leak otherwise
    void* q = vn::checkedMalloc(0);
    EXPECT_NE(q, nullptr);
    vn::checkedRealloc(q, 0);
}

}  // namespace
