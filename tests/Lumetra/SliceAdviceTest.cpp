// The advice after a run names only what moves its slices in the door the
// user came through: plans from a model names --slice-depth, or --slices
// where it is given; a project plans --open cuts names its own values as
// lumetra changes them (numDepths1 and numDepths2 for slices laid by count,
// depthDist1 and depthDist2 for slices laid by spacing, the radial fan's
// numDepths2 always), never an option --open refuses; lumetra names its
// tool's properties so.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HandMadeProject.h"
#include "LumetraSupport.h"

namespace sliceadvice {
namespace {

namespace fs = std::filesystem;
using akDMD::FabSliceParams;

// The filled cells of a grid whose lines lie at xs, ys and zs, as one closed
// surface: a side between a filled cell and an empty one is a face, and the
// faces share the grid's corners, so no corner lies on another's side.
shapes::Mesh cells(const std::vector<double>& xs, const std::vector<double>& ys,
                   const std::vector<double>& zs, const std::set<std::array<int, 3>>& filled) {
    shapes::Mesh m;
    const int n[3] = {int(xs.size()), int(ys.size()), int(zs.size())};
    for (int i = 0; i < n[0]; ++i)
        for (int j = 0; j < n[1]; ++j)
            for (int k = 0; k < n[2]; ++k)
                m.vertices.push_back({xs[size_t(i)], ys[size_t(j)], zs[size_t(k)]});
    const auto at = [&](std::array<int, 3> c) { return (c[0] * n[1] + c[1]) * n[2] + c[2]; };
    for (const std::array<int, 3>& cell : filled)
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {0, 1}) {
                std::array<int, 3> next = cell;
                next[size_t(axis)] += side ? 1 : -1;
                if (filled.count(next)) continue;
                // The face's corners, counter-clockwise seen from outside.
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                std::array<int, 3> c[4] = {cell, cell, cell, cell};
                for (std::array<int, 3>& corner : c) corner[size_t(axis)] += side;
                c[1][size_t(u)] += 1;
                c[2][size_t(u)] += 1;
                c[2][size_t(v)] += 1;
                c[3][size_t(v)] += 1;
                if (!side) std::swap(c[1], c[3]);
                m.triangles.push_back({at(c[0]), at(c[1]), at(c[2])});
                m.triangles.push_back({at(c[0]), at(c[2]), at(c[3])});
            }
    return m;
}

// A 4-in cube of 1-in cells left only its floor, back and two side walls: a
// layer and a slice across it each meet the other in both walls, round the
// gap between them, and the slices lie close enough to cut parts in two.
shapes::Mesh bracket() {
    std::set<std::array<int, 3>> filled;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 4; ++z)
                if (x == 0 || x == 3 || y == 0 || z == 0) filled.insert({x, y, z});
    return cells({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, filled);
}

// A 3-in block with a tab 0.01 in thick and 0.4 in long beyond its far
// side: one slice across it runs along the tab.
shapes::Mesh tabbed() {
    return cells({0, 1.5, 1.51, 3}, {0, 3, 3.4}, {0, 3}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}});
}

// A 3-in block with a fin 0.01 in thick and 0.1 in tall on top: one layer
// cuts the fin alone.
shapes::Mesh finned() {
    return cells({0, 1.5, 1.51, 3}, {0, 3}, {0, 3, 3.1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 1}});
}

shapes::Mesh scaled(shapes::Mesh m, double k) {
    for (auto& p : m.vertices)
        for (double& c : p) c *= k;
    return m;
}

// How a project's slices are laid.
enum Laid { Counted, Spaced };

// A project of an interlocked 2-in cube with 400 layers and 400 slices
// across them: 160,000 crossings, refused before slicing.
void tooManyCrossings(const fs::path& project, Laid laid) {
    lumetratest::writeHandMadeProject(project, [laid](FabSliceParams& p) {
        p.setMode(FabSliceParams::Interlocked);
        p.setDistribution(laid == Spaced ? FabSliceParams::BySpacing : FabSliceParams::ByCount);
        vn::vector<double> positions;
        for (int i = 0; i < 400; ++i) positions.push_back(-1 + (i + 0.5) / 200);
        p.depths1.setUnrecorded(positions);
        p.depths2.setUnrecorded(positions);
    });
}

// The project at from, its slices said to be laid by spacing (lumetra's
// sliceDistribution 2) at the positions they hold, written to to.
void laidBySpacing(const fs::path& from, const fs::path& to) {
    document_test::FakeImageIO images;
    akHost::Session session(&images);
    akPF::Header header;
    ASSERT_TRUE(session.openDocument(vnString::IString(from.c_str()), header)) << from;
    akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    ASSERT_NE(pipeline, nullptr);
    FabSliceParams* params = pipeline->getSliceParams();
    session.txnManager().beginTransaction();
    akDMD::TypedMod<FabSliceParams> m(params);
    params->setDistribution(FabSliceParams::BySpacing);
    m.commit();
    session.txnManager().commit();
    ASSERT_TRUE(akDMD::writeDocument(session.document(), header, vnString::IString(to.c_str()))) << to;
}

