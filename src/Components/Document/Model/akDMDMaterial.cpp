/*
 * Implements the material attributes, which pair undoable document fields with a render material
 * drawn from them. Setters announce the change, store it and pass it on; undo, redo and the pass
 * after a file is read instead go through the virtual applyToRenderMaterial, which pushes the name
 * and then each class's images, layers or projection. Links to images and to other materials are
 * bare pointers, so merging documents redirects them and the link visitor clears them, with the
 * render material refreshed where it depends on them. Packets nest a shared material part before
 * each class's own group.
 */
#include "Document/Model/akDMDMaterial.h"

#include <cstring>

#include "Document/Model/akDMDImage.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDObjectMap.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "PacketFile/ioTypedValues.h"

namespace akDMD {

namespace {

// A missing image orders first; two images by identifier.
int compareImages(const Image* a, const Image* b) {
    // Only a present against b missing gives 1, the reverse gives -1, and two missing images are
    // equal. Past this line both pointers can be dereferenced.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return a->compare(*b);
}

// Uses only the less-than operator, so 0.0 and -0.0 are equal, and a NaN compares equal to
// everything.
template <class T>
int compareNumbers(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Orders by raw bytes, not by numeric value: 0.0 and -0.0 differ here, while two NaNs with the
// same bits are equal. The result is reduced to -1, 0 or 1.
int compareBytes(const void* a, const void* b, std::size_t n) {
    const int c = std::memcmp(a, b, n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first differing channel decides, in the order r, g, b, a: (0.5, 0.2, 0, 1) against (0.5,
// 0.3, 0, 1) ties on r and gives -1 on g.
int compareColors(const akMAT::Color& a, const akMAT::Color& b) {
    const float x[4] = {a.r, a.g, a.b, a.a}, y[4] = {b.r, b.g, b.b, b.a};
    for (int i = 0; i < 4; ++i)
        if (int c = compareNumbers(x[i], y[i])) return c;
    return 0;
}

// The attribute of class A of the object that stands for attribute's owner
// after a merge; null when the map does not hold the owner.
template <class A, class B>
A* remapped(const ObjectMap& map, const B* attribute) {
    // The map pairs objects, not attributes, so the way leads from the attribute to its owner, to
    // the destination object and to that object's attribute of class A. A null attribute, an
    // unmapped owner or a destination without such an attribute all give null, which callers take
    // as "leave the link alone".
    const akDMD::Object* owner = attribute ? attribute->object() : nullptr;
    akDMD::Object* destination = owner && map.contains(owner) ? map.find(owner) : nullptr;
    return destination ? destination->findAttribute<A>() : nullptr;
}

// Deferred: filled once the whole file is read.
void readImageReference(akPF::ReadInterface& in, const Image** slot) {
    ReadInterface::readReference(in, slot);
}

}  // namespace

// --- Material -------------------------------------------------------------------

void Material::setName(const vnString::IString& name) {
    // The change is announced before the first field is written; the other setters keep the same
    // order.
    willModify();
    (void)isBeingModified();
    mName = name;
    getMaterial()->setName(name);
}

void Material::updateRenderMaterial() { applyToRenderMaterial(); }

void Material::applyToRenderMaterial() { getMaterial()->setName(mName); }

void Material::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mName);
    s.endObject(this);
}

// The call is virtual, so a derived class gets its images, layers or projection pushed again here
// without overriding this method.
void Material::onTxnRestored() {
    Attribute::onTxnRestored();
    applyToRenderMaterial();
}

// The render material cannot be completed here, because image references are filled only after the
// whole file is read. The queued preparation does it then.
void Material::readMaterialPart(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readPacketBase(in);
    c.endSubPacket();
    c.beginSubPacket();
    ioReadIString(c, mName);
    c.endSubPacket();
    if (akPF::PacketRegistry* registry = in.registry())
        registry->queuePrepare(new akPF::PacketRegistry::TypedInvokePrepare<Material, true>(this));
}

// The group nesting and order must match readMaterialPart exactly.
void Material::writeMaterialPart(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    writePacketBase(out);
    c.endSubPacket();
    c.beginSubPacket();
    ioWriteIString(c, mName);
    c.endSubPacket();
}

// --- BlinnMaterial --------------------------------------------------------------

BlinnMaterial::BlinnMaterial(akDMD::Object* owner) : Material(owner), mMaterial(new akMAT::Blinn(false)) {}

BlinnMaterial::BlinnMaterial(akPF::ReadInterface& in) : Material(in), mMaterial(new akMAT::Blinn(false)) {}

// The attribute keeps no colour of its own: the render material's fields are the stored values
// that getColor returns and the packet writes.
void BlinnMaterial::setColor(const akMAT::Color& diffuse) {
    willModify();
    (void)isBeingModified();
    mMaterial->setColor(diffuse);
}

void BlinnMaterial::setShading(double u, double v) {
    willModify();
    (void)isBeingModified();
    mMaterial->setColorUV(u, v);
}

// Both slots are handled on each call, so an image that has become null is also taken out of the
// render material.
void BlinnMaterial::updateImages() {
    if (mImage)
        mMaterial->setColorMap(mImage->getKey(), mImage->getUuid());
    else
        mMaterial->clearColorMap();
    if (mSecondImage)
        mMaterial->setTexture(mSecondImage->getKey(), mSecondImage->getUuid());
    else
        mMaterial->clearTexture();
}

// Colour and uv values need no push, since they already live in the render material; only the name
// and the images are kept on the attribute.
void BlinnMaterial::applyToRenderMaterial() {
    Material::applyToRenderMaterial();
    updateImages();
}

// The debug print belongs to this call alone; undo and redo go to applyToRenderMaterial directly
// and skip it.
void BlinnMaterial::updateRenderMaterial() {
    applyToRenderMaterial();
    mMaterial->printDebug();
}

vn::Reference<akMAT::Material> BlinnMaterial::getMaterial() const {
    return vn::Reference<akMAT::Material>(mMaterial.get());
}

vn::Reference<akMAT::Material> BlinnMaterial::getLayerMaterial() const { return getMaterial(); }

// The journal reaches into the render material for the colour, the uv values and the flag, because
// they have no copy in the attribute.
void BlinnMaterial::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Material::onTxnSerialize(s);
    akMAT::Blinn& m = *mMaterial;
    s.member(&m.color);
    s.member(&m.colorUV);
    s.member(&m.textureUV);
    s.member(&m.useColorMap);
    s.member(&mImage);
    s.member(&mSecondImage);
    s.endObject(this);
}

// Undo has written the fields directly, so they are passed through the setters once more. All
// values are copied first, so that no setter can change one that a later setter still needs. The
// base call comes last and pushes the name and images.
void BlinnMaterial::onTxnRestored() {
    akMAT::Blinn& m = *mMaterial;
    const akMAT::Color color = m.color;
    const double colorUV[2] = {m.colorUV[0], m.colorUV[1]};
    const double textureUV[2] = {m.textureUV[0], m.textureUV[1]};
    m.setColor(color);
    m.setColorUV(colorUV[0], colorUV[1]);
    m.setTextureUV(textureUV[0], textureUV[1]);
    Material::onTxnRestored();
}

// The first difference decides. Colours compare as numbers but uv values as bytes, so 0.0 against
// -0.0 ties in a colour and differs in a uv. Images compare by identifier, so two separate image
// attributes with one identifier tie.
int BlinnMaterial::doCompare(const Attribute& other) const {
    if (int base = Material::doCompare(other)) return base;
    const akMAT::Blinn& a = *mMaterial;
    const auto* of = dynamic_cast<const BlinnMaterial*>(&other);
    if (!of) return compareClasses(*this, other);
    const auto& o = *of;
    const akMAT::Blinn& b = *o.mMaterial;
    if (int c = compareColors(a.color, b.color)) return c;
    if (int c = compareColors(a.secondColor, b.secondColor)) return c;
    if (int c = compareBytes(a.colorUV, b.colorUV, sizeof a.colorUV)) return c;
    if (int c = compareBytes(a.textureUV, b.textureUV, sizeof a.textureUV)) return c;
    if (int c = compareImages(mImage, o.mImage)) return c;
    return compareImages(mSecondImage, o.mSecondImage);
}

// A slot is rewritten only when the map yields a different image; otherwise its old link stays.
// The change is announced before each write, and the render material is refreshed once after both
// slots.
void BlinnMaterial::doRemapObjects(const ObjectMap& map) {
    bool changed = false;
    for (const Image** slot : {&mImage, &mSecondImage})
        if (const Image* image = remapped<Image>(map, *slot); image && image != *slot) {
            willModify();
            *slot = image;
            changed = true;
        }
    if (changed) updateImages();
}

// The first result is stored and the second visit stands on the left of the "or", so both links
// are visited even when the first was cleared. The refresh follows both, as it dereferences
// whatever images remain.
void BlinnMaterial::visitLinks(LinkVisitor& visitor) {
    Material::visitLinks(visitor);
    const bool first = visitor.visit(mImage);
    if (visitor.visit(mSecondImage) || first) updateImages();
}

// The inner group holds the shading values and the two image references follow it; readPacket
// takes them in this same order.
void BlinnMaterial::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    const akMAT::Blinn& m = *mMaterial;
    c.beginSubPacket();
    writeMaterialPart(out);
    c.endSubPacket();
    c.beginSubPacket();
    c.beginSubPacket();
    const float color[4] = {m.color.r, m.color.g, m.color.b, m.color.a};
    ioWriteFloat4(c, color);
    ioWritePoint2(c, vnLinear::Point2(m.colorUV[0], m.colorUV[1]));
    ioWritePoint2(c, vnLinear::Point2(m.textureUV[0], m.textureUV[1]));
    c.writeBool(m.useColorMap);
    c.endSubPacket();
    c.writeReference(mImage, false);
    c.writeReference(mSecondImage, false);
    c.endSubPacket();
}

void BlinnMaterial::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readMaterialPart(in);
    c.endSubPacket();
    c.beginSubPacket();
    c.beginSubPacket();
    float color[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ioReadFloat4(c, color);
    vnLinear::Point2 colorUV, textureUV;
    ioReadPoint2(c, colorUV);
    ioReadPoint2(c, textureUV);
    const bool flag = c.readBool();
    c.endSubPacket();
    // The values go straight into the render material, which is where this class stores them.
    mMaterial->setColor({color[0], color[1], color[2], color[3]});
    mMaterial->setColorUV(colorUV.x, colorUV.y);
    mMaterial->setTextureUV(textureUV.x, textureUV.y);
    mMaterial->useColorMap = flag;
    // Both slots stay null until the references are resolved, so the keys are handed over by the
    // queued preparation and not here.
    readImageReference(in, &mImage);
    readImageReference(in, &mSecondImage);
    c.endSubPacket();
}

// --- LayeredMaterial ------------------------------------------------------------

LayeredMaterial::LayeredMaterial(akDMD::Object* owner) : Material(owner), mMaterial(new akMAT::Layered) {}

LayeredMaterial::LayeredMaterial(akPF::ReadInterface& in) : Material(in), mMaterial(new akMAT::Layered) {}

// Clearing first lets this be called repeatedly without doubling layers. The order of the list is
// kept, and its entries must not be null.
void LayeredMaterial::rebuildLayers() {
    mMaterial->clearLayers();
    for (Material* layer : mLayers)
        mMaterial->addLayer(vn::Reference<const akMAT::Material>(layer->getLayerMaterial().get()));
}

// Layers [a, b] merged with a source holding [c] become [a, b, c] and leave the source empty.
// Without the self check the loop would append to the list it is walking, and the clear would then
// drop every layer.
void LayeredMaterial::merge(LayeredMaterial& source) {
    if (&source == this) return;  // its layers are already ours
    willModify();
    // The source loses its layers, so it is changed too and must be announced before its list is
    // cleared.
    source.willModify();
    for (Material* layer : source.mLayers) mLayers.push_back(layer);
    source.mLayers.clear();
    rebuildLayers();
    source.rebuildLayers();
}

void LayeredMaterial::applyToRenderMaterial() {
    Material::applyToRenderMaterial();
    rebuildLayers();
}

vn::Reference<akMAT::Material> LayeredMaterial::getMaterial() const {
    return vn::Reference<akMAT::Material>(mMaterial.get());
}

vn::Reference<akMAT::Material> LayeredMaterial::getLayerMaterial() const { return getMaterial(); }

// Only the list is journaled; the render material's layers are refilled from it through
// Material::onTxnRestored.
void LayeredMaterial::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Material::onTxnSerialize(s);
    s.member(&mLayers);
    s.endObject(this);
}

