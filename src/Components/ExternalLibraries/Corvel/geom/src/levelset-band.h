// The band of a sparse level set: cells in dense 4x4x4 blocks (a few bytes a
// cell instead of one heap node each), looked up through a table of blocks.
//
// The cells are still visited in exactly the order that a standard unordered
// container with hash_t would visit them after the same inserts and
// erasures: extracted meshes number their vertices by that order, and the
// march's seeds are taken in it, so results stay the same bit for bit. The
// order is kept the way the standard library keeps it, a singly linked list
// of cells in which each bucket (hash modulo bucket count) holds its cells in
// one run and points at the cell before that run; links are 32-bit cell ids
// held in the blocks, and bucket counts follow the library's own prime
// rehash policy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/hash.h"

namespace corvel {

namespace band_detail {

using cell_t = vec_t<3, int>;

// Blocks of 4 x 4 x 4 cells: a band a few cells thick fills them better than
// larger ones. A cell id is its block's index, then its place in the block.
constexpr int kSideBits = 2;
constexpr int kSide = 1 << kSideBits;
constexpr int kMask = kSide - 1;
constexpr int kIdBits = 3 * kSideBits;
constexpr std::uint32_t kCells = 1u << kIdBits;
constexpr std::uint32_t kLocalMask = kCells - 1;

// A block's storage: the list link of each cell (kAbsent where no cell is
// stored) and, for a map, each cell's value.
template <bool with_values>
struct payload;
template <>
struct payload<true> {
    std::uint32_t next[kCells];
    double value[kCells];
};
template <>
struct payload<false> {
    std::uint32_t next[kCells];
};

template <bool with_values>
class table {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;    // end of the list, empty bucket
    static constexpr std::uint32_t kHead = 0xfffffffeu;    // the node before the first cell
    static constexpr std::uint32_t kAbsent = 0xfffffffdu;  // a block slot without a cell

