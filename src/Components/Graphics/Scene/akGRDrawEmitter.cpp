/*
 * Collects drawing state from an owner and turns it into draw items. Setters change the state,
 * buildItem copies it into a new item, and emit passes that item to the owner's draw data. State
 * carries over from one emit to the next, so a caller changes only what differs. Construction
 * begins the emission and destruction ends it, so the draw data has to outlive the emitter.
 */
#include "Graphics/Scene/akGRDrawEmitter.h"

#include <cmath>

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshPartition.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"
#include "Graphics/Scene/akGRShader.h"
#include "Graphics/akMATMaterial.h"

namespace akGR {

namespace {

bool whole(double v) {
    double unused;
    // The tolerance lets rotations by quarter turns through, where a cosine may come out near
    // 6e-17 instead of 0.
    return std::fabs(std::modf(std::fabs(v), &unused)) < 1e-12;
}

// Halves go away from zero on both sides: 2.5 gives trunc(3.0) = 3 and -2.5 gives -trunc(3.0) =
// -3.
double nearestWhole(double v) { return v > 0 ? std::trunc(v + 0.5) : -std::trunc(0.5 - v); }

}  // namespace

// With unscaled axes a translation of (10.4, 3.5) becomes (10, 4). A matrix with a scale of 1.5 is
// returned unchanged, and z is never rounded.
vnLinear::AffineMatrix roundedTranslation(const vnLinear::AffineMatrix& m) {
    vnLinear::AffineMatrix copy = m;
    if (whole(m.m[0][0]) && whole(m.m[0][1]) && whole(m.m[1][0]) && whole(m.m[1][1])) {
        copy.m[3][0] = nearestWhole(m.m[3][0]);
        copy.m[3][1] = nearestWhole(m.m[3][1]);
    }
    return copy;
}

DrawEmitter::DrawEmitter(const DrawHandle& handle, const void* emittingOwner, bool replace)
    : DrawEmitter(handle, emittingOwner, nullptr, replace) {}

// The known data is taken only while attached to the handle's own draw system; null or data
// attached elsewhere leads to the lookup.
DrawEmitter::DrawEmitter(const DrawHandle& handle, const void* emittingOwner, DrawData* known, bool replace)
    : drawSystem(handle.drawSystem),
      id(handle.id),
      owner(emittingOwner),
      drawData(known && known->isAttached() == handle.drawSystem
                   ? known
                   : handle.drawSystem->getDrawData(emittingOwner, true)) {
    reset();
    drawData->beginEmit(replace);
}

DrawEmitter::~DrawEmitter() { drawData->postEmit(); }

// Items start on layer 1 with property 1, so an owner has to ask for layer 0 to get into the
// scene's worlds. Rounding of translations is not touched here.
void DrawEmitter::reset() {
    label = 0;
    itemProperty = 1;
    drawPass = 0;
    rectangleVFlip = 0;
    layer = 1;
    shader = nullptr;
    material = nullptr;
    visible = true;
    drawEnabled = true;
    pickable = true;
    drawnSeparately = false;
    subitem = false;
    transforms.clear();
    transforms.push_back(DrawTransform());
    transformer = nullptr;
    color = vnUtil::Color{1, 1, 1, 1};
    colorAttribute = nullptr;
    imageKey = akRES::ImageKey();
    samplerKey = Sampler2DKey();
    geometry = nullptr;
    name = vnString::CString();
}

int DrawEmitter::setDrawPass(int value) {
    const int previous = drawPass;
    drawPass = value;
    return previous;
}

int DrawEmitter::setLayer(int value) {
    const int previous = layer;
    layer = value;
    return previous;
}

void DrawEmitter::setShader(const vn::Reference<Shader>& value) { shader = value; }

void DrawEmitter::setMaterial(const vn::Reference<akMAT::Material>& value) { material = value; }

// Drops the attribute because buildItem prefers it and would ignore the plain colour.
void DrawEmitter::setColor(const vnUtil::Color& value) {
    color = value;
    colorAttribute = nullptr;
}

void DrawEmitter::setTransformer(Transformer* value) { transformer = value; }

void DrawEmitter::setImage(const akRES::ImageKey& key) {
    imageKey = key;
    samplerKey = Sampler2DKey();
}

void DrawEmitter::setSampler(const Sampler2DKey& key) {
    samplerKey = key;
    imageKey = akRES::ImageKey();
}

void DrawEmitter::clearImage() { imageKey = akRES::ImageKey(); }

void DrawEmitter::setMesh(const vn::Reference<vnGeom::CompactMesh>& mesh) {
    if (mesh)
        geometry = new CompactMeshGeometry(mesh);
    else
        geometry = nullptr;
}

void DrawEmitter::setRectangle(double width, double height) {
    const float u[2] = {0, float(width)};
    const float v[2] = {0, float(height)};
    const float uvU[2] = {0, 1};
    const float upright[2] = {0, 1};
    const float flipped[2] = {1, 0};
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
    // Only a flip value of exactly 1 swaps the v coordinates, so that v runs from 1 at the bottom
    // edge to 0 at the top.
    vnGeom::meshBuildAxisRect(u, v, 0, 2, mesh.get(), true, uvU, rectangleVFlip == 1 ? flipped : upright);
    geometry = new CompactMeshGeometry(mesh);
}

void DrawEmitter::setRectangle(const vnLinear::Point2& size) { setRectangle(size.x, size.y); }

void DrawEmitter::pushTransform() {
    const DrawTransform top = transforms.back();  // push_back may move the storage
    transforms.push_back(top);
}

void DrawEmitter::popTransform() {
    if (transforms.size() > 1) transforms.pop_back();
}

// Affects the top entry alone, so popTransform brings back the earlier transform. The attribute is
// cleared because it would win over the matrix.
void DrawEmitter::setTransform(const vnLinear::AffineMatrix& m) {
    transforms.back().matrix = m;
    transforms.back().attribute = nullptr;
}

void DrawEmitter::preMultiply(const vnLinear::AffineMatrix& m) {
    DrawTransform& top = transforms.back();
    // An attribute is wrapped in a new one rather than multiplied out, so the matrix part of the
    // entry is left alone.
    if (top.attribute)
        top.attribute = new AffineMatrixPreMultAttr(m, top.attribute);
    else
        top.matrix.preMultiply(m);
}

// Items built without a new mesh in between share one geometry through its reference.
vn::Reference<DrawItem> DrawEmitter::buildItem() {
    vn::Reference<DrawItem> item = DrawItem::create(drawSystem->getScene(), id, owner);
    item->geometry = geometry;
    item->itemProperty = itemProperty;
    item->drawPass = drawPass;
    item->layer = layer;
    item->shader = shader;
    item->material = material;
    item->visible = visible;
    item->drawEnabled = drawEnabled;
    item->pickable = pickable;
    item->label = label;
    // Only a plain matrix is rounded; a transform attribute is handed over as it is, even with
    // rounding on.
    const DrawTransform& top = transforms.back();
    if (top.attribute)
        item->setTransformAttribute(top.attribute);
    else if (roundTranslation)
        item->setTransform(roundedTranslation(top.matrix));
    else
        item->setTransform(top.matrix);
    item->transformer = transformer;
    if (colorAttribute)
        item->setColorAttribute(colorAttribute);
    else
        item->color = color;
    item->imageKey = imageKey;
    item->samplerKey = samplerKey;
    item->drawnSeparately = drawnSeparately;
    item->subitem = subitem;
    item->name = name;
    return item;
}

void DrawEmitter::emit() { drawData->addItem(buildItem()); }

}  // namespace akGR
