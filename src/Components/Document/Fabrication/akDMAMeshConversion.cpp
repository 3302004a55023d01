#include "Document/Fabrication/akDMAMeshConversion.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAHeapKept.h"
#include "Document/Fabrication/akDMAMeshBodies.h"
#include "Document/Model/akDMDMesh.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshCharacteristics.h"
#include "Geom/vnGeomMeshIntersect.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomTriangle.h"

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

namespace {

boost::shared_ptr<HalfEdgeMesh> manifoldOf(corvel::NonManifoldMesh& soup) {
    boost::shared_ptr<HalfEdgeMesh> out(new HalfEdgeMesh);
    soup.manifoldify(false);
    soup.to_mesh(*out, false);
    return out;
}

}  // namespace

boost::shared_ptr<HalfEdgeMesh> toManifoldMesh(const HalfEdgeMesh& mesh, double weldTolerance,
                                               double crackTolerance) {
    corvel::NonManifoldMesh soup(mesh, weldTolerance, crackTolerance);
    return manifoldOf(soup);
}

boost::shared_ptr<HalfEdgeMesh> shrinkwrapMesh(const HalfEdgeMesh& mesh, double offset) {
    boost::shared_ptr<HalfEdgeMesh> out(new HalfEdgeMesh(mesh));
    corvel::rebuild_mesh(*out, offset, 0.0, DBL_MAX, false);
    return out;
}

namespace {

void cleanInPlace(HalfEdgeMesh& mesh) { corvel::prepare_mesh(mesh, 1e-6, 179.0, 1e-5, 1e-4); }

}  // namespace

boost::shared_ptr<HalfEdgeMesh> cleanMesh(const HalfEdgeMesh& mesh) {
    boost::shared_ptr<HalfEdgeMesh> out(new HalfEdgeMesh(mesh));
    cleanInPlace(*out);
    return out;
}