int LayeredMaterial::doCompare(const Attribute& other) const {
    if (int base = Material::doCompare(other)) return base;
    const auto* of = dynamic_cast<const LayeredMaterial*>(&other);
    if (!of) return compareClasses(*this, other);
    const auto& o = *of;
    // Only the sign counts: 3 layers against 5 give -2, so the shorter list orders first. Equal
    // counts go on pair by pair, which makes layer order significant.
    if (int d = mLayers.size() - o.mLayers.size()) return d;
    for (int i = 0; i < mLayers.size(); ++i)
        if (int c = mLayers[i]->compare(*o.mLayers[i])) return c;
    return 0;
}

// The change is announced once, before the first replaced entry, and not at all when the merge
// touches none of the layers.
void LayeredMaterial::doRemapObjects(const ObjectMap& map) {
    bool changed = false;
    for (Material*& layer : mLayers)
        if (Material* replacement = remapped<Material>(map, layer); replacement && replacement != layer) {
            if (!changed) willModify();
            layer = replacement;
            changed = true;
        }
    if (changed) rebuildLayers();
}

// Refused entries are gone before the rebuild, which dereferences every layer left in the list.
void LayeredMaterial::visitLinks(LinkVisitor& visitor) {
    Material::visitLinks(visitor);
    if (visitor.visitList(mLayers)) rebuildLayers();
}

