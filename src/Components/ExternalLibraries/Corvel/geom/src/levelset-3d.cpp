// Sparse level set: initialisation, fast marching and offsets, iso-surface
// extraction and the selection of outer shells.
#include "ExternalLibraries/Corvel/geom/src/levelset-3d.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/thread/mutex.hpp>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

// One progress line: the writing statement's source position, then the
// message, in the "C" number format whatever the global locale.
#define LEVELSET_LOG(message)                                                   \
    do {                                                                        \
        std::ostringstream levelset_line;                                       \
        levelset_line.imbue(std::locale::classic());                            \
        levelset_line << __FILE__ << ":" << __LINE__ << " " << message << "\n"; \
        std::cout << levelset_line.str() << std::flush;                         \
    } while (0)

namespace corvel {

using cell_t = vec_t<3, int>;
using v3 = vec_t<3, double>;
using OpenMesh::FaceHandle;
using OpenMesh::VertexHandle;

std::size_t hash_t::operator()(const edge_t& e) const {
    return static_cast<std::uint32_t>(combine(e.corner[0], e.corner[1], e.corner[2]) +
                                      static_cast<std::uint32_t>(e.axis));
}

namespace {

constexpr double kSmallest = 2.2250738585072014e-308;  // the smallest positive normal double

boost::mutex& jitter_mutex() {
    static boost::mutex mutex;
    return mutex;
}

// "(smallest, largest)" of the stored values; (inf, -inf) when empty.
struct Range {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};

Range range_of(const band_map& grid) {
    Range r;
    for (const auto& [cell, value] : grid) {
        r.min = std::min(r.min, value);
        r.max = std::max(r.max, value);
    }
    return r;
}

std::ostream& operator<<(std::ostream& out, const Range& r) {
    return out << "(" << r.min << ", " << r.max << ")";
}

std::size_t zeros_of(const band_map& grid) {
    std::size_t n = 0;
    for (const auto& [cell, value] : grid) n += value == 0;
    return n;
}

cell_t axis_step(int k, int o) {
    cell_t e(0, 0, 0);
    e[k] = o;
    return e;
}

template <int sign>
bool same_sign(double v) {
    return sign > 0 ? v > 0 : !(v > 0);
}

}  // namespace

boost::random::mt19937& jitter_generator() {
    static boost::random::mt19937 generator(0u);
    return generator;
}

template <>
v3 jitter_position<3>(const v3& p, double radius, boost::random::mt19937& generator) {
    v3 u;
    do {
        for (int i = 0; i < 3; ++i) {
            do u[i] = static_cast<double>(generator()) / 4294967296.0 * (2 * radius) - radius;
            while (u[i] >= radius && radius > 0);
        }
    } while (length(u) > radius);
    return p + u;
}

levelset_t::levelset_t(MyMesh& mesh, const double& spacing, bool is_signed, double max_dist)
    : grid(10), origin(0, 0, 0), grid_spacing(spacing), inv_grid_spacing(1.0 / spacing) {
    initialize(mesh, is_signed, max_dist);
}

void levelset_t::initialize(MyMesh& mesh, bool is_signed, double max_dist) {
    if (max_dist < 0) max_dist = grid_spacing * std::sqrt(3.0) * 1.001;
    max_distance = max_dist;
    LEVELSET_LOG("initializing (" << (is_signed ? "signed" : "unsigned") << ") level set with mesh with "
                                  << mesh.n_faces() << " faces, max_distance = " << max_distance);
    if (!(max_distance > std::sqrt(3.0) * grid_spacing))
        assertion_failed(__func__, __FILE__, __LINE__, "max_distance > sqrt(3.0)*grid_spacing");

    if (is_signed) {
        mesh.request_face_normals();
        mesh.request_vertex_normals();
        mesh.update_normals();
    }
    // The requests are released however the initialisation ends.
    struct Release {
        MyMesh& mesh;
        bool active;
        ~Release() {
            if (!active) return;
            mesh.release_face_normals();
            mesh.release_vertex_normals();
        }
    } release{mesh, is_signed};

    {
        boost::mutex::scoped_lock lock(jitter_mutex());
        origin = jitter_position<3>(origin, grid_spacing * std::sqrt(3.0) / 1000, jitter_generator());
    }

    // The tree keeps its own copy of the triangles.
    const abb_tree_t<3, 2> tree = [&] {
        std::vector<triangle_t<3>> triangles;
        triangles.reserve(mesh.n_faces());
        for (FaceHandle f : mesh.faces()) {
            OpenMesh::Vec3d c[3];
            face_corners(mesh, f, c);
            triangles.emplace_back(to_vec(c[0]), to_vec(c[1]), to_vec(c[2]));
        }
        return abb_tree_t<3, 2>(triangles);
    }();

    const std::vector<std::vector<FaceHandle>> components = connected_components(mesh);
    std::vector<cell_t> stack;
    for (const auto& component : components) {
        if (component.empty()) continue;
        const v3 p = to_vec(mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(component.front()))));
        cell_t seed;
        for (int i = 0; i < 3; ++i) {
            const double t = (p[i] - origin[i]) * inv_grid_spacing + 0.5;
            seed[i] = static_cast<int>(t) - (t < 0 ? 1 : 0);
        }
        stack.push_back(seed);
    }
    LEVELSET_LOG("found " << components.size() << " connected components");

    static const cell_t kNeighbours[6] = {cell_t(0, 0, 1),  cell_t(0, 0, -1), cell_t(0, 1, 0),
                                          cell_t(0, -1, 0), cell_t(1, 0, 0),  cell_t(-1, 0, 0)};
    while (!stack.empty()) {
        const cell_t c = stack.back();
        stack.pop_back();
        if (grid.count(c)) continue;
        const v3 p = origin + grid_spacing * v3(c[0], c[1], c[2]);
        const abb_leaf_t<3, 2>* leaf = tree.closest(p, max_distance);
        if (!leaf) continue;
        double d = length(p - closest_point_on_triangle(p, leaf->primitive));
        if (d == 0) d = kSmallest;
        grid[c] = is_signed && tree.is_inside(p) ? -d : d;
        for (const cell_t& o : kNeighbours)
            if (!grid.count(c + o)) stack.push_back(c + o);
    }

    LEVELSET_LOG("initialized level set, range " << range_of(grid)
                                                 << ", cell diagonal: " << std::sqrt(3.0) * grid_spacing);
}

