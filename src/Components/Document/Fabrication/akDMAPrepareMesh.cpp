/*
 * Places a copy of the input mesh by its object's transform, recentred when that lands far from
 * the origin, rebuilds it on request, then stores it beside its half-edge form and tree. The
 * centring and placementShift go through one helper on the same mesh entry and transform, so the
 * shift reported for slice positions equals the one applied to the vertices, though neither
 * records it for the other.
 */
#include "Document/Fabrication/akDMAPrepareMesh.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomTransform.h"

namespace akDMA {

double shrinkwrapOffset(const vnGeom::CompactMesh& mesh) {
    const vnLinear::Box3 box = mesh.getVertexBounds();
    if (box.isUnset()) return 0;
    const vnLinear::Vector d = box.size();
    // A box of 3 x 4 x 12 has a diagonal of 13, so the offset is 0.13.
    return 0.01 * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

namespace {

// The centre of mesh's box under matrix, when it lies far from the origin.
bool farPlacementCentre(const vnGeom::CompactMesh& mesh, const vnLinear::AffineMatrix& matrix,
                        double (&centre)[3]) {
    const int n = mesh.getNumVertices();
    const float* v = mesh.getVertices();
    // centre stays unset here, so callers may read it only after a true result.
    if (n <= 0 || !v) return false;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < n; ++i, v += 3) {
        vnLinear::Point p;
        // Each vertex is transformed, not the corners of the untransformed box: under a rotation
        // those would give a looser box and another centre.
        matrix.transformPoint(p, vnLinear::Point{v[0], v[1], v[2]});
        const double q[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], q[a]);
            hi[a] = std::max(hi[a], q[a]);
        }
    }
    return farFromOrigin(lo, hi, centre);
}

}  // namespace

bool centreFarPlacement(const vnGeom::CompactMesh& mesh, vnLinear::AffineMatrix& matrix) {
    double centre[3];
    if (!farPlacementCentre(mesh, matrix, centre)) return false;
    // Row 3 holds the translation, so the model moves without changing its rotation or scale.
    for (int a = 0; a < 3; ++a) matrix.m[3][a] -= centre[a];
    return true;
}

vnLinear::Vector placementShift(const FabPipeline& controller) {
    const akDMD::Mesh* input = controller.getInputMesh();
    if (!input || input->numMeshes() == 0) return vnLinear::Vector(0, 0, 0);
    vnLinear::AffineMatrix matrix;
    if (const akDMD::Transform* transform = input->object()->findAttribute<akDMD::Transform>())
        matrix = transform->getMatrix();
    double centre[3];
    if (!farPlacementCentre(*input->getMesh(0), matrix, centre)) return vnLinear::Vector(0, 0, 0);
    return vnLinear::Vector(centre[0], centre[1], centre[2]);
}

bool farFromOrigin(const double (&lo)[3], const double (&hi)[3], double (&centre)[3]) {
    double size = 0, distance = 0;
    for (int a = 0; a < 3; ++a) {
        centre[a] = (lo[a] + hi[a]) / 2;
        size = std::max(size, hi[a] - lo[a]);
        distance = std::max(distance, std::abs(centre[a]));
    }
    // Distance is the largest single coordinate of the centre, not its length. A box 2 wide
    // centred at x = 201 is far (201 > 200), at x = 200 it is not; a single point has size 0 and
    // never is.
    return distance > 100 * size && size > 0;
}

void prepareMesh(FabPipeline* controller) {
    akDMD::Mesh* input = controller->getInputMesh();
    akDMD::Mesh* prepared = controller->getPreparedMesh();
    akDMD::FabMesh* fab = controller->getFabMesh();
    if (!input || !prepared || !fab || input->numMeshes() == 0) return;

    vnLinear::AffineMatrix matrix;
    if (const akDMD::Transform* transform = input->object()->findAttribute<akDMD::Transform>())
        matrix = transform->getMatrix();
    vn::Reference<vnGeom::CompactMesh> working(new vnGeom::CompactMesh);
    *working = *input->getMesh(0);
    // Must come before the matrix is narrowed to floats, which near 1e8 are 8 apart.
    centreFarPlacement(*working, matrix);
    vnGeom::meshTransform(*working, vnLinear::AffineMatrixf(matrix));

    const akDMD::FabPrepParams* prep = controller->getPrepParams();
    if (prep && prep->shrinkwrap.get()) {
        // Measured after placement, so a scale in the transform counts.
        const double offset = shrinkwrapOffset(*working);
        working = toCompactMesh(*shrinkwrapMesh(*toOpenMesh(working.get()), offset));
    }

    // The mesh the fabrication objects were created with, unchanged since:
    // its conversion and tree are already made.
    boost::shared_ptr<HalfEdgeMesh> half;
    std::unique_ptr<akDMD::FabMesh::Tree> tree;
    // The kept source is compared with the placed and perhaps rebuilt mesh, so a conversion is
    // reused only if those steps left its input the same. The tree is taken only while its
    // half-edge mesh is still alive.
    if (const std::shared_ptr<KeptConversion> kept = controller->takeConversion())
        if (kept->source.get() == input->getMesh(0) && sameConversionInput(*kept->source, *working))
            if ((half = kept->mesh.lock())) tree = std::move(kept->tree);
    if (!tree) std::tie(half, tree) = convertWithTree(*working, half);

    {
        // Conversion is finished before either object is modified, so a throw there changes
        // neither.
        akDMD::TypedMod<akDMD::FabMesh> m(fab);
        fab->setMesh(half);
        fab->setTree(tree.release());
        m.commit();
    }
    akDMD::TypedMod<akDMD::Mesh> m(prepared);
    m.geometryChanged = true;
    // Entry 0 is replaced on later runs, so preparing again adds no second mesh.
    if (prepared->numMeshes() > 0)
        prepared->setMesh(0, working);
    else
        prepared->addMesh(working);
    m.commit();
}

}  // namespace akDMA
