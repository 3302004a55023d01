/*
 * Tests reading and writing OBJ files through real files in a temporary folder. Reader tests first
 * fill the mesh with a recognisable triangle, so that a refused file can be shown to leave the
 * mesh untouched. Fixed cases pin down the face and index rules, and a randomised test compares
 * the reader with a second, independent implementation of them. Writer tests compare the output
 * byte for byte, then cover failing streams, symbolic links, pipes and leftover files.
 */
#include "Geom/vnGeomOBJ.h"

#include "MeshOpsTestUtil.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

using meshtest::Tri;
using vnGeom::CompactMesh;

namespace {

vnOS::Filename name(const std::string& path) { return vnOS::Filename(vnString::IString(path.c_str())); }

// Binary mode keeps line endings as they are. A file that cannot be opened gives an empty string,
// and a pipe is read until its writer closes it.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Known contents to put in a mesh before a read. No test file describes this triangle, so finding
// it afterwards means that the reader changed nothing.
void sentinel(CompactMesh& mesh) { meshtest::build(mesh, {7, 7, 7, 8, 8, 8, 9, 9, 9}, {{0, 1, 2}}); }

// The polygon count is compared as well, so a failed read that had already stored polygons would
// be noticed.
bool isSentinel(const CompactMesh& mesh) {
    return meshtest::positions(mesh) == std::vector<float>{7, 7, 7, 8, 8, 8, 9, 9, 9} &&
           meshtest::triangles(mesh) == std::vector<Tri>{{0, 1, 2}} && mesh.getNumPolygons() == 0;
}

std::vector<int> polygonIndices(const CompactMesh& mesh) {
    const int* p = mesh.getPolygonIndices();
    return p ? std::vector<int>(p, p + mesh.getNumPolygonIndices()) : std::vector<int>();
}

std::vector<int> polygonLengths(const CompactMesh& mesh) {
    const int* p = mesh.getPolygonLengths();
    return p ? std::vector<int>(p, p + mesh.getNumPolygons()) : std::vector<int>();
}

const std::string kThree = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
// Built from kThree, which must therefore stay defined above it. It has eight positions, so index
// 9 is the first one out of range.
const std::string kEight = kThree + "v 0 0 1\nv 0 0 2\nv 0 0 3\nv 0 0 4\nv 0 0 5\n";

}  // namespace

