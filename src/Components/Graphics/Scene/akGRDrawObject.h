#pragma once

// The render engine's draw object over one draw item, as the consolidated
// world hands it to the draw cache.

#include "Base/vnLinearMatrix.h"
#include "Render/Engine/vnRenDrawObject.h"

namespace akGR {

class DrawItem;

class DrawObject : public vnRen::DrawObject {
public:
    // The item must outlive the object and have a compact-mesh geometry.
    explicit DrawObject(DrawItem* drawn) : item(drawn) {}
    ~DrawObject() override;

    const char* getName() const override;
    // Made once by the material factory; a null answer is asked for again.
    vnRen::ShadingAlg* getShadingAlg() override;
    void getMeshes(vn::vector<const vnGeom::CompactMesh*>& meshes) const override;
    // Untransformed; empty (minimum above maximum) for a mesh without vertices.
    void getBoundingBox(float box[6]) const override;
    void getCenter(float center[3]) const override;
    bool isFlipped() const override { return false; }
    bool isOpposite() const override { return false; }
    bool isToggleShadeVisible() const override { return true; }
    bool isDiagnosticShadeVisible() const override { return false; }
    bool isWireframeVisible() const override { return false; }
    bool isActive() const override { return false; }
    bool isMesh() const override { return true; }
    bool isOpaque() const override { return true; }
    bool isShadowCasting() const override { return true; }
    const vnRen::PerObjTexture* getPerObjTexture() const override { return nullptr; }
    bool isFlatShaded() const override { return false; }
    void getMatrix(vnLinear::Matrix4f& out) const override;
    void getTransform(vnLinear::AffineMatrix& out) const override;
    double getTransformDeterminant() const override;
    bool hasUVs() const override;
    bool canPrepareChordalUVs() const override { return false; }
    bool canPrepareUVTangents() const override { return false; }
    bool hasTextureUVs() const override { return hasUVs(); }
    bool prepareChordalUVs() override { return true; }
    bool prepareUVTangents() override { return true; }
    bool prepareDisplacementAttribs() override { return true; }
    bool prepare1DArrayAttribs() override { return true; }
    bool prepareTriangleNormals() override { return true; }
    int invalidateShadingAlg() override;

    DrawItem* getItem() const { return item; }

    DrawItem* item;
    vnRen::ShadingAlg* shadingAlg = nullptr;
    // Written by the const queries the engine makes.
    mutable float bounds[6] = {0, 0, 0, 0, 0, 0};
    mutable vnLinear::Matrix4f matrix;
};

}  // namespace akGR
