/*
 * Checks that an application sizes its thread pool by VN_NUM_CPUS, capped at the processors
 * online. Below two it has no pool of its own and the shared one has a single thread; otherwise
 * the two are the same pool. Once the application is destroyed, the shared pool must be the simple
 * one again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "Application/UI/akUIApplication.h"
#include "ApplicationSupport.h"
#include "Base/vnThreadPool.h"
#include "Base/vnThreadedAlg.h"

// Run once per count with VN_NUM_CPUS set (see CMakeLists.txt): the count
// is read once per process.
TEST(ApplicationProcessors, PoolFollowsTheProcessorCount) {
    const char* text = std::getenv("VN_NUM_CPUS");
    if (!text) GTEST_SKIP() << "run with VN_NUM_CPUS set";
    const long system = sysconf(_SC_NPROCESSORS_ONLN);
    // Asking for 8 with 4 processors online gives 4; a sysconf failure, -1, counts as 1.
    const int expected = std::min<long>(std::atoi(text), std::max(system, 1L));
    document_test::FakeImageIO images;
    app_test::Factory factory;
    {
        akUI::Application app(&images, &factory, new app_test::Timers, 1);
        if (expected < 2) {
            EXPECT_EQ(app.getThreadPool(), nullptr);
            EXPECT_EQ(vnUtil::getThreadPool()->numThreads, 1) << "parallel code runs on the caller";
        } else {
            ASSERT_NE(app.getThreadPool(), nullptr);
            EXPECT_EQ(app.getThreadPool()->numThreads, expected);
            EXPECT_EQ(vnUtil::getThreadPool(), app.getThreadPool());
        }
    }
    EXPECT_EQ(vnUtil::getThreadPool(), vnUtil::getSimpleThreadPool());
}
