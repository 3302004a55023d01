// kitgen: writes the models behind the ready-made kits as OBJ files, made
// here from formulas so that no outside model is shipped. Each is one closed
// solid whose triangles face outward; a model that fails that check is not
// written and the run fails, naming it.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Point = std::array<double, 3>;
using Point2 = std::array<double, 2>;
using Triangle = std::array<int, 3>;

struct Mesh {
    std::vector<Point> vertices;
    std::vector<Triangle> triangles;

    int add(double x, double y, double z) {
        vertices.push_back({x, y, z});
        return int(vertices.size()) - 1;
    }
    // Two triangles a b c and a c d of a quad whose corners run counter-clockwise seen from outside.
    void quad(int a, int b, int c, int d) {
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
    }
};

constexpr double kPi = std::numbers::pi;

// Six times the enclosed volume: positive when the triangles face outward.
double signedVolume6(const Mesh& mesh) {
    double sum = 0;
    for (const Triangle& t : mesh.triangles) {
        const Point &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum;
}

// Empty when every edge is shared by exactly two triangles that run along it in opposite directions, no
// triangle is degenerate, and the solid encloses a positive volume; otherwise what is wrong.
std::string checkSolid(const Mesh& mesh) {
    std::map<std::pair<int, int>, int> edges;
    for (const Triangle& t : mesh.triangles) {
        const Point &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 1e-24) return "a triangle without area";
        for (int i = 0; i < 3; ++i) ++edges[{t[i], t[(i + 1) % 3]}];
    }
    for (const auto& [edge, count] : edges) {
        if (count != 1) return "an edge run along twice in one direction";
        if (!edges.contains({edge.second, edge.first})) return "an open edge";
    }
    if (signedVolume6(mesh) <= 0) return "triangles facing inward";
    return {};
}

// A solid of revolution about Z: the profile's (radius, height) points from the bottom up, every radius
// above 0, closed by a fan to the axis below the first point and above the last.
Mesh revolve(const std::vector<Point2>& profile, double bottom, double top, int steps) {
    Mesh mesh;
    const int rings = int(profile.size());
    for (const Point2& p : profile)
        for (int i = 0; i < steps; ++i) {
            const double angle = 2 * kPi * i / steps;
            mesh.add(p[0] * std::cos(angle), p[0] * std::sin(angle), p[1]);
        }
    const auto at = [&](int ring, int i) { return ring * steps + i % steps; };
    for (int ring = 0; ring + 1 < rings; ++ring)
        for (int i = 0; i < steps; ++i)
            mesh.quad(at(ring, i), at(ring, i + 1), at(ring + 1, i + 1), at(ring + 1, i));
    const int low = mesh.add(0, 0, bottom), high = mesh.add(0, 0, top);
    for (int i = 0; i < steps; ++i) {
        mesh.triangles.push_back({low, at(0, i + 1), at(0, i)});
        mesh.triangles.push_back({high, at(rings - 1, i), at(rings - 1, i + 1)});
    }
    return mesh;
}

// Twice the signed area of a ring of points; positive when it runs counter-clockwise.
double area2(const std::vector<Point2>& ring) {
    double sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point2 &a = ring[i], &b = ring[(i + 1) % ring.size()];
        sum += a[0] * b[1] - b[0] * a[1];
    }
    return sum;
}

