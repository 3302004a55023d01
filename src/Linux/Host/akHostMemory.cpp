#include "Host/akHostMemory.h"

#include <malloc.h>

namespace akHost {

bool mapLargeBlocksAlone() {
    // The library's own starting value, set explicitly: that stops it moving.
    return mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
}

}  // namespace akHost
