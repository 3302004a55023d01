#pragma once

// The objects the render engine draws, the iterator that groups a sorted list
// of them by shading algorithm and data format, and the binding of one named
// mesh array to one vertex attribute of a GL program.

#include "Base/vnList.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace vnGeom {
class CompactMesh;
class MeshAttributes;
}  // namespace vnGeom

namespace vnImage {
class Image;
}

namespace vnLinear {
struct AffineMatrix;
struct Matrix4f;
}  // namespace vnLinear

namespace vnRen {

class ShadingAlg;

// One image per mesh of an object, in mesh order; the images are not owned.
class PerObjTexture {
public:
    int getNumImages() const { return int(images.size()); }
    // Null for an index out of range.
    const vnImage::Image* getImage(int index) const {
        return index < 0 || index >= getNumImages() ? nullptr : images[std::size_t(index)];
    }

    vn::vector<const vnImage::Image*> images;
};

class DrawObject {
public:
    static constexpr int noDataFormat = 4;

    DrawObject() = default;
    virtual ~DrawObject() = default;
    DrawObject(const DrawObject&) = delete;
    DrawObject& operator=(const DrawObject&) = delete;

    virtual const char* getName() const = 0;
    virtual ShadingAlg* getShadingAlg() = 0;
    virtual void getMeshes(vn::vector<const vnGeom::CompactMesh*>& meshes) const = 0;
    // Minimum x, y, z, then maximum x, y, z, in the object's own coordinates.
    virtual void getBoundingBox(float box[6]) const = 0;
    virtual void getCenter(float center[3]) const = 0;
    virtual bool isFlipped() const = 0;
    // Single-sided drawing culls front faces instead of back faces.
    virtual bool isOpposite() const = 0;
    virtual bool isToggleShadeVisible() const = 0;
    virtual bool isDiagnosticShadeVisible() const = 0;
    virtual bool isWireframeVisible() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isMesh() const = 0;
    virtual bool isOpaque() const = 0;
    virtual bool isShadowCasting() const = 0;
    virtual const PerObjTexture* getPerObjTexture() const = 0;
    virtual bool isFlatShaded() const { return false; }
    virtual void getMatrix(vnLinear::Matrix4f& out) const = 0;
    virtual void getTransform(vnLinear::AffineMatrix& out) const = 0;
    // Negative for a mirroring transform.
    virtual double getTransformDeterminant() const = 0;
    virtual bool hasUVs() const = 0;
    virtual bool canPrepareChordalUVs() const = 0;
    virtual bool canPrepareUVTangents() const = 0;
    virtual bool hasTextureUVs() const = 0;
    virtual bool prepareChordalUVs() = 0;
    virtual bool prepareUVTangents() = 0;
    virtual bool prepareDisplacementAttribs() = 0;
    virtual bool prepare1DArrayAttribs() = 0;
    virtual bool prepareTriangleNormals() { return false; }
    // Forgets a kept algorithm so that the next getShadingAlg asks again.
    virtual int invalidateShadingAlg() = 0;

    DrawObject* getMaster() { return master ? master : this; }
    // Width × height summed over the per-object images; 0 without them.
    long long getTexturePixelCount() const;
    // 1 with UV tangents, plus 2 with a per-object texture: 0 to 3.
    int getDataFormat() const;
    int getVertexCount() const;

    DrawObject* master = nullptr;
};

// Walks a list sorted by shading algorithm, then data format, and tells a
// deriving class where either changes.
class DrawObjIterator {
public:
    using List = vn::list<DrawObject*>;

    DrawObjIterator() = default;
    // On the first object; no begin notification is sent.
    explicit DrawObjIterator(List& objects);
    virtual ~DrawObjIterator() { shadingAlg = nullptr; }
    DrawObjIterator(const DrawObjIterator&) = delete;
    DrawObjIterator& operator=(const DrawObjIterator&) = delete;

    virtual void beginShadingAlg(ShadingAlg* alg) { (void)alg; }
    virtual void beginDataFormat() {}
    virtual void endDataFormat() {}
    virtual void endShadingAlg(ShadingAlg* alg) { (void)alg; }

    DrawObject* getDrawObject() const { return *position; }
    bool isDone() const { return position == end; }
    void next();

    List::iterator position;
    List::iterator end;
    ShadingAlg* shadingAlg = nullptr;
    int dataFormat = DrawObject::noDataFormat;
};

// One vertex attribute of a program, fed by the mesh array of the same name.
class MeshAttribute {
public:
    MeshAttribute(const vnString::CString& attributeName, int attributeLocation, int attributeIndex)
        : name(attributeName), location(attributeLocation), index(attributeIndex) {}

    vnString::CString name;
    int location;
    // Filled by the draw for the mesh being drawn.
    const vnGeom::MeshAttributes* array = nullptr;
    int index;
};

// Names of the optional vertex arrays that the prepare operations of a draw
// object would add.
const vnString::CString& tex1DArrayName();
const vnString::CString& uTangentsArrayName();
const vnString::CString& vTangentsArrayName();
const vnString::CString& chordalUVsArrayName();
const vnString::CString& occlusionArrayName();
const vnString::CString& displacementVertArrayName();
const vnString::CString& displacementNormArrayName();

}  // namespace vnRen
