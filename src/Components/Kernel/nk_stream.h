#ifndef NK_STREAM_H
#define NK_STREAM_H

// The kernel object stream: an object's NUL-terminated type tag, then its
// class's body, every number big-endian. Bytes move through nk_read_hook and
// nk_write_hook. Readers never trust a count they read: an array is allocated
// only as its data arrives, and a failed read frees whatever it had made.

// Writes the tag and the body; 0, -1 on failure, -2 for a class that cannot be
// written.
int nk_ob_write(void* obj, void* stream);
// A new object read from the stream, or null; nesting deeper than
// NK_STREAM_MAX_DEPTH objects fails.
void* nk_ob_read(void* stream);
enum { NK_STREAM_MAX_DEPTH = 256 };

// The four primitives: counts of items moved.
int nk_read_ints(int* buffer, int n, void* stream);
int nk_read_doubles(double* buffer, int n, void* stream);
int nk_write_ints(const int* values, int n, void* stream);
int nk_write_doubles(const double* values, int n, void* stream);

// A new array of n doubles read from the stream, allocated in step with the
// data that arrives; null on a short read or when memory runs out.
double* nk_read_double_array(void* stream, int n);

#endif