// File indices count from 1 and mesh indices from 0. A negative index counts back from the
// positions read so far: after four of them, −3 means 4 − 3 + 1 = 2, stored as 1. A malformed or
// out-of-range position index drops its whole face, and a file left with no face is refused. One
// face with more than three corners moves every face, triangles included, to the polygon arrays.
TEST(OBJ, ReaderCases) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<Tri> triangles;
        std::vector<int> polygons, lengths;
        // Rows with ok false leave this and the lists empty; they are not compared, because the
        // loop goes on to the next case after the sentinel check.
        int vertices;
    } cases[] = {
        {"plain corners", kThree + "f 1 2 3\n", true, {{0, 1, 2}}, {}, {}, 3},
        {"position and uv", kThree + "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n", true, {{0, 1, 2}}, {}, {}, 3},
        {"all three", kThree + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", true, {{0, 1, 2}}, {}, {}, 3},
        {"position and normal", kThree + "vn 0 0 1\nf 1//1 2//1 3//1\n", true, {{0, 1, 2}}, {}, {}, 3},
        {"relative after three", kThree + "f -3 -2 -1\n", true, {{0, 1, 2}}, {}, {}, 3},
        {"relative after four", kThree + "v 1 1 0\nf -3 -2 -1\n", true, {{1, 2, 3}}, {}, {}, 4},
        {"a quad moves every face to polygons",
         kThree + "v 1 1 0\nf 1 2 3\nf 1 2 4 3\n",
         true,
         {},
         {0, 1, 2, 0, 1, 3, 2},
         {3, 4},
         4},
        {"two corners are ignored", kThree + "f 1 2\nf 3 2 1\n", true, {{2, 1, 0}}, {}, {}, 3},
        {"only two corners", kThree + "f 1 2\n", false, {}, {}, {}, 0},
        {"an index past the positions", kEight + "f 1 2 9\nf 1 2 3\n", true, {{0, 1, 2}}, {}, {}, 8},
        {"the only face past the positions", kEight + "f 1 2 9\n", false, {}, {}, {}, 0},
        {"index 0", kThree + "f 0 1 2\n", false, {}, {}, {}, 0},
        {"bad uv and normal indices keep the face",
         kThree + "vt 0 0\nf 1/7/9 2/-5/1 3/1/0\n",
         true,
         {{0, 1, 2}},
         {},
         {},
         3},
        {"positions further down", "f 1 2 3\n" + kThree, true, {{0, 1, 2}}, {}, {}, 3},
        {"a word in a face", kThree + "f 1 2 x\nf 1 3 2\n", true, {{0, 2, 1}}, {}, {}, 3},
        {"a fraction in a face", kThree + "f 1.5 2 3\n", false, {}, {}, {}, 0},
        {"a slash without an index", kThree + "f 1/ 2 3\n", false, {}, {}, {}, 0},
        {"CR, blanks, comments, groups",
         "# c\r\n$ d\r\n  v 0 0 0  \r\nv 1 0 0\r\ng part\r\no obj\r\nv 0 1 0\r\nusemtl m\r\nf 1 2 3 \r\n",
         true,
         {{0, 1, 2}},
         {},
         {},
         3},
        {"a tab after v is no position", "v\t9 9 9\n" + kThree + "f 1 2 3\n", true, {{0, 1, 2}}, {}, {}, 3},
        {"no position", "f 1 2 3\n", false, {}, {}, {}, 0},
        {"no face", kThree, false, {}, {}, {}, 0},
        {"empty", "", false, {}, {}, {}, 0},
    };
    meshtest::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("case.obj");
        meshtest::writeBytes(path, c.text);
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        sentinel(*mesh);
        const bool ok = vnGeom::readOBJ(*mesh, name(path));
        ASSERT_EQ(ok, c.ok) << c.name;
        if (!ok) {
            EXPECT_TRUE(isSentinel(*mesh)) << c.name;
            continue;
        }
        EXPECT_EQ(mesh->getNumVertices(), c.vertices) << c.name;
        EXPECT_EQ(meshtest::triangles(*mesh), c.triangles) << c.name;
        EXPECT_EQ(polygonIndices(*mesh), c.polygons) << c.name;
        EXPECT_EQ(polygonLengths(*mesh), c.lengths) << c.name;
        // Even the cases with vt and vn lines and valid references to them must yield no normals
        // or uvs: the reader takes positions and faces only.
        EXPECT_EQ(mesh->getNormals(), nullptr) << c.name;
        EXPECT_EQ(mesh->getUVs(), nullptr) << c.name;
    }
    // "v 1 2" leaves z at 0.
    meshtest::writeBytes(dir.file("short.obj"), "v 1 2\nv 3 4 5 6\nv 7 oops 9\nf 1 2 3\n");
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    ASSERT_TRUE(vnGeom::readOBJ(*mesh, name(dir.file("short.obj"))));
    // A fourth number is ignored. In "v 7 oops 9" parsing stops at the word, so y and z are both 0
    // and the 9 is not picked up.
    EXPECT_EQ(meshtest::positions(*mesh), (std::vector<float>{1, 2, 0, 3, 4, 5, 7, 0, 0}));
    EXPECT_FALSE(vnGeom::readOBJ(*mesh, name(dir.file("missing.obj"))));
    // This device has no end, so a reader that tried to load it whole would not return. The folder
    // below must be refused as well.
    EXPECT_FALSE(vnGeom::readOBJ(*mesh, name("/dev/zero")));
    EXPECT_FALSE(vnGeom::readOBJ(*mesh, name(dir.path.string())));
}

