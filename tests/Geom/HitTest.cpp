/*
 * Checks how a point is expressed as weights on a triangle and turned back into a point, and how a
 * 2D polyline collects points, parameters and bounds. A hit stores a triangle index and weights,
 * so reading its point needs the same vertex and triangle arrays that set it.
 */
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshHit.h"

#include <gtest/gtest.h>

using vnGeom::MeshHit;
using vnGeom::Polyline2d;
using vnLinear::Point;
using vnLinear::Point2;

// With this triangle the weights are 1-x-y, x and y, so (2, 0) outside it gives -1, 2, 0. The
// third point lies 5e-13 off corner b and must come out as exactly 0, 1, 0, hence the comparison
// without tolerance.
TEST(MeshHit, BarycentricWeights) {
    const Point a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        Point p;
        double w[3];
        bool exact;
    } cases[] = {
        {Point(1.0 / 3, 1.0 / 3, 0), {1.0 / 3, 1.0 / 3, 1.0 / 3}, false},
        {Point(2, 0, 0), {-1, 2, 0}, false},
        {Point(1 + 5e-13, -5e-13, 0), {0, 1, 0}, true},
        {Point(0, 1, 0), {0, 0, 1}, true},
    };
    for (const Case& k : cases) {
        double w[3];
        EXPECT_TRUE(vnGeom::barycentricWeights(w, a, b, c, k.p));
        for (int i = 0; i < 3; ++i) {
            if (k.exact) {
                EXPECT_EQ(w[i], k.w[i]) << k.p.x << " " << i;
            } else {
                EXPECT_NEAR(w[i], k.w[i], 1e-12) << k.p.x << " " << i;
            }
        }
    }
    // Starts from nonzero values to show that a triangle without area writes zeros as well as
    // returning false.
    double w[3] = {5, 5, 5};
    EXPECT_FALSE(vnGeom::barycentricWeights(w, a, a, c, Point(0.1, 0.1, 0)));
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
}

TEST(MeshHit, RoundTripThroughAMesh) {
    vnGeom::CompactMesh mesh;
    // Vertex 0 lies far away and belongs to triangle 0 alone, so mixing up the triangles would
    // shift the result. In triangle 1 the point (0.5, 0.5) has weights 0.5, 0.25 and 0.25.
    mesh.setVertices(4, std::vector<float>{9, 9, 9, 0, 0, 0, 2, 0, 0, 0, 2, 0}.data());
    mesh.setTriangles(2, std::vector<vnGeom::MeshTriangle>{{0, 1, 2}, {1, 2, 3}}.data());
    MeshHit hit;
    EXPECT_FALSE(hit.isValid());
    EXPECT_TRUE(hit.setFromPoint(1, mesh.getVertices(), mesh.getTriangles(), Point(0.5, 0.5, 0)));
    EXPECT_TRUE(hit.isValid());
    EXPECT_EQ(hit.triangle, 1);
    Point p = hit.getPoint(mesh.getVertices(), mesh.getTriangles());
    EXPECT_NEAR(p.x, 0.5, 1e-12);
    EXPECT_NEAR(p.y, 0.5, 1e-12);
    EXPECT_NEAR(p.z, 0, 1e-12);
    MeshHit corner;
    corner.w2 = 1;
    EXPECT_TRUE(corner.isValid());

    vn::list<vnGeom::MeshPlacement> placements;
    vnGeom::addMeshPlacement(placements, &mesh);
    ASSERT_EQ(placements.size(), 1);
    EXPECT_EQ(placements.front().mesh, &mesh);
    EXPECT_TRUE(placements.front().transform.isEqual(vnLinear::AffineMatrixf::Identity, 1e-6f));
}

TEST(Polyline2d, AddPointRefusesRepeatsButMayClose) {
    vn::Reference<Polyline2d> line(new Polyline2d);
    EXPECT_TRUE(line->getBounds().isUnset());
    // The third point repeats the second and is dropped. The last equals the first and is accepted
    // as a closing point, leaving four points with parameters 0 to 3.
    for (Point2 p : {Point2(0, 0), Point2(1, 0), Point2(1, 0), Point2(1, 1), Point2(0, 0)}) line->addPoint(p);
    ASSERT_EQ(line->getNumPoints(), 4);
    const double expected[4][3] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}, {0, 0, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(line->getPoint(i).x, expected[i][0]);
        EXPECT_EQ(line->getPoint(i).y, expected[i][1]);
        EXPECT_EQ(line->getPoint(i).t, expected[i][2]);
    }
    Polyline2d open;
    // The last point is nowhere near its predecessor (1, 1) but within 5e-13 of the earlier (1,
    // 0), so it is refused too.
    for (Point2 p : {Point2(0, 0), Point2(1, 0), Point2(1, 1), Point2(1, 5e-13)}) open.addPoint(p);
    EXPECT_EQ(open.getNumPoints(), 3);
    EXPECT_EQ(open.getBounds().max.y, 1);
    open.addPoint(Point2(-2, 4));
    EXPECT_EQ(open.getBounds().min.x, -2);
    EXPECT_EQ(open.getBounds().max.y, 4);

    Polyline2d single;
    // One point must set both ends of the bounds, with no trace of the origin.
    single.addPoint(Point2(3, 4));
    EXPECT_EQ(single.getBounds().min.x, 3);
    EXPECT_EQ(single.getBounds().max.y, 4);
}

TEST(Polyline2d, FromPointsAndParameters) {
    vn::vector<Point2> points{Point2(0, 0), Point2(2, 1)};
    // One parameter more than there are points; the surplus 9 is ignored.
    vn::vector<double> parameters{0.5, 7, 9};
    Polyline2d line(points, parameters);
    EXPECT_EQ(line.getNumPoints(), 2);
    EXPECT_EQ(line.getPoint(1).t, 7);
    line.setParametersToIndices();
    EXPECT_EQ(line.getPoint(0).t, 0);
    EXPECT_EQ(line.getPoint(1).t, 1);
}
