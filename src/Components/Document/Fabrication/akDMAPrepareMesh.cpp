#include "Document/Fabrication/akDMAPrepareMesh.h"

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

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

#include "Base/vnThreadedAlg.h"

namespace akDMA {

double shrinkwrapOffset(const vnGeom::CompactMesh& mesh) {
    const vnLinear::Box3 box = mesh.getVertexBounds();
    if (box.isUnset()) return 0;
    const vnLinear::Vector d = box.size();
    return 0.01 * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

namespace {

// The triangles toOpenMesh adds a face for, in its order, each from the
// corner the face's halfedge ends at as mesh_triangles reads it: the tree's
// input without a walk over the half-edge mesh. Counts them in faces.
std::vector<corvel::triangle_t<3>> meshTriangles(const vnGeom::CompactMesh& mesh, std::size_t& faces) {
    std::vector<corvel::triangle_t<3>> out;
    out.reserve(std::size_t(std::max(mesh.getNumTriangles(), 0)));
    const int n = mesh.getNumVertices();
    const float* v = mesh.getVertices();
    auto at = [&](int i) {
        const float* p = v + 3 * std::size_t(i);
        return corvel::vec_t<3, double>(p[0], p[1], p[2]);
    };
    const vnGeom::MeshTriangle* triangles = mesh.getTriangles();
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        const int* c = triangles[t].v;
        if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= n || c[1] >= n || c[2] >= n) continue;
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        out.emplace_back(at(c[0]), at(c[1]), at(c[2]));
    }
    faces = out.size();
    return out;
}

// The half-edge conversion and the tree's triangles, side by side on the
// pool when it has threads.
class ConvertAlg : public vnUtil::ThreadedChunkAlg {
public:
    ConvertAlg(const vnGeom::CompactMesh& mesh, bool convert) : mMesh(mesh), mConvert(convert) {
        numChunks = 2;
    }

    void runChunk(int chunk, int, int) override {
        try {
            if (chunk == 0) {
                if (mConvert) half = toOpenMesh(&mMesh);
            } else {
                triangles = meshTriangles(mMesh, faces);
            }
        } catch (...) {
            failure[chunk] = std::current_exception();
        }
    }

    void rethrow() const {
        for (const std::exception_ptr& e : failure)
            if (e) std::rethrow_exception(e);
    }

    boost::shared_ptr<HalfEdgeMesh> half;
    std::vector<corvel::triangle_t<3>> triangles;
    std::size_t faces = 0;
    std::exception_ptr failure[2];

private:
    const vnGeom::CompactMesh& mMesh;
    bool mConvert;
};

}  // namespace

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
    // its conversion is already made.
    boost::shared_ptr<HalfEdgeMesh> half;
    if (const std::shared_ptr<KeptConversion> kept = controller->takeConversion())
        if (kept->source.get() == input->getMesh(0) && sameConversionInput(*kept->source, *working))
            half = kept->mesh.lock();
    ConvertAlg alg(*working, !half);
    vnUtil::getThreadPool()->runChunks(alg);
    alg.rethrow();
    if (!half) half = alg.half;
    // A face OpenMesh refused shifts the faces against the triangles: then
    // the tree reads the half-edge mesh.
    if (alg.faces != half->n_faces()) alg.triangles = corvel::mesh_triangles(*half);
    std::unique_ptr<akDMD::FabMesh::Tree> tree(new akDMD::FabMesh::Tree(alg.triangles));
    alg.triangles = {};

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