namespace {

// Each triangle side as a directed edge (from, to), sorted; empty when a
// corner repeats or lies outside the vertices.
std::vector<std::uint64_t> directedEdges(const vnGeom::CompactMesh& mesh) {
    const int n = mesh.getNumVertices();
    const int* corners = mesh.getTriangleIndices();
    const std::size_t count = 3 * std::size_t(std::max(mesh.getNumTriangles(), 0));
    std::vector<std::uint64_t> edges(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int a = corners[i], b = corners[i % 3 == 2 ? i - 2 : i + 1];
        if (a < 0 || b < 0 || a >= n || b >= n || a == b) return {};
        edges[i] = std::uint64_t(std::uint32_t(a)) << 32 | std::uint32_t(b);
    }
    std::sort(edges.begin(), edges.end());
    return edges;
}

// Every side met exactly once the other way, and no side twice the same way.
bool closedAndConsistent(const vnGeom::CompactMesh& mesh) {
    const std::vector<std::uint64_t> edges = directedEdges(mesh);
    if (edges.empty() || std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
    return std::all_of(edges.begin(), edges.end(), [&](std::uint64_t e) {
        return std::binary_search(edges.begin(), edges.end(), e << 32 | e >> 32);
    });
}

double signedVolume(const vnGeom::CompactMesh& mesh) {
    const float* p = mesh.getVertices();
    const int* corners = mesh.getTriangleIndices();
    double six = 0;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        const float* a = p + 3 * std::size_t(corners[3 * t]);
        const float* b = p + 3 * std::size_t(corners[3 * t + 1]);
        const float* c = p + 3 * std::size_t(corners[3 * t + 2]);
        six += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
               double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return six / 6;
}

}  // namespace

namespace {

// Closed, consistently oriented, one fan at each corner, a positive volume
// and no two triangles crossing: a surface the slicer can take.
bool uncrossedSurface(vnGeom::CompactMesh& mesh) {
    if (!closedAndConsistent(mesh) || !(signedVolume(mesh) > 0)) return false;
    vnGeom::MeshCharacteristics facts(&mesh);
    return facts.isManifold() && facts.hasNoSelfIntersections();
}

}  // namespace

bool needsNoRepair(vnGeom::CompactMesh& mesh) {
    return uncrossedSurface(mesh) && !findBodyFaults(mesh, true).any();
}

namespace {

// A model flat along an axis stays flat: the repair's offsets move its
// corners off its plane by rounding, and its size is told as it was made.
void keepFlat(const vnGeom::CompactMesh& model, vnGeom::CompactMesh& repaired) {
    const int n = model.getNumVertices();
    const float* p = model.getVertices();
    if (n <= 0 || !p) return;
    float* q = repaired.getVertices();
    for (int a = 0; a < 3; ++a) {
        bool flat = true;
        for (int v = 1; v < n && flat; ++v) flat = p[3 * v + a] == p[a];
        if (flat)
            for (int v = 0; v < repaired.getNumVertices(); ++v) q[3 * v + a] = p[a];
    }
}

// The repair's refusal in the user's words: the names of the steps that
// refused ("prepare_mesh: ", "NonManifoldMesh: ") say nothing to a user.
std::string withoutStepNames(std::string text) {
    for (;;) {
        const std::size_t colon = text.find(": ");
        if (colon == std::string::npos || colon == 0) return text;
        const std::string step = text.substr(0, colon);
        const bool name =
            step.find(' ') == std::string::npos &&
            (step.find('_') != std::string::npos ||
             std::any_of(step.begin() + 1, step.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
        if (!name) return text;
        text.erase(0, colon + 2);
    }
}

}  // namespace

bool repairImportedMesh(vnGeom::CompactMesh* mesh, bool* mended, std::string* why) {
    if (mended) *mended = false;
    if (why) why->clear();
    // What needs nothing keeps its shape: the clean-up remeshes and offsets
    // whatever it is given, thin teeth and long triangles alike.
    const bool clean = uncrossedSurface(*mesh);
    // Bodies that touch face to face or lie in each other's material are
    // first made the solid they stand for: most are clean then, their
    // corners kept where they are.
    vn::Reference<vnGeom::CompactMesh> joined;
    if (findBodyFaults(*mesh, clean).any()) {
        joined = new vnGeom::CompactMesh;
        *joined = *mesh;
        (void)joinBodies(*joined, clean);
        if (uncrossedSurface(*joined)) {
            // Uncrossed now, its bodies inside others can be told.
            (void)dropNestedBodies(*joined);
            mesh->swap(*joined);
            if (mended) *mended = true;
            return true;
        }
        // Still crossed: the repair below welds its soup again, and is
        // given the bodies as they touch, not kept apart.
        *joined = *mesh;
        (void)joinBodies(*joined, clean, false);
    } else if (clean) {
        return true;
    }
    const HeapKept heap;
    // A large model takes a while in each step: the progress sink hears of
    // each one as it starts.
    const auto step = [](long k) { corvel::report_progress("repairing", "step", k, 4); };
    try {
        boost::shared_ptr<HalfEdgeMesh> h;
        {
            step(0);
            // A closed mesh gives its soup straight from the triangles, as
            // its half-edge form would; any other goes through that form.
            const vnGeom::CompactMesh& source = joined ? *joined : *mesh;
            corvel::NonManifoldMesh soup;
            if (!corvel::NonManifoldMesh::of_closed_triangles(source.getVertices(), source.getNumVertices(),
                                                              source.getTriangleIndices(),
                                                              source.getNumTriangles(), soup))
                soup = corvel::NonManifoldMesh(*toOpenMesh(&source), 1e-8, 1e-4);
            step(1);
            h = manifoldOf(soup);
        }
        // The manifold mesh is ours alone: cleaned where it is, not copied.
        step(2);
        cleanInPlace(*h);
        step(3);
        vn::Reference<vnGeom::CompactMesh> repaired = toCompactMesh(*h);
        // What the repair leaves crosses nowhere: a body it left inside
        // another's material goes now.
        (void)dropNestedBodies(*repaired);
        keepFlat(*mesh, *repaired);
        // Last, so a failure anywhere before leaves the mesh as it was.
        mesh->swap(*repaired);
        if (mended) *mended = true;
        return true;
    } catch (const corvel::data_error& e) {
        if (why) *why = withoutStepNames(e.what());
        // The self-intersection removal's refusal of a surface left open.
        if (why && *why == "Intersections will only work on closed meshes.")
            *why =
                std::string(
                    "its surface stays open where its pieces meet: bodies that meet along an edge, ") +
                "at a corner or on part of a face cannot all be made one solid; join them face to face or " +
                "move them apart";
        return false;
    } catch (const std::bad_alloc&) {
        if (why) *why = "the repair needs more memory than there is";
        return false;
    } catch (...) {
        if (why) *why = "the repair failed";
        return false;
    }
}

namespace {

// The tree over the triangles toOpenMesh adds a face for, in its order,
// each from the corner the face's halfedge ends at as mesh_triangles reads
// it: read from the mesh itself, without a walk over the half-edge mesh or
// a list of the triangles. Counts them in faces.
struct TriangleSource {
    const float* vertices;
    const vnGeom::MeshTriangle* triangles;
    const int* kept;  // the triangles taken, when not all of them

    static corvel::triangle_t<3> at(const void* context, std::size_t i) {
        const TriangleSource& s = *static_cast<const TriangleSource*>(context);
        const int* c = s.triangles[s.kept ? std::size_t(s.kept[i]) : i].v;
        auto corner = [&](int v) {
            const float* p = s.vertices + 3 * std::size_t(v);
            return corvel::vec_t<3, double>(p[0], p[1], p[2]);
        };
        return corvel::triangle_t<3>(corner(c[0]), corner(c[1]), corner(c[2]));
    }
};

std::unique_ptr<akDMD::FabMesh::Tree> meshTree(const vnGeom::CompactMesh& mesh, std::size_t& faces) {
    const int n = mesh.getNumVertices();
    const vnGeom::MeshTriangle* triangles = mesh.getTriangles();
    const std::size_t count = std::size_t(std::max(mesh.getNumTriangles(), 0));
    std::vector<int> kept;
    bool skipped = false;
    for (std::size_t t = 0; t < count; ++t) {
        const int* c = triangles[t].v;
        const bool skip = c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= n || c[1] >= n || c[2] >= n ||
                          c[0] == c[1] || c[1] == c[2] || c[0] == c[2];
        if (skip && !skipped) {
            skipped = true;
            kept.reserve(count);
            for (std::size_t u = 0; u < t; ++u) kept.push_back(int(u));
        } else if (!skip && skipped) {
            kept.push_back(int(t));
        }
    }
    faces = skipped ? kept.size() : count;
    const TriangleSource source{mesh.getVertices(), triangles, skipped ? kept.data() : nullptr};
    std::unique_ptr<akDMD::FabMesh::Tree> tree(
        new akDMD::FabMesh::Tree(std::vector<corvel::triangle_t<3>>()));
    tree->init(faces, &TriangleSource::at, &source);
    return tree;
}

// The half-edge conversion and the tree, side by side on the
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
                tree = meshTree(mMesh, faces);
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
    std::unique_ptr<akDMD::FabMesh::Tree> tree;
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
    // OpenMesh refused a face: the tree follows the half-edge mesh's faces.
    if (alg.faces != half->n_faces()) alg.tree.reset(new akDMD::FabMesh::Tree(corvel::mesh_triangles(*half)));
    return {half, std::move(alg.tree)};
}

}  // namespace

ConvertedMesh convertWithTree(const vnGeom::CompactMesh& mesh, boost::shared_ptr<HalfEdgeMesh> half) {
    return convertOn(*vnUtil::getThreadPool(), mesh, std::move(half));
}

struct ConversionAhead::Work {
    // The half-edge form on one thread, the tree over the source's
    // triangles on another: neither waits for the other.
    boost::shared_ptr<HalfEdgeMesh> half;
    std::exception_ptr failure;
    std::thread thread;
    std::unique_ptr<akDMD::FabMesh::Tree> tree;
    std::size_t faces = 0;
    std::exception_ptr treeFailure;
    std::thread treeThread;
    bool taken = false;

