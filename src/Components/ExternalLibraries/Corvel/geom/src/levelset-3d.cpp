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
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <sstream>
#include <stdexcept>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

// One progress line: the writing statement's source position, then the
// message, in the "C" number format whatever the global locale.
#define LEVELSET_LOG(message)                                                   \
    do {                                                                        \
        std::ostringstream levelset_line;                                       \
        levelset_line.imbue(std::locale::classic());                            \
        levelset_line << __FILE__ << ":" << __LINE__ << " " << message << "\n"; \
        corvel::log_stream() << levelset_line.str() << std::flush;              \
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

// Hands the vector's memory back; assigning {} would only clear it.
template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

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
    grid.for_each_value([&](double value) {
        r.min = std::min(r.min, value);
        r.max = std::max(r.max, value);
    });
    return r;
}

std::ostream& operator<<(std::ostream& out, const Range& r) {
    return out << "(" << r.min << ", " << r.max << ")";
}

std::size_t zeros_of(const band_map& grid) {
    std::size_t n = 0;
    grid.for_each_value([&](double value) { n += value == 0; });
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

namespace {

// Steps shared by the initialisations from a mesh and from bare triangles:
// the band's width, the first line and the check.
void start_initialization(levelset_t& ls, std::size_t faces, bool is_signed, double max_dist) {
    if (max_dist < 0) max_dist = ls.grid_spacing * std::sqrt(3.0) * 1.001;
    ls.max_distance = max_dist;
    LEVELSET_LOG("initializing (" << (is_signed ? "signed" : "unsigned") << ") level set with mesh with "
                                  << faces << " faces, max_distance = " << ls.max_distance);
    if (!(ls.max_distance > std::sqrt(3.0) * ls.grid_spacing))
        assertion_failed("initialize", __FILE__, __LINE__, "max_distance > sqrt(3.0)*grid_spacing");
}

void jitter_origin(levelset_t& ls) {
    boost::mutex::scoped_lock lock(jitter_mutex());
    ls.origin = jitter_position<3>(ls.origin, ls.grid_spacing * std::sqrt(3.0) / 1000, jitter_generator());
}

// The flood fill from one seed point per component, and the last line.
// nearest(p) is the distance to the nearest triangle strictly nearer than
// the band's half-width, or negative; inside(p) the inside test.
template <class Nearest, class Inside>
void flood_band(levelset_t& ls, const Nearest& nearest, const Inside& inside, const std::vector<v3>& seeds,
                std::size_t components, bool is_signed) {
    LEVELSET_LOG("found " << components << " connected components");

    static const cell_t kNeighbours[6] = {cell_t(0, 0, 1),  cell_t(0, 0, -1), cell_t(0, 1, 0),
                                          cell_t(0, -1, 0), cell_t(1, 0, 0),  cell_t(-1, 0, 0)};
    band_map& grid = ls.grid;
    // Stores the cell when it lies in the band.
    auto take = [&](const cell_t& c) {
        const v3 p = ls.origin + ls.grid_spacing * v3(c[0], c[1], c[2]);
        double d = nearest(p);
        if (d < 0) return false;
        if (d == 0) d = kSmallest;
        grid[c] = is_signed && inside(p) ? -d : d;
        return true;
    };
    // Depth first from each seed, the last seed first, trying a cell's
    // neighbours from the last to the first: the order of a stack of cells
    // onto which each stored cell pushes those neighbours not yet stored (a
    // cell stored meanwhile is passed over when it comes up). The path
    // keeps a byte a level, the step that reached the cell and how many
    // neighbours are left to try, where that stack would hold every
    // neighbour pushed and not yet popped.
    constexpr std::uint8_t kRoot = 7;
    std::vector<std::uint8_t> path;
    for (auto seed = seeds.rbegin(); seed != seeds.rend(); ++seed) {
        cell_t c;
        for (int i = 0; i < 3; ++i) {
            const double t = ((*seed)[i] - ls.origin[i]) * ls.inv_grid_spacing + 0.5;
            c[i] = static_cast<int>(t) - (t < 0 ? 1 : 0);
        }
        if (grid.count(c) || !take(c)) continue;
        path.push_back(kRoot << 3 | 6);
        while (!path.empty()) {
            const int step = path.back() >> 3, left = path.back() & 7;
            if (left == 0) {
                path.pop_back();
                if (step != kRoot) c = c - kNeighbours[step];
                continue;
            }
            path.back() = static_cast<std::uint8_t>(step << 3 | (left - 1));
            const cell_t n = c + kNeighbours[left - 1];
            if (grid.count(n) || !take(n)) continue;
            c = n;
            path.push_back(static_cast<std::uint8_t>((left - 1) << 3 | 6));
        }
    }

    LEVELSET_LOG("initialized level set, range " << range_of(grid)
                                                 << ", cell diagonal: " << std::sqrt(3.0) * ls.grid_spacing);
}

}  // namespace

void levelset_t::initialize(MyMesh& mesh, bool is_signed, double max_dist) {
    start_initialization(*this, mesh.n_faces(), is_signed, max_dist);

    // The distances never read the normals: a mesh without any would end
    // without them as it started, so it is spared the requests.
    const bool renormal = is_signed && (mesh.has_face_normals() || mesh.has_vertex_normals());
    if (renormal) {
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
    } release{mesh, renormal};

    jitter_origin(*this);

    // The tree keeps its own copy of the triangles; it reads them from the
    // mesh rather than from a list beside it.
    abb_tree_t<3, 2> tree(std::vector<triangle_t<3>>{});
    {
        struct source {
            const MyMesh* mesh;
            std::vector<FaceHandle> faces;
        } faces{&mesh, {}};
        faces.faces.reserve(mesh.n_faces());
        for (FaceHandle f : mesh.faces()) faces.faces.push_back(f);
        tree.init(
            faces.faces.size(),
            [](const void* context, std::size_t i) {
                const source& from = *static_cast<const source*>(context);
                OpenMesh::Vec3d c[3];
                face_corners(*from.mesh, from.faces[i], c);
                return triangle_t<3>(to_vec(c[0]), to_vec(c[1]), to_vec(c[2]));
            },
            &faces);
    }

    const std::vector<std::vector<FaceHandle>> components = connected_components(mesh);
    std::vector<v3> seeds;
    for (const auto& component : components)
        if (!component.empty())
            seeds.push_back(
                to_vec(mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(component.front())))));
    flood_band(
        *this,
        [&](const v3& p) {
            const abb_leaf_t<3, 2>* leaf = tree.closest(p, max_distance);
            return leaf ? length(p - closest_point_on_triangle(p, tree.primitive(*leaf))) : -1.0;
        },
        [&](const v3& p) { return tree.is_inside(p); }, seeds, components.size(), is_signed);
}

