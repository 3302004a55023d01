// The plans program as a user meets it: run on model files the test writes,
// judged by its exit status, its messages on standard error and the sheets it
// leaves, each of which Ghostscript must render and none of which may hold a
// number that is not finite.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/eps_marks.h"
#include "support/png_picture.h"
#include "support/run_program.h"
#include "support/shapes.h"

namespace plans_test {
namespace {

namespace fs = std::filesystem;

using Outcome = testprog::ProgramRun;
using testprog::slurp;

// Runs program with args, standard output and error caught in files under dir.
Outcome run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
    return testprog::run_program(program, args, dir);
}

// Words of a PostScript file that read as a number that is not finite, or
// spell one ("inf", "-nan", "Infinity").
std::vector<std::string> non_finite_words(const std::string& text) {
    static const std::regex spelled("[-+]?(inf|infinity|nan)(\\(.*\\))?", std::regex::icase);
    std::vector<std::string> found;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        if (std::regex_match(w, spelled) || (end != w.c_str() && *end == '\0' && !std::isfinite(v)))
            found.push_back(w);
    }
    return found;
}

// The sheets in dir, sheet-0.eps upward.
std::vector<fs::path> sheets_in(const fs::path& dir) {
    std::vector<fs::path> found;
    for (int n = 0; fs::exists(dir / ("sheet-" + std::to_string(n) + ".eps")); ++n)
        found.push_back(dir / ("sheet-" + std::to_string(n) + ".eps"));
    return found;
}

using shapes::Mesh;

Mesh scaled(Mesh m, double s) {
    for (auto& p : m.vertices)
        for (double& x : p) x *= s;
    return m;
}

// A 3-unit cube with its last two triangles (one face) missing.
Mesh open_box() {
    Mesh m = scaled(shapes::cube(), 3);
    m.triangles.resize(m.triangles.size() - 2);
    return m;
}

Mesh single_face() {
    Mesh m = scaled(shapes::cube(), 3);
    m.triangles.resize(1);
    return m;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A binary STL of the 3-unit cube cut off in its sixth record.
void write_truncated(const fs::path& path) {
    shapes::write_stl(path, scaled(shapes::cube(), 3), true);
    fs::resize_file(path, 84 + 50 * 5 + 20);
}

// A binary STL of the 3-unit cube whose first corner is not a number.
void write_nan_corner(const fs::path& path) {
    shapes::write_stl(path, scaled(shapes::cube(), 3), true);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const float nan = std::nanf("");
    f.seekp(84 + 12);
    f.write(reinterpret_cast<const char*>(&nan), 4);
}

using shapes::gear;

// Two 3-unit blocks 2 units apart along x.
Mesh two_blocks() {
    Mesh m = scaled(shapes::cube(), 3);
    const Mesh other = m;
    const int n = int(m.vertices.size());
    for (const auto& p : other.vertices) m.vertices.push_back({p[0] + 5, p[1], p[2]});
    for (const auto& t : other.triangles) m.triangles.push_back({t[0] + n, t[1] + n, t[2] + n});
    return m;
}

// A box from the origin to (x, y, z).
Mesh block(double x, double y, double z) {
    Mesh m = shapes::cube();
    for (auto& p : m.vertices) p = {p[0] * x, p[1] * y, p[2] * z};
    return m;
}

// m with other moved by (dx, dy, 0) beside it.
Mesh beside(Mesh m, const Mesh& other, double dx, double dy) {
    const int n = int(m.vertices.size());
    for (const auto& p : other.vertices) m.vertices.push_back({p[0] + dx, p[1] + dy, p[2]});
    for (const auto& t : other.triangles) m.triangles.push_back({t[0] + n, t[1] + n, t[2] + n});
    return m;
}

// A 4-unit square cup 3 high whose floor is 0.5 thick and whose walls are
// 0.01 thick: every layer above the floor cuts a ring thinner than the stock
// can cut.
Mesh thin_cup() {
    const double w = 4, t = 0.01, h = 3, f = 0.5;
    const std::array<std::array<double, 2>, 4> outer = {{{0, 0}, {w, 0}, {w, w}, {0, w}}};
    const std::array<std::array<double, 2>, 4> inner = {{{t, t}, {w - t, t}, {w - t, w - t}, {t, w - t}}};
    Mesh m;
    // Rings of four corners: the foot, the rim outside, the rim inside, the floor inside.
    for (const auto& p : outer) m.vertices.push_back({p[0], p[1], 0});
    for (const auto& p : outer) m.vertices.push_back({p[0], p[1], h});
    for (const auto& p : inner) m.vertices.push_back({p[0], p[1], h});
    for (const auto& p : inner) m.vertices.push_back({p[0], p[1], f});
    m.triangles = {{0, 2, 1}, {0, 3, 2}, {12, 13, 14}, {12, 14, 15}};
    for (int k = 0; k < 4; ++k) {
        const int j = (k + 1) % 4;
        for (int ring = 0; ring < 3; ++ring) {
            const int a = 4 * ring, b = 4 * ring + 4;
            m.triangles.push_back({a + k, a + j, b + j});
            m.triangles.push_back({a + k, b + j, b + k});
        }
    }
    return m;
}

// A 3-unit box with a rod 0.008 units across lying beside it: every slice
// across the rod cuts a speck of 6.4e-5 square units.
Mesh box_and_rod() {
    Mesh m = block(3, 3, 3);
    const Mesh rod = block(0.008, 3, 0.008);
    const int n = int(m.vertices.size());
    for (const auto& p : rod.vertices) m.vertices.push_back({4 + p[0], p[1], 1 + p[2]});
    for (const auto& t : rod.triangles) m.triangles.push_back({t[0] + n, t[1] + n, t[2] + n});
    return m;
}

// A UV sphere of radius r whose seam and poles are not shared but computed
// again with cos and sin: closed only up to rounding (about 1e-16 apart).
Mesh rounded_sphere(int slices, int stacks, double r) {
    Mesh m;
    for (int j = 0; j <= stacks; ++j)
        for (int i = 0; i <= slices; ++i) {
            const double theta = M_PI * j / stacks, phi = 2 * M_PI * i / slices;
            m.vertices.push_back({r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                                  r * std::cos(theta)});
        }
    const auto at = [slices](int i, int j) { return j * (slices + 1) + i; };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            if (j > 0) m.triangles.push_back({at(i, j), at(i, j + 1), at(i + 1, j)});
            if (j < stacks - 1) m.triangles.push_back({at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    return m;
}

// A 3 x 3 square without thickness: its two triangles face up, two more face down.
Mesh flat_square() {
    Mesh m;
    m.vertices = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
    m.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    return m;
}

// A 3-unit block with a tab 2 units long and 0.01 thick beyond its far
// side, both 3 tall: a slice across y through the tab cuts a strip 0.01 wide.
Mesh tabbed_block() {
    const std::vector<shapes::Point2> ring = {{0, 0},    {3, 0},   {3, 3},   {1.51, 3},
                                              {1.51, 5}, {1.5, 5}, {1.5, 3}, {0, 3}};
    Mesh m;
    for (double z : {0.0, 3.0})
        for (const auto& p : ring) m.vertices.push_back({p[0], p[1], z});
    const int n = int(ring.size());
    // The top as a fan over the block's corners and the tab's two
    // triangles; the bottom the same, turned over.
    const std::vector<std::array<int, 3>> top = {{0, 1, 2}, {0, 2, 3}, {0, 3, 6},
                                                 {0, 6, 7}, {3, 4, 5}, {3, 5, 6}};
    for (const auto& t : top) {
        m.triangles.push_back({t[0] + n, t[1] + n, t[2] + n});
        m.triangles.push_back({t[0], t[2], t[1]});
    }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        m.triangles.push_back({i, j, j + n});
        m.triangles.push_back({i, j + n, i + n});
    }
    return m;
}

// count blocks 2 x 2 x 1 one above the other with a 1-unit gap between each two.
Mesh stacked_blocks(int count) {
    Mesh m;
    for (int k = 0; k < count; ++k) {
        const Mesh one = block(2, 2, 1);
        const int n = int(m.vertices.size());
        for (const auto& p : one.vertices) m.vertices.push_back({p[0], p[1], p[2] + 2 * k});
        for (const auto& t : one.triangles) m.triangles.push_back({t[0] + n, t[1] + n, t[2] + n});
    }
    return m;
}

// The 3 x 3 square of flat_square with one corner raised a little.
Mesh nearly_flat_square() {
    Mesh m = flat_square();
    m.vertices[2][2] = 2.4e-5;
    return m;
}

// The triangles (polygons as fans) of an OFF file.
Mesh read_off(const fs::path& path) {
    std::ifstream in(path);
    std::string word;
    std::size_t nv = 0, nf = 0, ne = 0;
    in >> word >> nv >> nf >> ne;
    if (word != "OFF") throw std::runtime_error(path.string() + ": not an OFF file");
    Mesh m;
    m.vertices.resize(nv);
    for (auto& p : m.vertices) in >> p[0] >> p[1] >> p[2];
    for (std::size_t f = 0; f < nf && in; ++f) {
        std::size_t k = 0;
        in >> k;
        std::vector<int> c(k);
        for (int& x : c) in >> x;
        for (std::size_t j = 1; j + 1 < k; ++j) m.triangles.push_back({c[0], c[j], c[j + 1]});
    }
    return m;
}

// A mesh of CGAL's data archive (the documentation of libcgal-dev, which
// scripts/install-deps installs), unpacked into dir.
Mesh cgal_mesh(const fs::path& dir, const std::string& name) {
    const std::string member = "data/meshes/" + name;
    const std::string command =
        "tar -xzf /usr/share/doc/libcgal-dev/data.tar.gz -C '" + dir.string() + "' " + member;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot unpack " + member);
    return read_off(dir / member);
}

// The scanned bunny at 0.156 units across (the archive's is one unit), times
// k: "the bunny x 30" is 4.7 units across.
auto bunny(double k) {
    return [k](const fs::path& p) {
        shapes::write_stl(p, scaled(cgal_mesh(p.parent_path(), "bunny00.off"), 0.156 * k), true);
    };
}

auto tetrahedron() {
    return
        [](const fs::path& p) { shapes::write_stl(p, cgal_mesh(p.parent_path(), "tetrahedron.off"), true); };
}

struct Case {
    const char* name;
    std::vector<std::string> args;  // "MODEL" stands for the model's path
    const char* model;              // file name under the case folder; nullptr for none
    std::function<void(const fs::path&)> write;
    std::set<int> statuses;        // the exit statuses that are right
    const char* err;               // a regular expression the standard error must contain
    bool sheets;                   // whether sheets must be written (else none may be)
    const char* out = "";          // a regular expression the standard output must contain
    const char* absent = nullptr;  // words the standard error must not hold (a look-ahead of std::regex
        // recurses once a character: too deep on a long error under the sanitizers)
};

auto stl(Mesh m) {
    return [m](const fs::path& p) { shapes::write_stl(p, m, false); };
}

using shapes::pillars;

// A comb lying in the layers: a spine 1 in deep with teeth 0.2 in wide and
// length long, 0.5 in apart, layers of the default stock thick. Too large
// for the sheet, it is split, and each tooth a cut line crosses is pieces
// of its own.
Mesh comb(int teeth, double length, int layers) {
    return shapes::comb(teeth, 0.5 * teeth, 0.2, length, 0.155 * layers - 0.01);
}

// A strip 2 in wide and 0.3 in thick lying diagonally across a side x side
// square: its box is the square, its layers narrow.
Mesh diagonal_strip(double side) {
    const double w = std::sqrt(2.0);
    return shapes::prism({{0, 0}, {w, 0}, {side, side - w}, {side, side}, {side - w, side}, {0, w}}, 0, 0.3);
}

// A lattice slab: n sticks 1 in wide each way, 2 in apart, woven into a
// 2n x 2n in grid with (n - 1)^2 holes, thickness thick. Made of 0.5-in
// cells, every side shared by two cells or facing out, so it is closed as
// it is and each layer is one part with many holes.
Mesh lattice(int n, double thickness) {
    Mesh m;
    const int cells = 4 * n;
    const auto filled = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < cells && j < cells &&
               (i % 4 == 1 || i % 4 == 2 || j % 4 == 1 || j % 4 == 2);
    };
    // a, b, c, d counter-clockwise seen from outside.
    const auto quad = [&](shapes::Point3 a, shapes::Point3 b, shapes::Point3 c, shapes::Point3 d) {
        const int k = static_cast<int>(m.vertices.size());
        m.vertices.insert(m.vertices.end(), {a, b, c, d});
        m.triangles.push_back({k, k + 1, k + 2});
        m.triangles.push_back({k, k + 2, k + 3});
    };
    const double t = thickness;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            if (!filled(i, j)) continue;
            const double x0 = 0.5 * i, y0 = 0.5 * j, x1 = x0 + 0.5, y1 = y0 + 0.5;
            quad({x0, y0, t}, {x1, y0, t}, {x1, y1, t}, {x0, y1, t});
            quad({x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0});
            if (!filled(i - 1, j)) quad({x0, y0, 0}, {x0, y0, t}, {x0, y1, t}, {x0, y1, 0});
            if (!filled(i + 1, j)) quad({x1, y0, 0}, {x1, y1, 0}, {x1, y1, t}, {x1, y0, t});
            if (!filled(i, j - 1)) quad({x0, y0, 0}, {x1, y0, 0}, {x1, y0, t}, {x0, y0, t});
            if (!filled(i, j + 1)) quad({x0, y1, 0}, {x0, y1, t}, {x1, y1, t}, {x1, y1, 0});
        }
    return m;
}

