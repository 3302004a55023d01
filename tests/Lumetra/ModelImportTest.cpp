// A model opened in lumetra as a user brings one in: imported as the screens
// import a form, sliced once a slicing mode is chosen, its plans written and
// checked by qpdf and pdfinfo; a file that is no model refused with the
// import's dialog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HandMadeProject.h"
#include "LumetraSupport.h"
#include "support/sheet_areas.h"

namespace {

namespace fs = std::filesystem;

class ModelImport : public lumetratest::LumetraFolder {
protected:
    ModelImport() : LumetraFolder("lumetra-import") {}

    // A closed box from corner with sides size, x y z.
    static shapes::Mesh box(const shapes::Point3& corner, const shapes::Point3& size) {
        shapes::Mesh m = shapes::cube();
        for (shapes::Point3& p : m.vertices)
            for (int a = 0; a < 3; ++a) p[a] = corner[a] + p[a] * size[a];
        return m;
    }
    void writeOBJ(const fs::path& path, const shapes::Mesh& m) {
        std::ofstream out(path);
        for (const shapes::Point3& p : m.vertices) out << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
        for (const auto& t : m.triangles)
            out << "f " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
    }
};

// The user's path: the catalogue asked, a model opened (as STL, and as OBJ
// by an extension in capitals), a slicing mode chosen and the plans written.
// Each model arrives at the fabrication tool's size, one scale on every axis,
// whatever its own size and place.
TEST_F(ModelImport, AModelArrivesAtTheToolsSizeAndItsPlansAreWritten) {
    shapes::write_stl((dir / "model.stl").string(), box({0, 0, 0}, {1, 2, 4}), true);
    writeOBJ(dir / "far.OBJ", box({500, -300, 40}, {10, 20, 40}));
    for (const char* model : {"model.stl", "far.OBJ"}) {
        SCOPED_TRACE(model);
        const fs::path pdf = dir / "m.pdf";
        fs::remove(pdf);
        const testprog::ProgramRun run = lumetra(
            {"--drive", script("call fabGetNumForms\nopen " + (dir / model).string() +
                               "\ncall getCurrentTool\nget sliceMode\nget modelWidth\nget "
                               "modelDepth\nget modelHeight\nset sliceMode 1\ncall writeOutputFile \"" +
                               pdf.string() + "\"\n")
                            .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = lumetratest::lines(run.out);
        ASSERT_EQ(lines.size(), 8u) << run.out;
        EXPECT_EQ(lines[0], "7") << "the shipped catalogue's kits";
        EXPECT_EQ(lines[1], "opened " + (dir / model).string());
        EXPECT_EQ(lines[2], "\"Fab\"");
        EXPECT_EQ(lines[3], "0") << "no slicing mode chosen yet";
        EXPECT_EQ(lines[4], "2");
        EXPECT_EQ(lines[5], "4");
        EXPECT_EQ(lines[6], "8");
        const int sheets = std::atoi(lines[7].c_str());
        EXPECT_GT(sheets, 0) << run.out;

        const testprog::ProgramRun check =
            testprog::run_program("/usr/bin/qpdf", {"--check", pdf.string()}, dir);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        const testprog::ProgramRun info = testprog::run_program("/usr/bin/pdfinfo", {pdf.string()}, dir);
        ASSERT_EQ(info.status, 0) << info.err;
        const size_t pages = info.out.find("Pages:");
        ASSERT_NE(pages, std::string::npos) << info.out;
        EXPECT_EQ(std::atoi(info.out.c_str() + pages + 6), sheets) << info.out;
    }
}

// A file that is no model, after a good one: the import's dialog, the line
// fails naming it, and nothing after it runs or is written.
TEST_F(ModelImport, ARefusedModelShowsTheImportDialogAndStopsTheScript) {
    shapes::write_stl((dir / "model.stl").string(), box({0, 0, 0}, {1, 2, 4}), true);
    const fs::path bad = dir / "bad.stl", pdf = dir / "bad.pdf";
    {
        std::mt19937 random(135);
        std::ofstream out(bad, std::ios::binary);
        for (int i = 0; i < 3000; ++i) out.put(char(random() & 0xff));
    }
    const fs::path s = script("open " + (dir / "model.stl").string() + "\nopen " + bad.string() +
                              "\nset sliceMode 1\ncall writeOutputFile \"" + pdf.string() + "\"\n");
    const testprog::ProgramRun run = lumetra({"--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "opened " + (dir / "model.stl").string() +
                           "\nconfirm: Import Failed: Mesh could not be imported. []\ncannot open " +
                           bad.string() + ": the current document is kept\n");
    EXPECT_NE(run.err.find("lumetra: " + bad.string() + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stopped at " + s.string() + " line 2: open " + bad.string() + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(pdf));
}

// One verdict on a model across the programs: each model plans refuses,
// lumetra refuses with the same reason, its open line failing with status 1
// and the current document kept.
TEST_F(ModelImport, AModelPlansRefusesIsRefusedWithTheSameReason) {
    // One open triangle, a model that is not there, and a file of no triangles.
    shapes::Mesh triangle;
    triangle.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    triangle.triangles = {{0, 1, 2}};
    shapes::write_stl((dir / "tri.stl").string(), triangle, false, "tri");
    write(dir / "empty.stl", "solid nothing\nendsolid nothing\n");
    shapes::write_stl((dir / "model.stl").string(), box({0, 0, 0}, {1, 2, 4}), true);
    // The repair's own reason, without the names of its steps.
    const std::string unrepaired =
        "tri.stl: the model could not be repaired (an open surface with 3 boundary edges): nothing is left "
        "of the "
        "mesh\n";
    for (const char* name : {"tri.stl", "missing.stl", "empty.stl"}) {
        SCOPED_TRACE(name);
        const std::string model = (dir / name).string();
        const testprog::ProgramRun plans =
            testprog::run_program(PLANS_PROGRAM, {model, "--out", (dir / "p.pdf").string()}, dir);
        ASSERT_EQ(plans.status, 1) << plans.out << plans.err;
        ASSERT_EQ(plans.err.rfind("plans: ", 0), 0u) << plans.err;
        const std::string reason = plans.err.substr(7, plans.err.find('\n') - 7);

        const testprog::ProgramRun run =
            lumetra({"--drive", script("open " + (dir / "model.stl").string() + "\nopen " + model +
                                       "\ncall fabPipelineExists\n")
                                    .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("lumetra: " + reason + "\n"), std::string::npos) << reason << "\n" << run.err;
        if (name == std::string("tri.stl")) {
            EXPECT_NE(plans.err.find(unrepaired), std::string::npos) << plans.err;
            EXPECT_NE(run.err.find(unrepaired), std::string::npos) << run.err;
        }
        EXPECT_NE(run.out.find("cannot open " + model + ": the current document is kept\n"),
                  std::string::npos)
            << run.out;
    }
}

// A clean comb (a grid of cells: closed, every edge met once each way, no
// two triangles crossing; long, thin triangles) is imported as it is: the
// project saved from it holds its own triangles, which plans cuts. The
// import once remeshed every clean model, for minutes on a comb of a few
// thousand triangles.
TEST_F(ModelImport, ACleanCombIsImportedAsItIs) {
    const shapes::Mesh comb = shapes::comb(12, 6, 0.2, 5.5, 0.1);
    shapes::write_stl((dir / "comb.stl").string(), comb, true);
    const fs::path project = dir / "comb.plyx";
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open " + (dir / "comb.stl").string() + "\nset sliceMode 1\nsave-as " +
                                   project.string() + "\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const testprog::ProgramRun plans = testprog::run_program(
        PLANS_PROGRAM, {"--open", project.string(), "--out", (dir / "p.pdf").string()}, dir);
    EXPECT_NE(plans.out.find("(" + std::to_string(comb.triangles.size()) + " triangles); "),
              std::string::npos)
        << plans.out << plans.err;
}

// A voxel "L" of touching 2-in cubes, 8 in tall as the import sizes a model:
// lumetra opens it as plans judges it (the cubes' touching faces go), slices
// it, and the project it saves cuts in plans --open into the parts plans
// cuts from the file, each of the same area.
TEST_F(ModelImport, TouchingBodiesAreOpenedAndCutAsPlansCutsThem) {
    shapes::Mesh voxels;
    for (const shapes::Point3& c :
         std::vector<shapes::Point3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}}) {
        const shapes::Mesh cell = box({2 * c[0], 2 * c[1], 2 * c[2]}, {2, 2, 2});
        const int base = int(voxels.vertices.size());
        voxels.vertices.insert(voxels.vertices.end(), cell.vertices.begin(), cell.vertices.end());
        for (const auto& t : cell.triangles)
            voxels.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    }
    const fs::path model = dir / "voxels.stl";
    shapes::write_stl(model.string(), voxels, true);
    const fs::path project = dir / "voxels.plyx";
    const testprog::ProgramRun run = lumetra(
        {"--drive", script("open " + model.string() + "\nset sliceMode 1\nsave-as " + project.string() + "\n")
                        .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each run's slice and part counts, and its parts' areas as cut.
    const auto cut = [&](const std::vector<std::string>& args, const fs::path& out) {
        fs::create_directories(out);
        std::vector<std::string> all{"--out", out.string()};
        all.insert(all.end(), args.begin(), args.end());
        const testprog::ProgramRun plans = testprog::run_program(PLANS_PROGRAM, all, dir);
        EXPECT_EQ(plans.status, 0) << plans.out << plans.err;
        EXPECT_EQ(plans.err, "");
        std::smatch counts;
        EXPECT_TRUE(std::regex_search(plans.out, counts, std::regex("[0-9]+ slices, [0-9]+ parts")))
            << plans.out;
        std::vector<double> areas = sheetareas::part_areas_in(out);
        std::sort(areas.begin(), areas.end());
        return std::make_pair(counts.empty() ? std::string() : counts.str(0), areas);
    };
    const auto reopened = cut({"--open", project.string()}, dir / "reopened");
    const auto direct = cut({model.string()}, dir / "direct");
    EXPECT_EQ(reopened.first, "52 slices, 52 parts");
    EXPECT_EQ(direct.first, reopened.first);
    ASSERT_EQ(direct.second.size(), reopened.second.size());
    for (std::size_t i = 0; i < direct.second.size(); ++i)
        EXPECT_NEAR(reopened.second[i], direct.second[i], 0.002 * direct.second[i]) << "part " << i;
    // Every layer whole: the upright's 4 square in, the foot's 12.
    ASSERT_FALSE(direct.second.empty());
    EXPECT_NEAR(direct.second.front(), 4, 0.05);
    EXPECT_NEAR(direct.second.back(), 12, 0.15);
}

// A project whose model is the voxel "L" of touching cubes as read, not the
// solid they make (as a release that did not join them saved it): its
// sections do not close into outlines, which plans --open and lumetra tell
// in plain words, with no other cause beside them.
TEST_F(ModelImport, AProjectsModelWhoseSectionsDoNotCloseIsToldInPlainWords) {
    const fs::path project = dir / "raw.plyx";
    lumetratest::writeHandMadeProject(
        project, [](akDMD::FabSliceParams&) {},
        [](lumetratest::HandMadeModel& m) {
            // The cubes' corners welded by place, as a model file is read.
            std::vector<shapes::Point3> points;
            std::vector<int> corners;
            for (const shapes::Point3& c : std::vector<shapes::Point3>{
                     {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}}) {
                const shapes::Mesh cell = box(c, {1, 1, 1});
                for (const auto& t : cell.triangles)
                    for (int k : t) {
                        const auto at =
                            std::find(points.begin(), points.end(), cell.vertices[std::size_t(k)]);
                        corners.push_back(int(at - points.begin()));
                        if (at == points.end()) points.push_back(cell.vertices[std::size_t(k)]);
                    }
            }
            m.mesh = new vnGeom::CompactMesh(int(points.size()));
            for (std::size_t i = 0; i < points.size(); ++i)
                for (int a = 0; a < 3; ++a)
                    m.mesh->getVertices()[3 * i + std::size_t(a)] = float(points[i][std::size_t(a)]);
            m.mesh->setNumTriangles(int(corners.size() / 3));
            std::copy(corners.begin(), corners.end(), m.mesh->getTriangleIndices());
        });
    const testprog::ProgramRun plans = testprog::run_program(
        PLANS_PROGRAM, {"--open", project.string(), "--out", (dir / "p.pdf").string()}, dir);
    const std::string plain =
        "slicing error: the model's sections do not close into outlines: its surface is open, or bodies meet "
        "along an edge or at a corner, where the slices cut it; a model file is repaired as it is read\n";
    EXPECT_EQ(plans.status, 1) << plans.out << plans.err;
    EXPECT_NE(plans.err.find("plans: " + project.string() + ": slicing failed: " + plain), std::string::npos)
        << plans.err;
    EXPECT_EQ(plans.err.find("slice positions"), std::string::npos) << plans.err;
    const testprog::ProgramRun run = lumetra({"--drive", script("open " + project.string() + "\n").string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("lumetra: open " + project.string() + ": not sliced: " + plain), std::string::npos)
        << run.err;
    for (const std::string& told : {plans.err, run.err})
        EXPECT_EQ(told.find("lines_to_polygons"), std::string::npos) << told;
}

// A profile revolved by the application goes through a temporary OBJ file:
// with no TMPDIR, the platform's temporary folder serves.
TEST_F(ModelImport, ARevolvedProfileArrivesWithoutATemporaryFolderNamed) {
    const testenv::ScopedEnv tmpdir("TMPDIR", nullptr);
    const testprog::ProgramRun run = lumetra(
        {"--drive",
         script(
             "call newMeshFromRevolvedPolyline [0,0,1,0,1,4,0,4] 20\ncall getCurrentTool\nget modelHeight\n")
             .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "true\n\"Fab\"\n8\n");
}

}  // namespace