void levelset_t::offset(double delta, bool interface_seeds) {
    if (delta == 0) return;
    cell_set inside(10), outside(10);
    if (interface_seeds)
        reinitialize_interface(0, inside, outside, false);
    else
        find_interface(0, inside, outside);
    if (delta < 0) {
        inside = cell_set();
        march<1>(std::move(outside), max_distance - delta);
    } else {
        outside = cell_set();
        march<-1>(std::move(inside), -delta - max_distance);
    }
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
    double* around[6];
    grid.values_around(c, around);
    v3 a;
    for (int k = 0; k < 3; ++k) {
        const double* lo = around[2 * k];
        const double* hi = around[2 * k + 1];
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
void levelset_t::march(cell_set seeds, double stop_distance) {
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
    // From here the seeds are only looked up: a bit per cell id holds them in
    // a fraction of the set's memory.
    std::vector<bool> is_seed(grid.id_limit(), false);
    for (const cell_t& s : seeds) is_seed[grid.find(s).id()] = true;
    seeds = cell_set();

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
                if (stored && it.id() < is_seed.size() && is_seed[it.id()]) continue;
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

template void levelset_t::march<1>(cell_set, double);
template void levelset_t::march<-1>(cell_set, double);
template double levelset_t::stepped_value<1>(const cell_t&) const;
template double levelset_t::stepped_value<-1>(const cell_t&) const;
template v3 levelset_t::directed_closest<1>(const cell_t&) const;
template v3 levelset_t::directed_closest<-1>(const cell_t&) const;

void levelset_t::discard_far_field(double iso) {
    // What stays, and its order, does not depend on the order of erasure.
    std::vector<cell_t> far;
    grid.for_each_cell([&](const cell_t& cell, double value) {
        if (!(std::fabs(value - iso) > max_distance)) return;
        const bool above = value - iso > 0;
        double* around[27];
        grid.values_in_box(cell - cell_t(1, 1, 1), 3, around);
        bool next_to_crossing = false;
        for (const double* n : around) next_to_crossing = next_to_crossing || (n && (*n - iso > 0) != above);
        if (!next_to_crossing) far.push_back(cell);
    });
    for (const cell_t& c : far) grid.erase(c);
    LEVELSET_LOG("discarded far field around " << iso << ", distance " << max_distance << ": removed "
                                               << far.size() << ", keeping " << grid.size());
}

void levelset_t::add_to_distance_field(double delta) {
    grid.for_each_value([&](double& value) { value += delta; });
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

namespace {

// Crossing vertices by grid edge (lower corner cell, axis): open addressing
// over flat records, sized up front for the edges that can cross so that it
// ends at most four fifths full (any table size, not a power of two).
class crossing_table {
public:
    explicit crossing_table(std::size_t expected) { slots_.assign(expected / 4 * 5 + 64, slot{}); }
    // The vertex of the edge, or -1; with insert_vertex >= 0 an absent edge
    // gets that vertex.
    int find_or_add(const cell_t& c, int axis, int insert_vertex) {
        if ((size_ + 1) * 5 > slots_.size() * 4) grow();
        const std::size_t n = slots_.size();
        for (std::size_t i = position(c, axis, n);; i = i + 1 == n ? 0 : i + 1) {
            slot& s = slots_[i];
            if (s.tag == kEmpty) {
                if (insert_vertex < 0) return -1;
                if (static_cast<std::uint32_t>(insert_vertex) >= (1u << 30))
                    throw std::length_error("iso-surface: too many vertices");
                s = slot{c[0], c[1], c[2],
                         static_cast<std::uint32_t>(axis) << 30 | static_cast<std::uint32_t>(insert_vertex)};
                ++size_;
                return insert_vertex;
            }
            if (s.x == c[0] && s.y == c[1] && s.z == c[2] && static_cast<int>(s.tag >> 30) == axis)
                return static_cast<int>(s.tag & 0x3fffffffu);
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    struct slot {
        int x = 0, y = 0, z = 0;
        std::uint32_t tag = kEmpty;  // axis in the top two bits, then the vertex
    };
    // A slot in [0, n) from the hash's top 32 bits, scaled rather than masked.
    static std::size_t position(const cell_t& c, int axis, std::size_t n) {
        std::uint64_t h = static_cast<std::uint32_t>(c[0]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(c[1]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(c[2]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(axis);
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>((static_cast<unsigned __int128>(h >> 32) * n) >> 32);
    }
    void grow() {
        std::vector<slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t n = slots_.size();
        for (const slot& s : old) {
            if (s.tag == kEmpty) continue;
            std::size_t i = position(cell_t(s.x, s.y, s.z), static_cast<int>(s.tag >> 30), n);
            while (slots_[i].tag != kEmpty) i = i + 1 == n ? 0 : i + 1;
            slots_[i] = s;
        }
    }
    std::vector<slot> slots_;
    std::size_t size_ = 0;
};

// join_segments(segments, false, equal) for the two-point segments of one
// cube, into closed loops whose last point repeats the first.
struct cube_loops {
    int count = 0;
    int start[12], size[12];
    int points[12 * 14];
};

void join_cube_segments(const int (*segments)[2], int n, cube_loops& out) {
    bool free[12];
    std::fill(free, free + n, true);
    out.count = 0;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        if (!free[i]) continue;
        free[i] = false;
        // Room on both sides: at most n - 1 joins.
        int line[40];
        int lo = 14, hi = 16;
        line[14] = segments[i][0];
        line[15] = segments[i][1];
        for (bool joined = true; joined;) {
            joined = false;
            for (int j = i + 1; j < n && !joined; ++j) {
                if (!free[j]) continue;
                if (line[hi - 1] == segments[j][0])
                    line[hi++] = segments[j][1];
                else if (line[lo] == segments[j][1])
                    line[--lo] = segments[j][0];
                else
                    continue;
                free[j] = false;
                joined = true;
            }
        }
        out.start[out.count] = used;
        out.size[out.count] = hi - lo;
        ++out.count;
        for (int k = lo; k < hi; ++k) out.points[used++] = line[k];
    }
}

// The cube's face segments between the crossing vertices of its edges, face
// by face; returns their count.
int cube_segments(const double t[8], const int on_edge[12], int (*segments)[2]) {
    int n = 0;
    for (int f = 0; f < 6; ++f) {
        int fcase = 0;
        for (int k = 0; k < 4; ++k)
            if (t[kFaceCorners[f][k]] > 0) fcase |= 1 << k;
        for (int s = 0; s < 4 && kSegments[fcase][s] >= 0; s += 2, ++n) {
            segments[n][0] = on_edge[kFaceEdges[f][kSegments[fcase][s]]];
            segments[n][1] = on_edge[kFaceEdges[f][kSegments[fcase][s + 1]]];
        }
    }
    return n;
}

// Per corner sign pattern (bit k: corner k above): the fan centres and fan
// triangles a cube adds, so the arrays can be sized exactly beforehand.
struct cube_yield {
    int centres = 0, triangles = 0;
};

const std::array<cube_yield, 256>& cube_yields() {
    static const std::array<cube_yield, 256> yields = [] {
        std::array<cube_yield, 256> out{};
        for (int pattern = 0; pattern < 256; ++pattern) {
            double t[8];
            for (int k = 0; k < 8; ++k) t[k] = pattern >> k & 1 ? 1.0 : -1.0;
            int on_edge[12];
            for (int e = 0; e < 12; ++e) on_edge[e] = (t[kEdges[e][0]] > 0) != (t[kEdges[e][1]] > 0) ? e : -1;
            int segments[12][2];
            cube_loops loops;
            join_cube_segments(segments, cube_segments(t, on_edge, segments), loops);
            for (int l = 0; l < loops.count; ++l) {
                if (loops.size[l] - 1 <= 0) continue;
                ++out[static_cast<std::size_t>(pattern)].centres;
                out[static_cast<std::size_t>(pattern)].triangles += loops.size[l] - 1;
            }
        }
        return out;
    }();
    return yields;
}
}  // namespace

iso_surface levelset_t::extract_triangles(double iso) const {
    LEVELSET_LOG("extracting " << iso << "-isosurface");
    iso_surface out;
    auto node = [&](const cell_t& c) { return origin + grid_spacing * v3(c[0], c[1], c[2]); };

    // Grid edges whose ends are stored on both sides of the level bound the
    // crossings, and so the table and the arrays.
    // The fans each cube adds follow from its corner signs alone.
    const std::array<cube_yield, 256>& yields = cube_yields();
    std::size_t edges = 0, centres = 0, fan_triangles = 0;
    grid.for_each_cell([&](const cell_t& c, double value) {
        double* corner[8];
        grid.values_in_box(c, 2, corner);
        for (int k : {1, 2, 4}) edges += corner[k] && (*corner[k] - iso > 0) != (value - iso > 0);
        int pattern = 0;
        for (int k = 0; k < 8; ++k) {
            const double tk = corner[k] ? *corner[k] - iso : std::numeric_limits<double>::infinity();
            if (!std::isfinite(tk)) return;
            pattern |= (tk > 0) << k;
        }
        centres += static_cast<std::size_t>(yields[static_cast<std::size_t>(pattern)].centres);
        fan_triangles += static_cast<std::size_t>(yields[static_cast<std::size_t>(pattern)].triangles);
    });
    crossing_table crossings(edges);
    out.points.reserve(edges + centres);
    out.triangles.reserve(fan_triangles);

    for (const auto& entry : grid) {
        const cell_t& c = entry.first;
        double t[8];
        bool usable = true;
        int above = 0;
        double* stored[8];
        grid.values_in_box(c, 2, stored);
        for (int k = 0; k < 8; ++k) {
            const double* v = stored[k];
            t[k] = v ? *v - iso : std::numeric_limits<double>::infinity();
            usable = usable && std::isfinite(t[k]);
            above += t[k] > 0;
        }
        if (!usable || above == 0 || above == 8) continue;

        int on_edge[12];
        for (int e = 0; e < 12; ++e) {
            on_edge[e] = -1;
            const int a = kEdges[e][0], b = kEdges[e][1];
            if ((t[b] > 0) == (t[a] > 0)) continue;
            const cell_t corner = c + corner_offset(a);
            const int fresh = static_cast<int>(out.points.size());
            on_edge[e] = crossings.find_or_add(corner, kEdges[e][2], fresh);
            if (on_edge[e] != fresh) continue;
            const double g = (0 - t[a]) / (t[b] - t[a]);
            const v3 p = g * node(c + corner_offset(b)) + (1 - g) * node(corner);
            // A new mesh keeps no vertex colours, so none is set.
            out.points.push_back(to_point(p));
        }

        int segments[12][2];
        const int n = cube_segments(t, on_edge, segments);
        cube_loops loops;
        join_cube_segments(segments, n, loops);
        for (int l = 0; l < loops.count; ++l) {
            const int* loop = loops.points + loops.start[l];
            const int size = loops.size[l] - 1;  // the last point repeats the first
            if (size <= 0) continue;
            OpenMesh::Vec3d centre(0, 0, 0);
            for (int i = 0; i < size; ++i) centre += out.points[static_cast<std::size_t>(loop[i])];
            centre /= static_cast<double>(size);
            const int middle = static_cast<int>(out.points.size());
            out.points.push_back(centre);
            for (int i = 0; i < size; ++i)
                out.triangles.push_back({middle, loop[(i + size - 1) % size], loop[i]});
        }
    }
    return out;
}

namespace {

// The mesh of the surface, fan by fan as the extraction adds them, without
// the closing check; a surface passed as points hands them back once they
// are in the mesh.
void build_surface_mesh(const iso_surface& surface, MyMesh* mesh,
                        std::vector<OpenMesh::Vec3d>* points = nullptr) {
    mesh->reserve(surface.points.size(), surface.triangles.size() * 3 / 2, surface.triangles.size());
    for (const OpenMesh::Vec3d& p : surface.points) mesh->add_vertex(p);
    if (points) {
        release(*points);
#ifdef __GLIBC__
        // Their pages, amid the heap, would stay until trimmed.
        malloc_trim(0);
#endif
    }
    std::vector<VertexHandle> loop;
    for (std::size_t i = 0; i < surface.triangles.size();) {
        const int centre = surface.triangles[i][0];
        loop.clear();
        for (; i < surface.triangles.size() && surface.triangles[i][0] == centre; ++i)
            loop.emplace_back(surface.triangles[i][2]);
        add_fan(*mesh, loop, VertexHandle(centre), true);
    }
}

boost::shared_ptr<MyMesh> build_surface_mesh(const iso_surface& surface) {
    boost::shared_ptr<MyMesh> mesh = boost::make_shared<MyMesh>();
    build_surface_mesh(surface, mesh.get());
    return mesh;
}

void check_closed(const MyMesh& mesh) {
    for (auto ei : mesh.edges())
        if (mesh.is_boundary(ei))
            assertion_failed("extract_surface", __FILE__, __LINE__, "!mesh->is_boundary(ei)");
}

}  // namespace

boost::shared_ptr<MyMesh> surface_mesh(const iso_surface& surface) {
    boost::shared_ptr<MyMesh> mesh = build_surface_mesh(surface);
    check_closed(*mesh);
    LEVELSET_LOG("extracted mesh with " << mesh->n_faces() << " faces.");
    return mesh;
}

void closed_surface_mesh(iso_surface&& surface, MyMesh& mesh) {
    mesh.clear();
    build_surface_mesh(surface, &mesh, &surface.points);
    LEVELSET_LOG("extracted mesh with " << mesh.n_faces() << " faces.");
}

boost::shared_ptr<MyMesh> levelset_t::extract_surface(double iso) const {
    return surface_mesh(extract_triangles(iso));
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

namespace {

using tri_t = std::array<int, 3>;

}  // namespace

// Every vertex that has triangles has them in one closed fan, and no
// directed edge repeats: then the fans make a mesh with no boundary whose
// edge-joined components are its vertex-joined ones, whatever the order in
// which the faces go in.
bool closed_manifold(const iso_surface& s) {
    const std::size_t nv = s.points.size();
    std::vector<std::uint32_t> first(nv + 1, 0);
    for (const tri_t& t : s.triangles)
        for (int v : t) {
            if (v < 0 || static_cast<std::size_t>(v) >= nv) return false;
            ++first[static_cast<std::size_t>(v) + 1];
        }
    for (std::size_t v = 0; v < nv; ++v) first[v + 1] += first[v];
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    std::vector<std::uint32_t> around(s.triangles.size() * 3);
    for (std::size_t i = 0; i < s.triangles.size(); ++i)
        for (int v : s.triangles[i])
            around[fill[static_cast<std::size_t>(v)]++] = static_cast<std::uint32_t>(i);
    release(fill);

    std::vector<std::pair<int, int>> link;  // (x, y) of each triangle (v, x, y)
    for (std::size_t v = 0; v < nv; ++v) {
        link.clear();
        for (std::uint32_t k = first[v]; k < first[v + 1]; ++k) {
            const tri_t& t = s.triangles[around[k]];
            const int at = t[0] == static_cast<int>(v) ? 0 : t[1] == static_cast<int>(v) ? 1 : 2;
            const int x = t[(at + 1) % 3], y = t[(at + 2) % 3];
            if (x == y || x == static_cast<int>(v) || y == static_cast<int>(v)) return false;
            link.emplace_back(x, y);
        }
        if (link.empty()) continue;
        // One cycle through every link edge, each source once.
        int at = link[0].first;
        for (std::size_t step = 0; step < link.size(); ++step) {
            std::size_t found = link.size();
            for (std::size_t j = 0; j < link.size(); ++j)
                if (link[j].first == at) {
                    if (found != link.size()) return false;
                    found = j;
                }
            if (found == link.size()) return false;
            at = link[found].second;
            if ((at == link[0].first) != (step + 1 == link.size())) return false;
        }
    }
    return true;
}

namespace {

int find_root(std::vector<int>& parent, int v) {
    while (parent[static_cast<std::size_t>(v)] != v) {
        parent[static_cast<std::size_t>(v)] =
            parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(v)])];
        v = parent[static_cast<std::size_t>(v)];
    }
    return v;
}

// A union-find forest over the points joining each triangle's corners, each
// root the smallest point of its tree; find_root reads it.
std::vector<int> corner_forest(const iso_surface& s) {
    std::vector<int> parent(s.points.size());
    for (std::size_t v = 0; v < parent.size(); ++v) parent[v] = static_cast<int>(v);
    for (const tri_t& t : s.triangles)
        for (int k = 1; k < 3; ++k) {
            const int x = find_root(parent, t[0]), y = find_root(parent, t[k]);
            if (x != y) parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
        }
    return parent;
}

// The corners of triangle i in its face order, reversed when flipped.
std::array<OpenMesh::Vec3d, 3> corners_of(const iso_surface& s, std::size_t i, bool flipped) {
    const tri_t& t = s.triangles[i];
    const auto p = [&](int v) { return s.points[static_cast<std::size_t>(v)]; };
    return flipped ? std::array<OpenMesh::Vec3d, 3>{p(t[2]), p(t[1]), p(t[0])}
                   : std::array<OpenMesh::Vec3d, 3>{p(t[0]), p(t[1]), p(t[2])};
}

// The face normal the mesh computes for a face with these corners.
OpenMesh::Vec3d mesh_normal(const std::array<OpenMesh::Vec3d, 3>& c) {
    MyMesh one;
    const VertexHandle a = one.add_vertex(c[0]), b = one.add_vertex(c[1]), d = one.add_vertex(c[2]);
    const FaceHandle f = one.add_face(a, b, d);
    if (!f.is_valid()) return OpenMesh::Vec3d(0, 0, 0);
    one.request_face_normals();
    one.update_face_normals();
    return one.normal(f);
}

// Whether the segment can meet the box, with a slack far wider than the
// box tree's own test, so that every triangle the tree would test passes.
bool may_meet(const v3& from, const v3& to, const v3& lo, const v3& hi) {
    double scale = 0;
    for (int i = 0; i < 3; ++i)
        scale = std::max({scale, std::fabs(from[i]), std::fabs(to[i]), std::fabs(lo[i]), std::fabs(hi[i])});
    const double pad = 1e-6 * scale;
    double tmin = 0, tmax = 1;
    for (int i = 0; i < 3; ++i) {
        const double a = lo[i] - pad, b = hi[i] + pad, d = to[i] - from[i];
        if (std::fabs(d) <= 1e-12 * scale) {
            if (from[i] < a || from[i] > b) return false;
            continue;
        }
        double t0 = (a - from[i]) / d, t1 = (b - from[i]) / d;
        if (t0 > t1) std::swap(t0, t1);
        tmin = std::max(tmin, t0 - 1e-6);
        tmax = std::min(tmax, t1 + 1e-6);
        if (tmin > tmax) return false;
    }
    return true;
}

// The depth of the component as face_depth finds it with its first ray, or
// nullopt where that ray is not clean or ties make the order of hits matter
// (face_depth would cast again).
std::optional<int> first_ray_depth(const iso_surface& s, const std::vector<char>& flipped, std::size_t face,
                                   const OpenMesh::Vec3d& normal, double reach) {
    const auto c = corners_of(s, face, flipped[face]);
    const v3 a = to_vec(c[0]), b = to_vec(c[1]), d = to_vec(c[2]);
    const double third = 0.3333333333333333;
    const v3 start = a * third + b * third + d * third;
    const v3 end = start + reach * to_vec(normal);

    std::vector<triangle_t<3>> near;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < s.triangles.size(); ++i) {
        const auto q = corners_of(s, i, flipped[i]);
        v3 lo = to_vec(q[0]), hi = lo;
        for (int k = 1; k < 3; ++k)
            for (int j = 0; j < 3; ++j) {
                lo[j] = std::min(lo[j], q[k][j]);
                hi[j] = std::max(hi[j], q[k][j]);
            }
        if (!may_meet(start, end, lo, hi)) continue;
        near.emplace_back(to_vec(q[0]), to_vec(q[1]), to_vec(q[2]));
        which.push_back(i);
    }
    const abb_tree_t<3, 2> tree(near);
    std::vector<ray_intersection_result_t<3>> hits;
    tree.ray_intersection(start, end, hits);
    std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.t < y.t; });
    auto face_of = [&](const ray_intersection_result_t<3>& hit) {
        return which[static_cast<std::size_t>(hit.leaf->index)];
    };
    auto share_edge = [&](std::size_t f, std::size_t g) {
        int shared = 0;
        for (int u : s.triangles[f])
            for (int w : s.triangles[g]) shared += u == w;
        return shared >= 2;
    };
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i + 1 < hits.size() && hits[i + 1].t == hits[i].t) return std::nullopt;
        if (i + 1 == hits.size() || face_of(hits[i]) == face) continue;
        if (hits[i].grazing) return std::nullopt;
        for (std::size_t k = i + 1; k < hits.size() && std::fabs(hits[k].t - hits[i].t) <= 1e-10; ++k)
            if (share_edge(face_of(hits[i]), face_of(hits[k])) && hits[k].back_facing == hits[i].back_facing)
                return std::nullopt;
    }
    int depth = 0;
    for (const auto& hit : hits)
        if (face_of(hit) != face) depth += hit.back_facing ? -1 : 1;
    return depth;
}

// The components, their orientation and their depths as
// extract_components_at_depth finds them on the surface's mesh, and the
// kept ones as triangles in face order in kept; false where only that
// mesh can tell. Once true is sure, s gives up its triangles.
bool shells_at_depth(iso_surface& s, int depth, iso_surface& kept) {
    const std::size_t nt = s.triangles.size();
    std::vector<int> parent = corner_forest(s);
    // Components in the order of their smallest face, faces in order.
    std::vector<int> label(s.points.size(), -1);
    std::vector<std::uint32_t> component_of(nt);
    std::vector<std::uint32_t> sizes;
    for (std::size_t i = 0; i < nt; ++i) {
        int& l = label[static_cast<std::size_t>(find_root(parent, s.triangles[i][0]))];
        if (l < 0) {
            l = static_cast<int>(sizes.size());
            sizes.push_back(0);
        }
        component_of[i] = static_cast<std::uint32_t>(l);
        ++sizes[static_cast<std::size_t>(l)];
    }
    release(parent);
    release(label);
    const std::size_t nc = sizes.size();
    // Each further component costs a pass over all triangles.
    if (nc > 16) return false;
    std::vector<std::vector<std::uint32_t>> components(nc);
    for (std::size_t k = 0; k < nc; ++k) components[k].reserve(sizes[k]);
    for (std::size_t i = 0; i < nt; ++i) components[component_of[i]].push_back(static_cast<std::uint32_t>(i));
    release(component_of);

    // measure_volume's sums, in its order; its check left to it.
    std::vector<char> flipped(nt, 0);
    for (const auto& component : components) {
        OpenMesh::Vec3d c(0, 0, 0);
        for (std::uint32_t f : component) {
            const auto p = corners_of(s, f, false);
            c += p[0] + p[1] + p[2];
        }
        c /= 3.0 * static_cast<double>(nt);
        double volume = 0, area = 0;
        for (std::uint32_t f : component) {
            const auto p = corners_of(s, f, false);
            const OpenMesh::Vec3d n = OpenMesh::cross(p[1] - p[0], p[2] - p[0]);
            volume += OpenMesh::dot(n, p[0] - c) / 6.0;
            area += n.norm() / 2.0;
        }
        if (!(volume <= std::pow(std::sqrt(area / M_PI), 3.) * 4. / 3.)) return false;
        if (volume < 0)
            for (std::uint32_t f : component) flipped[f] = 1;
    }

    box_t<3, double> box;
    for (const tri_t& t : s.triangles)
        for (int v : t) box.enlarge(to_vec(s.points[static_cast<std::size_t>(v)]));
    const double reach = nt == 0 ? 0.0 : length(box.max - box.min);

    std::vector<std::uint32_t> faces;
    for (const auto& component : components) {
        if (component.empty()) continue;
        std::optional<std::size_t> from;
        OpenMesh::Vec3d normal;
        for (std::uint32_t f : component) {
            normal = mesh_normal(corners_of(s, f, flipped[f]));
            if (normal.sqrnorm() > 0.5) {
                from = f;
                break;
            }
        }
        // Without a unit normal face_depth jitters its ray.
        if (!from || !std::isfinite(normal.sqrnorm())) return false;
        const std::optional<int> d = first_ray_depth(s, flipped, *from, normal, reach);
        if (!d) return false;
        if (*d == depth) faces.insert(faces.end(), component.begin(), component.end());
    }
    release(components);

    // extract_faces of the kept faces: vertices in the order of first use.
    std::vector<int> vertex_of(s.points.size(), -1);
    kept.triangles.reserve(faces.size());
    int used = 0;
    for (std::uint32_t f : faces) {
        const tri_t& t = s.triangles[f];
        const tri_t order = flipped[f] ? tri_t{t[2], t[1], t[0]} : t;
        tri_t corners;
        for (int k = 0; k < 3; ++k) {
            int& v = vertex_of[static_cast<std::size_t>(order[k])];
            if (v < 0) v = used++;
            corners[static_cast<std::size_t>(k)] = v;
        }
        kept.triangles.push_back(corners);
    }
    release(faces);
    release(flipped);
    release(s.triangles);
    // Sized once: growing it would hold two copies at the peak.
    kept.points.resize(static_cast<std::size_t>(used));
    for (std::size_t v = 0; v < vertex_of.size(); ++v)
        if (vertex_of[v] >= 0) kept.points[static_cast<std::size_t>(vertex_of[v])] = s.points[v];
    return true;
}

// The triangles of a mesh in face order, its vertices by index.
iso_surface triangles_of(const MyMesh& mesh) {
    iso_surface out;
    out.points.reserve(mesh.n_vertices());
    for (int v = 0; v < static_cast<int>(mesh.n_vertices()); ++v)
        out.points.push_back(mesh.point(VertexHandle(v)));
    out.triangles.reserve(mesh.n_faces());
    for (FaceHandle f : mesh.faces()) {
        tri_t t{};
        int k = 0;
        for (VertexHandle v : mesh.fv_range(f))
            if (k < 3) t[static_cast<std::size_t>(k++)] = v.idx();
        out.triangles.push_back(t);
    }
    return out;
}

}  // namespace

MyMesh mesh_of_triangles(const iso_surface& triangles) {
    MyMesh mesh;
    mesh.reserve(triangles.points.size(), triangles.triangles.size() * 3 / 2, triangles.triangles.size());
    for (const OpenMesh::Vec3d& p : triangles.points) mesh.add_vertex(p);
    std::vector<VertexHandle> corners(3);
    for (const tri_t& t : triangles.triangles) {
        for (int k = 0; k < 3; ++k)
            corners[static_cast<std::size_t>(k)] = VertexHandle(t[static_cast<std::size_t>(k)]);
        mesh.add_face(corners);
    }
    return mesh;
}

iso_surface extract_shells_at_depth(iso_surface&& surface, int depth) {
    iso_surface kept;
    if (closed_manifold(surface)) {
        LEVELSET_LOG("extracted mesh with " << surface.triangles.size() << " faces.");
        if (shells_at_depth(surface, depth, kept)) {
            surface = iso_surface();
            return kept;
        }
        boost::shared_ptr<MyMesh> mesh = build_surface_mesh(surface);
        surface = iso_surface();
        kept = triangles_of(extract_components_at_depth(std::move(*mesh), depth));
        return kept;
    }
    boost::shared_ptr<MyMesh> mesh = surface_mesh(surface);
    surface = iso_surface();
    kept = triangles_of(extract_components_at_depth(std::move(*mesh), depth));
    return kept;
}

MyMesh extract_components_at_depth(iso_surface&& surface, int depth) {
    return mesh_of_triangles(extract_shells_at_depth(std::move(surface), depth));
}

namespace {

// The box tree's two queries over the shells' triangles, from a tree that
// holds only their indices (up to four a leaf) and float boxes, reading the
// triangles from the shells. The answers are the box tree's: the distance
// is the least over all triangles and the inside test a count over those
// whose exact box the segment meets, neither depending on the visit order.
class shell_tree {
public:
    explicit shell_tree(const iso_surface& shells);
    // The distance to the nearest triangle strictly nearer than
    // max_distance, or -1.
    double nearest(const v3& p, double max_distance) const;
    bool inside(const v3& p) const;

private:
    struct fbox {
        float lo[3], hi[3];
    };
    // An inner node (count 0) has its children next and at first; a leaf
    // holds order_[first, first + count).
    struct node {
        fbox box;
        std::uint32_t first = 0, count = 0;
    };
    static constexpr std::uint32_t kLeafSize = 4;
    static constexpr int kStack = 128;

    triangle_t<3> triangle(std::uint32_t i) const {
        const auto c = corners_of(*shells_, i, false);
        return triangle_t<3>(to_vec(c[0]), to_vec(c[1]), to_vec(c[2]));
    }
    static std::size_t count_nodes(std::size_t n) {
        return n <= kLeafSize ? 1 : 1 + count_nodes(n / 2) + count_nodes(n - n / 2);
    }
    std::uint32_t build(const std::vector<fbox>& boxes, std::uint32_t begin, std::uint32_t end);
    int crossings(const ray_t<3>& ray, bool& ambiguous) const;

    const iso_surface* shells_;
    std::vector<std::uint32_t> order_;
    std::vector<node> nodes_;
    box_t<3, double> bounds_;
};

float float_below(double x) {
    const double c = std::min(std::max(x, -static_cast<double>(FLT_MAX)), static_cast<double>(FLT_MAX));
    const float f = static_cast<float>(c);
    return static_cast<double>(f) > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float float_above(double x) {
    const double c = std::min(std::max(x, -static_cast<double>(FLT_MAX)), static_cast<double>(FLT_MAX));
    const float f = static_cast<float>(c);
    return static_cast<double>(f) < x ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

box_t<3, double> exact_box(const triangle_t<3>& t) {
    return box_t<3, double>(vmin(vmin(t[0], t[1]), t[2]), vmax(vmax(t[0], t[1]), t[2]));
}

box_t<3, double> wide(const float (&lo)[3], const float (&hi)[3]) {
    return box_t<3, double>(v3(lo[0], lo[1], lo[2]), v3(hi[0], hi[1], hi[2]));
}

shell_tree::shell_tree(const iso_surface& shells) : shells_(&shells) {
    const std::size_t n = shells.triangles.size();
    if (n == 0) return;
    std::vector<fbox> boxes(n);
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::numeric_limits<double>::infinity();
        hi[a] = -std::numeric_limits<double>::infinity();
    }
    for (std::size_t i = 0; i < n; ++i) {
        const box_t<3, double> b = exact_box(triangle(static_cast<std::uint32_t>(i)));
        for (int a = 0; a < 3; ++a) {
            boxes[i].lo[a] = float_below(b.min[a]);
            boxes[i].hi[a] = float_above(b.max[a]);
            lo[a] = std::min(lo[a], b.min[a]);
            hi[a] = std::max(hi[a], b.max[a]);
        }
    }
    bounds_ = box_t<3, double>(v3(lo[0], lo[1], lo[2]), v3(hi[0], hi[1], hi[2]));
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
    nodes_.reserve(count_nodes(n));
    build(boxes, 0, static_cast<std::uint32_t>(n));
}

// Halves the range at the median of the box centres along the axis where
// they spread most.
std::uint32_t shell_tree::build(const std::vector<fbox>& boxes, std::uint32_t begin, std::uint32_t end) {
    const auto at = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    fbox box;
    if (end - begin <= kLeafSize) {
        box = boxes[order_[begin]];
        for (std::uint32_t j = begin + 1; j < end; ++j)
            for (int a = 0; a < 3; ++a) {
                box.lo[a] = std::min(box.lo[a], boxes[order_[j]].lo[a]);
                box.hi[a] = std::max(box.hi[a], boxes[order_[j]].hi[a]);
            }
        nodes_[at].first = begin;
        nodes_[at].count = end - begin;
    } else {
        float clo[3], chi[3];
        for (int a = 0; a < 3; ++a) {
            clo[a] = std::numeric_limits<float>::infinity();
            chi[a] = -std::numeric_limits<float>::infinity();
        }
        for (std::uint32_t j = begin; j < end; ++j)
            for (int a = 0; a < 3; ++a) {
                const float c = boxes[order_[j]].lo[a] + boxes[order_[j]].hi[a];
                clo[a] = std::min(clo[a], c);
                chi[a] = std::max(chi[a], c);
            }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (chi[a] - clo[a] > chi[axis] - clo[axis]) axis = a;
        const std::uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                         [&](std::uint32_t x, std::uint32_t y) {
                             return boxes[x].lo[axis] + boxes[x].hi[axis] <
                                    boxes[y].lo[axis] + boxes[y].hi[axis];
                         });
        build(boxes, begin, mid);
        const std::uint32_t right = build(boxes, mid, end);
        box = nodes_[at + 1].box;
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = std::min(box.lo[a], nodes_[right].box.lo[a]);
            box.hi[a] = std::max(box.hi[a], nodes_[right].box.hi[a]);
        }
        nodes_[at].first = right;
    }
    nodes_[at].box = box;
    return at;
}

// The squared distance from p to the box, 0 inside.
double distance2(const float (&lo)[3], const float (&hi)[3], const v3& p) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        double e = 0;
        if (lo[i] - p[i] > 0)
            e = lo[i] - p[i];
        else if (p[i] - hi[i] > 0)
            e = p[i] - hi[i];
        s += e * e;
    }
    return s;
}