void levelset_t::offset(double delta, bool interface_seeds) {
    if (delta == 0) return;
    cell_set inside(10), outside(10);
    if (interface_seeds)
        reinitialize_interface(0, inside, outside, false);
    else
        find_interface(0, inside, outside);
    if (delta < 0)
        march<1>(outside, max_distance - delta);
    else
        march<-1>(inside, -delta - max_distance);
    discard_far_field(-delta);
    add_to_distance_field(delta);
}

void levelset_t::find_interface(double iso, cell_set& inside, cell_set& outside) {
    for (const auto& [cell, value] : grid) (value > iso ? outside : inside).insert(cell);
    LEVELSET_LOG("found interface for iso " << iso << ", " << inside.size() << " inside, " << outside.size()
                                            << " outside, grid range: " << range_of(grid)
                                            << ", zeros: " << zeros_of(grid));
}

void levelset_t::reinitialize_interface(double iso, cell_set& inside, cell_set& outside, bool renormalize) {
    for (const auto& [cell, value] : grid) {
        for (int k = 0; k < 3; ++k) {
            const auto n = grid.find(cell + axis_step(k, 1));
            if (n == grid.end()) continue;
            const bool above = value - iso > 0, other = n->second - iso > 0;
            if (above == other) continue;
            outside.insert(above ? cell : n->first);
            inside.insert(above ? n->first : cell);
        }
    }
    if (renormalize) {
        const band_map copy = grid;
        auto renorm = [&](const cell_set& cells, bool is_outside) {
            for (const cell_t& c : cells) {
                double& u = grid[c];
                if (u == 0) continue;
                double sum = 0;
                for (int k = 0; k < 3; ++k) {
                    double g = 0;
                    for (int o : {-1, 1}) {
                        const auto n = copy.find(c + axis_step(k, o));
                        if (n == copy.end()) continue;
                        g = std::max(g, is_outside ? u - n->second : n->second - u);
                    }
                    sum += g * g;
                }
                u = u * grid_spacing / std::sqrt(sum);
            }
        };
        renorm(outside, true);
        renorm(inside, false);
    }
    LEVELSET_LOG("reinitialized interface, " << inside.size() << " inside, " << outside.size()
                                             << " outside, grid range: " << range_of(grid)
                                             << ", zeros: " << zeros_of(grid));
}

