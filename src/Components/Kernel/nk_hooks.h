#ifndef NK_HOOKS_H
#define NK_HOOKS_H

// The kernel takes memory, locking, printing, stream input and output, error
// reports, interruption and display from its host through process-wide hooks.
// Every kernel record and array comes from nk_malloc_hook and goes back through
// nk_free_hook with its byte size; a null from the allocation hook fails the
// operation that asked (null or -1) after it has freed what it had built.

#include <cstddef>

// Memory.
using nk_malloc_fn = void* (*)(std::size_t bytes);
using nk_free_fn = void (*)(void** block, std::size_t bytes);
extern nk_malloc_fn nk_malloc_hook;
extern nk_free_fn nk_free_hook;

// Default free: releases the block and clears the pointer; ignores the size.
void nk_free_default(void** block, std::size_t bytes);

// Locking around the recycling pools and shared handles; empty by default.
using nk_lock_fn = void (*)();
extern nk_lock_fn nk_lock_hook;
extern nk_lock_fn nk_unlock_hook;

// One printed line at a time; the default writes it to standard error.
using nk_print_fn = void (*)(const char* text);
extern nk_print_fn nk_print_hook;
void nk_print_line(const char* text);
nk_print_fn nk_set_print_hook(nk_print_fn hook);

// Stream input and output with the signatures of fread and fwrite; the stream
// handle is passed through untouched.
using nk_io_fn = std::size_t (*)(void* buffer, std::size_t size, std::size_t count, void* stream);
extern nk_io_fn nk_read_hook;
extern nk_io_fn nk_write_hook;
nk_io_fn nk_set_read_hook(nk_io_fn hook);
nk_io_fn nk_set_write_hook(nk_io_fn hook);
std::size_t nk_fread(void* buffer, std::size_t size, std::size_t count, void* stream);
std::size_t nk_fwrite(void* buffer, std::size_t size, std::size_t count, void* stream);

// Numerical routines report (routine, code, library 904, severity, status).
using nk_error_fn = int (*)(int routine, int code, int library, int severity, int* status);
extern nk_error_fn nk_error_hook;
int nk_error_default(int routine, int code, int library, int severity, int* status);

// Polled by long computations; none by default.
using nk_interrupt_fn = int (*)(int);
extern nk_interrupt_fn nk_interrupt_hook;
int nk_interrupted();

// Told the sizes of each new surface; none by default.
using nk_srf_alloc_fn = void (*)(int dim, int mu, int mv, int nu, int nv);
extern nk_srf_alloc_fn nk_srf_alloc_hook;

// Display receivers; none by default.
using nk_spline_display_fn = int (*)(int count, double* points);
using nk_point_display_fn = int (*)(double* point);
extern nk_spline_display_fn nk_spline_display_hook;
extern nk_point_display_fn nk_point_display_hook;

// Called around every nk_check when installed.
using nk_check_before_fn = void (*)(void* obj);
using nk_check_after_fn = void (*)(void* obj, int result);
extern nk_check_before_fn nk_check_before_hook;
extern nk_check_after_fn nk_check_after_hook;

// Scratch blocks recorded in a list owned by the caller's frame and freed
// together; a null from the allocation hook gives null.
struct nk_temp_block {
    nk_temp_block* next;
    std::size_t bytes;
};
using nk_temp_alloc_fn = void* (*)(nk_temp_block** list, std::size_t bytes);
using nk_temp_free_fn = void (*)(nk_temp_block** list);
extern nk_temp_alloc_fn nk_temp_alloc_hook;
extern nk_temp_free_fn nk_temp_free_hook;
void* nk_temp_alloc(nk_temp_block** list, std::size_t bytes);
void nk_temp_free_all(nk_temp_block** list);

// Arrays of doubles through the memory hooks; null for n <= 0.
double* nk_alloc_doubles(int n);
void nk_free_doubles(double** array, int n);

// Attribute list: keyed, cached derived data owned by an object; every
// geometric change throws the whole list away.
struct nk_attr {
    nk_attr* next;
    int key;
    int aux;  // byte size of data whose key has no destructor of its own
    void* data;
};

enum {
    NK_ATTR_ARCLEN = 21,
    NK_ATTR_SPLINE_EVALUATOR = 23,
    NK_ATTR_REVOLUTION = 37,
    NK_ATTR_SRF_EVALUATOR = 38,
};

void* nk_attr_find(nk_attr** list, int key);
// 1 when added; mode 1 with the key present adds nothing and gives 0; modes 0
// and 2 destroy the present datum (its node stays, data null) first; -1 when
// no node could be allocated (nothing changed, the caller keeps data).
int nk_attr_add(nk_attr** list, void* data, int key, int aux, int mode);
void* nk_attr_take(nk_attr** list, int key);
void nk_attr_destroy(void** data, int key, int aux);
void nk_attr_free_all(nk_attr** list);

#endif
