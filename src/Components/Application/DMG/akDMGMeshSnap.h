#pragma once

// Snapping a window point to the meshes of a document object: the factory
// a mesh draw offers, the results on a vertex and on a face, and the
// billboard image that marks a result. Positions are those of the mesh's
// own vertex array, taken as world coordinates. Main thread only.

#include "Application/DMG/akDMGSnapManager.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akDMD {
class Mesh;
}

namespace akDMG {

class ImageAtPoint;

// Offers one item for the mesh attribute: it picks the attribute's meshes
// in order under the window point and snaps to the first vertex of the
// picked triangle that lies within the tolerance on screen, otherwise to
// the picked point on the triangle.
class MeshSnapFactory : public SnapItemFactory {
public:
    explicit MeshSnapFactory(const akDMD::Mesh* mesh) : mMesh(mesh) {}
    ~MeshSnapFactory() override;

    void createSnapItems(SnapItemSet& items) override;

private:
    const akDMD::Mesh* mMesh;
};

// On a vertex: its position, no plane.
class MeshVertexSnapResult : public SnapResult {
public:
    MeshVertexSnapResult(const akDMD::Mesh* mesh, int meshIndex, int vertexIndex);
    ~MeshVertexSnapResult() override;

    int getMeshIndex() const { return mMeshIndex; }
    int getVertexIndex() const { return mVertexIndex; }

private:
    int mMeshIndex;
    int mVertexIndex;
};

// On a face: the point, and the triangle's plane there with its normal
// along e1 × e2 (e1 = p1 − p0, e2 = p2 − p0, the plane's axes).
class MeshFaceSnapResult : public SnapResult {
public:
    MeshFaceSnapResult(const akDMD::Mesh* mesh, int meshIndex, int triangleIndex,
                       const vnLinear::Point& point);
    ~MeshFaceSnapResult() override;

    int getMeshIndex() const { return mMeshIndex; }
    int getTriangleIndex() const { return mTriangleIndex; }

private:
    int mMeshIndex;
    int mTriangleIndex;
};

// The image centred on the result's point, facing the camera.
class ImageSnapResultDraw : public SnapResultDraw {
public:
    ImageSnapResultDraw(const vn::Reference<SnapResult>& result, const vnString::CString& imageName);
    ~ImageSnapResultDraw() override;

    void draw(akGR::DrawEmitter& emitter) override;
    ImageAtPoint* getImage() const { return mImage.get(); }

private:
    vn::Reference<ImageAtPoint> mImage;
};

}  // namespace akDMG