TEST(OBJ, WriterLayouts) {
    struct Case {
        const char* name;
        bool normals, uvs;
        // Without normals and uvs the indices are separated by two spaces and followed by one
        // more. The other layouts use single spaces and no trailing one.
        std::string faceLine;
    } cases[] = {
        {"neither", false, false, "f 1  2  3 \n"},
        {"normals and uvs", true, true, "f 1/1/1 2/2/2 3/3/3\n"},
        {"normals", true, false, "f 1//1 2//2 3//3\n"},
        {"uvs", false, true, "f 1/1 2/2 3/3\n"},
    };
    meshtest::TempDir dir;
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        // The coordinates exercise number formatting with six significant digits: 1234567 is
        // written as 1.23457e+06 and 1e-7 as 1e-07.
        meshtest::build(*mesh, {0, 0, 0, 1.5f, 0, 0, 0, 1234567.0f, 1e-7f}, {{0, 1, 2}});
        if (c.normals) {
            mesh->addNormals();
            // The last normal is not of unit length; it must be written as stored, not normalised.
            const float n[] = {0, 0, 1, 0, 0, 1, 0, 0.5f, 1};
            std::copy(n, n + 9, mesh->getNormals());
        }
        if (c.uvs) {
            mesh->addUVs();
            const float uv[] = {0, 0, 1, 0, 0.25f, 1};
            std::copy(uv, uv + 6, mesh->getUVs());
        }
        const std::string path = dir.file("layout.obj");
        ASSERT_TRUE(vnGeom::writeOBJ(*mesh, name(path))) << c.name;
        std::string expected = "v 0 0 0\nv 1.5 0 0\nv 0 1.23457e+06 1e-07\n";
        if (c.normals) expected += "vn 0 0 1\nvn 0 0 1\nvn 0 0.5 1\n";
        if (c.uvs) expected += "vt 0 0\nvt 1 0\nvt 0.25 1\n";
        expected += c.faceLine;
        EXPECT_EQ(slurp(path), expected) << c.name;
    }
    // Only the written file is left in the folder.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(OBJ, RoundTripToSixDigits) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    meshtest::build(*mesh, {0.1234567f, -2.5f, 3e-5f, 1, 2, 3, 98765.43f, 0, -1, 4, 4, 4},
                    {{0, 1, 2}, {2, 1, 3}});
    // Having both arrays makes the writer emit corners of the form 1/1/1. The reader must find the
    // same triangles in them and drop the rest, so the array values do not matter here.
    mesh->addNormals();
    mesh->addUVs();
    meshtest::TempDir dir;
    const std::string path = dir.file("round.obj");
    ASSERT_TRUE(vnGeom::writeOBJ(*mesh, name(path)));
    vn::Reference<CompactMesh> back(new CompactMesh);
    ASSERT_TRUE(vnGeom::readOBJ(*back, name(path)));
    EXPECT_EQ(meshtest::triangles(*back), meshtest::triangles(*mesh));
    ASSERT_EQ(back->getNumVertices(), 4);
    for (int i = 0; i < 12; ++i) {
        const float a = mesh->getVertices()[i], b = back->getVertices()[i];
        // Rounding to six significant digits is off by at most 5e-6 of the value. For 0.1234567,
        // read back as 0.123457, the error is about 3e-7 and the limit about 6e-7. A zero has no
        // tolerance and must return as exactly 0.
        EXPECT_NEAR(b, a, std::fabs(a) * 5e-6) << i;
    }
    EXPECT_EQ(back->getNormals(), nullptr);
    EXPECT_EQ(back->getUVs(), nullptr);
}

