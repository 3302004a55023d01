// The least-squares point of a set of planes.
#include <gtest/gtest.h>

#include <random>

#include "ExternalLibraries/Corvel/base/src/plane.h"
#include "expect_near.h"

using namespace corvel;

namespace {

using v3 = vec_t<3, double>;

// k planes through p with random normals of random length; each plane's
// stored point is moved within the plane.
std::vector<plane_t> planes_through(const v3& p, int k, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<plane_t> planes;
    for (int i = 0; i < k; ++i) {
        const v3 n(u(rng), u(rng), u(rng));
        const v3 r(u(rng), u(rng), u(rng));
        const v3 along = r - n * (dot(n, r) / dot(n, n));
        planes.emplace_back(p + 3.0 * along, 2.0 * n);
    }
    return planes;
}

}  // namespace

TEST(LeastSquaresPoint, ThreeIndependentPlanes) {
    const std::vector<plane_t> axes = {plane_t(v3(1, 7, 7), v3(1, 0, 0)), plane_t(v3(-4, 2, 0), v3(0, 1, 0)),
                                       plane_t(v3(9, -9, 3), v3(0, 0, 1))};
    double product = 0;
    const v3 x = least_squares_point(axes, 1e-10, &product);
    expect_near(x, v3(1, 2, 3));
    EXPECT_NEAR(product, 1, 1e-12);

    // Planes through one stored point give that point exactly.
    const std::vector<plane_t> same = {plane_t(v3(1, 2, 3), v3(1, 1, 0)), plane_t(v3(1, 2, 3), v3(0, 2, 1)),
                                       plane_t(v3(1, 2, 3), v3(3, 0, 1))};
    EXPECT_EQ(least_squares_point(same, 1e-10), v3(1, 2, 3));
}

TEST(LeastSquaresPoint, OnePlaneGivesItsPoint) {
    double product = 0;
    EXPECT_EQ(least_squares_point({plane_t(v3(4, -5, 6), v3(0, 3, 4))}, 1e-10, &product), v3(4, -5, 6));
    EXPECT_NEAR(product, 5, 1e-12);  // the single singular value is |normal|
}

TEST(LeastSquaresPoint, ManyPlanesThroughOnePoint) {
    // 37 and more rows once made LAPACK stop the process.
    for (int k : {2, 3, 36, 37, 40, 500}) {
        const v3 x = least_squares_point(planes_through(v3(1, 2, 3), k, k), 1e-10);
        if (k == 2) {
            // Two planes leave the direction along their common line free.
            continue;
        }
        SCOPED_TRACE(k);
        expect_near(x, v3(1, 2, 3));
    }
}

TEST(LeastSquaresPoint, UninformedDirectionsStayAtTheMean) {
    // Two parallel planes z = 0 and z = 2: the answer is midway in z and at
    // the mean of the stored points along the planes.
    const std::vector<plane_t> planes = {plane_t(v3(0, 0, 0), v3(0, 0, 1)),
                                         plane_t(v3(4, 2, 2), v3(0, 0, -1))};
    double product = 0;
    const v3 x = least_squares_point(planes, 1e-10, &product);
    expect_near(x, v3(2, 1, 1));
    EXPECT_NEAR(product, 0, 1e-12);

    // A threshold above every singular value leaves the mean of the points.
    const v3 mean = least_squares_point(planes_through(v3(1, 2, 3), 5, 9), 1e6);
    v3 expected;
    for (const plane_t& p : planes_through(v3(1, 2, 3), 5, 9)) expected += p.point / 5.0;
    expect_near(mean, expected);
}

TEST(LeastSquaresPoint, NoPlanesIsAnError) { EXPECT_THROW(least_squares_point({}, 1e-10), data_error); }