// The doors of plans: a model without --slices and with them, a project by
// count and by spacing.
enum Door { Model, Slices, ProjectCounted, ProjectSpaced };
const char* const kDoors[] = {"model", "model with --slices", "project by count", "project by spacing"};

// The names a door's advice may not hold: another door's.
std::vector<std::string> foreignNames(Door door, bool radial) {
    const std::vector<std::string> tool = {"numDepths",  "depthDist", "sliceDepth",
                                           "stockDepth", "sliceMode", "lumetra"};
    switch (door) {
        case Model: {
            std::vector<std::string> names = tool;
            names.push_back("--slices");
            return names;
        }
        case Slices: {
            std::vector<std::string> names = tool;
            names.push_back("--slice-depth");
            return names;
        }
        case ProjectCounted:
            return {"--", "depthDist", "sliceDepth"};
        case ProjectSpaced:
            // The fan's plates are laid by count however the layers are.
            if (radial) return {"--", "numDepths1", "sliceDepth"};
            return {"--", "numDepths", "sliceDepth"};
    }
    return {};
}

// The lines plans tells of the run (its own, not the parts' errors).
std::string plansLines(const std::string& err) {
    std::istringstream in(err);
    std::string told;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("plans: ", 0) == 0) told += line + "\n";
    return told;
}

class SliceAdvice : public lumetratest::LumetraFolder {
protected:
    SliceAdvice() : LumetraFolder("slice-advice") {}
};

// Before, the lines for parts crossed twice round a bend and for slivers
// named "other --slices or --slice-depth" in every door, and a project laid
// by spacing or cut radially was told numDepths2 or depthDist2 as if its
// families were laid alike; each line now names what moves the slices there.
TEST_F(SliceAdvice, EachLineNamesOnlyWhatMovesTheSlicesInItsDoor) {
    const std::string bent =
        " could not be notched cleanly: a slice crosses such a part twice where its outline "
        "bends back round a gap (a fork or a hook of the model); give ";
    const std::string split =
        " fell apart where the notches cut through: the slices lie too close together for "
        "the parts between them; give ";
    const std::string sliver =
        " thinner than the stock can cut (under 0.02 in wide): a slice runs along a thin "
        "stretch of the model; give ";
    const std::string layer =
        " thinner than the stock can cut (under 0.02 in wide): a layer cuts the model where "
        "it is that thin; give ";
    const std::string path =
        " another slice along the spline path: the path bends too sharply for slices so "
        "close; give ";
    const std::string large = " crossings are made; give ";
    const std::string project = "the project (in lumetra) ";
    const std::string stacked = ", and --mode stacked cuts such a model cleanly\n";
    const std::string stackedThere = ", and sliceMode 1 (stacked) in lumetra cuts such a model cleanly\n";
    const struct {
        const char* name;
        shapes::Mesh model;
        std::vector<std::string> args;  // the run from the model, which saves the project
        int status;
        // The end of each line told, in each door; none for a door the row has not.
        std::vector<std::string> told[4];
        // A run too large saves no project: one is written with as many slices.
        bool tooLarge = false;
    } rows[] = {
        {"bracket",
         bracket(),
         {"--mode", "interlocked"},
         2,
         {{bent + "another --slice-depth to move the slices" + stacked,
           split + "a larger --slice-depth to keep them whole\n"},
          {bent + "other --slices to move the slices" + stacked,
           split + "fewer --slices to keep them whole\n"},
          {bent + project + "other numDepths1 and numDepths2 to move the slices" + stackedThere,
           split + project + "fewer numDepths1 and numDepths2 to keep them whole\n"},
          {bent + project + "another depthDist1 and depthDist2 to move the slices" + stackedThere,
           split + project + "a larger depthDist1 and depthDist2 to keep them whole\n"}}},
        // The fan's plates are laid by count in every distribution.
        {"radial bracket",
         bracket(),
         {"--mode", "radial"},
         2,
         {{bent + "another --slice-depth to move the slices" + stacked},
          {},
          {bent + project + "other numDepths1 and numDepths2 to move the slices" + stackedThere},
          {bent + project + "another depthDist1, other numDepths2 to move the slices" + stackedThere}}},
        {"radial sphere",
         scaled(shapes::uv_sphere(32, 16), 6),
         {"--mode", "radial", "--slice-depth", "0.28", "--stock", "20x20"},
         2,
         {{split + "a larger --slice-depth to keep them whole\n"},
          {},
          {split + project + "fewer numDepths1 and numDepths2 to keep them whole\n"},
          {split + project + "a larger depthDist1, fewer numDepths2 to keep them whole\n"}}},
        {"tab",
         tabbed(),
         {"--mode", "interlocked"},
         2,
         {{sliver + "another --slice-depth to move the slices off it\n"},
          {sliver + "other --slices to move the slices off it\n"},
          {sliver + project + "other numDepths1 and numDepths2 to move the slices off it\n"},
          {sliver + project + "another depthDist1 and depthDist2 to move the slices off it\n"}}},
        // Stacked layers are as thick as the stock, whatever their distribution.
        {"fin",
         finned(),
         {},
         2,
         {{layer + "another --slice-depth to move the layers, and a model thicker there cuts whole\n"},
          {},
          {layer + project + "another stockDepth to move the layers, and a model thicker there cuts whole\n"},
          {layer + project +
           "another stockDepth to move the layers, and a model thicker there cuts whole\n"}}},
        {"spline cube",
         scaled(shapes::cube(), 1.2),
         {"--mode", "spline"},
         2,
         {{path + "a larger --slice-depth to keep them apart\n"},
          {path + "fewer --slices to keep them apart\n"},
          {path + project + "fewer numDepths2 to keep them apart\n"},
          {path + project + "a larger depthDist2 to keep them apart\n"}}},
        {"too large",
         scaled(shapes::cube(), 10000),
         {"--mode", "interlocked"},
         1,
         {{large + "a larger --slice-depth or the model's own --units\n"},
          {large + "fewer --slices or the model's own --units\n"},
          {large + project + "fewer numDepths1 and numDepths2 or the model's own modelUnits\n"},
          {large + project + "a larger depthDist1 and depthDist2 or the model's own modelUnits\n"}},
         true},
    };
    for (const auto& row : rows) {
        const fs::path model = dir / "model.stl", saved = dir / "saved.plyx", spaced = dir / "spaced.plyx";
        shapes::write_stl(model.string(), row.model, true, "model");
        fs::remove(saved);
        fs::remove(spaced);
        for (const Door door : {Model, Slices, ProjectCounted, ProjectSpaced}) {
            const std::vector<std::string>& told = row.told[door];
            if (told.empty()) continue;
            SCOPED_TRACE(std::string(row.name) + ", " + kDoors[door]);
            std::vector<std::string> args = {"--out", (dir / "p.pdf").string()};
            if (door == Model || door == Slices) {
                args.insert(args.end(), row.args.begin(), row.args.end());
                if (door == Slices) args.insert(args.end(), {"--slices", row.tooLarge ? "10000" : "6"});
                if (door == Model && !row.tooLarge) args.insert(args.end(), {"--save", saved.string()});
                args.push_back(model.string());
            } else {
                if (row.tooLarge) tooManyCrossings(saved, Counted);
                ASSERT_TRUE(fs::exists(saved));
                if (door == ProjectSpaced) {
                    if (row.tooLarge)
                        tooManyCrossings(spaced, Spaced);
                    else
                        laidBySpacing(saved, spaced);
                }
                args.insert(args.end(), {"--open", (door == ProjectSpaced ? spaced : saved).string()});
            }
            const testprog::ProgramRun run = testprog::run_program(PLANS_PROGRAM, args, dir);
            EXPECT_EQ(run.status, row.status) << run.err;
            const std::string lines = plansLines(run.err);
            for (const std::string& end : told)
                EXPECT_NE(lines.find(end), std::string::npos) << end << "\n" << lines;
            const bool radial = std::string(row.name).find("radial") != std::string::npos;
            for (const std::string& name : foreignNames(door, radial))
                EXPECT_EQ(lines.find(name), std::string::npos) << name << "\n" << lines;
        }
    }
}

