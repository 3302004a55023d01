// Fixed-size bit arrays with a cached count of set bits, word-wise expressions over them, and
// conversions between red-green-blue and hue-saturation-value colours.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "Base/vnVector.h"

namespace vnUtil {

struct Color {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;
};

namespace bitfield {

// Branch-free parallel count of the set bits of one word.
inline std::int32_t countBits(std::uint32_t v) {
    // Counts build up in pairs, nibbles and bytes, and the multiplication adds the four byte
    // counts into the top byte. For 0xff the steps give 0xaa, 0x44 and 0x08, then 8.
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0f0f0f0fu;
    return static_cast<std::int32_t>((v * 0x01010101u) >> 24);
}

}  // namespace bitfield

class BitField;

// Marks an operator tree as a bit field expression. Nothing is computed until word, numBitsSet or
// a BitField constructor reads it. The tree's leaves point at the fields, so those must outlive
// the expression, and a later change to them shows in its result.
template <class Op>
class BitFieldOp {
public:
    explicit BitFieldOp(const Op& op) : mOp(op) {}
    std::uint32_t word(std::int32_t i) const { return mOp.word(i); }
    std::int32_t size() const { return mOp.size(); }
    // Counted word by word over the first operand's size, without building the result.
    std::int32_t numBitsSet() const {
        const std::int32_t n = size();
        std::int32_t count = 0;
        for (std::int32_t w = 0; w < n / 32; ++w) count += bitfield::countBits(word(w));
        // The tail needs a mask because ~ also sets bits past the end; for 40 bits the mask is
        // 0xff.
        if (n % 32) count += bitfield::countBits(word(n / 32) & ((1u << (n % 32)) - 1u));
        return count;
    }
    const Op& op() const { return mOp; }

private:
    Op mOp;
};

// Bit i is bit i % 32 of words[i / 32]. numSet must match the set bits below numBits, so code that
// writes words directly has to call recount. Indexes are not checked and must lie in 0 to size() -
// 1.
class BitField {
public:
    BitField() = default;
    explicit BitField(int n) { resize(n); }
    BitField(const BitField& other) = default;
    BitField& operator=(const BitField& other) {
        if (this != &other) {
            words = other.words;
            numBits = other.numBits;
            numSet = other.numSet;
        }
        return *this;
    }
    // Not explicit, so a = a & b builds a complete temporary here and then copies it; a is not
    // overwritten while it is still being read.
    template <class Op>
    BitField(const BitFieldOp<Op>& expression) {
        const std::int32_t n = expression.size();
        numBits = n;
        words = vn::vector<std::uint32_t>((n + 31) / 32, 0u);
        for (std::int32_t w = 0; w < words.size(); ++w) words[w] = expression.word(w);
        recount();
    }
    ~BitField() = default;

    void set(int i, bool on) {
        std::uint32_t& word = words[i / 32];
        const std::uint32_t bit = 1u << (i % 32);
        // Leaving early for an unchanged bit keeps numSet right and lets the XOR below serve for
        // both setting and clearing.
        if (((word & bit) != 0) == on) return;
        word ^= bit;
        numSet += on ? 1 : -1;
    }
    bool get(int i) const { return (words[i / 32] >> (i % 32)) & 1u; }
    // Resizing clears every bit.
    void resize(int n);
    void setAll();
    void clearAll();
    void recount();
    BitField& operator|=(const BitField& other);
    bool operator==(const BitField& other) const;
    bool operator!=(const BitField& other) const { return !(*this == other); }

    std::int32_t size() const { return numBits; }
    std::int32_t numBitsSet() const { return numSet; }
    std::uint32_t word(std::int32_t i) const { return words[i]; }

