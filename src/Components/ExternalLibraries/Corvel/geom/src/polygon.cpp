#include "ExternalLibraries/Corvel/geom/src/polygon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <boost/random/mersenne_twister.hpp>

namespace corvel {

namespace {

using vec2 = vec_t<2, double>;

constexpr double kNoDistance = 1e30;

const char* const kUnpaired =
    "lines_to_polygons: failed to pair up points; input mesh must be nonmanifold or have a boundary";
const char* const kUnpairedParity =
    "lines_to_polygons_parity: failed to pair up points; input mesh must be nonmanifold or have a boundary";

[[noreturn]] void fail(const char* function, int line, const char* condition) {
    assertion_failed(function, __FILE__, line, condition);
}

// Unit vector, or (1, 0) for a zero vector.
vec2 unit_or_x(const vec2& v) {
    const double l = length(v);
    return l == 0 ? vec2(1, 0) : v / l;
}

double larger_side(const box_t<2, double>& box) { return box.sizes().max(); }

box_t<2, double> square_around(const vec2& c, double r) {
    return box_t<2, double>(c - vec2(r, r), c + vec2(r, r));
}

int sign_of(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

box_t<2, double> polygon_box(const polygon_t& poly) {
    box_t<2, double> box;
    for (const vec2& p : poly) box.enlarge(p);
    return box;
}

// ---- measures and queries -------------------------------------------------

double signed_poly_area(const polygon_t& poly) {
    const size_t n = poly.size();
    if (n == 0) return 0;
    const size_t m = (n > 1 && poly[n - 1] == poly[0]) ? n - 1 : n;
    double sum = 0;
    for (size_t i = 1; i <= m; ++i) sum += cross(poly[i - 1], poly[i % n]);
    return 0.5 * sum;
}

double signed_poly_area(const polygons_t& polys) {
    double sum = 0;
    for (const polygon_t& poly : polys) sum += signed_poly_area(poly);
    return sum;
}

double poly_area(const polygon_t& poly) { return std::fabs(signed_poly_area(poly)); }

double poly_area(const polygons_t& polys) { return std::fabs(signed_poly_area(polys)); }

bool inside_polygon(const polygon_t& query, const polygon_t& poly) {
    if (query.empty() || poly.empty()) return false;
    const vec2 q = query[0];
    const vec2 far = q + vec2(841470.9848078965, 540302.3058681397);
    int count = 0;
    vec2 x;
    for (size_t i = 0; i < poly.size(); ++i)
        if (intersect_segments(q, far, poly[i], poly[(i + 1) % poly.size()], x) == 1) ++count;
    return count & 1;
}

bool inside_polygons(const polygons_t& polys, const vec2& point) {
    const vec2 far = point + vec2(1e10, 1e11);
    int count = 0;
    vec2 x;
    for (const polygon_t& poly : polys) {
        const size_t n = poly.size();
        for (size_t j = 0; j < n; ++j)
            if (intersect_segments(point, far, poly[(j + n - 1) % n], poly[j], x) == 1) ++count;
    }
    return count & 1;
}

bool segment_meets_box(const vec2& a, const vec2& b, const box_t<2, double>& box) {
    const box_t<2, double> edge_box(vmin(a, b), vmax(a, b));
    if (edge_box.min[0] > box.max[0] || edge_box.max[0] < box.min[0] || edge_box.min[1] > box.max[1] ||
        edge_box.max[1] < box.min[1])
        return false;
    const auto in_box = [&](const vec2& p) {
        return p[0] >= box.min[0] && p[0] <= box.max[0] && p[1] >= box.min[1] && p[1] <= box.max[1];
    };
    if (in_box(a) || in_box(b)) return true;
    const vec2 corners[4] = {box.min, vec2(box.max[0], box.min[1]), box.max, vec2(box.min[0], box.max[1])};
    vec2 x;
    for (int s = 0; s < 4; ++s)
        if (intersect_segments(a, b, corners[s], corners[(s + 1) % 4], x) == 1) return true;
    return false;
}

bool box_inside_polygons(const polygons_t& polys, const box_t<2, double>& box) {
    if (!inside_polygons(polys, box.min)) return false;
    for (const polygon_t& poly : polys) {
        const size_t n = poly.size();
        for (size_t j = 0; j < n; ++j)
            if (segment_meets_box(poly[(j + n - 1) % n], poly[j], box)) return false;
    }
    return true;
}

namespace {

// Keeps the strictly nearer boundary point of poly in best / best_distance.
void closest_on_polygon(const polygon_t& poly, const vec2& point, vec2& best, double& best_distance) {
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const vec2 c = closest_point_on_segment(segment_t<2>(poly[i], poly[(i + n - 1) % n]), point);
        const double d = sqr_length(c - point);
        if (d < best_distance) {
            best_distance = d;
            best = c;
        }
    }
}

}  // namespace

// The search starts from +infinity: a fixed start distance would answer
// (0, 0) for a query point far from every edge.
vec2 polygon_closest_point(const polygon_t& poly, const vec2& point) {
    if (!(poly.size() > 1)) fail("polygon_closest_point", __LINE__, "poly.size() > 1");
    vec2 best;
    double best_distance = std::numeric_limits<double>::infinity();
    closest_on_polygon(poly, point, best, best_distance);
    return best;
}

vec2 polygons_closest_point(const polygons_t& polys, const vec2& point) {
    vec2 best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const polygon_t& poly : polys) {
        if (!(poly.size() > 1)) fail("polygon_closest_point", __LINE__, "poly.size() > 1");
        closest_on_polygon(poly, point, best, best_distance);
    }
    return best;
}

std::vector<vec2> polygon_line_intersection_helper(const polygon_t& poly, const vec2& origin,
                                                   const vec2& direction) {
    if (!(poly.size() > 2)) fail("polygon_line_intersection_helper", __LINE__, "poly.size() > 2");
    const double S = larger_side(polygon_box(poly));
    std::vector<vec2> result;
    // A zero-size polygon cannot be nudged off a collinear answer: it has no
    // crossings worth reporting.
    if (S == 0) return result;
    const double c = dot(direction, poly[0] - origin);
    vec2 from = origin + direction * (c - 10 * S);
    vec2 to = origin + direction * (c + 10 * S);
    const vec2 side(-direction[1], direction[0]);
    double step = S * 1e-10;
    const size_t n = poly.size();
    for (;;) {
        result.clear();
        bool collinear = false;
        vec2 x;
        for (size_t j = 0; j < n && !collinear; ++j) {
            const int hit = intersect_segments(from, to, poly[j], poly[(j + 1) % n], x);
            if (hit == 1) result.push_back(x);
            if (hit == 2) collinear = true;
        }
        if (!collinear && !(result.size() & 1)) return result;
        // Far from the origin the nominal step can vanish in rounding: grow
        // it until the probe really moves.
        vec2 nfrom = from + side * step, nto = to + side * step;
        while (nfrom == from && nto == to) {
            step *= 2;
            nfrom = from + side * step;
            nto = to + side * step;
        }
        from = nfrom;
        to = nto;
    }
}

interval_list polygon_line_intervals(const polygon_t& poly, const vec2& origin, const vec2& direction) {
    return points_to_intervals(polygon_line_intersection_helper(poly, origin, direction), origin, direction);
}

interval_list polygon_line_intervals(const polygons_t& polys, const vec2& origin, const vec2& direction) {
    std::vector<vec2> points;
    for (const polygon_t& poly : polys) {
        const std::vector<vec2> hits = polygon_line_intersection_helper(poly, origin, direction);
        points.insert(points.end(), hits.begin(), hits.end());
    }
    return points_to_intervals(points, origin, direction);
}

vec2 intersect(const edge_line_t& a, const edge_line_t& b) {
    mat_t<2> m;
    m(0, 0) = a.normal[0];
    m(0, 1) = a.normal[1];
    m(1, 0) = b.normal[0];
    m(1, 1) = b.normal[1];
    const mat_t<2> mi = inv(m);
    const vec2 x(mi(0, 0) * a.dot + mi(0, 1) * b.dot, mi(1, 0) * a.dot + mi(1, 1) * b.dot);
    if (!(std::fabs(dot(a.normal, x) - a.dot) < 1e-6))
        fail("intersect", __LINE__, "abs(dot(a.normal,x)-a.dot) < 1e-6");
    if (!(std::fabs(dot(b.normal, x) - b.dot) < 1e-6))
        fail("intersect", __LINE__, "abs(dot(b.normal,x)-b.dot) < 1e-6");
    return x;
}

boost::shared_ptr<abb_tree_t<2, 1>> polygon_segment_tree(const polygons_t& polys) {
    std::vector<segment_t<2>> segments;
    for (const polygon_t& poly : polys) {
        const size_t n = poly.size();
        if (n < 2) continue;
        for (size_t k = 0; k < n; ++k) segments.emplace_back(poly[(k + n - 1) % n], poly[k]);
    }
    return boost::shared_ptr<abb_tree_t<2, 1>>(new abb_tree_t<2, 1>(segments));
}

// ---- chaining of section segments -------------------------------------------

namespace {

// Whether every end lies on exactly one other end (of another segment), as
// the pieces of a Boolean without crossings do, running on from one
// another: then each is paired with it, at distance 0. The search by
// nearness pairs them so too, whatever lies about (nothing is nearer than
// the same point, and a pair at distance 0 is never undone), so it need not
// run. Otherwise nothing is paired here and the search does all.
bool pair_same_points(const std::vector<vec2>& points, std::vector<int>& match,
                      std::vector<double>& distance) {
    struct end_t {
        double x, y;
        int e;
    };
    const int ends = static_cast<int>(points.size());
    std::vector<end_t> order(ends);
    // Points past the doubles' range are left to the search, which refuses
    // them as it did.
    const double inf = std::numeric_limits<double>::infinity();
    vec2 lo(inf, inf), hi(-inf, -inf);
    for (int e = 0; e < ends; ++e) {
        for (int i = 0; i < 2; ++i) {
            if (!std::isfinite(points[e][i])) return false;
            lo[i] = std::min(lo[i], points[e][i]);
            hi[i] = std::max(hi[i], points[e][i]);
        }
        order[e] = {points[e][0], points[e][1], e};
    }
    if (!std::isfinite(hi[0] - lo[0]) || !std::isfinite(hi[1] - lo[1])) return false;
    std::sort(order.begin(), order.end(), [](const end_t& a, const end_t& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.e < b.e;
    });
    const auto same = [](const end_t& a, const end_t& b) { return a.x == b.x && a.y == b.y; };
    for (int i = 0; i < ends; i += 2) {
        if (i + 1 >= ends) return false;
        const end_t &a = order[i], &b = order[i + 1];
        if (a.e == (b.e ^ 1) || !same(a, b)) return false;
        if (i + 2 < ends && same(order[i + 2], a)) return false;
    }
    for (int i = 0; i < ends; i += 2) {
        const int a = order[i].e, b = order[i + 1].e;
        match[a] = b;
        match[b] = a;
        distance[a] = distance[b] = 0;
    }
    return true;
}

}  // namespace

polygons_t lines_to_polygons(const std::vector<segment_t<2>>& segments) {
    polygons_t result;
    const int ends = static_cast<int>(segments.size()) * 2;
    if (ends == 0) return result;
    std::vector<vec2> points(ends);
    for (int e = 0; e < ends; ++e) points[e] = segments[e >> 1][e & 1];

    std::vector<int> match(ends, -1);
    std::vector<double> distance(ends, kNoDistance);
    // An end that lies on exactly one other end (of another segment) is
    // paired with it by the search below whatever lies about it, as nothing
    // is nearer than the same point: such pairs are made at once, and when
    // every end has one (pieces that run on from one another, as a Boolean
    // without crossings gives) no search is needed.
    if (!pair_same_points(points, match, distance)) {
        std::vector<int> stack(ends);
        for (int e = 0; e < ends; ++e) stack[e] = e;
        const abb_tree_t<2, 0> tree(points);
        const double scale = larger_side(tree.box());
        std::vector<const abb_leaf_t<2, 0>*> found;

        const auto unmatch = [&](int e) {
            match[e] = -1;
            distance[e] = kNoDistance;
            stack.push_back(e);
        };

        while (!stack.empty()) {
            const int g = stack.back();
            stack.pop_back();
            for (double r = 1e-6 * scale;; r *= 2) {
                if (r >= scale) {
                    if (match[g] >= 0) break;
                    throw data_error(kUnpaired);
                }
                found.clear();
                tree.intersect_box(square_around(points[g], r), found);
                for (const abb_leaf_t<2, 0>* leaf : found) {
                    const int t = leaf->index;
                    if (t == g || t == (g ^ 1)) continue;
                    const double D = sqr_length(points[t] - points[g]);
                    if (!(D < distance[g] && D < distance[t])) continue;
                    if (match[g] >= 0) unmatch(match[g]);
                    if (match[t] >= 0) unmatch(match[t]);
                    match[g] = t;
                    match[t] = g;
                    distance[g] = distance[t] = D;
                }
                if (match[g] >= 0) break;
            }
        }
    }

    std::vector<char> visited(ends, 0);
    for (int start = 0; start < ends; ++start) {
        if (!(match[start] >= 0)) fail("lines_to_polygons", __LINE__, "matches[start] >= 0");
        if (visited[start]) continue;
        if (!((start & 1) == 0)) fail("lines_to_polygons", __LINE__, "(start&1)==0");
        polygon_t poly(1, points[start]);
        visited[start] = 1;
        for (int a = start;;) {
            visited[a ^ 1] = 1;
            a = match[a ^ 1];
            visited[a] = 1;
            if (a == start) break;
            poly.push_back(points[a]);
        }
        result.push_back(std::move(poly));
    }
    return result;
}

polygons_t lines_to_polygons_parity(const std::vector<segment_t<2>>& segments) {
    polygons_t result;
    const int n = static_cast<int>(segments.size());
    if (n == 0) return result;
    std::vector<vec2> starts(n), dirs(n);
    double c = std::numeric_limits<double>::max();
    for (int i = 0; i < n; ++i) {
        starts[i] = segments[i][0];
        const vec2 d = segments[i][1] - segments[i][0];
        dirs[i] = unit_or_x(d);
        c = std::min(c, 0.5 * length(d));
    }
    const abb_tree_t<2, 0> tree(starts);
    // Where two edges cross at a grazing angle, the crossing found walking
    // one edge and the one found walking the other lie far more than a
    // rounding error apart, and a piece between two such crossings can be
    // shorter than that: an end finds its start within half the shortest
    // piece or, failing that, within the split's own jitter scale.
    const double reach = std::max(c, 1e-8 * larger_side(tree.box()));
    double r0 = std::min(c, 1e-6 * larger_side(tree.box()));
    if (!(r0 > 0)) r0 = reach;

    std::vector<int> succ(n, -1), pred(n, -1);
    std::vector<double> cost(n, kNoDistance);
    std::vector<int> stack(n);
    for (int i = 0; i < n; ++i) stack[i] = i;
    std::vector<const abb_leaf_t<2, 0>*> found;

    while (!stack.empty()) {
        const int o = stack.back();
        stack.pop_back();
        for (double r = r0;;) {
            found.clear();
            tree.intersect_box(square_around(segments[o][1], r), found);
            for (const abb_leaf_t<2, 0>* leaf : found) {
                const int I = leaf->index;
                if (I == o) continue;
                double P = dot(dirs[o], dirs[I]);
                if (cross(dirs[o], dirs[I]) > 0) P = 2 - P;
                const double S = pred[I] >= 0 ? cost[pred[I]] : kNoDistance;
                if (!(P < S && P < cost[o])) continue;
                if (succ[o] >= 0) pred[succ[o]] = -1;
                if (pred[I] >= 0) {
                    succ[pred[I]] = -1;
                    cost[pred[I]] = kNoDistance;
                    stack.push_back(pred[I]);
                }
                succ[o] = I;
                pred[I] = o;
                cost[o] = P;
            }
            if (succ[o] >= 0) break;
            // Past the reach (or with nothing to reach, a zero-size set) the
            // end has no partner.
            if (!(r > 0) || !(r < reach)) throw data_error(kUnpairedParity);
            r = std::min(2 * r, reach);
        }
    }

    std::vector<char> visited(n, 0);
    for (int start = 0; start < n; ++start) {
        if (!(succ[start] >= 0)) fail("lines_to_polygons_parity", __LINE__, "matches[start] >= 0");
        if (visited[start]) continue;
        polygon_t poly(1, starts[start]);
        visited[start] = 1;
        for (int a = succ[start]; a != start; a = succ[a]) {
            visited[a] = 1;
            poly.push_back(starts[a]);
        }
        result.push_back(std::move(poly));
    }
    return result;
}

// ---- splits and Booleans ------------------------------------------------------

namespace {

// Moves every vertex by up to 1e-9 of the larger box side, drawn from a
// fresh MT19937 with its default seed so the split repeats exactly.
void perturb(polygons_t& polys) {
    const double e = 1e-9 * larger_side(bounding_box(polys));
    // All vertices equal: the range is empty and the redraw could not end;
    // nor could it for an infinite or NaN box, whose draws are all NaN
    // (issue 192).
    if (!(e > 0) || !std::isfinite(e)) return;
    boost::random::mt19937 gen;
    const auto draw = [&] {
        for (;;) {
            const double v =
                static_cast<double>(static_cast<std::uint32_t>(gen())) / 4294967296.0 * 2 * e - e;
            if (v < e) return v;
        }
    };
    for (polygon_t& poly : polys)
        for (vec2& p : poly) {
            p[0] += draw();
            p[1] += draw();
        }
}

// The split's working copy: polygons under two vertices add no edges and
// their start vertex would read past them, so they are left out.
struct split_input_t {
    polygons_t polys;
    std::vector<int> base;
    boost::shared_ptr<abb_tree_t<2, 1>> tree;
    // Each edge's polygon, by its number.
    std::vector<int> polygon_of;
    // Each polygon's box, as the box of its diagonal.
    std::vector<box_t<2, double>> box_of;
    std::unique_ptr<abb_tree_t<2, 1>> boxes;

