/*
 * Checks vnGeom::readSTL on installed sample files, on files built in memory and on randomly
 * damaged ones. In the main tests the bytes go down two paths: readSTL reads them from disk into a
 * mesh already filled with one marker triangle, while expectedFor() parses the same bytes on its
 * own, and the two results must agree. A refused file must leave the marker triangle untouched, so
 * the marker has to be laid before each read. The last test instead compares hashes of the
 * resulting meshes with stored values, which also fixes vertex order and exact coordinate bits.
 */
#include "Geom/vnGeomSTL.h"

#include "MeshOpsTestUtil.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace stl_test {
namespace {

using meshtest::Tri;
using vnGeom::CompactMesh;

const std::string kTestData = "/usr/share/openscad/testdata/";

// A file that cannot be opened gives an empty string, not an error, so callers either check that
// the path exists first or rely on the later read being refused.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What a reader of the documented format should make of the bytes: the
// facet corners, or nothing at all. Written against std::istream, the way
// the format is described, so it shares no code with the reader.
struct Expected {
    // Stays false unless at least one whole facet was found, so a well-formed file without facets
    // counts as refused.
    bool ok = false;
    int triangles = 0;
    // Distinct corners after welding. A cube of 12 triangles has 36 corners but only 8 vertices.
    int vertices = 0;
};

// Size alone decides between the two formats. A file is binary when it is exactly 84 + 50 * count
// bytes long, so a 12-facet cube of 684 bytes is binary even if its header starts with "solid".
// Everything else is tried as ASCII.
Expected expectedFor(const std::string& bytes) {
    Expected e;
    std::vector<float> corners;
    std::uint32_t count = 0;
    // The count sits at bytes 80 to 83 and is copied out with memcpy because the string's data
    // need not be aligned for an integer.
    if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
    // The 50ull makes the product 64 bits wide. In 32 bits a large count would wrap and could
    // match a small file by accident.
    if (bytes.size() >= 84 && bytes.size() == 84 + 50ull * count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            float c[9];
            // Each 50-byte record is a 12-byte normal, 36 bytes of corners and 2 more bytes. Only
            // the corners are taken.
            std::memcpy(c, bytes.data() + 84 + 50 * std::size_t(i) + 12, 36);
            corners.insert(corners.end(), c, c + 9);
        }
    } else {
        std::istringstream in(bytes);
        std::string line, first;
        if (!std::getline(in, line)) return e;
        // The first word must be exactly "solid", so "solids" is refused. getline has already
        // consumed the whole first line, so nothing else on it can count as a facet.
        std::istringstream(line) >> first;
        if (first != "solid") return e;
        while (!in.eof()) {
            // Remembers where this attempt starts, so that a failed one can come back and give up
            // just a single line.
            const std::streampos mark = in.tellg();
            std::string w[9];
            float n[3], c[9];
            in >> w[0] >> w[1] >> n[0] >> n[1] >> n[2] >> w[2] >> w[3];
            // Extraction skips blanks and line ends alike, so a facet may be spread over lines in
            // any way. After a word that is no number the stream has failed, and the remaining
            // reads do nothing.
            for (int k = 0; k < 3; ++k) in >> w[4 + k] >> c[3 * k] >> c[3 * k + 1] >> c[3 * k + 2];
            in >> w[7] >> w[8];
            if (in && w[0] == "facet" && w[1] == "normal" && w[2] == "outer" && w[3] == "loop" &&
                w[4] == "vertex" && w[5] == "vertex" && w[6] == "vertex" && w[7] == "endloop" &&
                w[8] == "endfacet") {
                corners.insert(corners.end(), c, c + 9);
            } else {
                // The state must be cleared before seeking, since a failed stream ignores seekg
                // and ignore. Dropping one line from the mark guarantees progress, and at the end
                // of the text ignore sets the end flag that stops the loop.
                in.clear();
                in.seekg(mark);
                in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            }
        }
    }
    e.triangles = int(corners.size() / 9);
    e.ok = e.triangles > 0;
    // exactWeldCount takes a number of corners, hence the division by three floats per corner.
    e.vertices = meshtest::exactWeldCount(corners.data(), corners.size() / 3);
    return e;
}

vnOS::Filename name(const std::string& path) { return vnOS::Filename(vnString::IString(path.c_str())); }

// A mesh with known content, to see that a failed read leaves it alone.
void sentinel(CompactMesh& mesh) { meshtest::build(mesh, {7, 7, 7, 8, 8, 8, 9, 9, 9}, {{0, 1, 2}}); }

