// The least-squares point of a set of planes, through a thin SVD.
#include <cstddef>
#include <vector>

#include <gmm/gmm.h>

#include "ExternalLibraries/Corvel/base/src/plane.h"

// gmm's own SVD wrapper hands LAPACK a fixed workspace that is too small
// from 37 rows on (LAPACK then stops the process), so dgesvd is called
// directly with a workspace query. Trailing arguments: hidden Fortran
// string lengths.
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
                        double* work, const int* lwork, int* info, std::size_t jobu_len,
                        std::size_t jobvt_len);

namespace corvel {

vec_t<3, double> least_squares_point(const std::vector<plane_t>& planes, double threshold,
                                     double* singular_product) {
    CORVEL_ASSERT(!planes.empty());
    const int k = static_cast<int>(planes.size());

    vec_t<3, double> c;
    for (const plane_t& p : planes) c += p.point;
    c /= static_cast<double>(k);

    gmm::dense_matrix<double> A(k, 3);
    std::vector<double> b(k);
    for (int i = 0; i < k; ++i) {
        const vec_t<3, double>& n = planes[i].normal;
        for (int j = 0; j < 3; ++j) A(i, j) = n[j];
        b[i] = dot(n, planes[i].point - c);
    }

    // Thin SVD A = U diag(sigma) Vt; both factors reduced.
    const int r = k < 3 ? k : 3;
    const int three = 3;
    gmm::dense_matrix<double> U(k, r), Vt(r, 3);
    std::vector<double> sigma(r);
    int info = 0;
    int lwork = -1;
    double query = 0;
    dgesvd_("S", "S", &k, &three, &A(0, 0), &k, sigma.data(), &U(0, 0), &k, &Vt(0, 0), &r, &query, &lwork,
            &info, 1, 1);
    CORVEL_ASSERT(info == 0);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    dgesvd_("S", "S", &k, &three, &A(0, 0), &k, sigma.data(), &U(0, 0), &k, &Vt(0, 0), &r, work.data(),
            &lwork, &info, 1, 1);
    CORVEL_ASSERT(info == 0);

    if (singular_product) {
        double product = 1;
        for (double s : sigma) product *= s;
        *singular_product = product;
    }

    std::vector<double> y(r), z(3);
    gmm::mult(gmm::transposed(U), b, y);
    for (int i = 0; i < r; ++i) y[i] *= sigma[i] >= threshold ? 1 / sigma[i] : 0;
    gmm::mult(gmm::transposed(Vt), y, z);
    return c + vec_t<3, double>(z[0], z[1], z[2]);
}

}  // namespace corvel