double cross2(const Point2& o, const Point2& a, const Point2& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Ear clipping of a simple counter-clockwise ring: triangles of ring indexes, counter-clockwise.
std::vector<Triangle> triangulate(const std::vector<Point2>& ring) {
    std::vector<int> left(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) left[i] = int(i);
    std::vector<Triangle> triangles;
    while (left.size() > 3) {
        const size_t n = left.size();
        bool clipped = false;
        for (size_t i = 0; i < n && !clipped; ++i) {
            const int a = left[(i + n - 1) % n], b = left[i], c = left[(i + 1) % n];
            if (cross2(ring[a], ring[b], ring[c]) <= 0) continue;  // a reflex corner is no ear
            bool inside = false;
            for (const int p : left) {
                if (p == a || p == b || p == c) continue;
                if (cross2(ring[a], ring[b], ring[p]) >= 0 && cross2(ring[b], ring[c], ring[p]) >= 0 &&
                    cross2(ring[c], ring[a], ring[p]) >= 0)
                    inside = true;
            }
            if (inside) continue;
            triangles.push_back({a, b, c});
            left.erase(left.begin() + std::ptrdiff_t(i));
            clipped = true;
        }
        if (!clipped) return {};  // not a simple ring; the solid check then reports the open caps
    }
    triangles.push_back({left[0], left[1], left[2]});
    return triangles;
}

// A prism: the outline (a simple ring, either direction) raised from height 0 to `height`.
Mesh extrude(std::vector<Point2> outline, double height) {
    if (area2(outline) < 0) std::reverse(outline.begin(), outline.end());
    Mesh mesh;
    const int n = int(outline.size());
    for (const double z : {0.0, height})
        for (const Point2& p : outline) mesh.add(p[0], p[1], z);
    for (int i = 0; i < n; ++i) mesh.quad(i, (i + 1) % n, n + (i + 1) % n, n + i);
    for (const Triangle& t : triangulate(outline)) {
        mesh.triangles.push_back({t[0], t[2], t[1]});
        mesh.triangles.push_back({n + t[0], n + t[1], n + t[2]});
    }
    return mesh;
}

// A star-shaped solid around the origin: the point for each direction (latitude from the south pole up,
// longitude), on a grid of rows between two pole vertices.
Mesh starShaped(const std::function<Point(double latitude, double longitude)>& at, int rows, int steps) {
    Mesh mesh;
    for (int row = 1; row < rows; ++row)
        for (int i = 0; i < steps; ++i) {
            const Point p = at(-kPi / 2 + kPi * row / rows, 2 * kPi * i / steps);
            mesh.add(p[0], p[1], p[2]);
        }
    const auto index = [&](int row, int i) { return (row - 1) * steps + i % steps; };
    for (int row = 1; row + 1 < rows; ++row)
        for (int i = 0; i < steps; ++i)
            mesh.quad(index(row, i), index(row, i + 1), index(row + 1, i + 1), index(row + 1, i));
    const Point south = at(-kPi / 2, 0), north = at(kPi / 2, 0);
    const int low = mesh.add(south[0], south[1], south[2]), high = mesh.add(north[0], north[1], north[2]);
    for (int i = 0; i < steps; ++i) {
        mesh.triangles.push_back({low, index(1, i + 1), index(1, i)});
        mesh.triangles.push_back({high, index(rows - 1, i), index(rows - 1, i + 1)});
    }
    return mesh;
}

Mesh vase() {
    std::vector<Point2> profile;
    const int rows = 40;
    for (int k = 0; k <= rows; ++k) {
        const double t = double(k) / rows;
        // A round belly, a narrow neck and a flared lip.
        const double radius = 0.55 + 0.45 * std::sin(kPi * std::min(1.0, t * 1.35)) + 0.35 * std::pow(t, 6);
        profile.push_back({radius, 3.0 * t});
    }
    return revolve(profile, 0.0, 3.0, 48);
}

Mesh egg() {
    std::vector<Point2> profile;
    const int rows = 32;
    for (int k = 1; k < rows; ++k) {
        const double z = -std::cos(kPi * k / rows);
        profile.push_back({0.78 * std::sqrt(1 - z * z) * (1 - 0.18 * z), 1.0 * z});
    }
    return revolve(profile, -1.0, 1.0, 40);
}

Mesh torus() {
    Mesh mesh;
    const int around = 48, tube = 24;
    const double major = 1.0, minor = 0.38;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            const double u = 2 * kPi * i / around, v = 2 * kPi * j / tube;
            const double r = major + minor * std::cos(v);
            mesh.add(r * std::cos(u), r * std::sin(u), minor * std::sin(v));
        }
    const auto at = [&](int i, int j) { return (i % around) * tube + j % tube; };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) mesh.quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    return mesh;
}