    table() = default;
    // As the standard containers' bucket-count constructor.
    explicit table(std::size_t bucket_hint) {
        const std::size_t n = policy_._M_next_bkt(bucket_hint);
        if (n > 1) buckets_.assign(n, kNone);
    }
    table(const table& o)
        : policy_(o.policy_),
          buckets_(o.buckets_),
          parked_(o.parked_),
          head_(o.head_),
          size_(o.size_),
          slots_(o.slots_),
          blocks_(o.blocks_),
          lookup_(o.lookup_) {
        for (block& b : blocks_)
            if (b.data) b.data = std::make_unique<payload<with_values>>(*b.data).release();
    }
    table(table&& o) noexcept { swap(o); }
    table& operator=(const table& o) {
        if (this != &o) {
            table copy(o);
            swap(copy);
        }
        return *this;
    }
    table& operator=(table&& o) noexcept {
        table gone;
        swap(o);
        o.swap(gone);
        return *this;
    }
    ~table() {
        for (block& b : blocks_) delete b.data;
    }
    void swap(table& o) noexcept {
        std::swap(policy_, o.policy_);
        buckets_.swap(o.buckets_);
        std::swap(parked_, o.parked_);
        std::swap(head_, o.head_);
        std::swap(size_, o.size_);
        std::swap(slots_, o.slots_);
        blocks_.swap(o.blocks_);
        lookup_.swap(o.lookup_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Memory held, in bytes.
    std::size_t bytes() const {
        return buckets_.capacity() * 4 + blocks_.capacity() * sizeof(block) + lookup_.capacity() * 4 +
               slots_ / kCells * sizeof(payload<with_values>);
    }

    // Keeps the bucket count and the rehash policy's state, as the standard
    // containers' clear() does.
    void clear() {
        // All buckets go empty: no need to rebuild parked ones.
        if (parked_ != 0) buckets_.assign(std::exchange(parked_, 0), kNone);
        for (block& b : blocks_) delete b.data;
        blocks_.clear();
        lookup_.clear();
        slots_ = 0;
        std::fill(buckets_.begin(), buckets_.end(), kNone);
        head_ = kNone;
        size_ = 0;
    }

    // The id of the cell, kNone when absent.
    std::uint32_t find_id(const cell_t& c) const {
        const std::uint32_t b = find_block(block_of(c));
        if (b == kNone || !blocks_[b].data) return kNone;
        const std::uint32_t local = local_of(c);
        return blocks_[b].data->next[local] == kAbsent ? kNone : (b << kIdBits | local);
    }

    // Inserts the cell unless present; returns its id and whether it is new.
    std::pair<std::uint32_t, bool> insert_id(const cell_t& c) {
        const cell_t bc = block_of(c);
        std::uint32_t b = find_block(bc);
        const std::uint32_t local = local_of(c);
        if (b != kNone && blocks_[b].data && blocks_[b].data->next[local] != kAbsent)
            return {b << kIdBits | local, false};
        unpark();
        const std::pair<bool, std::size_t> grow = policy_._M_need_rehash(bucket_count(), size_, 1);
        if (grow.first) rehash(grow.second);
        if (b == kNone) b = add_block(bc);
        block& blk = blocks_[b];
        if (!blk.data) {
            blk.data = new payload<with_values>;
            std::fill(std::begin(blk.data->next), std::end(blk.data->next), kAbsent);
            slots_ += kCells;
        }
        ++blk.count;
        const std::uint32_t id = b << kIdBits | local;
        // The standard containers put a new node first in its bucket's run,
        // or first in the list when the bucket was empty.
        const std::size_t bkt = bucket_of(c);
        if (buckets_.empty()) buckets_.assign(1, kNone);
        if (buckets_[bkt] != kNone) {
            link(id) = next_of(buckets_[bkt]);
            set_next(buckets_[bkt], id);
        } else {
            link(id) = head_;
            head_ = id;
            if (link(id) != kNone) buckets_[bucket_of(cell_of(link(id)))] = id;
            buckets_[bkt] = kHead;
        }
        if constexpr (with_values) blk.data->value[local] = 0.0;
        ++size_;
        return {id, true};
    }

    // Unlinks the cell; returns the id of the cell after it in the order.
    std::uint32_t erase_id(std::uint32_t id) {
        unpark();
        const cell_t c = cell_of(id);
        const std::size_t bkt = bucket_of(c);
        std::uint32_t prev = buckets_[bkt];
        while (next_of(prev) != id) prev = next_of(prev);
        const std::uint32_t after = link(id);
        if (prev == buckets_[bkt]) {
            if (after == kNone || bucket_of(cell_of(after)) != bkt) {
                if (after != kNone) buckets_[bucket_of(cell_of(after))] = buckets_[bkt];
                if (buckets_[bkt] == kHead) head_ = after;
                buckets_[bkt] = kNone;
            }
        } else if (after != kNone) {
            const std::size_t next_bkt = bucket_of(cell_of(after));
            if (next_bkt != bkt) buckets_[next_bkt] = prev;
        }
        set_next(prev, after);
        block& blk = blocks_[id >> kIdBits];
        blk.data->next[id & kLocalMask] = kAbsent;
        if (--blk.count == 0) {
            delete blk.data;
            blk.data = nullptr;
            slots_ -= kCells;
        }
        --size_;
        return after;
    }

    // Frees the buckets, which only inserts and erasures use; the first of
    // those rebuilds them from the list, whose runs they mark.
    void park_buckets() {
        if (buckets_.size() <= 1) return;
        parked_ = buckets_.size();
        std::vector<std::uint32_t>().swap(buckets_);
    }

    // Every cell id is below this; ids stay put while cells are added.
    std::size_t id_limit() const { return blocks_.size() * kCells; }
    std::uint32_t first_id() const { return head_; }
    std::uint32_t next_id(std::uint32_t id) const {
        return blocks_[id >> kIdBits].data->next[id & kLocalMask];
    }
    cell_t cell_of(std::uint32_t id) const {
        const cell_t& o = blocks_[id >> kIdBits].origin;
        const int local = static_cast<int>(id & kLocalMask);
        return cell_t(o[0] + (local & kMask), o[1] + ((local >> kSideBits) & kMask),
                      o[2] + (local >> 2 * kSideBits));
    }
    double& value_of(std::uint32_t id) const requires with_values {
        return blocks_[id >> kIdBits].data->value[id & kLocalMask];
    }

    // The values of the n x n x n nodes from lo (x fastest, then y, then z),
    // null where a node is not stored; one block lookup when they share it.
    void values_in_box(const cell_t& lo, int n, double** out) const requires with_values {
        const std::uint32_t l = local_of(lo);
        if ((l & kMask) + n <= kSide && ((l >> kSideBits) & kMask) + n <= kSide &&
            (l >> 2 * kSideBits) + n <= kSide) {
            const std::uint32_t b = find_block(block_of(lo));
            payload<true>* data = b == kNone ? nullptr : blocks_[b].data;
            for (int z = 0, i = 0; z < n; ++z)
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x, ++i) {
                        const std::uint32_t at =
                            l + static_cast<std::uint32_t>(x + kSide * y + kSide * kSide * z);
                        out[i] = data && data->next[at] != kAbsent ? &data->value[at] : nullptr;
                    }
            return;
        }
        for (int z = 0, i = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x, ++i) {
                    const std::uint32_t id = find_id(cell_t(lo[0] + x, lo[1] + y, lo[2] + z));
                    out[i] = id == kNone ? nullptr : &value_of(id);
                }
    }

    // The values of the six face neighbours of c, c - e_k at 2k and c + e_k
    // at 2k + 1; null where not stored. Those in c's block need no lookup.
    void values_around(const cell_t& c, double** out) const requires with_values {
        const std::uint32_t l = local_of(c);
        const std::uint32_t b = find_block(block_of(c));
        payload<true>* data = b == kNone ? nullptr : blocks_[b].data;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t at = (l >> (kSideBits * k)) & kMask, step = 1u << (kSideBits * k);
            for (int side = 0; side < 2; ++side) {
                double*& v = out[2 * k + side];
                if (side == 0 ? at > 0 : at < kMask) {
                    const std::uint32_t n = side == 0 ? l - step : l + step;
                    v = data && data->next[n] != kAbsent ? &data->value[n] : nullptr;
                } else {
                    cell_t o = c;
                    o[k] += side == 0 ? -1 : 1;
                    const std::uint32_t id = find_id(o);
                    v = id == kNone ? nullptr : &value_of(id);
                }
            }
        }
    }