template <int sign>
vec_t<3, double> levelset_t::directed_closest(const cell_t& c) const {
    const double missing = sign > 0 ? 1e50 : -1e50;
    v3 a;
    for (int k = 0; k < 3; ++k) {
        const double* lo = grid.value_or_null(c - axis_step(k, 1));
        const double* hi = grid.value_or_null(c + axis_step(k, 1));
        const double l = lo ? *lo : missing;
        const double h = hi ? *hi : missing;
        a[k] = sign > 0 ? std::min(l, h) : std::max(l, h);
    }
    return a;
}

template <int sign>
double levelset_t::stepped_value(const cell_t& c) const {
    const v3 a = directed_closest<sign>(c);
    // z is the farthest of the three upwind values, u and w the others.
    int far = 0;
    for (int k = 1; k < 3; ++k)
        if (sign > 0 ? a[k] > a[far] : a[k] < a[far]) far = k;
    const double z = a[far], u = a[(far + 1) % 3], w = a[(far + 2) % 3];
    const double h = grid_spacing;
    const double g = (u - w) * (u - w) + (w - z) * (w - z) + (z - u) * (z - u);
    if (2 * (h * h + (w - z) * (z - u)) >= g)
        return (u + w + z + sign * std::sqrt(3 * h * h - g)) * 0.3333333333333333;
    if (std::fabs(u - w) >= h) return sign > 0 ? std::min(u, w) + h : std::max(u, w) - h;
    return (u + w + sign * std::sqrt(2 * h * h - (u - w) * (u - w))) * 0.5;
}

template <int sign>
void levelset_t::march(const cell_set& seeds, double stop_distance) {
    const double D = stop_distance;
    auto nearer = [&](double v, double than) { return sign > 0 ? v < than : v > than; };
    auto priority = [](double v) { return sign > 0 ? -v : v; };

    for (auto it = grid.begin(); it != grid.end();) {
        if (same_sign<sign>(it->second) && !seeds.count(it->first))
            it = grid.erase(it);
        else
            ++it;
    }
    LEVELSET_LOG("marching<" << sign << ">, grid size " << grid.size() << ", seed size " << seeds.size()
                             << " up to max distance " << D << " initial range " << range_of(grid));

    std::vector<Prioritize<cell_t, double>> front;
    std::size_t updates = 0;
    for (const cell_t& s : seeds) {
        const auto git = grid.find(s);
        if (!(git != grid.end() && same_sign<sign>(git->second)))
            assertion_failed(__func__, __FILE__, __LINE__, "git!=grid.end() && same_sign<sign>(git->second)");
        for (int k = 0; k < 3; ++k) {
            for (int o : {-1, 1}) {
                const cell_t n = s + axis_step(k, o);
                if (grid.count(n)) continue;
                const double v = stepped_value<sign>(n);
                grid[n] = v;
                ++updates;
                if (nearer(v, D)) front.emplace_back(n, priority(v));
            }
        }
    }
    std::make_heap(front.begin(), front.end());
    LEVELSET_LOG("initial front size: " << front.size());

    while (!front.empty()) {
        std::pop_heap(front.begin(), front.end());
        const cell_t c = front.back().value;
        front.pop_back();
        const double a = grid.at(c);
        for (int k = 0; k < 3; ++k) {
            for (int o : {-1, 1}) {
                const cell_t n = c + axis_step(k, o);
                const auto it = grid.find(n);
                const bool stored = it != grid.end();
                if (stored && (sign > 0 ? it->second <= a : it->second >= a)) continue;
                if (stored && seeds.count(n)) continue;
                const double v = stepped_value<sign>(n);
                if (!stored)
                    grid[n] = v;
                else if (nearer(v, it->second))
                    it->second = v;
                else
                    continue;
                ++updates;
                if (nearer(v, D)) {
                    front.emplace_back(n, priority(v));
                    std::push_heap(front.begin(), front.end());
                }
            }
        }
    }
    LEVELSET_LOG("marched up to " << D << " in " << updates << " updates, now " << grid.size()
                                  << " distance values, range " << range_of(grid));
}