// A box with rounded edges and corners: a superellipsoid.
Mesh roundedBox() {
    const auto power = [](double c, double e) { return std::copysign(std::pow(std::abs(c), e), c); };
    const double e = 0.25;
    return starShaped(
        [&](double latitude, double longitude) {
            const double c = power(std::cos(latitude), e);
            return Point{1.4 * c * power(std::cos(longitude), e), 1.0 * c * power(std::sin(longitude), e),
                         0.8 * power(std::sin(latitude), e)};
        },
        32, 64);
}

Mesh star() {
    std::vector<Point2> outline;
    const int points = 5;
    for (int i = 0; i < 2 * points; ++i) {
        const double angle = kPi / 2 + kPi * i / points, radius = i % 2 ? 0.45 : 1.0;
        outline.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return extrude(outline, 0.5);
}

Mesh heart() {
    std::vector<Point2> outline;
    const int steps = 64;
    for (int i = 0; i < steps; ++i) {
        const double t = 2 * kPi * i / steps;
        outline.push_back(
            {16 * std::pow(std::sin(t), 3) / 16,
             (13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t)) / 16});
    }
    return extrude(outline, 0.45);
}

// A wall that winds like a wave, seen from above: a band of even width along a sine, raised.
Mesh wave() {
    std::vector<Point2> outline;
    const int steps = 60;
    const auto middle = [](double x) { return 0.32 * std::sin(2.4 * x); };
    for (int i = 0; i <= steps; ++i) {
        const double x = -1.5 + 3.0 * i / steps;
        outline.push_back({x, middle(x) - 0.22});
    }
    for (int i = steps; i >= 0; --i) {
        const double x = -1.5 + 3.0 * i / steps;
        outline.push_back({x, middle(x) + 0.22});
    }
    return extrude(outline, 1.1);
}

struct Kit {
    const char* file;
    Mesh (*make)();
};

const Kit kKits[] = {
    {"Vase.obj", vase}, {"Torus.obj", torus}, {"RoundedBox.obj", roundedBox}, {"Egg.obj", egg},
    {"Star.obj", star}, {"Wave.obj", wave},   {"Heart.obj", heart},
};

void appendNumber(std::string& text, double value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 9).ptr;
    text.append(digits, end);
}

// Written beside the target and renamed over it, so a reader never sees half a model.
bool writeOBJ(const Mesh& mesh, const fs::path& path, std::string& problem) {
    std::string text = "# " + path.filename().string() + ", made by kitgen\n";
    for (const Point& v : mesh.vertices) {
        text += "v";
        for (const double c : v) {
            text += ' ';
            appendNumber(text, c);
        }
        text += '\n';
    }
    for (const Triangle& t : mesh.triangles)
        text += "f " + std::to_string(t[0] + 1) + ' ' + std::to_string(t[1] + 1) + ' ' +
                std::to_string(t[2] + 1) + '\n';
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            problem = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        problem = "cannot write " + path.string() + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(
            "usage: kitgen FOLDER\n"
            "Writes the models of the ready-made kits into FOLDER as OBJ files; exits 1 when one cannot be\n"
            "made or written.\n",
            argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    const fs::path folder = argv[1];
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "kitgen: cannot make the folder %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    for (const Kit& kit : kKits) {
        const Mesh mesh = kit.make();
        std::string problem = checkSolid(mesh);
        if (!problem.empty()) {
            std::fprintf(stderr, "kitgen: %s is not a closed solid: %s\n", kit.file, problem.c_str());
            return 1;
        }
        if (!writeOBJ(mesh, folder / kit.file, problem)) {
            std::fprintf(stderr, "kitgen: %s\n", problem.c_str());
            return 1;
        }
    }
    return 0;
}
