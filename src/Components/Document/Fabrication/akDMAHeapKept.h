#pragma once
// Long steps that fill large tables and free them, layer after layer or
// stage after stage (the repair, the slicing), keep the freed memory for the
// next table while they run.

#include <mutex>

#include <malloc.h>

namespace akDMA {

// By default the allocator gives every large block back to the system when
// it is freed, so the next table is faulted in and zeroed again page by
// page: a fifth of the repair of a large mesh, near half the slicing of a
// layer of many outline points. While such a step runs, freed blocks stay
// for the next; the last one to end sets the thresholds the allocator's own
// adjustment reaches once a block of 32 MB was freed (any large model's
// tables are that big) and hands back what it kept. The largest memory the
// process holds is that of its largest tables, as before.
class HeapKept {
public:
    HeapKept() {
#ifdef __GLIBC__
        const std::lock_guard<std::mutex> lock(sMutex);
        if (sHolders++ > 0) return;
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    }
    ~HeapKept() {
#ifdef __GLIBC__
        const std::lock_guard<std::mutex> lock(sMutex);
        if (--sHolders > 0) return;
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        malloc_trim(0);
#endif
    }
    HeapKept(const HeapKept&) = delete;
    HeapKept& operator=(const HeapKept&) = delete;

private:
    static inline std::mutex sMutex;
    static inline int sHolders = 0;
};

}  // namespace akDMA