// n boxes 1 x 1 x 1 in along x woven through n along y, 2 in apart, the
// second 0.3 in higher: 14 x 14 x 1.3 in for n = 7.
Mesh woven_lattice(int n) {
    std::vector<std::array<shapes::Point3, 2>> sticks;
    for (int i = 0; i < n; ++i) {
        sticks.push_back({{{0, 2.0 * i + 0.5, 0}, {2.0 * n, 2.0 * i + 1.5, 1}}});
        sticks.push_back({{{2.0 * i + 0.5, 0, 0.3}, {2.0 * i + 1.5, 2.0 * n, 1.3}}});
    }
    return shapes::boxes(sticks);
}

const Case kCases[] = {
    {"BuiltInTorusIsComplete", {}, nullptr, nullptr, {0}, "^$", true},
    // The defaults space interlocked and radial slices wider than the stock
    // is deep: no slicing error and every part on its sheet. Notches that
    // run through the ring are errors of single parts: listed, and the run
    // ends with status 2, not 0.
    {"InterlockedTorusIsComplete",
     {"--mode", "interlocked"},
     nullptr,
     nullptr,
     {2},
     "\n[0-9]+ errors on [0-9]+ parts\nplans: sheets written, but parts have errors\nplans: [0-9]+ parts? "
     "could "
     "not be notched cleanly: one slice crosses a ring or a hollow of the model twice, which the crossing "
     "modes cannot join; --mode stacked cuts such a model cleanly\n(plans: [0-9]+ parts? could not be notched "
     "cleanly: a slice crosses such a part twice where its outline bends back round a gap [^\n]+\n)?$",
     true},
    {"WaffleIsInterlocked", {"--mode", "waffle", "--slices", "8"}, nullptr, nullptr, {2}, "errors on", true},
    {"RadialTorusIsComplete", {"--mode", "radial"}, nullptr, nullptr, {0, 2}, "", true},
    {"ClosedCubeFitsTheStock",
     {"--slice-depth", "1", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {0},
     "^$",
     true,
     "; 3 slices, 3 parts, 1 sheet\n(.|\n)*\n1 sheet written to "},
    // Two blocks that no slice joins: one line says how many pieces, no
    // list of every part.
    {"ModelThatFallsApartIsSaidInOneLine",
     {"--mode", "interlocked", "MODEL"},
     "pair.stl",
     stl(two_blocks()),
     {0, 2},
     "(^|\n)model will fall apart into 2 pieces that no notch joins: the largest holds [0-9]+ of [0-9]+ "
     "parts, the other piece holds [0-9]+ \\([^\n]+\\)\n",
     true},
    // In stacked mode a piece is loose only when it overlaps no part of the
    // layers above and below; in the crossing modes when no notch joins it.
    {"BlocksApartFallApartStacked",
     {"MODEL"},
     "pair.stl",
     stl(two_blocks()),
     {0},
     "^model will fall apart into 2 pieces that overlap no part of the layer above or below: the largest "
     "holds [0-9]+ of [0-9]+ parts, the other piece holds [0-9]+ \\([^\n]+\\)\n$",
     true},
    {"BlocksApartFallApartRadial",
     {"--mode", "radial", "MODEL"},
     "pair.stl",
     stl(two_blocks()),
     {0, 2},
     "(^|\n)model will fall apart into [0-9]+ pieces that no notch joins: ",
     true},
    {"BlocksApartFallApartSpline",
     {"--mode", "spline", "MODEL"},
     "pair.stl",
     stl(two_blocks()),
     {0, 2},
     "(^|\n)model will fall apart into [0-9]+ pieces that no notch joins: ",
     true},
    // Stacked blocks with an empty band between them: the layers keep their
    // numbers, and the run says where the model falls apart; nothing
    // joins the layers across the band.
    {"BlocksWithAGapFallApartStacked",
     {"MODEL"},
     "gap.stl",
     stl(stacked_blocks(2)),
     {0},
     "^model will fall apart into 2 pieces that overlap no part of the layer above or below: the largest "
     "holds [0-9]+ of 13 parts, the other piece holds [0-9]+ \\([^\n]+\\); an empty band 0\\.93 in high, "
     "1\\.0[0-9]+ in above the foot of layer 1, lies between layers 7 and 8, which nothing joins\n$",
     true,
     "; 13 slices, 13 parts, "},
    {"BlocksWithTwoGapsFallApartStacked",
     {"MODEL"},
     "gaps.stl",
     stl(stacked_blocks(3)),
     {0},
     "^model will fall apart into 3 pieces that overlap no part of the layer above or below: [^\n]+; an "
     "empty band [0-9.]+ in high, [0-9.]+ in above the foot of layer 1, lies between layers [0-9]+ and "
     "[0-9]+, which nothing joins; an empty band [0-9.]+ in high, [0-9.]+ in above the foot of layer 1, "
     "lies between layers [0-9]+ and [0-9]+, which nothing joins\n$",
     true},
    // Layers that rest on the one below hold together, room for a mark or not.
    {"TetrahedronStackedHoldsTogether",
     {"MODEL"},
     "tetra.stl",
     tetrahedron(),
     {0},
     "^(Part [^\n]+: label [^\n]+ left off: [^\n]+\n)*([0-9]+ labels left off for lack of room\n)?$",
     true},
    {"BunnyTimesThirtyStackedHoldsTogether",
     {"MODEL"},
     "bunny.stl",
     bunny(30),
     {0},
     "^(Part [^\n]+: label [^\n]+ left off: [^\n]+\n)*([0-9]+ labels left off for lack of room\n)?$",
     true},
    {"BunnyTimesHundredStackedHoldsTogether",
     {"MODEL"},
     "bunny.stl",
     bunny(100),
     {0},
     "^(Part [^\n]+: label [^\n]+ left off: [^\n]+\n)*([0-9]+ labels left off for lack of room\n)?$",
     true},
    // Each kind of notching error ends the run with its cause and what to
    // change (radial slices too close together that cut their parts in
    // pieces: NotchSliversTest.cpp); the bunny, which has no ring, is not
    // told of one.
    {"InterlockedBunnyIsToldNoRing",
     {"--mode", "interlocked", "MODEL"},
     "bunny.stl",
     bunny(30),
     {2},
     "^(?!(.|\n)*ring or a hollow)(.|\n)*\nplans: [0-9]+ parts? could not be notched cleanly: a slice crosses "
     "such a part twice where its outline bends back",
     true},
    // A part thinner than the stock can cut is named, and the run ends 2.
    {"SliverIsNamed",
     {"--mode", "interlocked", "--slices", "10", "MODEL"},
     "tab.stl",
     stl(tabbed_block()),
     {2},
     "(^|\n)Part Y-[0-9]+ has 1 error:\n  part is thinner than the stock can cut: 0\\.0[0-9]+ in wide "
     "on average, under 0\\.02 in\n(.|\n)*\nplans: [0-9]+ parts? (is|are) thinner than the stock can cut "
     "\\(under 0\\.02 in wide\\)",
     true},
    // A speck at the top or bottom of a round model is counted as one, not
    // told again as a sliver; the splitter leaves no piece thinner than the
    // stock can cut; a lone wall thinner than that is named, with advice in
    // the options of the run's mode, and its width in at most four digits.
    {"SphereCapIsASpeckNotASliver",
     {"MODEL"},
     "sphere.stl",
     stl(scaled(shapes::uv_sphere(32, 16), 5)),
     {0},
     "",
     true,
     "",
     "thinner"},
    {"TorusInPiecesOnSixInchStockHasNoSliver",
     {"--stock", "6x6"},
     nullptr,
     nullptr,
     {0},
     "",
     true,
     "",
     "thinner"},
    {"TorusInPiecesOnFourInchStockHasNoSliver",
     {"--stock", "4x4"},
     nullptr,
     nullptr,
     {0},
     "",
     true,
     "",
     "thinner"},
    // Thin in every layer, a wall is told only the remedy that works
    // (issue 179).
    {"LoneWallIsASliverToldInTheStackedOptions",
     {"MODEL"},
     "wall.stl",
     stl(block(0.01, 3, 3)),
     {2},
     "(^|\n)Part [^ ]+ has 1 error:\n  part is thinner than the stock can cut: 0\\.01 in "
     "wide on average, under 0\\.02 in\n(.|\n)*\nplans: [0-9]+ parts are thinner than the stock can cut "
     "\\(under 0\\.02 in wide\\): the model is that thin through layer after layer \\(a thin wall\\); a "
     "model thicker there cuts whole\n",
     true,
     "",
     "-slice"},
    {"CupWithThinWallsIsToldOnlyTheRemedyThatWorks",
     {"MODEL"},
     "cup.stl",
     stl(thin_cup()),
     {2},
     "\nplans: [0-9]+ parts are thinner than the stock can cut \\(under 0\\.02 in wide\\): the model is "
     "that thin through layer after layer \\(a thin wall\\); a model thicker there cuts whole\n",
     true,
     "",
     "-slice"},
    // Crossing slices cannot join the cup's hollow, and stacked layers cut
    // its walls no better: stacked is advised only once the walls are
    // thicker (issue 184).
    {"InterlockedCupWithThinWallsIsAdvisedStackedOnlyWithThickerWalls",
     {"--mode", "interlocked", "MODEL"},
     "cup.stl",
     stl(thin_cup()),
     {2},
     "\nplans: [0-9]+ parts could not be notched cleanly: one slice crosses a ring or a hollow of the model "
     "twice, which the crossing modes cannot join; once the model is thicker where its parts are too thin "
     "\\(below\\), --mode stacked cuts it cleanly\n(.|\n)*plans: [0-9]+ parts are thinner than the stock "
     "can cut",
     true,
     "",
     "stacked cuts such a model cleanly"},
    // A stock whose room inside the margins is narrower than one dovetail
    // is told so, not that it would take too many pieces (issue 179).
    {"TorusOnStockNarrowerThanADovetailIsToldWhy",
     {"--stock", "1.5x1.5"},
     nullptr,
     nullptr,
     {1},
     "^splitting error: part 1 \\(8\\.85 x 8\\.85 in\\) cannot be cut into pieces that fit the 1\\.5 x "
     "1\\.5 in stock: a part gets 0\\.9813 x 0\\.9813 in \\(the stock less "
     "0\\.1969 in of margin and 0\\.0625 in of spacing at each edge\\), narrower than a dovetail joint "
     "between pieces needs \\(1\\.01 in\\)\n",
     false,
     "",
     "100"},
    // A part larger than the room a part gets on the stock is told that
    // room, and what the stock loses to it at each edge, before the reason
    // it cannot be split (issue 184): README's 5 mm left 1.606 in, and the
    // 1.5-in part seemed to fit.
    {"PartLargerThanTheRoomIsToldTheRoom",
     {"--stock", "2x2", "MODEL"},
     "block.stl",
     stl(block(1.5, 1.5, 0.5)),
     {1},
     "^splitting error: part 1 \\(1\\.5 x 1\\.5 in\\) cannot be cut into pieces that fit the 2 x 2 in "
     "stock: a part gets 1\\.481 x 1\\.481 in \\(the stock less 0\\.1969 "
     "in of margin and 0\\.0625 in of spacing at each edge\\), and its pieces would be too small for the "
     "dovetail joints between them\n",
     false},
    // Room hardly wider than a dovetail is the reason for thousands of
    // pieces, and said so (issue 184).
    {"TorusOnStockHardlyWiderThanADovetailIsToldWhy",
     {"--stock", "1.53x1.53"},
     nullptr,
     nullptr,
     {1},
     "^splitting error: part 1 \\(8\\.85 x 8\\.85 in\\) cannot be cut into pieces that fit the 1\\.53 x "
     "1\\.53 in stock: a part gets 1\\.011 x 1\\.011 in \\([^)]+\\), and a "
     "dovetail joint takes 1\\.01 in of that, leaving each piece 0\\.001299 in: it would take 6042 by 6042 pieces, and at most 100 a side are made\n",
     false},
    {"LoneWallInFeetIsToldInFourDigits",
     {"--units", "ft", "--stock", "10x1", "MODEL"},
     "wall.stl",
     stl(block(9, 0.0012, 0.04)),
     {2},
     "\n  part is thinner than the stock can cut: 0\\.0012 ft wide on average, under 0\\.001667 ft\n(.|\n)*"
     "\\(under 0\\.001667 ft wide\\)",
     true,
     "",
     "0.0016667"},
    // The built-in torus interlocked: its ring seen edge-on is a ring, not
    // a bend round a gap.
    {"InterlockedTorusIsToldOfItsRingOnly",
     {"--mode", "interlocked"},
     nullptr,
     nullptr,
     {2},
     "\nplans: [0-9]+ parts could not be notched cleanly: one slice crosses a ring or a hollow of the model "
     "twice, which the crossing modes cannot join; --mode stacked cuts such a model cleanly\n$",
     true,
     "",
     "bends back"},
    // Lengths in messages take at most four significant digits.
    {"StockInFeetIsToldInFourDigits",
     {"--units", "ft", "--stock", "0.0123456x0.0123456", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {1},
     "^plans: the 0\\.01235 x 0\\.01235 ft stock leaves no room for parts: each stays 0\\.02161 ft clear of "
     "every sheet edge \\(a 5 mm margin and 1/16 in of spacing\\); give a --stock larger than 0\\.04323 x "
     "0\\.04323 ft\n$",
     false},
    // Before, a thin side was told as 0 ("1 x 1 x 0 mm" of a plate
    // 0.00001 mm thick); each side is told as it is.
    {"NearlyFlatModelIsToldItsThickness",
     {"MODEL"},
     "flat.stl",
     stl(nearly_flat_square()),
     {1, 2},
     "plans: [^ ]*flat\\.stl: nothing to cut: no slice holds a part: the model is flat \\(3 x 3 x 0\\.000024 "
     "in\\): it "
     "has no thickness",
     false},
    // A mesh closed up to rounding is cut as it is, without a repair.
    {"SphereClosedUpToRoundingIsNotRepaired",
     {"MODEL"},
     "round.stl",
     stl(rounded_sphere(48, 24, 3)),
     {0},
     "^$",
     true,
     "^model: [^ ]*round\\.stl \\([0-9]+ triangles\\); "},
    // A flat model is told so, not sent to --units.
    {"FlatModelIsToldItIsFlat",
     {"MODEL"},
     "flat.stl",
     stl(flat_square()),
     {1, 2},
     "^(?!(.|\n)*--units)(.|\n)*plans: [^ ]*flat\\.stl: nothing to cut: no slice holds a part: the model is "
     "flat",
     false},
    // A model read at the wrong scale is told its size and the option that
    // reads it in another unit.
    {"ModelTooSmallForTwoLayersIsToldItsSize",
     {"MODEL"},
     "small.stl",
     stl(scaled(shapes::cube(), 0.1)),
     {2},
     "^plans: [^ ]*small\\.stl: the model is 0\\.1 x 0\\.1 x 0\\.1 in and gives 1 slice; if its numbers "
     "are in another unit, --units reads them in it \\(in, ft, mm or cm\\)\n$",
     true},
    {"SpeckOfAModelIsToldItsSize",
     {"MODEL"},
     "speck.stl",
     stl(scaled(shapes::cube(), 4e-6)),
     {1},
     "plans: [^ ]*speck\\.stl: nothing to cut: no slice holds a part: the model is 4e-06 x 4e-06 x 4e-06 in, "
     "thinner than its layers, which are 0\\.155 in thick\n$",
     false},
    // Counts past a billion read as a person reads them, not as 32 digits.
    {"HugeModelsRefusalHasReadableCounts",
     {"MODEL"},
     "huge.stl",
     stl(scaled(shapes::cube(), 1e9)),
     {1},
     "^(?!(.|\n)*[0-9]{13})plans: [^ ]*huge\\.stl: too large a run: (.|\n)*about [0-9.]+e\\+[0-9]+ layers",
     false},
    // Interlocked parts are not split: a cube wider than the stock sticks out.
    {"PartLargerThanTheStock",
     {"--mode", "interlocked", "--stock", "2x2", "--slices", "3", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {2},
     "Part [^ ]+ has 1 error:\n  part is larger than the material stock\\.?\n(.|\n)*[1-9][0-9]* parts? "
     "larger than the material stock",
     true},
    // Radial slices through a sphere's poles empty some parts; none may reach a
    // sheet as "inf".
    {"RadialSphereWritesOnlyFiniteNumbers",
     {"--mode", "radial", "--slices", "6", "MODEL"},
     "sphere.stl",
     stl(scaled(shapes::uv_sphere(32, 16), 5)),
     {0, 2},
     "",
     true},
    // Notching drops pieces smaller than it keeps, and the rod's specks lose
    // their whole outline: a part with no outline left to cut is a speck,
    // counted once in the kept line, and fails no run (issue 184); neither
    // is it a piece the model falls apart into, nor a part whose label is
    // missed.
    {"PartsThatLoseTheirOutlineAreSpecksCountedOnce",
     {"--mode", "interlocked", "MODEL"},
     "rod.stl",
     stl(box_and_rod()),
     {0},
     "^$",
     true,
     "15 parts, 1 sheet\n(.|\n)*\nkept 5 parts smaller than 0\\.01 square in \\(area filter 0\\)\n"},
    // Along the spline in centimetres, as in inches: the rod's pieces are
    // specks, whatever merging the outline points leaves of them.
    {"SplineSpecksInCentimetresFailNoRun",
     {"--mode", "spline", "--units", "cm", "MODEL"},
     "rod.stl",
     stl(scaled(box_and_rod(), 2.54)),
     {0},
     "",
     true,
     "\nkept 2 parts smaller than 0\\.06452 square cm \\(area filter 0\\)\n",
     "reached no sheet"},
    {"SliceDepthBeyondTheModelFails",
     {"--mode", "interlocked", "--slice-depth", "500", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {1},
     "cube\\.stl: nothing to cut",
     false},
    // The repair is said, with its counts, and timed.
    {"OpenMeshIsRepaired",
     {"MODEL"},
     "open.stl",
     stl(open_box()),
     {0},
     "^$",
     true,
     "^repaired: [^ ]*open\\.stl: open \\(4 boundary edges\\); 10 triangles before, [0-9]+ after, 0 boundary "
     "edges after\nmodel: [^ ]*open\\.stl \\([0-9]+ triangles\\); [0-9]+ slices, [0-9]+ parts, [0-9]+ "
     "sheets\n"
     "time: reading [0-9.]+ s, checking [0-9.]+ s, repair [0-9.]+ s, preparation [0-9.]+ s, slicing [0-9.]+ "
     "s, "
     "layout [0-9.]+ s, assembly [0-9.]+ s\n"},
    {"SingleFaceGivesNothing",
     {"MODEL"},
     "face.stl",
     stl(single_face()),
     {1},
     // The repair's own reason, without the names of its steps.
     "^plans: [^ ]*face\\.stl: the model could not be repaired \\(an open surface with 3 boundary edges\\): "
     "nothing is left of the mesh\n$",
     false},
    {"EmptyFileIsRefused",
     {"MODEL"},
     "empty.stl",
     [](const fs::path& p) { write_bytes(p, ""); },
     {1},
     "^plans: [^ ]*empty\\.stl: empty: it holds no triangles\n$",
     false},
    {"TruncatedBinaryIsRefused",
     {"MODEL"},
     "cut.stl",
     write_truncated,
     {1},
     "^plans: [^ ]*cut\\.stl: cut short: its header announces 12 triangles \\(684 bytes\\) but the file has "
     "354 "
     "bytes\n$",
     false},
    {"DirectoryIsRefused",
     {"MODEL"},
     "folder.stl",
     [](const fs::path& p) { fs::create_directory(p); },
     {1},
     "^plans: [^ ]*folder\\.stl: cannot open: Is a directory\n$",
     false},
    {"MissingFileIsRefused",
     {"MODEL"},
     "missing.stl",
     [](const fs::path&) {},
     {1},
     "^plans: [^ ]*missing\\.stl: cannot open: No such file or directory\n$",
     false},
    {"TextThatIsNoModelIsRefused",
     {"MODEL"},
     "notes.stl",
     [](const fs::path& p) { write_bytes(p, "shopping list\neggs\n"); },
     {1},
     "^plans: [^ ]*notes\\.stl: not an STL or OBJ file\n$",
     false},
    {"AsciiSolidWithoutFacetsIsRefused",
     {"MODEL"},
     "hollow.stl",
     [](const fs::path& p) { write_bytes(p, "solid hollow\nendsolid hollow\n"); },
     {1},
     "^plans: [^ ]*hollow\\.stl: holds no triangles",
     false},
    {"ObjWithoutFacesIsRefused",
     {"MODEL"},
     "points.obj",
     [](const fs::path& p) { write_bytes(p, "v 0 0 0\nv 1 0 0\nv 0 1 0\n"); },
     {1},
     "^plans: [^ ]*points\\.obj: holds no triangles",
     false},
    {"NonFiniteCornerIsRefused",
     {"MODEL"},
     "nan.stl",
     write_nan_corner,
     {1},
     "^plans: [^ ]*nan\\.stl: holds coordinates that are not finite numbers\n$",
     false},
    // Issue 192: the range a project's mesh is held to when read holds for a
    // model file too, so no model read can be saved into a project that
    // will not open.
    {"CoordinatePastTheModelRangeIsRefused",
     {"MODEL"},
     "far.stl",
     stl(scaled(shapes::cube(), 4e9)),
     {1},
     "^plans: [^ ]*far\\.stl: mesh vertex 1's z must be a number from -1000000000 to 1000000000, not "
     "'4000000000'\n$",
     false},
    {"HelpNamesTheDefaultsAndExitStatuses",
     {"--help"},
     nullptr,
     nullptr,
     {0},
     "^$",
     false,
     "default 0\\.6(.|\n)*default 16x12x0\\.155(.|\n)*inches(.|\n)*5 mm clear(.|\n)*more than 10000 slices "
     "or\n100000 crossings of them is refused before slicing(.|\n)*more than\n10000 parts(.|\n)*refused as they "
     "are cut,\nat the slice that passes the limit(.|\n)*Exit status: 0 when every part was placed on a sheet and written and no part has "
     "errors;\n1 when "
     "nothing usable was written(.|\n)*2 when sheets were written but some part has\nerrors or reached no "
     "sheet"},
    {"AdvancedLayoutGivesSheets",
     {"--mode", "interlocked", "--slices", "3", "--layout", "advanced", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {0},
     "",
     true},
    {"UnknownLayoutIsRefused",
     {"--layout", "fancy"},
     nullptr,
     nullptr,
     {1},
     "--layout must be simple or advanced",
     false},
    {"UnknownOptionIsRefused", {"--bogus", "3"}, nullptr, nullptr, {1}, "unknown option '--bogus'", false},
    {"SliceDepthZeroIsRefused",
     {"--slice-depth", "0"},
     nullptr,
     nullptr,
     {1},
     "--slice-depth must be a positive number, not '0'",
     false},
    {"SlicesInStackedModeAreRefused", {"--slices", "4"}, nullptr, nullptr, {1}, "--slices applies to", false},
    // Issue 185: lengths past the limits the core shares with lumetra, said in the run's unit.
    {"StockWiderThanTheCoreTakesIsRefused",
     {"--stock", "1e300x12"},
     nullptr,
     nullptr,
     {1},
     "--stock's width must be at most 1000 in, not '1e\\+300'",
     false},
    {"StockDeeperThanTheCoreTakesIsRefusedInMillimetres",
     {"--units", "mm", "--stock", "400x300x30000"},
     nullptr,
     nullptr,
     {1},
     "--stock's depth must be at most 25400 mm, not '30000'",
     false},
    {"SliceDepthPastTheCoreLimitIsRefused",
     {"--mode", "radial", "--slice-depth", "5000"},
     nullptr,
     nullptr,
     {1},
     "--slice-depth must be at most 1000 in, not '5000'",
     false},
    // Parts far larger than the default stock are split into pieces that all
    // fit their sheets and are pinned by numbered marks: identical layers cut
    // into a grid leave more than 255 marks between two layers.
    {"HundredInchCubeIsSplitIntoPiecesThatFit",
     {"--slice-depth", "25", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 100)),
     {0},
     "^$",
     true},
    {"GearFortyTwoInchesAcrossIsSplitIntoPiecesThatFit",
     {"MODEL"},
     "gear.stl",
     stl(gear(41.7, 30, 0.5)),
     {0},
     "^$",
     true},
    // A 14-in lattice on the 16 x 12 in stock: the cut across each layer runs
    // along the edges of a row of holes, where no joint goes, and the pieces
    // are joined where it crosses the sticks.
    {"LatticeLargerThanTheStockIsSplitIntoPiecesThatFit",
     {"MODEL"},
     "lattice.stl",
     stl(lattice(7, 0.3)),
     {0},
     "^$",
     true,
     "2 slices, 4 parts, 4 sheets"},
    // The same grid as sticks that cross and overlap, mended into one solid
    // first.
    {"WovenLatticeLargerThanTheStockIsSplitIntoPiecesThatFit",
     {"MODEL"},
     "woven.stl",
     stl(woven_lattice(7)),
     {0},
     "^(Part [^\n]+: label \"[^\n]+\" of the joined piece left off: no room for it at the joint\n)*([0-9]+ "
     "labels? left off for lack of room\n)?$",
     true},
    // One chunk by a joint has no room for its neighbour's name: it is left
    // off in words, not written off the chunk.
    {"FiftyInchSphereIsSplitIntoPiecesThatFit",
     {"--slice-depth", "25", "MODEL"},
     "sphere.stl",
     stl(scaled(shapes::uv_sphere(32, 16), 50)),
     {0},
     "^(Part [^\n]+: label \"[^\n]+\" of the joined piece left off: no room for it at the joint\n)*([0-9]+ "
     "labels left off for lack of room\n)?$",
     true},
    // Mark numbers go up to 255 per pair of layers, not per model.
    {"MoreLayersThanMarkNumbers", {"MODEL"}, "column.stl", stl(block(2, 2, 50)), {0}, "^$", true},
    // The default stock keeps its size in millimetres.
    {"MillimetreSphereOnTheDefaultStock",
     {"--units", "mm", "MODEL"},
     "sphere.stl",
     stl(scaled(shapes::uv_sphere(32, 16), 10)),
     {0},
     "^$",
     true},
    {"StockTooSmallToSplitIsRefusedInPlainWords",
     {"--units", "mm", "--stock", "30x20", "MODEL"},
     "sphere.stl",
     stl(scaled(shapes::uv_sphere(32, 16), 10)),
     {1},
     "^splitting error: part [^ ]+ \\([0-9.]+ x [0-9.]+ mm\\) cannot be cut into pieces that fit the 30 x 20 "
     "mm stock: a part gets [0-9.]+ x [0-9.]+ mm \\(the stock less 5 mm of "
     "margin and 1\\.588 mm of spacing at each edge\\)",
     false},
    // Runs that would never end are refused before slicing, with the
    // numbers and the option to change.
    {"MillionsOfLayersAreRefusedAtOnce",
     {"MODEL"},
     "huge.stl",
     stl(scaled(shapes::cube(), 4e6)),
     {1},
     "^plans: [^ ]*huge\\.stl: too large a run: (.|\n)*about 25806452 layers(.|\n)*at most 10000 parts, "
     "10000 "
     "sheets(.|\n)*--slice-depth",
     false},
    {"TenThousandCrossingSlicesAreRefusedAtOnce",
     {"--mode", "interlocked", "--slices", "10000"},
     nullptr,
     nullptr,
     {1},
     "^plans: built-in torus: too large a run: (.|\n)*crossings(.|\n)*; give fewer --slices or the model's "
     "own --units\n$",
     false},
    // Issue 192: the radial fan's hub grows with its count, and at 1001
    // slices it holds this whole cube: 1001 layers and no crossing, not a
    // refusal of "about 2002 slices, 1002001 crossings". Before, those
    // layers, 0.002 in apart in 0.155-in stock, cut into each other, as in
    // the other crossing modes: refused for that.
    {"RadialFanInsideItsHubIsNoCrossing",
     {"--mode", "radial", "--slices", "1001", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 2)),
     {1},
     "^plans: [^ ]*cube\\.stl: slices closer than the stock is deep cut into each other: the 2 x 2 x 2 in "
     "model's crossing slices lie 0\\.001998 in apart, and the stock is 0\\.155 in deep; give fewer --slices\n$",
     false,
     "",
     "too large a run"},
    // Issue 192: parts split to fit the stock were counted at a third of the
    // pieces the splitter cuts (8256 here), and the run went on for minutes.
    // They are counted from the sections as cut, before the splitting, and
    // the slicing stops at the layer that passes the limit.
    {"PartsSplitToFitTheStockAreCountedAsTheSplitterCutsThem",
     {"--stock", "3x3", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 20)),
     {1},
     "^plans: [^ ]*cube\\.stl: too large a run: the 20 x 20 x 20 in model on 3 x 3 x 0\\.155 in stock makes "
     "129 layers, and 60 of them already hold 60 separate parts \\(up to 1 a layer\\), split to fit the stock "
     "into 10140 pieces; at most 10000 parts, 10000 sheets and 100000 crossings are made; give a thicker "
     "--slice-depth \\(the layer thickness\\), a larger --stock or the model's own --units\n$",
     false},
    // Issue 197: the run was counted from the model's box, a part a layer:
    // 900 pillars made 11,700 parts unrefused (estimated 13) for seconds,
    // 2,500 of them for more than ten minutes. Each separate region of a
    // section is a part, counted as the slices are cut.
    {"LayersOfManyRegionsAreRefusedWithThePartsTheyHold",
     {"MODEL"},
     "pillars.stl",
     stl(pillars(30)),
     {1},
     "^plans: [^ ]*pillars\\.stl: too large a run: the 14\\.8 x 14\\.8 x 2 in model on 16 x 12 x 0\\.155 in "
     "stock makes 13 layers, and 12 of them already hold 10800 separate parts \\(up to 900 a layer\\); at most "
     "10000 parts, 10000 sheets and 100000 crossings are made; give a thicker --slice-depth \\(the layer "
     "thickness\\) or the model's own --units\n$",
     false},
    // Before, one layer was told as "1 layers whose sections hold".
    {"OneLayerOfManyRegionsIsToldInTheSingular",
     {"MODEL"},
     "pillars.stl",
     stl(pillars(101, 0.1)),
     {1},
     "^plans: [^ ]*pillars\\.stl: too large a run: the 50\\.3 x 50\\.3 x 0\\.1 in model on 16 x 12 x 0\\.155 in "
     "stock makes 1 layer whose section holds 10201 separate parts \\(up to 10201 a layer\\); at most "
     "10000 parts, ",
     false},
    // Issue 197: a part split to fit the stock was counted as its box's
    // section, 10082 pieces here, and refused; the splitter cuts only the
    // cells the strip crosses, some 400.
    {"AStripAcrossItsBoxIsSplitIntoThePiecesItHolds",
     {"--stock", "3x3", "MODEL"},
     "strip.stl",
     stl(diagonal_strip(105)),
     {0, 2},
     "",
     true,
     "; 2 slices, [0-9]{3} parts",
     "too large a run"},
    // Issue 197: interlocked parts are not split, but their sheets were
    // counted by the box's area (23255 here) and the run refused; each
    // part larger than the stock lies on a sheet of its own.
    {"InterlockedPartsAreNotCountedAsSplit",
     {"--mode", "interlocked", "--slices", "3", "--stock", "2x2", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 100)),
     {2},
     "part is larger than the material stock",
     true,
     "; 6 slices, 6 parts, 6 sheets"},
    // Issue 197: crossing slices closer than the stock is deep cut into each
    // other, and notching them failed after minutes: refused before slicing.
    {"CrossingSlicesCloserThanTheStockIsDeepAreRefused",
     {"--mode", "interlocked", "--slices", "100", "MODEL"},
     "box.stl",
     stl(block(8, 6, 4)),
     {1},
     "^plans: [^ ]*box\\.stl: slices closer than the stock is deep cut into each other: the 8 x 6 x 4 in "
     "model's crossing slices lie 0\\.0597 in apart, and the stock is 0\\.155 in deep; give fewer --slices\n$",
     false},
    // Issue 197: a run whose slices hold no part fails with its cause, not
    // the advice of another unit.
    {"LayersThickerThanTheModelAreNothingToCut",
     {"--slice-depth", "1000", "MODEL"},
     "box.stl",
     stl(block(8, 6, 4)),
     {1},
     "^plans: [^ ]*box\\.stl: nothing to cut: no slice holds a part: the model is 8 x 6 x 4 in, thinner than "
     "its layers, which are 1000 in thick\n$",
     false},
    {"SlicesFartherApartThanTheModelAreNothingToCut",
     {"--mode", "interlocked", "--slice-depth", "1000", "MODEL"},
     "box.stl",
     stl(block(8, 6, 4)),
     {1},
     "^plans: [^ ]*box\\.stl: nothing to cut: no slice holds a part: the model is 8 x 6 x 4 in, smaller than "
     "the 1000 in its slices lie apart\n$",
     false},
    // A stock inside the clearance kept around parts is refused in words,
    // not as a grid of negative size.
    {"StockInsideTheClearanceIsRefused",
     {"--stock", "0.01x0.01", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {1},
     "^plans: the 0\\.01 x 0\\.01 in stock leaves no room for parts: each stays 0\\.2594 in clear of every "
     "sheet edge \\(a 5 mm margin and 1/16 in of spacing\\); give a --stock larger than 0\\.5187 x 0\\.5187 "
     "in\n$",
     false},
    // Write failures name the file and the reason.
    {"StockBeyondThePdfPageIsRefusedWithTheLimit",
     {"--stock", "500x500", "--out", "OUT/plans.pdf", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {1},
     "^plans: [^ ]*plans\\.pdf: a PDF page is at most 200 inches \\(14400 points\\) a side(.|\n)*EPS(.|\n)*"
     "smaller --stock\n$",
     false},
    {"UnwritablePlansNameTheSystemsReason",
     {"--out", "/proc/plans.pdf", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {1},
     "^plans: cannot write /proc/plans\\.pdf: (No such file or directory|Permission denied|Read-only file "
     "system)\n$",
     false},
    // The plans are written and usable: a project that cannot be saved
    // makes the run end with status 2, not 1.
    {"UnwritableProjectNamesTheSystemsReason",
     {"--save", "/proc/p.plyx", "MODEL"},
     "cube.stl",
     stl(scaled(shapes::cube(), 3)),
     {2},
     "^plans: cannot save the project to /proc/p\\.plyx: (No such file or directory|Permission "
     "denied|Read-only "
     "file system)\n$",
     true},
    // The OBJ reader's faults in the STL reader's words.
    {"ObjWithNanCoordinatesIsRefusedAsNotFinite",
     {"MODEL"},
     "nan.obj",
     [](const fs::path& p) { write_bytes(p, "v 0 0 0\nv 2 0 nan\nv 2 2 0\nv 0 2 0\nf 1 2 3\nf 1 3 4\n"); },
     {1},
     "^plans: [^ ]*nan\\.obj: holds coordinates that are not finite numbers\n$",
     false},
    {"ObjFaceBeyondTheVerticesIsNamed",
     {"MODEL"},
     "box.obj",
     [](const fs::path& p) {
         write_bytes(p,
                     "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 0 0 1.5\nv 2 0 1.5\nv 2 2 1.5\nv 0 2 1.5\n"
                     "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 99\n");
     },
     {0},
     "^plans: [^ ]*box\\.obj: 1 face refers to a vertex the file does not have \\(line 14: vertex 99 of "
     "8\\); "
     "left out\n$",
     true,
     "repaired: [^ ]*box\\.obj: open \\(4 boundary edges\\); 10 triangles before"},
    {"ObjWhoseOnlyFaceIsBeyondTheVerticesIsRefused",
     {"MODEL"},
     "face.obj",
     [](const fs::path& p) { write_bytes(p, "v 0 0 0\nv 2 0 0\nv 2 2 0\nf 1 2 7\n"); },
     {1},
     "^plans: [^ ]*face\\.obj: holds no triangles: 1 face refers to a vertex the file does not have \\(line "
     "4: "
     "vertex 7 of 3\\)\n$",
     false},
};

// Keeps the test names short: the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PlansRun : public ::testing::TestWithParam<Case> {
protected:
    testprog::ScratchFolder scratch{"plans-test"};
    const fs::path& dir = scratch.path;
};

// Searches for a pattern whose pieces are joined by "(.|\n)*" one piece after another: std::regex recurses once
// per character such a gap spans, which overflows the stack on a long help text under the sanitizers.
bool searchInOrder(const std::string& text, const std::string& pattern) {
    static const std::string gap = "(.|\n)*";
    // A gap inside a look-ahead is no place to split.
    if (pattern.find("(?") != std::string::npos) return std::regex_search(text, std::regex(pattern));
    std::string::const_iterator from = text.begin();
    for (std::size_t start = 0;;) {
        const std::size_t end = pattern.find(gap, start);
        std::smatch m;
        if (!std::regex_search(from, text.end(), m, std::regex(pattern.substr(start, end - start))))
            return false;
        if (end == std::string::npos) return true;
        from = m[0].second;
        start = end + gap.size();
    }
}

TEST_P(PlansRun, StatusMessageAndSheets) {
    const Case& c = GetParam();
    std::vector<std::string> args{"--out", (dir / "out").string()};
    for (const std::string& a : c.args)
        args.push_back(a == "MODEL"              ? (dir / c.model).string()
                       : a.rfind("OUT/", 0) == 0 ? (dir / "out" / a.substr(4)).string()
                                                 : a);
    if (c.write) c.write(dir / c.model);

    const Outcome r = run(PLANS_PROGRAM, args, dir);
    EXPECT_TRUE(c.statuses.count(r.status)) << "status " << r.status << "\n" << r.err;
    EXPECT_TRUE(searchInOrder(r.err, c.err)) << "standard error:\n" << r.err;
    EXPECT_TRUE(searchInOrder(r.out, c.out)) << "standard output:\n" << r.out;
    if (c.absent) {
        EXPECT_EQ(r.err.find(c.absent), std::string::npos) << "standard error:\n" << r.err;
    }
    // Internal checks of the geometry library are no message for the user,
    // and its progress lines are for its developers.
    for (const char* internal : {"assertion failed", "condition =", "part_containing", "refusing to chop",
                                 "PolyMeshT", "complex vertex", "components ="})
        EXPECT_EQ(r.err.find(internal), std::string::npos) << r.err;
    // Every message is a line a person reads, not a listing.
    std::istringstream err_lines(r.err);
    for (std::string line; std::getline(err_lines, line);) EXPECT_LT(line.size(), 400u) << line;
    for (const char* progress : {"filtering\n", "FILTERED OUT", "outlining\n", "notching\n", "slices = ",
                                 "components = ", "layout coverage fractions", "assertion failed"})
        EXPECT_EQ(r.out.find(progress), std::string::npos) << r.out;

    const std::vector<fs::path> sheets = sheets_in(dir / "out");
    if (!c.sheets) {
        EXPECT_TRUE(sheets.empty()) << sheets.size() << " sheets for a failed run";
        return;
    }
    ASSERT_FALSE(sheets.empty());
    EXPECT_NE(r.out.find(std::to_string(sheets.size()) +
                         (sheets.size() == 1 ? " sheet written" : " sheets written")),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("slicing error"), std::string::npos) << r.err;
    // One Ghostscript run renders every sheet in turn, each showing its own page.
    std::vector<std::string> gs_args{"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox"};
    for (const fs::path& sheet : sheets) {
        const std::vector<std::string> bad = non_finite_words(slurp(sheet));
        EXPECT_TRUE(bad.empty()) << sheet << " holds " << bad.size() << " numbers like " << bad.front();
        gs_args.push_back(sheet.string());
    }
    const Outcome gs = run("/usr/bin/gs", gs_args, dir);
    EXPECT_EQ(gs.status, 0) << "Ghostscript refused a sheet:\n" << gs.out << gs.err;
}

INSTANTIATE_TEST_SUITE_P(Table, PlansRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The sheet count plans printed, -1 without one.
int printed_sheets(const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("([0-9]+) sheets? written")) ? std::stoi(m[1]) : -1;
}

class PlansOutput : public PlansRun {
protected:
    // A copy of the program beside a copy of its Data folder, in bin, whose
    // data files a case may change; the copy's path.
    fs::path program_copy() {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        fs::copy_file(PLANS_PROGRAM, bin / "plans");
        fs::permissions(bin / "plans", fs::perms::owner_all);
        fs::copy(fs::path(PLANS_PROGRAM).parent_path() / "Data", bin / "Data", fs::copy_options::recursive);
        return bin / "plans";
    }
    // The program's plans of a 3-in cube, written to x.pdf.
    Outcome cube_plans(const fs::path& program) {
        if (!fs::exists(dir / "cube.stl"))
            shapes::write_stl(dir / "cube.stl", scaled(shapes::cube(), 3), true);
        return run(program.string(), {"--out", (dir / "x.pdf").string(), (dir / "cube.stl").string()}, dir);
    }
};

struct Form {
    const char* model;
    const char* extension;
};

class PlansForm : public ::testing::TestWithParam<Form> {
protected:
    testprog::ScratchFolder scratch{"plans-test"};
    const fs::path& dir = scratch.path;
};

// An STL and an OBJ model to every form of output path.
TEST_P(PlansForm, OutputPathDecidesTheForm) {
    const Form& f = GetParam();
    const std::string form = f.extension;
    shapes::write_stl(dir / "cube.stl", scaled(shapes::cube(), 3), true);
    write_bytes(dir / "box.obj",
                "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 0 0 1.5\nv 2 0 1.5\nv 2 2 1.5\nv 0 2 1.5\n"
                "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    const fs::path out = dir / ("plans." + form);
    const Outcome r =
        run(PLANS_PROGRAM, {"--slice-depth", "0.5", "--out", out.string(), (dir / f.model).string()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const int sheets = printed_sheets(r.out);
    ASSERT_GE(sheets, 1) << r.out;
    if (form == "pdf") {
        EXPECT_EQ(run("/usr/bin/qpdf", {"--check", out.string()}, dir).status, 0);
        const Outcome info = run("/usr/bin/pdfinfo", {out.string()}, dir);
        EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +" + std::to_string(sheets) + "\n")))
            << info.out;
        // The first page holds more than the stock outline.
        run("/usr/bin/pdftoppm",
            {"-r", "18", "-f", "1", "-l", "1", "-singlefile", "-gray", out.string(), (dir / "page").string()},
            dir);
        const std::string pgm = slurp(dir / "page.pgm");
        ASSERT_GT(pgm.size(), 100u);
        int inked = 0;
        for (std::size_t k = pgm.size() / 4; k < pgm.size() * 3 / 4; ++k)
            inked += (unsigned char)pgm[k] < 200;
        EXPECT_GT(inked, 0) << "a blank page";
    } else if (form == "zip") {
        const Outcome test = run("/usr/bin/unzip", {"-t", out.string()}, dir);
        EXPECT_EQ(test.status, 0) << test.out;
        const Outcome list = run("/usr/bin/unzip", {"-Z1", out.string()}, dir);
        EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), sheets) << list.out;
    } else {
        std::vector<std::string> gs{"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox"};
        for (int i = 0; i < sheets; ++i) {
            const fs::path sheet = sheets == 1 ? out : dir / ("plans-" + std::to_string(i) + ".eps");
            ASSERT_TRUE(fs::exists(sheet)) << sheet;
            EXPECT_TRUE(non_finite_words(slurp(sheet)).empty()) << sheet;
            gs.push_back(sheet.string());
        }
        const Outcome g = run("/usr/bin/gs", gs, dir);
        EXPECT_EQ(g.status, 0) << g.out << g.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PlansForm,
                         ::testing::Values(Form{"cube.stl", "pdf"}, Form{"cube.stl", "zip"},
                                           Form{"cube.stl", "eps"}, Form{"box.obj", "pdf"},
                                           Form{"box.obj", "zip"}, Form{"box.obj", "eps"}),
                         [](const ::testing::TestParamInfo<Form>& p) {
                             return std::string(p.param.model[0] == 'c' ? "Stl" : "Obj") + "To" +
                                    char(std::toupper(p.param.extension[0])) +
                                    std::string(p.param.extension + 1);
                         });

// A flipped face and a doubled triangle are repaired away: the sphere
// gives the clean sphere's sheets.
TEST_F(PlansOutput, ABrokenSphereIsRepairedToTheCleanOnesSheets) {
    const Mesh clean = scaled(shapes::uv_sphere(16, 8), 3);
    Mesh broken = clean;
    std::swap(broken.triangles[40][1], broken.triangles[40][2]);
    broken.triangles.push_back(broken.triangles[90]);
    shapes::write_stl(dir / "clean.stl", clean, true);
    shapes::write_stl(dir / "broken.stl", broken, true);
    const auto sheets = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all{"--out", (dir / "plans.zip").string()};
        all.insert(all.end(), args.begin(), args.end());
        const Outcome r = run(PLANS_PROGRAM, all, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return printed_sheets(r.out);
    };
    const int want = sheets({(dir / "clean.stl").string()});
    ASSERT_GT(want, 0);
    EXPECT_EQ(sheets({(dir / "broken.stl").string()}), want);
}

// A copy of the program away from its bundle stops and names the folder.
TEST_F(PlansOutput, WithoutItsResourceFolderTheProgramStops) {
    const fs::path copy = dir / "bin" / "plans";
    fs::create_directories(copy.parent_path());
    fs::copy_file(PLANS_PROGRAM, copy);
    fs::permissions(copy, fs::perms::owner_all);
    const Outcome r = run(copy.string(), {"--out", (dir / "x.pdf").string()}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find((dir / "bin" / "Data" / "Resources").string()), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

// Issue 115: a copy of the program whose presets file is hostile (a
// finaliser call, a precompiled chunk, an endless loop, a tree of shared
// sub-trees) makes its plans without the presets and names the file.
TEST_F(PlansOutput, AHostilePresetsFileIsReportedByName) {
    const fs::path bin = program_copy().parent_path();
    const fs::path presets = bin / "Data" / "Resources" / "DMD" / "FabMaterials.lua";
    ASSERT_TRUE(fs::exists(presets));
    shapes::write_stl(dir / "cube.stl", scaled(shapes::cube(), 3), true);
    struct Hostile {
        const char* name;
        std::string text;
        std::string message;
    };
    const Hostile cases[] = {
        {"finaliser call", "getmetatable(array()).__gc(newproxy())", "attempt to index a boolean value"},
        {"precompiled chunk", std::string("\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00\xff\xff\xff\x7f", 16),
         presets.string() + ": is precompiled Lua, not text"},
        {"endless loop", "for i = 1, 1e21 do end", presets.string() + ": runs past"},
        {"shared sub-trees", "a = array() for i = 1, 40 do a = array(a, a) end plist(a)",
         presets.string() + ": builds a property list of more than"},
    };
    for (const Hostile& c : cases) {
        write_bytes(presets, c.text);
        const Outcome r = run((bin / "plans").string(),
                              {"--out", (dir / "x.pdf").string(), (dir / "cube.stl").string()}, dir);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("Lua parse failed: "), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("FabMaterials.lua"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out.find("Lua"), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_TRUE(fs::exists(dir / "x.pdf")) << c.name;
        fs::remove(dir / "x.pdf");
    }
}

// Issue 185: each createImageItem copied its 1-MB name out of Lua unseen by
// the script's 32 MB: one line at the top of DMD/FabDMD.lua took plans to
// a gigabyte (and under a 2-GB limit to SIGABRT, std::bad_alloc thrown
// through Lua). The copies count against the script's memory, which stops
// it; the plans are made without the file's resources.
TEST_F(PlansOutput, TextsADataFileCopiesCountAgainstItsMemory) {
    const fs::path bin = program_copy().parent_path();
    const fs::path dmd = bin / "Data" / "Resources" / "DMD" / "FabDMD.lua";
    ASSERT_TRUE(fs::exists(dmd));
    std::ostringstream shipped;
    shipped << std::ifstream(dmd, std::ios::binary).rdbuf();
    const auto plans = [&] { return cube_plans(bin / "plans"); };
    const Outcome before = plans();
    ASSERT_EQ(before.status, 0) << before.err;
    write_bytes(dmd,
                "local t = string.rep('x', 2^20) local items = {} for i = 1, 500 do "
                "items[i] = createImageItem({ ImageItem = t }, t) end createImageSet({ ImageSet = 's' }, "
                "items)\n" +
                    shipped.str());
    const Outcome r = plans();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Lua parse failed: " + dmd.string() + ": needs more than 32 MB of memory"),
              std::string::npos)
        << r.err;
    EXPECT_LT(r.peak_kb, before.peak_kb + 64 * 1024) << "before: " << before.peak_kb << " kB";
}

// Issue 192: the property-list reader counted what it built in a 32-MB
// budget of its own beside the script's, at less than it takes: a line of
// DMD/FabMaterials.lua building short texts took plans some 50 MB higher
// before that budget stopped it, on top of what Lua itself may hold. What
// the reader builds counts against the script's one memory budget, which
// stops the file by name; the plans are made without the presets.
TEST_F(PlansOutput, WhatAMaterialPresetsFileBuildsCountsAgainstItsMemory) {
    const fs::path bin = program_copy().parent_path();
    const fs::path presets = bin / "Data" / "Resources" / "DMD" / "FabMaterials.lua";
    ASSERT_TRUE(fs::exists(presets));
    write_bytes(presets,
                "local p, keep = {}, {} for i = 1, 7900 do p[i] = 'y' end "
                "for i = 1, 1e9 do keep[i] = array(unpack(p)) end " +
                    slurp(presets));
    const Outcome r = cube_plans(bin / "plans");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Lua parse failed: " + presets.string() + ": needs more than 32 MB of memory"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir / "x.pdf"));
}

// The numbers of slices, parts and sheets the program prints.
std::string printed_counts(const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("; ([0-9]+ slices?, [0-9]+ parts?, [0-9]+ sheets?)"))
               ? m[1].str()
               : std::string();
}

// The pages of a PDF rendered small, one PNG each.
std::vector<std::string> rendered_pages(const fs::path& pdf, const fs::path& dir, const std::string& prefix) {
    const Outcome r =
        run("/usr/bin/pdftoppm", {"-r", "12", "-png", pdf.string(), (dir / prefix).string()}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(prefix + "-", 0) == 0) pages.insert(entry.path());
    std::vector<std::string> bytes;
    for (const fs::path& page : pages) bytes.push_back(slurp(page));
    return bytes;
}

// Past three empty bands the rest are counted, the noun as the count asks
// (issue 179). The line runs past what the table's cases allow a line: it
// tells three bands in full.
TEST_F(PlansOutput, FiveBlocksCountTheLastEmptyBandInTheSingular) {
    shapes::write_stl(dir / "gaps.stl", stacked_blocks(5), false);
    const Outcome r = run(PLANS_PROGRAM, {"--out", (dir / "out").string(), (dir / "gaps.stl").string()}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        std::regex_match(r.err, std::regex("model will fall apart into 5 pieces that overlap no part of "
                                           "the layer above or below: [^\n]+, which nothing joins "
                                           "\\(and 1 more empty band\\)\n")))
        << r.err;
}

// Standard error with each length or area in a unit ("0.02 in", "6.452
// square mm") as one word: what it says apart from the run's unit.
std::string unit_free(const std::string& err) {
    static const std::regex length("[0-9.]+(e[-+][0-9]+)? (square )?(in|ft|mm|cm)\\b");
    return std::regex_replace(err, length, "LENGTH");
}

// The least sizes of a cut are physical (issue 179): a 5 x 5 x 0.5 in block
// beside an 8 x 0.012 x 0.5 in wall on 4 x 4 in stock, read in inches, feet,
// millimetres and centimetres, gives the same status, words, parts, dovetails
// and pages. In feet the wall was a "speck" and cut without a word; in
// millimetres the dovetails were 1 mm long.
TEST_F(PlansOutput, TheUnitAModelIsReadInChangesNoVerdictPartOrJoint) {
    const Mesh model = beside(block(5, 5, 0.5), block(8, 0.012, 0.5), 0, 6);
    struct Unit {
        const char* name;
        double per_inch;
        const char* stock;
    };
    const Unit units[] = {{"in", 1, "4x4"},
                          {"ft", 1 / 12.0, "0.3333333333333333x0.3333333333333333"},
                          {"mm", 25.4, "101.6x101.6"},
                          {"cm", 2.54, "10.16x10.16"}};
    Outcome first;
    std::vector<std::string> first_pages;
    for (const Unit& u : units) {
        SCOPED_TRACE(u.name);
        const fs::path model_file = dir / (std::string(u.name) + ".stl");
        const fs::path pdf = dir / (std::string(u.name) + ".pdf");
        shapes::write_stl(model_file, scaled(model, u.per_inch), true);
        const Outcome r =
            run(PLANS_PROGRAM,
                {"--units", u.name, "--stock", u.stock, "--out", pdf.string(), model_file.string()}, dir);
        EXPECT_EQ(run("/usr/bin/qpdf", {"--check", pdf.string()}, dir).status, 0);
        const std::vector<std::string> pages = rendered_pages(pdf, dir, u.name);
        if (u.per_inch == 1) {
            // The wall is thinner than the stock can cut; the block is cut in
            // pieces joined by dovetails.
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find("plans: 9 parts are thinner than the stock can cut (under 0.02 in wide)"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("Part 1-1:4: label \"1-1:3\" of the joined piece left off"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(printed_counts(r.out), "3 slices, 21 parts, 12 sheets") << r.out;
            first = r;
            first_pages = pages;
            continue;
        }
        EXPECT_EQ(r.status, first.status) << r.err;
        EXPECT_EQ(printed_counts(r.out), printed_counts(first.out)) << r.out;
        EXPECT_EQ(r.out.find("kept"), std::string::npos) << r.out;
        EXPECT_EQ(unit_free(r.err), unit_free(first.err));
        EXPECT_TRUE(pages == first_pages) << "the pages differ from those of the run in inches";
    }
}

// Every length the spline path is laid, measured and cut by is physical
// (issue 184): a 10-in sphere along the path, read in inches, feet,
// millimetres and centimetres, gives the same slices, parts, words and
// status. In feet the path bent twelve times as far and cut 47 slices, some
// crossing each other, where inches cut 33.
TEST_F(PlansOutput, AlongTheSplineTheUnitChangesNoSliceOrVerdict) {
    const Mesh sphere = scaled(shapes::uv_sphere(48, 24), 5);
    Outcome first;
    for (const auto& [name, per_inch] : std::vector<std::pair<std::string, double>>{
             {"in", 1}, {"ft", 1 / 12.0}, {"mm", 25.4}, {"cm", 2.54}}) {
        SCOPED_TRACE(name);
        const fs::path model = dir / (name + ".stl"), pdf = dir / (name + ".pdf");
        shapes::write_stl(model, scaled(sphere, per_inch), true);
        const Outcome r = run(
            PLANS_PROGRAM, {"--mode", "spline", "--units", name, "--out", pdf.string(), model.string()}, dir);
        EXPECT_EQ(run("/usr/bin/qpdf", {"--check", pdf.string()}, dir).status, 0);
        if (per_inch == 1) {
            EXPECT_EQ(r.status, 0) << r.err;
            ASSERT_FALSE(printed_counts(r.out).empty()) << r.out;
            first = r;
            continue;
        }
        EXPECT_EQ(r.status, first.status) << r.err;
        EXPECT_EQ(printed_counts(r.out), printed_counts(first.out)) << r.out;
        EXPECT_EQ(unit_free(r.err), unit_free(first.err));
    }
}

// A project saved after a run reopens, without its model, to the same
// plans; a damaged one is refused and left alone.
TEST_F(PlansOutput, ASavedProjectReopensToTheSamePlans) {
    const fs::path project = dir / "p.plyx";
    // Notches through the torus's ring are part errors (status 2); the plans
    // are written, so the project is saved.
    const Outcome first = run(PLANS_PROGRAM,
                              {"--mode", "interlocked", "--slices", "6", "--out", (dir / "a.pdf").string(),
                               "--save", project.string()},
                              dir);
    ASSERT_EQ(first.status, 2) << first.err;
    ASSERT_TRUE(fs::exists(project));
    const Outcome again =
        run(PLANS_PROGRAM, {"--open", project.string(), "--out", (dir / "b.pdf").string()}, dir);
    ASSERT_EQ(again.status, 2) << again.err;
    EXPECT_FALSE(printed_counts(first.out).empty()) << first.out;
    EXPECT_EQ(printed_counts(again.out), printed_counts(first.out));
    const std::vector<std::string> before = rendered_pages(dir / "a.pdf", dir, "a");
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(before == rendered_pages(dir / "b.pdf", dir, "b"));

    const std::string bytes = slurp(project);
    const fs::path damaged = dir / "damaged.plyx";
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const Outcome refused =
        run(PLANS_PROGRAM, {"--open", damaged.string(), "--out", (dir / "c.pdf").string()}, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(damaged.string()), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "c.pdf"));
    EXPECT_EQ(slurp(damaged), bytes.substr(0, bytes.size() / 2));
    // The project holds the model: one given with it is refused.
    EXPECT_EQ(run(PLANS_PROGRAM, {"--open", project.string(), "model.stl"}, dir).status, 1);
}

// A project whose object list no longer names its model's object (one byte
// changed): the reader frees that object, so the pipeline links no model, and
// plans says so by name instead of following the link into freed memory.
TEST_F(PlansOutput, AProjectThatLostItsModelIsRefusedByName) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    const fs::path damaged = fs::path(root) / "tests/LinuxHost/data/pipeline-model-unlisted.plyx";
    ASSERT_TRUE(fs::exists(damaged));
    const Outcome refused =
        run(PLANS_PROGRAM, {"--open", damaged.string(), "--out", (dir / "c.pdf").string()}, dir);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.err, "plans: " + damaged.string() + ": the project holds no model to slice\n");
    EXPECT_FALSE(fs::exists(dir / "c.pdf"));
}

// The sphere turned a quarter about x as a user's tool turns it: two
// meridians land in z = 0 give or take rounding, and the equator's vertices
// in y = 0.
Mesh turned(Mesh m) {
    const double c = std::cos(M_PI / 2), s = std::sin(M_PI / 2);
    for (auto& p : m.vertices) p = {p[0], c * p[1] - s * p[2], s * p[1] + c * p[2]};
    return m;
}

// The middle slices of both families lie in planes that hold mesh edges;
// each must still come out as one whole disc.
TEST_F(PlansOutput, PlanesThroughMeshEdgesCutWholeSlices) {
    shapes::write_stl(dir / "sphere.stl", scaled(turned(shapes::uv_sphere(100, 50)), 5), true);
    const Outcome r = run(PLANS_PROGRAM,
                          {"--mode", "interlocked", "--slices", "25", "--out", (dir / "plans.zip").string(),
                           (dir / "sphere.stl").string()},
                          dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("fall apart"), std::string::npos) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("; ([0-9]+) slices, ([0-9]+) parts"))) << r.out;
    EXPECT_EQ(m[1].str(), "50");
    EXPECT_EQ(m[2].str(), m[1].str()) << "a slice of a sphere that is not one part";
}

// The box [0, 6] x [0, 4] x [0, 3], away from the origin.
Mesh offside_box() {
    Mesh m = shapes::cube();
    for (auto& p : m.vertices) p = {6 * p[0], 4 * p[1], 3 * p[2]};
    return m;
}

// Two small boxes at opposite corners of a 6 x 4 x 3 box: the middle of the
// path over them runs through empty space.
Mesh corner_boxes() {
    Mesh m = shapes::cube();
    const std::size_t n = m.vertices.size();
    Mesh far = m;
    for (auto& p : far.vertices) p = {5 + p[0], 3 + p[1], 2 + p[2]};
    m.vertices.insert(m.vertices.end(), far.vertices.begin(), far.vertices.end());
    for (auto t : far.triangles) m.triangles.push_back({t[0] + int(n), t[1] + int(n), t[2] + int(n)});
    return m;
}

// The spline path lies over the model wherever the model is; a path that
// cuts fewer slices than asked says so and does not pass for a full run.
TEST_F(PlansOutput, SplinePathCutsTheSlicesAsked) {
    shapes::write_stl(dir / "box.stl", offside_box(), true);
    // The slicer's own count is one of its progress lines, shown on request.
    setenv("AK_DEBUG", "1", 1);
    const Outcome box = run(PLANS_PROGRAM,
                            {"--mode", "spline", "--slices", "5", "--out", (dir / "box.zip").string(),
                             (dir / "box.stl").string()},
                            dir);
    unsetenv("AK_DEBUG");
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_NE(box.err.find("spline slices = 5\n"), std::string::npos) << box.err;
    EXPECT_EQ(box.err.find("spline path"), std::string::npos) << box.err;

    shapes::write_stl(dir / "corners.stl", corner_boxes(), true);
    const Outcome corners = run(PLANS_PROGRAM,
                                {"--mode", "spline", "--slices", "5", "--out", (dir / "corners.zip").string(),
                                 (dir / "corners.stl").string()},
                                dir);
    EXPECT_EQ(corners.status, 2) << corners.err;
    EXPECT_TRUE(std::regex_search(corners.err, std::regex("corners\\.stl: the spline path cut [0-4] of the 5 "
                                                          "slices asked; the others miss the model\n")))
        << corners.err;
    EXPECT_GT(printed_sheets(corners.out), 0) << corners.out;
}

// Standard output holds the run's report and nothing else, even with the
// geometry library's progress lines turned on: those go to standard error.
TEST_F(PlansOutput, StandardOutputHoldsOnlyTheReport) {
    shapes::write_stl(dir / "cube.stl", scaled(shapes::cube(), 3), true);
    const fs::path sheet = dir / "cube.pdf", project = dir / "cube.plyx";
    setenv("AK_DEBUG", "1", 1);
    const Outcome r = run(PLANS_PROGRAM,
                          {"--slice-depth", "1", "--out", sheet.string(), "--save", project.string(),
                           (dir / "cube.stl").string()},
                          dir);
    unsetenv("AK_DEBUG");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0],
              "model: " + (dir / "cube.stl").string() + " (12 triangles); 3 slices, 3 parts, 1 sheet");
    const std::string took = "[0-9]+\\.[0-9]{3} s";
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex("time: reading " + took + ", checking " + took + ", repair " + took + ", preparation " +
                   took + ", slicing " + took + ", layout " + took + ", assembly " + took)))
        << lines[1];
    EXPECT_EQ(lines[2], "1 sheet written to " + sheet.string());
    EXPECT_EQ(lines[3], "project saved to " + project.string());
    EXPECT_NE(r.err.find("slices = 3\n"), std::string::npos) << "the progress lines went elsewhere\n"
                                                             << r.err;
}

