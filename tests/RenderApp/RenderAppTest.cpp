// The render program run as a user runs it; its pictures are read back with
// libpng's own reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/png_picture.h"

namespace {

namespace fs = std::filesystem;

const char* const kModel = "/usr/share/openscad/testdata/scad/3D/features/import_bin.stl";

struct Outcome {
    int status = -1;
    std::string errors;
    std::string output;  // standard output
};

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program with its arguments, no shell; standard error kept in the file
// errors, standard output beside it.
Outcome render(const std::vector<std::string>& args, const fs::path& errors,
               const char* driverPath = nullptr) {
    std::vector<char*> argv;
    std::string program = RENDER_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome run;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
        const int out = ::open((errors.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) dup2(out, 1);
        if (driverPath) setenv("LIBGL_DRIVERS_PATH", driverPath, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.errors = readText(errors);
    run.output = readText(errors.string() + ".out");
    return run;
}

using testpng::Picture;
using testpng::readPicture;

// The default sky ramp: light grey below, a blue horizon, light grey above.
// The largest channel difference to the nearest ramp colour; remembered per
// colour, since a picture repeats few.
double distanceToRamp(const unsigned char* p) {
    static std::unordered_map<unsigned, double> known;
    const unsigned key = unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    if (auto found = known.find(key); found != known.end()) return found->second;
    const double stops[5][3] = {
        {230, 230, 230}, {203, 214, 223}, {77, 138, 191}, {209, 221, 232}, {242, 242, 242}};
    double best = 1e9;
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k <= 256; ++k) {
            const double t = k / 256.0;
            double worst = 0;
            for (int c = 0; c < 3; ++c)
                worst =
                    std::max(worst, std::fabs(p[c] - (stops[s][c] + (stops[s + 1][c] - stops[s][c]) * t)));
            best = std::min(best, worst);
        }
    return known[key] = best;
}

// A machine without an EGL display cannot draw; the program says so and writes nothing.
bool noDisplay(const Outcome& run) {
    return run.status == 1 && run.errors.find("no EGL display") != std::string::npos;
}

// Triangles as a binary STL, each corner rounded to single precision as the format keeps it.
void writeTriangles(const fs::path& path,
                    const std::vector<std::array<std::array<double, 3>, 3>>& triangles) {
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, sizeof header);
    const std::uint32_t count = std::uint32_t(triangles.size());
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : triangles) {
        const float normal[3] = {};
        out.write(reinterpret_cast<const char*>(normal), sizeof normal);
        for (const auto& corner : t) {
            const float p[3] = {float(corner[0]), float(corner[1]), float(corner[2])};
            out.write(reinterpret_cast<const char*>(p), sizeof p);
        }
        out.write(header, 2);
    }
}

// A UV sphere of radius 1 as a binary STL, wound outwards: slices meridians,
// stacks bands from pole to pole, the thin fans round the poles included.
void writeSphere(const fs::path& path, int slices, int stacks) {
    const auto at = [&](int i, int j) {
        const double theta = M_PI * j / stacks, phi = 2 * M_PI * i / slices;
        return std::array<double, 3>{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                     std::cos(theta)};
    };
    std::vector<std::array<std::array<double, 3>, 3>> triangles;
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            if (j > 0) triangles.push_back({at(i, j), at(i, j + 1), at(i + 1, j)});
            if (j < stacks - 1) triangles.push_back({at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    writeTriangles(path, triangles);
}

// A closed box of the given size whose lowest corner is at the given point, wound outwards.
void writeBox(const fs::path& path, std::array<double, 3> size, std::array<double, 3> at) {
    const auto corner = [&](int i) {
        return std::array<double, 3>{at[0] + (i & 1) * size[0], at[1] + (i >> 1 & 1) * size[1],
                                     at[2] + (i >> 2 & 1) * size[2]};
    };
    static const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    std::vector<std::array<std::array<double, 3>, 3>> triangles;
    for (const auto& f : faces) triangles.push_back({corner(f[0]), corner(f[1]), corner(f[2])});
    writeTriangles(path, triangles);
}

class RenderApp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "render-app-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_F(RenderApp, DefaultPictureShowsTheModelInsideTheSky) {
    if (!fs::exists(kModel)) GTEST_SKIP() << kModel << " is missing";
    const fs::path out = folder / "v.png";
    const Outcome run = render({kModel, "-o", out.string()}, folder / "errors");
    if (noDisplay(run)) GTEST_SKIP() << run.errors;
    ASSERT_EQ(run.status, 0) << run.errors;
    Picture picture;
    ASSERT_TRUE(readPicture(out, picture));
    ASSERT_EQ(picture.width, 512);
    ASSERT_EQ(picture.height, 384);

    const int w = picture.width, h = picture.height;
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
        EXPECT_LE(distanceToRamp(picture.at(x, y)), 3) << x << "," << y;
    // The border is all sky; the model shows well inside it.
    int offSky = 0, borderOffSky = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (!border && (x % 3 || y % 3)) continue;
            const bool sky = distanceToRamp(picture.at(x, y)) <= 6;
            if (!sky) ++(border ? borderOffSky : offSky);
        }
    EXPECT_EQ(borderOffSky, 0);
    EXPECT_GT(offSky, 200);
    const unsigned char* centre = picture.at(w / 2, h / 2);
    EXPECT_GT(distanceToRamp(centre), 20);
    EXPECT_FALSE(std::equal(centre, centre + 3, picture.at(0, 0)));
}

