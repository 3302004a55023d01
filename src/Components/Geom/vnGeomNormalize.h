#pragma once

// Scaling arrays of three-float vectors to unit length on the worker pool, and
// the chunk split every parallel mesh operation uses.

namespace vnGeom {

// Chunk c of C over n elements covers [c·q + min(c, r), (c+1)·q + min(c+1, r))
// with q = n / C and r = n % C: sizes differ by at most one, longer ones first.
void meshChunkRange(int n, int chunk, int numChunks, int& begin, int& end);

// Normalises count float triples in place on the installed pool. A vector
// whose squared length is at most 1e-24 (or not a number) becomes (0, 0, 1).
// The squared length is summed in float, in double when that overflows.
void meshNormalizeNormals(float* vectors, int count);

}  // namespace vnGeom
