#pragma once

// Heap calls of the containers. Running out of memory ends the program with a
// message: no container can report the failure, and carrying on would write
// through a null pointer.

#include <cstddef>

namespace vn {

// malloc that never returns null (a request of 0 bytes gives a 1-byte block).
void* checkedMalloc(std::size_t bytes);

// realloc that never returns null for bytes > 0; bytes == 0 frees block and
// returns null.
void* checkedRealloc(void* block, std::size_t bytes);

// Reports that `bytes` could not be allocated and ends the program.
[[noreturn]] void allocationFailed(std::size_t bytes);

}  // namespace vn
