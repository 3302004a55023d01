// The triangle tree beside CGAL's AABB_tree on the same triangles: 1 M
// random triangles, a scanned mesh (bunny00.off from CGAL's data archive,
// read at run time) and its subdivision to over 1 M triangles. Build time
// and memory are measured in a child process each (fresh heap); queries run
// the same batch through both trees. Every case reports the time of our tree
// as its own, CGAL's time beside it and their ratio (ours / CGAL).
//
// CGAL's tree refers to the caller's triangles, so ours is built over them
// too (abb_over); the build case also gives the tree that keeps its own
// copy (copy_ms, copy_MiB).
//
// CGAL compiles slowly, so this is included by the one benchmark unit that
// includes CGAL, not compiled on its own.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"

namespace abb_vs_cgal {

using v3 = corvel::vec_t<3, double>;
using Tri = corvel::triangle_t<3>;
using Tree = corvel::abb_tree_t<3, 2>;

using K = CGAL::Simple_cartesian<double>;
using CTri = K::Triangle_3;
using CIt = std::vector<CTri>::const_iterator;
using CPrimitive = CGAL::AABB_triangle_primitive<K, CIt>;
using CTree = CGAL::AABB_tree<CGAL::AABB_traits<K, CPrimitive>>;

using Clock = std::chrono::steady_clock;
// Runs two trees over the same triangles and reports their times and ratio. An input is loaded
// once into a static slot, and the query cases add both trees to it on first need. Each query case
// then draws a fixed batch and passes two closures to one timing routine, which runs them in turn.
// The build case leaves the cached trees alone and constructs new ones in forked children, which
// send time and heap growth back through a pipe. Both trees refer to the slot's vectors, so these
// must not change once the trees exist.
constexpr double kInf = std::numeric_limits<double>::infinity();
double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- inputs ----

std::vector<Tri> random_triangles() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1), e(-0.01, 0.01);
    std::vector<Tri> out;
    out.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
        const v3 c(u(rng), u(rng), u(rng));
        out.emplace_back(c + v3(e(rng), e(rng), e(rng)), c + v3(e(rng), e(rng), e(rng)),
                         c + v3(e(rng), e(rng), e(rng)));
    }
    return out;
}

// CGAL's demo data archive, wherever the package put it.
std::string data_archive() {
    // The first path that exists wins. An empty result travels on as an empty triangle list, which
    // makes the bunny cases report an error and skip.
    for (const char* p : {"/usr/share/doc/libcgal-dev/data.tar.gz", "/usr/share/doc/libcgal-demo/data.tar.gz",
                          "/usr/share/cgal/data.tar.gz"})
        if (std::filesystem::exists(p)) return p;
    return {};
}

// Faces of an OFF file, polygons fanned into triangles; empty on any error.
std::vector<Tri> read_off(const std::string& path) {
    std::ifstream in(path);
    std::string magic;
    size_t nv = 0, nf = 0, ne = 0;
    // The edge count ne is read to step past it and is not used again.
    if (!(in >> magic >> nv >> nf >> ne) || magic != "OFF") return {};
    std::vector<v3> points(nv);
    for (auto& p : points)
        if (!(in >> p[0] >> p[1] >> p[2])) return {};
    std::vector<Tri> out;
    for (size_t f = 0; f < nf; ++f) {
        size_t n = 0;
        // Fewer than three corners make no triangle, so the whole file is rejected rather than the
        // one face.
        if (!(in >> n) || n < 3) return {};
        std::vector<size_t> ids(n);
        // Checking each index against nv here keeps the lookups below in range.
        for (auto& id : ids)
            if (!(in >> id) || id >= nv) return {};
        // A face of n corners gives n - 2 triangles that share its first corner: for n = 5 they
        // are (0,1,2), (0,2,3) and (0,3,4).
        for (size_t i = 1; i + 1 < n; ++i)
            out.emplace_back(points[ids[0]], points[ids[i]], points[ids[i + 1]]);
    }
    return out;
}

