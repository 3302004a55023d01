#pragma once

// Small meshes and items for the scene and hit tests, and a camera looking
// straight down at the z = 0 plane.

#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"

namespace scenetest {

// A rectangle at height z, counter-clockwise seen from above, uvs 0..1.
inline vn::Reference<vnGeom::CompactMesh> rectangle(float x0, float y0, float x1, float y1, float z) {
    const float corners[] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4, corners, normals, uvs));
    const vnGeom::MeshTriangle both[] = {{0, 1, 2}, {0, 2, 3}};
    mesh->setTriangles(2, both);
    return mesh;
}

// A box; without a bottom when open.
inline vn::Reference<vnGeom::CompactMesh> box(const float (&lo)[3], const float (&hi)[3], bool open = false) {
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i)
        corners.insert(corners.end(),
                       {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    std::vector<vnGeom::MeshTriangle> faces = {
        {4, 5, 7}, {4, 7, 6},  // top
        {0, 1, 5}, {0, 5, 4}, {1, 3, 7}, {1, 7, 5}, {3, 2, 6}, {3, 6, 7}, {2, 0, 4}, {2, 4, 6},
    };
    if (!open) faces.insert(faces.end(), {{0, 2, 3}, {0, 3, 1}});
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8, corners.data()));
    mesh->setTriangles(int(faces.size()), faces.data());
    return mesh;
}

// A segment from a to b.
inline vn::Reference<vnGeom::CompactMesh> segment(const float (&a)[3], const float (&b)[3]) {
    const float corners[] = {a[0], a[1], a[2], b[0], b[1], b[2]};
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(2, corners));
    mesh->setNumLines(1);
    mesh->getLines()[0] = vnGeom::MeshLine(0, 1);
    return mesh;
}

// A solid model item of the colour: layer 0, item property 0, not drawn separately.
inline vn::Reference<akGR::DrawItem> modelItem(const vn::Reference<akGR::Scene>& scene,
                                               const vn::Reference<vnGeom::CompactMesh>& mesh,
                                               const vnUtil::Color& color = {1, 0, 0, 1}, int id = 1) {
    vn::Reference<akGR::DrawItem> item = akGR::DrawItem::create(scene, id, nullptr);
    item->setGeometry(vn::Reference<akGR::Geometry>(new akGR::CompactMeshGeometry(mesh)));
    item->color = color;
    item->drawnSeparately = false;
    return item;
}

// Orthographic, from z = 20 straight down, a window of 2 × half around the
// origin over a size × size viewport.
inline vnGeom::Camera topCamera(int size, double half) {
    vnGeom::Camera camera;
    vnGeom::Camera::Viewport viewport;
    viewport.setSize(size, size);
    camera.setViewport(viewport);
    vnGeom::Camera::Frustum frustum;
    frustum.setOrthographic(true);
    frustum.setWindow({-half, -half}, {half, half});
    frustum.setNearFar(1, 100, false);
    camera.setFrustum(frustum);
    camera.lookAt({0, 0, 0}, {0, 0, 20}, vnLinear::UnitVector(0, 1, 0));
    return camera;
}

}  // namespace scenetest
