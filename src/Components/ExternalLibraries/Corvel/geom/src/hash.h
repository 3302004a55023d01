// Hash functors and the priority wrapper shared by the mesh repair and
// preparation code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <boost/shared_ptr.hpp>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

struct NMEdge;
struct NMFace;
struct edge_t;
class part_t;

// The library's hash for integer cells, vertex pairs and triples. Every form
// computes in wrapping 32-bit arithmetic (signed overflow would be undefined)
// and hands the result on as an unsigned value.
struct hash_t {
    static constexpr std::uint32_t kFirst = 131071u;
    static constexpr std::uint32_t kSecond = 524287u;
    static constexpr std::uint32_t kThird = 8191u;

    // A grid cell (i, j, k).
    std::size_t operator()(const vec_t<3, int>& cell) const { return combine(cell[0], cell[1], cell[2]); }
    // An ordered pair: (a, b) and (b, a) differ.
    std::size_t operator()(const vec_t<2, int>& pair) const { return ordered_pair(pair[0], pair[1]); }
    // An undirected soup edge and a soup face up to rotation.
    std::size_t operator()(const NMEdge& edge) const;
    std::size_t operator()(const NMFace& face) const;
    // A crossing vertex of the level-set extraction: its corner cell's hash
    // plus its axis.
    std::size_t operator()(const edge_t& edge) const;
    // A part by its address.
    std::size_t operator()(const boost::shared_ptr<part_t>& part) const {
        return std::hash<const part_t*>()(part.get());
    }

    static std::uint32_t ordered_pair(int a, int b) {
        return static_cast<std::uint32_t>(a) * kFirst + static_cast<std::uint32_t>(b) * kSecond;
    }
    static std::uint32_t unordered_pair(int a, int b) {
        return a < b ? ordered_pair(a, b) : ordered_pair(b, a);
    }
    // A triple up to cyclic rotation: rotated so that the smallest comes first.
    static std::uint32_t cyclic_triple(int a, int b, int c) {
        if (b < a && b <= c) return combine(b, c, a);
        if (c < a && c < b) return combine(c, a, b);
        return combine(a, b, c);
    }
    static std::uint32_t combine(int a, int b, int c) {
        return ordered_pair(a, b) + static_cast<std::uint32_t>(c) * kThird;
    }
};

// Hashes an OpenMesh handle by its index.
struct HandleHash {
    template <class Handle>
    std::size_t operator()(const Handle& h) const {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(h.idx()));
    }
};

// A value ordered by its priority alone: std heaps over it yield the highest
// priority first.
template <class T, class P>
struct Prioritize {
    T value;
    P priority;

    Prioritize() = default;
    Prioritize(const T& v, const P& p) : value(v), priority(p) {}

    friend bool operator<(const Prioritize& a, const Prioritize& b) { return a.priority < b.priority; }
};

}  // namespace corvel
