#ifndef NK_MESH_ARRAY_H
#define NK_MESH_ARRAY_H

// The element arrays of the kernel mesh (a vertex's edges, an edge's faces):
// the capacity is always the count raised to the array's step, so an array
// is freed with a size known from its count alone.

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_mesh.h"

#include <cstring>

namespace nk_mesh_array {

inline std::size_t capacity_bytes(int count, int step) {
    return sizeof(void*) * static_cast<std::size_t>(nk_ceil_multiple(count, step));
}

// An array of count null entries; null for a count of 0 or when memory runs out.
template <class T>
T** make(int count, int step) {
    if (count <= 0) return nullptr;
    const std::size_t bytes = capacity_bytes(count, step);
    auto** array = static_cast<T**>(nk_malloc_hook(bytes));
    if (array) std::memset(static_cast<void*>(array), 0, bytes);
    return array;
}

template <class T>
void release(T*** array, int count, int step) {
    if (!*array) return;
    void* raw = *array;
    nk_free_hook(&raw, count > 0 ? capacity_bytes(count, step) : 0);
    *array = nullptr;
}

// Removes the entry at index i of an array holding count entries and returns
// the new count: the last entry frees the array; a new count on the step gets
// an array of exactly that many entries; otherwise the later entries move
// down and the freed slot becomes null.
template <class T>
int remove_at(T*** array, int count, int i, int step) {
    T** a = *array;
    if (count == 1) {
        release(array, 1, step);
        return 0;
    }
    const int n = count - 1;
    if (n % step == 0) {
        T** smaller = make<T>(n, step);
        if (smaller) {
            for (int k = 0, j = 0; k < count; ++k)
                if (k != i) smaller[j++] = a[k];
            release(array, count, step);
            *array = smaller;
            return n;
        }
        // Without memory the entries still move down; the block keeps its
        // larger size, which only the size passed to the free hook misstates.
    }
    for (int k = i; k < n; ++k) a[k] = a[k + 1];
    a[n] = nullptr;
    return n;
}

// Removes every occurrence of item; the new count.
template <class T>
int remove_all(T*** array, int count, const T* item, int step) {
    for (int i = count - 1; i >= 0 && *array; --i)
        if ((*array)[i] == item) count = remove_at(array, count, i, step);
    return count;
}

}  // namespace nk_mesh_array

#endif