// A small box far from the origin slices as the same box at the origin.
TEST_F(PlansOutput, AFarBoxSlicesLikeTheSameBoxAtTheOrigin) {
    const auto counts = [&](double offset, const char* file) {
        Mesh box = block(4, 3, 2);
        for (auto& p : box.vertices)
            for (double& x : p) x += offset;
        shapes::write_stl(dir / file, box, true);
        const Outcome r = run(PLANS_PROGRAM, {"--out", (dir / "p.zip").string(), (dir / file).string()}, dir);
        EXPECT_EQ(r.status, 0) << file << "\n" << r.err;
        EXPECT_EQ(r.err, "") << file;
        return printed_counts(r.out);
    };
    const std::string near = counts(0, "near.stl");
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(counts(1e7, "far.stl"), near);
}

// Issue 197: two overlapping cubes were counted from their box, 2 x 2
// pieces a layer (10132 parts here), and refused; a layer of one cube alone
// fits the stock whole, and the run makes what its sections hold.
TEST_F(PlansOutput, TwoOverlappingCubesAreCutAsTheirLayersHoldThem) {
    shapes::write_stl(dir / "cubes.stl",
                      shapes::boxes({{{{0, 0, 0}, {10, 10, 10}}}, {{{9, 9, 9}, {19, 19, 19}}}}), true);
    const Outcome r = run(PLANS_PROGRAM,
                          {"--stock", "11x11", "--slice-depth", "0.0075", "--out", (dir / "out").string(),
                           (dir / "cubes.stl").string()},
                          dir);
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.err;
    EXPECT_EQ(r.err.find("too large a run"), std::string::npos) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("; 2533 slices, ([0-9]+) parts, ([0-9]+) sheets")))
        << r.out;
    EXPECT_LE(std::stoi(m[1]), 10000);
    EXPECT_EQ(int(sheets_in(dir / "out").size()), std::stoi(m[2]));
}

