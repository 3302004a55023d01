#include "Document/Fabrication/akDMAMeshConversion.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Model/akDMDMesh.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomMeshWeld.h"

#include "Base/vnThreadedAlg.h"

namespace akDMA {

boost::shared_ptr<HalfEdgeMesh> toOpenMesh(const vnGeom::CompactMesh* mesh) {
    boost::shared_ptr<HalfEdgeMesh> out(new HalfEdgeMesh);
    const int n = mesh->getNumVertices();
    const float* v = mesh->getVertices();
    // A closed triangle mesh has 3F/2 edges; growing the element arrays
    // one by one costs more than the conversion itself.
    const std::size_t faces = std::size_t(std::max(mesh->getNumTriangles(), 0));
    out->reserve(std::size_t(n), faces * 3 / 2 + 1, faces);
    std::vector<HalfEdgeMesh::VertexHandle> handles;
    handles.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        handles.push_back(out->add_vertex(HalfEdgeMesh::Point(v[3 * i], v[3 * i + 1], v[3 * i + 2])));
    const vnGeom::MeshTriangle* triangles = mesh->getTriangles();
    for (int t = 0; t < mesh->getNumTriangles(); ++t) {
        const int* c = triangles[t].v;
        // An index outside the vertices cannot be a corner either.
        if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= n || c[1] >= n || c[2] >= n) continue;
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        out->add_face(handles[std::size_t(c[0])], handles[std::size_t(c[1])], handles[std::size_t(c[2])]);
    }
    if (const float* normals = mesh->getNormals()) {
        out->request_vertex_normals();
        for (int i = 0; i < n; ++i)
            out->set_normal(handles[std::size_t(i)],
                            HalfEdgeMesh::Normal(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]));
    }
    if (const float* uvs = mesh->getUVs()) {
        out->request_vertex_texcoords2D();
        for (int i = 0; i < n; ++i)
            out->set_texcoord2D(handles[std::size_t(i)],
                                HalfEdgeMesh::TexCoord2D(uvs[2 * i], uvs[2 * i + 1]));
    }
    return out;
}

vn::Reference<vnGeom::CompactMesh> toCompactMesh(const HalfEdgeMesh& mesh) {
    const int n = int(mesh.n_vertices());
    vn::Reference<vnGeom::CompactMesh> out(new vnGeom::CompactMesh(n));
    float* v = out->getVertices();
    // Handle index to position in handle order (equal unless elements were
    // deleted without garbage collection).
    std::vector<int> index(mesh.n_vertices(), -1);
    int at = 0;
    for (HalfEdgeMesh::VertexHandle vh : mesh.vertices()) {
        index[std::size_t(vh.idx())] = at;
        const HalfEdgeMesh::Point& p = mesh.point(vh);
        v[3 * at] = float(p[0]);
        v[3 * at + 1] = float(p[1]);
        v[3 * at + 2] = float(p[2]);
        ++at;
    }
    out->setNumTriangles(int(mesh.n_faces()));
    int* corners = out->getTriangleIndices();
    int written = 0;
    for (HalfEdgeMesh::FaceHandle fh : mesh.faces()) {
        const HalfEdgeMesh::HalfedgeHandle start = mesh.halfedge_handle(fh);
        HalfEdgeMesh::HalfedgeHandle h = start;
        for (int k = 0; k < 3 && h.is_valid(); ++k) {
            corners[written++] = index[std::size_t(mesh.to_vertex_handle(h).idx())];
            h = mesh.next_halfedge_handle(h);
            if (h == start) break;
        }
    }
    if (mesh.has_vertex_normals()) {
        out->addArray(vnGeom::meshNormalsName(), 3);
        float* normals = out->getNormals();
        for (HalfEdgeMesh::VertexHandle vh : mesh.vertices()) {
            const HalfEdgeMesh::Normal& nv = mesh.normal(vh);
            const int i = index[std::size_t(vh.idx())];
            for (int k = 0; k < 3; ++k) normals[3 * i + k] = float(nv[k]);
        }
    }
    if (mesh.has_vertex_texcoords2D()) {
        out->addArray(vnGeom::meshUVsName(), 2);
        float* uvs = out->getUVs();
        for (HalfEdgeMesh::VertexHandle vh : mesh.vertices()) {
            const HalfEdgeMesh::TexCoord2D& t = mesh.texcoord2D(vh);
            const int i = index[std::size_t(vh.idx())];
            uvs[2 * i] = float(t[0]);
            uvs[2 * i + 1] = float(t[1]);
        }
    }
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(*out, adjacency);
    vnGeom::MeshTriStrip strips(out.get(), &adjacency);
    strips.run(128, false);
    return out;
}

boost::shared_ptr<HalfEdgeMesh> toManifoldMesh(const HalfEdgeMesh& mesh, double weldTolerance,
                                               double crackTolerance) {
    boost::shared_ptr<HalfEdgeMesh> out(new HalfEdgeMesh);
    corvel::NonManifoldMesh soup;
    {
        const HalfEdgeMesh copy(mesh);
        soup = corvel::NonManifoldMesh(copy, weldTolerance, crackTolerance);
    }
    soup.manifoldify(false);
    soup.to_mesh(*out, false);
    return out;
}

