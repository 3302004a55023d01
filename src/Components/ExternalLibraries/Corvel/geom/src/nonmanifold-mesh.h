// The triangle soup of mesh repair: indexed points and triangles with edge
// records that may carry any number of faces, built from a half-edge mesh
// (with welding and crack closing), repaired into a manifold and turned back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/large-pages.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

// Raised when a soup face cannot enter the half-edge mesh.
class nonmanifold_error : public data_error {
public:
    using data_error::data_error;
    ~nonmanifold_error() override;
};

// A soup face: vertices in its orientation; edge k joins vertex k and
// vertex k+1. As a key it equals any cyclic rotation of its vertices (not
// the reversed order); edges and patch take no part.
struct NMFace {
    int vertices[3] = {-1, -1, -1};
    int edges[3] = {-1, -1, -1};
    int patch = -1;

    NMFace() = default;
    NMFace(int a, int b, int c) : vertices{a, b, c} {}

    friend bool operator==(const NMFace& x, const NMFace& y) {
        for (int r = 0; r < 3; ++r)
            if (x.vertices[0] == y.vertices[r] && x.vertices[1] == y.vertices[(r + 1) % 3] &&
                x.vertices[2] == y.vertices[(r + 2) % 3])
                return true;
        return false;
    }
};

// An undirected edge key: equal in either order.
struct NMEdge {
    int a = -1;
    int b = -1;

    NMEdge() = default;
    NMEdge(int x, int y) : a(x), b(y) {}

    friend bool operator==(const NMEdge& x, const NMEdge& y) {
        return (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
    }
};

// A list of ints with room for N in place: most lists of the soup are that
// short, and need no allocation of their own.
template <std::uint32_t N>
class InlineInts {
public:
    using value_type = int;
    using iterator = int*;
    using const_iterator = const int*;

