/*
 * Answers the render engine's queries about one draw item from the item's mesh and current
 * transform. The shading algorithm is created on first use and owned here until it is invalidated
 * or the object dies. Bounds pass through a shared field: getBoundingBox fills it and getCenter
 * reads it, so the former must run first.
 */
#include "Graphics/Scene/akGRDrawObject.h"

#include <algorithm>

#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRShadingAlg.h"

namespace akGR {

namespace {

// Null for a missing geometry as well as for one of another kind, so callers test the result.
const vnGeom::CompactMesh* meshOf(const DrawItem& item) {
    const auto* geometry = dynamic_cast<const CompactMeshGeometry*>(item.geometry.get());
    return geometry ? geometry->mesh.get() : nullptr;
}

}  // namespace

DrawObject::~DrawObject() {
    delete shadingAlg;
    shadingAlg = nullptr;
}

const char* DrawObject::getName() const { return item->name.c_str(); }

vnRen::ShadingAlg* DrawObject::getShadingAlg() {
    if (!shadingAlg) shadingAlg = createShadingAlg(*item);
    return shadingAlg;
}

void DrawObject::getMeshes(vn::vector<const vnGeom::CompactMesh*>& meshes) const {
    if (const vnGeom::CompactMesh* mesh = meshOf(*item)) meshes.push_back(mesh);
}

void DrawObject::getBoundingBox(float box[6]) const {
    const vnGeom::CompactMesh* mesh = meshOf(*item);
    vnGeom::BoundingBox own;  // empty
    if (mesh && mesh->getNumVertices() > 0) own = mesh->getBoundingBox();
    for (int i = 0; i < 3; ++i) {
        bounds[i] = own.min[i];
        bounds[i + 3] = own.max[i];
    }
    std::copy(bounds, bounds + 6, box);
}

void DrawObject::getCenter(float center[3]) const {
    // Until getBoundingBox has run the bounds are zero and so is the centre; afterwards bounds of
    // 2 and 6 give 4.
    for (int i = 0; i < 3; ++i) center[i] = (bounds[i] + bounds[i + 3]) / 2;
}

void DrawObject::getMatrix(vnLinear::Matrix4f& out) const {
    matrix = vnLinear::Matrix4f(item->getTransform());
    out = matrix;
}

void DrawObject::getTransform(vnLinear::AffineMatrix& out) const { out = item->getTransform(); }

double DrawObject::getTransformDeterminant() const { return item->getTransform().determinant(); }

bool DrawObject::hasUVs() const {
    const vnGeom::CompactMesh* mesh = meshOf(*item);
    return mesh && mesh->findArray(vnString::CString("uvs"));
}

int DrawObject::invalidateShadingAlg() {
    delete shadingAlg;
    // A null pointer makes the next getShadingAlg build a new one; pointers handed out earlier are
    // dead.
    shadingAlg = nullptr;
    return 0;
}

}  // namespace akGR
