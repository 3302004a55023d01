// The two pipelines that ready an imported mesh for slicing: the clean-up
// and self-intersection removal of every import, and the rebuild as an
// outer hull through a sparse level set.
#pragma once

#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

// Fills holes, orients outward, drops components below min_volume_fraction
// of the volume, removes degenerate geometry and self-intersections (with a
// small outward offset by offset_fraction of the box diagonal around an
// isotropic remeshing). Works in place.
// \throw nonclosed_error when a hole stays open after filling, or when the
// result is not closed; data_error from the steps.
void prepare_mesh(MyMesh& mesh, double min_volume_fraction, double max_angle, double collapse_fraction,
                  double offset_fraction);

// Band cells a rebuild may predict before it refuses the mesh. A rebuild
// without remeshing peaks near 0.18 kB per predicted cell (4.9e6 cells:
// 0.88 GB); 6e7 cells stay within about 11 GB, which leaves room on a
// machine of 24 GB. A remesh keeps a half-edge mesh between the passes and
// was measured near 1.1 kB per cell (6.4e6 cells: 7.0 GB): it keeps 1.3e7.
inline constexpr double kMaxRebuildCells = 6e7;
inline constexpr double kMaxRemeshedRebuildCells = 1.3e7;

// Replaces the mesh by a closed outer hull about sqrt(3) * 1.0001 grid
// spacings outside it (spacing offset_distance / 2, clamped to the two
// bounds), optionally remeshed.
// \throw data_error before any work when the surface area predicts more
// band cells than kMaxRebuildCells (kMaxRemeshedRebuildCells with remesh); data_error from the level-set checks.
void rebuild_mesh(MyMesh& mesh, double offset_distance, double min_spacing, double max_spacing, bool remesh);

}  // namespace corvel