    InlineInts() = default;
    InlineInts(const InlineInts& other) { assign(other.begin(), other.size_); }
    InlineInts(InlineInts&& other) noexcept { take(other); }
    InlineInts& operator=(const InlineInts& other) {
        if (this != &other) assign(other.begin(), other.size_);
        return *this;
    }
    InlineInts& operator=(InlineInts&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~InlineInts() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int* begin() { return capacity_ > N ? heap_ : local_; }
    int* end() { return begin() + size_; }
    const int* begin() const { return capacity_ > N ? heap_ : local_; }
    const int* end() const { return begin() + size_; }
    int& operator[](std::size_t i) { return begin()[i]; }
    int operator[](std::size_t i) const { return begin()[i]; }

    void push_back(int x) { insert_at(size_, x); }
    void insert_at(std::size_t i, int x) {
        if (size_ == capacity_) grow(2 * capacity_);
        int* data = begin();
        std::copy_backward(data + i, data + size_, data + size_ + 1);
        data[i] = x;
        ++size_;
    }
    // Removes entry i; an emptied list goes back in place.
    void erase_at(std::size_t i) {
        int* data = begin();
        std::copy(data + i + 1, data + size_, data + i);
        if (--size_ == 0) release();
    }

protected:
    // Copies n ints from outside this list.
    void assign(const int* from, std::size_t n) {
        size_ = 0;
        if (n > capacity_) grow(static_cast<std::uint32_t>(n));
        std::copy(from, from + n, begin());
        size_ = static_cast<std::uint32_t>(n);
    }

private:
    void grow(std::uint32_t capacity) {
        int* bigger = new int[capacity];
        std::copy(begin(), end(), bigger);
        release();
        heap_ = bigger;
        capacity_ = capacity;
    }
    void release() {
        if (capacity_ > N) delete[] heap_;
        capacity_ = N;
    }
    // Moves other's ints here; this list holds no heap block.
    void take(InlineInts& other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (capacity_ > N)
            heap_ = other.heap_;
        else
            std::copy(other.local_, other.local_ + size_, local_);
        other.size_ = 0;
        other.capacity_ = N;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
    union {
        int local_[N] = {};
        int* heap_;
    };
};

// The faces of a soup edge in order of arrival: most edges have one or two.
class EdgeFaces : public InlineInts<4> {
public:
    EdgeFaces() = default;
    EdgeFaces(const std::vector<int>& faces) { assign(faces.data(), faces.size()); }
    EdgeFaces& operator=(const std::vector<int>& faces) {
        assign(faces.data(), faces.size());
        return *this;
    }

    operator std::vector<int>() const { return std::vector<int>(begin(), end()); }

    friend bool operator==(const EdgeFaces& x, const EdgeFaces& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    friend bool operator==(const EdgeFaces& x, const std::vector<int>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
};

// A soup edge: its ends in the direction of the face that created it, every
// face using it in order of arrival, and the face pairs zipped across it.
struct NMEdgeInfo {
    vec_t<2, int> vertices;
    EdgeFaces faces;
    std::vector<vec_t<2, int>> pairs;

    // Appends the face unless it is there already.
    void add_face(int face);
};

// A candidate zip of two sheets of one chain of non-manifold edges.
struct MergeInfo {
    int zip_index = -1;
    int first_sheet = -1;
    int second_sheet = -1;
};

inline std::size_t hash_t::operator()(const NMEdge& edge) const { return unordered_pair(edge.a, edge.b); }

inline std::size_t hash_t::operator()(const NMFace& face) const {
    return cyclic_triple(face.vertices[0], face.vertices[1], face.vertices[2]);
}

// A face's corners as a key of the face index: equal in any cyclic rotation.
struct NMCorners {
    int vertices[3] = {-1, -1, -1};

    NMCorners() = default;
    NMCorners(const NMFace& face) : vertices{face.vertices[0], face.vertices[1], face.vertices[2]} {}

    friend bool operator==(const NMCorners& x, const NMCorners& y) {
        for (int r = 0; r < 3; ++r)
            if (x.vertices[0] == y.vertices[r] && x.vertices[1] == y.vertices[(r + 1) % 3] &&
                x.vertices[2] == y.vertices[(r + 2) % 3])
                return true;
        return false;
    }
};

// Hashes corners as a set: both orientations hash alike, so one probe run
// finds a face in either.
struct NMCornersHash {
    std::size_t operator()(const NMCorners& face) const {
        int a = face.vertices[0], b = face.vertices[1], c = face.vertices[2];
        if (a > b) std::swap(a, b);
        if (b > c) std::swap(b, c);
        if (a > b) std::swap(a, b);
        return hash_t::combine(a, b, c);
    }
};

// True when two faces have the same corners, in either orientation.
inline bool same_corners(const NMCorners& x, const NMCorners& y) {
    NMCorners reversed;
    reversed.vertices[0] = y.vertices[0];
    reversed.vertices[1] = y.vertices[2];
    reversed.vertices[2] = y.vertices[1];
    return x == y || x == reversed;
}

// A small set of ints kept sorted: the few faces or edges at a vertex sit in
// place, with no node per entry.
class SmallIntSet {
public:
    using const_iterator = const int*;

    bool insert(int x) {
        const int* it = std::lower_bound(begin(), end(), x);
        if (it != end() && *it == x) return false;
        ints_.insert_at(static_cast<std::size_t>(it - begin()), x);
        return true;
    }
    std::size_t erase(int x) {
        const int* it = std::lower_bound(begin(), end(), x);
        if (it == end() || *it != x) return 0;
        ints_.erase_at(static_cast<std::size_t>(it - begin()));
        return 1;
    }
    std::size_t count(int x) const { return std::binary_search(begin(), end(), x) ? 1 : 0; }
    std::size_t size() const { return ints_.size(); }
    bool empty() const { return ints_.empty(); }
    const_iterator begin() const { return ints_.begin(); }
    const_iterator end() const { return ints_.end(); }

private:
    InlineInts<6> ints_;
};

// An open-addressing map from a soup key to an index (never negative), with
// linear probing and deletion by shifting back.
template <class Key, class Hash = hash_t>
class IndexMap {
public:
    using value_type = std::pair<Key, int>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    iterator end() { return nullptr; }
    const_iterator end() const { return nullptr; }
    std::size_t size() const { return size_; }
    // Room for n entries without growing.
    void reserve(std::size_t n) {
        std::size_t slots = 16;
        while (n * 4 > slots * 3) slots *= 2;
        if (slots > slots_.size()) rehash(slots);
    }

    // Starts loading the key's home slot.
    void prefetch(const Key& key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[home_of(key)]);
    }
    iterator find(const Key& key) { return slot_of(key); }
    const_iterator find(const Key& key) const { return const_cast<IndexMap*>(this)->slot_of(key); }
    std::size_t count(const Key& key) const { return find(key) ? 1 : 0; }
    int at(const Key& key) const {
        const const_iterator it = find(key);
        if (!it) throw std::out_of_range("IndexMap::at");
        return it->second;
    }
    std::pair<iterator, bool> emplace(const Key& key, int value) {
        return find_or_emplace(key, value, [&key](const Key& other) { return other == key; });
    }
    // The first entry of the key's probe run that same() accepts, or else the
    // key entered at the run's end: one walk. same() may accept only keys
    // that hash as key does.
    template <class Same>
    std::pair<iterator, bool> find_or_emplace(const Key& key, int value, Same same) {
        if ((size_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 16 : 2 * slots_.size());
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t j = home_of(key);; j = (j + 1) & mask) {
            value_type& slot = slots_[j];
            if (slot.second < 0) {
                slot = value_type(key, value);
                ++size_;
                return {&slot, true};
            }
            if (same(slot.first)) return {&slot, false};
        }
    }
    int& operator[](const Key& key) { return emplace(key, 0).first->second; }
    std::size_t erase(const Key& key) {
        iterator it = slot_of(key);
        if (!it) return 0;
        std::size_t hole = static_cast<std::size_t>(it - slots_.data());
        const std::size_t mask = slots_.size() - 1;
        // Pulls back every later entry of the run that may sit in the hole.
        for (std::size_t j = (hole + 1) & mask; slots_[j].second >= 0; j = (j + 1) & mask) {
            const std::size_t home = home_of(slots_[j].first);
            if (((j - home) & mask) >= ((j - hole) & mask)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole].second = -1;
        --size_;
        return 1;
    }

private:
    std::size_t home_of(const Key& key) const {
        const std::uint64_t h = static_cast<std::uint64_t>(Hash()(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
    }
    iterator slot_of(const Key& key) {
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t j = home_of(key);; j = (j + 1) & mask) {
            if (slots_[j].second < 0) return nullptr;
            if (slots_[j].first == key) return &slots_[j];
        }
    }
    std::size_t free_slot(const Key& key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t j = home_of(key);
        while (slots_[j].second >= 0) j = (j + 1) & mask;
        return j;
    }
    void rehash(std::size_t slots) {
        std::vector<value_type> fresh;
        reserve_large(fresh, slots);
        fresh.assign(slots, value_type(Key(), -1));
        std::vector<value_type> old = std::exchange(slots_, std::move(fresh));
        for (const value_type& entry : old)
            if (entry.second >= 0) slots_[free_slot(entry.first)] = entry;
    }

    std::vector<value_type> slots_;
    std::size_t size_ = 0;
};

class NonManifoldMesh {
public:
    using IntSet = SmallIntSet;
    using Fan = SmallIntSet;
    using Proposals = std::unordered_map<int, vec_t<2, int>>;

    std::vector<OpenMesh::Vec3d> points;
    std::vector<IntSet> vertex_faces;
    std::vector<IntSet> vertex_edges;
    std::vector<int> source_vertex;
    std::vector<NMEdgeInfo> edges;
    IndexMap<NMEdge> edge_index;
    std::vector<NMFace> faces;
    IndexMap<NMCorners, NMCornersHash> face_index;
    // Faces of each orientation patch, in the order they joined it.
    std::vector<std::vector<int>> patches;

    NonManifoldMesh() = default;
    // Welds boundary and isolated vertices within weld_tolerance and closes
    // cracks within crack_tolerance, both fractions of the box diagonal.
    // \throw data_error for a vertex with a non-finite coordinate.
    NonManifoldMesh(const MyMesh& mesh, double weld_tolerance, double crack_tolerance);

    // The soup the constructor makes of the half-edge form of a closed
    // triangle list: every corner a distinct vertex index below n, every
    // coordinate finite, every edge carried by two triangles running it
    // opposite ways, every vertex on one fan of triangles. Its half-edge form
    // keeps each triangle, in order, from its first corner, and has no open
    // vertex, so nothing welds and no crack closes: the soup is read from the
    // list, without that form. False for any other list, soup then unusable.
    static bool of_closed_triangles(const float* points, int n, const int* corners, int triangles,
                                    NonManifoldMesh& soup);

    int add_vertex(const OpenMesh::Vec3d& point);
    // The new face's index, or -1 for an invalid or repeated index or a
    // triangle already present in either orientation.
    int add_face(int a, int b, int c);
    // Adds a closing triangle along each boundary edge that has a boundary
    // vertex within delta of it.
    void close_cracks(double delta);
    // Adds the soup to the mesh. A face the mesh refuses becomes a separate
    // red triangle when isolate_failures is set.
    // \throw nonmanifold_error at the first refused face otherwise.
    void to_mesh(MyMesh& mesh, bool isolate_failures) const;

    // Orients patches, zips sheets along non-manifold chains, splits extra
    // fans off their vertices and lists what stays non-manifold on stderr.
    void manifoldify(bool verbose);
    void find_manifold_patches(bool verbose);
    // Moves face across its other edge at v; false where the walk stops.
    bool step_around_vertex(int& edge, int& face, int v, bool use_pairs) const;
    void find_zips(std::vector<std::vector<int>>& chains, std::vector<std::vector<std::vector<int>>>& sheets,
                   bool verbose) const;
    void zip(bool verbose);
    bool can_zip(const std::vector<int>& chain, const std::vector<std::vector<int>>& sheets, int first_sheet,
                 int second_sheet);
    std::vector<Fan> vertex_fans(int v) const;
    bool has_loop(int v) const;
    bool would_loop(int v, const Proposals& proposals);
    int duplicate_vertex(int v);
    int split_vertex(int v, const Fan& fan);

    // Reverses a face and re-enters it under its new key.
    void flip_face(int f);
    // True when faces f and g run along a shared edge the same way, or share
    // no directed edge at all (the first match in edge order decides).
    bool needs_flip(int f, int g) const;
};

}  // namespace corvel