std::vector<Tri> bunny() {
    const std::string archive = data_archive();
    if (archive.empty()) return {};
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/abb-bench-XXXXXX";
    if (!mkdtemp(dir)) return {};
    const std::string cmd = "tar -xzf '" + archive + "' -C '" + dir + "' data/meshes/bunny00.off 2>/dev/null";
    std::vector<Tri> out;
    // A non-zero status from tar leaves the list empty, the same result as a missing archive.
    if (std::system(cmd.c_str()) == 0) out = read_off(std::string(dir) + "/data/meshes/bunny00.off");
    // read_off has already copied the mesh into memory, so the directory can go whether or not
    // unpacking worked.
    std::filesystem::remove_all(dir);
    return out;
}

// Each triangle into four at its edge midpoints.
std::vector<Tri> subdivide(const std::vector<Tri>& in) {
    std::vector<Tri> out;
    out.reserve(in.size() * 4);
    for (const Tri& t : in) {
        // Two triangles that share an edge get exactly the same midpoint whichever way round they
        // list it, since floating-point addition commutes. The finer mesh therefore has no cracks,
        // and the four parts keep the winding of the original.
        const v3 a = (t[0] + t[1]) * 0.5, b = (t[1] + t[2]) * 0.5, c = (t[2] + t[0]) * 0.5;
        out.emplace_back(t[0], a, c);
        out.emplace_back(a, t[1], b);
        out.emplace_back(c, b, t[2]);
        out.emplace_back(a, b, c);
    }
    return out;
}

// tris and ctris hold the same triangles in the same order, one for each library. The trees refer
// to these vectors, so the vectors must not grow or be reassigned afterwards. The trees are
// declared last and so are destroyed first.
struct Input {
    std::string name;
    std::vector<Tri> tris;
    std::vector<CTri> ctris;
    corvel::box_t<3, double> bounds;
    std::unique_ptr<Tree> tree;
    std::unique_ptr<CTree> ctree;
};

K::Point_3 to_cgal(const v3& p) { return K::Point_3(p[0], p[1], p[2]); }

// 0: random, 1: bunny, 2: bunny subdivided twice. Loaded on first use.
Input& input(int which) {
    // The index is not checked and must be 0 to 2, which the registered ranges ensure. Filling
    // slots on demand spares a filtered run the inputs it does not use.
    static std::array<std::unique_ptr<Input>, 3> inputs;
    auto& slot = inputs[which];
    if (!slot) {
        // The slot is set before loading, so a failed load stays as an input without triangles and
        // is not tried again.
        slot = std::make_unique<Input>();
        if (which == 0) {
            slot->name = "random";
            slot->tris = random_triangles();
        } else {
            slot->name = which == 1 ? "bunny" : "bunny-sub";
            slot->tris = bunny();
            // Two rounds turn each triangle into 16; an empty list stays empty.
            if (which == 2) slot->tris = subdivide(subdivide(slot->tris));
        }
        slot->ctris.reserve(slot->tris.size());
        for (const Tri& t : slot->tris) {
            slot->ctris.emplace_back(to_cgal(t[0]), to_cgal(t[1]), to_cgal(t[2]));
            // The box ends up around all corners, and the query cases draw their points inside it.
            slot->bounds.enlarge(t[0]).enlarge(t[1]).enlarge(t[2]);
        }
    }
    return *slot;
}

// The input with both trees built (for the queries).
Input* queried(benchmark::State& state) {
    Input& in = input(static_cast<int>(state.range(0)));
    if (in.tris.empty()) {
        // The null return tells the caller to leave before its timing loop.
        state.SkipWithError("input not available (CGAL's data archive missing?)");
        return nullptr;
    }
    // Both trees are made together, so testing one is enough. Later cases on the same input reuse
    // them.
    if (!in.tree) {
        in.tree = std::make_unique<Tree>(corvel::abb_over, in.tris);
        in.ctree = std::make_unique<CTree>(in.ctris.begin(), in.ctris.end());
        // CGAL would otherwise build at the first query, and that cost would fall into the first
        // timed batch.
        in.ctree->build();
        // Prepares the extra structure CGAL uses for closest-point hints, again before any timing.
        // The build case does not make this call.
        in.ctree->accelerate_distance_queries();
    }
    state.SetLabel(in.name + " " + std::to_string(in.tris.size()));
    return &in;
}