// A plate under 12 x 12 or 16 x 16 pegs: the plate's top layer meets every
// peg, two marks each, more than the 255 numbers a mark's ticks show, and
// the run failed naming a pair that needed two. Once a part's numbers run
// out its marks are numbered per pair of parts, and every two overlapping
// parts of neighbouring layers are tied by two marks, a hole in each: the
// plate's three layers by two pairs, each peg's seven layers by one pair on
// the plate and six above it.
TEST_F(PlansOutput, APlateUnderManyPegsTakesTwoMarksFromEveryPeg) {
    // The default holes: 0.0225 in square, half the 0.045-in biscuit.
    const double hole = 0.0225 * 72 * 1.01;
    for (const int n : {12, 16}) {
        SCOPED_TRACE(n);
        const fs::path model = dir / ("pegs-" + std::to_string(n) + ".stl"),
                       out = dir / ("out-" + std::to_string(n));
        shapes::write_stl(model, shapes::peg_plate(n), true);
        const Outcome r = run(PLANS_PROGRAM, {"--out", out.string(), model.string()}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("; 10 slices, " + std::to_string(3 + 7 * n * n) + " parts, "), std::string::npos)
            << r.out;
        int holes = 0;
        for (const fs::path& sheet : sheets_in(out))
            holes += epsmarks::small_square_holes(slurp(sheet), hole);
        EXPECT_EQ(holes, 4 * (2 + 7 * n * n));
    }
}