bool isSentinel(const CompactMesh& mesh) {
    return meshtest::positions(mesh) == std::vector<float>{7, 7, 7, 8, 8, 8, 9, 9, 9} &&
           meshtest::triangles(mesh) == std::vector<Tri>{{0, 1, 2}};
}

// Matching counts would not reveal a triangle that points outside the vertex array, so the indices
// are checked separately.
bool indicesInRange(const CompactMesh& mesh) {
    for (const Tri& t : meshtest::triangles(mesh))
        for (int v : t)
            if (v < 0 || v >= mesh.getNumVertices()) return false;
    return true;
}

// Reads the file into a mesh with known content and checks the outcome both
// against the counts given (-1: refused, the mesh left alone) and against
// the independent reading of the same bytes.
void expectRead(const std::string& path, const std::string& bytes, int triangles, int vertices,
                const std::string& label) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    sentinel(*mesh);
    const bool ok = vnGeom::readSTL(*mesh, name(path));
    const Expected e = expectedFor(bytes);
    if (triangles < 0) {
        EXPECT_FALSE(ok) << label;
        // The independent parse must refuse as well; otherwise the table entry and the reference
        // disagree.
        EXPECT_FALSE(e.ok) << label;
        EXPECT_TRUE(isSentinel(*mesh)) << label;
        return;
    }
    // ASSERT leaves only this helper, so the caller's loop still goes on to its next case.
    ASSERT_TRUE(ok) << label;
    EXPECT_EQ(mesh->getNumTriangles(), triangles) << label;
    EXPECT_EQ(mesh->getNumVertices(), vertices) << label;
    EXPECT_EQ(e.triangles, triangles) << label;
    EXPECT_EQ(e.vertices, vertices) << label;
    EXPECT_TRUE(indicesInRange(*mesh)) << label;
    // The normals written in the file must not turn up in the mesh.
    EXPECT_EQ(mesh->getNormals(), nullptr) << label;
}

std::string asciiFacet(const float* c, const char* sep = "\n") {
    std::ostringstream out;
    // Nine significant digits are enough to bring any float back exactly. The float just above 1
    // prints as 1.00000012, which the case with corners one bit apart depends on.
    out.precision(9);
    out << "facet normal 0 0 1" << sep << "outer loop" << sep;
    for (int k = 0; k < 3; ++k)
        out << "vertex " << c[3 * k] << ' ' << c[3 * k + 1] << ' ' << c[3 * k + 2] << sep;
    out << "endloop" << sep << "endfacet\n";
    return out.str();
}

TEST(STL, RealFiles) {
    struct Case {
        const char* file;
        int triangles, vertices;  // -1: refused
    } cases[] = {
        {"scad/3D/features/import_bin.stl", 46, 25},
        {"scad/3D/features/import_bin_solid.stl", 46, 25},
        {"scad/3D/features/import.stl", 46, 25},
        {"scad/misc/bad-stl-tardis.stl", 3636, 1796},
        {"stl/adns2610_dev_circuit_inv.stl", 900, 424},
        {"stl/invalidvertex.stl", 13, 8},
        {"stl/toomanyvertices.stl", 12, 8},
        {"stl/empty.stl", -1, -1},
        {"stl/empty2.stl", -1, -1},
        {"stl/unparseable.stl", -1, -1},
    };
    for (const Case& c : cases) {
        const std::string path = kTestData + c.file;
        // Without this check a missing sample would reach expectRead as empty bytes and look like
        // a refused file, which three of the cases expect.
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " (Debian openscad-testing-data)";
        expectRead(path, slurp(path), c.triangles, c.vertices, c.file);
    }
}

