#pragma once

// Word-wise key-set arithmetic of the planning search, written into
// existing sets so that pooled sets allocate nothing. Every operand is read
// through at(): words past its end read as 0 and bits past its size are
// masked, so a set of the wrong size from a foreign editor never reads or
// writes outside its words.

#include <cstdint>

#include "Document/History/akHSTRelation.h"

namespace akHST::bitops {

inline int wordCount(int bits) { return bits > 0 ? (bits + 31) / 32 : 0; }

// Word w of b with the bits past b's size cleared.
inline std::uint32_t at(const Bits& b, int w) {
    if (w >= b.words.size()) return 0u;
    const int rest = b.numBits - 32 * w;
    if (rest >= 32) return b.words[w];
    return rest <= 0 ? 0u : b.words[w] & ((1u << rest) - 1u);
}

// The mask of word w of an n-bit result.
inline std::uint32_t mask(int n, int w) {
    const int rest = n - 32 * w;
    return rest >= 32 ? ~0u : (1u << rest) - 1u;
}

// The number of set bits of the n-bit expression f.
template <class F>
int count(int n, F f) {
    int c = 0;
    for (int w = 0, words = wordCount(n); w < words; ++w) c += vnUtil::bitfield::countBits(f(w) & mask(n, w));
    return c;
}

// Whether the n-bit expression f has a set bit.
template <class F>
bool any(int n, F f) {
    for (int w = 0, words = wordCount(n); w < words; ++w)
        if (f(w) & mask(n, w)) return true;
    return false;
}

// dst becomes the n-bit expression f; f may read dst.
template <class F>
void assign(Bits& dst, int n, F f) {
    const int words = wordCount(n);
    // Zeroed in one go rather than word by word; every word is written below.
    if (dst.words.size() < words) dst.words.resize(words);
    int set = 0;
    for (int w = 0; w < words; ++w) {
        const std::uint32_t v = f(w) & mask(n, w);
        dst.words[w] = v;
        set += vnUtil::bitfield::countBits(v);
    }
    if (dst.words.size() > words) dst.words.resize(words);
    dst.numBits = n;
    dst.numSet = set;
}

inline void copy(Bits& dst, const Bits& src) {
    if (&dst == &src) return;
    assign(dst, src.numBits, [&](int w) { return at(src, w); });
}

inline void clear(Bits& dst, int n) {
    assign(dst, n, [](int) { return 0u; });
}

// a meets b: a & b has a set bit (over a's size).
inline bool meets(const Bits& a, const Bits& b) {
    return any(a.numBits, [&](int w) { return at(a, w) & at(b, w); });
}

// a lies inside b: a & ~b has no set bit.
inline bool inside(const Bits& a, const Bits& b) {
    return !any(a.numBits, [&](int w) { return at(a, w) & ~at(b, w); });
}

inline int countAnd(const Bits& a, const Bits& b) {
    return count(a.numBits, [&](int w) { return at(a, w) & at(b, w); });
}

// Calls visit(i) for every set bit i of the n-bit expression f, ascending.
template <class F, class V>
void forEachBit(int n, F f, V visit) {
    for (int w = 0, words = wordCount(n); w < words; ++w)
        for (std::uint32_t v = f(w) & mask(n, w); v; v &= v - 1u) visit(32 * w + __builtin_ctz(v));
}

// Bit i of b; false past b's size.
inline bool test(const Bits& b, int i) {
    return i >= 0 && i < b.numBits && i / 32 < b.words.size() && ((b.words[i / 32] >> (i % 32)) & 1u);
}

// Sets bit i when it lies inside dst's size.
inline void setBit(Bits& dst, int i) {
    if (i >= 0 && i < dst.numBits) dst.set(i, true);
}

}  // namespace akHST::bitops