// plans slices a model at its own size, in its own units: one layer per
// slice depth of the model's height, whatever its size (the application's
// import would scale every model to the same size first).
TEST_F(PlansOutput, AModelIsSlicedAtItsOwnSize) {
    const struct {
        double side;
        std::vector<std::string> args;
        const char* slices;
    } cases[] = {
        {2, {"--slice-depth", "1"}, "2 slices"},
        {5, {"--slice-depth", "1"}, "5 slices"},
        {40, {"--units", "mm", "--slice-depth", "10"}, "4 slices"},
    };
    for (const auto& c : cases) {
        shapes::write_stl(dir / "cube.stl", scaled(shapes::cube(), c.side), true);
        std::vector<std::string> args{"--out", (dir / "p.pdf").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back((dir / "cube.stl").string());
        const Outcome r = run(PLANS_PROGRAM, args, dir);
        EXPECT_EQ(r.status, 0) << c.side << "\n" << r.err;
        EXPECT_EQ(printed_counts(r.out).substr(0, std::string(c.slices).size()), c.slices) << c.side << "\n"
                                                                                           << r.out;
    }
}

// A clean comb (a grid of cells: closed, every edge met once each way, no
// two triangles crossing) is cut as it is with --repair too: the repair says
// it found nothing to mend, and the triangles, parts and sheets are those of
// the run without it. The repair once remeshed such a model, for minutes,
// and thin teeth came apart.
TEST_F(PlansOutput, ACleanCombGoesThroughRepairUnchanged) {
    for (const double thickness : {0.92, 0.4}) {
        SCOPED_TRACE(thickness);
        const Mesh comb = shapes::comb(12, 6, 0.2, 5.5, thickness);
        const fs::path model = dir / "comb.stl";
        shapes::write_stl(model, comb, true);
        const std::string triangles = std::to_string(comb.triangles.size());
        std::string outs[2];
        for (const bool repair : {false, true}) {
            const fs::path out = dir / (repair ? "repaired" : "plain");
            fs::remove_all(out);
            fs::create_directories(out);
            std::vector<std::string> args{"--out", out.string()};
            if (repair) args.push_back("--repair");
            args.push_back(model.string());
            const Outcome r = run(PLANS_PROGRAM, args, dir);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string said = "model: " + model.string() + " (" + triangles + " triangles); ";
            EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("repaired:"), std::string::npos) << r.out;
            EXPECT_EQ(
                r.out.find("repair: " + model.string() + ": asked for with --repair; nothing to mend, " +
                           triangles + " triangles kept as they are\n") != std::string::npos,
                repair)
                << r.out;
            outs[repair] = printed_counts(r.out);
            for (const fs::path& sheet : sheets_in(out)) outs[repair] += slurp(sheet);
        }
        EXPECT_FALSE(outs[0].empty());
        EXPECT_TRUE(outs[0] == outs[1]) << "the parts and sheets differ with --repair";
    }
}