    // With near, the polygons after the first near of in whose boxes lie
    // clear of the box of those first are left out once all are jittered:
    // they change nothing of what lies in that box.
    explicit split_input_t(polygons_t in, size_t near = 0) {
        size_t first = 0;
        for (size_t i = 0; i < in.size(); ++i)
            if (in[i].size() >= 2) {
                first += i < near;
                polys.push_back(std::move(in[i]));
            }
        perturb(polys);
        if (near > 0) {
            box_t<2, double> reach;
            for (size_t i = 0; i < first; ++i) reach.enlarge(polygon_box(polys[i]));
            size_t kept = first;
            for (size_t i = first; i < polys.size(); ++i) {
                const box_t<2, double> b = polygon_box(polys[i]);
                bool clear = false;
                for (int a = 0; a < 2; ++a)
                    clear = clear || b.max[a] < reach.min[a] || reach.max[a] < b.min[a];
                if (clear) continue;
                if (kept != i) polys[kept] = std::move(polys[i]);
                ++kept;
            }
            polys.resize(kept);
        }
        int total = 0;
        std::vector<segment_t<2>> diagonals;
        for (const polygon_t& poly : polys) {
            base.push_back(total);
            total += static_cast<int>(poly.size());
            polygon_of.insert(polygon_of.end(), poly.size(), static_cast<int>(box_of.size()));
            const box_t<2, double> box = polygon_box(poly);
            diagonals.emplace_back(box.min, box.max);
            box_of.push_back(box);
        }
        tree = polygon_segment_tree(polys);
        boxes = std::make_unique<abb_tree_t<2, 1>>(diagonals);
    }
};

// The probe of a polygon's last vertex: along the right-hand normal of the
// bisector of its two edges.
vec2 probe_direction(const polygon_t& P) {
    const size_t n = P.size();
    const vec2 a = unit_or_x(P[n - 1] - P[n - 2]);
    const vec2 b = unit_or_x(P[0] - P[n - 1]);
    const vec2 s = a + b;
    const double l = length(s);
    return l == 0 ? vec2(1, 0) : vec2(s[1], -s[0]) / l;
}

vec2 hit_direction(const abb_tree_t<2, 1>& tree, const ray_intersection_result_t<2>& hit) {
    const segment_t<2>& s = tree.primitive(*hit.leaf);
    return s[1] - s[0];
}

// Walks every edge of every polygon and hands each piece between crossings
// to emit(cur, next, count) with the count valid on that piece; count
// changes by step(hit direction, edge direction) at each crossing. Returns
// the piece emission through the callbacks; start(probe hits) gives the
// count at each polygon's last vertex and check(count, start count) closes.
template <class Start, class Step, class Emit, class Check>
void walk_split(const split_input_t& in, Start start, Step step, Emit emit, Check check) {
    std::vector<ray_intersection_result_t<2>> hits;
    std::vector<const abb_leaf_t<2, 1>*> around;
    std::vector<char> holds(in.polys.size(), 0);
    for (size_t p = 0; p < in.polys.size(); ++p) {
        const polygon_t& P = in.polys[p];
        const int n = static_cast<int>(P.size());
        const int base = in.base[p];
        const vec2 v = P[n - 1];
        const vec2 w = probe_direction(P);
        // The probe runs out past every polygon. One whose box does not hold
        // its start winds around it no times, so its crossings cancel (the
        // jitter keeps the probe off corners): only the polygons whose box
        // holds the start are tried, the polygon itself among them, and a
        // layer of many separate pieces costs no more a piece than one.
        // Their edges the probe crosses are found along it, within their
        // boxes, so a hole in a part of many points (a mark's) costs no more
        // than the crossings of its probe.
        around.clear();
        in.boxes->intersect_box(box_t<2, double>(v, v), around);
        box_t<2, double> reach;
        for (const abb_leaf_t<2, 1>* q : around) {
            const box_t<2, double>& b = in.box_of[static_cast<size_t>(q->index)];
            reach.enlarge(b.min);
            reach.enlarge(b.max);
            holds[static_cast<size_t>(q->index)] = 1;
        }
        int count0 = 0;
        hits.clear();
        if (!around.empty()) in.tree->ray_intersection(v, v + w * 1e10, reach, hits);
        for (const auto& crossing : hits) {
            const int e = crossing.leaf->index;
            if (e != base && e != base + n - 1 &&
                holds[static_cast<size_t>(in.polygon_of[static_cast<size_t>(e)])])
                count0 += start(w, hit_direction(*in.tree, crossing));
        }
        for (const abb_leaf_t<2, 1>* q : around) holds[static_cast<size_t>(q->index)] = 0;
        int count = count0;
        vec2 cur = v;
        for (int k = 0; k < n; ++k) {
            const vec2 E = P[k] - cur;
            hits.clear();
            in.tree->ray_intersection(cur, P[k], hits);
            std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.t < y.t; });
            const int skip[3] = {base + (k + n - 1) % n, base + k, base + (k + 1) % n};
            for (const auto& hit : hits) {
                const int e = hit.leaf->index;
                if (e == skip[0] || e == skip[1] || e == skip[2]) continue;
                emit(cur, hit.point, count);
                cur = hit.point;
                count += step(hit_direction(*in.tree, hit), E);
            }
            emit(cur, P[k], count);
            cur = P[k];
        }
        check(count, count0);
    }
}

}  // namespace

