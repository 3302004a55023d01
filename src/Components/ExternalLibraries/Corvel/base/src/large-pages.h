// Large arrays filled right after they are allocated: on Linux every first
// touch of a 4 kB page is a fault, which under virtualisation costs more than
// filling the page. Asking for 2 MB pages makes that 512 times rarer.
#pragma once

#include <cstddef>
#include <vector>

namespace corvel {

// Advises the whole 2 MB pages inside [p, p + bytes) to be backed by large
// pages. Only a hint: nothing happens for small ranges or where the system
// does not support it, and the memory's contents never change.
void advise_large_pages(void* p, std::size_t bytes);

// Reserves room for n elements and advises the untouched room.
template <class T, class A>
void reserve_large(std::vector<T, A>& v, std::size_t n) {
    v.reserve(n);
    advise_large_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace corvel
