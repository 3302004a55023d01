#ifndef KERNEL_TEST_SUPPORT_H
#define KERNEL_TEST_SUPPORT_H

// Shared fixtures of the kernel tests: a counting allocation hook that can be
// told to fail, a print hook that collects lines, and memory streams.

#include "Kernel/nk_hooks.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kt {

// Counts live blocks and bytes, checks that every free passes the size of its
// allocation, and fails the allocation numbered fail_at (1-based) when set.
struct CountingHeap {
    std::map<void*, std::size_t> live;
    long allocations = 0;
    long fail_at = 0;
    long size_mismatches = 0;
    long unknown_frees = 0;
    std::size_t peak_bytes = 0;
    std::size_t held_bytes = 0;  // what live holds, kept as blocks come and go
    std::size_t live_bytes() const;
};

// Installs the counting hooks for the scope of the object.
class HeapScope {
public:
    HeapScope();
    ~HeapScope();
    CountingHeap& heap;

private:
    nk_malloc_fn old_malloc;
    nk_free_fn old_free;
};

// Collects what the kernel prints through its print hook.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    std::string text() const;

private:
    nk_print_fn old;
};

// A byte stream in memory for the read and write hooks; stop_after limits how
// many bytes a write or read may move in total (a cut stream).
struct MemoryStream {
    std::vector<unsigned char> bytes;
    std::size_t read_pos = 0;
    std::size_t limit = static_cast<std::size_t>(-1);
    long write_calls = 0;
};

// Installs memory read and write hooks for the scope of the object.
class StreamScope {
public:
    StreamScope();
    ~StreamScope();

private:
    nk_io_fn old_read, old_write;
};

}  // namespace kt

#endif