// A picture drawn says nothing on standard output, in every view.
TEST_F(RenderApp, ADrawnPictureWritesNothingOnStandardOutput) {
    const fs::path model = folder / "box.stl";
    writeBox(model, {3, 2, 1}, {0, 0, 0});
    for (const char* view : {"iso", "front", "top"}) {
        const fs::path out = folder / (std::string(view) + ".png");
        const Outcome run = render({model.string(), "--size", "64x48", "--view", view, "-o", out.string()},
                                   folder / "errors");
        if (noDisplay(run)) GTEST_SKIP() << run.errors;
        ASSERT_EQ(run.status, 0) << view << ": " << run.errors;
        EXPECT_TRUE(fs::exists(out)) << view;
        EXPECT_EQ(run.output, "") << view;
        EXPECT_EQ(run.errors, "") << view;
    }
}

TEST_F(RenderApp, SizeAndViewOptions) {
    if (!fs::exists(kModel)) GTEST_SKIP() << kModel << " is missing";
    for (const char* view : {"front"}) {
        const fs::path out = folder / (std::string(view) + ".png");
        const Outcome run =
            render({kModel, "--size", "64x48", "--view", view, "-o", out.string()}, folder / "errors");
        if (noDisplay(run)) GTEST_SKIP() << run.errors;
        ASSERT_EQ(run.status, 0) << view << ": " << run.errors;
        Picture picture;
        ASSERT_TRUE(readPicture(out, picture)) << view;
        EXPECT_EQ(picture.width, 64) << view;
        EXPECT_EQ(picture.height, 48) << view;
        EXPECT_GT(distanceToRamp(picture.at(32, 24)), 20) << view;
    }
}

// Lit from two sides, a smooth sphere shades without creases: seen from the
// top, along the meridians through the pole in the middle of the picture, no
// lit pixel is darker than both its neighbours a few pixels away. Each light
// cut off on its own at its terminator left a dark arc where the other light
// still brightened the surface.
TEST_F(RenderApp, LitSphereShadesWithoutDarkArcs) {
    const fs::path model = folder / "sphere.stl";
    writeSphere(model, 48, 24);
    const fs::path out = folder / "sphere.png";
    const Outcome run =
        render({model.string(), "--view", "top", "--size", "256x256", "-o", out.string()}, folder / "errors");
    if (noDisplay(run)) GTEST_SKIP() << run.errors;
    ASSERT_EQ(run.status, 0) << run.errors;
    Picture picture;
    ASSERT_TRUE(readPicture(out, picture));

    constexpr int kApart = 6;       // pixels between a pixel and each neighbour
    constexpr int kLargestDip = 6;  // red + green + blue levels
    const auto lit = [](const unsigned char* p) { return p[0] > p[2] + 20; };  // the orange model, lit
    const auto level = [](const unsigned char* p) { return int(p[0]) + p[1] + p[2]; };
    const int w = picture.width, h = picture.height;
    for (bool across : {true, false}) {
        const int length = across ? w : h;
        const auto pixel = [&](int i) { return across ? picture.at(i, h / 2) : picture.at(w / 2, i); };
        int walked = 0, largestDip = 0, where = -1;
        for (int i = kApart; i + kApart < length; ++i) {
            const unsigned char *before = pixel(i - kApart), *here = pixel(i), *after = pixel(i + kApart);
            if (!lit(before) || !lit(here) || !lit(after)) continue;
            ++walked;
            const int dip = std::min(level(before), level(after)) - level(here);
            if (dip > largestDip) largestDip = dip, where = i;
        }
        EXPECT_GT(walked, 80) << (across ? "across" : "down");
        EXPECT_LE(largestDip, kLargestDip) << (across ? "across" : "down") << " at " << where;
    }
}

