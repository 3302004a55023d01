/*
 * Checks that a notification center calls a name's observers in the order they were added, takes a
 * repeated removal quietly, and copes with observers that change the list while a post is running.
 * Observers write into a shared list of calls, which is compared after the posts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/vnPlatformNotificationCenter.h"

using vnPlatform::NotificationCenter;

TEST(NotificationCenter, ObserversOfTheNameRunInTheOrderTheyCame) {
    NotificationCenter center;
    std::vector<std::string> calls;
    center.addObserver("A", [&](const std::string& name) { calls.push_back("1 " + name); });
    const auto second =
        center.addObserver("B", [&](const std::string& name) { calls.push_back("2 " + name); });
    center.addObserver("A", [&](const std::string& name) { calls.push_back("3 " + name); });
    center.post("A");
    center.post("C");
    EXPECT_EQ(calls, (std::vector<std::string>{"1 A", "3 A"}));
    // The second removal uses an id that is already gone and must change nothing.
    center.removeObserver(second);
    center.removeObserver(second);
    center.post("B");
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(center.observerCount("A"), 2);
    EXPECT_EQ(center.observerCount("B"), 0);
}

TEST(NotificationCenter, ObserversAddedOrRemovedDuringAPost) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Both ids are captured by reference, because addObserver returns an id only after its closure
    // has been built.
    NotificationCenter::ObserverId later = 0, self = 0;
    self = center.addObserver("N", [&](const std::string&) {
        calls.push_back("self");
        center.removeObserver(self);   // itself: the closure stays alive until it returns
        center.removeObserver(later);  // a later one: not called now
        center.addObserver("N", [&](const std::string&) { calls.push_back("added"); });
    });
    later = center.addObserver("N", [&](const std::string&) { calls.push_back("later"); });
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"self"}));
    // The observer added during the first post missed that post and is the only one left for this
    // one.
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "added"}));
}

TEST(NotificationCenter, TheDefaultCentreIsOne) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