namespace {

polygons_t split_polygons(polygons_t polys, int depth, size_t near) {
    const split_input_t in(std::move(polys), near);
    std::vector<segment_t<2>> pieces;
    const auto signed_crossing = [](const vec2& a, const vec2& b) {
        const int s = sign_of(cross(a, b));
        if (!s) fail("split_polygons", __LINE__, "delta");
        return s;
    };
    walk_split(
        in, [&](const vec2& w, const vec2& h) { return signed_crossing(w, h); },
        [&](const vec2& h, const vec2& E) { return signed_crossing(h, E); },
        [&](const vec2& a, const vec2& b, int winding) {
            if (winding == depth) pieces.emplace_back(a, b);
        },
        [](int winding, int start_winding) {
            if (!(winding == start_winding)) fail("split_polygons", __LINE__, "winding == start_winding");
        });
    return lines_to_polygons(pieces);
}

}  // namespace

polygons_t split_polygons(polygons_t polys, int depth) { return split_polygons(std::move(polys), depth, 0); }

polygons_t split_polygons_parity(const polygons_t& polys) {
    const split_input_t in(polys);
    std::vector<segment_t<2>> pieces;
    walk_split(
        in, [](const vec2&, const vec2&) { return 1; }, [](const vec2&, const vec2&) { return 1; },
        [&](const vec2& a, const vec2& b, int winding) {
            if (winding & 1)
                pieces.emplace_back(b, a);
            else
                pieces.emplace_back(a, b);
        },
        [](int winding, int start_winding) {
            if (!((winding & 1) == (start_winding & 1)))
                fail("split_polygons_parity", __LINE__, "(winding&1) == (start_winding&1)");
        });
    return lines_to_polygons_parity(pieces);
}

