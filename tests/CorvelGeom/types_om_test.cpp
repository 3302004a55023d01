// Half-edge mesh helpers and the library's hash functor.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/hash.h"
#include "ExternalLibraries/Corvel/geom/src/levelset-3d.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "mesh_fixtures.h"

using namespace corvel;
using namespace mesh_fixtures;
using OpenMesh::FaceHandle;
using OpenMesh::VertexHandle;

namespace {

// Checks the hash functor, the priority heap entry and the half-edge mesh helpers: measures,
// garbage collection, reversal, components, fans and extraction. Most mesh tests start from
// tetrahedron(), a closed shell with volume 1/6 whose faces point outwards, so a change of sign or
// size shows directly. Its vertex and face numbers follow the lists given here, and several tests
// rely on them, for instance on face 0 being the one without vertex 3.
MyMesh tetrahedron(const P& offset = P(0, 0, 0)) {
    return indexed_mesh({offset + P(0, 0, 0), offset + P(1, 0, 0), offset + P(0, 1, 0), offset + P(0, 0, 1)},
                        {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

std::vector<FaceHandle> all_faces(const MyMesh& m) {
    std::vector<FaceHandle> faces;
    for (auto f : m.faces()) faces.push_back(f);
    return faces;
}

// The expected values fit 131071 * x + 524287 * y + 8191 * z modulo 2^32. For (1, 2, 3) that is
// 131071 + 1048574 + 24573 = 1204218.
TEST(HashTest, FormsGiveTheStatedValues) {
    const hash_t h;
    EXPECT_EQ(h(vec_t<3, int>(1, 2, 3)), 1204218u);
    // Wraps round: 40000 * 663549 = 26541960000, less 6 * 2^32, leaves 772156224.
    EXPECT_EQ(h(vec_t<3, int>(40000, 40000, 40000)), 772156224u);
    EXPECT_EQ(h(vec_t<3, int>(-1, 0, 0)), 4294836225u);
    // The triple is rotated until its smallest number leads, so all three rotations hash as (2, 9,
    // 5): 262142 + 4718583 + 40955 = 5021680. The opposite winding gives another value.
    EXPECT_EQ(hash_t::cyclic_triple(5, 2, 9), 5021680u);
    EXPECT_EQ(hash_t::cyclic_triple(2, 9, 5), 5021680u);
    EXPECT_EQ(hash_t::cyclic_triple(9, 5, 2), 5021680u);
    EXPECT_NE(hash_t::cyclic_triple(5, 9, 2), 5021680u);
    // The pair is put in ascending order first, so both calls give 3 * 131071 + 7 * 524287 =
    // 4063222. The plain two-number vector below keeps its order, and swapping it changes the
    // hash.
    EXPECT_EQ(hash_t::unordered_pair(7, 3), 4063222u);
    EXPECT_EQ(hash_t::unordered_pair(3, 7), 4063222u);
    EXPECT_EQ(h(vec_t<2, int>(3, 7)), 4063222u);
    EXPECT_NE(h(vec_t<2, int>(7, 3)), 4063222u);
    EXPECT_EQ(HandleHash()(VertexHandle(42)), 42u);
    // A level-set crossing key: its corner cell's hash plus its axis; the
    // vertex is payload, in neither the hash nor the equality.
    const edge_t x{vec_t<3, int>(1, 2, 3), 2, VertexHandle(7)}, y{vec_t<3, int>(1, 2, 3), 2, VertexHandle(9)};
    EXPECT_EQ(h(x), 1204220u);
    EXPECT_EQ(h(edge_t{vec_t<3, int>(-1, 0, 0), 1, VertexHandle()}), 4294836226u);
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x == (edge_t{vec_t<3, int>(1, 2, 3), 1, VertexHandle(7)}));
}

// The standard heap keeps its largest element in front, so the entries must compare by priority
// and not by value. pop_heap moves the front to the back, where it is read and removed: 3.0, 2.0,
// 0.5, -1.0.
TEST(HashTest, PrioritizeHeapsYieldTheHighestPriorityFirst) {
    std::vector<Prioritize<int, double>> heap{{1, 0.5}, {2, 3.0}, {3, -1.0}, {4, 2.0}};
    std::make_heap(heap.begin(), heap.end());
    std::vector<int> order;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end());
        order.push_back(heap.back().value);
        heap.pop_back();
    }
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

// The empty box is inverted, with its minimum above its maximum, and uses finite limits rather
// than infinities. The mean edge length must come out as 0, not as the NaN of 0 / 0.
TEST(TypesOmTest, EmptyMeshHasTheLargestFiniteEmptyBoxAndZeroMeasures) {
    const MyMesh m;
    const box_t<3, double> box = mesh_bounding_box(m);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(box.min[i], 1.7976931348623157e308);
        EXPECT_EQ(box.max[i], -1.7976931348623157e308);
    }
    EXPECT_EQ(mean_edge_length(m), 0.0);
    EXPECT_EQ(surface_area(m), 0.0);
    EXPECT_EQ(mesh_volume(m), 0.0);
    EXPECT_TRUE(mesh_triangles(m).empty());
}

TEST(TypesOmTest, MeasuresOfACube) {
    MyMesh m = mesh_of_soup(cube_soup(P(1, 2, 3), 2.0));
    const box_t<3, double> box = mesh_bounding_box(m);
    EXPECT_EQ(box.min, (vec_t<3, double>(1, 2, 3)));
    EXPECT_EQ(box.max, (vec_t<3, double>(3, 4, 5)));
    // Six sides of 2 by 2 make 24; each of the twelve triangles has area 2, so two of them make 4.
    EXPECT_DOUBLE_EQ(surface_area(m), 24.0);
    EXPECT_DOUBLE_EQ(faces_area(m, {FaceHandle(0), FaceHandle(1)}), 4.0);
    // 12 edges of 2 and 6 diagonals of 2*sqrt(2), each triangle separate.
    EXPECT_DOUBLE_EQ(mean_edge_length(m), (24 * 2.0 + 12 * 2 * std::sqrt(2.0)) / 36);
    const auto triangles = mesh_triangles(m);
    ASSERT_EQ(triangles.size(), 12u);
    EXPECT_DOUBLE_EQ(triangles[5].area(), 2.0);
}

TEST(TypesOmTest, MeanEdgeLengthDividesByTheEdgesItSums) {
    MyMesh m = tetrahedron();
    const double before = mean_edge_length(m);
    // Deleting a vertex leaves deleted edges behind until garbage collection.
    m.delete_vertex(VertexHandle(3), false);
    // Only the face (0, 2, 1) survives, with edges 1, 1 and sqrt(2) and a mean of 1.138. Six edges
    // are still stored, and dividing by that number would give half of it.
    const double expected = (1 + 1 + std::sqrt(2.0)) / 3;
    EXPECT_NEAR(mean_edge_length(m), expected, 1e-15);
    EXPECT_NE(before, expected);
}

// A deleted vertex alone, or a deleted face, makes the collection compact
// the mesh; with nothing deleted the mesh is left as it was.
TEST(TypesOmTest, GarbageIsCollectedWhenAnyElementIsDeleted) {
    // mark deletes something, or nothing, before the collection; the numbers are the element
    // counts expected after it.
    struct Case {
        const char* name;
        void (*mark)(MyMesh&);
        std::size_t vertices, edges, faces;
    };
    // Deleting face 5 costs no edge, because each of its three edges still borders another face,
    // and the false argument keeps vertices that lose their last face.
    const Case cases[] = {
        {"nothing", [](MyMesh&) {}, 6, 9, 6},
        {"isolated vertex", [](MyMesh& m) { m.delete_vertex(VertexHandle(5)); }, 5, 9, 6},
        {"face", [](MyMesh& m) { m.delete_face(FaceHandle(5), false); }, 6, 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two tetrahedra sharing the face (0, 1, 2), less that face, and a
        // vertex of no face.
        MyMesh m = indexed_mesh({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1), P(0, 0, -1)},
                                {{0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 2, 4}, {0, 4, 1}, {1, 4, 2}});
        m.add_vertex(P(5, 5, 5));
        // Three edges around the missing shared face and three up to each of the two tips.
        ASSERT_EQ(m.n_edges(), 9u);
        c.mark(m);
        // The n_ counts include elements that are merely marked as deleted, so they drop only if
        // the mesh is really compacted.
        collect_garbage(m);
        EXPECT_EQ(m.n_vertices(), c.vertices);
        EXPECT_EQ(m.n_edges(), c.edges);
        EXPECT_EQ(m.n_faces(), c.faces);
    }
}

TEST(TypesOmTest, ReversalNegatesTheVolumeAndTwiceRestoresEveryLink) {
    MyMesh m = tetrahedron();
    const double v = mesh_volume(m);
    EXPECT_NEAR(v, 1.0 / 6, 1e-15);

    // Records the next, previous and target of every halfedge, in halfedge order, to compare after
    // the second reversal.
    std::vector<std::array<int, 3>> links;
    for (auto h : m.halfedges())
        links.push_back(
            {m.next_halfedge_handle(h).idx(), m.prev_halfedge_handle(h).idx(), m.to_vertex_handle(h).idx()});

    reverse_orientation(m);
    EXPECT_NEAR(mesh_volume(m), -v, 1e-15);
    EXPECT_EQ(m.n_faces(), 4u);
    // Reversing swaps the ends of each halfedge, so the outgoing halfedge stored at a vertex must
    // be replaced as well; otherwise it would start somewhere else.
    for (auto vh : m.vertices()) EXPECT_EQ(m.from_vertex_handle(m.halfedge_handle(vh)), vh);

    reverse_orientation(m);
    std::size_t i = 0;
    for (auto h : m.halfedges()) {
        const std::array<int, 3> now{m.next_halfedge_handle(h).idx(), m.prev_halfedge_handle(h).idx(),
                                     m.to_vertex_handle(h).idx()};
        EXPECT_EQ(now, links[i++]) << "halfedge " << h.idx();
    }
}

TEST(TypesOmTest, ReversingOneShellLeavesTheOtherAlone) {
    MyMesh m = tetrahedron();
    const MyMesh second = tetrahedron(P(5, 0, 0));
    // Maps vertex numbers of the second shell to their handles in m, so its faces can be added
    // with the same winding.
    std::vector<VertexHandle> vs;
    for (auto v : second.vertices()) vs.push_back(m.add_vertex(second.point(v)));
    for (auto f : second.faces()) {
        std::vector<VertexHandle> corners;
        for (auto v : second.fv_range(f)) corners.push_back(vs[static_cast<std::size_t>(v.idx())]);
        m.add_face(corners);
    }
    const auto components = connected_components(m);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0],
              (std::vector<FaceHandle>{FaceHandle(0), FaceHandle(1), FaceHandle(2), FaceHandle(3)}));
    EXPECT_EQ(components[1],
              (std::vector<FaceHandle>{FaceHandle(4), FaceHandle(5), FaceHandle(6), FaceHandle(7)}));
    // "<fprop>" is OpenMesh's default name for a face property. Not finding it shows that the
    // component search removed its labels again.
    OpenMesh::FPropHandleT<int> label;
    EXPECT_FALSE(m.get_property_handle(label, "<fprop>"));

    reverse_face_orientation(m, components[1]);
    // Only the second shell changes sign, so the whole mesh sums to 1/6 - 1/6 = 0.
    EXPECT_NEAR(measure_volume(m, components[0]), 1.0 / 6, 1e-14);
    EXPECT_NEAR(measure_volume(m, components[1]), -1.0 / 6, 1e-14);
    EXPECT_NEAR(mesh_volume(m), 0.0, 1e-14);
}