// A run that fails writes no project over an earlier good one.
TEST_F(PlansOutput, AFailedRunLeavesTheSavedProjectAlone) {
    const fs::path project = dir / "p.plyx";
    ASSERT_EQ(run(PLANS_PROGRAM, {"--out", (dir / "a.pdf").string(), "--save", project.string()}, dir).status,
              0);
    const std::string good = slurp(project);
    ASSERT_FALSE(good.empty());
    shapes::write_stl(dir / "cube.stl", scaled(shapes::cube(), 3), true);
    const Outcome failed =
        run(PLANS_PROGRAM,
            {"--out", "/proc/plans.pdf", "--save", project.string(), (dir / "cube.stl").string()}, dir);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("plans: the project was not saved to " + project.string() + "\n"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(slurp(project), good);
}

// Plain Ghostscript, as a viewer built on it, shows an EPS sheet as one page
// with the parts on it: nothing in the file turns its page off.
TEST_F(PlansOutput, EpsSheetsShowOnePageInPlainGhostscript) {
    shapes::write_stl(dir / "cube.stl", scaled(shapes::cube(), 3), true);
    const Outcome r =
        run(PLANS_PROGRAM,
            {"--slice-depth", "1", "--out", (dir / "sheets").string(), (dir / "cube.stl").string()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome gs =
        run("/usr/bin/gs",
            {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r18",
             "-sOutputFile=" + (dir / "page-%d.png").string(), (dir / "sheets/sheet-0.eps").string()},
            dir);
    ASSERT_EQ(gs.status, 0) << gs.out << gs.err;
    ASSERT_TRUE(fs::exists(dir / "page-1.png")) << "Ghostscript showed no page";
    EXPECT_FALSE(fs::exists(dir / "page-2.png"));
    testpng::Picture page;
    ASSERT_TRUE(testpng::readPicture(dir / "page-1.png", page));
    // The page shows the sheet's lower left corner: beside the stock
    // outline along its left and bottom edges, the parts.
    int inked = 0;
    for (int y = 0; y < page.height - 3; ++y)
        for (int x = 3; x < page.width; ++x) {
            const unsigned char* p = page.at(x, y);
            inked += p[0] < 200 || p[1] < 200 || p[2] < 200;
        }
    EXPECT_GT(inked, 20) << "no parts on the page";
}

// A long run says on standard error how far it got, step by step; the
// pause before the first line and between lines is set to 0 here, so every
// report shows.
TEST_F(PlansOutput, ProgressNamesTheStepAndHowFarItGot) {
    setenv("PLANS_PROGRESS_SECONDS", "0", 1);
    const Outcome r = run(PLANS_PROGRAM, {"--out", (dir / "p.pdf").string()}, dir);
    unsetenv("PLANS_PROGRESS_SECONDS");
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.out, m, std::regex("; ([0-9]+) slices, ([0-9]+) parts, ([0-9]+) sheets?\n")))
        << r.out;
    const std::string parts = m[2], sheets = m[3];
    // Planes that miss the model are counted among the layers, not among the slices.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("(^|\n)plans: slicing: layer 1 of [0-9]+\n")));
    EXPECT_TRUE(std::regex_search(r.err, std::regex("\nplans: slicing: layer ([0-9]+) of \\1\n"))) << r.err;
    for (const std::string& line : {"plans: laying out: part " + parts + " of " + parts + "\n",
                                    "plans: writing: sheet " + sheets + " of " + sheets + "\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    // The layers' guide outlines and marks, between splitting and labelling.
    for (const char* last : {"\nplans: outlining layers: layer ([0-9]+) of \\1\n",
                             "\nplans: placing marks: layer ([0-9]+) of \\1\n"})
        EXPECT_TRUE(std::regex_search(r.err, std::regex(last))) << last << "\n" << r.err;
    const std::size_t splitting = r.err.rfind("plans: splitting parts: "),
                      outlining = r.err.find("plans: outlining layers: layer 1 of "),
                      marks = r.err.find("plans: placing marks: layer 1 of "),
                      labelling = r.err.find("plans: labelling parts: slice 1 of ");
    EXPECT_TRUE(splitting == std::string::npos || splitting < outlining);
    EXPECT_LT(outlining, marks);
    EXPECT_LT(marks, labelling);
    // A repair says each of its steps.
    shapes::write_stl((dir / "open.stl").string(), open_box(), true);
    setenv("PLANS_PROGRESS_SECONDS", "0", 1);
    const Outcome repaired =
        run(PLANS_PROGRAM, {"--out", (dir / "o.pdf").string(), (dir / "open.stl").string()}, dir);
    unsetenv("PLANS_PROGRESS_SECONDS");
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_NE(repaired.err.find("plans: repairing: step 1 of 4\n"), std::string::npos) << repaired.err;
    EXPECT_NE(repaired.err.find("plans: repairing: step 4 of 4\n"), std::string::npos) << repaired.err;
    // Without the setting and without a terminal, nothing is said.
    const Outcome quiet = run(PLANS_PROGRAM, {"--out", (dir / "q.pdf").string()}, dir);
    EXPECT_EQ(quiet.err, "");
}

// A part split to fit the stock was counted by the cells of the splitter's
// grid its outline reaches, where the splitter makes a piece of each
// separate polygon a cell holds: a comb lying in the layers, each tooth a cut
// line crosses pieces of its own, made many times its count unrefused. The
// count takes the splitter's own cut: one layer's count is the parts one
// layer makes, and a comb of as many layers as passes the limit by one is
// refused with that count.
TEST_F(PlansOutput, AForkedPartIsCountedAsThePiecesTheSplitterCuts) {
    shapes::write_stl(dir / "one.stl", comb(60, 20, 1), true);
    const Outcome one =
        run(PLANS_PROGRAM, {"--out", (dir / "one.pdf").string(), (dir / "one.stl").string()}, dir);
    ASSERT_NE(one.status, 1) << one.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(one.out, m, std::regex("; 1 slice, ([0-9]+) parts, "))) << one.out;
    const int pieces = std::stoi(m[1]);
    // The teeth, cut once across: more pieces than the grid has cells.
    EXPECT_GT(pieces, 60);

    const int layers = 10000 / pieces + 1;
    shapes::write_stl(dir / "comb.stl", comb(60, 20, layers), true);
    const Outcome past = testprog::run_program(
        PLANS_PROGRAM, {"--out", (dir / "comb.pdf").string(), (dir / "comb.stl").string()}, dir, {300});
    EXPECT_EQ(past.status, 1) << past.err;
    const std::string told = "stock makes " + std::to_string(layers) + " layers whose sections hold " +
                             std::to_string(layers) +
                             " separate parts (up to 1 a layer), split to fit the "
                             "stock into " +
                             std::to_string(layers * pieces) + " pieces; at most 10000 parts";
    EXPECT_NE(past.err.find(told), std::string::npos) << told << "\n" << past.err;
    EXPECT_FALSE(fs::exists(dir / "comb.pdf"));
}

// A run past the limits was refused only once every layer was cut, hundreds
// of layers after the count passed the limit (3226 layers of 900 pillars
// took minutes and 2 GB). The count is kept as each layer is cut: 900
// pillars pass the limit at their twelfth layer, and nothing past it is cut,
// however many layers the model has.
TEST_F(PlansOutput, ARunIsRefusedAtTheLayerThatPassesTheLimits) {
    const struct {
        double height;
        const char* depth;  // the layer thickness
        int layers;
    } rows[] = {{20, "0.155", 129}, {100, "0.031", 3226}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layers);
        shapes::write_stl(dir / "pillars.stl", pillars(30, row.height), true);
        setenv("PLANS_PROGRESS_SECONDS", "0", 1);
        const Outcome r = testprog::run_program(
            PLANS_PROGRAM,
            {"--slice-depth", row.depth, "--out", (dir / "p.pdf").string(), (dir / "pillars.stl").string()},
            dir, {300});
        unsetenv("PLANS_PROGRESS_SECONDS");
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string told = "stock makes " + std::to_string(row.layers) +
                                 " layers, and 12 of them already hold 10800 separate parts (up to 900 a "
                                 "layer); at most 10000 parts";
        EXPECT_NE(r.err.find(told), std::string::npos)
            << told << "\n"
            << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 2000));
        // The progress line of each layer comes as it is cut.
        const std::regex layer("plans: slicing: layer ([0-9]+) of ([0-9]+)\n");
        int last = 0;
        for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), layer); it != std::sregex_iterator();
             ++it) {
            last = std::max(last, std::stoi((*it)[1]));
            EXPECT_EQ(std::stoi((*it)[2]), row.layers);
        }
        EXPECT_EQ(last, 12);
        EXPECT_FALSE(fs::exists(dir / "p.pdf"));
    }
}