    // Calls f(cell, value) for every stored cell, in storage order.
    template <class F>
    void for_each_cell(F&& f) const requires with_values {
        for (const block& b : blocks_) {
            if (!b.data) continue;
            for (std::uint32_t i = 0; i < kCells; ++i)
                if (b.data->next[i] != kAbsent)
                    f(cell_t(b.origin[0] + static_cast<int>(i & kMask),
                             b.origin[1] + static_cast<int>((i >> kSideBits) & kMask),
                             b.origin[2] + static_cast<int>(i >> 2 * kSideBits)),
                      b.data->value[i]);
        }
    }

    // Calls f(value) for every stored value, in storage order.
    template <class F>
    void for_each_value(F&& f) const requires with_values {
        for (const block& b : blocks_) {
            if (!b.data) continue;
            for (std::uint32_t i = 0; i < kCells; ++i)
                if (b.data->next[i] != kAbsent) f(b.data->value[i]);
        }
    }

    // Same cells (and values), whatever the order.
    bool same_as(const table& o) const {
        if (size_ != o.size_) return false;
        for (std::uint32_t id = head_; id != kNone; id = next_id(id)) {
            const std::uint32_t other = o.find_id(cell_of(id));
            if (other == kNone) return false;
            if constexpr (with_values)
                if (!(value_of(id) == o.value_of(other))) return false;
        }
        return true;
    }

private:
    struct block {
        cell_t origin;  // the block's lowest cell
        std::uint32_t count = 0;
        payload<with_values>* data = nullptr;
    };

