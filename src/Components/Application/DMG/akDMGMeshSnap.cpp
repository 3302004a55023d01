/*
 * Finds the point on a mesh under the cursor and offers it as a snap to a nearby vertex or,
 * failing that, to the face. MeshSnapFactory adds one MeshSnapItem for the attribute; its snap()
 * records what was hit, and getResult() turns that record into a vertex or face result with a
 * matching image. So snap() must have succeeded before getResult() gives anything. Mesh and
 * triangle indices are checked before vertices are read through them.
 */
#include "Application/DMG/akDMGMeshSnap.h"

#include <cmath>
#include <exception>

#include "Application/DMG/akDMGImageAffordance.h"
#include "Base/vnLinearMatrix.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDMesh.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshPick.h"
#include "Support/akCallInfo.h"

namespace akDMG {

namespace {

// Null when the mesh is missing or the triangle names a vertex it lacks.
const vnGeom::MeshTriangle* checkedTriangle(const vnGeom::CompactMesh* mesh, int triangle) {
    if (!mesh || triangle < 0 || triangle >= mesh->getNumTriangles()) return nullptr;
    const vnGeom::MeshTriangle* t = mesh->getTriangles() + triangle;
    // The triangle's vertex indices come from mesh data, so they are checked here once and callers
    // can pass them straight to vertexOf().
    for (int v : t->v)
        if (v < 0 || v >= mesh->getNumVertices()) return nullptr;
    return t;
}

const vnGeom::CompactMesh* meshOf(const akDMD::Mesh* attribute, int index) {
    if (!attribute || index < 0 || index >= attribute->numMeshes()) return nullptr;
    return attribute->getMesh(index);
}

vnLinear::Point vertexOf(const vnGeom::CompactMesh& mesh, int v) {
    // Coordinates are packed three floats to a vertex, so vertex 2 starts at element 6. The index
    // is not checked here.
    const float* p = mesh.getVertices() + 3 * v;
    return vnLinear::Point(p[0], p[1], p[2]);
}

bool isFinite(const vnLinear::Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A call context that throws is treated like one without a camera, so snapping finds nothing
// instead of failing.
akDMD::Camera* documentCamera() {
    try {
        return akSupport::CallInfo::current().get<akDMD::Camera>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

class MeshSnapItem : public SnapItem {
public:
    explicit MeshSnapItem(const akDMD::Mesh* mesh) : SnapItem(2), mMesh(mesh) {}

    bool snap(const vnLinear::Point2& windowPoint, int tolerance) override;
    vn::Reference<SnapResult> getResult() override;
    SelectionItem getSelectionItem() override { return SelectionItem(); }

private:
    const akDMD::Mesh* mMesh;
    // These three hold the last snap, with -1 for none. After a success mMeshIndex is set along
    // with either the vertex or the triangle index, and getResult() chooses the kind of result by
    // which one it is.
    int mMeshIndex = -1;
    int mVertexIndex = -1;
    int mTriangleIndex = -1;
    vnLinear::Point mSnapPoint;
};

bool MeshSnapItem::snap(const vnLinear::Point2& windowPoint, int tolerance) {
    // Reset first, so a failed attempt does not leave the previous hit for getResult(), and the
    // vertex test after the corner loop starts from -1.
    mMeshIndex = mVertexIndex = mTriangleIndex = -1;
    if (!mMesh) return false;
    akDMD::Camera* camera = documentCamera();
    if (!camera) return false;
    const vnGeom::Camera& view = camera->camera();
    vnLinear::ProjMatrix toWindow;
    view.getWorldToWindowMatrix(toWindow);
    // The pick takes the window matrix in single precision; it is converted once here for all the
    // meshes.
    const vnLinear::Matrix4f toWindowF(toWindow);
    const vnLinear::Line ray = rayThroughWindowPoint(windowPoint);
    for (int i = 0; i < mMesh->numMeshes(); ++i) {
        const vnGeom::CompactMesh* mesh = mMesh->getMesh(i);
        if (!mesh) continue;
        vnGeom::MeshHit hit;
        vnGeom::meshClickIntersect(hit, *mesh, toWindowF, int(windowPoint.x), int(windowPoint.y), 1, ray);
        if (!hit.isValid()) continue;
        // Checked before getPoint(), which is handed the same vertex and triangle arrays.
        const vnGeom::MeshTriangle* triangle = checkedTriangle(mesh, hit.triangle);
        if (!triangle) continue;
        const vnLinear::Point at = hit.getPoint(mesh->getVertices(), mesh->getTriangles());
        // Vertices that are not numbers give no point to attach to.
        if (!isFinite(at)) continue;

        for (int v : triangle->v) {
            const vnLinear::Point corner = vertexOf(*mesh, v);
            double distance = 0;
            // Distance is measured in the window, so the pull of a corner does not depend on the
            // zoom. The comparison is strict: with a tolerance of 8 a corner at 7.9 is taken and
            // one at exactly 8 is not. The first corner that passes ends the loop.
            if (view.getWindowDistance(corner, at, distance) && distance < tolerance) {
                mSnapPoint = corner;
                mVertexIndex = v;
                break;
            }
        }
        // No corner was close enough, so the hit point itself becomes the snap.
        if (mVertexIndex < 0) {
            mSnapPoint = at;
            mTriangleIndex = hit.triangle;
        }
        mMeshIndex = i;
        return true;
    }
    return false;
}

vn::Reference<SnapResult> MeshSnapItem::getResult() {
    if (!mMesh || mMeshIndex < 0) return nullptr;
    const char* image = nullptr;
    vn::Reference<SnapResult> result;
    if (mVertexIndex >= 0) {
        // The vertex result reads its point from the mesh by index, whereas the face result has to
        // be given the hit point, which the indices alone do not determine.
        result = new MeshVertexSnapResult(mMesh, mMeshIndex, mVertexIndex);
        image = "DMG/PointSnapResult";
    } else if (mTriangleIndex >= 0) {
        result = new MeshFaceSnapResult(mMesh, mMeshIndex, mTriangleIndex, mSnapPoint);
        image = "DMG/SurfaceSnapResult";
    } else {
        return nullptr;
    }
    result->setDraw(new ImageSnapResultDraw(result, vnString::CString(image)));
    return result;
}

}  // namespace

MeshSnapFactory::~MeshSnapFactory() = default;

void MeshSnapFactory::createSnapItems(SnapItemSet& items) {
    items.insert(vn::Reference<SnapItem>(new MeshSnapItem(mMesh)));
}

MeshVertexSnapResult::MeshVertexSnapResult(const akDMD::Mesh* mesh, int meshIndex, int vertexIndex)
    : mMeshIndex(meshIndex), mVertexIndex(vertexIndex) {
    const vnGeom::CompactMesh* m = meshOf(mesh, meshIndex);
    // With a bad mesh or vertex index the point is left unset.
    if (m && vertexIndex >= 0 && vertexIndex < m->getNumVertices()) setPoint(vertexOf(*m, vertexIndex));
}

MeshVertexSnapResult::~MeshVertexSnapResult() = default;

MeshFaceSnapResult::MeshFaceSnapResult(const akDMD::Mesh* mesh, int meshIndex, int triangleIndex,
                                       const vnLinear::Point& point)
    : mMeshIndex(meshIndex), mTriangleIndex(triangleIndex) {
    // Set before the checks, so the result still has its point when the triangle is unusable and
    // no plane can be made.
    setPoint(point);
    const vnGeom::CompactMesh* m = meshOf(mesh, meshIndex);
    const vnGeom::MeshTriangle* t = checkedTriangle(m, triangleIndex);
    if (!t) return;
    const vnLinear::Point p0 = vertexOf(*m, t->v[0]);
    const vnLinear::Vector e1 = vertexOf(*m, t->v[1]) - p0;
    const vnLinear::Vector e2 = vertexOf(*m, t->v[2]) - p0;
    vnLinear::Plane plane;
    plane.origin = point;
    // The normal follows the order of the triangle's vertices: (0,0,0), (1,0,0), (0,1,0) give
    // (0,0,1), and the reverse order gives the opposite side. The plane's u and v are the plain
    // edges, so their lengths are those of the triangle's sides.
    plane.normal = vnLinear::UnitVector(vnLinear::cross(e1, e2));
    plane.u = e1;
    plane.v = e2;
    setPlane(plane);
}

MeshFaceSnapResult::~MeshFaceSnapResult() = default;

// Mode 0 centres the image on the snapped point.
ImageSnapResultDraw::ImageSnapResultDraw(const vn::Reference<SnapResult>& result,
                                         const vnString::CString& imageName)
    : SnapResultDraw(result), mImage(new ImageAtPoint(imageName, 0)) {}

ImageSnapResultDraw::~ImageSnapResultDraw() = default;

void ImageSnapResultDraw::draw(akGR::DrawEmitter& emitter) {
    // The point is taken from the result at each draw, so the mark follows a point set after this
    // object was made.
    mImage->setPosition(mResult->getPoint());
    mImage->emit(emitter);
}

}  // namespace akDMG
