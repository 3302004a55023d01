#pragma once

// Draw items: one drawable thing of a scene with everything that decides how
// it looks, and the per-owner draw data that keeps last emission's equal
// items, so that a redraw that changes nothing reaches no scene.

#include "Base/vnBitField.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Graphics/Scene/akGRResourceKeys.h"
#include "Support/akAttribute.h"

namespace akMAT {
class Material;
}

namespace akGR {

class DrawSystem;
class Geometry;
class Scene;
class Shader;
class Transformer;

using AffineMatrixAttribute = akSupport::Attribute<vnLinear::AffineMatrix>;
using ColorAttribute = akSupport::Attribute<vnUtil::Color>;

// One drawable thing. Fields past construction are written by whoever made
// the item, then only read; a changed item is a new item. The scene hears
// of the item through addToScene and, when inScene, of its end from the
// destructor, so it must outlive its items.
class DrawItem : public vn::ReferenceCount {
public:
    DrawItem(const vn::Reference<Scene>& itemScene, int itemId, const void* itemOwner);
    ~DrawItem() override;
    DrawItem(const DrawItem&) = delete;
    DrawItem& operator=(const DrawItem&) = delete;

    static vn::Reference<DrawItem> create(const vn::Reference<Scene>& scene, int id, const void* owner);

    void addToScene();

    // The attribute's value when there is one.
    const vnUtil::Color& getColor();
    // The attribute's or else the transformer's current value when there is
    // one, so an item with a transformer ignores the matrix it was given.
    const vnLinear::AffineMatrix& getTransform();
    // Also decides flipWinding and drops any transform attribute.
    void setTransform(const vnLinear::AffineMatrix& m);
    void setTransformAttribute(const vn::Reference<AffineMatrixAttribute>& attribute);
    void setGeometry(const vn::Reference<Geometry>& value);
    void setMaterial(const vn::Reference<akMAT::Material>& value);
    void setColorAttribute(const vn::Reference<ColorAttribute>& value);
    void setTransformer(const vn::Reference<Transformer>& value);
    Transformer* getTransformer() const { return transformer.get(); }

    // -1, 0 or 1 under one total order of everything but scene, name and
    // inScene. Items must have a geometry.
    static int compare(const DrawItem& a, const DrawItem& b);

    vn::Reference<Scene> scene;
    int id;
    const void* owner;
    int label = 0;
    vn::Reference<Geometry> geometry;
    // 0 is a shadow-casting model item.
    int itemProperty = 0;
    // 0 model, 1 overlay, 2 background.
    int drawPass = 0;
    int layer = 0;
    vn::Reference<akMAT::Material> material;
    vn::Reference<Shader> shader;
    vnUtil::Color color{1, 0, 0, 1};
    vn::Reference<ColorAttribute> colorAttribute;
    akRES::ImageKey imageKey;
    Sampler2DKey samplerKey;
    vnLinear::AffineMatrix transform;
    vn::Reference<AffineMatrixAttribute> transformAttribute;
    vn::Reference<Transformer> transformer;
    bool visible = true;
    bool drawEnabled = true;
    bool pickable = true;
    bool drawnSeparately = true;
    // The transform mirrors, so front faces wind the other way.
    bool flipWinding = false;
    vn::Reference<akSupport::Attribute<bool>> flipWindingAttribute;
    bool subitem = false;
    bool inScene = false;
    vnString::CString name;
};

struct DrawItemCompare {
    bool operator()(const vn::Reference<DrawItem>& a, const vn::Reference<DrawItem>& b) const {
        return DrawItem::compare(*a, *b) < 0;
    }
};

// The items one owner emitted. A reuse-mode emission keeps the old object
// of every item equal to one of last time and drops the rest at its end; a
// replace-mode emission starts from nothing.
class DrawData {
public:
    // Only the draw system makes draw data.
    DrawData(DrawSystem* drawSystem, const void* owner);
    // Leaves the draw system's map first, then releases every item.
    ~DrawData();
    DrawData(const DrawData&) = delete;
    DrawData& operator=(const DrawData&) = delete;

    void beginEmit(bool replace);
    void addItem(const vn::Reference<DrawItem>& item);
    // Traces the counts and drops the unmatched old items; nothing in
    // replace mode or without beginEmit.
    void postEmit();
    void clear();

    DrawSystem* isAttached() const;
    void detach();

    // The items of the last finished emission (or of the running one in
    // replace mode), in item order.
    vn::vector<DrawItem*> getItems() const;
    // No items, and no emission running.
    bool isEmpty() const;

private:
    class Impl;
    Impl* mImpl;
    bool mOwnsImpl = true;
};

// M applied before the source's value.
class AffineMatrixPreMultAttr : public akSupport::Compound2Attribute<vnLinear::AffineMatrix> {
public:
    AffineMatrixPreMultAttr(const vnLinear::AffineMatrix& m,
                            const vn::Reference<AffineMatrixAttribute>& source);
    ~AffineMatrixPreMultAttr() override;
    vnLinear::AffineMatrix evaluate() const override;
};

// Whether the source's value mirrors.
class FlipWindingAttr : public akSupport::Attribute<bool> {
public:
    explicit FlipWindingAttr(const vn::Reference<AffineMatrixAttribute>& matrixSource);
    ~FlipWindingAttr() override;
    bool dynamic() const override { return source && source->dynamic(); }
    bool evaluate() const override;

    vn::Reference<AffineMatrixAttribute> source;
};

}  // namespace akGR