void LayeredMaterial::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    writeMaterialPart(out);
    c.endSubPacket();
    c.beginSubPacket();
    c.beginSubPacket();
    c.writeInt(mLayers.size());
    WriteInterface* own = WriteInterface::of(out);
    // The layer's owner is written ahead of the reference, because the reader resolves each layer
    // at once instead of deferring it as it does for images.
    for (Material* layer : mLayers) {
        if (own) own->writeObjectOnce(layer->object());
        c.writeReference(layer, false);
    }
    c.endSubPacket();
    c.endSubPacket();
}

void LayeredMaterial::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readMaterialPart(in);
    c.endSubPacket();
    c.beginSubPacket();
    c.beginSubPacket();
    const int count = c.readInt();
    ReadInterface* own = ReadInterface::of(in);
    // A zero or negative count reads nothing, and a count larger than the data ends when the
    // context fails. A reference that is not accepted is still consumed, so a count of 3 with one
    // rejected leaves 2 layers and the reading position intact.
    for (int i = 0; i < count && !c.failed(); ++i) {
        void* read = c.readObject();
        // Only a material attribute of this file is taken as a layer.
        if (read && own && own->isAttributeRead(read))
            if (auto* layer = dynamic_cast<Material*>(static_cast<Attribute*>(read)))
                mLayers.push_back(layer);
    }
    c.endSubPacket();
    c.endSubPacket();
}