TEST(STL, WrittenFiles) {
    const std::vector<float> cube = meshtest::cubeFacets();
    const float* f0 = &cube[0];
    const float* f1 = &cube[9];  // shares the edge 0-2 with f0
    std::string binaryCube = meshtest::binarySTL(cube);
    std::string solidHeaderCube = meshtest::binarySTL(cube, "solid cube");
    // The two facets below differ only in the x of their first corner, by the smallest step a
    // float can make. Exact welding gives 4 vertices; any tolerance would give 3.
    const float nextToOne = std::nextafter(1.0f, 2.0f);
    const float close[9] = {1, 0, 0, 0, 0, 0, 0, 1, 0};
    const float closeBy[9] = {nextToOne, 0, 0, 0, 0, 0, 0, 1, 0};
    // Facets f0 and f1 share two corners, so both together weld to 4 vertices and one alone gives
    // 3. Two extra bytes make the cube 686 bytes, which no longer fits the binary size; it is then
    // tried as ASCII and yields no facet, whatever its header says. Upper-case keywords are not
    // recognised, so "FACET" lines are skipped and "ENDSOLID" does not stop the facet after it
    // from being read.
    struct Case {
        const char* name;
        std::string bytes;
        int triangles, vertices;  // -1: refused
    } cases[] = {
        {"binary cube", binaryCube, 12, 8},
        {"binary with a solid header", solidHeaderCube, 12, 8},
        {"no facets, 84 bytes", meshtest::binarySTL({}), -1, -1},
        {"no facets, solid header", meshtest::binarySTL({}, "solid x"), -1, -1},
        {"trailing bytes", binaryCube + "xy", -1, -1},
        {"trailing bytes, solid header", solidHeaderCube + "xy", -1, -1},
        {"cut short", binaryCube.substr(0, binaryCube.size() - 1), -1, -1},
        {"header only", std::string(50, 'x'), -1, -1},
        {"one facet per line", "solid s\n" + asciiFacet(f0, " ") + asciiFacet(f1, " ") + "endsolid s\n", 2,
         4},
        {"one token per line",
         "solid\n" +
             [&] {
                 // Turning every blank into a line end also separates "facet" from "normal", so a
                 // reader that works line by line would find nothing here.
                 std::string s = asciiFacet(f0);
                 for (char& ch : s)
                     if (ch == ' ') ch = '\n';
                 return s;
             }(),
         1, 3},
        {"CRLF",
         "solid s\r\n" +
             [&] {
                 std::string s = asciiFacet(f0) + asciiFacet(f1), out;
                 // The carriage return must count as a blank; if it stuck to the preceding word,
                 // "loop" and "endfacet" would no longer match.
                 for (char ch : s) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
                 return out;
             }(),
         2, 4},
        {"capitals, blanks and comments between facets",
         "solid s\n\nFACET NORMAL 0 0 1\n# note\n" + asciiFacet(f0) + "\n\nENDSOLID\n" + asciiFacet(f1), 2,
         4},
        {"a word for a normal number",
         "solid s\n" + asciiFacet(f0) +
             "facet normal 0 zero 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
             "vertex 0 1 0\nendloop\nendfacet\n",
         1, 3},
        {"facet cut off by the end", "solid s\n" + asciiFacet(f0) + asciiFacet(f1).substr(0, 40), 1, 3},
        {"corners one bit apart", "solid\n" + asciiFacet(close) + asciiFacet(closeBy), 2, 4},
        {"no facet after solid", "solid s\nendsolid s\n", -1, -1},
        {"no solid", "solids\n" + asciiFacet(f0), -1, -1},
        {"empty", "", -1, -1},
    };
    meshtest::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("case.stl");
        meshtest::writeBytes(path, c.bytes);
        expectRead(path, c.bytes, c.triangles, c.vertices, c.name);
    }
    // One mesh goes through all three failing reads and is checked once at the end, so damage from
    // any of them would show.
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    sentinel(*mesh);
    EXPECT_FALSE(vnGeom::readSTL(*mesh, name(dir.file("missing.stl"))));
    // This path exists but names a directory, so testing for existence is not enough.
    EXPECT_FALSE(vnGeom::readSTL(*mesh, name(dir.path.string())));
    // A device has no size to test and never ends.
    EXPECT_FALSE(vnGeom::readSTL(*mesh, name("/dev/zero")));
    EXPECT_TRUE(isSentinel(*mesh));
}

// Binary files whose size matches a count too large for the vertex arrays:
// nine floats per facet must stay within an int. The files are sparse, so
// they cost no disk; the refusal must come before any block is sized.
TEST(STL, FacetCountBeyondTheArraysIsRefused) {
    // The first count is the smallest that no longer fits: 238609295 * 9 = 2147483655, just above
    // the int maximum of 2147483647. The second is the largest the header can hold.
    const std::uint32_t counts[] = {std::uint32_t(std::numeric_limits<int>::max() / 9) + 1, 0xFFFFFFFFu};
    meshtest::TempDir dir;
    for (std::uint32_t count : counts) {
        const std::string path = dir.file("huge.stl");
        std::string header(80, '\0');
        header.append(reinterpret_cast<const char*>(&count), 4);
        meshtest::writeBytes(path, header);
        // Extends the file to exactly the size its count calls for, so a size mismatch cannot be
        // the reason for the refusal. The product needs the wide type: the larger count gives over
        // 214 billion bytes.
        std::filesystem::resize_file(path, 84 + 50 * std::uintmax_t(count));
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        sentinel(*mesh);
        EXPECT_FALSE(vnGeom::readSTL(*mesh, name(path))) << count;
        EXPECT_TRUE(isSentinel(*mesh)) << count;
        std::filesystem::remove(path);
    }
}