    void join() {
        if (thread.joinable()) thread.join();
        if (treeThread.joinable()) treeThread.join();
    }
};

ConversionAhead::ConversionAhead(const vn::Reference<vnGeom::CompactMesh>& mesh)
    : mSource(mesh), mWork(new Work) {
    Work* work = mWork.get();
    const vnGeom::CompactMesh* source = mSource.get();
    // Kept off the thread pool: the recorded one serves the caller's thread.
    work->thread = std::thread([work, source] {
        try {
            work->half = toOpenMesh(source);
        } catch (...) {
            work->failure = std::current_exception();
        }
    });
    try {
        work->treeThread = std::thread([work, source] {
            try {
                work->tree = meshTree(*source, work->faces);
            } catch (...) {
                work->treeFailure = std::current_exception();
            }
        });
    } catch (...) {
        work->join();
        throw;
    }
}

ConversionAhead::~ConversionAhead() { mWork->join(); }

const akDMD::FabMesh::Tree* ConversionAhead::tree() {
    if (mWork->treeThread.joinable()) mWork->treeThread.join();
    return mWork->taken || mWork->treeFailure ? nullptr : mWork->tree.get();
}

ConvertedMesh ConversionAhead::take() {
    mWork->join();
    mWork->taken = true;
    if (mWork->failure) std::rethrow_exception(std::exchange(mWork->failure, nullptr));
    if (mWork->treeFailure) std::rethrow_exception(std::exchange(mWork->treeFailure, nullptr));
    boost::shared_ptr<HalfEdgeMesh> half = std::move(mWork->half);
    // OpenMesh refused a face: the tree follows the half-edge mesh's faces.
    if (mWork->faces != half->n_faces())
        mWork->tree.reset(new akDMD::FabMesh::Tree(corvel::mesh_triangles(*half)));
    return {half, std::move(mWork->tree)};
}

namespace {

// The tree walked against itself: pairs of nodes whose boxes meet, down to
// pairs of leaves, each tested as the self-intersection search tests its
// candidates. The top of the walk is cut into jobs for the thread pool.
class CrossingWalk : public vnUtil::ThreadedChunkAlg {
public:
    using Tree = akDMD::FabMesh::Tree;
    using Box = corvel::abb_fbox_t<3>;