template void levelset_t::march<1>(const cell_set&, double);
template void levelset_t::march<-1>(const cell_set&, double);
template double levelset_t::stepped_value<1>(const cell_t&) const;
template double levelset_t::stepped_value<-1>(const cell_t&) const;
template v3 levelset_t::directed_closest<1>(const cell_t&) const;
template v3 levelset_t::directed_closest<-1>(const cell_t&) const;

void levelset_t::discard_far_field(double iso) {
    std::vector<cell_t> far;
    for (const auto& [cell, value] : grid) {
        if (!(std::fabs(value - iso) > max_distance)) continue;
        const bool above = value - iso > 0;
        bool next_to_crossing = false;
        for (int dx = -1; dx <= 1 && !next_to_crossing; ++dx)
            for (int dy = -1; dy <= 1 && !next_to_crossing; ++dy)
                for (int dz = -1; dz <= 1 && !next_to_crossing; ++dz) {
                    const auto n = grid.find(cell + cell_t(dx, dy, dz));
                    next_to_crossing = n != grid.end() && (n->second - iso > 0) != above;
                }
        if (!next_to_crossing) far.push_back(cell);
    }
    for (const cell_t& c : far) grid.erase(c);
    LEVELSET_LOG("discarded far field around " << iso << ", distance " << max_distance << ": removed "
                                               << far.size() << ", keeping " << grid.size());
}

void levelset_t::add_to_distance_field(double delta) {
    for (auto&& [cell, value] : grid) value += delta;
    LEVELSET_LOG("added " << delta << " to distance field.");
}

namespace {

// Corner k of a cube as an offset from its minimum cell: bit 0 x, 1 y, 2 z.
cell_t corner_offset(int k) { return cell_t(k & 1, (k >> 1) & 1, (k >> 2) & 1); }

// Cube edges as (lower corner, upper corner, axis).
constexpr int kEdges[12][3] = {{0, 1, 0}, {0, 2, 1}, {0, 4, 2}, {1, 3, 1}, {1, 5, 2}, {2, 3, 0},
                               {2, 6, 2}, {3, 7, 2}, {4, 5, 0}, {4, 6, 1}, {5, 7, 1}, {6, 7, 0}};
// Cube faces: corners counter-clockwise from outside, and the cube edge of
// each face edge (face corner k to k + 1).
constexpr int kFaceCorners[6][4] = {{2, 0, 4, 6}, {3, 7, 5, 1}, {0, 1, 5, 4},
                                    {3, 2, 6, 7}, {1, 0, 2, 3}, {6, 4, 5, 7}};
constexpr int kFaceEdges[6][4] = {{1, 2, 9, 6},  {7, 10, 4, 3}, {0, 4, 8, 2},
                                  {5, 6, 11, 7}, {0, 1, 5, 3},  {9, 8, 10, 11}};
// Per face case: up to two segments (from face edge, to face edge); -1 ends.
constexpr int kSegments[16][4] = {{-1, -1, -1, -1}, {0, 3, -1, -1}, {1, 0, -1, -1}, {1, 3, -1, -1},
                                  {2, 1, -1, -1},   {2, 1, 0, 3},   {2, 0, -1, -1}, {2, 3, -1, -1},
                                  {3, 2, -1, -1},   {0, 2, -1, -1}, {1, 0, 3, 2},   {1, 2, -1, -1},
                                  {3, 1, -1, -1},   {0, 1, -1, -1}, {3, 0, -1, -1}, {-1, -1, -1, -1}};

}  // namespace

