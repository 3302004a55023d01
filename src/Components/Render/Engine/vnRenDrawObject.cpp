/*
 * Works out the sort and grouping keys of a draw object from its meshes and images, and steps an
 * iterator through a sorted list, sending notifications where those keys change. The pixel count
 * feeds the data format, which the iterator compares along with the shading algorithm.
 */
#include "Render/Engine/vnRenDrawObject.h"

#include "Base/vnImage.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenShading.h"

namespace vnRen {

long long DrawObject::getTexturePixelCount() const {
    const PerObjTexture* texture = getPerObjTexture();
    if (!texture) return 0;
    long long count = 0;
    // Each product is widened before multiplying: 50,000 × 50,000 is 2,500,000,000, more than a
    // 32-bit int holds. Null images add nothing.
    for (int i = 0; i < texture->getNumImages(); ++i)
        if (const vnImage::Image* image = texture->getImage(i))
            count += (long long)image->getWidth() * image->getHeight();
    return count;
}

int DrawObject::getDataFormat() const {
    // A texture whose images are all null counts as none, so an object with tangents then gets 1,
    // not 3.
    return (canPrepareUVTangents() ? 1 : 0) + (getTexturePixelCount() > 0 ? 2 : 0);
}

int DrawObject::getVertexCount() const {
    vn::vector<const vnGeom::CompactMesh*> meshes;
    getMeshes(meshes);
    int count = 0;
    for (const vnGeom::CompactMesh* mesh : meshes)
        if (mesh) count += mesh->getNumVertices();
    return count;
}

DrawObjIterator::DrawObjIterator(List& objects) : position(objects.begin()), end(objects.end()) {
    if (position != end) {
        shadingAlg = (*position)->getShadingAlg();
        dataFormat = (*position)->getDataFormat();
    }
}

void DrawObjIterator::next() {
    ++position;
    if (position == end) {
        endDataFormat();
        endShadingAlg(shadingAlg);
        shadingAlg = nullptr;
        dataFormat = DrawObject::noDataFormat;
        return;
    }
    DrawObject* object = *position;
    const int format = object->getDataFormat();
    const bool formatChanged = format != dataFormat;
    // The old format ends before its algorithm does, and the new one begins after it. If only the
    // algorithm changes, no format notification is sent.
    if (formatChanged) endDataFormat();
    ShadingAlg* alg = object->getShadingAlg();
    if (!shadingAlg || !shadingAlg->equals(alg)) {
        endShadingAlg(shadingAlg);
        shadingAlg = alg;
        beginShadingAlg(alg);
    }
    if (formatChanged) {
        dataFormat = format;
        beginDataFormat();
    }
}

// A function-local static is built on the first call, so static initialisation order does not
// matter.
#define VN_REN_ARRAY_NAME(function, text)          \
    const vnString::CString& function() {          \
        static const vnString::CString name(text); \
        return name;                               \
    }
VN_REN_ARRAY_NAME(tex1DArrayName, "tex1D")
VN_REN_ARRAY_NAME(uTangentsArrayName, "UTangents")
VN_REN_ARRAY_NAME(vTangentsArrayName, "VTangents")
VN_REN_ARRAY_NAME(chordalUVsArrayName, "ChordalUVs")
VN_REN_ARRAY_NAME(occlusionArrayName, "Occlusion")
VN_REN_ARRAY_NAME(displacementVertArrayName, "displacementVert")
VN_REN_ARRAY_NAME(displacementNormArrayName, "displacementNorm")
#undef VN_REN_ARRAY_NAME

}  // namespace vnRen
