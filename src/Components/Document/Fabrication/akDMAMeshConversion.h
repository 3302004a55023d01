#pragma once

// Conversions between the document's triangle meshes and the fabrication
// library's half-edge meshes, the three repairs the fabrication model uses
// (manifold conversion, level-set shrink-wrap, clean-up), and the repair of
// an imported model. Every conversion makes a new mesh; only
// repairImportedMesh changes the mesh it is given.

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <memory>
#include <string>
#include <utility>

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
// Whether a repair has nothing to mend in mesh: every triangle side is met
// once each way by another triangle (a closed, consistently oriented
// surface), the triangles around each vertex make one fan, the surface
// encloses a positive volume, no two triangles cross (the mesh library's
// check) and its bodies are the solid they make (none touches another face
// to face, none adds nothing inside another's material; akDMAMeshBodies.h).
// Takes the time of those checks, whatever the triangles' shapes.
bool needsNoRepair(vnGeom::CompactMesh& mesh);
// Bodies that touch or nest are joined first (joinBodies), and what is clean
// then is taken so; else manifold conversion then clean-up, and a body the
// clean-up leaves inside another's material goes. A model flat along an axis
// stays flat along it. The result replaces the mesh's content.
// A mesh that needsNoRepair is taken as it is (mended, when given, is then
// set false; true when the content was replaced). False, the mesh
// untouched, when any step throws; why, when given, then says why in plain
// words (the repair's own reason, without the names of its steps; a
// generic one for a failure that is not the repair's refusal).
bool repairImportedMesh(vnGeom::CompactMesh* mesh, bool* mended = nullptr, std::string* why = nullptr);
// Repairs entry 0 of the input mesh and stores it again in a committed
// record; nothing, and no record, when the repair fails or has nothing to
// mend.
void repairInputMesh(FabPipeline* controller);

// A half-edge mesh, its box tree and the immutable document mesh both were
// made from: the creation of the fabrication objects keeps them on the
// controller, and the first preparation of that same mesh takes them
// instead of making them again.
struct KeptConversion {
    KeptConversion(const vn::Reference<vnGeom::CompactMesh>& source,
                   const boost::shared_ptr<HalfEdgeMesh>& mesh, std::unique_ptr<akDMD::FabMesh::Tree> tree);
    ~KeptConversion();

    vn::Reference<vnGeom::CompactMesh> source;
    boost::weak_ptr<HalfEdgeMesh> mesh;
    std::unique_ptr<akDMD::FabMesh::Tree> tree;
};

// toOpenMesh(mesh), unless half is given, and the box tree over the faces of
// the half-edge mesh as corvel::mesh_triangles reads them, made side by side
// on the thread pool: the tree is read from the triangle list, and from the
// half-edge mesh only when OpenMesh refused a face.
using ConvertedMesh = std::pair<boost::shared_ptr<HalfEdgeMesh>, std::unique_ptr<akDMD::FabMesh::Tree>>;
ConvertedMesh convertWithTree(const vnGeom::CompactMesh& mesh, boost::shared_ptr<HalfEdgeMesh> half = {});

// convertWithTree of a mesh on threads of its own (the conversion on one,
// the tree on another), started at construction and kept off the thread
// pool, so the caller can use the pool meanwhile (the checks of an imported
// model, before createFabObjects takes it). The mesh must not change before
// take() or the destruction, which wait.
class ConversionAhead {
public:
    explicit ConversionAhead(const vn::Reference<vnGeom::CompactMesh>& mesh);
    ~ConversionAhead();
    ConversionAhead(const ConversionAhead&) = delete;
    ConversionAhead& operator=(const ConversionAhead&) = delete;

    const vnGeom::CompactMesh* source() const { return mSource.get(); }
    // The result, once; rethrows what the conversion threw.
    ConvertedMesh take();
    // Waits for the tree over the source's triangles (not for the half-edge
    // form) and lends it; null when it failed or was taken. take() gives it
    // unless OpenMesh refused a face.
    const akDMD::FabMesh::Tree* tree();

private:
    vn::Reference<vnGeom::CompactMesh> mSource;
    struct Work;
    std::unique_ptr<Work> mWork;
};

// True only when no two triangles of mesh cross as the self-intersection
// search of the mesh checks tests them, found by walking tree against itself
// instead of building that search's octree: every pair the search tests has
// meeting boxes, and the walk tests every such pair the same way. False when
// a pair crosses or touches (the search then names the triangles) and when
// the tree is not one leaf per triangle of mesh, in mesh order.
bool treeShowsNoCrossings(const vnGeom::CompactMesh& mesh, const akDMD::FabMesh::Tree& tree);

// Whether toOpenMesh gives the same result for both: equal vertices,
// triangles, normals and uvs, bit for bit.
bool sameConversionInput(const vnGeom::CompactMesh& a, const vnGeom::CompactMesh& b);

}  // namespace akDMA
