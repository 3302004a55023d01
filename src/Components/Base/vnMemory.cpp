/*
 * Wraps malloc and realloc so that a failed request prints its size and aborts instead of handing
 * null to the caller.
 */
#include "Base/vnMemory.h"

#include <cstdio>
#include <cstdlib>

namespace vn {

void allocationFailed(std::size_t bytes) {
    std::fprintf(stderr, "vn: out of memory: cannot allocate %zu bytes\n", bytes);
    // abort need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

void* checkedMalloc(std::size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) allocationFailed(bytes);
    return p;
}

void* checkedRealloc(void* block, std::size_t bytes) {
    if (bytes == 0) {
        std::free(block);
        return nullptr;
    }
    void* p = std::realloc(block, bytes);
    if (!p) allocationFailed(bytes);
    return p;
}

}  // namespace vn
