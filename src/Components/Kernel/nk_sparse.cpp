#include "Kernel/nk_sparse.h"

#include "Kernel/nk_hooks.h"

#include <cmath>
#include <cstring>

// Blocks are handed out front to back (used counts the entries given out
// so far), so that memory is touched only as entries are needed; returned
// entries go to the free list.
struct nk_mat_block {
    nk_mat_block* next;
    int count;
    int used;
    nk_mat_entry entries[1];  // count of them
};

namespace {

// Blocks of the size the interpolation solver asks for outlive their matrix
// in a small process-wide cache (guarded by the kernel's lock hooks, off
// without a lock hook): fresh blocks for every large solve would be fresh
// pages, and first touching them cost more than the elimination.
nk_mat_block* cached_blocks = nullptr;
int cached_count = 0;

class cache_lock {
public:
    cache_lock() : on(nk_lock_hook != nullptr) {
        if (on) nk_lock_hook();
    }
    ~cache_lock() {
        if (on && nk_unlock_hook) nk_unlock_hook();
    }
    cache_lock(const cache_lock&) = delete;
    cache_lock& operator=(const cache_lock&) = delete;
    const bool on;
};

nk_mat_block* cached_block() {
    cache_lock lock;
    if (!lock.on || !cached_blocks) return nullptr;
    nk_mat_block* b = cached_blocks;
    cached_blocks = b->next;
    --cached_count;
    return b;
}

bool cache_block(nk_mat_block* b) {
    if (b->count != NK_MAT_CACHED_BLOCK) return false;
    cache_lock lock;
    if (!lock.on || cached_count >= NK_MAT_CACHED_BLOCKS) return false;
    b->next = cached_blocks;
    cached_blocks = b;
    ++cached_count;
    return true;
}

struct cached_array {
    void* array;
    std::size_t bytes;
};
cached_array cached_arrays[NK_MAT_CACHED_ARRAYS];
constexpr std::size_t kCachedArrayBytes = std::size_t(16) << 20;  // all cached arrays together
int cached_array_count = 0;

constexpr double kEps = 2.220446049250313e-16;   // 2^-52
constexpr double kTiny = 4.930380657631324e-32;  // 2^-104

std::size_t block_bytes(int count) {
    return sizeof(nk_mat_block) + sizeof(nk_mat_entry) * static_cast<std::size_t>(count - 1);
}

nk_mat_entry* take_slow(nk_mat* m, int col);

// The free list first, else the current block while it has room; the rest
// out of line.
inline nk_mat_entry* take(nk_mat* m, int col) {
    nk_mat_entry* e = m->free_entries;
    if (e) {
        m->free_entries = e->right;
    } else {
        nk_mat_block* b = m->current;
        if (!b || b->used == b->count) return take_slow(m, col);
        e = &b->entries[b->used++];
    }
    e->height = 1;
    e->left = e->right = nullptr;
    e->col = col;
    e->value = 0.0;
    return e;
}

nk_mat_entry* take_slow(nk_mat* m, int col) {
    nk_mat_entry* e = m->free_entries;
    if (e) {
        m->free_entries = e->right;
    } else {
        // The current block, else the next one made, else a new one.
        nk_mat_block* b = m->current;
        while (b && b->used == b->count && b->next) b = b->next;
        if (!b || b->used == b->count) {
            nk_mat_block* last = b;
            int count = m->block_size > 0 ? m->block_size : (m->n > 16 ? m->n : 16);
            b = count == NK_MAT_CACHED_BLOCK ? cached_block() : nullptr;
            if (!b) b = static_cast<nk_mat_block*>(nk_malloc_hook(block_bytes(count)));
            if (!b) return nullptr;
            b->next = nullptr;
            b->count = count;
            b->used = 0;
            if (last)
                last->next = b;
            else
                m->blocks = b;
        }
        m->current = b;
        e = &b->entries[b->used++];
    }
    e->height = 1;
    e->left = e->right = nullptr;
    e->col = col;
    e->value = 0.0;
    return e;
}

void give_back(nk_mat* m, nk_mat_entry* e) {
    e->right = m->free_entries;
    m->free_entries = e;
}

int packed_half(const nk_mat* m) { return m->type == NK_MAT_MIXED ? m->n / 2 : 0; }

// ------------------------------------------------------------------ trees

int height(const nk_mat_entry* e) { return e ? e->height : 0; }
void update(nk_mat_entry* e) {
    int l = height(e->left), r = height(e->right);
    e->height = (l > r ? l : r) + 1;
}

nk_mat_entry* rotate_right(nk_mat_entry* e) {
    nk_mat_entry* l = e->left;
    e->left = l->right;
    l->right = e;
    update(e);
    update(l);
    return l;
}

nk_mat_entry* rotate_left(nk_mat_entry* e) {
    nk_mat_entry* r = e->right;
    e->right = r->left;
    r->left = e;
    update(e);
    update(r);
    return r;
}

// Inserts col below *root when absent; *found gets its entry. false when
// memory runs out.
bool tree_insert(nk_mat* m, nk_mat_entry** root, int col, nk_mat_entry** found) {
    nk_mat_entry* e = *root;
    if (!e) {
        *found = *root = take(m, col);
        return *found != nullptr;
    }
    if (col == e->col) {
        *found = e;
        return true;
    }
    if (!tree_insert(m, col < e->col ? &e->left : &e->right, col, found)) return false;
    update(e);
    int balance = height(e->left) - height(e->right);
    // One rotation towards the shorter side bounds the search time; the rows
    // become sorted lists before any other use.
    if (balance > 1)
        *root = rotate_right(e);
    else if (balance < -1)
        *root = rotate_left(e);
    return true;
}

// In order into a list linked through right; returns the head, *tail the last.
nk_mat_entry* flatten(nk_mat_entry* e, nk_mat_entry* rest);

// A row that is a chain linked right (no left links, as nk_mat_row_fill
// makes them) is its sorted list already.
nk_mat_entry* flatten_row(nk_mat_entry* e) {
    const nk_mat_entry* at = e;
    while (at && !at->left) at = at->right;
    return at ? flatten(e, nullptr) : e;
}

nk_mat_entry* flatten(nk_mat_entry* e, nk_mat_entry* rest) {
    // Right subtree first, so that each node is put in front of what follows it.
    while (e) {
        rest = flatten(e->right, rest);
        nk_mat_entry* left = e->left;
        e->left = nullptr;
        e->right = rest;
        rest = e;
        e = left;
    }
    return rest;
}

void free_tree(nk_mat* m, nk_mat_entry* e) {
    while (e) {
        free_tree(m, e->right);
        nk_mat_entry* left = e->left;
        give_back(m, e);
        e = left;
    }
}

void free_list(nk_mat* m, nk_mat_entry* e) {
    while (e) {
        nk_mat_entry* next = e->right;
        give_back(m, e);
        e = next;
    }
}

nk_mat_entry* list_insert(nk_mat* m, nk_mat_entry** head, int col) {
    nk_mat_entry** at = head;
    while (*at && (*at)->col < col) at = &(*at)->right;
    if (*at && (*at)->col == col) return *at;
    nk_mat_entry* e = take(m, col);
    if (!e) return nullptr;
    e->right = *at;
    *at = e;
    return e;
}

}  // namespace