// --- PlanarProjMaterial ---------------------------------------------------------

PlanarProjMaterial::PlanarProjMaterial(akDMD::Object* owner)
    : Material(owner), mMaterial(new akMAT::PlanarProjection) {
    // Starting from the render material's own defaults keeps both sides equal while there is no
    // image, since updateProjection does nothing until then.
    mFrame = mMaterial->getPlacement();
    mSize = mMaterial->getSize();
    mAngle = mMaterial->getAngle();
    mOffset = mMaterial->getOffset();
}

PlanarProjMaterial::PlanarProjMaterial(akPF::ReadInterface& in)
    : Material(in), mMaterial(new akMAT::PlanarProjection) {
    mFrame = mMaterial->getPlacement();
    mSize = mMaterial->getSize();
    mAngle = mMaterial->getAngle();
    mOffset = mMaterial->getOffset();
}

// Without an image the new frame rests in the field; the next update that finds an image passes it
// on together with the other values. The other three setters work the same way.
void PlanarProjMaterial::setFrame(const vnLinear::AffineMatrix& frame) {
    willModify();
    (void)isBeingModified();
    mFrame = frame;
    updateProjection();
}

void PlanarProjMaterial::setSize(const vnLinear::Vector& size) {
    willModify();
    (void)isBeingModified();
    mSize = size;
    updateProjection();
}