    CrossingWalk(const vnGeom::CompactMesh& mesh, const Tree& tree)
        : mTree(tree), mTriangles(mesh.getTriangles()), mVertices(mesh.getVertices()) {
        if (!tree.nonleaves.empty()) split({true, 0, {}, 0, {}}, 0);
        numChunks = std::int32_t(mJobs.size());
    }

    void runChunk(int chunk, int, int) override {
        const Job& job = mJobs[std::size_t(chunk)];
        if (job.self)
            self(job.a);
        else
            cross(job.a, job.boxA, job.b, job.boxB);
    }

    bool crossed() const { return mCrossed.load(std::memory_order_relaxed); }

private:
    struct Job {
        bool self;
        corvel::abb_ref_t a;
        Box boxA;
        corvel::abb_ref_t b;
        Box boxB;
    };

    static bool meet(const Box& a, const Box& b) {
        for (int i = 0; i < 3; ++i)
            if (!(a.min[i] <= b.max[i] && b.min[i] <= a.max[i])) return false;
        return true;
    }

    static float extent(const Box& a) {
        float e = 0;
        for (int i = 0; i < 3; ++i) e = std::max(e, a.max[i] - a.min[i]);
        return e;
    }

    static bool leaf(corvel::abb_ref_t ref) { return (ref & corvel::abb_leaf_ref) != 0; }

    // The walk's first levels as jobs: about 2^(2 * kDepth) of them at most.
    static constexpr int kDepth = 5;