TEST(TypesOmTest, ComponentsOfTwoShellsStartWithTheShellOfFaceZero) {
    // Faces of the two shells interleaved: the list holding face 0 comes first.
    const Soup a = cube_soup(), b = cube_soup(P(3, 0, 0));
    Soup soup;
    // Puts the faces of b at even and those of a at odd numbers, so face 0 belongs to b.
    for (std::size_t i = 0; i < a.size(); ++i) {
        soup.push_back(b[i]);
        soup.push_back(a[i]);
    }
    std::vector<P> points;
    std::vector<std::array<int, 3>> triangles;
    for (const auto& t : soup) {
        std::array<int, 3> idx{};
        for (int k = 0; k < 3; ++k) {
            // Merges corners with exactly equal coordinates into one vertex. Without this the
            // triangles would share no edges, and each would be a component of its own.
            int found = -1;
            for (std::size_t j = 0; j < points.size(); ++j)
                if (points[j] == t[static_cast<std::size_t>(k)]) found = static_cast<int>(j);
            if (found < 0) {
                found = static_cast<int>(points.size());
                points.push_back(t[static_cast<std::size_t>(k)]);
            }
            idx[static_cast<std::size_t>(k)] = found;
        }
        triangles.push_back(idx);
    }
    MyMesh m = indexed_mesh(points, triangles);
    const auto components = connected_components(m);
    ASSERT_EQ(components.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(components[c].size(), 12u);
        // The first component holds 0, 2, 4 and so on, the second 1, 3, 5, each in ascending
        // order.
        for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(components[c][i].idx(), static_cast<int>(2 * i + c));
    }
    EXPECT_NEAR(mesh_volume(m), 2.0, 1e-12);
}