// A part of many outline points costs work with its points at every layer
// (its neighbours' outlines drawn on it, its marks, its name): an upright
// 2,000-sided cylinder in 10,000 layers was admitted and took minutes. The
// points the sections hold (4,000 a layer: each side's two triangles cut
// twice) are counted among the limits as each layer is cut, and the run is
// refused at the layer that passes them, none after it cut.
TEST_F(PlansOutput, ARunOfTooManyOutlinePointsIsRefusedAtTheLayerThatPassesThem) {
    shapes::write_stl(dir / "cylinder.stl",
                      shapes::prism(shapes::regular_ring(5.5, 5.5, 5.5, 2000), 0, 0.155 * 10000 - 0.01),
                      true);
    setenv("PLANS_PROGRESS_SECONDS", "0", 1);
    const Outcome r = testprog::run_program(
        PLANS_PROGRAM, {"--out", (dir / "c.pdf").string(), (dir / "cylinder.stl").string()}, dir, {300});
    unsetenv("PLANS_PROGRESS_SECONDS");
    EXPECT_EQ(r.status, 1) << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 2000));
    // The first layers and the last hold fewer (their cuts of each side's
    // diagonal lie on its corners): what is told is what the layers cut hold,
    // the layer that passes the limit the last one cut.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m,
        std::regex(
            "cylinder\\.stl: too large a run: the 11 x 11 x 1550 in model on 16 x 12 x 0\\.155 in "
            "stock makes 10000 layers, and ([0-9]+) of them already hold ([0-9]+) outline points \\(up "
            "to 4000 a layer\\); at most 10000 parts, 10000 sheets and 100000 crossings are made, of at "
            "most 10000000 outline points in all; give a thicker --slice-depth \\(the layer "
            "thickness\\) or the model's own --units\n")))
        << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 2000));
    const int layers = std::stoi(m[1]);
    const double points = std::stod(m[2]);
    EXPECT_GT(points, 10000000);
    EXPECT_LE(points, 10000000 + 4000);
    EXPECT_GE(points, 4000.0 * (layers - 20));
    const std::regex layer("plans: slicing: layer ([0-9]+) of ([0-9]+)\n");
    int last = 0;
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), layer); it != std::sregex_iterator();
         ++it)
        last = std::max(last, std::stoi((*it)[1]));
    EXPECT_EQ(last, layers);
    EXPECT_FALSE(fs::exists(dir / "c.pdf"));
}

// The physics-driven layout kept a copy of every placement on every sheet
// each few steps of its settling, for a viewer no run has: memory grew with
// the steps times the parts, to some 18 GB for a 52-in torus. Two layers of
// 18 x 18 pillars spilling onto a second sheet took over 100 MB more than
// the same run laid out by boxes; now it takes what the parts take.
TEST_F(PlansOutput, TheAdvancedLayoutsMemoryGoesWithItsPartsNotItsSteps) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine would hold the memory the settling frees.
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string kept = given ? given : "";
    setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    struct Restore {
        std::string options;
        bool had;
        ~Restore() {
            had ? (void)setenv("ASAN_OPTIONS", options.c_str(), 1) : (void)unsetenv("ASAN_OPTIONS");
        }
    } restore{kept, given != nullptr};