// lumetra refuses a run past the limits naming its tool's properties that
// move the slices as they are laid: before, "fewer numDepths1 and
// numDepths2, a larger sliceDepth" whatever moved them.
TEST_F(SliceAdvice, LumetraNamesWhatMovesTheSlicesOfARunTooLarge) {
    const fs::path model = cube();
    const std::string lead = "not sliced: too large a run: the 8 x 8 x 8 in model on 16 x 12 x ";
    const struct {
        const char* lines;
        const char* told;  // the end of the refusal
    } rows[] = {
        {"set numDepths1 400\nset numDepths2 400\nset sliceMode 2",
         "; give fewer numDepths1 and numDepths2 or the model's own modelUnits\n"},
        // The second family is laid for its mode once there is one.
        {"set stockDepth 0.01\nset sliceDistribution 2\nset depthDist1 0.02\nset sliceMode 2\nset depthDist2 "
         "0.02",
         "; give a larger depthDist1 and depthDist2 or the model's own modelUnits\n"},
        // The fan takes its count of plates in every distribution.
        {"set stockDepth 0.01\nset sliceDistribution 2\nset depthDist1 0.02\nset sliceMode 4\nset numDepths2 "
         "300",
         "; give a larger depthDist1, fewer numDepths2 or the model's own modelUnits\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines);
        const testprog::ProgramRun run = lumetra(
            {"--drive", script("open " + model.string() + "\ninvoke Fab\n" + row.lines + "\n").string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string last = std::string(row.lines).substr(std::string(row.lines).rfind('\n') + 1);
        const std::size_t at = run.err.find("lumetra: " + last + ": " + lead);
        ASSERT_NE(at, std::string::npos) << run.err;
        const std::string refusal = run.err.substr(at, run.err.find('\n', at) + 1 - at);
        EXPECT_NE(refusal.find(row.told), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find("sliceDepth"), std::string::npos) << refusal;
    }
}

}  // namespace
}  // namespace sliceadvice