nk_mat* nk_mat_new(int n, int type) {
    if (n < 0 || (type != NK_MAT_LISTS && type != NK_MAT_TREES && type != NK_MAT_MIXED)) return nullptr;
    auto* m = static_cast<nk_mat*>(nk_malloc_hook(sizeof(nk_mat)));
    if (!m) return nullptr;
    std::memset(m, 0, sizeof *m);
    m->type = type;
    m->n = n;
    if (n > 0) {
        m->row = static_cast<nk_mat_entry**>(
            nk_mat_array_take(sizeof(nk_mat_entry*) * static_cast<std::size_t>(n)));
        if (!m->row) {
            nk_mat_free(&m);
            return nullptr;
        }
        std::memset(m->row, 0, sizeof(nk_mat_entry*) * static_cast<std::size_t>(n));
    }
    int h = packed_half(m);
    if (h > 0) {
        m->packed = nk_alloc_doubles(h * (h + 1) / 2);
        if (!m->packed) {
            nk_mat_free(&m);
            return nullptr;
        }
        std::memset(m->packed, 0, sizeof(double) * static_cast<std::size_t>(h * (h + 1) / 2));
    }
    return m;
}

void nk_mat_free(nk_mat** matrix) {
    if (!matrix || !*matrix) return;
    nk_mat* m = *matrix;
    int h = packed_half(m);
    if (m->packed) nk_free_doubles(&m->packed, h * (h + 1) / 2);
    while (m->blocks) {
        nk_mat_block* next = m->blocks->next;
        if (!cache_block(m->blocks)) {
            void* raw = m->blocks;
            nk_free_hook(&raw, block_bytes(m->blocks->count));
        }
        m->blocks = next;
    }
    if (m->row) nk_mat_array_give(m->row, sizeof(nk_mat_entry*) * static_cast<std::size_t>(m->n));
    void* raw = m;
    nk_free_hook(&raw, sizeof(nk_mat));
    *matrix = nullptr;
}