polygons_t polygon_union(const polygons_t& polys) { return split_polygons(polys, 0); }

polygons_t polygon_intersection(const polygons_t& a, const polygons_t& b) {
    if (a.empty() || b.empty()) return polygons_t();
    polygons_t both;
    both.reserve(a.size() + b.size());
    both.insert(both.end(), a.begin(), a.end());
    both.insert(both.end(), b.begin(), b.end());
    return split_polygons(std::move(both), 1);
}

polygons_t polygon_difference(const polygons_t& a, const polygons_t& b, bool near) {
    polygons_t both;
    both.reserve(a.size() + b.size());
    both.insert(both.end(), a.begin(), a.end());
    for (const polygon_t& poly : b) both.emplace_back(poly.rbegin(), poly.rend());
    return split_polygons(std::move(both), 0, near ? a.size() : 0);
}

// ---- offsets and simplification ------------------------------------------------

namespace {

// The vertex-mode move of vertex i; capped at cap when cap is finite.
vec2 vertex_move(const polygon_t& poly, size_t i, double d, double cap) {
    const size_t n = poly.size();
    const vec2 a = unit_or_x(poly[i] - poly[(i + n - 1) % n]);
    const vec2 b = unit_or_x(poly[(i + 1) % n] - poly[i]);
    const double B = cross(a, b);
    vec2 move;
    if (std::fabs(B) > 1e-6) {
        move = (a - b) * (d / B);
    } else {
        const vec2 s = a + b;
        move = vec2(s[1], -s[0]) * (d / 2);
    }
    const double l = length(move);
    if (l > cap) move = move * (cap / l);
    return move;
}

polygon_t vertex_offset(const polygon_t& poly, double d, double cap) {
    polygon_t result(poly.size());
    for (size_t i = 0; i < poly.size(); ++i) result[i] = poly[i] + vertex_move(poly, i, d, cap);
    return result;
}

polygon_t line_offset(const polygon_t& poly, double d) {
    const int n = static_cast<int>(poly.size());
    if (!(n >= 3)) fail("polygon_offset", __LINE__, "n >= 3");
    std::vector<edge_line_t> lines(n);
    for (int k = 0; k < n; ++k) {
        const vec2& a = poly[(k + n - 1) % n];
        const vec2 e = poly[k] - a;
        const double L = length(e);
        lines[k].normal = L == 0 ? vec2(1, 0) : vec2(e[1], -e[0]) / L;
        lines[k].dot = dot(lines[k].normal, a) + d;
    }
    // Doubly linked ring over the lines, in edge order.
    std::vector<int> prev(n), next(n);
    for (int k = 0; k < n; ++k) {
        prev[k] = (k + n - 1) % n;
        next[k] = (k + 1) % n;
    }
    int left = n;
    int head = 0;
    const auto remove = [&](int r) {
        next[prev[r]] = next[r];
        prev[next[r]] = prev[r];
        if (head == r) head = next[r];
        --left;
    };
    for (int r = 0; r < n && left > 0; ++r) {
        const vec2& np = lines[prev[r]].normal;
        const vec2& nr = lines[r].normal;
        const vec2& nq = lines[next[r]].normal;
        if (sqr_length(np - nr) < 1e-6 || sqr_length(nr - nq) < 1e-6) {
            remove(r);
            continue;
        }
        if (sqr_length(np + nq) < 0.585786437626905) continue;
        const vec2 x1 = intersect(lines[prev[r]], lines[r]);
        const vec2 x2 = intersect(lines[r], lines[next[r]]);
        if (dot(vec2(-nr[1], nr[0]), x2 - x1) <= 0) remove(r);
    }
    polygon_t result;
    if (left < 3) return result;
    for (int j = head, i = 0; i < left; j = next[j], ++i)
        result.push_back(intersect(lines[prev[j]], lines[j]));
    return result;
}

}  // namespace