// A ring of four vertices gives four triangles when closed and three when open, and add_fan
// returns that number. A refused triangle makes it return -1 with a warning.
TEST(TypesOmTest, AddFanClosedOpenAndRefused) {
    struct Case {
        const char* name;
        bool closed;
        bool pre_existing;
        int result;
        std::size_t faces;
    };
    // The refused case ends with three faces: the one there beforehand and two of the fan's four.
    // Triangles added before the refusal stay in the mesh.
    const Case cases[] = {
        {"closed", true, false, 4, 4},
        {"open", false, false, 3, 3},
        {"refused", true, true, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m;
        const VertexHandle center = m.add_vertex(P(0, 0, 0));
        std::vector<VertexHandle> ring;
        for (int i = 0; i < 4; ++i)
            ring.push_back(m.add_vertex(P(std::cos(i * M_PI / 2), std::sin(i * M_PI / 2), 0)));
        if (c.pre_existing) m.add_face(center, ring[1], ring[2]);  // the fan's second triangle, already there
        testing::internal::CaptureStderr();
        EXPECT_EQ(add_fan(m, ring, center, c.closed), c.result);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m.n_faces(), c.faces);
        // The centre is vertex 0 and the ring is 1 to 4, so 0, 2, 3 names the triangle on ring[1]
        // and ring[2].
        if (c.result == -1)
            EXPECT_EQ(err, "WARNING: tried inserting a non-manifold face: 0, 2, 3\n");
        else
            EXPECT_EQ(err, "");
    }
}

