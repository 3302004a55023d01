#pragma once

// What an owner emits its draw items through: made on the stack for one
// redraw, it carries the state the next items share (geometry, transform,
// colour, shader or material, texture keys, flags), builds one item per
// emit and hands it to the owner's draw data; its end ends the emission.

#include "Base/vnBitField.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRResourceKeys.h"

namespace akMAT {
class Material;
}
namespace vnGeom {
class CompactMesh;
}
namespace vnLinear {
struct Point2;
}

namespace akGR {

class DrawData;
class DrawSystem;
class Geometry;
class Shader;
class Transformer;

// An owner's way to its draw system: the system and the owner's item id.
struct DrawHandle {
    DrawHandle(DrawSystem* system, int itemId) : drawSystem(system), id(itemId) {}

    DrawSystem* drawSystem;
    int id;
};

// One entry of the emitter's transform stack.
struct DrawTransform {
    vnLinear::AffineMatrix matrix;
    vn::Reference<AffineMatrixAttribute> attribute;
};

}  // namespace akGR

// A matrix and one reference: both move by bytes.
template <>
struct vn::is_trivially_relocatable<akGR::DrawTransform> : std::true_type {};

namespace akGR {

class DrawEmitter {
public:
    // replace empties the owner's items at once and keeps everything
    // emitted; otherwise equal items of the last emission are reused.
    DrawEmitter(const DrawHandle& handle, const void* owner, bool replace);
    // For an owner that keeps its draw data: no lookup when known is the
    // owner's data in the handle's draw system.
    DrawEmitter(const DrawHandle& handle, const void* owner, DrawData* known, bool replace);
    // Ends the emission: unmatched old items go.
    ~DrawEmitter();
    DrawEmitter(const DrawEmitter&) = delete;
    DrawEmitter& operator=(const DrawEmitter&) = delete;

    void setLabel(int value) { label = value; }
    void setItemProperty(int value) { itemProperty = value; }
    // Both return the previous value, for the caller to restore.
    int setDrawPass(int value);
    int setLayer(int value);
    void setDrawEnabled(bool on) { drawEnabled = on; }
    void setPickable(bool on) { pickable = on; }
    void setSubitem(bool on) { subitem = on; }
    void setDrawnSeparately(bool on) { drawnSeparately = on; }
    void setShader(const vn::Reference<Shader>& value);
    void setMaterial(const vn::Reference<akMAT::Material>& value);
    void setColor(const vnUtil::Color& value);
    // Null clears.
    void setTransformer(Transformer* value);
    // At most one of image and sampler is set: each clears the other.
    void setImage(const akRES::ImageKey& key);
    void setSampler(const Sampler2DKey& key);
    void clearImage();
    void setName(const vnString::CString& value) { name = value; }
    // Whole-number translations for transforms whose x and y axis parts are
    // whole numbers, so images land on pixels.
    void setRoundTranslation(bool on) { roundTranslation = on; }
    // 1 turns the v coordinate of later rectangles upside down.
    void setRectangleVFlip(int value) { rectangleVFlip = value; }

    // An empty mesh clears the geometry.
    void setMesh(const vn::Reference<vnGeom::CompactMesh>& mesh);
    // A new mesh each time, from (0, 0) to (width, height) at z 0.
    void setRectangle(double width, double height);
    void setRectangle(const vnLinear::Point2& size);

    void pushTransform();
    // Never pops the entry construction pushed.
    void popTransform();
    void setTransform(const vnLinear::AffineMatrix& m);
    // m applies before the current top.
    void preMultiply(const vnLinear::AffineMatrix& m);

    vn::Reference<DrawItem> buildItem();
    void emit();

    DrawSystem* drawSystem;
    int id;
    const void* owner;
    DrawData* drawData;
    int label;
    int itemProperty;
    int drawPass;
    int rectangleVFlip;
    int layer;
    vn::Reference<Shader> shader;
    vn::Reference<akMAT::Material> material;
    bool visible;
    bool drawEnabled;
    bool pickable;
    bool drawnSeparately;
    bool subitem;
    vn::vector<DrawTransform> transforms;
    vn::Reference<Transformer> transformer;
    bool roundTranslation = false;
    vnUtil::Color color;
    vn::Reference<ColorAttribute> colorAttribute;
    akRES::ImageKey imageKey;
    Sampler2DKey samplerKey;
    vn::Reference<Geometry> geometry;
    vnString::CString name;

private:
    void reset();
};

// The translation's x and y rounded to whole numbers, halves away from
// zero, when the x and y parts of the first two axis rows are whole.
vnLinear::AffineMatrix roundedTranslation(const vnLinear::AffineMatrix& m);

}  // namespace akGR