double* nk_mat_entry_create(nk_mat* m, int row, int col) {
    if (!m || row < 0 || row >= m->n || col < 0) return nullptr;
    if (row < packed_half(m)) {
        if (!m->packed || col > row) return nullptr;
        return m->packed + row * (row + 1) / 2 + col;
    }
    if (m->type == NK_MAT_LISTS) {
        nk_mat_entry* e = list_insert(m, &m->row[row], col);
        return e ? &e->value : nullptr;
    }
    nk_mat_entry* found = nullptr;
    if (!tree_insert(m, &m->row[row], col, &found)) return nullptr;
    return &found->value;
}

int nk_mat_row_fill(nk_mat* m, int row, const int* cols, const double* values, int count) {
    if (!m || row < 0 || row >= m->n || row < packed_half(m) || m->row[row] || count < 0) return -2;
    if (count == 0) return 0;
    // Rows mostly arrive in column order and then need no index; others are
    // sorted through a small one (rows hold a few entries).
    bool ascending = cols[0] >= 0;
    for (int i = 1; i < count && ascending; ++i) ascending = cols[i] > cols[i - 1];
    nk_mat_block* b = m->current;
    if (ascending && !m->free_entries && b && b->count - b->used >= count) {
        // The common case: consecutive entries of the current block.
        nk_mat_entry* e = &b->entries[b->used];
        b->used += count;
        bool tree = m->type != NK_MAT_LISTS;
        for (int i = 0; i < count; ++i) {
            e[i].height = tree ? count - i : 1;
            e[i].col = cols[i];
            e[i].left = nullptr;
            e[i].right = i + 1 < count ? &e[i + 1] : nullptr;
            e[i].value = 0.0 + values[i];  // as an entry made at 0 and added to
        }
        m->row[row] = e;
        return 0;
    }
    constexpr int kSmall = 32;
    int small[kSmall];
    int* order = ascending || count <= kSmall
                     ? small
                     : static_cast<int*>(nk_malloc_hook(sizeof(int) * std::size_t(count)));
    if (!order) return -1;
    int result = 0;
    for (int i = 0; i < count && !ascending; ++i) {
        const int c = cols[i];
        int j = i;
        for (; j > 0 && cols[order[j - 1]] > c; --j) order[j] = order[j - 1];
        order[j] = i;
        if (c < 0 || (j > 0 && cols[order[j - 1]] == c)) result = -2;
    }
    nk_mat_entry* head = nullptr;
    nk_mat_entry** link = &head;
    for (int i = 0; i < count && result == 0; ++i) {
        int at = ascending ? i : order[i];
        nk_mat_entry* e = take(m, cols[at]);
        if (!e) {
            result = -1;
            break;
        }
        // As an entry made at 0 and added to.
        e->value += values[at];
        *link = e;
        link = &e->right;
    }
    if (result == 0) {
        if (m->type != NK_MAT_LISTS) {
            int h = count;
            for (nk_mat_entry* e = head; e; e = e->right) e->height = h--;
        }
        m->row[row] = head;
    } else {
        free_list(m, head);
    }
    if (order != small) {
        void* raw = order;
        nk_free_hook(&raw, sizeof(int) * std::size_t(count));
    }
    return result;
}