void PlanarProjMaterial::setAngle(double angle) {
    willModify();
    (void)isBeingModified();
    mAngle = angle;
    updateProjection();
}

void PlanarProjMaterial::setOffset(double offset) {
    willModify();
    (void)isBeingModified();
    mOffset = offset;
    updateProjection();
}

// Passes on all values whichever one changed. The image goes first and the attribute's size after
// it, so the stored size is the one set last.
void PlanarProjMaterial::updateProjection() {
    if (!mImage) return;  // the projector is sized by the image
    mMaterial->setImage(mImage->getKey());
    mMaterial->setSize(mSize);
    mMaterial->setAngle(mAngle);
    mMaterial->setOffset(mOffset);
    mMaterial->setPlacement(mFrame);
}

void PlanarProjMaterial::applyToRenderMaterial() {
    Material::applyToRenderMaterial();
    updateProjection();
}

vn::Reference<akMAT::Material> PlanarProjMaterial::getMaterial() const {
    return vn::Reference<akMAT::Material>(mMaterial.get());
}

vn::Reference<akMAT::Material> PlanarProjMaterial::getLayerMaterial() const { return getMaterial(); }

// These values are the attribute's own fields, so after undo the base class's restore step is
// enough to push them into the projection.
void PlanarProjMaterial::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Material::onTxnSerialize(s);
    s.member(&mImage);
    s.member(&mSize);
    s.member(&mAngle);
    s.member(&mOffset);
    s.member(&mFrame);
    s.endObject(this);
}

int PlanarProjMaterial::doCompare(const Attribute& other) const {
    if (int base = Material::doCompare(other)) return base;
    const auto* of = dynamic_cast<const PlanarProjMaterial*>(&other);
    if (!of) return compareClasses(*this, other);
    const auto& o = *of;
    if (int c = compareImages(mImage, o.mImage)) return c;
    // Frame and size compare as raw bytes, so the slightest difference in bits separates two
    // materials; angle and offset below compare as numbers.
    if (int c = compareBytes(&mFrame, &o.mFrame, sizeof mFrame)) return c;
    if (int c = compareBytes(&mSize, &o.mSize, sizeof mSize)) return c;
    if (int c = compareNumbers(mAngle, o.mAngle)) return c;
    return compareNumbers(mOffset, o.mOffset);
}

// Returns before announcing anything when the image has no counterpart or is already the right
// one.
void PlanarProjMaterial::doRemapObjects(const ObjectMap& map) {
    const Image* image = remapped<Image>(map, mImage);
    if (!image || image == mImage) return;
    willModify();
    mImage = image;
    updateProjection();
}

// No refresh follows a cleared image, as updateProjection does nothing without one.
void PlanarProjMaterial::visitLinks(LinkVisitor& visitor) {
    Material::visitLinks(visitor);
    visitor.visit(mImage);
}

void PlanarProjMaterial::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    writeMaterialPart(out);
    c.endSubPacket();
    c.beginSubPacket();
    c.writeReference(mImage, false);
    ioWriteAffineMatrix(c, mFrame);
    ioWritePoint3(c, mSize);
    c.writeDouble(mAngle);
    c.writeDouble(mOffset);
    c.endSubPacket();
}

// Frame, size, angle and offset land in the fields at once, while the image slot is filled later;
// the queued preparation then passes them all to the projection.
void PlanarProjMaterial::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readMaterialPart(in);
    c.endSubPacket();
    c.beginSubPacket();
    readImageReference(in, &mImage);
    ioReadAffineMatrix(c, mFrame);
    ioReadPoint3(c, mSize);
    mAngle = c.readDouble();
    mOffset = c.readDouble();
    c.endSubPacket();
}

}  // namespace akDMD