// ---- build and memory, each in its own process ----

struct Measured {
    double seconds = 0;
    double bytes = 0;
};

double heap_in_use() {
    // glibc counts large blocks obtained by mmap in hblkhd, apart from uordblks. Big arrays
    // usually land there, so leaving it out would miss much of a tree.
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

// Runs build() in a forked child; reports its time and the heap it keeps.
template <class Build>
Measured in_child(const Build& build) {
    // The child inherits the loaded triangles through fork, so build() can use them by reference
    // without loading them again.
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The heap inherited from the parent is already in use, so it is subtracted later: 300 MiB
        // before and 420 MiB after count as 120 MiB.
        const double before = heap_in_use();
        const Clock::time_point t0 = Clock::now();
        auto kept = build();
        Measured m;
        // The clock is read before the heap statistics so that gathering them adds no time.
        m.seconds = seconds_since(t0);
        // kept must still be alive here; memory that build() used and released along the way is
        // not counted.
        m.bytes = heap_in_use() - before;
        benchmark::DoNotOptimize(kept);
        if (write(fds[1], &m, sizeof m) != sizeof m) _exit(1);
        // _exit skips static destructors and does not flush stdio buffers copied from the parent,
        // which could otherwise print the same output twice.
        _exit(0);
    }
    // With the parent's write end closed, read returns at once if the child ends without writing;
    // left open, it would wait forever.
    close(fds[1]);
    Measured m;
    // The struct is far smaller than the size up to which pipe writes are atomic, so it arrives
    // whole in one read.
    if (read(fds[0], &m, sizeof m) != sizeof m) m = {};
    close(fds[0]);
    int status = 0;
    // Waiting reaps the child and also keeps the next build from starting while this one is still
    // exiting.
    waitpid(pid, &status, 0);
    return m;
}

// The fastest of the runs counts for each tree: other load on the machine
// only ever adds time.
void BM_VsCgal_Build(benchmark::State& state) {
    // Takes the input without cached trees, since each child constructs its own.
    Input& in = input(static_cast<int>(state.range(0)));
    if (in.tris.empty()) {
        state.SkipWithError("input not available (CGAL's data archive missing?)");
        return;
    }
    state.SetLabel(in.name + " " + std::to_string(in.tris.size()));
    // Infinity lets the first run replace the starting time through std::min.
    Measured ours{kInf, 0}, cgal{kInf, 0}, copy{kInf, 0};
    for (auto _ : state) {
        // Returning the owning pointer keeps the tree alive in the child until its heap has been
        // measured.
        const Measured o = in_child([&] { return std::make_unique<Tree>(corvel::abb_over, in.tris); });
        const Measured k = in_child([&] { return std::make_unique<Tree>(in.tris); });
        const Measured c = in_child([&] {
            auto t = std::make_unique<CTree>(in.ctris.begin(), in.ctris.end());
            t->build();
            return t;
        });
        // Reports the time taken inside the child, so forking, the pipe and the other two builds
        // do not count.
        state.SetIterationTime(o.seconds);
        ours.seconds = std::min(ours.seconds, o.seconds);
        cgal.seconds = std::min(cgal.seconds, c.seconds);
        copy.seconds = std::min(copy.seconds, k.seconds);
        // Memory comes from the last run, unlike the times, which keep the minimum.
        ours.bytes = o.bytes;
        cgal.bytes = c.bytes;
        copy.bytes = k.bytes;
    }
    // CGAL's tree needs the caller's triangles as well. At nine doubles, or 72 bytes, each, a
    // million of them add about 68.7 MiB.
    const double tri_bytes = static_cast<double>(in.ctris.size() * sizeof(CTri));
    state.counters["ours_ms"] = 1e3 * ours.seconds;
    state.counters["cgal_ms"] = 1e3 * cgal.seconds;
    state.counters["time_ratio"] = ours.seconds / cgal.seconds;
    state.counters["ours_MiB"] = ours.bytes / (1 << 20);
    state.counters["cgal_tree_MiB"] = cgal.bytes / (1 << 20);
    state.counters["cgal_tree+tris_MiB"] = (cgal.bytes + tri_bytes) / (1 << 20);
    state.counters["tree_mem_ratio"] = ours.bytes / cgal.bytes;
    state.counters["copy_ms"] = 1e3 * copy.seconds;
    state.counters["copy_MiB"] = copy.bytes / (1 << 20);
    // Our copying tree holds its own triangles, so it is set against CGAL's tree plus triangles;
    // tree_mem_ratio above leaves triangles out on both sides.
    state.counters["copy_mem_ratio"] = copy.bytes / (cgal.bytes + tri_bytes);
}
BENCHMARK(BM_VsCgal_Build)->DenseRange(0, 2)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// ---- queries ----

