/*
 * Tests the editing operations of TopoMesh, where each face is a ring of directed edges and an
 * edge shared by two faces is a pair of opposite twins. Most tests start from the two-triangle
 * Pair, apply an edit, compare the face rings and counts with values worked out by hand, and
 * finish with checkTopology. Handles such as TopoMeshEdge test false when they refer to nothing,
 * which is how failed lookups and list ends show. Two tests write to the underlying records
 * directly, one to force a start edge and one to plant damage, and a long random run checks the
 * topology after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "Geom/vnGeomTopoMesh.h"

using namespace vnGeom;

namespace {

// The corners of a face's ring, starting at its edge.
std::vector<TopoMeshVertex> corners(TopoMeshFace f) {
    std::vector<TopoMeshVertex> out;
    TopoMeshEdge e = f.getEdge();
    // The test comes last because the walk starts on the edge that also ends it. It relies on a
    // closed ring; a broken next link could keep it going forever.
    do {
        out.push_back(e.getVertex());
        e = e.getNext();
    } while (e != f.getEdge());
    return out;
}

// The same ring rotated to start at v (empty when v is not a corner).
std::vector<TopoMeshVertex> ringFrom(TopoMeshFace f, TopoMeshVertex v) {
    // Lets a test compare rings without knowing which edge the face happens to start from: (a, d,
    // c) asked for from d becomes (d, c, a). The direction is kept, so a reversed face still
    // differs.
    std::vector<TopoMeshVertex> c = corners(f);
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i] == v) {
            std::rotate(c.begin(), c.begin() + std::ptrdiff_t(i), c.end());
            return c;
        }
    return {};
}

std::vector<TopoMeshFace> faces(const TopoMesh& m) {
    std::vector<TopoMeshFace> out;
    // The null handle after the last face ends the loop. Faces come in the mesh's own list order,
    // which the before and after comparisons rely on.
    for (TopoMeshFace f = m.getFirstFace(); f; f = f.getNextFace()) out.push_back(f);
    return out;
}

std::vector<TopoMeshEdge> edges(const TopoMesh& m) {
    std::vector<TopoMeshEdge> out;
    for (TopoMeshEdge e = m.getFirstEdge(); e; e = e.getNextEdge()) out.push_back(e);
    return out;
}

void expectValid(const TopoMesh& m) {
    std::string why;
    EXPECT_TRUE(m.checkTopology(&why)) << why;
}

// Two triangles (a, b, c) and (b, a, d) sharing a–b.
struct Pair {
    // The shared side is two directed edges, a → b in abc and b → a in bad, so the mesh has 6
    // edges in all. The remaining four have no twin. With reversed set, the faces are added the
    // other way round, so that each half gets its turn at being there first.
    vn::Reference<TopoMesh> mesh{new TopoMesh};
    TopoMeshVertex a, b, c, d;
    TopoMeshFace abc, bad;
    explicit Pair(bool reversed = false) {
        a = mesh->addVertex({0, 0, 0});
        b = mesh->addVertex({1, 0, 0});
        c = mesh->addVertex({0.5, 1, 0});
        d = mesh->addVertex({0.5, -1, 0});
        if (reversed) {
            bad = mesh->addTriangle(b, a, d);
            abc = mesh->addTriangle(a, b, c);
        } else {
            abc = mesh->addTriangle(a, b, c);
            bad = mesh->addTriangle(b, a, d);
        }
    }
};

}  // namespace

TEST(TopoMeshTest, SharedEdgesPairInEitherOrder) {
    for (bool reversed : {false, true}) {
        Pair p(reversed);
        TopoMeshEdge ab = p.mesh->findEdge(p.a, p.b), ba = p.mesh->findEdge(p.b, p.a);
        ASSERT_TRUE(ab && ba);
        EXPECT_EQ(ab.getTwin(), ba);
        EXPECT_EQ(ba.getTwin(), ab);
        // The edge c → a lies on the boundary, so it exists but has no twin.
        EXPECT_FALSE(p.mesh->findEdge(p.c, p.a).getTwin());
        EXPECT_EQ(p.mesh->getNumFaces(), 2);
        EXPECT_EQ(p.mesh->getNumEdges(), 6);
        expectValid(*p.mesh);
    }
}

TEST(TopoMeshTest, FlipTurnsTheDiagonalAndBack) {
    // The flip that trusts its caller about the other diagonal edits alike.
    for (auto flip : {&TopoMesh::flipEdge, &TopoMesh::flipEdgeUnjoined}) {
        Pair p;
        TopoMeshEdge e = p.mesh->findEdge(p.a, p.b);
        // Both flips share one signature, so the member pointer lets the same checks run on each
        // of them.
        ASSERT_TRUE((p.mesh.get()->*flip)(e));
        // The handle stays valid through the flip: the same edge that ran a → b now runs c → d,
        // and its twin runs d → c.
        EXPECT_EQ(e.getVertex(), p.c);
        EXPECT_EQ(e.getEndVertex(), p.d);
        EXPECT_EQ(ringFrom(e.getFace(), p.b), (std::vector<TopoMeshVertex>{p.b, p.c, p.d}));
        EXPECT_EQ(ringFrom(e.getTwin().getFace(), p.a), (std::vector<TopoMeshVertex>{p.a, p.d, p.c}));
        EXPECT_FALSE(p.mesh->findEdge(p.a, p.b));
        expectValid(*p.mesh);
        ASSERT_TRUE((p.mesh.get()->*flip)(e));
        // Two flips restore the diagonal but not its direction. The edge first ran a → b and now
        // runs b → a.
        EXPECT_EQ(e.getVertex(), p.b);
        EXPECT_EQ(e.getEndVertex(), p.a);
        EXPECT_EQ(e.getTwin().getVertex(), p.a);
        expectValid(*p.mesh);
    }
}

TEST(TopoMeshTest, RefusedFlipsChangeNothing) {
    // Each prepare function changes the pair and returns the edge whose flip must be refused.
    // flipEdgeUnjoined is tried only where anyFlip is set, because in the other cases the obstacle
    // is an existing c–d edge, which it does not look for.
    struct Case {
        const char* what;
        std::function<TopoMeshEdge(Pair&)> prepare;
        bool anyFlip = false;  // refused also by the flip that does not look for the diagonal
    };
    const Case cases[] = {
        {"diagonal exists",
         [](Pair& p) {
             // Closes the fans of c and d, so the walk around d meets d → c.
             p.mesh->addTriangle(p.b, p.d, p.c);
             // The added triangle contains d → c. Flipping a–b would create the same directed edge
             // a second time.
             return p.mesh->findEdge(p.a, p.b);
         }},
        // A face touching the pair only at c and d: a second fan at each, which the walk from
        // their edges never enters.
        {"c → d in a face of another fan",
         [](Pair& p) {
             p.mesh->addTriangle(p.c, p.d, p.mesh->addVertex({3, 0, 1}));
             return p.mesh->findEdge(p.a, p.b);
         }},
        {"d → c in a face of another fan",
         [](Pair& p) {
             p.mesh->addTriangle(p.d, p.c, p.mesh->addVertex({3, 0, 1}));
             return p.mesh->findEdge(p.a, p.b);
         }},
        {"d → c in another fan after removals",
         [](Pair& p) {
             TopoMeshVertex x = p.mesh->addVertex({3, 0, 1}), y = p.mesh->addVertex({3, 1, 1});
             p.mesh->addTriangle(p.d, p.c, x);
             TopoMeshFace extra = p.mesh->addTriangle(x, p.c, y);
             // The deleted face leaves its corner c with fewer edges than before. The remaining d
             // → c must still be found after that.
             p.mesh->deleteFace(extra);
             return p.mesh->findEdge(p.a, p.b);
         }},
        {"boundary edge", [](Pair& p) { return p.mesh->findEdge(p.b, p.c); }, true},
        {"quad beside",
         [](Pair& p) {
             TopoMeshVertex e = p.mesh->addVertex({2, 0, 0});
             p.mesh->addTriangle(p.c, p.b, e);
             p.mesh->addTriangle(e, p.b, p.mesh->addVertex({2, -1, 0}));
             // Removing b–e merges the two added triangles into a quad next to b → c. A flip needs
             // a triangle on both sides, so both versions refuse.
             p.mesh->removeEdge(p.mesh->findEdge(p.b, e));
             return p.mesh->findEdge(p.b, p.c);
         },
         true},
    };
    for (const Case& c : cases) {
        Pair p;
        TopoMeshEdge e = c.prepare(p);
        ASSERT_TRUE(e) << c.what;
        // The rings are stored as they come, without rotation, so even a changed start edge or
        // face order would count as a difference.
        std::vector<std::vector<TopoMeshVertex>> before;
        for (TopoMeshFace f : faces(*p.mesh)) before.push_back(corners(f));
        EXPECT_FALSE(p.mesh->flipEdge(e)) << c.what;
        if (c.anyFlip) {
            EXPECT_FALSE(p.mesh->flipEdgeUnjoined(e)) << c.what;
        }
        std::vector<std::vector<TopoMeshVertex>> after;
        for (TopoMeshFace f : faces(*p.mesh)) after.push_back(corners(f));
        EXPECT_EQ(before, after) << c.what;
        expectValid(*p.mesh);
    }
}

TEST(TopoMeshTest, RemoveEdgeMergesTwoTriangles) {
    Pair p;
    // A boundary edge has no second face to merge with, so the call is refused and the edge count
    // stays at 6.
    EXPECT_FALSE(p.mesh->removeEdge(p.mesh->findEdge(p.b, p.c)));
    EXPECT_EQ(p.mesh->getNumEdges(), 6);
    ASSERT_TRUE(p.mesh->removeEdge(p.mesh->findEdge(p.a, p.b)));
    EXPECT_EQ(p.mesh->getNumFaces(), 1);
    // Both halves of a–b are gone: 6 - 2 = 4 edges, which form the single quad.
    EXPECT_EQ(p.mesh->getNumEdges(), 4);
    EXPECT_EQ(p.mesh->getFirstFace().getNumEdges(), 4);
    EXPECT_EQ(ringFrom(p.mesh->getFirstFace(), p.a), (std::vector<TopoMeshVertex>{p.a, p.d, p.b, p.c}));
    expectValid(*p.mesh);
}

TEST(TopoMeshTest, SplitQuadBetweenOppositeCorners) {
    Pair p;
    p.mesh->removeEdge(p.mesh->findEdge(p.a, p.b));
    // The quad (a, d, b, c), split between d and c.
    TopoMeshFace quad = p.mesh->getFirstFace();
    TopoMeshVertex outside = p.mesh->addVertex({9, 9, 9});
    // Refused because one end is not a corner of the face; the next call fails because both ends
    // are the same corner.
    EXPECT_FALSE(p.mesh->splitFace(quad, p.d, outside));
    EXPECT_FALSE(p.mesh->splitFace(quad, p.d, p.d));
    EXPECT_EQ(p.mesh->getNumFaces(), 1);
    EXPECT_EQ(p.mesh->getNumEdges(), 4);
    TopoMeshEdge e = p.mesh->splitFace(quad, p.d, p.c);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.getVertex(), p.d);
    EXPECT_EQ(e.getEndVertex(), p.c);
    // The returned edge stays in the original face, and its twin belongs to the newly made one.
    // Existing handles to the quad therefore now mean the triangle (d, c, a).
    EXPECT_EQ(e.getFace(), quad);
    EXPECT_EQ(ringFrom(quad, p.d), (std::vector<TopoMeshVertex>{p.d, p.c, p.a}));
    EXPECT_EQ(ringFrom(e.getTwin().getFace(), p.d), (std::vector<TopoMeshVertex>{p.d, p.b, p.c}));
    EXPECT_EQ(p.mesh->getNumFaces(), 2);
    EXPECT_EQ(p.mesh->getNumEdges(), 6);
    expectValid(*p.mesh);
}

TEST(TopoMeshTest, InsertVertexFansTheFace) {
    Pair p;
    TopoMeshVertex v = p.mesh->insertVertex(p.abc, {0.5, 0.3, 0});
    EXPECT_EQ(p.mesh->getNumVertices(), 5);
    // One triangle is replaced by three, so 2 - 1 + 3 = 4 faces. Three spokes of two directed
    // edges each add 6 to the original 6.
    EXPECT_EQ(p.mesh->getNumFaces(), 4);
    EXPECT_EQ(p.mesh->getNumEdges(), 12);
    int spokes = 0;
    for (TopoMeshVertexEdgeIterator it(v); !it.isDone(); it.next()) {
        ++spokes;
        // The new vertex lies inside the old face, so each spoke must have faces on both sides.
        EXPECT_TRUE(it.get().getTwin());
        EXPECT_EQ(it.get().getTwin().getTwin(), it.get());
        EXPECT_EQ(it.get().getFace().getNumEdges(), 3);
    }
    EXPECT_EQ(spokes, 3);
    // The old shared edge keeps its twin.
    EXPECT_TRUE(p.mesh->findEdge(p.a, p.b).getTwin());
    expectValid(*p.mesh);
}

TEST(TopoMeshTest, DeleteIsolatedTriangle) {
    vn::Reference<TopoMesh> m(new TopoMesh);
    TopoMeshVertex v[3] = {m->addVertex({0, 0, 0}), m->addVertex({1, 0, 0}), m->addVertex({0, 1, 0})};
    m->deleteFace(m->addTriangle(v[0], v[1], v[2]));
    EXPECT_EQ(m->getNumFaces(), 0);
    EXPECT_EQ(m->getNumEdges(), 0);
    EXPECT_FALSE(m->getFirstFace());
    // Deleting the face leaves its vertices in the mesh, but they must no longer refer to one of
    // the removed edges.
    for (TopoMeshVertex x : v) EXPECT_FALSE(x.getEdge());
    expectValid(*m);
}

TEST(TopoMeshTest, IteratorVisitsAnOpenFanOnceFromAnyStart) {
    vn::Reference<TopoMesh> m(new TopoMesh);
    TopoMeshVertex v = m->addVertex({0, 0, 0});
    TopoMeshVertex r[4];
    for (int i = 0; i < 4; ++i) r[i] = m->addVertex({std::cos(i * 0.5), std::sin(i * 0.5), 0});
    // Builds three triangles around v that do not close. The edges leaving v go to r[0], r[1] and
    // r[2]; the side towards r[3] exists only as r[3] → v and so is not expected.
    for (int i = 0; i < 3; ++i) m->addTriangle(v, r[i], r[i + 1]);
    const std::set<TopoMeshEdge> expected = {m->findEdge(v, r[0]), m->findEdge(v, r[1]),
                                             m->findEdge(v, r[2])};
    for (TopoMeshEdge start : expected) {
        // Overwrites the vertex's stored edge to choose where the iterator begins. From the middle
        // edge it has to cover both sides of the gap.
        v.record->edge = start.record;
        // A multiset, so that an edge visited twice fails the comparison instead of merging with
        // its first visit.
        std::multiset<TopoMeshEdge> seen;
        for (TopoMeshVertexEdgeIterator it(v); !it.isDone(); it.next()) seen.insert(it.get());
        EXPECT_EQ(seen, std::multiset<TopoMeshEdge>(expected.begin(), expected.end()));
    }
}

// The check tests links before it follows them: each damage is reported, none crashes.
TEST(TopoMeshTest, CheckFindsDamage) {
    // Memory that belongs to no mesh, used as the target of a stray pointer. Being static, it can
    // be used in the lambdas without a capture.
    static char outside[64];
    struct Case {
        const char* what;
        std::function<void(Pair&)> damage;
    };
    // In the first case b → c names a → b as its twin, while a → b still names b → a. In the last
    // case the final face leads back to the first, so a walk without a limit would never end.
    const Case cases[] = {
        {"one-sided twin",
         [](Pair& p) { p.mesh->findEdge(p.b, p.c).record->twin = p.mesh->findEdge(p.a, p.b).record; }},
        {"count", [](Pair& p) { p.mesh->impl().edgeCount++; }},
        {"face outside the pools",
         [](Pair& p) {
             p.mesh->findEdge(p.a, p.b).record->face = reinterpret_cast<TopoMeshFaceRecord*>(outside);
         }},
        {"edge pointing into a vertex slot",
         [](Pair& p) {
             // The pointer leads into the mesh's own storage but to the wrong kind of record, so
             // knowing that an address belongs to the mesh is not enough.
             p.mesh->findEdge(p.a, p.b).record->next = reinterpret_cast<TopoMeshEdgeRecord*>(p.c.record);
         }},
        {"vertex edge from elsewhere", [](Pair& p) { p.a.record->edge = p.mesh->findEdge(p.b, p.c).record; }},
        {"misaligned edge",
         [](Pair& p) {
             // Points 8 bytes into a real edge record, so the address is in the right storage but
             // not at the start of a record.
             p.mesh->findEdge(p.a, p.b).record->prev = reinterpret_cast<TopoMeshEdgeRecord*>(
                 reinterpret_cast<char*>(p.mesh->findEdge(p.b, p.c).record) + 8);
         }},
        {"list cycle", [](Pair& p) { p.mesh->impl().lastFace->nextFace = p.mesh->impl().firstFace; }},
    };
    for (const Case& c : cases) {
        Pair p;
        c.damage(p);
        std::string why;
        EXPECT_FALSE(p.mesh->checkTopology(&why)) << c.what;
        // Besides failing, the check has to give a reason, since the other tests print that text.
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(TopoMeshTest, RandomEditsKeepTheMeshSound) {
    vn::Reference<TopoMesh> m(new TopoMesh);
    std::mt19937 gen(48);
    std::uniform_real_distribution<double> coord(-10, 10);
    auto vertex = [&] { return m->addVertex({coord(gen), coord(gen), coord(gen)}); };
    m->addTriangle(vertex(), vertex(), vertex());
    int done[7] = {};
    for (int step = 0; step < 10000; ++step) {
        // The lists are gathered anew for each step because the previous edit may have removed
        // faces or edges.
        std::vector<TopoMeshFace> fs = faces(*m);
        std::vector<TopoMeshEdge> es = edges(*m);
        int op = int(gen() % 7);
        // Growing is the only operation that needs no existing face or edge. The others would take
        // a remainder by zero on an empty list.
        if (fs.empty()) op = 0;
        // Keeps the mesh small, so each check stays cheap.
        if (fs.size() > 120 && (op == 0 || op == 1 || op == 5)) op = 6;
        bool changed = false;
        switch (op) {
            case 0: {  // grow on a boundary edge, or start afresh
                std::vector<TopoMeshEdge> open;
                for (TopoMeshEdge e : es)
                    if (!e.getTwin()) open.push_back(e);
                if (open.empty()) {
                    m->addTriangle(vertex(), vertex(), vertex());
                } else {
                    TopoMeshEdge e = open[gen() % open.size()];
                    // The new triangle uses the open edge in the opposite direction, so the two
                    // become twins: an open a → b gets a b → a.
                    m->addTriangle(e.getEndVertex(), e.getVertex(), vertex());
                }
                changed = true;
                break;
            }
            case 1:
                m->insertVertex(fs[gen() % fs.size()], {coord(gen), coord(gen), coord(gen)});
                changed = true;
                break;
            // Two of the seven numbers lead to a flip, so flips come up twice as often. Their
            // successes are still counted separately.
            case 2:
            case 3:
                changed = m->flipEdge(es[gen() % es.size()]);
                break;
            case 4:
                changed = m->removeEdge(es[gen() % es.size()]);
                break;
            case 5: {
                TopoMeshFace f = fs[gen() % fs.size()];
                std::vector<TopoMeshVertex> c = corners(f);
                std::size_t i = gen() % c.size(), j = gen() % c.size();
                changed = bool(m->splitFace(f, c[i], c[j]));
                // Two different corners must always split, even neighbouring ones, where one of
                // the pieces has only two edges. The vertices are compared, not the positions i
                // and j, because a ring may pass the same vertex more than once.
                EXPECT_EQ(changed, c[i] != c[j]);
                break;
            }
            default:
                // Deletion waits until there are more than 40 faces, so it cannot drain the mesh
                // and leave the other operations with little to work on.
                if (fs.size() > 40) {
                    m->deleteFace(fs[gen() % fs.size()]);
                    changed = true;
                }
        }
        done[op] += changed;
        std::string why;
        // Checking after each step makes the message name the first edit that broke the mesh.
        ASSERT_TRUE(m->checkTopology(&why)) << "step " << step << " op " << op << ": " << why;
    }
    // Guards against a run that passes because some operation was almost always refused. Each
    // number must have changed the mesh more than 50 times.
    for (int op = 0; op < 7; ++op) EXPECT_GT(done[op], 50) << "op " << op;
}

TEST(TopoMeshTest, ClearedSmallBlockMeshBuildsAgain) {
    // Blocks of 4 KiB hold about 70 edges: the fans below span several.
    TopoMesh m(4096);
    // The second and third rounds build on a cleared mesh, and must reach the same counts as the
    // first.
    for (int round = 0; round < 3; ++round) {
        TopoMeshFace f =
            m.addTriangle(m.addVertex({0, 0, 0}), m.addVertex({100, 0, 0}), m.addVertex({0, 100, 0}));
        // Each insertion goes into a face touching the vertex inserted just before. It adds one
        // vertex and two faces net, so 200 of them turn 3 vertices and 1 face into 203 and 401.
        // The edges grow by 6 each time, to 1203.
        for (int i = 1; i <= 200; ++i) f = m.insertVertex(f, {0.1 * i, 0.1 * i, 0}).getEdge().getFace();
        EXPECT_EQ(m.getNumVertices(), 203);
        EXPECT_EQ(m.getNumFaces(), 401);
        expectValid(m);
        m.clear();
        EXPECT_EQ(m.getNumVertices(), 0);
        EXPECT_EQ(m.getNumEdges(), 0);
        EXPECT_FALSE(m.getFirstFace());
        // An empty mesh must pass the check too, with its counts and lists reset together.
        expectValid(m);
    }
}