// Far from the origin or of any size, a box draws as the same box at the
// origin: every face shows, as the picture of the box at the origin has it.
// A model with nothing to draw is refused by name and leaves no picture.
TEST_F(RenderApp, AModelDrawsRelativeToItsOwnBox) {
    const fs::path reference = folder / "box.stl", referencePicture = folder / "box.png";
    writeBox(reference, {4, 3, 2}, {0, 0, 0});
    const Outcome first = render({reference.string(), "-o", referencePicture.string()}, folder / "errors");
    if (noDisplay(first)) GTEST_SKIP() << first.errors;
    ASSERT_EQ(first.status, 0) << first.errors;
    Picture expected;
    ASSERT_TRUE(readPicture(referencePicture, expected));

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        std::vector<std::string> options;
        const char* refusal;  // nullptr: drawn as the box at the origin
    };
    const Case cases[] = {
        {"far.stl",
         [](const fs::path& p) {
             writeBox(p, {4, 3, 2}, {1e7, 1e7, 1e7});
         },
         {},
         nullptr},
        // Sizes and places that single precision holds exactly: 4, 3, 2 times 2^17 at about 2^40.
        {"farther.stl",
         [](const fs::path& p) {
             const double k = std::ldexp(1, 17), far = std::ldexp(1, 40);
             writeBox(p, {4 * k, 3 * k, 2 * k}, {-far, 1.5 * far, far});
         },
         {},
         nullptr},
        {"huge.stl",
         [](const fs::path& p) {
             writeBox(p, {4e30, 3e30, 2e30}, {-2e30, -1e30, 0});
         },
         {},
         nullptr},
        {"tiny.stl",
         [](const fs::path& p) {
             writeBox(p, {4e-20, 3e-20, 2e-20}, {0, 0, 0});
         },
         {},
         nullptr},
        // A unit box at 1e30 is one point in single precision.
        {"point.stl",
         [](const fs::path& p) {
             writeBox(p, {1, 1, 1}, {1e30, 1e30, 1e30});
         },
         {},
         "point.stl: the model cannot be drawn: it has no size to draw"},
        // Seen from the front, a triangle lying flat covers no pixel.
        {"flat.stl",
         [](const fs::path& p) {
             writeTriangles(p, {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
         },
         {"--view", "front"},
         "flat.stl: nothing of the model shows in the picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path model = folder / c.name, out = folder / "v.png";
        c.write(model);
        std::vector<std::string> args{model.string(), "-o", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = render(args, folder / "errors");
        if (c.refusal) {
            EXPECT_EQ(run.status, 1) << run.errors;
            EXPECT_NE(run.errors.find(c.refusal), std::string::npos) << run.errors;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.errors;
        Picture picture;
        ASSERT_TRUE(readPicture(out, picture));
        ASSERT_EQ(picture.rgba.size(), expected.rgba.size());
        // The model fills the middle; away from edges, where a pixel may
        // round the other way, the two pictures agree.
        EXPECT_GT(distanceToRamp(picture.at(picture.width / 2, picture.height / 2)), 20);
        int differ = 0;
        for (size_t i = 0; i < picture.rgba.size(); i += 4)
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(picture.rgba[i + k]) - int(expected.rgba[i + k])) > 8) {
                    ++differ;
                    break;
                }
        EXPECT_LT(differ, picture.width * picture.height / 100);
        fs::remove(out);
    }
}

TEST_F(RenderApp, RefusedInputWritesNoPicture) {
    const fs::path model = folder / "notes.stl";
    std::ofstream(model) << "these are not triangles\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
        const char* driverPath = nullptr;
    };
    const fs::path out = folder / "v.png";
    const Case cases[] = {
        {{model.string(), "-o", out.string()}, 1, model.string()},
        {{(folder / "missing.obj").string(), "-o", out.string()}, 1, (folder / "missing.obj").string()},
        {{model.string(), "--size", "0x48", "-o", out.string()}, 1, "--size"},
        {{model.string(), "--view", "side", "-o", out.string()}, 1, "--view"},
        {{model.string(), "--fast", "-o", out.string()}, 1, "unknown option --fast"},
        {{model.string()}, 1, "-o"},
        {{"--help"}, 0, ""},
        // A GL driver that cannot be loaded leaves no display.
        {{kModel, "-o", out.string()}, 1, "no EGL display", "/nonexistent"},
    };
    for (const Case& c : cases) {
        const Outcome run = render(c.args, folder / "errors", c.driverPath);
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(out));
        // Only the usage asked for with --help goes to standard output.
        if (c.args[0] == "--help")
            EXPECT_EQ(run.output.rfind("usage: render", 0), 0u) << run.output;
        else
            EXPECT_EQ(run.output, "") << c.says;
    }
}

}  // namespace
