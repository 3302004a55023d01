// Component-wise closeness of two points, shared by the geometry tests.
#pragma once

#include <gtest/gtest.h>

#include "ExternalLibraries/Corvel/base/src/mat.h"

inline void expect_near(const corvel::vec_t<3, double>& a, const corvel::vec_t<3, double>& b,
                        double tol = 1e-12) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
