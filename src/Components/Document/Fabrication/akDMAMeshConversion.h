#pragma once

// Conversions between the document's triangle meshes and the fabrication
// library's half-edge meshes, the three repairs the fabrication model uses
// (manifold conversion, level-set shrink-wrap, clean-up), and the repair of
// an imported model. Every conversion makes a new mesh; only
// repairImportedMesh changes the mesh it is given.

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "Base/vnReference.h"
#include "Document/Fabrication/akDMDFabMesh.h"

namespace vnGeom {
class CompactMesh;
}

namespace akDMA {

class FabPipeline;
using HalfEdgeMesh = akDMD::FabMesh::PreparedMesh;

// Vertices in order, widened to double; triangles in order, less those with
// a repeated vertex (and those OpenMesh refuses); normals and uvs when the
// mesh has them.
boost::shared_ptr<HalfEdgeMesh> toOpenMesh(const vnGeom::CompactMesh* mesh);
// Vertices in handle order, narrowed to float; one triangle per face from
// its halfedge cycle; normals and uvs when present; triangle strips.
vn::Reference<vnGeom::CompactMesh> toCompactMesh(const HalfEdgeMesh& mesh);
// \throw the fabrication library's errors (a soup that stays non-manifold).
boost::shared_ptr<HalfEdgeMesh> toManifoldMesh(const HalfEdgeMesh& mesh, double weldTolerance,
                                               double crackTolerance);
// \throw the level set's data errors.
boost::shared_ptr<HalfEdgeMesh> shrinkwrapMesh(const HalfEdgeMesh& mesh, double offset = 0.5);
// \throw the clean-up's errors (a mesh that stays open).
boost::shared_ptr<HalfEdgeMesh> cleanMesh(const HalfEdgeMesh& mesh);
// Manifold conversion then clean-up; the result replaces the mesh's content.
// False, the mesh untouched, when any step throws.
bool repairImportedMesh(vnGeom::CompactMesh* mesh);
// Repairs entry 0 of the input mesh and stores it again in a committed
// record; nothing, and no record, when the repair fails.
void repairInputMesh(FabPipeline* controller);

// A half-edge mesh and the immutable document mesh it was converted from:
// the creation of the fabrication objects keeps it on the controller, and
// the first preparation of that same mesh takes it instead of converting it
// again.
struct KeptConversion {
    vn::Reference<vnGeom::CompactMesh> source;
    boost::weak_ptr<HalfEdgeMesh> mesh;
};

// Whether toOpenMesh gives the same result for both: equal vertices,
// triangles, normals and uvs, bit for bit.
bool sameConversionInput(const vnGeom::CompactMesh& a, const vnGeom::CompactMesh& b);

}  // namespace akDMA