boost::shared_ptr<HalfEdgeMesh> shrinkwrapMesh(const HalfEdgeMesh& mesh, double offset) {
    boost::shared_ptr<HalfEdgeMesh> out(new HalfEdgeMesh(mesh));
    corvel::rebuild_mesh(*out, offset, 0.0, DBL_MAX, false);
    return out;
}

boost::shared_ptr<HalfEdgeMesh> cleanMesh(const HalfEdgeMesh& mesh) {
    boost::shared_ptr<HalfEdgeMesh> out(new HalfEdgeMesh(mesh));
    corvel::prepare_mesh(*out, 1e-6, 179.0, 1e-5, 1e-4);
    return out;
}

bool repairImportedMesh(vnGeom::CompactMesh* mesh) {
    try {
        boost::shared_ptr<HalfEdgeMesh> h = toOpenMesh(mesh);
        h = toManifoldMesh(*h, 1e-8, 1e-4);
        h = cleanMesh(*h);
        vn::Reference<vnGeom::CompactMesh> repaired = toCompactMesh(*h);
        // Last, so a failure anywhere before leaves the mesh as it was.
        mesh->swap(*repaired);
        return true;
    } catch (...) {
        return false;
    }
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

KeptConversion::KeptConversion(const vn::Reference<vnGeom::CompactMesh>& s,
                               const boost::shared_ptr<HalfEdgeMesh>& m,
                               std::unique_ptr<akDMD::FabMesh::Tree> t)
    : source(s), mesh(m), tree(std::move(t)) {}

KeptConversion::~KeptConversion() = default;

namespace {

ConvertedMesh convertOn(vnUtil::ThreadPool& pool, const vnGeom::CompactMesh& mesh,
                        boost::shared_ptr<HalfEdgeMesh> half) {
    ConvertAlg alg(mesh, !half);
    pool.runChunks(alg);
    alg.rethrow();
    if (!half) half = alg.half;
    if (alg.faces != half->n_faces()) alg.triangles = corvel::mesh_triangles(*half);
    std::unique_ptr<akDMD::FabMesh::Tree> tree(new akDMD::FabMesh::Tree(alg.triangles));
    return {half, std::move(tree)};
}

}  // namespace

ConvertedMesh convertWithTree(const vnGeom::CompactMesh& mesh, boost::shared_ptr<HalfEdgeMesh> half) {
    return convertOn(*vnUtil::getThreadPool(), mesh, std::move(half));
}

struct ConversionAhead::Work {
    ConvertedMesh result;
    std::exception_ptr failure;
    std::thread thread;
};

ConversionAhead::ConversionAhead(const vn::Reference<vnGeom::CompactMesh>& mesh)
    : mSource(mesh), mWork(new Work) {
    Work* work = mWork.get();
    const vnGeom::CompactMesh* source = mSource.get();
    work->thread = std::thread([work, source] {
        try {
            // The inline pool: the recorded one serves the caller's thread.
            vnUtil::SimpleThreadPool inline_;
            work->result = convertOn(inline_, *source, {});
        } catch (...) {
            work->failure = std::current_exception();
        }
    });
}

ConversionAhead::~ConversionAhead() {
    if (mWork->thread.joinable()) mWork->thread.join();
}

ConvertedMesh ConversionAhead::take() {
    if (mWork->thread.joinable()) mWork->thread.join();
    if (mWork->failure) std::rethrow_exception(std::exchange(mWork->failure, nullptr));
    return std::move(mWork->result);
}

bool sameConversionInput(const vnGeom::CompactMesh& a, const vnGeom::CompactMesh& b) {
    const std::size_t n = std::size_t(std::max(a.getNumVertices(), 0));
    const std::size_t t = std::size_t(std::max(a.getNumTriangles(), 0));
    auto same = [](const void* x, const void* y, std::size_t bytes) {
        return x == y || (x && y && std::memcmp(x, y, bytes) == 0) || bytes == 0;
    };
    return a.getNumVertices() == b.getNumVertices() && a.getNumTriangles() == b.getNumTriangles() &&
           !a.getNormals() == !b.getNormals() && !a.getUVs() == !b.getUVs() &&
           same(a.getVertices(), b.getVertices(), 3 * n * sizeof(float)) &&
           same(a.getTriangleIndices(), b.getTriangleIndices(), 3 * t * sizeof(int)) &&
           same(a.getNormals(), b.getNormals(), a.getNormals() ? 3 * n * sizeof(float) : 0) &&
           same(a.getUVs(), b.getUVs(), a.getUVs() ? 2 * n * sizeof(float) : 0);
}

void repairInputMesh(FabPipeline* controller) {
    akDMD::Mesh* input = controller ? controller->getInputMesh() : nullptr;
    if (!input || input->numMeshes() == 0) return;
    // The held mesh is immutable: the repair works on a copy, stored anew.
    vn::Reference<vnGeom::CompactMesh> copy(new vnGeom::CompactMesh);
    *copy = *input->getMesh(0);
    if (!repairImportedMesh(copy.get())) return;
    akDMD::TypedMod<akDMD::Mesh> m(input);
    input->setMesh(0, copy);
    m.commit();
}

}  // namespace akDMA
