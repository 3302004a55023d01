#ifndef VN_TESTS_CONTAINER_TEST_SUPPORT_H
#define VN_TESTS_CONTAINER_TEST_SUPPORT_H

// Element types for container tests.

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

}  // namespace vntest

// Counted holds only a pointer to the heap: it may move by bytes.
template <>
struct vn::is_trivially_relocatable<vntest::Counted> : std::true_type {};

#endif