#endif
    std::vector<std::array<shapes::Point3, 2>> corners;
    for (int i = 0; i < 18; ++i)
        for (int j = 0; j < 18; ++j)
            corners.push_back({{{1.0 * i, 1.0 * j, 0}, {1.0 * i + 0.5, 1.0 * j + 0.5, 0.3}}});
    shapes::write_stl(dir / "pillars.stl", shapes::boxes(corners), true);
    const auto plans = [&](const char* layout) {
        const Outcome r =
            run(PLANS_PROGRAM,
                {"--layout", layout, "--out", (dir / "p.pdf").string(), (dir / "pillars.stl").string()}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("2 slices, 648 parts"), std::string::npos) << r.out;
        return r;
    };
    const Outcome boxed = plans("simple");
    const Outcome nested = plans("advanced");
    EXPECT_EQ(printed_sheets(nested.out), 2);
    EXPECT_LT(nested.peak_kb, boxed.peak_kb + 48 * 1024) << "by boxes: " << boxed.peak_kb << " kB";
}

// The file names a run printed, one a line after "one file each:".
std::vector<std::string> printed_files(const std::string& out) {
    std::vector<std::string> files;
    std::istringstream lines(out.substr(std::min(out.size(), out.find("one file each:\n") + 15)));
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        files.push_back(line.substr(2));
    return files;
}

// EPS sheets beside a path and in a folder are numbered alike from 0; a
// later run with fewer sheets removes the earlier run's others of its own
// name, and nothing else.
TEST_F(PlansOutput, EpsSheetsNumberAlikeAndLeaveNoStaleSheets) {
    shapes::write_stl(dir / "cube.stl", scaled(shapes::cube(), 3), true);
    const fs::path sheets = dir / "sheets";
    fs::create_directories(sheets);
    for (const char* keep : {"p-x.eps", "p-01.eps", "p-2.eps.bak", "q-3.eps", "sheet.eps", "notes.txt"})
        write_bytes(sheets / keep, "keep");
    const auto plans = [&](const fs::path& out, const char* stock) {
        return run(PLANS_PROGRAM, {"--stock", stock, "--out", out.string(), (dir / "cube.stl").string()},
                   dir);
    };
    // Many small sheets, then the default two.
    for (const fs::path& out : {sheets / "p.eps", sheets}) {
        const Outcome many = plans(out, "4x4");
        ASSERT_EQ(many.status, 0) << many.err;
        const int n = printed_sheets(many.out);
        ASSERT_GT(n, 2);
        const std::string base = out == sheets ? "sheet" : "p";
        const std::vector<std::string> files = printed_files(many.out);
        ASSERT_EQ(int(files.size()), n) << many.out;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(files[std::size_t(i)], (sheets / (base + "-" + std::to_string(i) + ".eps")).string());
            EXPECT_TRUE(fs::exists(files[std::size_t(i)]));
        }
        const Outcome two = plans(out, "16x12");
        ASSERT_EQ(two.status, 0) << two.err;
        ASSERT_EQ(printed_sheets(two.out), 2) << two.out;
        EXPECT_NE(two.out.find("removed " + (sheets / (base + "-2.eps")).string() +
                               ", a sheet of an earlier run\n"),
                  std::string::npos)
            << two.out;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(fs::exists(sheets / (base + "-" + std::to_string(i) + ".eps")), i < 2) << base << i;
    }
    for (const char* keep : {"p-x.eps", "p-01.eps", "p-2.eps.bak", "q-3.eps", "sheet.eps", "notes.txt"})
        EXPECT_EQ(slurp(sheets / keep), "keep") << keep;
}

// Every byte plans writes, PDF and EPS, for models the cases above use,
// against the SHA-256 sums pinned in pinned-outputs.sha256 beside this file.
// Work on speed must leave them alone; a change meant to alter the sheets
// re-pins (see the failure message) and commits the new sums with it.
struct Pinned {
    const char* name;
    std::vector<std::string> args;  // "MODEL" stands for the model's path
    std::function<Mesh()> model;    // nullptr for the built-in torus
};

Mesh broken_sphere() {
    Mesh m = scaled(shapes::uv_sphere(16, 8), 3);
    std::swap(m.triangles[40][1], m.triangles[40][2]);
    m.triangles.push_back(m.triangles[90]);
    return m;
}

const Pinned kPinned[] = {
    {"torus-stacked", {}, nullptr},
    {"torus-interlocked", {"--mode", "interlocked"}, nullptr},
    {"torus-waffle", {"--mode", "waffle", "--slices", "8"}, nullptr},
    {"torus-radial", {"--mode", "radial"}, nullptr},
    {"torus-spline", {"--mode", "spline"}, nullptr},
    {"cube", {"--slice-depth", "1", "MODEL"}, [] { return scaled(shapes::cube(), 3); }},
    {"cube-advanced",
     {"--mode", "interlocked", "--slices", "3", "--layout", "advanced", "MODEL"},
     [] { return scaled(shapes::cube(), 3); }},
    {"open-box", {"MODEL"}, open_box},
    {"broken-sphere", {"MODEL"}, broken_sphere},
    {"sphere-radial",
     {"--mode", "radial", "--slices", "6", "MODEL"},
     [] { return scaled(shapes::uv_sphere(32, 16), 5); }},
    {"sphere-mm", {"--units", "mm", "MODEL"}, [] { return scaled(shapes::uv_sphere(32, 16), 10); }},
    {"sphere-split", {"--slice-depth", "25", "MODEL"}, [] { return scaled(shapes::uv_sphere(32, 16), 50); }},
    {"gear", {"MODEL"}, [] { return gear(41.7, 30, 0.5); }},
    {"column", {"MODEL"}, [] { return block(2, 2, 50); }},
    {"turned-sphere-interlocked",
     {"--mode", "interlocked", "--slices", "25", "MODEL"},
     [] { return scaled(turned(shapes::uv_sphere(100, 50)), 5); }},
    {"box-spline", {"--mode", "spline", "--slices", "5", "MODEL"}, offside_box},
};

// "<sha256>  <case>/<file>" lines, as sha256sum writes them.
std::map<std::string, std::string> read_pins(const fs::path& file) {
    std::map<std::string, std::string> pins;
    std::istringstream lines(slurp(file));
    for (std::string sum, name; lines >> sum >> name;) pins[name] = sum;
    return pins;
}

TEST(PlansPinned, OutputBytesMatchThePins) {
    const fs::path pin_file = fs::path(README_PATH).parent_path() / "tests/Plans/pinned-outputs.sha256";
    const bool repin = std::getenv("VN_PLANS_REPIN") != nullptr;
    char pattern[] = "/tmp/plans-pinned-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::map<std::string, std::string> sums;
    for (const Pinned& c : kPinned) {
        const fs::path work = dir / c.name, out = work / "out";
        fs::create_directories(out);
        if (c.model) shapes::write_stl(work / "model.stl", c.model(), true);
        for (const char* form : {"pdf", "eps"}) {
            std::vector<std::string> args{"--out", (out / (std::string("plans.") + form)).string()};
            for (const std::string& a : c.args)
                args.push_back(a == "MODEL" ? (work / "model.stl").string() : a);
            const Outcome r = run(PLANS_PROGRAM, args, work);
            EXPECT_TRUE(r.status == 0 || r.status == 2)
                << c.name << " " << form << ": status " << r.status << "\n"
                << r.err;
        }
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(out)) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty()) << c.name;
        std::vector<std::string> args{"--"};
        args.insert(args.end(), files.begin(), files.end());
        const Outcome sha = run("/usr/bin/sha256sum", args, work);
        ASSERT_EQ(sha.status, 0) << sha.err;
        std::istringstream lines(sha.out);
        for (std::string sum, path; lines >> sum >> path;)
            sums[std::string(c.name) + "/" + fs::path(path).filename().string()] = sum;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);

    if (repin) {
        std::ofstream pins(pin_file);
        for (const auto& [name, sum] : sums) pins << sum << "  " << name << "\n";
        std::cout << "re-pinned " << sums.size() << " outputs in " << pin_file << "\n";
        return;
    }
    const std::string how =
        "\nIf the change to the sheets is meant, re-pin: VN_PLANS_REPIN=1 build/test_Plans "
        "--gtest_filter='PlansPinned.*' rewrites " +
        pin_file.string() + "; commit it with the change.";
    const std::map<std::string, std::string> pins = read_pins(pin_file);
    ASSERT_FALSE(pins.empty()) << "no pins in " << pin_file << how;
    for (const auto& [name, sum] : sums) {
        const auto pin = pins.find(name);
        if (pin == pins.end())
            ADD_FAILURE() << name << ": written but not pinned" << how;
        else
            EXPECT_EQ(sum, pin->second) << name << ": output bytes differ from the pinned ones" << how;
    }
    for (const auto& [name, sum] : pins)
        EXPECT_TRUE(sums.count(name)) << name << ": pinned but no longer written" << how;
}

// The program starts through the application core: one processor (no
// worker pool) and a reopened project give the same plans as the default.
TEST_F(PlansOutput, OneProcessorAndAReopenedProjectGiveTheSamePages) {
    auto pages = [&](const fs::path& pdf) {
        EXPECT_EQ(run("/usr/bin/qpdf", {"--check", pdf.string()}, dir).status, 0) << pdf;
        const Outcome info = run("/usr/bin/pdfinfo", {pdf.string()}, dir);
        std::smatch m;
        return std::regex_search(info.out, m, std::regex("Pages: +([0-9]+)\n")) ? std::stoi(m[1]) : -1;
    };
    const fs::path project = dir / "p.plyx";
    const Outcome first =
        run(PLANS_PROGRAM, {"--out", (dir / "x.pdf").string(), "--save", project.string()}, dir);
    ASSERT_EQ(first.status, 0) << first.err;
    const int count = pages(dir / "x.pdf");
    ASSERT_GE(count, 1);
    setenv("VN_NUM_CPUS", "1", 1);
    const Outcome single = run(PLANS_PROGRAM, {"--out", (dir / "y.pdf").string()}, dir);
    unsetenv("VN_NUM_CPUS");
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(pages(dir / "y.pdf"), count);
    const Outcome reopened =
        run(PLANS_PROGRAM, {"--open", project.string(), "--out", (dir / "z.pdf").string()}, dir);
    ASSERT_EQ(reopened.status, 0) << reopened.err;
    EXPECT_EQ(pages(dir / "z.pdf"), count);
}

TEST(PlansSpline, TorusSlicedAlongThePathWritesACheckedPdf) {
    char pattern[] = "/tmp/plans-spline-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path out = dir / "s.pdf";
    const Outcome r = run(PLANS_PROGRAM, {"--mode", "spline", "--out", out.string()}, dir);
    EXPECT_EQ(r.status, 2) << r.err;  // notches through the ring
    EXPECT_NE(r.err.find("plans: sheets written, but parts have errors\n"), std::string::npos) << r.err;
    const int sheets = printed_sheets(r.out);
    EXPECT_GE(sheets, 1) << r.out;
    EXPECT_EQ(run("/usr/bin/qpdf", {"--check", out.string()}, dir).status, 0);
    const Outcome info = run("/usr/bin/pdfinfo", {out.string()}, dir);
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +" + std::to_string(sheets) + "\n")))
        << info.out;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Every change plans makes runs as a task of the document's queue, as the
// host's work does: the plans, the saved project and the refusal of a model
// that cannot be set up come out as before.
TEST_F(PlansOutput, ChangesRunAsOperationsOfTheDocument) {
    auto pages = [&](const fs::path& pdf) {
        EXPECT_EQ(run("/usr/bin/qpdf", {"--check", pdf.string()}, dir).status, 0) << pdf;
        const Outcome info = run("/usr/bin/pdfinfo", {pdf.string()}, dir);
        std::smatch m;
        return std::regex_search(info.out, m, std::regex("Pages: +([0-9]+)\n")) ? std::stoi(m[1]) : -1;
    };
    const fs::path project = dir / "p.plyx";
    const struct {
        std::vector<std::string> args;
        const char* pdf;
        int status;  // radial, interlocked: notches through the torus's ring are part errors
    } rows[] = {
        {{"--out", (dir / "a.pdf").string()}, "a.pdf", 0},
        {{"--mode", "radial", "--out", (dir / "b.pdf").string()}, "b.pdf", 2},
        {{"--mode", "interlocked", "--out", (dir / "e.pdf").string()}, "e.pdf", 2},
        {{"--save", project.string()}, nullptr, 0},
        {{"--open", project.string(), "--out", (dir / "c.pdf").string()}, "c.pdf", 0},
    };
    for (const auto& row : rows) {
        const Outcome r = run(PLANS_PROGRAM, row.args, dir);
        ASSERT_EQ(r.status, row.status) << row.args[0] << "\n" << r.err;
        if (row.pdf) {
            EXPECT_GE(pages(dir / row.pdf), 1) << row.pdf;
        }
    }
    EXPECT_EQ(pages(dir / "c.pdf"), pages(dir / "a.pdf")) << "the project reopens to the same plans";

    shapes::write_stl(dir / "face.stl", single_face(), false);
    const Outcome refused =
        run(PLANS_PROGRAM, {"--out", (dir / "d.pdf").string(), (dir / "face.stl").string()}, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find((dir / "face.stl").string()), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "d.pdf"));
}

}  // namespace
}  // namespace plans_test