    static cell_t block_of(const cell_t& c) {
        return cell_t(c[0] >> kSideBits, c[1] >> kSideBits, c[2] >> kSideBits);
    }
    static std::uint32_t local_of(const cell_t& c) {
        return static_cast<std::uint32_t>((c[0] & kMask) | (c[1] & kMask) << kSideBits |
                                          (c[2] & kMask) << 2 * kSideBits);
    }
    static std::size_t mix(const cell_t& bc) {
        std::uint64_t h = static_cast<std::uint32_t>(bc[0]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(bc[1]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(bc[2]);
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32);
    }

    std::size_t bucket_count() const { return buckets_.empty() ? 1 : buckets_.size(); }

    // Each bucket holds the cell before its run, the first run's the head.
    void unpark() {
        if (parked_ == 0) return;
        buckets_.assign(parked_, kNone);
        parked_ = 0;
        std::uint32_t before = kHead;
        for (std::uint32_t id = head_; id != kNone; before = id, id = link(id)) {
            std::uint32_t& b = buckets_[bucket_of(cell_of(id))];
            if (b == kNone) b = before;
        }
    }
    std::size_t bucket_of(const cell_t& c) const { return hash_t()(c) % bucket_count(); }

    std::uint32_t& link(std::uint32_t id) { return blocks_[id >> kIdBits].data->next[id & kLocalMask]; }
    std::uint32_t next_of(std::uint32_t id) const { return id == kHead ? head_ : next_id(id); }
    void set_next(std::uint32_t id, std::uint32_t to) {
        if (id == kHead)
            head_ = to;
        else
            link(id) = to;
    }

    std::uint32_t find_block(const cell_t& bc) const {
        if (lookup_.empty()) return kNone;
        const std::size_t mask = lookup_.size() - 1;
        for (std::size_t i = mix(bc) & mask;; i = (i + 1) & mask) {
            const std::uint32_t b = lookup_[i];
            if (b == kNone) return kNone;
            if (blocks_[b].origin[0] == bc[0] * kSide && blocks_[b].origin[1] == bc[1] * kSide &&
                blocks_[b].origin[2] == bc[2] * kSide)
                return b;
        }
    }
    std::uint32_t add_block(const cell_t& bc) {
        if (blocks_.size() >= (kAbsent >> kIdBits))
            throw std::length_error("level-set band: too many blocks");
        const std::uint32_t b = static_cast<std::uint32_t>(blocks_.size());
        blocks_.push_back(block{cell_t(bc[0] * kSide, bc[1] * kSide, bc[2] * kSide), 0, nullptr});
        if (2 * blocks_.size() > lookup_.size()) {
            lookup_.assign(std::max<std::size_t>(64, lookup_.size() * 2), kNone);
            for (std::uint32_t k = 0; k < blocks_.size(); ++k) place(k);
        } else {
            place(b);
        }
        return b;
    }
    void place(std::uint32_t b) {
        const std::size_t mask = lookup_.size() - 1;
        const cell_t& o = blocks_[b].origin;
        std::size_t i = mix(cell_t(o[0] >> kSideBits, o[1] >> kSideBits, o[2] >> kSideBits)) & mask;
        while (lookup_[i] != kNone) i = (i + 1) & mask;
        lookup_[i] = b;
    }

    // The standard containers' rehash for unique keys, step for step.
    void rehash(std::size_t n) {
        std::vector<std::uint32_t> fresh(n, kNone);
        std::uint32_t p = head_;
        head_ = kNone;
        std::size_t first_bkt = 0;
        while (p != kNone) {
            const std::uint32_t after = link(p);
            const std::size_t bkt = hash_t()(cell_of(p)) % n;
            if (fresh[bkt] == kNone) {
                link(p) = head_;
                head_ = p;
                fresh[bkt] = kHead;
                if (link(p) != kNone) fresh[first_bkt] = p;
                first_bkt = bkt;
            } else {
                link(p) = next_of(fresh[bkt]);
                set_next(fresh[bkt], p);
            }
            p = after;
        }
        buckets_.swap(fresh);
    }

    // The standard library's own growth policy, so that bucket counts, and
    // with them the visiting order, match the containers this replaces.
    std::__detail::_Prime_rehash_policy policy_;
    std::vector<std::uint32_t> buckets_;  // before-run cell per bucket; empty means one bucket
    std::size_t parked_ = 0;              // the bucket count while the buckets are freed
    std::uint32_t head_ = kNone;
    std::size_t size_ = 0;
    std::size_t slots_ = 0;
    std::vector<block> blocks_;
    std::vector<std::uint32_t> lookup_;  // open addressing over blocks_, power-of-two size
};

}  // namespace band_detail

// The band's values by cell, with the interface of the standard map it
// replaces; iteration yields (cell, value reference) pairs by value.
class band_map {
    using table = band_detail::table<true>;

public:
    using key_type = vec_t<3, int>;
    struct entry {
        key_type first;
        double& second;
        friend bool operator==(const entry& a, const entry& b) {
            return a.first == b.first && a.second == b.second;
        }
    };
    class iterator {
    public:
        using value_type = entry;
        using difference_type = std::ptrdiff_t;
        using reference = entry;
        using iterator_category = std::forward_iterator_tag;
        struct arrow {
            entry e;
            const entry* operator->() const { return &e; }
        };
        iterator() = default;
        iterator(const table* t, std::uint32_t id) : t_(t), id_(id) {}
        entry operator*() const { return entry{t_->cell_of(id_), t_->value_of(id_)}; }
        arrow operator->() const { return arrow{**this}; }
        iterator& operator++() {
            id_ = t_->next_id(id_);
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.id_ == b.id_; }
        std::uint32_t id() const { return id_; }

    private:
        const table* t_ = nullptr;
        std::uint32_t id_ = table::kNone;
    };
    using const_iterator = iterator;

    band_map() = default;
    explicit band_map(std::size_t bucket_hint) : t_(bucket_hint) {}
    band_map(std::initializer_list<std::pair<const key_type, double>> values) { assign(values); }
    band_map& operator=(std::initializer_list<std::pair<const key_type, double>> values) {
        t_.clear();
        assign(values);
        return *this;
    }