void nk_mat_row_clear(nk_mat* m, int row) {
    if (!m || row < 0 || row >= m->n) return;
    if (m->type == NK_MAT_LISTS)
        free_list(m, m->row[row]);
    else
        free_tree(m, m->row[row]);
    m->row[row] = nullptr;
}

namespace {

// The sorted list at += x source; the elimination's inner step.
inline int add_scaled(nk_mat* m, double x, const nk_mat_entry* s, nk_mat_entry** at) {
    if (std::fabs(x) < kEps) return 0;
    for (; s; s = s->right) {
        while (*at && (*at)->col < s->col) at = &(*at)->right;
        if (!*at || (*at)->col != s->col) {
            nk_mat_entry* e = take(m, s->col);
            if (!e) return -1;
            e->right = *at;
            *at = e;
        }
        (*at)->value += x * s->value;
        at = &(*at)->right;
    }
    return 0;
}

}  // namespace

int nk_mat_row_add_scaled(nk_mat* m, double x, int source, int target) {
    return add_scaled(m, x, m->row[source], &m->row[target]);
}

int nk_mat_convert(nk_mat* m, int type) {
    if (!m) return -1;
    if (type == NK_MAT_TREES && m->type == NK_MAT_LISTS) {
        for (int r = 0; r < m->n; ++r)
            if (m->row[r]) return -1;
        m->type = NK_MAT_TREES;
        return 0;
    }
    if (type != NK_MAT_LISTS) return -1;
    if (m->type == NK_MAT_LISTS) return 0;
    int h = packed_half(m);
    for (int r = m->rows - 1; r >= h; --r) m->row[r] = flatten_row(m->row[r]);
    for (int r = m->rows; r < m->n; ++r)
        if (r >= h) m->row[r] = flatten_row(m->row[r]);
    m->type = NK_MAT_LISTS;
    if (h > 0) {
        for (int r = 0; r < h; ++r) {
            const double* values = m->packed + r * (r + 1) / 2;
            for (int c = r; c >= 0; --c) {
                if (std::fabs(values[c]) <= kTiny) continue;
                nk_mat_entry* e = take(m, c);
                if (!e) return -1;
                e->value = values[c];
                e->right = m->row[r];
                m->row[r] = e;
            }
        }
        nk_free_doubles(&m->packed, h * (h + 1) / 2);
    }
    return 0;
}

int nk_mat_mirror_lower(nk_mat* m) {
    if (!m || m->type != NK_MAT_LISTS) return -1;
    // One insertion point per row, kept as the link to write next.
    auto** point = static_cast<nk_mat_entry***>(
        nk_malloc_hook(sizeof(nk_mat_entry**) * static_cast<std::size_t>(m->rows + 1)));
    if (!point) return -1;
    for (int r = 0; r < m->rows; ++r) point[r] = &m->row[r];
    int result = 0;
    for (int r = 0; r < m->rows && result == 0; ++r) {
        // Copies already appended to row r sit in front of its insertion point.
        nk_mat_entry* e = *point[r];
        for (; e && e->col < r; e = e->right) {
            int c = e->col;
            nk_mat_entry* copy = take(m, r);
            if (!copy) {
                result = -1;
                break;
            }
            copy->value = e->value;
            copy->right = *point[c];
            *point[c] = copy;
            point[c] = &copy->right;
        }
        if (result != 0) break;
        // Past the diagonal (or at the end of the row).
        point[r] = e ? &e->right : nullptr;
        if (!e) {
            nk_mat_entry** end = &m->row[r];
            while (*end) end = &(*end)->right;
            point[r] = end;
        }
    }
    void* raw = point;
    nk_free_hook(&raw, sizeof(nk_mat_entry**) * static_cast<std::size_t>(m->rows + 1));
    return result;
}

