#include "Kernel/nk_stream.h"

#include "Kernel/nk_class.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

int nesting = 0;

// Doubles read per step; also the first allocation of an array.
constexpr int kChunk = 512;

std::uint32_t load32(const unsigned char* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
           std::uint32_t(b[3]);
}

void store32(std::uint32_t v, unsigned char* b) {
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}

int clamp_count(std::size_t got, int n) {
    return got > static_cast<std::size_t>(n) ? n : static_cast<int>(got);
}

}  // namespace

int nk_read_ints(int* buffer, int n, void* stream) {
    if (n <= 0 || !buffer) return 0;
    int got = clamp_count(nk_read_hook(buffer, 4, static_cast<std::size_t>(n), stream), n);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    for (int i = 0; i < got; ++i) buffer[i] = static_cast<int>(load32(bytes + 4 * i));
    return got;
}

int nk_read_doubles(double* buffer, int n, void* stream) {
    if (n <= 0 || !buffer) return 0;
    int got = clamp_count(nk_read_hook(buffer, 8, static_cast<std::size_t>(n), stream), n);
    // In place, a whole word at a time, so that the compiler can swap several at once.
    for (int i = 0; i < got; ++i) {
        std::uint64_t v;
        std::memcpy(&v, buffer + i, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        buffer[i] = std::bit_cast<double>(v);
    }
    return got;
}

int nk_write_ints(const int* values, int n, void* stream) {
    int written = 0;
    for (; written < n; ++written) {
        unsigned char b[4];
        store32(static_cast<std::uint32_t>(values[written]), b);
        if (nk_write_hook(b, 4, 1, stream) != 1) break;
    }
    return written;
}

int nk_write_doubles(const double* values, int n, void* stream) {
    int written = 0;
    for (; written < n; ++written) {
        auto v = std::bit_cast<std::uint64_t>(values[written]);
        unsigned char b[8];
        store32(static_cast<std::uint32_t>(v >> 32), b);
        store32(static_cast<std::uint32_t>(v), b + 4);
        if (nk_write_hook(b, 8, 1, stream) != 1) break;
    }
    return written;
}

double* nk_read_double_array(void* stream, int n) {
    if (n <= 0) return nullptr;
    // The capacity doubles only after the data filling it has arrived, so a
    // false count costs at most twice the bytes actually in the stream.
    int capacity = n < kChunk ? n : kChunk;
    double* array = nk_alloc_doubles(capacity);
    if (!array) return nullptr;
    int have = 0;
    while (have < n) {
        if (have == capacity) {
            int grown = capacity > n / 2 ? n : 2 * capacity;
            double* bigger = nk_alloc_doubles(grown);
            if (!bigger) break;
            std::memcpy(bigger, array, sizeof(double) * static_cast<std::size_t>(have));
            nk_free_doubles(&array, capacity);
            array = bigger;
            capacity = grown;
        }
        int want = capacity - have < kChunk ? capacity - have : kChunk;
        int got = nk_read_doubles(array + have, want, stream);
        have += got;
        if (got != want) break;
    }
    if (have == n) return array;
    nk_free_doubles(&array, capacity);
    return nullptr;
}

int nk_ob_write(void* obj, void* stream) {
    if (!obj || !stream) return -1;
    nk_class_record* record = nk_class_get(nk_class_id(obj));
    if (!record || !record->name) return -1;
    std::size_t length = 0;
    while (length < 100 && record->name[length]) ++length;
    if (length >= 99) return -1;
    if (!record->write) return -2;
    // The tag and its NUL go out in one call.
    char tag[100];
    std::memcpy(tag, record->name, length + 1);
    if (nk_write_hook(tag, 1, length + 1, stream) != length + 1) return -1;
    return record->write(obj, stream);
}

// For a class reader that settles what a container would otherwise settle
// (nk_face.cpp): 1 inside the read of the object at the top of the stream.
int nk_stream_depth() { return nesting; }

namespace {

void* read_object(void* stream, bool checked) {
    if (!stream || nesting >= NK_STREAM_MAX_DEPTH) return nullptr;
    char tag[100];
    int length = 0;
    for (;;) {
        if (nk_read_hook(tag + length, 1, 1, stream) != 1) return nullptr;
        if (tag[length] == '\0') break;
        if (++length == 99) {
            // No NUL within the window: one more byte is consumed and the read fails.
            nk_read_hook(tag + 99, 1, 1, stream);
            return nullptr;
        }
    }
    int id = nk_class_find(tag);
    nk_class_record* record = nk_class_get(id);
    if (!record || !record->read) return nullptr;
    void* obj = nk_ob_new(id);
    if (!obj) return nullptr;
    ++nesting;
    int result = record->read(stream, obj);
    // What reads is what the kernel accepts: the object at the top of the
    // stream passes its class's check, or the read fails. A contained object
    // is checked with its container, whose links it may need (a trimming edge
    // without its face, a mesh edge without its vertices fail on their own).
    if (result == 0 && checked && nesting == 1 && record->check && record->check(obj) != 0) result = -1;
    --nesting;
    if (result != 0) {
        nk_ob_free(&obj);
        return nullptr;
    }
    return obj;
}

}  // namespace

void* nk_ob_read(void* stream) { return read_object(stream, true); }

// The same without the check of the object at the top, for the tests of a
// body whose object needs a container to pass it (tests/Kernel).
void* nk_ob_read_unchecked(void* stream) { return read_object(stream, false); }