    std::size_t size() const { return t_.size(); }
    bool empty() const { return t_.empty(); }
    std::size_t bytes() const { return t_.bytes(); }
    // Frees the lookup that only inserts and erasures need, for a band that
    // is read for a while; the next insert or erasure rebuilds it.
    void park_buckets() { t_.park_buckets(); }
    void clear() { t_.clear(); }
    iterator begin() const { return iterator(&t_, t_.first_id()); }
    iterator end() const { return iterator(&t_, table::kNone); }
    iterator find(const key_type& c) const { return iterator(&t_, t_.find_id(c)); }
    std::size_t count(const key_type& c) const { return t_.find_id(c) != table::kNone; }
    std::size_t id_limit() const { return t_.id_limit(); }
    // The value, or a null pointer when the cell is not in the band.
    double* value_or_null(const key_type& c) const {
        const std::uint32_t id = t_.find_id(c);
        return id == table::kNone ? nullptr : &t_.value_of(id);
    }
    double& at(const key_type& c) const {
        const std::uint32_t id = t_.find_id(c);
        if (id == table::kNone) throw std::out_of_range("band_map::at");
        return t_.value_of(id);
    }
    double& operator[](const key_type& c) { return t_.value_of(t_.insert_id(c).first); }
    // As the standard map's emplace: the value is set only for a new cell.
    std::pair<iterator, bool> emplace(const key_type& c, double v) {
        const auto [id, fresh] = t_.insert_id(c);
        if (fresh) t_.value_of(id) = v;
        return {iterator(&t_, id), fresh};
    }
    iterator erase(iterator it) { return iterator(&t_, t_.erase_id(it.id())); }
    std::size_t erase(const key_type& c) {
        const std::uint32_t id = t_.find_id(c);
        if (id == table::kNone) return 0;
        t_.erase_id(id);
        return 1;
    }
    friend bool operator==(const band_map& a, const band_map& b) { return a.t_.same_as(b.t_); }

    // The n x n x n values from lo, x fastest; null where not stored.
    void values_in_box(const key_type& lo, int n, double** out) const { t_.values_in_box(lo, n, out); }
    // The six face neighbours' values: c - e_k at 2k, c + e_k at 2k + 1.
    void values_around(const key_type& c, double** out) const { t_.values_around(c, out); }
    // f(cell, value) for every cell, in no particular order.
    template <class F>
    void for_each_cell(F&& f) const {
        t_.for_each_cell(f);
    }
    // f(value) for every value, in no particular order.
    template <class F>
    void for_each_value(F&& f) const {
        t_.for_each_value(f);
    }

private:
    void assign(std::initializer_list<std::pair<const key_type, double>> values) {
        for (const auto& [c, v] : values) emplace(c, v);
    }
    table t_;
};

// A set of band cells with the interface and visiting order of the standard
// set it replaces.
class band_set {
    using table = band_detail::table<false>;

public:
    using key_type = vec_t<3, int>;
    class iterator {
    public:
        using value_type = key_type;
        using difference_type = std::ptrdiff_t;
        using reference = key_type;
        using iterator_category = std::forward_iterator_tag;
        iterator() = default;
        iterator(const table* t, std::uint32_t id) : t_(t), id_(id) {}
        key_type operator*() const { return t_->cell_of(id_); }
        iterator& operator++() {
            id_ = t_->next_id(id_);
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.id_ == b.id_; }

    private:
        const table* t_ = nullptr;
        std::uint32_t id_ = table::kNone;
    };
    using const_iterator = iterator;

    band_set() = default;
    explicit band_set(std::size_t bucket_hint) : t_(bucket_hint) {}
    band_set(std::initializer_list<key_type> cells) {
        for (const key_type& c : cells) insert(c);
    }

    std::size_t size() const { return t_.size(); }
    bool empty() const { return t_.empty(); }
    std::size_t bytes() const { return t_.bytes(); }
    void clear() { t_.clear(); }
    iterator begin() const { return iterator(&t_, t_.first_id()); }
    iterator end() const { return iterator(&t_, table::kNone); }
    std::size_t count(const key_type& c) const { return t_.find_id(c) != table::kNone; }
    bool insert(const key_type& c) { return t_.insert_id(c).second; }
    friend bool operator==(const band_set& a, const band_set& b) { return a.t_.same_as(b.t_); }

private:
    table t_;
};

}  // namespace corvel