TEST(STL, RandomAndMutatedFiles) {
    // The fixed seed lets a failing round be replayed from its number.
    boost::random::mt19937 rng(115);
    // Draws from 0 to n - 1, so n must be at least 1. Callers that cut a string pass its size plus
    // one, which also allows both an empty and an uncut result.
    auto below = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(rng); };
    const std::vector<float> cube = meshtest::cubeFacets();
    std::string ascii = "solid fuzz\n";
    for (int i = 0; i < 6; ++i) ascii += asciiFacet(&cube[9 * i], i % 2 ? " " : "\n");
    ascii += "endsolid fuzz\n";
    // The "solid" header matters once a mutation breaks the size: the bytes then get past the
    // first-word test and into the ASCII parse.
    const std::string binary = meshtest::binarySTL(cube, "solid fuzz");
    // The replacement step draws with below(19), which must equal the number of words here.
    // Several are borderline numbers, such as "nan", "inf" and "1e60", on which both parsers have
    // to agree.
    const char* const vocabulary[] = {"facet", "normal", "outer", "loop",  "vertex", "endloop", "endfacet",
                                      "FACET", "1",      "-2.5",  "1e3",   "nan",    "inf",     "zero",
                                      "+0.5",  ".5",     "1e60",  "solid", "#"};

    meshtest::TempDir dir;
    int accepted = 0;
    for (int round = 0; round < 12000; ++round) {
        std::string bytes;
        // The three kinds take turns, giving 4000 rounds each: edited ASCII, edited binary and
        // random bytes.
        const int kind = round % 3;
        if (kind == 0) {
            // Tokens of the ASCII file replaced, lines dropped, doubled or joined.
            std::vector<std::string> tokens;
            std::string current;
            for (char ch : ascii) {
                // Each token keeps the blank or line end that follows it, so joining the tokens
                // again restores the text exactly.
                current += ch;
                if (ch == ' ' || ch == '\n') {
                    tokens.push_back(current);
                    current.clear();
                }
            }
            for (int m = 1 + below(3); m > 0; --m) {
                const int at = below(int(tokens.size()));
                switch (below(4)) {
                    case 0:
                        tokens[std::size_t(at)] =
                            std::string(vocabulary[below(19)]) + (below(2) ? " " : "\n");
                        break;
                    case 1:
                        tokens.erase(tokens.begin() + at);
                        break;
                    case 2:
                        tokens.insert(tokens.begin() + at, tokens[std::size_t(at)]);
                        break;
                    default:
                        // Changes only the separator, which joins two lines or splits one without
                        // touching a word.
                        tokens[std::size_t(at)].back() = below(2) ? '\n' : ' ';
                }
            }
            for (const std::string& t : tokens) bytes += t;
            if (below(4) == 0) bytes.resize(std::size_t(below(int(bytes.size()) + 1)));
        } else if (kind == 1) {
            bytes = binary;
            // Stops once nothing is left past the header, because the first edit needs at least
            // one byte there to draw from.
            for (int m = 1 + below(4); m > 0 && bytes.size() > 84; --m) {
                switch (below(4)) {
                    case 0:
                        bytes[std::size_t(84 + below(int(bytes.size()) - 84))] = char(below(256));
                        break;
                    case 1:
                        // Hits one byte of the facet count, so the size usually stops matching
                        // while the facet data stays whole.
                        bytes[std::size_t(80 + below(4))] = char(below(256));
                        break;
                    case 2:
                        bytes.resize(std::size_t(below(int(bytes.size()) + 1)));
                        break;
                    default:
                        bytes.append(std::size_t(below(60)), char(below(256)));
                }
            }
        } else {
            const int length = below(400);
            // Half of these start with a valid first line, so the random bytes reach the search
            // for facets instead of being refused at once.
            bytes = below(2) ? "solid r\n" : "";
            for (int i = 0; i < length; ++i) bytes += char(below(256));
        }
        // A new file each round: truncating one in place makes the file system flush it.
        const std::string path = dir.file("fuzz" + std::to_string(round) + ".stl");
        meshtest::writeBytes(path, bytes);
        const Expected e = expectedFor(bytes);
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        sentinel(*mesh);
        const bool ok = vnGeom::readSTL(*mesh, name(path));
        std::filesystem::remove(path);
        // Acceptance is compared first, because the counts mean nothing if the two sides disagree
        // on whether the file is readable.
        ASSERT_EQ(ok, e.ok) << "round " << round;
        if (!ok) {
            ASSERT_TRUE(isSentinel(*mesh)) << "round " << round;
            continue;
        }
        ++accepted;
        ASSERT_TRUE(indicesInRange(*mesh)) << "round " << round;
        ASSERT_EQ(mesh->getNumTriangles(), e.triangles) << "round " << round;
        ASSERT_EQ(mesh->getNumVertices(), e.vertices) << "round " << round;
    }
    // Both outcomes were exercised.
    EXPECT_GT(accepted, 3000);
    // Out of 12000 rounds this requires at least 1001 refusals.
    EXPECT_LT(accepted, 11000);
}