boost::shared_ptr<MyMesh> levelset_t::extract_surface(double iso) const {
    LEVELSET_LOG("extracting " << iso << "-isosurface");
    boost::shared_ptr<MyMesh> mesh = boost::make_shared<MyMesh>();
    std::unordered_set<edge_t, hash_t> keys(10);
    auto node = [&](const cell_t& c) { return origin + grid_spacing * v3(c[0], c[1], c[2]); };

    for (const auto& entry : grid) {
        const cell_t& c = entry.first;
        double t[8];
        bool usable = true;
        int above = 0;
        for (int k = 0; k < 8; ++k) {
            const double* v = grid.value_or_null(c + corner_offset(k));
            t[k] = v ? *v - iso : std::numeric_limits<double>::infinity();
            usable = usable && std::isfinite(t[k]);
            above += t[k] > 0;
        }
        if (!usable || above == 0 || above == 8) continue;

        VertexHandle on_edge[12];
        for (int e = 0; e < 12; ++e) {
            const int a = kEdges[e][0], b = kEdges[e][1];
            if ((t[b] > 0) == (t[a] > 0)) continue;
            edge_t key{c + corner_offset(a), kEdges[e][2], VertexHandle()};
            const auto found = keys.find(key);
            if (found != keys.end()) {
                on_edge[e] = found->vertex;
                continue;
            }
            const double g = (0 - t[a]) / (t[b] - t[a]);
            const v3 p = g * node(c + corner_offset(b)) + (1 - g) * node(c + corner_offset(a));
            key.vertex = mesh->add_vertex(to_point(p));
            if (mesh->has_vertex_colors()) mesh->set_color(key.vertex, MyMesh::Color(100, 100, 100));
            on_edge[e] = key.vertex;
            keys.insert(key);
        }

        std::vector<std::vector<VertexHandle>> segments;
        for (int f = 0; f < 6; ++f) {
            int fcase = 0;
            for (int k = 0; k < 4; ++k)
                if (t[kFaceCorners[f][k]] > 0) fcase |= 1 << k;
            for (int s = 0; s < 4 && kSegments[fcase][s] >= 0; s += 2)
                segments.push_back({on_edge[kFaceEdges[f][kSegments[fcase][s]]],
                                    on_edge[kFaceEdges[f][kSegments[fcase][s + 1]]]});
        }
        for (std::vector<VertexHandle> loop : join_segments(segments, false, equal<VertexHandle>())) {
            loop.pop_back();
            if (loop.empty()) continue;
            OpenMesh::Vec3d centre(0, 0, 0);
            for (VertexHandle v : loop) centre += mesh->point(v);
            centre /= static_cast<double>(loop.size());
            add_fan(*mesh, loop, mesh->add_vertex(centre), true);
        }
    }

    for (auto ei : mesh->edges())
        if (mesh->is_boundary(ei)) assertion_failed(__func__, __FILE__, __LINE__, "!mesh->is_boundary(ei)");
    LEVELSET_LOG("extracted mesh with " << mesh->n_faces() << " faces.");
    return mesh;
}

MyMesh extract_components_at_depth(const MyMesh& input, int depth) {
    return extract_components_at_depth(MyMesh(input), depth);
}

MyMesh extract_components_at_depth(MyMesh&& mesh, int depth) {
    mesh.request_face_normals();
    mesh.update_face_normals();
    const std::vector<std::vector<FaceHandle>> components = connected_components(mesh);
    for (const auto& component : components)
        if (measure_volume(mesh, component) < 0) reverse_face_orientation(mesh, component);
    mesh.update_face_normals();

    std::vector<FaceHandle> kept;
    {
        // Freed before the result is copied out.
        std::vector<int> face_to_triangle(mesh.n_faces(), -1);
        std::vector<FaceHandle> triangle_to_face;
        triangle_to_face.reserve(mesh.n_faces());
        const abb_tree_t<3, 2> tree = [&] {
            std::vector<triangle_t<3>> triangles;
            triangles.reserve(mesh.n_faces());
            for (FaceHandle f : mesh.faces()) {
                OpenMesh::Vec3d c[3];
                face_corners(mesh, f, c);
                const int i = static_cast<int>(triangles.size());
                triangles.emplace_back(to_vec(c[0]), to_vec(c[1]), to_vec(c[2]));
                face_to_triangle[static_cast<std::size_t>(f.idx())] = i;
                triangle_to_face.push_back(f);
            }
            return abb_tree_t<3, 2>(triangles);
        }();
        std::vector<ray_intersection_result_t<3>> hits;
        for (const auto& component : components) {
            if (component.empty()) continue;
            // A face without area has no ray of its own.
            FaceHandle from = component.front();
            for (FaceHandle f : component)
                if (mesh.normal(f).sqrnorm() > 0.5) {
                    from = f;
                    break;
                }
            if (face_depth(mesh, from, tree, hits, face_to_triangle, triangle_to_face) == depth)
                kept.insert(kept.end(), component.begin(), component.end());
        }
    }
    return extract_faces(mesh, kept);
}

}  // namespace corvel