void nk_mat_clear(nk_mat* m) {
    if (!m) return;
    for (int r = 0; r < m->n; ++r) m->row[r] = nullptr;
    // Every entry of every block is free again.
    m->free_entries = nullptr;
    for (nk_mat_block* b = m->blocks; b; b = b->next) b->used = 0;
    m->current = m->blocks;
    int h = packed_half(m);
    if (m->packed) std::memset(m->packed, 0, sizeof(double) * static_cast<std::size_t>(h * (h + 1) / 2));
}

namespace {

// The elimination with Fixed right-hand-side values per row when Fixed > 0
// (the scalar fits' one), else len of them.
template <int Fixed>
void solve_lists(nk_mat* m, double* rhs, int runtime_len, int* status) {
    const int len = Fixed > 0 ? Fixed : runtime_len;
    int rows = m->rows;
    // Rows keep their storage and right-hand side under a fixed id while
    // pivoting swaps positions; each waits in the bucket of its leading column,
    // so that a step only looks at the rows it can pivot on or eliminate
    // (rows led elsewhere score 0 and are not touched).
    std::size_t ints = static_cast<std::size_t>(rows) * 4;
    int* scratch = static_cast<int*>(nk_mat_array_take(sizeof(int) * ints));
    double* saved = nk_alloc_doubles(len);
    if (!scratch || !saved) {
        nk_mat_array_give(scratch, sizeof(int) * ints);
        nk_free_doubles(&saved, len);
        *status = 1;
        return;
    }
    int* head = scratch;
    int* next = head + rows;
    int* id_at = next + rows;
    int* pos_of = id_at + rows;
    nk_mat_entry** row = m->row;  // indexed by id
    auto rhs_of = [&](int id) { return rhs + static_cast<std::size_t>(id) * len; };
    for (int c = 0; c < rows; ++c) head[c] = -1, id_at[c] = c, pos_of[c] = c;
    auto file = [&](int id) {
        nk_mat_entry* first = row[id];
        if (first && first->col < rows) {
            next[id] = head[first->col];
            head[first->col] = id;
        }
    };
    for (int id = rows - 1; id >= 0; --id) file(id);
    for (int k = 0; k < rows; ++k) {
        if ((k + 1) % 100 == 0 && nk_interrupted()) {
            *status = 1;
            break;
        }
        // The first row (by position) with the highest score is the pivot.
        int best = -1;
        double best_score = 0.0;
        for (int id = head[k]; id >= 0; id = next[id]) {
            double largest = 0.0;
            for (const nk_mat_entry* e = row[id]; e; e = e->right)
                if (std::fabs(e->value) > largest) largest = std::fabs(e->value);
            double score = largest > 0.0 ? std::fabs(row[id]->value) / largest : 0.0;
            if (best < 0 || score > best_score || (score == best_score && pos_of[id] < pos_of[best])) {
                best_score = score;
                best = id;
            }
        }
        if (best < 0 || best_score <= kEps) {
            *status = 1;
            break;
        }
        int members = head[k];
        head[k] = -1;
        int other = id_at[k];
        id_at[k] = best, id_at[pos_of[best]] = other;
        pos_of[other] = pos_of[best], pos_of[best] = k;
        double* rk = rhs_of(best);
        nk_mat_entry* pivot = row[best];
        double inv = 1.0 / pivot->value;
        row[best] = pivot->right;
        give_back(m, pivot);
        for (nk_mat_entry* e = row[best]; e; e = e->right) e->value *= inv;
        for (int i = 0; i < len; ++i) rk[i] *= inv;
        for (int id = members; id >= 0;) {
            int following = next[id];
            if (id != best) {
                nk_mat_entry* first = row[id];
                double f = first->value;
                double* rr = rhs_of(id);
                for (int i = 0; i < len; ++i) rr[i] -= f * rk[i];
                row[id] = first->right;
                give_back(m, first);
                if (add_scaled(m, -f, row[best], &row[id]) != 0) {
                    *status = 1;
                    break;
                }
                file(id);
            }
            id = following;
        }
        if (*status != 0) break;
    }
    if (*status == 0)
        for (int k = rows - 1; k >= 0; --k) {
            double* rk = rhs_of(id_at[k]);
            for (const nk_mat_entry* e = row[id_at[k]]; e; e = e->right) {
                const double* rc = rhs_of(id_at[e->col]);
                for (int i = 0; i < len; ++i) rk[i] -= e->value * rc[i];
            }
        }
    // Rows and right-hand sides into position order, cycle by cycle.
    for (int start = 0; start < rows; ++start) {
        if (id_at[start] == start || id_at[start] < 0) continue;
        std::memcpy(saved, rhs_of(start), sizeof(double) * static_cast<std::size_t>(len));
        nk_mat_entry* held = row[start];
        int at = start;
        for (;;) {
            int from = id_at[at];
            id_at[at] = -1;
            if (from == start) {
                std::memcpy(rhs_of(at), saved, sizeof(double) * static_cast<std::size_t>(len));
                row[at] = held;
                break;
            }
            std::memcpy(rhs_of(at), rhs_of(from), sizeof(double) * static_cast<std::size_t>(len));
            row[at] = row[from];
            at = from;
        }
    }
    nk_mat_array_give(scratch, sizeof(int) * ints);
    nk_free_doubles(&saved, len);
}

}  // namespace