// FNV-1a over raw bytes: any change to a float's bits or an index shows.
std::uint64_t fnv(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ull) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // The product wraps modulo 2^64, which is well defined for unsigned types. Passing an earlier
    // result as h continues that hash over a second block.
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The welded mesh as read: its vertex array in order, its triangles in order,
// and (so that a reordering alone is told apart) its positions sorted.
struct MeshPrint {
    int vertices, triangles;
    std::uint64_t ordered, sorted;
    bool operator==(const MeshPrint&) const = default;
};

MeshPrint print(const CompactMesh& mesh) {
    std::vector<float> p = meshtest::positions(mesh);
    std::vector<Tri> t = meshtest::triangles(mesh);
    MeshPrint out{mesh.getNumVertices(), mesh.getNumTriangles(), 0, 0};
    // The triangle hash continues from the position hash, so renumbering the vertices changes it
    // even when the shape stays the same.
    out.ordered = fnv(t.data(), t.size() * sizeof(Tri), fnv(p.data(), p.size() * sizeof(float)));
    // Coordinates are sorted as bit patterns, not as floats. This tells -0 from +0 and gives a
    // strict order for any value. If only the ordered hash differs, the positions are the same and
    // just the order or the triangles changed.
    std::vector<std::array<std::uint32_t, 3>> bits(p.size() / 3);
    std::memcpy(bits.data(), p.data(), p.size() * sizeof(float));
    std::sort(bits.begin(), bits.end());
    out.sorted = fnv(bits.data(), bits.size() * sizeof(bits[0]));
    return out;
}

// The read and welded meshes of fixed files, down to the bit: a faster reader
// or weld must number vertices and keep coordinates exactly as before.
TEST(STL, WeldedMeshesStayTheSame) {
    // −0 and +0 in one weld group: the coordinate of the last corner read is kept.
    const float signedZeros[] = {-0.f, 0, 0, 1, 0, 0, 0, 1, 0, 0.f, 0, -0.f, 0, 1, 0, 0, 0, 1};
    // Two facets with six corners weld to four vertices: the two zero corners compare equal
    // despite their signs, and (0, 1, 0) occurs twice.
    const std::vector<float> zeros(std::begin(signedZeros), std::end(signedZeros));
    struct Case {
        const char* name;
        std::string bytes;
        MeshPrint expected;
    } cases[] = {
        {"scad/3D/features/import_bin.stl",
         slurp(kTestData + "scad/3D/features/import_bin.stl"),
         {25, 46, 0xc60da2ad32cf450bull, 0x909fc6e904b53842ull}},
        {"scad/3D/features/import.stl",
         slurp(kTestData + "scad/3D/features/import.stl"),
         {25, 46, 0xc60da2ad32cf450bull, 0x909fc6e904b53842ull}},
        {"scad/misc/bad-stl-tardis.stl",
         slurp(kTestData + "scad/misc/bad-stl-tardis.stl"),
         {1796, 3636, 0xf9baebde1f7c48a8ull, 0x9829ece863ee25b2ull}},
        {"stl/adns2610_dev_circuit_inv.stl",
         slurp(kTestData + "stl/adns2610_dev_circuit_inv.stl"),
         {424, 900, 0x5d5eadb2a5633a58ull, 0xc49efbacf42297e7ull}},
        {"signed zeros", meshtest::binarySTL(zeros), {4, 2, 0x2679f9ecffad0aa8ull, 0x842ceb191a87a17aull}},
    };
    meshtest::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("case.stl");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before readSTL opens it.
        std::ofstream(path, std::ios::binary) << c.bytes;
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        // A missing sample file also ends up here, since it was slurped as empty bytes and an
        // empty file is refused.
        ASSERT_TRUE(vnGeom::readSTL(*mesh, name(path))) << c.name;
        const MeshPrint got = print(*mesh);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace stl_test
