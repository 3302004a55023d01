// Sorting with two threads of the process-wide pool (two halves at once, then a merge from both
// ends at once), integer rectangles, and packing rectangles into one bin.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Base/vnThreadedAlg.h"
#include "Base/vnVector.h"

namespace vnUtil {

namespace Ordering {

// Compares two indices by the elements they point at.
template <class T, class F>
struct IndexedBinaryPredicate {
    IndexedBinaryPredicate(const T* first, F function) : array(first), compare(function) {}
    bool operator()(std::int32_t i, std::int32_t j) const { return compare(array[i], array[j]); }
    const T* array;
    F compare;
};

}  // namespace Ordering

// Thread 0 sorts the first ceil(n/2) elements, thread 1 the rest; other threads do nothing.
template <class T, class P>
class SMPSortPiecewise : public ThreadedAlg {
public:
    SMPSortPiecewise(T* first, T* last, P predicate) : begin(first), end(last), pred(predicate) {}
    void threadFunc(int thread, int /*numThreads*/) override {
        T* mid = begin + (end - begin + 1) / 2;
        if (thread == 0) std::sort(begin, mid, pred);
        if (thread == 1) std::sort(mid, end, pred);
    }
    T* begin;
    T* end;
    P pred;
};

// Thread 0 fills the front half of the buffer from the front, thread 1 the back half from the back;
// ties go to the left half at the front and to the right half at the back, so together they give
// exactly the merge of the two halves.
template <class T, class P>
class SMPSortMerge : public ThreadedAlg {
public:
    SMPSortMerge(T* first, T* last, P predicate)
        : begin(first), end(last), buffer(new T[static_cast<std::size_t>(last - first)]), pred(predicate) {}
    ~SMPSortMerge() override { delete[] buffer; }
    SMPSortMerge(const SMPSortMerge&) = delete;
    SMPSortMerge& operator=(const SMPSortMerge&) = delete;

    void threadFunc(int thread, int /*numThreads*/) override {
        const std::ptrdiff_t n = end - begin;
        const std::ptrdiff_t half = (n + 1) / 2;
        T* mid = begin + half;
        if (thread == 0) {
            T* l = begin;
            T* r = mid;
            for (std::ptrdiff_t k = 0; k < half; ++k)
                buffer[k] = (r < end && (l == mid || pred(*r, *l))) ? *r++ : *l++;
        } else if (thread == 1) {
            T* l = mid - 1;
            T* r = end - 1;
            for (std::ptrdiff_t k = n - 1; k >= half; --k)
                buffer[k] = (l >= begin && (r < mid || pred(*r, *l))) ? *l-- : *r--;
        }
    }
    void finalize() override { std::copy(buffer, buffer + (end - begin), begin); }

    T* begin;
    T* end;
    T* buffer;
    P pred;
};

// Sorts [first, last) so that pred(later, earlier) holds for no pair. Not stable.
template <class T, class P>
void SMPSort(T* first, T* last, P pred) {
    if (last - first < 2) return;
    ThreadPool* pool = getThreadPool();
    if (pool->numThreads < 2) {
        std::sort(first, last, pred);
        return;
    }
    SMPSortPiecewise<T, P> halves(first, last, pred);
    pool->run(halves);
    SMPSortMerge<T, P> merge(first, last, pred);
    pool->run(merge);
}

struct IntRange2d {
    std::int32_t start(int axis) const { return axis == 0 ? x : y; }
    std::int32_t extent(int axis) const { return axis == 0 ? width : height; }
    bool contains(int axis, std::int32_t v) const {
        return start(axis) <= v && v < start(axis) + extent(axis);
    }
    std::int32_t clamp(int axis, std::int32_t v) const {
        if (v < start(axis)) return start(axis);
        return std::min(v, start(axis) + extent(axis) - 1);
    }
    std::int32_t wrap(int axis, std::int32_t v) const {
        const std::int32_t s = start(axis), size = extent(axis);
        const std::int32_t q = (v - s) / size;
        return s + (v - s + size * (q + 1)) % size;
    }
    void extend(const IntRange2d& other) {
        const std::int32_t right = std::max(x + width, other.x + other.width);
        const std::int32_t bottom = std::max(y + height, other.y + other.height);
        x = std::min(x, other.x);
        y = std::min(y, other.y);
        width = right - x;
        height = bottom - y;
    }

    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// 1 below 2, the smallest power of two not below v, 2147483647 above 2^30.
std::int32_t nextPowerOfTwo(std::int32_t v);

// 0, 1, ..., count - 1 after each resize.
class IndexArray {
public:
    IndexArray() = default;
    ~IndexArray() { delete[] data; }
    IndexArray(const IndexArray&) = delete;
    IndexArray& operator=(const IndexArray&) = delete;
    void resize(std::int32_t n);

    std::int32_t* data = nullptr;
    std::int32_t count = 0;
};

// Places every rectangle in the bin without overlap (x and y set, sizes kept) and sets the bin to the
// chosen size at (0, 0). An empty list, or one without area, gives a 0 x 0 bin.
void packRectangles(IntRange2d& bin, vn::vector<IntRange2d>& rects, bool powerOfTwo);

}  // namespace vnUtil
