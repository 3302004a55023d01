/*
 * Gives draw items a field-by-field order and uses it to carry unchanged items from one emission
 * of an owner to the next. An emission runs beginEmit, then addItem for each item, then postEmit.
 * In reuse mode an item equal to an old one gives way to the old object, so the scene hears only
 * of differences: addToScene reports a new item, and the destructor reports the end of one when
 * its last reference goes. In replace mode the old set is cleared first and items go straight into
 * the current one.
 */
#include "Graphics/Scene/akGRDrawItem.h"

#include <cstdint>
#include <set>

#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"
#include "Graphics/Scene/akGRShader.h"
#include "Graphics/akMATMaterial.h"
#include "Support/akDebug.h"

namespace akGR {

namespace {

constexpr int kDrawChannel = 37;

// Compares as integers because < on pointers to unrelated objects has no specified result in C++.
int byAddress(const void* a, const void* b) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

template <class T>
int byValue(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Two layered materials that less does not tell apart compare as 0 even when they are separate
// objects, so a rebuilt material can still match. Other kinds match only as the same object.
int materials(const akMAT::Material* a, const akMAT::Material* b) {
    if (a && b && a->kind() == akMAT::Material::kLayered && b->kind() == akMAT::Material::kLayered) {
        if (akMAT::Material::less(*a, *b)) return -1;
        if (akMAT::Material::less(*b, *a)) return 1;
        return 0;
    }
    return byAddress(a, b);
}

template <class K>
int keys(const K& a, const K& b) {
    const auto da = a.data();
    const auto db = b.data();
    if (!da || !db) return byValue(bool(da), bool(db));
    return da->compare(db.get());
}

// A scale of (-1, 1, 1) has determinant -1 and mirrors; (-1, -1, 1) has +1 and is only a half
// turn. A determinant of 0 counts as not mirroring.
bool mirrors(const vnLinear::AffineMatrix& m) { return m.determinant() < 0; }

}  // namespace

DrawItem::DrawItem(const vn::Reference<Scene>& itemScene, int itemId, const void* itemOwner)
    : scene(itemScene), id(itemId), owner(itemOwner) {}

DrawItem::~DrawItem() {
    // inScene keeps an item that was never announced, such as a duplicate dropped by addItem, from
    // being reported as removed.
    if (inScene && scene) scene->itemChanged(this, Scene::kRemoved);
}

vn::Reference<DrawItem> DrawItem::create(const vn::Reference<Scene>& scene, int id, const void* owner) {
    return vn::Reference<DrawItem>(new DrawItem(scene, id, owner));
}

void DrawItem::addToScene() {
    if (scene) scene->itemChanged(this, Scene::kAdded);
    inScene = true;
}

const vnUtil::Color& DrawItem::getColor() {
    if (colorAttribute) color = colorAttribute->evaluate();
    return color;
}

const vnLinear::AffineMatrix& DrawItem::getTransform() {
    if (transformAttribute)
        transform = transformAttribute->evaluate();
    else if (transformer)
        transform = transformer->getTransform();
    return transform;
}

// Dropping both attributes makes the fixed matrix and the flag derived from it take effect
// together. A transformer stays set and still wins in getTransform.
void DrawItem::setTransform(const vnLinear::AffineMatrix& m) {
    transform = m;
    transformAttribute = nullptr;
    flipWindingAttribute = nullptr;
    flipWinding = mirrors(m);
}

void DrawItem::setTransformAttribute(const vn::Reference<AffineMatrixAttribute>& attribute) {
    transformAttribute = attribute;
    flipWindingAttribute = new FlipWindingAttr(attribute);
}

void DrawItem::setGeometry(const vn::Reference<Geometry>& value) { geometry = value; }

void DrawItem::setMaterial(const vn::Reference<akMAT::Material>& value) { material = value; }

void DrawItem::setColorAttribute(const vn::Reference<ColorAttribute>& value) { colorAttribute = value; }

void DrawItem::setTransformer(const vn::Reference<Transformer>& value) { transformer = value; }

// The first field that differs decides: ids 3 and 5 give -1 whatever the rest holds. Stored values
// and source addresses are compared; no attribute is evaluated. A new field that affects drawing
// must be added here, or an item that differs only in it is taken for the old one and the change
// is lost.
int DrawItem::compare(const DrawItem& a, const DrawItem& b) {
    if (int c = byValue(a.id, b.id)) return c;
    if (int c = byAddress(a.owner, b.owner)) return c;
    if (int c = byValue(a.label, b.label)) return c;
    if (a.geometry.get() != b.geometry.get()) {
        if (!a.geometry || !b.geometry) return byValue(bool(a.geometry), bool(b.geometry));
        if (int c = Geometry::compare(*a.geometry, *b.geometry)) return c;
    }
    if (int c = byValue(a.itemProperty, b.itemProperty)) return c;
    if (int c = byValue(a.drawPass, b.drawPass)) return c;
    if (int c = byValue(a.layer, b.layer)) return c;
    if (int c = byAddress(a.shader.get(), b.shader.get())) return c;
    if (int c = materials(a.material.get(), b.material.get())) return c;
    if (int c = byValue(a.color.red, b.color.red)) return c;
    if (int c = byValue(a.color.green, b.color.green)) return c;
    if (int c = byValue(a.color.blue, b.color.blue)) return c;
    if (int c = byValue(a.color.alpha, b.color.alpha)) return c;
    if (int c = byAddress(a.colorAttribute.get(), b.colorAttribute.get())) return c;
    if (int c = keys(a.imageKey, b.imageKey)) return c;
    if (int c = keys(a.samplerKey, b.samplerKey)) return c;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            if (int c = byValue(a.transform.m[row][col], b.transform.m[row][col])) return c;
    if (int c = byAddress(a.transformAttribute.get(), b.transformAttribute.get())) return c;
    if (int c = byAddress(a.transformer.get(), b.transformer.get())) return c;
    if (int c = byValue(a.visible, b.visible)) return c;
    if (int c = byValue(a.drawEnabled, b.drawEnabled)) return c;
    if (int c = byValue(a.pickable, b.pickable)) return c;
    if (int c = byValue(a.drawnSeparately, b.drawnSeparately)) return c;
    if (int c = byValue(a.flipWinding, b.flipWinding)) return c;
    if (int c = byAddress(a.flipWindingAttribute.get(), b.flipWindingAttribute.get())) return c;
    return byValue(a.subitem, b.subitem);
}

using ItemSet = std::set<vn::Reference<DrawItem>, DrawItemCompare>;

class DrawData::Impl {
public:
    DrawSystem* drawSystem;
    const void* owner;
    // Must be declared before cursor, whose initialiser calls end() on it. During a reuse emission
    // it shrinks to the old items not matched yet, while nextItems gathers the matched and the new
    // ones.
    ItemSet currentItems;
    ItemSet nextItems;
    bool emitting = false;
    bool replaceMode = false;
    int addedCount = 0;
    int reusedCount = 0;
    // Where the next reused item most likely is.
    ItemSet::iterator cursor = currentItems.end();
};

DrawData::DrawData(DrawSystem* drawSystem, const void* owner) : mImpl(new Impl) {
    mImpl->drawSystem = drawSystem;
    mImpl->owner = owner;
}

DrawData::~DrawData() {
    // Detaching first lets forgetDrawData see that this object is no longer attached, so it erases
    // the map entry without deleting the object a second time. If the draw system detached it
    // earlier, this step is skipped.
    if (DrawSystem* system = mImpl->drawSystem) {
        detach();
        system->forgetDrawData(mImpl->owner);
    }
    if (mOwnsImpl) delete mImpl;
}

void DrawData::beginEmit(bool replace) {
    mImpl->replaceMode = replace;
    mImpl->emitting = true;
    if (replace) mImpl->currentItems.clear();
    mImpl->cursor = mImpl->currentItems.begin();
}

void DrawData::addItem(const vn::Reference<DrawItem>& item) {
    Impl& d = *mImpl;
    if (d.replaceMode) {
        // An item equal to one already emitted in this pass is dropped
        // before the scene hears of it.
        if (d.currentItems.count(item)) return;
        item->addToScene();
        d.currentItems.insert(item);
        return;
    }
    // Owners re-emit mostly in the same order: try the successor of the
    // last match first, and append at the end when the order allows.
    auto found = d.currentItems.end();
    if (d.cursor != d.currentItems.end() && DrawItem::compare(**d.cursor, *item) == 0)
        found = d.cursor;
    else
        found = d.currentItems.find(item);
    if (found != d.currentItems.end()) {
        // Taken before extract, because an extracted node has no successor in the set any more.
        d.cursor = std::next(found);
        // Moves the node itself, so the old object stays in the scene and the newly emitted equal
        // one is not kept.
        d.nextItems.insert(d.nextItems.end(), d.currentItems.extract(found));
        ++d.reusedCount;
        return;
    }
    // A repeat of an item already emitted in this pass ends here, since its match has left
    // currentItems: the insert fails and it is neither counted nor announced.
    auto [at, inserted] = d.nextItems.insert(item);
    if (!inserted) return;
    (void)at;
    ++d.addedCount;
    item->addToScene();
}

// With A, B, C held and A, C, D emitted, A matches at the cursor, C is found by search and D is
// new. Only B is left in currentItems: 2 reused, 1 added, 1 deleted. That is why the counts are
// printed before the swap.
void DrawData::postEmit() {
    Impl& d = *mImpl;
    if (d.replaceMode || !d.emitting) return;
    akSupport::DebugScope scope("postEmit", kDrawChannel);
    scope.print("DrawData: %p reused %d items, added %d items, deleted %d items.\n", d.owner, d.reusedCount,
                d.addedCount, int(d.currentItems.size()));
    d.addedCount = 0;
    d.reusedCount = 0;
    d.currentItems.swap(d.nextItems);
    d.nextItems.clear();
    d.cursor = d.currentItems.end();
    d.emitting = false;
}

void DrawData::clear() {
    mImpl->currentItems.clear();
    mImpl->cursor = mImpl->currentItems.end();
}

bool DrawData::isEmpty() const { return !mImpl->emitting && mImpl->currentItems.empty(); }

DrawSystem* DrawData::isAttached() const { return mImpl->drawSystem; }

void DrawData::detach() { mImpl->drawSystem = nullptr; }

// The pointers are borrowed: a later emission or clear may release their items. Between beginEmit
// and postEmit in reuse mode, items already matched are missing here.
vn::vector<DrawItem*> DrawData::getItems() const {
    vn::vector<DrawItem*> items;
    for (const vn::Reference<DrawItem>& item : mImpl->currentItems) items.push_back(item.get());
    return items;
}

AffineMatrixPreMultAttr::AffineMatrixPreMultAttr(const vnLinear::AffineMatrix& m,
                                                 const vn::Reference<AffineMatrixAttribute>& source)
    : Compound2Attribute(
          vn::Reference<AffineMatrixAttribute>(new akSupport::StaticAttribute<vnLinear::AffineMatrix>(m)),
          source) {}

AffineMatrixPreMultAttr::~AffineMatrixPreMultAttr() = default;

vnLinear::AffineMatrix AffineMatrixPreMultAttr::evaluate() const {
    // Matrix products do not commute, so the source's value must be the one that is
    // pre-multiplied.
    vnLinear::AffineMatrix result = second()->evaluate();
    result.preMultiply(first()->evaluate());
    return result;
}

FlipWindingAttr::FlipWindingAttr(const vn::Reference<AffineMatrixAttribute>& matrixSource)
    : source(matrixSource) {}

FlipWindingAttr::~FlipWindingAttr() = default;

bool FlipWindingAttr::evaluate() const { return source && mirrors(source->evaluate()); }

}  // namespace akGR
