#pragma once

// Element types and checks for container tests.

#include <gtest/gtest.h>

#include <type_traits>

#include "Base/vnTypeUtil.h"

namespace vntest {

// A value that counts its live instances; not trivially copyable, so the
// containers must call its copy constructor and destructor.
struct Counted {
    static int sLive;
    int value;
    int* guard;  // heap cell: a missed destructor leaks, a double one is caught by ASan

    Counted(int v = 0) : value(v), guard(new int(v)) { ++sLive; }
    Counted(const Counted& other) : value(other.value), guard(new int(*other.guard)) { ++sLive; }
    Counted& operator=(const Counted& other) {
        value = other.value;
        *guard = *other.guard;
        return *this;
    }
    ~Counted() {
        delete guard;
        --sLive;
    }
    bool operator==(const Counted& other) const { return value == other.value; }
    bool operator<(const Counted& other) const { return value < other.value; }
};

// Fixture: every Counted made during a test is destroyed by its end.
class LiveCountTest : public ::testing::Test {
protected:
    void SetUp() override { live = Counted::sLive; }
    void TearDown() override { EXPECT_EQ(Counted::sLive, live) << "elements leaked or destroyed twice"; }
    int live = 0;
};

// An iterator and a std:: one stand at the same place: both at their ends, or
// both at elements with the same key and value.
template <class It, class StdIt>
::testing::AssertionResult samePosition(It it, It end, StdIt expected, StdIt expectedEnd) {
    if ((it == end) != (expected == expectedEnd))
        return ::testing::AssertionFailure()
               << (it == end ? "at the end, expected an element" : "expected the end");
    if (expected == expectedEnd) return ::testing::AssertionSuccess();
    if (!(it->first == expected->first) || !(it->second == expected->second))
        return ::testing::AssertionFailure() << "at another element";
    return ::testing::AssertionSuccess();
}

}  // namespace vntest

// Counted holds only a pointer to the heap: it may move by bytes.
template <>
struct vn::is_trivially_relocatable<vntest::Counted> : std::true_type {};