double shell_tree::nearest(const v3& p, double max_distance) const {
    if (nodes_.empty() || bounds_.distance(p) > max_distance) return -1;
    double best = max_distance;
    bool found = false;
    // A bound a little above the best squared distance keeps the rounding
    // of the box distances from pruning a candidate.
    double bound = best * best * (1 + 1e-12);
    struct entry {
        std::uint32_t node;
        double distance2;
    };
    entry stack[kStack];
    int top = 0;
    std::uint32_t at = 0;
    for (;;) {
        const node& nd = nodes_[at];
        if (nd.count) {
            for (std::uint32_t j = nd.first; j < nd.first + nd.count; ++j) {
                const double d2 = sqr_length(p - closest_point_on_triangle(p, triangle(order_[j])));
                if (!(d2 <= bound)) continue;
                const double dist = std::sqrt(d2);
                if (best > dist) {
                    best = dist;
                    found = true;
                    bound = best * best * (1 + 1e-12);
                }
            }
        } else {
            const std::uint32_t child[2] = {at + 1, nd.first};
            const double d0 = distance2(nodes_[child[0]].box.lo, nodes_[child[0]].box.hi, p);
            const double d1 = distance2(nodes_[child[1]].box.lo, nodes_[child[1]].box.hi, p);
            const int first = d0 < d1 ? 0 : 1;
            const double d_first = first ? d1 : d0;
            const double d_second = first ? d0 : d1;
            if (d_second <= bound) stack[top++] = {child[1 - first], d_second};
            if (d_first <= bound) {
                at = child[first];
                continue;
            }
        }
        for (;;) {
            if (top == 0) return found ? best : -1;
            const entry& e = stack[--top];
            if (e.distance2 <= bound) {
                at = e.node;
                break;
            }
        }
    }
}