TEST(TypesOmTest, ExtractFacesNumbersVerticesByFirstUse) {
    MyMesh m = tetrahedron();
    VertexMap map;
    map[VertexHandle(7)] = VertexHandle(7);  // stale content is cleared
    // Faces are taken in the order given. Face 3 supplies new vertices 0 to 2, and face 0 adds
    // only the corner they do not share, which makes four.
    const MyMesh part = extract_faces(m, {FaceHandle(3), FaceHandle(0)}, map);
    EXPECT_EQ(part.n_faces(), 2u);
    EXPECT_EQ(part.n_vertices(), 4u);
    // Would be 5 if the stale entry had survived.
    EXPECT_EQ(map.size(), 4u);
    // Face 3 is (1, 2, 3) in some rotation: its corners come first.
    OpenMesh::Vec3d corners[3];
    face_corners(m, FaceHandle(3), corners);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(part.point(VertexHandle(k)), corners[k]) << k;
    for (const auto& [from, to] : map) EXPECT_EQ(part.point(to), m.point(from));
    EXPECT_NEAR(mesh_volume(extract_faces(m, all_faces(m))), 1.0 / 6, 1e-15);
}

TEST(TypesOmTest, VolumeOfAClosedShellIgnoresOtherFacesOfTheMesh) {
    MyMesh m = tetrahedron();
    const std::vector<FaceHandle> shell = all_faces(m);
    // A loose triangle far away moves the reference point.
    m.add_face(m.add_vertex(P(100, 100, 100)), m.add_vertex(P(101, 100, 100)),
               m.add_vertex(P(100, 101, 100)));
    // For a closed shell the reference point cancels out of the sum. The tolerance is wider than
    // in the nearby tests because a distant point makes larger terms that must cancel.
    EXPECT_NEAR(measure_volume(m, shell), 1.0 / 6, 1e-12);
}

// measure_volume refuses a volume above that of a sphere whose radius is sqrt(area / pi).
// Comparisons with NaN are false, so a NaN coordinate fails the same condition.
TEST(TypesOmTest, MeasureVolumeRejectsImplausibleVolumes) {
    struct Case {
        const char* name;
        bool nan;
    };
    for (const Case& c : {Case{"NaN vertex", true}, Case{"lone far triangle", false}}) {
        SCOPED_TRACE(c.name);
        MyMesh m = tetrahedron();
        std::vector<FaceHandle> faces = all_faces(m);
        if (c.nan) {
            m.point(VertexHandle(3))[0] = std::numeric_limits<double>::quiet_NaN();
        } else {
            // One small triangle, its plane far from the reference point.
            const FaceHandle f = m.add_face(m.add_vertex(P(0, 0, 1000)), m.add_vertex(P(1, 0, 1000)),
                                            m.add_vertex(P(0, 1, 1000)));
            // Measures the loose triangle alone. Its area of 0.5 allows a volume of about 0.085,
            // which is exceeded once its plane lies more than about 0.51 from the reference point.
            faces.assign(1, f);
        }
        testing::internal::CaptureStdout();
        try {
            measure_volume(m, faces);
            ADD_FAILURE() << "no error";
        } catch (const data_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(":measure_volume:"), std::string::npos) << what;
            EXPECT_NE(what.find("assertion failed, condition = volume <= pow(sqrt(area/M_PI), 3.) * 4. / 3."),
                      std::string::npos)
                << what;
        }
        // The failed assertion is printed to stdout as well as thrown.
        EXPECT_NE(testing::internal::GetCapturedStdout().find("assertion failed"), std::string::npos);
    }
}

}  // namespace
