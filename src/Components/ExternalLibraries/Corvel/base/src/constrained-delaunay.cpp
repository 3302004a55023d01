// Incremental constrained Delaunay triangulation.
//
// Points are inserted in Hilbert-curve order by locating them with a
// stochastic walk, splitting the triangle or edge they fall in, and
// restoring the Delaunay property with Lawson flips. The hull is closed by
// ghost triangles that share a ghost vertex (-1), so every vertex has a
// closed star and a point outside the hull is just a point inside a ghost
// triangle. Segments are then inserted one by one: the triangles they cross
// are flipped away (Sloan's method) and the new edges made Delaunay again.
// A segment meeting a vertex continues from it; one crossing an earlier
// segment gets a new vertex at the crossing, and both are inserted again as
// pieces.
#include "ExternalLibraries/Corvel/base/src/constrained-delaunay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace corvel {

namespace {

using v2 = vec_t<2, double>;
constexpr int kGhost = -1;

inline int nxt(int i) { return i == 2 ? 0 : i + 1; }
inline int prv(int i) { return i == 0 ? 2 : i - 1; }

[[noreturn]] void fail(const std::string& what) { throw data_error("constrained_delaunay: " + what); }

// Vertices counter-clockwise; n[i] is the triangle across the edge opposite
// v[i], that is the edge from v[i + 1] to v[i + 2].
struct Tri {
    int v[3];
    int n[3];
};

// Position along a Hilbert curve of order 31.
uint64_t hilbert_key(uint32_t x, uint32_t y) {
    const uint32_t n = 1u << 31;
    uint64_t d = 0;
    for (uint32_t s = n / 2; s > 0; s /= 2) {
        const uint32_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
        d += uint64_t(s) * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = n - 1 - x;
                y = n - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

class Triangulation {
public:
    Triangulation(std::vector<v2> points, size_t input_count, size_t segment_count)
        : pts_(std::move(points)), input_count_(input_count), canon_(input_count, -1) {
        tris_.reserve(2 * pts_.size() + 8);
        fixed_.reserve(2 * pts_.size() + 8);
        vtri_.assign(pts_.size(), -1);
        chains_.resize(segment_count);
        steiner_budget_ = 4 * segment_count * segment_count + 64;
    }

    void insert_points();
    void insert_segments(const std::vector<vec_t<2, int>>& segments);

    const std::vector<v2>& points() const { return pts_; }
    const std::vector<std::vector<int>>& chains() const { return chains_; }
    std::vector<vec_t<3, int>> triangles() const;

private:
    enum class Where { inside, on_edge, on_vertex, outside };
    struct Location {
        int tri;
        Where where;
        int index;  // the edge (opposite v[index]) or the vertex v[index]
    };
    using Ids = std::vector<int>;
    struct Piece {
        int a, b;
        Ids ids;
    };

    // --- basic queries
    bool is_ghost(int t) const {
        const Tri& T = tris_[t];
        return T.v[0] < 0 || T.v[1] < 0 || T.v[2] < 0;
    }
    int orient(int a, int b, int c) const { return orient2d(pts_[a], pts_[b], pts_[c]); }
    int index_of(int t, int v) const {
        const Tri& T = tris_[t];
        return T.v[0] == v ? 0 : (T.v[1] == v ? 1 : 2);
    }
    int neighbor_index(int t, int u) const {
        const Tri& T = tris_[t];
        return T.n[0] == u ? 0 : (T.n[1] == u ? 1 : 2);
    }
    bool is_fixed(int t, int i) const { return fixed_[t] >> i & 1; }
    void set_fixed(int t, int i, bool on) {
        if (on)
            fixed_[t] |= uint8_t(1u << i);
        else
            fixed_[t] &= uint8_t(~(1u << i));
    }
    static uint64_t key(int a, int b) {
        if (a > b) std::swap(a, b);
        return uint64_t(uint32_t(a)) << 32 | uint32_t(b);
    }

    // True when p lies in the circumcircle of t; for a ghost triangle with
    // hull edge x -> y, when p lies strictly beyond that edge.
    bool conflicts(int t, int p) const {
        const Tri& T = tris_[t];
        for (int k = 0; k < 3; ++k)
            if (T.v[k] == kGhost) return orient(T.v[nxt(k)], T.v[prv(k)], p) > 0;
        return incircle(pts_[T.v[0]], pts_[T.v[1]], pts_[T.v[2]], pts_[p]) > 0;
    }

    // --- changes
    int add_tri(int a, int b, int c) {
        tris_.push_back(Tri{{a, b, c}, {-1, -1, -1}});
        fixed_.push_back(0);
        return int(tris_.size()) - 1;
    }
    void set_tri(int t, int a, int b, int c, int na, int nb, int nc, uint8_t bits) {
        tris_[t] = Tri{{a, b, c}, {na, nb, nc}};
        fixed_[t] = bits;
        for (int v : {a, b, c})
            if (v != kGhost) vtri_[v] = t;
    }
    void relink(int t, int from, int to) { tris_[t].n[neighbor_index(t, from)] = to; }
    void flip(int t, int i);
    void split_triangle(int t, int p);
    void split_edge(int t, int i, int p);
    void legalize(int p);
    int real_triangle_at(int v) const;
    Location locate(const v2& p, int start);
    int insert_vertex(int p, int hint);
    int insert_steiner(const v2& p, int hint);
    std::pair<int, int> find_edge(int a, int b) const;

    // --- segments
    void split_constraint(int a, int b, int p);
    void mark_fixed(int a, int b, const Ids& ids);
    void replace_pair(const Ids& ids, int a, int b, int p);
    void insert_piece(Piece piece, std::vector<Piece>& work);
    void clear_crossings(int a, int e, const std::vector<std::pair<int, int>>& crossed);

    std::vector<v2> pts_;
    size_t input_count_;
    std::vector<Tri> tris_;
    std::vector<uint8_t> fixed_;  // bit i: the edge opposite v[i] is a segment
    std::vector<int> vtri_;       // a triangle of each inserted vertex
    std::vector<int> canon_;      // input index -> vertex (first copy)
    std::vector<int> stack_;
    std::unordered_map<uint64_t, Ids> segment_ids_;  // segment edge -> input segments on it
    std::vector<std::vector<int>> chains_;           // input segment -> its vertices in order
    size_t steiner_budget_;
    int hint_ = 0;
    uint32_t rng_ = 2463534242u;
};

// Flips the edge opposite v[i] of t: t = (p, a, b) and its neighbor
// (q, b, a) become (p, a, q) and (p, q, b).
void Triangulation::flip(int t, int i) {
    const Tri T = tris_[t];
    const int u = T.n[i];
    const int j = neighbor_index(u, t);
    const Tri U = tris_[u];
    const int p = T.v[i], a = T.v[nxt(i)], b = T.v[prv(i)], q = U.v[j];
    const int n_bp = T.n[nxt(i)], n_pa = T.n[prv(i)], n_aq = U.n[nxt(j)], n_qb = U.n[prv(j)];
    const uint8_t f_bp = is_fixed(t, nxt(i)), f_pa = is_fixed(t, prv(i));
    const uint8_t f_aq = is_fixed(u, nxt(j)), f_qb = is_fixed(u, prv(j));
    set_tri(t, p, a, q, n_aq, u, n_pa, uint8_t(f_aq | f_pa << 2));
    set_tri(u, p, q, b, n_qb, n_bp, t, uint8_t(f_qb | f_bp << 1));
    relink(n_aq, u, t);
    relink(n_bp, t, u);
}

void Triangulation::split_triangle(int t, int p) {
    const Tri T = tris_[t];
    const int a = T.v[0], b = T.v[1], c = T.v[2];
    const int n_bc = T.n[0], n_ca = T.n[1], n_ab = T.n[2];
    const uint8_t f_bc = is_fixed(t, 0), f_ca = is_fixed(t, 1), f_ab = is_fixed(t, 2);
    const int t1 = add_tri(p, b, c), t2 = add_tri(p, c, a);
    set_tri(t, p, a, b, n_ab, t1, t2, f_ab);
    set_tri(t1, p, b, c, n_bc, t2, t, f_bc);
    set_tri(t2, p, c, a, n_ca, t, t1, f_ca);
    relink(n_bc, t, t1);
    relink(n_ca, t, t2);
    stack_.insert(stack_.end(), {t, t1, t2});
}

// p lies on the edge a -> b opposite c = v[i] of t; the triangle across is
// (d, b, a).
void Triangulation::split_edge(int t, int i, int p) {
    const Tri T = tris_[t];
    const int u = T.n[i];
    const int j = neighbor_index(u, t);
    const Tri U = tris_[u];
    const int c = T.v[i], a = T.v[nxt(i)], b = T.v[prv(i)], d = U.v[j];
    const int n1 = T.n[nxt(i)], n2 = T.n[prv(i)], n3 = U.n[nxt(j)], n4 = U.n[prv(j)];
    const uint8_t f1 = is_fixed(t, nxt(i)), f2 = is_fixed(t, prv(i));
    const uint8_t f3 = is_fixed(u, nxt(j)), f4 = is_fixed(u, prv(j));
    const bool fe = is_fixed(t, i);
    const int t1 = add_tri(p, c, a), t3 = add_tri(p, d, b);
    set_tri(t, p, b, c, n1, t1, t3, uint8_t(f1 | fe << 2));
    set_tri(t1, p, c, a, n2, u, t, uint8_t(f2 | fe << 1));
    set_tri(u, p, a, d, n3, t3, t1, uint8_t(f3 | fe << 2));
    set_tri(t3, p, d, b, n4, t, u, uint8_t(f4 | fe << 1));
    relink(n2, t, t1);
    relink(n4, u, t3);
    stack_.insert(stack_.end(), {t, t1, u, t3});
    if (fe) split_constraint(a, b, p);
}

// Lawson flips from the triangles on the stack, each holding p at v[0].
void Triangulation::legalize(int p) {
    while (!stack_.empty()) {
        const int t = stack_.back();
        stack_.pop_back();
        if (is_fixed(t, 0)) continue;
        const int u = tris_[t].n[0];
        if (!conflicts(u, p)) continue;
        flip(t, 0);
        stack_.push_back(t);
        stack_.push_back(u);
    }
}

int Triangulation::real_triangle_at(int v) const {
    int t = vtri_[v];
    while (is_ghost(t)) {
        const int k = index_of(t, v);
        t = tris_[t].n[nxt(k)];
    }
    return t;
}

Triangulation::Location Triangulation::locate(const v2& p, int t) {
    if (is_ghost(t)) t = tris_[t].n[index_of(t, kGhost)];
    for (;;) {
        if (is_ghost(t)) return {t, Where::outside, 0};
        const Tri& T = tris_[t];
        // Edges are tried from a random one so that the walk cannot cycle.
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 17;
        rng_ ^= rng_ << 5;
        const int r = int(rng_ % 3);
        int o[3];
        bool moved = false;
        for (int k = 0; k < 3 && !moved; ++k) {
            const int i = (r + k) % 3;
            o[i] = orient2d(pts_[T.v[nxt(i)]], pts_[T.v[prv(i)]], p);
            if (o[i] < 0) {
                t = T.n[i];
                moved = true;
            }
        }
        if (moved) continue;
        const int zeros = (o[0] == 0) + (o[1] == 0) + (o[2] == 0);
        if (zeros == 0) return {t, Where::inside, 0};
        const int i = o[0] == 0 ? 0 : (o[1] == 0 ? 1 : 2);
        if (zeros == 1) return {t, Where::on_edge, i};
        const int vi = o[0] != 0 ? 0 : (o[1] != 0 ? 1 : 2);
        return {t, Where::on_vertex, vi};
    }
}

// Inserts vertex p (its point already in pts_); returns p, or the vertex
// already at that point.
int Triangulation::insert_vertex(int p, int hint) {
    const Location at = locate(pts_[p], hint);
    if (at.where == Where::on_vertex) return tris_[at.tri].v[at.index];
    if (at.where == Where::on_edge)
        split_edge(at.tri, at.index, p);
    else
        split_triangle(at.tri, p);
    legalize(p);
    hint_ = real_triangle_at(p);
    return p;
}

int Triangulation::insert_steiner(const v2& p, int hint) {
    const Location at = locate(p, hint);
    if (at.where == Where::on_vertex) return tris_[at.tri].v[at.index];
    if (pts_.size() - input_count_ >= steiner_budget_) fail("segment crossings do not converge");
    pts_.push_back(p);
    vtri_.push_back(-1);
    const int v = int(pts_.size()) - 1;
    if (at.where == Where::on_edge)
        split_edge(at.tri, at.index, v);
    else
        split_triangle(at.tri, v);
    legalize(v);
    hint_ = real_triangle_at(v);
    return v;
}

// The triangle holding the edge a-b (either direction) and the index of the
// vertex opposite it; (-1, -1) when there is no such edge.
std::pair<int, int> Triangulation::find_edge(int a, int b) const {
    const int start = vtri_[a];
    int t = start;
    do {
        const Tri& T = tris_[t];
        const int k = index_of(t, a);
        if (T.v[nxt(k)] == b) return {t, prv(k)};
        if (T.v[prv(k)] == b) return {t, nxt(k)};
        t = T.n[nxt(k)];
    } while (t != start);
    return {-1, -1};
}

void Triangulation::insert_points() {
    const size_t n = input_count_;
    box_t<2, double> box;
    for (size_t i = 0; i < n; ++i) box.enlarge(pts_[i]);
    const v2 size = box.sizes();
    const double scale[2] = {size[0] > 0 ? 2147483647.0 / size[0] : 0,
                             size[1] > 0 ? 2147483647.0 / size[1] : 0};
    std::vector<std::pair<uint64_t, int>> order(n);
    for (size_t i = 0; i < n; ++i) {
        const auto x = uint32_t(std::min(2147483647.0, (pts_[i][0] - box.min[0]) * scale[0]));
        const auto y = uint32_t(std::min(2147483647.0, (pts_[i][1] - box.min[1]) * scale[1]));
        order[i] = {hilbert_key(x, y), int(i)};
    }
    // Copies of a point share a key, so the first copy comes first.
    std::sort(order.begin(), order.end());

    // The first triangle: the first point, the first other point, and the
    // first point off their line.
    const int a = order[0].second;
    int b = -1, c = -1;
    for (const auto& [k, i] : order)
        if (b < 0 && !(pts_[i] == pts_[a])) {
            b = i;
        } else if (b >= 0 && orient(a, b, i) != 0) {
            c = i;
            break;
        }
    if (c < 0) fail("all points lie on one line");
    if (orient(a, b, c) < 0) std::swap(b, c);
    const int t = add_tri(a, b, c);
    const int gab = add_tri(b, a, kGhost), gbc = add_tri(c, b, kGhost), gca = add_tri(a, c, kGhost);
    set_tri(t, a, b, c, gbc, gca, gab, 0);
    set_tri(gab, b, a, kGhost, gca, gbc, t, 0);
    set_tri(gbc, c, b, kGhost, gab, gca, t, 0);
    set_tri(gca, a, c, kGhost, gbc, gab, t, 0);
    canon_[a] = a;
    canon_[b] = b;
    canon_[c] = c;
    hint_ = t;
    for (const auto& [k, i] : order)
        if (canon_[i] < 0) canon_[i] = insert_vertex(i, hint_);
}

// The segment edge a-b was split at p: its segments now run through p.
void Triangulation::split_constraint(int a, int b, int p) {
    const auto it = segment_ids_.find(key(a, b));
    if (it == segment_ids_.end()) return;
    const Ids ids = std::move(it->second);
    segment_ids_.erase(it);
    replace_pair(ids, a, b, p);
    for (const uint64_t k : {key(a, p), key(p, b)}) {
        Ids& to = segment_ids_[k];
        to.insert(to.end(), ids.begin(), ids.end());
    }
}

void Triangulation::mark_fixed(int a, int b, const Ids& ids) {
    const auto [t, i] = find_edge(a, b);
    if (t < 0) fail("internal error: segment edge missing");
    set_fixed(t, i, true);
    const int u = tris_[t].n[i];
    set_fixed(u, neighbor_index(u, t), true);
    Ids& to = segment_ids_[key(a, b)];
    for (const int s : ids)
        if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(s);
}

// In the chain of each segment, puts p between the neighbours a and b.
void Triangulation::replace_pair(const Ids& ids, int a, int b, int p) {
    if (p == a || p == b) return;
    for (const int s : ids) {
        std::vector<int>& chain = chains_[s];
        for (size_t k = 0; k + 1 < chain.size(); ++k)
            if ((chain[k] == a && chain[k + 1] == b) || (chain[k] == b && chain[k + 1] == a)) {
                chain.insert(chain.begin() + std::ptrdiff_t(k) + 1, p);
                break;
            }
    }
}

// Flips away the edges crossed by the open segment a-e (a queue of vertex
// pairs) and makes the new edges Delaunay again, keeping a-e.
void Triangulation::clear_crossings(int a, int e, const std::vector<std::pair<int, int>>& crossed) {
    std::vector<std::pair<int, int>> queue(crossed.begin(), crossed.end()), created;
    size_t head = 0, rounds = 0;
    const size_t limit = 64 * (crossed.size() + 1) * (crossed.size() + 1);
    while (head < queue.size()) {
        if (++rounds > limit) fail("internal error: segment flips do not converge");
        const auto [x, y] = queue[head++];
        const auto [t, i] = find_edge(x, y);
        const int u = tris_[t].n[i];
        const int p = tris_[t].v[i], q = tris_[u].v[neighbor_index(u, t)];
        const int s = tris_[t].v[nxt(i)], w = tris_[t].v[prv(i)];
        if (orient(p, s, q) > 0 && orient(p, q, w) > 0) {
            flip(t, i);
            const bool crosses =
                p != a && p != e && q != a && q != e && orient(a, e, p) * orient(a, e, q) < 0;
            (crosses ? queue : created).emplace_back(p, q);
        } else {
            queue.emplace_back(x, y);
        }
    }
    mark_fixed(a, e, {});
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (auto& edge : created) {
            const auto [t, i] = find_edge(edge.first, edge.second);
            if (is_fixed(t, i)) continue;
            const int u = tris_[t].n[i];
            const int p = tris_[t].v[i];
            if (!conflicts(u, p)) continue;
            const int q = tris_[u].v[neighbor_index(u, t)];
            flip(t, i);
            edge = {p, q};
            swapped = true;
        }
    }
}

// Inserts one piece a-b of segments: walks from a towards b, taking vertices
// on the way as piece ends and splitting at crossings with earlier segments.
void Triangulation::insert_piece(Piece piece, std::vector<Piece>& work) {
    int a = piece.a;
    const int b = piece.b;
    while (a != b) {
        // The triangle around a whose corner holds the direction to b.
        int t = vtri_[a], start = t, on_line = -1, wedge = -1;
        do {
            const Tri& T = tris_[t];
            const int k = index_of(t, a);
            const int x = T.v[nxt(k)], y = T.v[prv(k)];
            if (x == b || y == b) {
                on_line = b;
                break;
            }
            if (x != kGhost && y != kGhost) {
                const int ox = orient(a, b, x), oy = orient(a, b, y);
                const v2 ab = pts_[b] - pts_[a];
                // Both corners are looked at: the next triangle may be a
                // ghost when a-y is a hull edge.
                if (ox == 0 && dot(pts_[x] - pts_[a], ab) > 0) {
                    on_line = x;
                    break;
                }
                if (oy == 0 && dot(pts_[y] - pts_[a], ab) > 0) {
                    on_line = y;
                    break;
                }
                if (ox < 0 && oy > 0) {
                    wedge = t;
                    break;
                }
            }
            t = T.n[nxt(k)];
        } while (t != start);
        if (on_line >= 0) {
            mark_fixed(a, on_line, piece.ids);
            replace_pair(piece.ids, a, b, on_line);
            a = on_line;
            continue;
        }
        if (wedge < 0) fail("internal error: segment leaves the hull");

        // Walk the crossed edges, right end r and left end l.
        std::vector<std::pair<int, int>> crossed;
        int cur = wedge, ci = index_of(wedge, a);
        int r = tris_[cur].v[nxt(ci)], l = tris_[cur].v[prv(ci)];
        int end = -1;
        for (;;) {
            if (is_fixed(cur, ci)) {
                // Crossing an earlier segment: a new vertex where they meet.
                const auto it = segment_ids_.find(key(r, l));
                const Ids other = it == segment_ids_.end() ? Ids() : std::move(it->second);
                if (it != segment_ids_.end()) segment_ids_.erase(it);
                set_fixed(cur, ci, false);
                const int nb = tris_[cur].n[ci];
                set_fixed(nb, neighbor_index(nb, cur), false);
                const v2 pa = pts_[a], pb = pts_[b], pr = pts_[r], pl = pts_[l];
                const double da = cross(pl - pr, pa - pr), db = cross(pl - pr, pb - pr);
                double s = da / (da - db);
                if (!(s >= 0)) s = 0;  // also when rounding made it NaN
                if (s > 1) s = 1;
                const v2 x = pa + (pb - pa) * s;
                const int v = insert_steiner(x, cur);
                replace_pair(piece.ids, a, b, v);
                replace_pair(other, r, l, v);
                for (Piece next :
                     {Piece{r, v, other}, Piece{v, l, other}, Piece{a, v, piece.ids}, Piece{v, b, piece.ids}})
                    if (next.a != next.b) work.push_back(std::move(next));
                return;
            }
            crossed.emplace_back(r, l);
            const int nt = tris_[cur].n[ci];
            const int nj = neighbor_index(nt, cur);
            const int q = tris_[nt].v[nj];
            if (q == kGhost) fail("internal error: segment leaves the hull");
            if (q == b) {
                end = b;
                break;
            }
            const int oq = orient(a, b, q);
            if (oq == 0) {
                end = q;
                break;
            }
            if (oq > 0) {
                ci = index_of(nt, l);
                l = q;
            } else {
                ci = index_of(nt, r);
                r = q;
            }
            cur = nt;
        }
        clear_crossings(a, end, crossed);
        mark_fixed(a, end, piece.ids);
        replace_pair(piece.ids, a, b, end);
        a = end;
    }
}

void Triangulation::insert_segments(const std::vector<vec_t<2, int>>& segments) {
    std::vector<Piece> work;
    for (size_t s = 0; s < segments.size(); ++s) {
        const int a = canon_[segments[s][0]], b = canon_[segments[s][1]];
        if (a == b) continue;  // two copies of one point
        chains_[s] = {a, b};
        work.push_back(Piece{a, b, Ids{int(s)}});
        while (!work.empty()) {
            Piece piece = std::move(work.back());
            work.pop_back();
            insert_piece(std::move(piece), work);
        }
    }
}

std::vector<vec_t<3, int>> Triangulation::triangles() const {
    std::vector<vec_t<3, int>> result;
    result.reserve(tris_.size() / 2 + 1);
    for (size_t t = 0; t < tris_.size(); ++t)
        if (!is_ghost(int(t))) result.emplace_back(tris_[t].v[0], tris_[t].v[1], tris_[t].v[2]);
    return result;
}

}  // namespace

void constrained_delaunay(std::vector<vec_t<3, int>>& result, std::vector<vec_t<2, double>>& points,
                          std::vector<vec_t<2, int>>& segments, bool /*flag*/) {
    const size_t n = points.size();
    if (n < 3) fail(format("%zu points, at least 3 needed", n));
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1]))
            fail(format("point %zu is not finite", i));
    for (size_t s = 0; s < segments.size(); ++s) {
        const int a = segments[s][0], b = segments[s][1];
        if (a < 0 || b < 0 || size_t(a) >= n || size_t(b) >= n)
            fail(format("segment %zu (%d, %d) has an index out of range", s, a, b));
        if (a == b) fail(format("segment %zu has equal ends (%d)", s, a));
    }

    // Work on copies scaled by a power of two (exact) so that the largest
    // coordinate is near 1: the predicates' products can then neither
    // overflow nor, for ordinary inputs, underflow.
    double largest = 0;
    for (const v2& p : points) largest = std::max({largest, std::fabs(p[0]), std::fabs(p[1])});
    const int exponent = largest > 0 ? std::ilogb(largest) : 0;
    std::vector<v2> scaled(points);
    for (v2& p : scaled) p = v2(std::ldexp(p[0], -exponent), std::ldexp(p[1], -exponent));

    Triangulation tri(std::move(scaled), n, segments.size());
    tri.insert_points();
    tri.insert_segments(segments);

    // Nothing is written before the work is done, so a failure leaves the
    // caller's lists as they were.
    std::vector<vec_t<3, int>> triangles = tri.triangles();
    std::vector<vec_t<2, int>> pieces;
    pieces.reserve(segments.size());
    for (const auto& chain : tri.chains())
        for (size_t k = 0; k + 1 < chain.size(); ++k) pieces.emplace_back(chain[k], chain[k + 1]);
    std::vector<v2> added(tri.points().begin() + std::ptrdiff_t(n), tri.points().end());
    for (v2& p : added) p = v2(std::ldexp(p[0], exponent), std::ldexp(p[1], exponent));
    points.insert(points.end(), added.begin(), added.end());
    segments.swap(pieces);
    result.swap(triangles);
}

std::vector<vec_t<3, int>> constrained_delaunay(const std::vector<vec_t<2, double>>& points,
                                                const std::vector<vec_t<2, int>>& edges, bool flag,
                                                std::vector<vec_t<2, double>>* extra) {
    std::vector<vec_t<2, double>> all(points);
    std::vector<vec_t<2, int>> segments(edges);
    std::vector<vec_t<3, int>> result;
    constrained_delaunay(result, all, segments, flag);
    if (extra) extra->insert(extra->end(), all.begin() + std::ptrdiff_t(points.size()), all.end());
    return result;
}

}  // namespace corvel
