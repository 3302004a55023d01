// Self-intersection removal, first stages: mesh queries, separation of
// near-degenerate features and the edge-face search.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <cmath>
#include <set>
#include <utility>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include "mesh_fixtures.h"
#include "support/solid_checks.h"

namespace self_intersection_test {
namespace {

using namespace corvel;
using namespace mesh_fixtures;
using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::VertexHandle;
using v3 = vec_t<3, double>;

// The first distance the separation draws for (min_dist, max_move).
double first_draw(double min_dist, double max_move) {
    boost::random::mt19937 rng(5489u);
    return min_dist + (max_move - min_dist) * static_cast<double>(rng()) / 4294967296.0;
}

std::vector<P> positions(const MyMesh& m) {
    std::vector<P> out;
    for (auto v : m.vertices()) out.push_back(m.point(v));
    return out;
}

// Where the edge from-to crosses the faces `keep` accepts: ray parameters in
// hit order, and the edge's length.
struct Crossings {
    std::vector<double> ts;
    double length;
};

template <class Keep>
Crossings edge_crossings(const MyMesh& m, int from, int to, Keep keep) {
    const std::vector<triangle_t<3>> tris = mesh_triangles(m);
    const abb_tree_t<3, 2> tree(tris);
    std::vector<ray_intersection_result_t<3>> hits;
    const v3 a = to_vec(m.point(VertexHandle(from))), b = to_vec(m.point(VertexHandle(to)));
    tree.ray_intersection(a, b, hits);
    Crossings out{{}, length(b - a)};
    for (const auto& h : hits)
        if (keep(static_cast<int>(h.leaf->index))) out.ts.push_back(h.t);
    return out;
}

// Distance between the edge's two crossings with faces other than its own.
double crossing_gap(const MyMesh& m, int from, int to, int own_face) {
    const Crossings c = edge_crossings(m, from, to, [&](int f) { return f != own_face; });
    EXPECT_EQ(c.ts.size(), 2u);
    return c.ts.size() == 2 ? std::fabs(c.ts[1] - c.ts[0]) * c.length : 0.0;
}

MyMesh two_cubes() {
    Soup soup = cube_soup();
    const Soup other = cube_soup(P(0.3, 0.4, 0.5));
    soup.insert(soup.end(), other.begin(), other.end());
    return weld_exact(soup);
}

TEST(SelfIntersectionTest, NewRecordHasInvalidHandlesAndEmptyContainers) {
    const EFIntersection r;
    EXPECT_FALSE(r.edge.is_valid() || r.face.is_valid() || r.edge_vertex.is_valid() ||
                 r.face_vertex.is_valid());
    EXPECT_TRUE(r.neighbours.empty() && r.paths.empty() && r.faces.empty() && r.vertices.empty() &&
                r.through.empty());
    EXPECT_GE(r.neighbours.bucket_count(), 10u);
}

TEST(SelfIntersectionTest, FaceQueriesFollowTheCirculation) {
    MyMesh m = weld_exact(cube_soup());
    const VertexHandle lone = m.add_vertex(P(9, 9, 9));
    for (auto f : m.faces()) {
        std::vector<VertexHandle> c;
        for (auto v : m.fv_range(f)) c.push_back(v);
        EXPECT_EQ(get_face_handle(m, c[0], c[1], c[2]), f);
        EXPECT_EQ(get_face_handle(m, c[1], c[2], c[0]), f);
        EXPECT_EQ(get_face_handle(m, c[2], c[0], c[1]), f);
        EXPECT_FALSE(get_face_handle(m, c[0], c[2], c[1]).is_valid());
    }
    const VertexHandle v(0);
    std::vector<FaceHandle> faces;
    std::vector<EdgeHandle> edges;
    for (auto h = m.voh_cwiter(v); h.is_valid(); ++h) {
        edges.push_back(m.edge_handle(*h));
        if (m.face_handle(*h).is_valid()) faces.push_back(m.face_handle(*h));
    }
    EXPECT_EQ(get_incident_faces(m, v), faces);
    EXPECT_EQ(get_incident_edges(m, v), edges);
    EXPECT_TRUE(get_incident_faces(m, lone).empty());
    EXPECT_TRUE(get_incident_edges(m, lone).empty());
}

// The two searches for edges through faces, by signed volumes and by
// segment queries, agree on the edges they find; apart or nested shells
// have none.
TEST(SelfIntersectionTest, CrossingEdgeCountsAgreeWithTheEdgeFaceSearch) {
    struct Case {
        const char* name;
        Soup soup;
        bool crossing;
    };
    const Case cases[] = {
        {"overlapping", joined(cube_soup(), cube_soup(P(0.31, 0.42, 0.53))), true},
        {"apart", joined(cube_soup(), cube_soup(P(2, 0, 0))), false},
        {"nested", joined(cube_soup(P(0, 0, 0), 3), cube_soup(P(1, 1, 1))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m = weld_exact(c.soup);
        std::set<int> edges;
        for (const EFIntersection& r : find_edge_face_intersections(m)) edges.insert(r.edge.idx());
        EXPECT_EQ(count_crossing_edges(m), static_cast<int>(edges.size()));
        EXPECT_EQ(!edges.empty(), c.crossing);
    }
}

// An edge through a face by little more than the touching tolerance, a
// relative 1e-12 of the larger of the two boxes: each of the two triangles
// has an edge through the other, near the other's edge, and the count takes
// both as the independent pairwise check takes the pair. Measured against
// the box of edge and face together, twice as large, both passed for
// touching, and a prepared mesh with such a pair came back as free of
// crossings. Within the tolerance the two only touch.
TEST(SelfIntersectionTest, CrossingCountSeesAnEdgeThroughAFaceByLittleMoreThanTheTolerance) {
    struct Case {
        double through;  // how far inside the face the edge passes
        int edges;
    };
    for (const Case& c : {Case{2e-12, 2}, Case{0.5e-12, 0}}) {
        SCOPED_TRACE(c.through);
        // A unit triangle flat on z = 0 and one standing across it whose
        // edge 3-4 passes c.through inside the first's edge 0-1 and whose
        // corner 5 lies in the plane beside it.
        const std::vector<P> points = {
            P(0, 0, 0),   P(1, 0, 0), P(1, 1, 0), P(0.4, c.through, -0.5), P(1.4, c.through, 0.5),
            P(0.9, -1, 0)};
        const MyMesh m = indexed_mesh(points, {{0, 1, 2}, {3, 4, 5}});
        EXPECT_EQ(count_crossing_edges(m), c.edges);
        std::vector<solid_checks::Point> corners;
        for (const P& p : points) corners.push_back({p[0], p[1], p[2]});
        EXPECT_EQ(solid_checks::crossingPairs(corners, {{0, 1, 2}, {3, 4, 5}}).empty(), c.edges == 0);
    }
}

// A moved copy of a soup: turned about the z axis, then shifted.
Soup moved(Soup soup, const P& by, double turn = 0) {
    const double c = std::cos(turn), s = std::sin(turn);
    for (auto& t : soup)
        for (P& p : t) p = P(c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]) + by;
    return soup;
}

// When nothing has to move, the separation's last pass hands over the
// crossings: the same records, in the same order, as one segment query per
// edge gives. Edges here cross one, several or many faces.
TEST(SelfIntersectionTest, SeparationHandsOverTheCrossingsOfTheEdgeQueries) {
    struct Case {
        const char* name;
        Soup soup;
    };
    const Case cases[] = {
        {"cubes", joined(cube_soup(), cube_soup(P(0.31, 0.42, 0.53)))},
        {"linked tori", joined(torus_soup(1.0, 0.3, 24, 12),
                               moved(torus_soup(1.0, 0.3, 20, 10), P(1.03, 0.011, 0.007), 0.3))},
        {"long edges through a fine torus",
         joined(torus_soup(1.0, 0.3, 48, 24),
                moved(torus_soup(0.9, 0.05, 7, 5), P(0.013, 1.02, 0.011), 0.2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m = weld_exact(c.soup);
        std::vector<EFIntersection> handed;
        ASSERT_TRUE(separate_degeneracies(m, 1e-9, 1e-7, -1, handed));
        const std::vector<EFIntersection> queried = find_edge_face_intersections(m);
        ASSERT_FALSE(queried.empty());
        ASSERT_EQ(handed.size(), queried.size());
        for (std::size_t i = 0; i < handed.size(); ++i) {
            EXPECT_EQ(handed[i].edge, queried[i].edge) << i;
            EXPECT_EQ(handed[i].face, queried[i].face) << i;
            EXPECT_EQ(handed[i].t, queried[i].t) << i;
            EXPECT_EQ(handed[i].point, queried[i].point) << i;
            EXPECT_EQ(handed[i].barycentric, queried[i].barycentric) << i;
        }
    }
}

// A vertex on no face leaves the separation to its per-element queries
// throughout; far away, it changes nothing else, so both ways move the
// other vertices alike, also when the first close pair is far into the mesh.
TEST(SelfIntersectionTest, SeparationMovesAlikeWithAndWithoutItsPairWalk) {
    struct Case {
        const char* name;
        Soup soup;
    };
    const Case cases[] = {
        // A cube face exactly on another cube's face: vertices on faces and
        // edges through edges.
        {"touching cubes", joined(cube_soup(), cube_soup(P(1, 0.25, 0.25), 0.5))},
        {"edges cutting edges", joined(grid_cube_soup(4), moved(grid_cube_soup(3), P(0.5, 0.5, 0.5)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh walked = weld_exact(c.soup);
        MyMesh queried = walked;
        queried.add_vertex(P(50, 50, 50));
        separate_degeneracies(walked, 1e-8, 1e-6);
        separate_degeneracies(queried, 1e-8, 1e-6);
        ASSERT_EQ(walked.n_vertices() + 1, queried.n_vertices());
        ASSERT_EQ(walked.n_faces(), queried.n_faces());
        std::size_t moved_vertices = 0;
        for (const VertexHandle v : walked.vertices()) {
            EXPECT_EQ(walked.point(v), queried.point(v)) << v.idx();
            moved_vertices += walked.point(v) != weld_exact(c.soup).point(v);
        }
        EXPECT_GT(moved_vertices, 0u);
    }
}

TEST(SelfIntersectionTest, CrossingEdgesEndTwiceTheDrawApartAlongTheirNormal) {
    // An edge along x and an edge along y cutting through each other at the origin.
    MyMesh m = indexed_mesh({P(-1, 0, 0), P(1, 0, 0), P(0, 0, -1), P(0, -1, 0), P(0, 1, 0), P(0, 0, 1)},
                            {{0, 1, 2}, {3, 4, 5}});
    const double min_dist = 1e-8, max_move = 1e-6;
    separate_degeneracies(m, min_dist, max_move);
    const double r = first_draw(min_dist, max_move);
    const segment_t<3> a(to_vec(m.point(VertexHandle(0))), to_vec(m.point(VertexHandle(1))));
    const segment_t<3> b(to_vec(m.point(VertexHandle(3))), to_vec(m.point(VertexHandle(4))));
    EXPECT_NEAR(segment_segment_distance(a, b), 2 * r, 1e-15);
    EXPECT_NEAR(std::fabs(a[0][2] - b[0][2]), 2 * r, 1e-15);  // along z, the common normal
    EXPECT_EQ(a[0][0], -1.0);
    EXPECT_EQ(b[0][1], -1.0);
}

TEST(SelfIntersectionTest, VertexInAFacesPlaneMovesOffItAndTheFaceTheOtherWay) {
    MyMesh m =
        indexed_mesh({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0.2, 0.2, 0), P(0.2, 0.2, 1), P(0.3, 0.25, 1)},
                     {{0, 1, 2}, {3, 4, 5}});
    const std::vector<P> before = positions(m);
    separate_degeneracies(m, 1e-8, 1e-6);
    const double r = first_draw(1e-8, 1e-6);
    EXPECT_EQ(m.point(VertexHandle(3)), before[3] + P(0, 0, r));
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(m.point(VertexHandle(v)), before[static_cast<std::size_t>(v)] - P(0, 0, r));
    EXPECT_EQ(m.point(VertexHandle(4)), before[4]);
}

TEST(SelfIntersectionTest, CloseCrossingsAlongAnEdgeAreMovedApart) {
    // Triangles in z = 0 and x = 0 cross along the y axis; the edge passes
    // through both 1e-9 from that line, so its two crossings nearly coincide.
    const double delta = 1e-9;
    MyMesh m = indexed_mesh({P(-1, -1, 0), P(1, -1, 0), P(0.5, 1.5, 0), P(0, -3, -1), P(0, 3, -1), P(0, 0, 2),
                             P(delta - 0.5, 0.1, -0.5), P(delta + 0.5, 0.1, 0.5), P(delta - 0.5, 3, -0.5)},
                            {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    const double min_dist = 1e-8, max_move = 1e-6;
    ASSERT_LT(crossing_gap(m, 6, 7, 2), min_dist);
    separate_degeneracies(m, min_dist, max_move);
    EXPECT_GE(crossing_gap(m, 6, 7, 2), min_dist);
}

// The corner ratio is a ratio of lengths in the face: the same for the
// same shape at any scale and anywhere, whether or not the edge meets the
// face inside it. The face is the corner v, a, b (v at `at`, sides `size`
// along x and y); the edge crosses its plane upright at v + size * (q, q).
TEST(SelfIntersectionTest, CornerRatioIsTheSameAtAnyScaleAndPlace) {
    const struct {
        double size;
        P at;
        double q;  // where the edge meets the plane, in units of the size
        double ratio;
    } cases[] = {{1, P(0, 0, 0), 0.25, 0.5}, {1e-9, P(0, 0, 0), 0.25, 0.5}, {1e-9, P(1, 1, 1), 0.25, 0.5},
                 {1, P(0, 0, 0), 0.6, 1.2},  {1e-9, P(1, 1, 1), 0.6, 1.2},  {1e-9, P(-3, 2, 7), 0.1, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at " << c.at << " q " << c.q);
        const P cross = c.at + P(c.q, c.q, 0) * c.size;
        MyMesh m = indexed_mesh({c.at, c.at + P(c.size, 0, 0), c.at + P(0, c.size, 0),
                                 cross - P(0, 0, c.size), cross + P(0, 0, c.size), cross + P(c.size, 0, 0)},
                                {{0, 1, 2}, {3, 4, 5}});
        EdgeHandle upright;
        for (auto e : m.edges()) {
            const int a = m.to_vertex_handle(m.halfedge_handle(e, 0)).idx();
            const int b = m.to_vertex_handle(m.halfedge_handle(e, 1)).idx();
            if (std::min(a, b) == 3 && std::max(a, b) == 4) upright = e;
        }
        ASSERT_TRUE(upright.is_valid());
        EXPECT_NEAR(corner_ratio(m, upright, FaceHandle(0), VertexHandle(0)), c.ratio, 1e-5);
    }
}

TEST(SelfIntersectionTest, CloseCrossingsInFacesSharingACornerMoveApartAroundIt) {
    // Two fins sharing only the corner v = origin cross along the x axis; the
    // edge passes both 1e-9 from that line, far from v (corner ratio about
    // 0.5 each).
    const double eps = 1e-9;
    MyMesh m = indexed_mesh({P(0, 0, 0), P(2, -1, 0), P(2, 1, 0), P(1.9, 0, -1), P(1.9, 0, 1),
                             P(1, eps - 0.5, -0.5), P(1, eps + 0.5, 0.5), P(1.5, eps + 0.5, -0.5)},
                            {{0, 1, 2}, {0, 3, 4}, {5, 6, 7}});
    ASSERT_EQ(m.n_faces(), 3u);
    const double min_dist = 1e-8;
    ASSERT_LT(crossing_gap(m, 5, 6, 2), min_dist);
    separate_degeneracies(m, min_dist, 1e-6);
    EXPECT_GE(crossing_gap(m, 5, 6, 2), min_dist);
    EXPECT_EQ(m.point(VertexHandle(0)), P(0, 0, 0));  // moved both ways, back in place
    EXPECT_NE(m.point(VertexHandle(1)), P(2, -1, 0));
}

// Two fins sharing only the corner v = origin (one in z = 0, one in y = 0)
// and an edge passing both of them close to v, with its two crossings less
// than min_dist apart.
struct NearCornerCase {
    const char* name;
    std::vector<P> points;  // 0 = v, 1-4 the fins, 5-6 the edge, 7 its face
    bool cuts;              // crossings right beside v: the corners are cut off
};

TEST(SelfIntersectionTest, CloseCrossingsNearASharedCornerAreSeparated) {
    const double min_dist = 0.01, max_move = 0.02;
    const P fins[5] = {P(0, 0, 0), P(10, -5, 0), P(10, 5, 0), P(10, 0, -5), P(10, 0, 5)};
    auto with_fins = [&](std::vector<P> edge) {
        edge.insert(edge.begin(), fins, fins + 5);
        return edge;
    };
    // Nearly along the fins' common line, 0.028 from v: the edge moves away.
    const P d(20, 1, 1), start(0.4, 0.0003, 0);
    const std::vector<NearCornerCase> cases = {
        {"edge moves away from the corner",
         with_fins({start - 0.05 * d, start + 0.05 * d, P(0.4, 0.0003 - 1.41, 1.41)}), false},
        // Across the common line at x = 0.2, both crossings on it.
        {"corners are cut", with_fins({P(0.2, -1, -1), P(0.2, 1, 1), P(0.2, 1, -1)}), true},
    };
    for (const NearCornerCase& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m = indexed_mesh(c.points, {{0, 1, 2}, {0, 3, 4}, {5, 6, 7}});
        ASSERT_EQ(m.n_faces(), 3u);
        // Consecutive crossings of the edge 5-6 with faces not touching it.
        auto gaps = [&] {
            Crossings hits = edge_crossings(m, 5, 6, [&](int f) {
                bool touches = false;
                for (auto v : m.fv_range(FaceHandle(f))) touches |= v.idx() == 5 || v.idx() == 6;
                return !touches;
            });
            std::sort(hits.ts.begin(), hits.ts.end());
            std::vector<double> out;
            for (std::size_t i = 0; i + 1 < hits.ts.size(); ++i)
                out.push_back((hits.ts[i + 1] - hits.ts[i]) * hits.length);
            return out;
        };
        const std::vector<double> before = gaps();
        ASSERT_EQ(before.size(), 1u);
        ASSERT_LT(before[0], min_dist);
        const std::vector<P> old = positions(m);
        separate_degeneracies(m, min_dist, max_move);
        for (double gap : gaps()) EXPECT_GE(gap, min_dist);
        EXPECT_EQ(m.point(VertexHandle(0)), old[0]);
        if (c.cuts) {
            ASSERT_EQ(m.n_vertices(), 12u);
            // Each fin keeps a small corner triangle at v; its new corners
            // lie on the fin's two edges from v.
            for (int fin = 0; fin < 2; ++fin) {
                const VertexHandle na(8 + 2 * fin), nb(9 + 2 * fin);
                EXPECT_TRUE(get_face_handle(m, VertexHandle(0), na, nb).is_valid()) << fin;
                EXPECT_LT(length(to_vec(m.point(na))), 1.0);
                EXPECT_LT(length(to_vec(m.point(nb))), 1.0);
            }
        } else {
            EXPECT_EQ(m.n_vertices(), 8u);
            // Both ends moved by one shift, across the edge and away from v,
            // further than a single draw.
            const P shift = m.point(VertexHandle(5)) - old[5];
            EXPECT_LT((m.point(VertexHandle(6)) - old[6] - shift).norm(), 1e-12);
            EXPECT_NEAR(shift.dot(old[6] - old[5]), 0.0, 1e-9);
            EXPECT_GT(shift.norm(), max_move);
            const segment_t<3> was(to_vec(old[5]), to_vec(old[6]));
            const segment_t<3> now(to_vec(m.point(VertexHandle(5))), to_vec(m.point(VertexHandle(6))));
            EXPECT_GT(line_point_distance(now, v3(0, 0, 0)), line_point_distance(was, v3(0, 0, 0)));
        }
    }
}

TEST(SelfIntersectionTest, SeparationLeavesCleanMeshesBitwiseAndRepeatsExactly) {
    MyMesh clean = two_cubes();
    const std::vector<P> before = positions(clean);
    separate_degeneracies(clean, 1e-8, 1e-6);
    EXPECT_EQ(positions(clean), before);

    MyMesh x = indexed_mesh({P(-1, 0, 0), P(1, 0, 0), P(0, 0, -1), P(0, -1, 0), P(0, 1, 0), P(0, 0, 1)},
                            {{0, 1, 2}, {3, 4, 5}});
    MyMesh y = x;
    separate_degeneracies(x, 1e-8, 1e-6);
    separate_degeneracies(y, 1e-8, 1e-6);
    EXPECT_EQ(positions(x), positions(y));
    EXPECT_NE(positions(x), positions(indexed_mesh(
                                {P(-1, 0, 0), P(1, 0, 0), P(0, 0, -1), P(0, -1, 0), P(0, 1, 0), P(0, 0, 1)},
                                {{0, 1, 2}, {3, 4, 5}})));
}

TEST(SelfIntersectionTest, SeparationOutOfBudgetIsADataError) {
    MyMesh m = indexed_mesh({P(-1, 0, 0), P(1, 0, 0), P(0, 0, -1), P(0, -1, 0), P(0, 1, 0), P(0, 0, 1)},
                            {{0, 1, 2}, {3, 4, 5}});
    try {
        separate_degeneracies(m, 1e-8, 1e-6, 0);
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("separate_degeneracies: ", 0), 0u) << e.what();
    }
}

// Every (edge, face) pair whose edge passes through the face, by brute force.
std::set<std::pair<int, int>> brute_force_crossings(const MyMesh& m) {
    const std::vector<triangle_t<3>> triangles = mesh_triangles(m);
    std::vector<std::array<int, 3>> corners;
    for (auto f : m.faces()) {
        std::array<int, 3> c{};
        std::size_t k = 0;
        for (auto v : m.fv_range(f)) c[k++] = v.idx();
        corners.push_back(c);
    }
    std::set<std::pair<int, int>> out;
    for (auto e : m.edges()) {
        const int a = m.to_vertex_handle(m.halfedge_handle(e, 0)).idx(),
                  b = m.to_vertex_handle(m.halfedge_handle(e, 1)).idx();
        const segment_t<3> s(to_vec(m.point(VertexHandle(a))), to_vec(m.point(VertexHandle(b))));
        for (std::size_t f = 0; f < triangles.size(); ++f) {
            const auto& c = corners[f];
            if (c[0] == a || c[1] == a || c[2] == a || c[0] == b || c[1] == b || c[2] == b) continue;
            v3 point, normal;
            double t = 0, w1 = 0, w2 = 0;
            if (intersect_ray_triangle(s, triangles[f], point, normal, t, w1, w2) == 1 && t <= 1)
                out.emplace(e.idx(), static_cast<int>(f));
        }
    }
    return out;
}

TEST(SelfIntersectionTest, SearchOnTwoOverlappingCubesMatchesABruteForceScan) {
    MyMesh m = two_cubes();
    const std::vector<EFIntersection> list = find_intersections(m);
    std::set<std::pair<int, int>> found;
    std::size_t crossings = 0;
    for (const auto& r : list) {
        if (r.type != EFIntersection::edge_face) continue;
        ++crossings;
        EXPECT_TRUE(found.emplace(r.edge.idx(), r.face.idx()).second);
        for (int side = 0; side < 2; ++side)
            EXPECT_NE(m.face_handle(m.halfedge_handle(r.edge, static_cast<unsigned>(side))), r.face);
    }
    EXPECT_GT(crossings, 0u);
    EXPECT_EQ(found, brute_force_crossings(m));

    OpenMesh::FPropHandleT<std::vector<int>> face_lists;
    OpenMesh::EPropHandleT<std::vector<int>> edge_lists;
    OpenMesh::VPropHandleT<int> owner;
    ASSERT_TRUE(m.get_property_handle(face_lists, "intersections"));
    ASSERT_TRUE(m.get_property_handle(edge_lists, "intersections"));
    ASSERT_TRUE(m.get_property_handle(owner, "intersection"));
    for (std::size_t j = 0; j < list.size(); ++j) {
        if (list[j].type != EFIntersection::edge_face) {
            EXPECT_EQ(list[j].type, EFIntersection::mesh_vertex);
            EXPECT_EQ(m.property(owner, list[j].edge_vertex), static_cast<int>(j));
            continue;
        }
        const auto& fl = m.property(face_lists, list[j].face);
        EXPECT_EQ(std::count(fl.begin(), fl.end(), static_cast<int>(j)), 1);
    }

    // A second search starts from empty lists, not from the stale ones.
    MyMesh fresh = m;
    const std::vector<EFIntersection> again = find_intersections(m);
    std::size_t listed = 0;
    for (auto f : m.faces()) listed += m.property(face_lists, f).size();
    EXPECT_EQ(listed, crossings);
    EXPECT_EQ(again.size(), list.size());
}

// A UV sphere of 2 * nu * (nv - 1) triangles.
Soup sphere_soup(const P& centre, double radius, int nu, int nv) {
    auto point = [&](int i, int j) {
        if (j == 0) return centre + P(0, 0, -radius);
        if (j == nv) return centre + P(0, 0, radius);
        const double u = 2 * M_PI * (i % nu) / nu, v = M_PI * j / nv - M_PI / 2;
        return centre + radius * P(std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v));
    };
    Soup soup;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const P a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            if (j > 0) soup.push_back({a, b, c});
            if (j < nv - 1) soup.push_back({a, c, d});
        }
    return soup;
}

TEST(SelfIntersectionTest, SearchOnOverlappingSpheresMatchesABruteForceScan) {
    boost::random::mt19937 rng(11);
    auto unit = [&] { return static_cast<double>(rng()) / 4294967296.0; };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Soup soup = sphere_soup(P(0, 0, 0), 1, 40, 26);
        const Soup other =
            sphere_soup(P(0.5 + 0.5 * unit(), 0.3 * unit(), 0.3 * unit()), 0.8 + 0.4 * unit(), 40, 26);
        soup.insert(soup.end(), other.begin(), other.end());
        MyMesh m = weld_exact(soup);
        ASSERT_GT(m.n_faces(), 3900u);
        const std::vector<EFIntersection> list = find_intersections(m);
        std::set<std::pair<int, int>> found;
        for (const auto& r : list) {
            if (r.type == EFIntersection::edge_face) {
                EXPECT_TRUE(found.emplace(r.edge.idx(), r.face.idx()).second);
            }
        }
        EXPECT_GT(found.size(), 50u);
        EXPECT_EQ(found, brute_force_crossings(m));
    }
}

TEST(SelfIntersectionTest, CrossingsEndingAtACornerGiveOneMeshVertexRecord) {
    // An open flat fan; a triangle pierces its first face with one edge, and
    // its third corner is the fan's centre, a corner of the pierced face.
    MyMesh m = indexed_mesh(
        {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(-1, 0, 0), P(0, -1, 0), P(0.3, 0.3, -1), P(0.3, 0.3, 1)},
        {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {5, 6, 0}});
    ASSERT_EQ(m.n_faces(), 4u);
    const std::vector<EFIntersection> list = find_intersections(m);
    int mesh_vertices = 0;
    for (const auto& r : list)
        if (r.type == EFIntersection::mesh_vertex) {
            ++mesh_vertices;
            EXPECT_EQ(r.edge_vertex, VertexHandle(0));
            EXPECT_EQ(r.neighbours.size(), 1u);
        }
    EXPECT_EQ(mesh_vertices, 1);
}

TEST(SelfIntersectionTest, MeshWithoutSelfIntersectionGivesAnEmptyListAndTheProperties) {
    MyMesh m = weld_exact(cube_soup());
    EXPECT_TRUE(find_intersections(m).empty());
    OpenMesh::FPropHandleT<std::vector<int>> face_lists;
    OpenMesh::EPropHandleT<std::vector<int>> edge_lists;
    OpenMesh::VPropHandleT<int> owner;
    ASSERT_TRUE(m.get_property_handle(face_lists, "intersections"));
    ASSERT_TRUE(m.get_property_handle(edge_lists, "intersections"));
    ASSERT_TRUE(m.get_property_handle(owner, "intersection"));
    for (auto v : m.vertices()) EXPECT_EQ(m.property(owner, v), -1);
}

std::vector<VertexHandle> record_vertices(const EFIntersection& r) {
    std::vector<VertexHandle> out = r.vertices;
    if (r.edge_vertex.is_valid()) out.push_back(r.edge_vertex);
    if (r.face_vertex.is_valid()) out.push_back(r.face_vertex);
    return out;
}

bool joined(const MyMesh& m, const EFIntersection& a, const EFIntersection& b) {
    for (VertexHandle x : record_vertices(a))
        for (VertexHandle y : record_vertices(b))
            if (m.find_halfedge(x, y).is_valid()) return true;
    return false;
}

double cube_surface_distance(const P& p, const P& origin) {
    double outside = 0, inside = 1;
    for (int i = 0; i < 3; ++i) {
        const double x = p[i] - origin[i];
        outside = std::max({outside, -x, x - 1});
        inside = std::min({inside, std::fabs(x), std::fabs(x - 1)});
    }
    return outside > 0 ? outside : inside;
}

TEST(RetriangulationTest, TwoCubesAreCutAlongTheirIntersectionCurve) {
    MyMesh m = two_cubes();
    std::vector<EFIntersection> list = find_intersections(m);
    retriangulate_cut_faces(m, list);

    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].neighbours.size(), 2u) << "record " << i;
        for (int x : list[i].neighbours)
            EXPECT_TRUE(joined(m, list[i], list[static_cast<std::size_t>(x)])) << i << "-" << x;
    }
    EXPECT_TRUE(is_closed(m));
    double area[2] = {0, 0};
    for (auto f : m.faces()) {
        OpenMesh::Vec3d c[3];
        face_corners(m, f, c);
        const P centre = (c[0] + c[1] + c[2]) / 3;
        const int cube = cube_surface_distance(centre, P(0, 0, 0)) < 1e-9 ? 0 : 1;
        EXPECT_LT(cube_surface_distance(centre, cube == 0 ? P(0, 0, 0) : P(0.3, 0.4, 0.5)), 1e-9);
        area[cube] += face_area(m, f);
    }
    EXPECT_NEAR(area[0], 6.0, 1e-9);
    EXPECT_NEAR(area[1], 6.0, 1e-9);

    OpenMesh::FPropHandleT<std::vector<int>> face_lists;
    OpenMesh::EPropHandleT<std::vector<int>> edge_lists;
    OpenMesh::VPropHandleT<int> owner;
    OpenMesh::VPropHandleT<VertexType> types;
    EXPECT_FALSE(m.get_property_handle(face_lists, "intersections"));
    EXPECT_FALSE(m.get_property_handle(edge_lists, "intersections"));
    ASSERT_TRUE(m.get_property_handle(owner, "intersection"));
    ASSERT_TRUE(m.get_property_handle(types, "vertex type"));
    ASSERT_TRUE(m.has_vertex_colors());
    for (auto v : m.vertices()) {
        const MyMesh::Color expected = m.property(types, v) == input            ? MyMesh::Color(100, 100, 100)
                                       : m.property(types, v) == input_on_curve ? MyMesh::Color(0, 0, 255)
                                       : m.property(types, v) == triangulation_point
                                           ? MyMesh::Color(0, 255, 255)
                                           : MyMesh::Color(255, 0, 255);
        EXPECT_EQ(m.color(v), expected);
    }
}

struct Cut {
    MyMesh mesh;
    std::vector<EFIntersection> list;
};

Cut cut(const std::vector<P>& points, const std::vector<std::array<int, 3>>& triangles) {
    Cut c{indexed_mesh(points, triangles), {}};
    c.list = find_intersections(c.mesh);
    retriangulate_cut_faces(c.mesh, c.list);
    return c;
}

std::set<int> neighbours_of(const EFIntersection& r) {
    return std::set<int>(r.neighbours.begin(), r.neighbours.end());
}

TEST(RetriangulationTest, TwoCrossingTrianglesGetOneCurveSegmentEach) {
    // The second triangle's two lower edges pass through the first.
    Cut c = cut({P(-1, -1, 0), P(2, -1, 0), P(-1, 2, 0), P(0.2, 0.2, -1), P(0, 0.5, 1), P(0.5, 0, 1)},
                {{0, 1, 2}, {3, 4, 5}});
    ASSERT_EQ(c.list.size(), 2u);
    EXPECT_EQ(neighbours_of(c.list[0]), std::set<int>{1});
    EXPECT_EQ(neighbours_of(c.list[1]), std::set<int>{0});
    // Five triangles in the pierced face (two inner points joined), three in
    // the other (two points on its edges joined); the two originals are
    // deleted, not yet collected.
    std::size_t live = 0;
    for (auto f : c.mesh.faces()) live += f.is_valid();
    EXPECT_EQ(live, 8u);
    EXPECT_NEAR(surface_area(c.mesh),
                4.5 + face_area(indexed_mesh({P(0.2, 0.2, -1), P(0, 0.5, 1), P(0.5, 0, 1)}, {{0, 1, 2}}),
                                FaceHandle(0)),
                1e-12);
    EXPECT_TRUE(joined(c.mesh, c.list[0], c.list[1]));
}

TEST(RetriangulationTest, CurveEndingAtACornerLinksItsMeshVertexRecord) {
    Cut c =
        cut({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(-1, 0, 0), P(0, -1, 0), P(0.3, 0.3, -1), P(0.3, 0.3, 1)},
            {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {5, 6, 0}});
    ASSERT_EQ(c.list.size(), 2u);
    ASSERT_EQ(c.list[1].type, EFIntersection::mesh_vertex);
    EXPECT_EQ(neighbours_of(c.list[0]), std::set<int>{1});
    EXPECT_EQ(neighbours_of(c.list[1]), std::set<int>{0});
    EXPECT_TRUE(joined(c.mesh, c.list[0], c.list[1]));
    // Faces without records stay, although their corner 0 is on the curve.
    EXPECT_TRUE(get_face_handle(c.mesh, VertexHandle(0), VertexHandle(2), VertexHandle(3)).is_valid());
    EXPECT_TRUE(get_face_handle(c.mesh, VertexHandle(0), VertexHandle(3), VertexHandle(4)).is_valid());
    EXPECT_FALSE(get_face_handle(c.mesh, VertexHandle(0), VertexHandle(1), VertexHandle(2)).is_valid());
    OpenMesh::VPropHandleT<VertexType> types;
    ASSERT_TRUE(c.mesh.get_property_handle(types, "vertex type"));
    EXPECT_EQ(c.mesh.property(types, VertexHandle(0)), input_on_curve);
    EXPECT_EQ(c.mesh.property(types, VertexHandle(1)), input);
}

TEST(RetriangulationTest, CurveClosedInsideOneFace) {
    // A tetrahedron through a large face: its three upper edges cross it.
    Cut c = cut({P(-2, -2, 0), P(3, -2, 0), P(-2, 3, 0), P(0, 0, 1), P(-0.2, -0.2, -1), P(0.3, -0.2, -1),
                 P(0, 0.3, -1)},
                {{0, 1, 2}, {3, 4, 5}, {3, 5, 6}, {3, 6, 4}, {4, 6, 5}});
    ASSERT_EQ(c.list.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        std::set<int> others{0, 1, 2};
        others.erase(i);
        EXPECT_EQ(neighbours_of(c.list[static_cast<std::size_t>(i)]), others) << i;
    }
    EXPECT_NEAR(surface_area(c.mesh) - 12.5,
                surface_area(indexed_mesh({P(0, 0, 1), P(-0.2, -0.2, -1), P(0.3, -0.2, -1), P(0, 0.3, -1)},
                                          {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}})),
                1e-12);
}

TEST(RetriangulationTest, ConnectingFaceOfTwoUnrelatedEdgesIsAnError) {
    MyMesh m = indexed_mesh({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(5, 0, 0), P(6, 0, 0), P(5, 1, 0),
                             P(9, 0, 0), P(10, 0, 0), P(9, 1, 0)},
                            {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    EFIntersection a, b;
    a.edge = m.edge_handle(m.halfedge_handle(FaceHandle(0)));
    b.edge = m.edge_handle(m.halfedge_handle(FaceHandle(1)));
    a.face = b.face = FaceHandle(2);
    try {
        find_connecting_face(m, a, b, FaceHandle(2));
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_STREQ(e.what(), "find_connecting_face: no connecting face found");
    }
    // With the crossed face elsewhere, that face connects.
    EXPECT_EQ(find_connecting_face(m, a, b, FaceHandle(0)), FaceHandle(2));
}

Soup box_soup(const P& lo, const P& hi) {
    Soup soup = cube_soup();
    for (auto& t : soup)
        for (auto& p : t)
            for (int i = 0; i < 3; ++i) p[i] = lo[i] + p[i] * (hi[i] - lo[i]);
    return soup;
}

// Faces x = 0, y = 0 and z = 0 of three boxes all hold the origin inside:
// each face's two curves cross there, and the three copies of that point
// end as one record. (The overlap has a second such point elsewhere.)
TEST(RetriangulationTest, PointCommonToThreeFacesEndsAsOneRecordWithThreeVertices) {
    Soup soup = box_soup(P(-1, -0.6, -0.45), P(0, 0.4, 0.55));
    for (const Soup& other :
         {box_soup(P(-0.55, 0, -0.6), P(0.45, 1, 0.4)), box_soup(P(-0.6, -0.45, -1), P(0.4, 0.55, 0))})
        soup.insert(soup.end(), other.begin(), other.end());
    MyMesh m = weld_exact(soup);
    std::vector<EFIntersection> list = find_intersections(m);
    retriangulate_cut_faces(m, list);
    int at_origin = 0;
    for (const auto& r : list) {
        if (r.type != EFIntersection::face_point) continue;
        EXPECT_EQ(r.vertices.size(), 3u);
        EXPECT_EQ(r.faces.size(), 3u);
        EXPECT_EQ(r.neighbours.size(), 6u);
        at_origin += length(r.point) < 1e-5;
    }
    EXPECT_EQ(at_origin, 1);
    EXPECT_TRUE(is_closed(m));
}

// An edge through the ridge of two faces crosses both at one point, at equal
// t, and a third face further on. The search never leaves such a pair
// (separation moves the edge off the ridge), so the records are written here
// by hand.
TEST(RetriangulationTest, OfTwoCrossingsAtEqualTOnAnEdgeOnlyTheFirstSplitsIt) {
    MyMesh m = indexed_mesh({P(0, -1, 0), P(0, 1, 0), P(-1, 0, -1), P(1, 0, -1), P(0, 0, -1), P(0, 0, 1),
                             P(-2, 0, 0), P(-0.5, -0.5, 0), P(0.5, -0.5, 0), P(0, 0.5, 0)},
                            {{0, 1, 2}, {1, 0, 3}, {4, 5, 6}, {7, 8, 9}});
    ASSERT_EQ(m.n_faces(), 4u);
    const FaceHandle f(2);
    const OpenMesh::EdgeHandle e = m.edge_handle(m.find_halfedge(VertexHandle(4), VertexHandle(5)));
    const v3 a = to_vec(m.point(m.to_vertex_handle(m.halfedge_handle(e, 0))));
    const v3 b = to_vec(m.point(m.to_vertex_handle(m.halfedge_handle(e, 1))));
    // The third face sits a quarter of the edge from its middle.
    const double t_third = 0.75;
    for (int v = 7; v < 10; ++v) {
        P p = m.point(VertexHandle(v));
        p[2] = (a + (b - a) * t_third)[2];
        m.set_point(VertexHandle(v), p);
    }
    const double f_area = face_area(m, f);

    OpenMesh::FPropHandleT<std::vector<int>> face_lists;
    OpenMesh::EPropHandleT<std::vector<int>> edge_lists;
    OpenMesh::VPropHandleT<int> owner;
    m.add_property(face_lists, "intersections");
    m.add_property(edge_lists, "intersections");
    m.add_property(owner, "intersection");
    for (auto v : m.vertices()) m.property(owner, v) = -1;
    const double ts[3] = {0.5, 0.5, t_third};
    std::vector<EFIntersection> list(3);
    for (int i = 0; i < 3; ++i) {
        EFIntersection& r = list[static_cast<std::size_t>(i)];
        r.edge = e;
        r.face = FaceHandle(i < 2 ? i : 3);
        r.t = ts[i];
        r.point = a + (b - a) * r.t;
        m.property(face_lists, r.face).push_back(i);
        m.property(edge_lists, e).push_back(i);
    }
    retriangulate_cut_faces(m, list);

    // The edge is split at the first and the third record's vertices into
    // the three faces that replace f; the second's vertex has no faces.
    auto faces_at = [&](VertexHandle v) {
        int n = 0;
        for (auto g : m.vf_range(v)) n += g.is_valid();
        return n;
    };
    auto linked = [&](VertexHandle x, VertexHandle y) { return m.find_halfedge(x, y).is_valid(); };
    const VertexHandle first = list[0].edge_vertex, third = list[2].edge_vertex;
    EXPECT_EQ(faces_at(first), 2);
    EXPECT_EQ(faces_at(list[1].edge_vertex), 0);
    EXPECT_EQ(faces_at(third), 2);
    const VertexHandle at_a = m.to_vertex_handle(m.halfedge_handle(e, 0)),
                       at_b = m.to_vertex_handle(m.halfedge_handle(e, 1));
    EXPECT_TRUE(linked(at_a, first) || linked(first, at_a));
    EXPECT_TRUE(linked(first, third) || linked(third, first));
    EXPECT_TRUE(linked(third, at_b) || linked(at_b, third));
    std::set<FaceHandle> replacing;
    for (VertexHandle v : {first, third})
        for (auto g : m.vf_range(v)) replacing.insert(g);
    double area = 0;
    for (FaceHandle g : replacing) area += face_area(m, g);
    EXPECT_EQ(replacing.size(), 3u);
    EXPECT_NEAR(area, f_area, 1e-12);
    // Records along an edge are not curve neighbours.
    for (const EFIntersection& r : list) EXPECT_TRUE(r.neighbours.empty());
    // Each crossed face is split at its own record's vertex.
    for (int i = 0; i < 3; ++i) EXPECT_GE(faces_at(list[static_cast<std::size_t>(i)].face_vertex), 2) << i;
}

// Merging a repeated face point frees the last record's slot. A record that
// links to the dropped or the moved one without being linked back (a curve
// end learns of its crossings first) must not keep the freed index, or a
// later rename writes through it.
TEST(RetriangulationTest, MergingFacePointsRenamesOneWayLinksToo) {
    MyMesh m;
    std::vector<EFIntersection> list(4);
    list[0].type = EFIntersection::mesh_vertex;
    list[1].type = list[2].type = list[3].type = EFIntersection::face_point;
    // 0 lists the point to drop (3, the last) and the one that will move
    // into a freed slot (2 moves nowhere here: the dropped one is last).
    list[0].neighbours = {3, 2};
    list[2].neighbours = {1};
    list[1].neighbours = {2};
    list[3].through = {{0, -1}};
    merge_face_points(m, list, 1, 3);
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t r = 0; r < list.size(); ++r) {
        for (int x : list[r].neighbours) EXPECT_LT(x, 3) << r;
        for (const auto& [key, value] : list[r].through) {
            EXPECT_LT(key, 3) << r;
            EXPECT_LT(value, 3) << r;
        }
        EXPECT_FALSE(list[r].neighbours.count(static_cast<int>(r))) << r;
    }
    EXPECT_EQ(list[0].neighbours, (std::unordered_set<int>{1, 2}));

    // Dropping a point that is not last moves the last into its slot: the
    // one-way link to the moved record follows it.
    std::vector<EFIntersection> moved(4);
    moved[0].type = EFIntersection::mesh_vertex;
    moved[1].type = moved[2].type = moved[3].type = EFIntersection::face_point;
    moved[0].neighbours = {3};
    merge_face_points(m, moved, 1, 2);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[0].neighbours, (std::unordered_set<int>{2}));
}

}  // namespace
}  // namespace self_intersection_test
