#include "Document/Fabrication/akDMAMeshBodies.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomMeshWeld.h"

namespace akDMA {

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }

// Two unit normals at most this far from parallel (the sine of the angle
// between them) lie in one plane when they share an edge. Bodies that touch
// share their corners, so their faces' normals differ by rounding alone; the
// triangles of a curved surface turn far more than this.
constexpr double kParallel = 1e-6;

struct Union {
    std::vector<int> root;
    explicit Union(std::size_t n) : root(n) { std::iota(root.begin(), root.end(), 0); }
    int find(int v) {
        while (root[std::size_t(v)] != v) v = root[std::size_t(v)] = root[std::size_t(root[std::size_t(v)])];
        return v;
    }
    void join(int a, int b) {
        a = find(a), b = find(b);
        if (a != b) root[std::size_t(std::max(a, b))] = std::min(a, b);
    }
};

// The mesh read once: corners welded where they lie at the same place, each
// triangle's unit normal, its sides grouped by the corners they join.
class Bodies {
public:
    explicit Bodies(const vnGeom::CompactMesh& mesh) {
        const int n = std::max(mesh.getNumVertices(), 0);
        const int count = std::max(mesh.getNumTriangles(), 0);
        const float* p = mesh.getVertices();
        const int* corners = mesh.getTriangleIndices();
        valid_ = n > 0 && count > 0 && p && corners;
        if (!valid_) return;
        for (int i = 0; i < 3 * count; ++i)
            if (corners[i] < 0 || corners[i] >= n) valid_ = false;
        if (!valid_) return;
        // Corners at the same place, -0 as 0, are one corner.
        weld_.resize(std::size_t(n));
        std::vector<int> order(static_cast<std::size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        auto key = [p](int v, int a) { return p[3 * v + a] == 0 ? 0.0f : p[3 * v + a]; };
        auto less = [&](int u, int v) {
            for (int a = 0; a < 3; ++a)
                if (key(u, a) != key(v, a)) return key(u, a) < key(v, a);
            return u < v;
        };
        std::sort(order.begin(), order.end(), less);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const int v = order[i];
            const bool same = i > 0 && key(v, 0) == key(order[i - 1], 0) &&
                              key(v, 1) == key(order[i - 1], 1) && key(v, 2) == key(order[i - 1], 2);
            weld_[std::size_t(v)] = same ? weld_[std::size_t(order[i - 1])] : v;
            welded_ += same;
        }
        points_.resize(std::size_t(n));
        for (int v = 0; v < n; ++v) points_[std::size_t(v)] = {p[3 * v], p[3 * v + 1], p[3 * v + 2]};
        triangles_.resize(std::size_t(count));
        for (int t = 0; t < count; ++t)
            for (int k = 0; k < 3; ++k)
                triangles_[std::size_t(t)][std::size_t(k)] = weld_[std::size_t(corners[3 * t + k])];
    }

    // The triangles to keep, and what keeping only them mends.
    BodyFaults judge(std::vector<char>& keep, bool uncrossed, bool touching = true, bool separate = true) {
        BodyFaults faults;
        keep.assign(triangles_.size(), 1);
        if (!valid_) return faults;
        // A closed surface, every side met once each way, whose corners are
        // each at a place of their own is one sheet everywhere: no two of
        // its bodies touch.
        if (touching && !(uncrossed && welded_ == 0)) {
            faults.touching = cancelTouchingFaces(keep);
            if (separate) faults.pinched = separateAtPinches(keep);
        }
        if (uncrossed) faults.nested = dropNestedBodies(keep);
        // Nothing left is no solid: such a model is judged as it is.
        if (std::find(keep.begin(), keep.end(), 1) == keep.end()) {
            keep.assign(triangles_.size(), 1);
            return {};
        }
        return faults;
    }