constexpr int kQueries = 1000;

// The fixed seed gives the same batch each time the library calls a benchmark function again to
// settle its iteration count.
struct Queries {
    std::mt19937 rng{2};
    corvel::box_t<3, double> bounds;
    explicit Queries(const corvel::box_t<3, double>& b) : bounds(b) {}
    double u(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    v3 point() {
        return v3(u(bounds.min[0], bounds.max[0]), u(bounds.min[1], bounds.max[1]),
                  u(bounds.min[2], bounds.max[2]));
    }
    v3 direction() {
        for (;;) {
            const v3 v(u(-1, 1), u(-1, 1), u(-1, 1));
            // Rejects vectors too short to serve well as a normal. The ball of radius 0.1 fills
            // about 0.05 % of the cube, so a second draw is rare. The result is not normalised.
            if (corvel::length(v) > 0.1) return v;
        }
    }
};

// Times a batch through our tree and CGAL's; counts let the reader check
// that both found the same number of things.
template <class Ours, class Cgal>
void compare(benchmark::State& state, Ours&& ours, Cgal&& cgal) {
    double t_ours = 0, t_cgal = 0;
    double n_ours = 0, n_cgal = 0;
    for (auto _ : state) {
        // The two batches alternate within each pass, so a change in machine load tends to affect
        // both.
        Clock::time_point t0 = Clock::now();
        n_ours = static_cast<double>(ours());
        const double o = seconds_since(t0);
        t0 = Clock::now();
        n_cgal = static_cast<double>(cgal());
        t_cgal += seconds_since(t0);
        t_ours += o;
        // Only our time goes to the library; CGAL's appears through the counters.
        state.SetIterationTime(o);
    }
    // This is the mean for a whole batch, not for one query: 5000 us over 1000 segments is 5 us
    // each.
    state.counters["cgal_us"] = 1e6 * t_cgal / state.iterations();
    // A ratio of summed times, so slow passes weigh more than they would in a mean of ratios.
    state.counters["time_ratio"] = t_ours / t_cgal;
    state.counters["found"] = n_ours;
    state.counters["cgal_found"] = n_cgal;
}

void BM_VsCgal_Segment(benchmark::State& state) {
    Input* in = queried(state);
    if (!in) return;
    Queries q(in->bounds);
    std::vector<std::pair<v3, v3>> segs;
    // Drawn ahead of the timing, so that random numbers cost neither side anything and both get
    // the same segments.
    for (int i = 0; i < kQueries; ++i) segs.emplace_back(q.point(), q.point());
    std::vector<corvel::ray_intersection_result_t<3>> hits;
    using CHit = std::optional<CTree::Intersection_and_primitive_id<K::Segment_3>::Type>;
    std::vector<CHit> chits;
    compare(
        state,
        [&] {
            size_t n = 0;
            for (const auto& [a, b] : segs) {
                hits.clear();
                in->tree->ray_intersection(a, b, hits);
                n += hits.size();
            }
            return n;
        },
        [&] {
            size_t n = 0;
            for (const auto& [a, b] : segs) {
                chits.clear();
                // The conversion to CGAL points is inside CGAL's measured time.
                in->ctree->all_intersections(K::Segment_3(to_cgal(a), to_cgal(b)), std::back_inserter(chits));
                n += chits.size();
            }
            return n;
        });
}
BENCHMARK(BM_VsCgal_Segment)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_VsCgal_Nearest(benchmark::State& state) {
    Input* in = queried(state);
    if (!in) return;
    Queries q(in->bounds);
    std::vector<v3> points;
    for (int i = 0; i < kQueries; ++i) points.push_back(q.point());
    compare(
        state,
        [&] {
            size_t n = 0;
            // Infinity sets no distance limit, so with triangles present each point should add one
            // to the count.
            for (const v3& p : points) n += in->tree->closest(p, kInf) != nullptr;
            return n;
        },
        [&] {
            size_t n = 0;
            // The second member is the primitive's id, here an iterator into ctris; a default
            // iterator stands for nothing found.
            for (const v3& p : points)
                n += in->ctree->closest_point_and_primitive(to_cgal(p)).second != CIt();
            return n;
        });
}
BENCHMARK(BM_VsCgal_Nearest)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_VsCgal_Plane(benchmark::State& state) {
    Input* in = queried(state);
    if (!in) return;
    Queries q(in->bounds);
    std::vector<std::pair<v3, v3>> planes;
    // A plane cuts a whole cross-section of the mesh and yields far more results than a segment,
    // so the batch is 100 rather than kQueries.
    for (int i = 0; i < 100; ++i) planes.emplace_back(q.point(), q.direction());
    std::vector<corvel::segment_t<3>> cut;
    using CHit = std::optional<CTree::Intersection_and_primitive_id<K::Plane_3>::Type>;
    std::vector<CHit> chits;
    compare(
        state,
        [&] {
            size_t n = 0;
            for (const auto& [p, normal] : planes) {
                cut.clear();
                in->tree->intersect_plane(p, normal, cut);
                n += cut.size();
            }
            return n;
        },
        [&] {
            size_t n = 0;
            for (const auto& [p, normal] : planes) {
                chits.clear();
                in->ctree->all_intersections(
                    K::Plane_3(to_cgal(p), K::Vector_3(normal[0], normal[1], normal[2])),
                    std::back_inserter(chits));
                n += chits.size();
            }
            return n;
        });
}
BENCHMARK(BM_VsCgal_Plane)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Our box query reports the triangles whose boxes meet the query box; CGAL
// tests each candidate triangle itself against the box, so it finds fewer.
void BM_VsCgal_Box(benchmark::State& state) {
    Input* in = queried(state);
    if (!in) return;
    Queries q(in->bounds);
    // Half the box side is 1 % of the diagonal, which scales the queries to the mesh: bounds of
    // side 1 give r of about 0.017 and boxes about 0.035 wide.
    const double r = 0.01 * corvel::length(in->bounds.sizes());
    std::vector<corvel::box_t<3, double>> boxes;
    for (int i = 0; i < kQueries; ++i) {
        const v3 c = q.point();
        boxes.emplace_back(c - v3(r, r, r), c + v3(r, r, r));
    }
    std::vector<const corvel::abb_leaf_t<3, 2>*> found;
    std::vector<CIt> cfound;
    compare(
        state,
        [&] {
            size_t n = 0;
            for (const auto& b : boxes) {
                found.clear();
                in->tree->intersect_box(b, found);
                n += found.size();
            }
            return n;
        },
        [&] {
            size_t n = 0;
            for (const auto& b : boxes) {
                cfound.clear();
                // Bbox_3 takes the three minima first and then the three maxima.
                in->ctree->all_intersected_primitives(
                    CGAL::Bbox_3(b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]),
                    std::back_inserter(cfound));
                n += cfound.size();
            }
            return n;
        });
}
BENCHMARK(BM_VsCgal_Box)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace abb_vs_cgal
