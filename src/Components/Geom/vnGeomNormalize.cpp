/*
 * Scales packed float triples to unit length on the thread pool. meshNormalizeNormals wraps the
 * array in one job, and each chunk takes its own slice from meshChunkRange, so workers write
 * disjoint triples and need no lock.
 */
#include "Geom/vnGeomNormalize.h"

#include "Base/vnLinear.h"
#include "Base/vnThreadedAlg.h"

#include <algorithm>
#include <cmath>

namespace vnGeom {

void meshChunkRange(int n, int chunk, int numChunks, int& begin, int& end) {
    const int q = n / numChunks, r = n % numChunks;
    // For n = 10 and 4 chunks, q = 2 and r = 2 give [0,3), [3,6), [6,8), [8,10). The end formula
    // is the next chunk's begin, so no element is skipped or shared.
    begin = chunk * q + std::min(chunk, r);
    end = (chunk + 1) * q + std::min(chunk + 1, r);
}

namespace {

class MeshNormalize final : public vnUtil::ThreadedAlg {
public:
    MeshNormalize(float* v, int n) : vectors(v), count(n) {}

    void threadFunc(int chunk, int numChunks) override {
        int begin, end;
        meshChunkRange(count, chunk, numChunks, begin, end);
        for (float* p = vectors + 3 * begin; p != vectors + 3 * end; p += 3) {
            double lengthSquared = double((p[0] * p[0] + p[1] * p[1]) + p[2] * p[2]);
            // A float sum that overflows would scale a finite vector to zero.
            if (std::isinf(lengthSquared))
                lengthSquared = (double(p[0]) * p[0] + double(p[1]) * p[1]) + double(p[2]) * p[2];
            // A NaN sum fails this comparison and takes the fallback.
            if (lengthSquared > vnLinear::kLengthSquaredTolerance) {
                const float f = float(1.0 / std::sqrt(lengthSquared));
                p[0] *= f;
                p[1] *= f;
                p[2] *= f;
            } else {
                p[0] = 0;
                p[1] = 0;
                p[2] = 1;
            }
        }
    }

private:
    float* vectors;
    int count;
};

}  // namespace

void meshNormalizeNormals(float* vectors, int count) {
    if (!vectors || count <= 0) return;
    MeshNormalize alg(vectors, count);
    vnUtil::getThreadPool()->run(alg);
}

}  // namespace vnGeom