void nk_mat_solve(nk_mat* m, double* rhs, int len, int* status) {
    *status = 0;
    if (!m || nk_mat_convert(m, NK_MAT_LISTS) != 0) {
        *status = 1;
        return;
    }
    if (m->rows <= 0) return;
    if (len == 1)
        solve_lists<1>(m, rhs, len, status);
    else
        solve_lists<0>(m, rhs, len, status);
}

void* nk_mat_array_take(std::size_t bytes) {
    if (bytes >= NK_MAT_CACHED_ARRAY) {
        cache_lock lock;
        if (lock.on)
            for (int i = cached_array_count - 1; i >= 0; --i) {
                if (cached_arrays[i].bytes != bytes) continue;
                void* array = cached_arrays[i].array;
                cached_arrays[i] = cached_arrays[--cached_array_count];
                return array;
            }
    }
    return nk_malloc_hook(bytes);
}

void nk_mat_array_give(void* array, std::size_t bytes) {
    if (!array) return;
    if (bytes >= NK_MAT_CACHED_ARRAY) {
        cache_lock lock;
        std::size_t held = 0;
        for (int i = 0; i < cached_array_count; ++i) held += cached_arrays[i].bytes;
        if (lock.on && cached_array_count < NK_MAT_CACHED_ARRAYS && held + bytes <= kCachedArrayBytes) {
            cached_arrays[cached_array_count++] = {array, bytes};
            return;
        }
    }
    nk_free_hook(&array, bytes);
}

void nk_mat_cache_empty() {
    cache_lock lock;
    while (cached_array_count > 0) {
        --cached_array_count;
        nk_free_hook(&cached_arrays[cached_array_count].array, cached_arrays[cached_array_count].bytes);
    }
    while (cached_blocks) {
        nk_mat_block* next = cached_blocks->next;
        void* raw = cached_blocks;
        nk_free_hook(&raw, block_bytes(NK_MAT_CACHED_BLOCK));
        cached_blocks = next;
    }
    cached_count = 0;
}
