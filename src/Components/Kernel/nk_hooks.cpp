/*
 * Defines the process-wide hook variables together with the C library defaults they start from, so
 * kernel code can run before a host installs anything. The optional hooks start null, and
 * nk_interrupted tests its hook before the call. Scratch blocks and double arrays go through
 * whichever memory hooks are set at the moment of the call, so memory taken under one pair has to
 * be released under a matching one.
 */
#include "Kernel/nk_hooks.h"

#include <cstdio>
#include <cstdlib>

namespace {

void* default_malloc(std::size_t bytes) { return std::malloc(bytes); }
void no_lock() {}

// Scratch blocks keep their payload aligned for any type.
constexpr std::size_t kTempHeader = (sizeof(nk_temp_block) + alignof(std::max_align_t) - 1) /
                                    alignof(std::max_align_t) * alignof(std::max_align_t);

}  // namespace

void nk_free_default(void** block, std::size_t) {
    if (!block || !*block) return;
    std::free(*block);
    *block = nullptr;
}

void nk_print_line(const char* text) { std::fputs(text, stderr); }

std::size_t nk_fread(void* buffer, std::size_t size, std::size_t count, void* stream) {
    return std::fread(buffer, size, count, static_cast<std::FILE*>(stream));
}

std::size_t nk_fwrite(void* buffer, std::size_t size, std::size_t count, void* stream) {
    return std::fwrite(buffer, size, count, static_cast<std::FILE*>(stream));
}

int nk_error_default(int routine, int, int, int, int* status) {
    // Routine 0 is reported as 1, so the default never returns 0 for an error.
    int value = routine == 0 ? 1 : routine;
    if (status) *status = value;
    return value;
}

nk_malloc_fn nk_malloc_hook = default_malloc;
nk_free_fn nk_free_hook = nk_free_default;
nk_lock_fn nk_lock_hook = no_lock;
nk_lock_fn nk_unlock_hook = no_lock;
nk_print_fn nk_print_hook = nk_print_line;
nk_io_fn nk_read_hook = nk_fread;
nk_io_fn nk_write_hook = nk_fwrite;
nk_error_fn nk_error_hook = nk_error_default;
nk_interrupt_fn nk_interrupt_hook = nullptr;
nk_srf_alloc_fn nk_srf_alloc_hook = nullptr;
nk_spline_display_fn nk_spline_display_hook = nullptr;
nk_point_display_fn nk_point_display_hook = nullptr;
nk_check_before_fn nk_check_before_hook = nullptr;
nk_check_after_fn nk_check_after_hook = nullptr;
nk_temp_alloc_fn nk_temp_alloc_hook = nk_temp_alloc;
nk_temp_free_fn nk_temp_free_hook = nk_temp_free_all;

// A null hook changes nothing and just returns the current one; the same holds for the two setters
// below.
nk_print_fn nk_set_print_hook(nk_print_fn hook) {
    nk_print_fn old = nk_print_hook;
    if (hook) nk_print_hook = hook;
    return old;
}

nk_io_fn nk_set_read_hook(nk_io_fn hook) {
    nk_io_fn old = nk_read_hook;
    if (hook) nk_read_hook = hook;
    return old;
}

nk_io_fn nk_set_write_hook(nk_io_fn hook) {
    nk_io_fn old = nk_write_hook;
    if (hook) nk_write_hook = hook;
    return old;
}

int nk_interrupted() { return nk_interrupt_hook ? nk_interrupt_hook(0) : 0; }

void* nk_temp_alloc(nk_temp_block** list, std::size_t bytes) {
    // The subtraction keeps header plus payload from wrapping around to a small allocation.
    if (!list || bytes > static_cast<std::size_t>(-1) - kTempHeader) return nullptr;
    auto* block = static_cast<nk_temp_block*>(nk_malloc_hook(kTempHeader + bytes));
    if (!block) return nullptr;
    block->next = *list;
    // The stored size includes the header, because the free hook is given the size of the whole
    // allocation.
    block->bytes = kTempHeader + bytes;
    *list = block;
    return reinterpret_cast<char*>(block) + kTempHeader;
}

void nk_temp_free_all(nk_temp_block** list) {
    if (!list) return;
    while (*list) {
        // The list head moves on before the block holding the link is released.
        nk_temp_block* block = *list;
        *list = block->next;
        void* raw = block;
        nk_free_hook(&raw, block->bytes);
    }
}

double* nk_alloc_doubles(int n) {
    if (n <= 0) return nullptr;
    return static_cast<double*>(nk_malloc_hook(sizeof(double) * static_cast<std::size_t>(n)));
}

void nk_free_doubles(double** array, int n) {
    if (!array || !*array) return;
    void* raw = *array;
    // The free hook gets a byte size computed from n, so n must be the count used for the
    // allocation.
    nk_free_hook(&raw, sizeof(double) * static_cast<std::size_t>(n < 0 ? 0 : n));
    *array = nullptr;
}