TEST(OBJ, FailedWritesReportFalse) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    meshtest::build(*mesh, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    {
        // This device opens normally but fails when data reaches it. So short a text fits in the
        // stream's buffer, so the error appears only on flushing; the writer has to flush before
        // it judges success.
        std::ofstream full("/dev/full");
        ASSERT_TRUE(full.is_open());
        EXPECT_FALSE(vnGeom::writeOBJToStream(full, *mesh));
    }
    {
        // A stream that was never opened fails on the first output.
        std::ofstream closed;
        EXPECT_FALSE(vnGeom::writeOBJToStream(closed, *mesh));
    }
    meshtest::TempDir dir;
    EXPECT_FALSE(vnGeom::writeOBJ(*mesh, name(dir.file("no-such-folder/out.obj"))));
    // An existing file is replaced whole.
    const std::string path = dir.file("old.obj");
    // Longer than the new text, so a write over the old bytes without truncation would leave a
    // tail of '#' behind.
    meshtest::writeBytes(path, std::string(5000, '#'));
    ASSERT_TRUE(vnGeom::writeOBJ(*mesh, name(path)));
    EXPECT_EQ(slurp(path), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1  2  3 \n");
}

namespace {

// How many faces the documented rules keep, found with a regular expression
// rather than the reader's own scanner; -1 for a file the reader must refuse.
struct ObjExpected {
    // Counts the faces that survive the rules. The random test expects acceptance exactly when
    // this is above 0.
    int faces = 0;
    // True once a surviving face has more than three corners; the count must then be found among
    // the mesh's polygons instead of its triangles.
    bool polygons = false;
};

ObjExpected expectedFaces(const std::string& text) {
    // Accepts p, p/t, p//n and p/t/n, with the position in group 1; the other indices are checked
    // for form only, not range. Nine digits at most keep std::stol from overflowing. The static
    // keeps the expression from being compiled again on each of the thousands of calls.
    static const std::regex corner(
        R"(^(-?\d{1,9})(?:/(-?\d{1,9})|//(-?\d{1,9})|/(-?\d{1,9})/(-?\d{1,9}))?$)");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Trimming both ends also removes the CR of a CRLF line. A line of nothing but blanks
        // becomes empty.
        const auto b = line.find_first_not_of(" \t\n\v\f\r");
        const auto e = line.find_last_not_of(" \t\n\v\f\r");
        lines.push_back(b == std::string::npos ? "" : line.substr(b, e - b + 1));
    }
    int positions = 0;
    // A separate pass counts the positions first, because a face may refer to positions further
    // down the file. The space is part of the prefix, so "vt", "vn" and a "v" followed by a tab do
    // not count.
    for (const std::string& l : lines) positions += l.rfind("v ", 0) == 0;
    ObjExpected out;
    // Positions met so far. Relative indices count from here, not from the total.
    int seen = 0;
    for (const std::string& l : lines) {
        if (l.rfind("v ", 0) == 0) ++seen;
        if (l.rfind("f ", 0) != 0) continue;
        std::istringstream tokens(l.substr(2));
        std::vector<long> indices;
        bool bad = false;
        for (std::string token; tokens >> token;) {
            std::smatch m;
            if (!std::regex_match(token, m, corner)) {
                bad = true;
                break;
            }
            const long p = std::stol(m[1]);
            // With four positions seen, −1 becomes 4 and −4 becomes 1. A −9 becomes −4, which the
            // range check below rejects.
            indices.push_back(p < 0 ? p + seen + 1 : p);
        }
        // One malformed corner drops the whole face, not just the corner.
        if (bad || indices.size() < 3) continue;
        bool valid = true;
        for (long p : indices) valid = valid && p >= 1 && p <= positions;
        if (!valid) continue;
        ++out.faces;
        // Reached by surviving faces only, so a rejected quad does not switch the file to
        // polygons.
        out.polygons = out.polygons || indices.size() > 3;
    }
    if (positions == 0) out.faces = 0;
    return out;
}

}  // namespace

