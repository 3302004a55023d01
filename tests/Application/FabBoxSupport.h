#pragma once

// A closed box mesh from the origin to a corner, and a fabrication pipeline
// made from it in the current document, for the fabrication tool's tests.

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Geom/vnGeomMesh.h"

namespace fabbox_test {

// A closed box from the origin to (x, y, z).
inline vn::Reference<vnGeom::CompactMesh> boxMesh(double x, double y, double z) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8));
    const double size[3] = {x, y, z};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) mesh->getVertices()[3 * i + k] = float(((i >> k) & 1) * size[k]);
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    mesh->setNumTriangles(12);
    for (int t = 0; t < 12; ++t)
        mesh->getTriangles()[t] = vnGeom::MeshTriangle(faces[t][0], faces[t][1], faces[t][2]);
    return mesh;
}

// The pipeline of a 4 x 2 x 3 box in the current document, running on its
// own; null when it could not be made.
inline akDMA::FabPipeline* createBoxPipeline(akUI::Application& app) {
    vn::Reference<vnGeom::CompactMesh> mesh = boxMesh(4, 2, 3);
    akUI::Context context(&app, akUI::Context::Transacted);
    akDMA::FabPipeline* pipeline = akDMA::createFabObjects(mesh);
    if (pipeline) pipeline->setAutoRun(true);
    return pipeline;
}

}  // namespace fabbox_test