polygon_t polygon_offset(const polygon_t& poly, double d, bool line_mode) {
    if (line_mode) return line_offset(poly, d);
    return vertex_offset(poly, d, std::numeric_limits<double>::infinity());
}

polygons_t polygon_offset(const polygons_t& polys, double d, bool line_mode) {
    polygons_t result;
    for (const polygon_t& poly : polys) {
        polygon_t moved = polygon_offset(poly, d, line_mode);
        if (!moved.empty()) result.push_back(std::move(moved));
    }
    return result;
}

polygon_t polygon_offset_miter(const polygon_t& poly, double d, double miter) {
    return vertex_offset(poly, d, std::max(miter, 1.4142135623730951) * std::fabs(d));
}

polygons_t polygon_offset_miter(const polygons_t& polys, double d, double miter) {
    polygons_t result;
    for (const polygon_t& poly : polys) {
        polygon_t moved = polygon_offset_miter(poly, d, miter);
        if (!moved.empty()) result.push_back(std::move(moved));
    }
    return result;
}

polygon_t simplify_polygon(const polygon_t& poly, double tol) {
    const double S = larger_side(polygon_box(poly));
    const double min_sqr = (tol * S) * (tol * S);
    polygon_t cur = poly;
    for (;;) {
        polygon_t kept;
        const size_t n = cur.size();
        for (size_t i = 0; i < n; ++i) {
            const vec2 a = unit_or_x(cur[i] - cur[(i + n - 1) % n]);
            const vec2 b = unit_or_x(cur[(i + 1) % n] - cur[i]);
            if (sqr_length(a - b) > tol * tol) kept.push_back(cur[i]);
        }
        polygon_t spaced;
        const size_t m = kept.size();
        for (size_t i = 0; i < m; ++i)
            if (sqr_length(kept[i] - kept[(i + m - 1) % m]) >= min_sqr) spaced.push_back(kept[i]);
        const bool removed = spaced.size() != m;
        cur = std::move(spaced);
        if (!removed) return cur;
    }
}

polygons_t simplify_polygons(const polygons_t& polys, double tol) {
    polygons_t result;
    result.reserve(polys.size());
    for (const polygon_t& poly : polys) result.push_back(simplify_polygon(poly, tol));
    const double g = tol * tol * std::fabs(signed_poly_area(result));
    for (size_t i = result.size(); i-- > 0;) {
        if (std::fabs(signed_poly_area(result[i])) <= g) {
            if (i + 1 != result.size()) result[i] = std::move(result.back());
            result.pop_back();
        }
    }
    return result;
}

}  // namespace corvel