TEST(OBJ, RandomAndMutatedFiles) {
    // The fixed seed repeats the same files on every run, so a reported round can be reproduced.
    boost::random::mt19937 rng(116);
    // Returns 0 to n − 1. n must be at least 1, which is why the callers check for empty lists
    // before drawing an index.
    auto below = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(rng); };
    // A valid file with four positions and four faces covering the corner forms, relative indices
    // and a quad. Mutations start from a fresh copy of it.
    const std::vector<std::string> base = {"# model",
                                           "v 0 0 0",
                                           "v 1 0 0",
                                           "v 0 1 0",
                                           "v 1 1 0",
                                           "vt 0 0",
                                           "vn 0 0 1",
                                           "f 1 2 3",
                                           "f 2/1 4/1 3/1",
                                           "f -4//1 -3//1 -1//1",
                                           "f 1/1/1 2/1/1 4/1/1 3/1/1",
                                           "g rest"};
    const char* const vocabulary[] = {"v",   "f",    "vt",    "vn", "1",   "2",  "-1", "-9", "0",   "7",
                                      "1/1", "2//1", "3/1/1", "x",  "1.5", "1/", "//", "#",  "v\t1"};
    meshtest::TempDir dir;
    int accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        std::string text;
        // Every fifth round uses raw characters instead of mutated lines. Half of those texts
        // begin with three valid positions and an open face, so that some of the noise reaches the
        // face parser.
        if (round % 5 == 4) {
            const int length = below(200);
            text = below(2) ? "v 1 2 3\nv 4 5 6\nv 7 8 9\nf " : "";
            // Half of the characters come from the 16 that matter to the format, the others from
            // all byte values, zero included.
            for (int i = 0; i < length; ++i)
                text += char(below(2) ? " 0123456789/-\nfv"[below(16)] : below(256));
        } else {
            std::vector<std::string> lines = base;
            // One to four mutations, stopping early if deletions have removed every line.
            for (int m = 1 + below(4); m > 0 && !lines.empty(); --m) {
                const std::size_t at = std::size_t(below(int(lines.size())));
                std::istringstream words(lines[at]);
                std::vector<std::string> tokens;
                for (std::string w; words >> w;) tokens.push_back(w);
                switch (below(4)) {
                    case 0:
                        if (!tokens.empty())
                            tokens[std::size_t(below(int(tokens.size())))] = vocabulary[below(19)];
                        // Joining the words with single spaces also discards a CR appended by an
                        // earlier mutation.
                        lines[at].clear();
                        for (const std::string& t : tokens) lines[at] += (lines[at].empty() ? "" : " ") + t;
                        break;
                    case 1:
                        lines.erase(lines.begin() + long(at));
                        break;
                    case 2:
                        // Doubling a position line shifts what the relative indices after it refer
                        // to; doubling a face line raises the face count.
                        lines.insert(lines.begin() + long(at), lines[at]);
                        break;
                    default:
                        // The extra " 4" turns a triangle into a quad and so can move the whole
                        // file to polygons.
                        lines[at] += below(2) ? " 4" : "\r";
                }
            }
            for (const std::string& l : lines) text += l + (below(8) ? "\n" : "\r\n");
        }
        const ObjExpected e = expectedFaces(text);
        const std::string path = dir.file("fuzz" + std::to_string(round) + ".obj");
        meshtest::writeBytes(path, text);
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        sentinel(*mesh);
        const bool ok = vnGeom::readOBJ(*mesh, name(path));
        // Removed at once, before the assertions, so that thousands of files do not pile up in the
        // folder.
        std::filesystem::remove(path);
        ASSERT_EQ(ok, e.faces > 0) << "round " << round << "\n" << text;
        if (!ok) {
            ASSERT_TRUE(isSentinel(*mesh)) << "round " << round;
            continue;
        }
        ++accepted;
        const int numFaces = e.polygons ? mesh->getNumPolygons() : mesh->getNumTriangles();
        ASSERT_EQ(numFaces, e.faces) << "round " << round << "\n" << text;
        // Both storage forms are flattened into one list, so a single loop can check that every
        // stored index names an existing vertex.
        const std::vector<int> indices = e.polygons ? polygonIndices(*mesh) : [&] {
            std::vector<int> all;
            for (const Tri& t : meshtest::triangles(*mesh)) all.insert(all.end(), t.begin(), t.end());
            return all;
        }();
        for (int v : indices) ASSERT_TRUE(v >= 0 && v < mesh->getNumVertices()) << "round " << round;
    }
    // Guards the generator itself: if almost every file were accepted or almost every one refused,
    // the comparison above would say little about the other outcome.
    EXPECT_GT(accepted, 2000);
    EXPECT_LT(accepted, 9500);
}

TEST(OBJ, WriterReplacesTheFileALinkNamesAndKeepsItsMode) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    meshtest::build(*mesh, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    const std::string expected = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1  2  3 \n";
    meshtest::TempDir dir;
    const std::string real = dir.file("real.obj"), link = dir.file("link.obj");
    meshtest::writeBytes(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // The link's target is relative and so resolves within the temporary folder.
    ASSERT_EQ(::symlink("real.obj", link.c_str()), 0);
    // Writing through the link must change the file it names and leave the link in place. The
    // permissions are checked too, because a writer that swaps in a new file has to carry the 0600
    // over.
    ASSERT_TRUE(vnGeom::writeOBJ(*mesh, name(link)));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(real), expected);
    EXPECT_EQ(std::filesystem::status(real).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A FIFO takes the text where it is.
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for writing waits until someone opens it for reading, so the reader needs its
    // own thread, started before the write. The received text may be read only after the join.
    std::thread reader([&] { received = slurp(fifo); });
    EXPECT_TRUE(vnGeom::writeOBJ(*mesh, name(fifo)));
    reader.join();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
    // The real file, the link and the pipe; a fourth entry would be a leftover of the writer.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3);
}
