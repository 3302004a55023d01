#pragma once

// A model written as several closed bodies (an assembly in one file, a
// block model a cube a cell) stands for the solid they make together: where
// two bodies touch face to face the faces they touch by are inside that
// solid, and a body lying in material and facing out as that material does
// adds nothing to it. A shell facing in is a hollow, as always.

namespace vnGeom {
class CompactMesh;
}

namespace akDMA {

struct BodyFaults {
    // Pairs of faces (flat patches of triangles) where two bodies touch:
    // the same area of one plane, facing opposite ways.
    int touching = 0;
    // Closed bodies that add nothing to the solid: a body facing out inside
    // material, or a hollow inside a hollow's material.
    int nested = 0;
    // Corners where bodies meet along an edge or at a corner alone.
    int pinched = 0;
    bool any() const { return touching > 0 || nested > 0 || pinched > 0; }
};

// What keeps mesh from standing for its solid as it is; the mesh is not
// changed. Bodies inside others are looked for only when the caller knows
// that no two triangles cross (uncrossed): a body that crosses another is
// the self-intersection removal's to join. Linear in the mesh, but for the
// winding tests of bodies whose boxes hold one another.
BodyFaults findBodyFaults(const vnGeom::CompactMesh& mesh, bool uncrossed);

// Makes mesh the solid its bodies make: the faces where bodies touch and the
// bodies that add nothing go, its corners are welded where they lie at the
// same place, and corners no triangle uses go; bodies that meet along an edge
// or at a corner alone are kept apart there (separate), each with its own
// copy of the corners it meets by. The mesh is kept as it is when nothing is
// found, or when nothing would be left (a flat sheet of two sides).
BodyFaults joinBodies(vnGeom::CompactMesh& mesh, bool uncrossed, bool separate = true);

// Of a surface known closed and uncrossed, drops the bodies that add nothing
// to the solid, as joinBodies does; how many went.
int dropNestedBodies(vnGeom::CompactMesh& mesh);

}  // namespace akDMA
