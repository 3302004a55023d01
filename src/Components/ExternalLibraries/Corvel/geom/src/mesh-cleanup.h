// Small clean-up steps on the half-edge mesh, shared by the preparation
// pipelines and the self-intersection removal. Each works in place, fails on
// no mesh, and passes an empty mesh through unchanged.
#pragma once

#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

// Deletes vertices without any edge; always returns 0.
int remove_isolated_vertices(MyMesh& mesh);

// Deletes every connected component whose |volume| is below min_volume;
// returns how many.
// \throw data_error when a component's volume fails measure_volume's check.
int remove_small_components(MyMesh& mesh, double min_volume);

// Collapses, in halfedge order, every halfedge not longer than max_length
// that OpenMesh allows to collapse; the target vertex stays. Returns the count.
int collapse_tiny_edges(MyMesh& mesh, double max_length);

// Flips edges opposite interior angles above max_angle degrees, pass after
// pass. Returns the flip count, negated when the last allowed pass still
// flipped.
int flip_large_angles(MyMesh& mesh, double max_angle, int max_iterations);

// Deletes back-to-back triangle pairs hanging on a vertex of valence 2.
void remove_fins(MyMesh& mesh);

}  // namespace corvel