    // The mesh of the kept triangles on the welded corners, those in use.
    void write(const std::vector<char>& keep, vnGeom::CompactMesh& mesh) const {
        // The corners keep their order.
        std::vector<int> index(points_.size(), -1);
        int used = 0, kept = 0;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            if (!keep[t]) continue;
            ++kept;
            for (int v : triangles_[t]) index[std::size_t(v)] = 0;
        }
        for (int& i : index)
            if (i == 0) i = used++;
        vnGeom::CompactMesh out(used);
        float* v = out.getVertices();
        for (std::size_t i = 0; i < points_.size(); ++i)
            if (index[i] >= 0)
                for (int a = 0; a < 3; ++a) v[3 * index[i] + a] = float(points_[i][std::size_t(a)]);
        out.setNumTriangles(kept);
        int* corners = out.getTriangleIndices();
        int at = 0;
        for (std::size_t t = 0; t < triangles_.size(); ++t)
            if (keep[t])
                for (int c : triangles_[t]) corners[at++] = index[std::size_t(c)];
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(out, adjacency);
        vnGeom::MeshTriStrip strips(&out, &adjacency);
        strips.run(128, false);
        mesh.swap(out);
    }

private:
    struct Side {
        int a, b;  // corners, a < b
        int t;     // triangle
        int k;     // the side from corner k to corner k + 1
    };

    const Vec& point(int v) const { return points_[std::size_t(v)]; }

    // Sides by the corners they join, then by triangle.
    static bool bySide(const Side& x, const Side& y) {
        return x.a != y.a ? x.a < y.a : x.b != y.b ? x.b < y.b : x.t < y.t;
    }

    // Whether triangle t runs along its side k from a to b (a < b).
    bool forward(const Side& s) const { return triangles_[std::size_t(s.t)][std::size_t(s.k)] == s.a; }

    bool parallel(int t, int u, double sign) const {
        const Vec& m = normals_[std::size_t(t)];
        const Vec& n = normals_[std::size_t(u)];
        return sign * dot(m, n) > 0 && norm(cross(m, n)) <= kParallel;
    }

    // Flat patches: triangles of one plane facing one way, joined across
    // their sides, but not across a side that a triangle of the same plane
    // facing the other way uses too (where faces of touching bodies begin
    // and end). Two patches of opposite facing whose sides are the same
    // (each met the other way) cover the same area: both go.
    int cancelTouchingFaces(std::vector<char>& keep) {
        const std::size_t count = triangles_.size();
        normals_.resize(count);
        flat_.assign(count, 0);
        for (std::size_t t = 0; t < count; ++t) {
            const auto& c = triangles_[t];
            const Vec normal = cross(sub(point(c[1]), point(c[0])), sub(point(c[2]), point(c[0])));
            const double length = norm(normal);
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2] || !(length > 0)) continue;
            normals_[t] = {normal[0] / length, normal[1] / length, normal[2] / length};
            flat_[t] = 1;
            for (int k = 0; k < 3; ++k)
                sides_.push_back({std::min(c[k], c[(k + 1) % 3]), std::max(c[k], c[(k + 1) % 3]), int(t), k});
        }
        std::sort(sides_.begin(), sides_.end(), bySide);
        // Every side met by exactly two triangles and no corner welded: the
        // surface is one sheet everywhere, and no two bodies touch.
        bool plain = welded_ == 0;
        for (std::size_t i = 0; plain && i < sides_.size(); i += 2)
            plain =
                i + 1 < sides_.size() && sides_[i].a == sides_[i + 1].a && sides_[i].b == sides_[i + 1].b &&
                (i + 2 >= sides_.size() || sides_[i + 2].a != sides_[i].a || sides_[i + 2].b != sides_[i].b);
        if (plain) return 0;
        Union patches(triangles_.size());
        for (std::size_t i = 0, j = 0; i < sides_.size(); i = j) {
            while (j < sides_.size() && sides_[j].a == sides_[i].a && sides_[j].b == sides_[i].b) ++j;
            for (std::size_t x = i; x < j; ++x)
                for (std::size_t y = x + 1; y < j; ++y) {
                    const Side &s = sides_[x], &r = sides_[y];
                    if (forward(s) == forward(r) || !parallel(s.t, r.t, 1)) continue;
                    bool wall = false;
                    for (std::size_t z = i; z < j && !wall; ++z) wall = parallel(sides_[z].t, s.t, -1);
                    if (!wall) patches.join(s.t, r.t);
                }
        }
        // Each patch's sides that no other triangle of it meets the other way.
        std::vector<std::vector<std::uint64_t>> rims(triangles_.size());
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            if (!flat_[t]) continue;
            const auto& c = triangles_[t];
            for (int k = 0; k < 3; ++k)
                rims[std::size_t(patches.find(int(t)))].push_back(std::uint64_t(std::uint32_t(c[k])) << 32 |
                                                                  std::uint32_t(c[(k + 1) % 3]));
        }
        std::unordered_map<std::uint64_t, std::vector<int>> byRim;
        std::vector<std::uint64_t> hashes(triangles_.size(), 0);
        for (std::size_t root = 0; root < rims.size(); ++root) {
            std::vector<std::uint64_t>& rim = rims[root];
            if (rim.empty()) continue;
            std::sort(rim.begin(), rim.end());
            std::vector<std::uint64_t> open;
            for (std::uint64_t e : rim)
                if (!std::binary_search(rim.begin(), rim.end(), e << 32 | e >> 32)) open.push_back(e);
            rim = std::move(open);
            if (rim.empty()) continue;
            // Keyed by the sides whichever way they run.
            std::uint64_t h = 1469598103934665603ull;
            std::vector<std::uint64_t> undirected;
            for (std::uint64_t e : rim) undirected.push_back(std::min(e, e << 32 | e >> 32));
            std::sort(undirected.begin(), undirected.end());
            for (std::uint64_t e : undirected) h = (h ^ e) * 1099511628211ull;
            hashes[root] = h;
            byRim[h].push_back(int(root));
        }
        int pairs = 0;
        std::vector<char> taken(triangles_.size(), 0);
        for (const auto& [hash, roots] : byRim) {
            for (std::size_t x = 0; x < roots.size(); ++x)
                for (std::size_t y = x + 1; y < roots.size() && !taken[std::size_t(roots[x])]; ++y) {
                    const int p = roots[x], q = roots[y];
                    if (taken[std::size_t(q)] || !parallel(p, q, -1) ||
                        !oppositeRims(rims[std::size_t(p)], rims[std::size_t(q)]))
                        continue;
                    taken[std::size_t(p)] = taken[std::size_t(q)] = 1;
                    ++pairs;
                }
        }
        if (pairs == 0) return 0;
        for (std::size_t t = 0; t < triangles_.size(); ++t)
            if (flat_[t] && taken[std::size_t(patches.find(int(t)))]) keep[t] = 0;
        return pairs;
    }

    // Where bodies meet along an edge or at a corner alone, the welded
    // surface passes through the meeting place more than once: an edge with
    // four or more sides of triangles about it, a corner with more than one
    // fan. Each wedge of material about such an edge keeps the two sides
    // that bound it, and each fan its own copy of the corner, so the bodies
    // become closed shells that merely touch, as they were made. Nothing is
    // changed unless every side can be so paired (a closed surface, its
    // facing consistent, no two sides about an edge at one angle); how many
    // corners were copied.
    int separateAtPinches(const std::vector<char>& keep) {
        std::vector<Side> sides;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            if (!keep[t]) continue;
            if (!flat_[t]) return 0;
            const auto& c = triangles_[t];
            for (int k = 0; k < 3; ++k)
                sides.push_back({std::min(c[k], c[(k + 1) % 3]), std::max(c[k], c[(k + 1) % 3]), int(t), k});
        }
        std::sort(sides.begin(), sides.end(), bySide);
        // The side each triangle's side k is paired with, as 3 t + k.
        std::vector<int> partner(3 * triangles_.size(), -1);
        bool pinched = false;
        std::vector<std::pair<double, std::size_t>> around;
        for (std::size_t i = 0, j = 0; i < sides.size(); i = j) {
            while (j < sides.size() && sides[j].a == sides[i].a && sides[j].b == sides[i].b) ++j;
            std::size_t ahead = 0;
            for (std::size_t x = i; x < j; ++x) ahead += forward(sides[x]);
            if (j - i < 2 || 2 * ahead != j - i) return 0;
            if (j - i == 2) {
                partner[std::size_t(3 * sides[i].t + sides[i].k)] = 3 * sides[i + 1].t + sides[i + 1].k;
                partner[std::size_t(3 * sides[i + 1].t + sides[i + 1].k)] = 3 * sides[i].t + sides[i].k;
                continue;
            }
            pinched = true;
            // The sides about the edge by the angle of their triangles' third
            // corners. A triangle running a to b faces the way the angle
            // grows, its material behind it; one running b to a has its
            // material ahead: each such side is paired with the next.
            const Vec e = sub(point(sides[i].b), point(sides[i].a));
            const double length = norm(e);
            if (!(length > 0)) return 0;
            const Vec axis = {e[0] / length, e[1] / length, e[2] / length};
            const Vec any = std::fabs(axis[0]) < 0.6 ? Vec{1, 0, 0} : Vec{0, 1, 0};
            Vec u = cross(axis, any);
            const double lu = norm(u);
            u = {u[0] / lu, u[1] / lu, u[2] / lu};
            const Vec v = cross(axis, u);
            around.clear();
            for (std::size_t x = i; x < j; ++x) {
                const Side& s = sides[x];
                const Vec w =
                    sub(point(triangles_[std::size_t(s.t)][std::size_t((s.k + 2) % 3)]), point(s.a));
                around.push_back({std::atan2(dot(w, v), dot(w, u)), x});
            }
            std::sort(around.begin(), around.end());
            const std::size_t n = around.size();
            for (std::size_t x = 0; x < n; ++x) {
                const double gap = x + 1 < n ? around[x + 1].first - around[x].first
                                             : around[0].first + 2 * M_PI - around[x].first;
                if (!(gap > kParallel)) return 0;
            }
            for (std::size_t x = 0; x < n; ++x) {
                const Side& s = sides[around[x].second];
                const Side& r = sides[around[(x + 1) % n].second];
                if (forward(s) == forward(r)) return 0;
                if (forward(s)) continue;
                partner[std::size_t(3 * s.t + s.k)] = 3 * r.t + r.k;
                partner[std::size_t(3 * r.t + r.k)] = 3 * s.t + s.k;
            }
        }
        // The corners of a fan, joined across its paired sides: corner k of
        // triangle t is 3 t + k.
        Union fans(3 * triangles_.size());
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            if (!keep[t]) continue;
            for (int k = 0; k < 3; ++k) {
                const int other = partner[3 * t + std::size_t(k)];
                const int u = other / 3, j = other % 3;
                // Side k runs from corner k to k + 1; the other side the
                // other way, from its corner j (this one's k + 1) to j + 1.
                fans.join(int(3 * t) + k, 3 * u + (j + 1) % 3);
                fans.join(int(3 * t) + (k + 1) % 3, 3 * u + j);
            }
        }
        // The first fan met at a corner keeps it; every other a copy.
        std::vector<int> fanOf(points_.size(), -1);
        std::unordered_map<int, int> copies;
        int copied = 0;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            if (!keep[t]) continue;
            for (int k = 0; k < 3; ++k) {
                const int v = triangles_[t][std::size_t(k)];
                const int fan = fans.find(int(3 * t) + k);
                if (fanOf[std::size_t(v)] < 0) fanOf[std::size_t(v)] = fan;
                if (fanOf[std::size_t(v)] == fan) continue;
                const auto [it, added] = copies.emplace(fan, int(points_.size()));
                if (added) {
                    points_.push_back(point(v));
                    ++copied;
                }
                triangles_[t][std::size_t(k)] = it->second;
            }
        }
        return pinched || copied > 0 ? std::max(copied, 1) : 0;
    }

    static bool oppositeRims(const std::vector<std::uint64_t>& p, const std::vector<std::uint64_t>& q) {
        if (p.size() != q.size()) return false;
        for (std::uint64_t e : p)
            if (!std::binary_search(q.begin(), q.end(), e << 32 | e >> 32)) return false;
        return true;
    }

    // The winding number of the triangles of a body about x: the solid
    // angle they span, in whole turns. Not a number when x lies on one of
    // them, where the count changes.
    double winding(const std::vector<int>& body, const Vec& x) const {
        double sum = 0;
        for (int t : body) {
            const auto& c = triangles_[std::size_t(t)];
            const Vec a = sub(point(c[0]), x), b = sub(point(c[1]), x), d = sub(point(c[2]), x);
            const double la = norm(a), lb = norm(b), ld = norm(d);
            const double volume = dot(a, cross(b, d)), scale = la * lb * ld;
            const double turn = scale + dot(a, b) * ld + dot(a, d) * lb + dot(b, d) * la;
            if (!(std::fabs(volume) > 1e-12 * scale) && !(turn > 1e-12 * scale)) return std::nan("");
            sum += 2 * std::atan2(volume, turn);
        }
        return sum / (4 * M_PI);
    }

    double volume(const std::vector<int>& body) const {
        double six = 0;
        for (int t : body) {
            const auto& c = triangles_[std::size_t(t)];
            six += dot(point(c[0]), cross(point(c[1]), point(c[2])));
        }
        return six / 6;
    }

    // A closed body (each of its sides met once each way) inside material
    // it faces as: facing out inside a solid, or a hollow inside a hollow's
    // material. Found only where every body is closed and none crosses
    // another: the winding tests need a point off every other surface.
    int dropNestedBodies(std::vector<char>& keep) {
        Union joined(points_.size());
        for (std::size_t t = 0; t < triangles_.size(); ++t)
            if (keep[t]) {
                const auto& c = triangles_[t];
                joined.join(c[0], c[1]);
                joined.join(c[1], c[2]);
            }
        std::unordered_map<int, int> bodyOf;
        std::vector<std::vector<int>> bodies;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            if (!keep[t]) continue;
            const auto [it, added] = bodyOf.emplace(joined.find(triangles_[t][0]), int(bodies.size()));
            if (added) bodies.emplace_back();
            bodies[std::size_t(it->second)].push_back(int(t));
        }
        if (bodies.size() < 2) return 0;
        // Kept sides each way; every one must be met once the other way.
        std::vector<std::uint64_t> directed;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            if (!keep[t]) continue;
            const auto& c = triangles_[t];
            for (int k = 0; k < 3; ++k)
                directed.push_back(std::uint64_t(std::uint32_t(c[k])) << 32 | std::uint32_t(c[(k + 1) % 3]));
        }
        std::sort(directed.begin(), directed.end());
        if (std::adjacent_find(directed.begin(), directed.end()) != directed.end()) return 0;
        for (std::uint64_t e : directed)
            if (!std::binary_search(directed.begin(), directed.end(), e << 32 | e >> 32)) return 0;
        const std::size_t k = bodies.size();
        std::vector<double> volumes(k);
        std::vector<std::array<Vec, 2>> boxes(k);
        double total = 0;
        for (std::size_t b = 0; b < k; ++b) {
            volumes[b] = volume(bodies[b]);
            total += volumes[b];
            Vec lo = point(triangles_[std::size_t(bodies[b][0])][0]), hi = lo;
            for (int t : bodies[b])
                for (int v : triangles_[std::size_t(t)])
                    for (int a = 0; a < 3; ++a) {
                        lo[std::size_t(a)] = std::min(lo[std::size_t(a)], point(v)[std::size_t(a)]);
                        hi[std::size_t(a)] = std::max(hi[std::size_t(a)], point(v)[std::size_t(a)]);
                    }
            boxes[b] = {lo, hi};
        }
        // The model's facing is its whole volume's sign, as the repair
        // turns an inside-out model the right way.
        const double facing = total < 0 ? -1 : 1;
        // Bodies by the cells of a grid over the model their boxes reach, a
        // body's point tested against those of its cell alone.
        Vec lo = boxes[0][0], hi = boxes[0][1];
        for (const auto& box : boxes)
            for (int a = 0; a < 3; ++a) {
                lo[std::size_t(a)] = std::min(lo[std::size_t(a)], box[0][std::size_t(a)]);
                hi[std::size_t(a)] = std::max(hi[std::size_t(a)], box[1][std::size_t(a)]);
            }
        const int cells = std::max(1, std::min(64, int(std::cbrt(double(k)))));
        auto cellOf = [&](double x, int a) {
            const double span = hi[std::size_t(a)] - lo[std::size_t(a)];
            if (!(span > 0)) return 0;
            return std::clamp(int((x - lo[std::size_t(a)]) / span * cells), 0, cells - 1);
        };
        std::vector<std::vector<int>> grid(std::size_t(cells * cells * cells));
        for (std::size_t b = 0; b < k; ++b) {
            int from[3], to[3];
            for (int a = 0; a < 3; ++a) {
                from[a] = cellOf(boxes[b][0][std::size_t(a)], a);
                to[a] = cellOf(boxes[b][1][std::size_t(a)], a);
            }
            for (int x = from[0]; x <= to[0]; ++x)
                for (int y = from[1]; y <= to[1]; ++y)
                    for (int z = from[2]; z <= to[2]; ++z)
                        grid[std::size_t((x * cells + y) * cells + z)].push_back(int(b));
        }
        std::vector<char> drop(k, 0);
        for (std::size_t b = 0; b < k; ++b) {
            // A point inside one of the body's triangles, spread through
            // them, that no other surface passes through (a body may touch
            // another in part of a face): a whole turn count about it.
            const std::vector<int>& body = bodies[b];
            constexpr int kAttempts = 8;
            for (int attempt = 0; attempt < kAttempts; ++attempt) {
                const auto& c = triangles_[std::size_t(body[std::size_t(attempt) * body.size() / kAttempts])];
                Vec x;
                for (int a = 0; a < 3; ++a)
                    x[std::size_t(a)] = (point(c[0])[std::size_t(a)] + point(c[1])[std::size_t(a)] +
                                         point(c[2])[std::size_t(a)]) /
                                        3;
                double around = 0;
                bool whole = true;
                for (int other : grid[std::size_t((cellOf(x[0], 0) * cells + cellOf(x[1], 1)) * cells +
                                                  cellOf(x[2], 2))]) {
                    if (std::size_t(other) == b) continue;
                    bool inside = true;
                    for (int a = 0; a < 3; ++a)
                        inside = inside &&
                                 x[std::size_t(a)] >= boxes[std::size_t(other)][0][std::size_t(a)] &&
                                 x[std::size_t(a)] <= boxes[std::size_t(other)][1][std::size_t(a)];
                    if (!inside) continue;
                    const double w = winding(bodies[std::size_t(other)], x);
                    whole = whole && std::fabs(w - std::round(w)) < 0.25;
                    around += std::round(w);
                }
                if (!whole) continue;
                const double depth = facing * around;
                const bool out = facing * volumes[b] > 0;
                drop[b] = (out && depth >= 1) || (!out && depth >= 2);
                break;
            }
        }
        int dropped = 0;
        for (std::size_t b = 0; b < k; ++b) {
            if (!drop[b]) continue;
            ++dropped;
            for (int t : bodies[b]) keep[std::size_t(t)] = 0;
        }
        return dropped;
    }

    bool valid_ = false;
    int welded_ = 0;
    std::vector<int> weld_;
    std::vector<Vec> points_;
    std::vector<std::array<int, 3>> triangles_;
    std::vector<Vec> normals_;
    std::vector<char> flat_;  // a triangle with area, on three corners (when the sides are read)
    std::vector<Side> sides_;
};

}  // namespace

int dropNestedBodies(vnGeom::CompactMesh& mesh) {
    Bodies bodies(mesh);
    std::vector<char> keep;
    const BodyFaults faults = bodies.judge(keep, true, false);
    if (faults.any()) bodies.write(keep, mesh);
    return faults.nested;
}

BodyFaults findBodyFaults(const vnGeom::CompactMesh& mesh, bool uncrossed) {
    Bodies bodies(mesh);
    std::vector<char> keep;
    return bodies.judge(keep, uncrossed);
}

BodyFaults joinBodies(vnGeom::CompactMesh& mesh, bool uncrossed, bool separate) {
    Bodies bodies(mesh);
    std::vector<char> keep;
    const BodyFaults faults = bodies.judge(keep, uncrossed, true, separate);
    if (faults.any()) bodies.write(keep, mesh);
    return faults;
}

}  // namespace akDMA