    void split(const Job& job, int depth) {
        if (depth >= kDepth || leaf(job.a) || (!job.self && leaf(job.b))) {
            mJobs.push_back(job);
            return;
        }
        const auto& node = mTree.nonleaves[job.a];
        if (job.self) {
            split({true, node.child[0], {}, 0, {}}, depth + 1);
            split({true, node.child[1], {}, 0, {}}, depth + 1);
            if (meet(node.box[0], node.box[1]))
                split({false, node.child[0], node.box[0], node.child[1], node.box[1]}, depth + 1);
            return;
        }
        const auto& other = mTree.nonleaves[job.b];
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q)
                if (meet(node.box[p], other.box[q]))
                    split({false, node.child[p], node.box[p], other.child[q], other.box[q]}, depth + 1);
    }

    void self(corvel::abb_ref_t ref) {
        if (leaf(ref) || crossed()) return;
        const auto& node = mTree.nonleaves[ref];
        self(node.child[0]);
        self(node.child[1]);
        if (meet(node.box[0], node.box[1])) cross(node.child[0], node.box[0], node.child[1], node.box[1]);
    }

    void cross(corvel::abb_ref_t a, const Box& boxA, corvel::abb_ref_t b, const Box& boxB) {
        if (leaf(a) && leaf(b)) {
            test(mTree.leaves[a & ~corvel::abb_leaf_ref].index,
                 mTree.leaves[b & ~corvel::abb_leaf_ref].index);
            return;
        }
        if (crossed()) return;
        // Split the larger side.
        if (leaf(a) || (!leaf(b) && extent(boxB) > extent(boxA))) {
            const auto& node = mTree.nonleaves[b];
            for (int side = 0; side < 2; ++side)
                if (meet(boxA, node.box[side])) cross(a, boxA, node.child[side], node.box[side]);
        } else {
            const auto& node = mTree.nonleaves[a];
            for (int side = 0; side < 2; ++side)
                if (meet(node.box[side], boxB)) cross(node.child[side], node.box[side], b, boxB);
        }
    }

    // The full search's own test of a candidate pair.
    void test(int i, int j) {
        const vnGeom::MeshTriangle& ti = mTriangles[i];
        const vnGeom::MeshTriangle& tj = mTriangles[j];
        vnGeom::BoundingBox bi, bj;
        vnGeom::meshTriBoundingBox(mVertices, ti, bi);
        vnGeom::meshTriBoundingBox(mVertices, tj, bj);
        if (!bi.intersects(bj)) return;
        vnLinear::Point from, to;
        if (vnGeom::meshTrianglesCross(mVertices, ti, tj, from, to))
            mCrossed.store(true, std::memory_order_relaxed);
    }

    const Tree& mTree;
    const vnGeom::MeshTriangle* mTriangles;
    const float* mVertices;
    std::vector<Job> mJobs;
    std::atomic<bool> mCrossed{false};
};

}  // namespace

bool treeShowsNoCrossings(const vnGeom::CompactMesh& mesh, const akDMD::FabMesh::Tree& tree) {
    const int n = mesh.getNumTriangles();
    if (n < 0 || tree.leaves.size() != std::size_t(n)) return false;
    // The leaves must be the mesh's triangles by index, as meshTree
    // makes them when it skips none.
    const int vertices = mesh.getNumVertices();
    const vnGeom::MeshTriangle* triangles = mesh.getTriangles();
    for (int t = 0; t < n; ++t) {
        const int* c = triangles[t].v;
        for (int k = 0; k < 3; ++k)
            if (c[k] < 0 || c[k] >= vertices) return false;
    }
    for (const auto& leaf : tree.leaves)
        if (leaf.index < 0 || leaf.index >= n) return false;
    if (n < 2) return true;
    CrossingWalk walk(mesh, tree);
    vnUtil::getThreadPool()->runChunks(walk);
    return !walk.crossed();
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
    bool mended = false;
    if (!repairImportedMesh(copy.get(), &mended) || !mended) return;
    akDMD::TypedMod<akDMD::Mesh> m(input);
    input->setMesh(0, copy);
    m.commit();
}

}  // namespace akDMA