    vn::vector<std::uint32_t> words;
    std::int32_t numBits = 0;
    std::int32_t numSet = 0;
};

namespace bitfield {

// Leaf of an expression: it holds a pointer, so no words are copied.
class RefOp {
public:
    explicit RefOp(const BitField& field) : mField(&field) {}
    std::uint32_t word(std::int32_t i) const { return mField->word(i); }
    std::int32_t size() const { return mField->size(); }

private:
    const BitField* mField;
};

// Operands are stored by value, since the wrappers they come from may be temporaries. The size is
// the left operand's, so the right one needs at least as many words.
template <class L, class R>
struct AndOp {
    L left;
    R right;
    std::uint32_t word(std::int32_t i) const { return left.word(i) & right.word(i); }
    std::int32_t size() const { return left.size(); }
};
template <class L, class R>
struct OrOp {
    L left;
    R right;
    std::uint32_t word(std::int32_t i) const { return left.word(i) | right.word(i); }
    std::int32_t size() const { return left.size(); }
};
template <class L, class R>
struct XOrOp {
    L left;
    R right;
    std::uint32_t word(std::int32_t i) const { return left.word(i) ^ right.word(i); }
    std::int32_t size() const { return left.size(); }
};
template <class X>
struct NotOp {
    X operand;
    std::uint32_t word(std::int32_t i) const { return ~operand.word(i); }
    std::int32_t size() const { return operand.size(); }
};

// Operands of the operators: a field or an expression.
inline BitFieldOp<RefOp> wrap(const BitField& field) { return BitFieldOp<RefOp>(RefOp(field)); }
// An expression passes through as it is, so nested operators do not pile up wrappers.
template <class Op>
const BitFieldOp<Op>& wrap(const BitFieldOp<Op>& op) {
    return op;
}
// The bare node type behind an operand, without the const reference that op() returns, so that
// nodes hold copies.
template <class T>
using OpOf = std::remove_cvref_t<decltype(wrap(std::declval<const T&>()).op())>;
// Keeps the operator templates below from matching types that wrap does not accept.
template <class T>
concept Operand = requires(const T& t) {
    wrap(t);
};

}  // namespace bitfield

// In (a & b) | c this yields an AndOp of two RefOps, which operator| then takes as its left node.
template <bitfield::Operand A, bitfield::Operand B>
BitFieldOp<bitfield::AndOp<bitfield::OpOf<A>, bitfield::OpOf<B>>> operator&(const A& a, const B& b) {
    return BitFieldOp<bitfield::AndOp<bitfield::OpOf<A>, bitfield::OpOf<B>>>(
        {bitfield::wrap(a).op(), bitfield::wrap(b).op()});
}
template <bitfield::Operand A, bitfield::Operand B>
BitFieldOp<bitfield::OrOp<bitfield::OpOf<A>, bitfield::OpOf<B>>> operator|(const A& a, const B& b) {
    return BitFieldOp<bitfield::OrOp<bitfield::OpOf<A>, bitfield::OpOf<B>>>(
        {bitfield::wrap(a).op(), bitfield::wrap(b).op()});
}
template <bitfield::Operand A, bitfield::Operand B>
BitFieldOp<bitfield::XOrOp<bitfield::OpOf<A>, bitfield::OpOf<B>>> operator^(const A& a, const B& b) {
    return BitFieldOp<bitfield::XOrOp<bitfield::OpOf<A>, bitfield::OpOf<B>>>(
        {bitfield::wrap(a).op(), bitfield::wrap(b).op()});
}
template <bitfield::Operand A>
BitFieldOp<bitfield::NotOp<bitfield::OpOf<A>>> operator~(const A& a) {
    return BitFieldOp<bitfield::NotOp<bitfield::OpOf<A>>>({bitfield::wrap(a).op()});
}

// hue in degrees [0, 360), saturation and value in [0, 1]. A grey keeps the last hue this conversion
// computed (process-wide; main thread only).
void RGBtoHSV(const float rgb[3], float hsv[3]);
void HSVtoRGB(const float hsv[3], float rgb[3]);

}  // namespace vnUtil
