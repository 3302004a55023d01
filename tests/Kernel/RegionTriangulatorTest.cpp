/*
 * Checks how a planar point set with index runs becomes triangles, first through
 * vnTess::triangulateRegion and then step by step on a RegionTriangulator. The stepwise tests call
 * initializeMesh, insertPoints and insertEdge in that order, since each step works on the mesh the
 * one before it left. Results are judged by properties such as signed area, edge presence, face
 * counts and the Delaunay check in meshFaults. The log tests go through one message channel of the
 * process, which Console points at a temporary file and resets afterwards. The last test pins down
 * the mesh operations by themselves, without a triangulator.
 */
#include "Kernel/vnTessRegion.h"

#include "Base/vnOSMessageLog.h"
#include "Base/vnString.h"
#include "RegionSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace region_triangulator_test {
namespace {

using region::Loop;
using region::Region;
using vnGeom::TopoMeshEdge;
using vnGeom::TopoMeshFace;
using vnGeom::TopoMeshVertex;
using vnLinear::Point2;
using vnTess::RegionTriangulator;

// T has to be spelled out for points: it cannot be deduced from nested braces such as {{0, 0}, {1,
// 1}}.
template <class T>
vn::vector<T> vec(std::initializer_list<T> values) {
    vn::vector<T> v;
    for (const T& x : values) v.push_back(x);
    return v;
}

std::vector<int> std_of(const vn::vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// The console channel on a file at a level for the test's lifetime.
class Console {
public:
    // The channel is opened by path, so the descriptor from mkstemp is closed at once; it only
    // served to create a file with a unique name.
    explicit Console(int level) {
        char pattern[] = "/tmp/vnTessLog.XXXXXX";
        const int fd = mkstemp(pattern);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        // mkstemp writes the chosen name over the X characters of the pattern, so the path can be
        // copied only after that call.
        path = pattern;
        EXPECT_TRUE(channel().open(vnString::IString(path.c_str()), false));
        channel().setLevel(level);
    }
    // The channel outlives this object, so level and indentation go back to zero here; otherwise a
    // later test would inherit them and its expected text would differ. The channel is reopened on
    // another path before the temporary file is removed.
    ~Console() {
        channel().setLevel(0);
        while (channel().getIndent() > 0) channel().unindent();
        channel().open(vnString::IString(L"/nonexistent-folder/x"), false);
        std::remove(path.c_str());
    }
    // Reads the file from its start through a stream of its own, while the channel still has it
    // open. It has to be called before the destructor, which deletes the file.
    std::string text() const {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Entry 0 of the one log instance, so two Console objects alive together would act on the same
    // channel, and the end of either would reset the level for both.
    static vnOS::MessageChannel& channel() { return vnOS::MessageLog::instance()[0]; }

private:
    std::string path;
};

const Loop kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Direction is ignored: a triangle 0 1 2 has the edge 2–0 as well as 0–2, the (i + 1) % 3
// supplying the closing side from the last corner to the first.
bool hasEdge(const vn::vector<int>& triangles, int a, int b) {
    for (int t = 0; t + 2 < triangles.size(); t += 3)
        for (int i = 0; i < 3; ++i) {
            const int u = triangles[t + i], v = triangles[t + (i + 1) % 3];
            if ((u == a && v == b) || (u == b && v == a)) return true;
        }
    return false;
}

// Sums signed areas, so a clockwise triangle subtracts. A matching total alone therefore does not
// prove that the triangles do not overlap.
double areaOf(const vn::vector<Point2>& p, const vn::vector<int>& triangles) {
    double area = 0;
    for (int t = 0; t + 2 < triangles.size(); t += 3)
        area += region::cross(p[triangles[t]], p[triangles[t + 1]], p[triangles[t + 2]]) / 2;
    return area;
}

// Every face of the mesh is a triangle and every edge apart from the given
// one and the enclosing triangle's sides is Delaunay.
std::string meshFaults(const RegionTriangulator& tri, TopoMeshVertex ca, TopoMeshVertex cb) {
    std::ostringstream out;
    // The faults are collected as text and an empty string means none, so a test that compares
    // with "" prints each fault when it fails.
    vnGeom::TopoMesh& mesh = *tri.mesh();
    std::string why;
    if (!mesh.checkTopology(&why)) out << "topology: " << why << "\n";
    for (TopoMeshFace f = mesh.getFirstFace(); f; f = f.getNextFace())
        if (f.getNumEdges() != 3) out << "a face of " << f.getNumEdges() << " edges\n";
    auto at = [](TopoMeshVertex v) { return Point2(v.record->x, v.record->y); };
    for (TopoMeshEdge e = mesh.getFirstEdge(); e; e = e.getNextEdge()) {
        // An edge without a twin has a triangle on one side only, so there is no fourth point to
        // test. The pair ca, cb is skipped in both directions, because a forced edge need not be
        // Delaunay. Empty handles for ca and cb exempt no edge.
        const TopoMeshEdge t = e.getTwin();
        if (!t || (e.getVertex() == ca && e.getEndVertex() == cb) ||
            (e.getVertex() == cb && e.getEndVertex() == ca))
            continue;
        // In a triangle the start of the previous edge is the corner opposite this one. The two
        // opposite corners, one from each side, are the third point of the circle and the point
        // tested against it.
        if (region::clearlyInCircle(at(e.getVertex()), at(e.getEndVertex()), at(e.getPrev().getVertex()),
                                    at(t.getPrev().getVertex())))
            out << "edge " << tri.indexOf(e.getVertex()) << " " << tri.indexOf(e.getEndVertex())
                << " is not Delaunay\n";
    }
    return out.str();
}

// --- the entry's own cases ---------------------------------------------------------

TEST(RegionTriangulation, ThreePointsGiveTheirTriangleAsGiven) {
    // With exactly three points the order given is kept whatever the requested orientation, and
    // even a triangle without area is returned with true.
    const struct {
        const char* name;
        vn::vector<Point2> points;
        bool counterClockwise;
    } cases[] = {
        {"collinear", vec<Point2>({{0, 0}, {1, 1}, {2, 2}}), true},
        {"clockwise given, counter-clockwise asked", vec<Point2>({{0, 0}, {0, 1}, {1, 0}}), true},
        {"counter-clockwise given, clockwise asked", vec<Point2>({{0, 0}, {1, 0}, {0, 1}}), false},
    };
    for (const auto& c : cases) {
        RegionTriangulator tri;
        // The 7 is a leftover that the call has to replace, not append to.
        vn::vector<int> triangles = vec<int>({7});
        EXPECT_TRUE(vnTess::triangulateRegion(tri, c.points, 3, vec<int>({0, 1, 2, 0}), vec<int>({4}),
                                              c.counterClockwise, triangles))
            << c.name;
        EXPECT_EQ(std_of(triangles), (std::vector<int>{0, 1, 2})) << c.name;
    }
}

TEST(RegionTriangulation, CounterClockwiseSquareGivesTwoTrianglesOfItsArea) {
    Region r;
    r.addClosed(kUnitSquare);
    RegionTriangulator tri;
    vn::vector<int> triangles;
    ASSERT_TRUE(vnTess::triangulateRegion(tri, r.points, 4, r.indices, r.runs, true, triangles));
    // Fatal on a mismatch, because the loop below reads six entries.
    ASSERT_EQ(triangles.size(), 6);
    // The corners of the enclosing triangle are numbered after the input points, so with four
    // points an index of 4 or more would be such a corner left in the output.
    for (int i : triangles) EXPECT_LT(i, 4);
    for (int t = 0; t < 6; t += 3)
        EXPECT_GT(
            region::cross(r.points[triangles[t]], r.points[triangles[t + 1]], r.points[triangles[t + 2]]), 0);
    // Both triangles turn counter-clockwise and their areas add up to the square's.
    EXPECT_NEAR(areaOf(r.points, triangles), 1.0, 1e-12);
}

TEST(RegionTriangulation, ClockwiseSquareRemovesItsInside) {
    RegionTriangulator tri;
    vn::vector<int> triangles;
    // The run 0 3 2 1 0 visits (0, 0), (0, 1), (1, 1), (1, 0), which is clockwise. The kept side
    // is on the left of a loop, so the inside goes and nothing remains.
    const vn::vector<Point2> points = vec<Point2>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // An empty result is reported as false, the same value as for refused input.
    EXPECT_FALSE(
        vnTess::triangulateRegion(tri, points, 4, vec<int>({0, 3, 2, 1, 0}), vec<int>({5}), true, triangles));
    EXPECT_TRUE(triangles.empty());
}

// A kite whose Delaunay diagonal is 1–3; the runs decide whether 0–2 is forced.
TEST(RegionTriangulation, RunsThatAreNoLoopsOnlyConstrain) {
    // The circle through 0, 1 and 3 has its centre at (1.0625, 0) and radius 1.0625, so it reaches
    // x = 2.125 and leaves point 2 at x = 4 outside. That makes 1–3 the Delaunay diagonal. The
    // area is 4 * 1 / 2 = 2.
    const vn::vector<Point2> kite = vec<Point2>({{0, 0}, {2, -0.5}, {4, 0}, {2, 0.5}});
    const struct {
        const char* name;
        // Runs are lengths that cut the index list from its front: {5, 2} gives 0 1 2 3 0 and then
        // 0 2. The run 0 2 0 goes out and back, so it encloses nothing and acts as a constraint
        // only. With runs {5} the trailing 0 2 belongs to no run and is ignored.
        vn::vector<int> indices, runs;
        bool forced;
    } cases[] = {
        {"two-index run", vec<int>({0, 1, 2, 3, 0, 0, 2}), vec<int>({5, 2}), true},
        {"three indices with equal ends", vec<int>({0, 1, 2, 3, 0, 0, 2, 0}), vec<int>({5, 3}), true},
        {"indices past the runs", vec<int>({0, 1, 2, 3, 0, 0, 2}), vec<int>({5}), false},
    };
    for (const auto& c : cases) {
        RegionTriangulator tri;
        vn::vector<int> triangles;
        EXPECT_TRUE(vnTess::triangulateRegion(tri, kite, 4, c.indices, c.runs, true, triangles)) << c.name;
        EXPECT_EQ(triangles.size(), 6) << c.name;
        // A triangulated quadrilateral has exactly one of its diagonals, so the two expectations
        // are each other's negation.
        EXPECT_EQ(hasEdge(triangles, 0, 2), c.forced) << c.name;
        EXPECT_EQ(hasEdge(triangles, 1, 3), !c.forced) << c.name;
        EXPECT_NEAR(areaOf(kite, triangles), 2.0, 1e-12) << c.name;
    }
}

// The same square boundary as one clockwise loop and as clockwise edges:
// only the loop removes what lies on its right.
TEST(RegionTriangulation, TwoIndexRunsRemoveNothing) {
    const vn::vector<Point2> square = vec<Point2>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const struct {
        const char* name;
        vn::vector<int> indices, runs;
        // The expected number of triangles, not of indices. Zero also means that the call has to
        // return false.
        int triangles;
    } cases[] = {
        {"clockwise loop", vec<int>({0, 3, 2, 1, 0}), vec<int>({5}), 0},
        {"clockwise edges", vec<int>({0, 3, 3, 2, 2, 1, 1, 0}), vec<int>({2, 2, 2, 2}), 2},
    };
    for (const auto& c : cases) {
        RegionTriangulator tri;
        vn::vector<int> triangles;
        // The return value follows the output: true exactly when some triangle is left.
        EXPECT_EQ(vnTess::triangulateRegion(tri, square, 4, c.indices, c.runs, true, triangles),
                  c.triangles > 0)
            << c.name;
        EXPECT_EQ(triangles.size(), 3 * c.triangles) << c.name;
        if (c.triangles > 0) {
            EXPECT_NEAR(areaOf(square, triangles), 1.0, 1e-12) << c.name;
        }
    }
}

TEST(RegionTriangulation, BadInputGivesFalseAndNoTriangles) {
    // The two cases with these values show that a coordinate that is not finite is refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const vn::vector<Point2> square = vec<Point2>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const vn::vector<int> loop = vec<int>({0, 1, 2, 3, 0});
    const struct {
        const char* name;
        vn::vector<Point2> points;
        // Valid from 0 to the number of points: for the four-point square both 5 and -1 are
        // refused.
        int spreadCount;
        // The run {5, -1} adds up to 4, which is within the five indices, so a check of the sum
        // alone would let it pass; each length has to be checked for itself. The case with three
        // points shows that the short way for a single triangle still checks the indices.
        vn::vector<int> indices, runs;
    } cases[] = {
        {"two points", vec<Point2>({{0, 0}, {1, 0}}), 2, vec<int>({0, 1}), vec<int>({2})},
        {"no points", vn::vector<Point2>(), 0, vn::vector<int>(), vn::vector<int>()},
        {"index too large", square, 4, vec<int>({0, 1, 2, 4, 0}), vec<int>({5})},
        {"negative index", square, 4, vec<int>({0, 1, -1, 3, 0}), vec<int>({5})},
        {"negative run length", square, 4, loop, vec<int>({5, -1})},
        {"runs past the indices", square, 4, loop, vec<int>({5, 2})},
        {"one run past the indices", square, 4, loop, vec<int>({6})},
        {"not a number", vec<Point2>({{0, 0}, {1, 0}, {1, nan}, {0, 1}}), 4, loop, vec<int>({5})},
        {"infinite", vec<Point2>({{0, 0}, {inf, 0}, {1, 1}, {0, 1}}), 4, loop, vec<int>({5})},
        {"three with a bad index", vec<Point2>({{0, 0}, {1, 0}, {0, 1}}), 3, vec<int>({0, 3}), vec<int>({2})},
        {"spread count past the points", square, 5, loop, vec<int>({5})},
        {"negative spread count", square, -1, loop, vec<int>({5})},
    };
    for (const auto& c : cases) {
        RegionTriangulator tri;
        // Starts out filled, so the check for an empty vector shows that a refused call clears the
        // output and does not merely leave it alone.
        vn::vector<int> triangles = vec<int>({1, 2, 3});
        EXPECT_FALSE(
            vnTess::triangulateRegion(tri, c.points, c.spreadCount, c.indices, c.runs, true, triangles))
            << c.name;
        EXPECT_TRUE(triangles.empty()) << c.name;
    }
}

// --- point insertion ---------------------------------------------------------------

TEST(DelaunayInsertion, SpreadsTheFirstSpreadCountPoints) {
    // The points from spreadCount on go in first, in their given order. The first spreadCount
    // points follow: every fifth one from 0, then those left over in ascending order. For 7 of 12
    // this is 7 to 11, then 0 and 5, then 1 2 3 4 6. A count of 0 leaves the given order.
    const struct {
        int spreadCount;
        std::vector<int> order;
    } cases[] = {
        {12, {0, 5, 10, 1, 2, 3, 4, 6, 7, 8, 9, 11}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {7, {7, 8, 9, 10, 11, 0, 5, 1, 2, 3, 4, 6}},
    };
    vn::vector<Point2> points;
    // A slanted grid of four columns and three rows; point 5 is (1.1, 1.05). The cell sides (1,
    // 0.05) and (0.1, 1) are not perpendicular, so the four corners of a cell do not lie on one
    // circle and the Delaunay diagonal has no tie.
    for (int i = 0; i < 12; ++i) points.push_back(Point2(i % 4 + 0.1 * (i / 4), i / 4 + 0.05 * (i % 4)));
    for (const auto& c : cases) {
        RegionTriangulator tri;
        tri.initializeMesh(points);
        ASSERT_TRUE(tri.insertPoints(points, c.spreadCount));
        // Vertices join the mesh's list in insertion order, after the corners.
        std::vector<int> order;
        TopoMeshVertex v = tri.mesh()->getFirstVertex();
        // Steps over the three corners of the enclosing triangle, which initializeMesh puts in
        // before any point.
        for (int i = 0; i < 3; ++i) v = v.getNextVertex();
        for (; v; v = v.getNextVertex()) order.push_back(tri.indexOf(v));
        EXPECT_EQ(order, c.order) << c.spreadCount;
        // No edge has been forced yet, so the empty handles let the Delaunay check cover each edge
        // that has two sides.
        EXPECT_EQ(meshFaults(tri, TopoMeshVertex(), TopoMeshVertex()), "");
    }
}

TEST(DelaunayInsertion, RefusesAMeshOfMoreThanOneFace) {
    const vn::vector<Point2> points = vec<Point2>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    RegionTriangulator tri;
    tri.initializeMesh(points);
    vnGeom::TopoMesh& mesh = *tri.mesh();
    // A second triangle, apart from the enclosing one. Point insertion expects to start from that
    // one face, so it has to refuse this mesh.
    mesh.addTriangle(mesh.addVertex({5, 5, 0}), mesh.addVertex({6, 5, 0}), mesh.addVertex({5, 6, 0}));
    EXPECT_FALSE(tri.insertPoints(points, 4));
    // Three corners plus the three vertices added here: the refusal came before any point was
    // inserted.
    EXPECT_EQ(mesh.getNumVertices(), 6);
    EXPECT_EQ(mesh.getNumFaces(), 2);
}

TEST(DelaunayInsertion, SideCodeIsExactlyOppositeForTheTwoDirections) {
    // A fixed seed repeats the same 2000 samples on each run.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const Point2 a(region::uniform(rng, -1, 1), region::uniform(rng, -1, 1));
        const Point2 b(region::uniform(rng, -1, 1), region::uniform(rng, -1, 1));
        // Nearly on the line, where rounding decides.
        const double t = region::uniform(rng, -2, 3);
        // t from -2 to 3 also places points beyond both ends of the segment, as the side is taken
        // against the whole line.
        const Point2 p(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
        const int ab = vnTess::sideOf(a, b, p), ba = vnTess::sideOf(b, a, p);
        // The two directions have to agree exactly, although p lies on the line up to rounding.
        // Codes 1 and 2 swap when the direction is reversed, hence 3 - ba; if both calls could
        // answer 1, the triangles on the two sides of an edge would contradict each other.
        EXPECT_EQ(ab == 0, ba == 0);
        if (ab != 0) {
            EXPECT_EQ(ab, 3 - ba);
        }
    }
    // Code 1 is left of the direction a to b, 2 is right and 0 is on the line. The point (3, 0)
    // gives 0 although it lies past b.
    EXPECT_EQ(vnTess::sideOf({0, 0}, {1, 0}, {0.5, 1}), 1);
    EXPECT_EQ(vnTess::sideOf({0, 0}, {1, 0}, {0.5, -1}), 2);
    EXPECT_EQ(vnTess::sideOf({0, 0}, {1, 0}, {3, 0}), 0);
}

TEST(DelaunayInsertion, CoCircularPointsKeepTheDiagonalOfTheirOrder) {
    // The four corners of a square lie on one circle: no flip on the tie.
    const vn::vector<Point2> points = vec<Point2>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    for (int spread : {0, 4}) {
        RegionTriangulator tri;
        vn::vector<int> triangles;
        ASSERT_TRUE(
            tri.triangulate(points, spread, vec<int>({0, 1, 2, 3, 0}), vec<int>({5}), true, triangles));
        // A second triangulator stops after the insertion. Its diagonal has to match that of the
        // full run, which shows that forcing the outline and removing the outside did not flip the
        // tie.
        RegionTriangulator again;
        again.initializeMesh(points);
        ASSERT_TRUE(again.insertPoints(points, spread));
        const bool diagonal02 = bool(again.mesh()->findEdge(again.vertex(0), again.vertex(2)));
        EXPECT_EQ(hasEdge(triangles, 0, 2), diagonal02);
        EXPECT_NE(hasEdge(triangles, 1, 3), diagonal02);
    }
}

TEST(DelaunayInsertion, CoincidentAndOnEdgePointsAreInsertedEach) {
    // 4 repeats 0; 5 lies on the segment 1–2, an edge once 1 and 2 are in.
    const vn::vector<Point2> points =
        vec<Point2>({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 2}, {2, 1}, {1, 3}});
    RegionTriangulator tri;
    tri.initializeMesh(points);
    ASSERT_TRUE(tri.insertPoints(points, 0));
    // Eight points plus the three enclosing corners: the repeated point is counted as a vertex of
    // its own.
    EXPECT_EQ(tri.mesh()->getNumVertices(), 11);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(tri.vertex(i)) << i;
    // Points 0 and 4 have the same coordinates but must not share a vertex, so that an input index
    // still leads to a vertex of its own.
    EXPECT_NE(tri.vertex(0), tri.vertex(4));
    std::string why;
    EXPECT_TRUE(tri.mesh()->checkTopology(&why)) << why;
}

// --- constrained edges -------------------------------------------------------------

TEST(ConstrainedEdges, OneCrossedEdgeIsFlipped) {
    // Delaunay joins 1 and 3; 0–2 crosses only that edge.
    const vn::vector<Point2> kite = vec<Point2>({{0, 0}, {2, -0.5}, {4, 0}, {2, 0.5}});
    RegionTriangulator tri;
    tri.initializeMesh(kite);
    ASSERT_TRUE(tri.insertPoints(kite, 0));
    // The handle is kept across insertEdge to show that the edge is turned in place; removing it
    // and adding a new one would leave this handle useless.
    const TopoMeshEdge diagonal = tri.mesh()->findEdge(tri.vertex(1), tri.vertex(3));
    ASSERT_TRUE(diagonal);
    // A flip replaces two triangles by two others, so both counts have to be the same afterwards.
    const int faces = tri.mesh()->getNumFaces(), edges = tri.mesh()->getNumEdges();
    ASSERT_TRUE(tri.insertEdge(tri.vertex(0), tri.vertex(2)));
    EXPECT_EQ(tri.skippedEdges, 0);
    EXPECT_TRUE(tri.mesh()->findEdge(tri.vertex(0), tri.vertex(2)));
    EXPECT_FALSE(tri.mesh()->findEdge(tri.vertex(1), tri.vertex(3)));
    // The crossed half-edge itself now runs between 0 and 2.
    const TopoMeshVertex ends[2] = {diagonal.getVertex(), diagonal.getEndVertex()};
    // Either direction is accepted, as the flip may turn the half-edge either way.
    EXPECT_TRUE((ends[0] == tri.vertex(0) && ends[1] == tri.vertex(2)) ||
                (ends[0] == tri.vertex(2) && ends[1] == tri.vertex(0)));
    EXPECT_EQ(tri.mesh()->getNumFaces(), faces);
    EXPECT_EQ(tri.mesh()->getNumEdges(), edges);
}

TEST(ConstrainedEdges, ManyCrossedEdgesLeaveDelaunayTrianglesOnEachSide) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        vn::vector<Point2> points;
        // Points 0 and 1 lie left and right of the cloud, which spans x from 0 to 10 and y from -3
        // to 3. The segment between them runs through the middle and crosses many edges.
        points.push_back({-1, 0.01});
        points.push_back({11, -0.02});
        for (int i = 0; i < 300; ++i)
            points.push_back({region::uniform(rng, 0, 10), region::uniform(rng, -3, 3)});
        RegionTriangulator tri;
        tri.initializeMesh(points);
        ASSERT_TRUE(tri.insertPoints(points, 0));
        const int faces = tri.mesh()->getNumFaces();
        ASSERT_TRUE(tri.insertEdge(tri.vertex(0), tri.vertex(1))) << seed;
        EXPECT_EQ(tri.skippedEdges, 0);
        EXPECT_TRUE(tri.mesh()->findEdge(tri.vertex(0), tri.vertex(1)));
        // The crossed triangles are removed and the gaps on both sides of the new edge filled
        // again. No vertex is added, so the number of triangles stays the same.
        EXPECT_EQ(tri.mesh()->getNumFaces(), faces);
        // The forced edge is exempt from the Delaunay check, while the edges around it are not.
        EXPECT_EQ(meshFaults(tri, tri.vertex(0), tri.vertex(1)), "") << seed;
    }
}

TEST(ConstrainedEdges, VertexStarTurnsCounterClockwiseAndIsEmptyOnTheBoundary) {
    // Point 0 is surrounded by the other four, one on each axis direction, so its star has four
    // edges leading outwards.
    const vn::vector<Point2> points = vec<Point2>({{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}});
    RegionTriangulator tri;
    tri.initializeMesh(points);
    ASSERT_TRUE(tri.insertPoints(points, 0));
    vn::vector<TopoMeshEdge> star;
    tri.vertexStar(tri.vertex(0), star);
    ASSERT_EQ(star.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // The % 4 compares the last edge with the first, so the turn is checked all the way round.
        const TopoMeshVertex a = star[i].getEndVertex(), b = star[(i + 1) % 4].getEndVertex();
        EXPECT_GT(
            region::cross(points[0], Point2(a.record->x, a.record->y), Point2(b.record->x, b.record->y)), 0);
    }
    // The vector still holds the four edges of the call above, so this also shows that vertexStar
    // clears it when it has no closed ring to report.
    tri.vertexStar(tri.vertex(5), star);  // a corner of the enclosing triangle
    EXPECT_TRUE(star.empty());
}

// --- degenerate constraints and the log ---------------------------------------------

// A square loop 0–3 round 4 (0, 0) and 5 (2, 0), with 6 (1, 0) on the segment
// between them. Alone, 6 is joined to 4 along the segment's line, so the
// edge 4–5 finds no first triangle; with 7–10 cutting 4–6 and 6–5 apart,
// the walk from 4 meets 6 and cannot go on.
vn::vector<Point2> throughAPoint(bool cutApart) {
    vn::vector<Point2> p = vec<Point2>({{-1, -1}, {3, -1}, {3, 1}, {-1, 1}, {0, 0}, {2, 0}, {1, 0}});
    // The new points come in pairs above and below the segment, 0.2 apart. The circle over 7 and 8
    // has its centre at (0.5, 0) and radius 0.1 and holds neither 4 nor 6, so the edge 7–8 cuts
    // between them; 9–10 does the same between 6 and 5.
    if (cutApart)
        for (const Point2& q : {Point2(0.5, 0.1), Point2(0.5, -0.1), Point2(1.5, 0.1), Point2(1.5, -0.1)})
            p.push_back(q);
    return p;
}

TEST(ConstrainedEdges, AnEdgeThroughAPointIsSkippedOrFailsWithItsMessages) {
    const char* skipped = "CDT insert constrained edges failed on [1] edges.\n";
    const char* warning =
        " Warning: Failed inserting interior Quad(Bridge) edge as a constrained edge in Triangulation \n";
    const char* edge = "   edge: (0.000000 0.000000) (2.000000 0.000000)\n";
    // A skipped edge is counted and the call still succeeds. A failed walk is not counted: in a
    // two-index run it gives a warning and the work goes on, in a longer run it makes the whole
    // call fail without a message.
    const struct {
        const char* name;
        bool cutApart;
        vn::vector<int> runs;  // over the indices 0 1 2 3 0 4 5 7
        bool result;
        int skippedEdges;
        // nullptr stands for no text at any of the three levels.
        const char* atLevel1;
        const char* onlyAtLevel2;
    } cases[] = {
        {"skipped in a single-edge run", false, vec<int>({5, 2}), true, 1, skipped, nullptr},
        {"skipped in a longer run", false, vec<int>({5, 3}), true, 1, skipped, nullptr},
        {"failed walk in a single-edge run", true, vec<int>({5, 2}), true, 0, warning, edge},
        {"failed walk in a longer run", true, vec<int>({5, 3}), false, 0, nullptr, nullptr},
    };
    // After the five indices of the loop, a run of 2 takes 4 5 and leaves 7 unused, while a run of
    // 3 takes 4 5 7.
    const vn::vector<int> indices = vec<int>({0, 1, 2, 3, 0, 4, 5, 7});
    for (const auto& c : cases) {
        for (int level : {0, 1, 2}) {
            vn::vector<Point2> points = throughAPoint(c.cutApart);
            // With the points that cut the segment, index 7 already exists; without them it has to
            // be added here, or the longer run would be refused for a bad index.
            if (!c.cutApart) points.push_back({0.5, 0.7});  // index 7 for the longer run
            RegionTriangulator tri;
            vn::vector<int> triangles;
            std::string text;
            bool result;
            {
                Console console(level);
                result = vnTess::triangulateRegion(tri, points, 4, indices, c.runs, true, triangles);
                // Read inside the block, because the end of the block destroys the Console and
                // removes its file. The expectations then run with the channel reset.
                text = console.text();
            }
            EXPECT_EQ(result, c.result) << c.name;
            EXPECT_EQ(triangles.empty(), !c.result) << c.name;
            EXPECT_EQ(tri.skippedEdges, c.skippedEdges) << c.name;
            // Four spaces of indentation precede each message, in addition to the spaces that the
            // messages begin with. Level 0 is silent, and level 2 repeats the text of level 1
            // before adding its own.
            const std::string expected = level == 0 || !c.atLevel1 ? ""
                                         : level == 1 || !c.onlyAtLevel2
                                             ? std::string("    ") + c.atLevel1
                                             : std::string("    ") + c.atLevel1 + "    " + c.onlyAtLevel2;
            EXPECT_EQ(text, expected) << c.name << " at level " << level;
            if (c.result) {
                Region r;
                r.addClosed({points[0], points[1], points[2], points[3]});
                // The loop's indices stay valid when the points are replaced by the full list,
                // since its first four points are the same corners.
                r.points = points;
                EXPECT_EQ(region::faults(r, triangles), "") << c.name;
            }
        }
    }
}

TEST(RegionTriangulation, TimesEachStepAtLevelThree) {
    Region r = region::starWithHoles(5, 40, 2, 8);
    for (int level : {2, 3}) {
        RegionTriangulator tri;
        vn::vector<int> triangles;
        std::string text;
        {
            Console console(level);
            ASSERT_TRUE(tri.triangulate(r.points, r.points.size(), r.indices, r.runs, true, triangles));
            text = console.text();
        }
        // The timings belong to level 3 alone; a clean run has nothing to say at level 2.
        if (level < 3) {
            EXPECT_EQ(text, "");
            continue;
        }
        std::istringstream lines(text);
        // The numbers fit the arguments: 40 + 2 * 8 = 56 points, and 41 + 2 * 9 = 59 when each of
        // the three loops repeats its first index.
        std::vector<std::string> prefixes = {
            "    CDT initialization: ", "    CDT inserted points [56]: ",
            "    CDT insert constrained edges[59] : ", "    CDT invalidate outside faces : ",
            "    CDT convert topomesh to triangle indices: "};
        std::string line;
        for (const std::string& prefix : prefixes) {
            ASSERT_TRUE(std::getline(lines, line)) << prefix;
            // Only the start and the unit of a line are compared, as the measured time differs
            // from run to run. The unit with its leading space is 8 characters long.
            EXPECT_EQ(line.substr(0, prefix.size()), prefix);
            EXPECT_EQ(line.substr(line.size() - 8), " seconds") << line;
        }
        // No further line may follow the five steps.
        EXPECT_FALSE(std::getline(lines, line)) << line;
    }
}

// --- what the triangulation relies on in the mesh ------------------------------------------

TEST(TopoMeshContract, FlipSplitAndDeleteBehaveAsTheTriangulationAssumes) {
    vnGeom::TopoMesh mesh;
    const TopoMeshVertex a = mesh.addVertex({0, 0, 0}), b = mesh.addVertex({2, 0, 0}),
                         c = mesh.addVertex({2, 2, 0}), d = mesh.addVertex({0, 2, 0});
    // Two counter-clockwise triangles that share a–c, the smallest mesh with an edge to flip.
    mesh.addTriangle(a, b, c);
    mesh.addTriangle(a, c, d);
    // flipEdge: the same half-edge now joins the far corners.
    const TopoMeshEdge ac = mesh.findEdge(a, c);
    ASSERT_TRUE(mesh.flipEdge(ac));
    EXPECT_TRUE((ac.getVertex() == b && ac.getEndVertex() == d) ||
                (ac.getVertex() == d && ac.getEndVertex() == b));
    EXPECT_FALSE(mesh.findEdge(a, c));
    // splitFace: the returned a → c lies in the part from c onward back to a.
    ASSERT_TRUE(mesh.removeEdge(ac));
    // Removing the shared edge has merged both triangles into one face with the corners a, b, c
    // and d, which the split below divides again along a–c.
    const TopoMeshFace quad = mesh.getFirstFace();
    ASSERT_EQ(quad.getNumEdges(), 4);
    const TopoMeshEdge split = mesh.splitFace(quad, a, c);
    ASSERT_TRUE(split);
    EXPECT_EQ(split.getVertex(), a);
    EXPECT_EQ(split.getNext().getVertex(), c);
    EXPECT_EQ(split.getNext().getEndVertex(), d);
    // The old face handle stays with the part a, c, d on the side of the returned edge; the part
    // a, b, c, on the side of the twin, gets the new face.
    EXPECT_EQ(split.getFace(), quad);
    EXPECT_EQ(split.getTwin().getNext().getEndVertex(), b);
    // deleteFace: the twins on the other side lose their twin.
    const TopoMeshEdge ca = split.getTwin();
    mesh.deleteFace(quad);
    EXPECT_EQ(mesh.getNumFaces(), 1);
    // The surviving triangle now has a–c on its boundary, which shows as an edge without a twin.
    EXPECT_FALSE(ca.getTwin());
    std::string why;
    EXPECT_TRUE(mesh.checkTopology(&why)) << why;
}

}  // namespace
}  // namespace region_triangulator_test