int shell_tree::crossings(const ray_t<3>& ray, bool& ambiguous) const {
    int count = 0;
    std::uint32_t stack[kStack];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const node& nd = nodes_[stack[--top]];
        if (!abb_ray_meets(ray, wide(nd.box.lo, nd.box.hi))) continue;
        if (nd.count) {
            for (std::uint32_t j = nd.first; j < nd.first + nd.count; ++j) {
                const triangle_t<3> t = triangle(order_[j]);
                if (abb_ray_meets(ray, exact_box(t))) count += abb_crossing(t, ray, ambiguous);
            }
        } else {
            stack[top++] = nd.first;
            stack[top++] = static_cast<std::uint32_t>(&nd - nodes_.data()) + 1;
        }
    }
    return count;
}

bool shell_tree::inside(const v3& p) const {
    if (nodes_.empty()) return false;
    return abb_is_inside(
        bounds_, p,
        [](const void* context, const ray_t<3>& ray, bool& ambiguous) {
            return static_cast<const shell_tree*>(context)->crossings(ray, ambiguous);
        },
        this);
}

}  // namespace

levelset_t::levelset_t(const iso_surface& shells, const double& spacing, bool is_signed, double max_dist)
    : grid(10), origin(0, 0, 0), grid_spacing(spacing), inv_grid_spacing(1.0 / spacing) {
    if (!closed_manifold(shells)) {
        MyMesh mesh = mesh_of_triangles(shells);
        initialize(mesh, is_signed, max_dist);
        return;
    }
    start_initialization(*this, shells.triangles.size(), is_signed, max_dist);
    jitter_origin(*this);
    const shell_tree tree(shells);

    // Closed manifold shells: the faces joined through edges are those
    // joined through vertices. Each seed is the first corner of the
    // component's first face.
    std::vector<int> parent = corner_forest(shells);
    std::vector<char> seen(shells.points.size(), 0);
    std::vector<v3> seeds;
    for (const tri_t& t : shells.triangles) {
        char& s = seen[static_cast<std::size_t>(find_root(parent, t[0]))];
        if (s) continue;
        s = 1;
        seeds.push_back(to_vec(shells.points[static_cast<std::size_t>(t[0])]));
    }
    release(parent);
    release(seen);
    flood_band(
        *this, [&](const v3& p) { return tree.nearest(p, max_distance); },
        [&](const v3& p) { return tree.inside(p); }, seeds, seeds.size(), is_signed);
}

}  // namespace corvel
