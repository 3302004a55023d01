#include "Document/Fabrication/akDMAPrepareMesh.h"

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
    return 0.01 * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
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
    vnGeom::meshTransform(*working, vnLinear::AffineMatrixf(matrix));

    const akDMD::FabPrepParams* prep = controller->getPrepParams();
    if (prep && prep->shrinkwrap.get()) {
        const double offset = shrinkwrapOffset(*working);
        working = toCompactMesh(*shrinkwrapMesh(*toOpenMesh(working.get()), offset));
    }

    // The mesh the fabrication objects were created with, unchanged since:
    // its conversion and tree are already made.
    boost::shared_ptr<HalfEdgeMesh> half;
    std::unique_ptr<akDMD::FabMesh::Tree> tree;
    if (const std::shared_ptr<KeptConversion> kept = controller->takeConversion())
        if (kept->source.get() == input->getMesh(0) && sameConversionInput(*kept->source, *working))
            if ((half = kept->mesh.lock())) tree = std::move(kept->tree);
    if (!tree) std::tie(half, tree) = convertWithTree(*working, half);

    {
        akDMD::TypedMod<akDMD::FabMesh> m(fab);
        fab->setMesh(half);
        fab->setTree(tree.release());
        m.commit();
    }
    akDMD::TypedMod<akDMD::Mesh> m(prepared);
    m.geometryChanged = true;
    if (prepared->numMeshes() > 0)
        prepared->setMesh(0, working);
    else
        prepared->addMesh(working);
    m.commit();
}

}  // namespace akDMA
