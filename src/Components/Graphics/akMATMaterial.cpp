/*
 * Keeps the derived state of render materials in step with their inputs and defines the order in
 * which materials sort. In Blinn, the setters for the colour and the shading pair store the input,
 * run update() to recompute the derived colours and factors through hue, saturation and value, and
 * then emit changed. PlanarProjection likewise rebuilds its matrix and camera view from placement,
 * size, angle and offset. The derived fields are plain stored values, so writing an input field
 * directly leaves them stale until the next update().
 */
#include "Graphics/akMATMaterial.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "Support/akDebug.h"

namespace akMAT {

namespace {

constexpr int kDebugChannel = 33;

// Hue in degrees [0, 360), saturation and value in [0, 1].
void rgbToHsv(float r, float g, float b, float hsv[3]) {
    const float maxC = std::max({r, g, b});
    const float minC = std::min({r, g, b});
    const float delta = maxC - minC;
    float h = 0;
    // Greys have no spread between channels; they keep hue 0, which also avoids dividing by zero.
    if (delta > 0) {
        if (maxC == r)
            h = 60.0f * std::fmod((g - b) / delta, 6.0f);
        else if (maxC == g)
            h = 60.0f * ((b - r) / delta + 2.0f);
        else
            h = 60.0f * ((r - g) / delta + 4.0f);
        // Reds that lean to blue come out negative: (1, 0, 0.5) gives -0.5 * 60 = -30, which wraps
        // to 330.
        if (h < 0) h += 360.0f;
    }
    hsv[0] = h;
    hsv[1] = maxC > 0 ? delta / maxC : 0.0f;
    hsv[2] = maxC;
}

// Writes r, g and b only; the alpha already in out is left as it was.
void hsvToRgb(const float hsv[3], Color& out) {
    const float v = hsv[2];
    const float s = hsv[1];
    // The two fmod calls with 360 added between them bring a negative hue into range: -30 becomes
    // 330, and then 5.5 in units of 60 degrees.
    float h = std::fmod(std::fmod(hsv[0], 360.0f) + 360.0f, 360.0f) / 60.0f;
    // A colour or pair read from a damaged file may give no hue at all.
    if (!(h >= 0)) h = 0;
    // Selects one of the six rows below; 5.5 gives sector 5 and fraction 0.5.
    const int sector = std::min(5, int(std::floor(h)));
    const float f = h - float(sector);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const float rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    out.r = rgb[sector][0];
    out.g = rgb[sector][1];
    out.b = rgb[sector][2];
}

double lerp(double a, double b, double t) { return a * (1 - t) + b * t; }

}  // namespace

// --- Material -------------------------------------------------------------------

Material::~Material() { destroyed.send(this); }

// Address order is consistent while the objects live, but it says nothing about their content and
// can differ from run to run.
int Material::compare(const Material& other) const {
    if (this == &other) return 0;
    return this < &other ? -1 : 1;
}

// Kinds are settled first, so compare() is reached only for two materials of the same kind.
bool Material::less(const Material& a, const Material& b) {
    const int ka = a.kindOrder(), kb = b.kindOrder();
    if (ka != kb) return ka < kb;
    return a.compare(b) < 0;
}

// --- Blinn ----------------------------------------------------------------------

Blinn::Blinn(bool isTransparent) : transparent(isTransparent) { update(); }

Blinn::~Blinn() = default;

// Interpolates over a grid of three columns, first along v and then along u; the hue passes
// through. With value 0.5 and the pair (0.2, 0.2), the first two columns hold 0.5 and lerp(0.75,
// 1, 0.2) = 0.8, t is 0.4, and the result is 0.6 * 0.5 + 0.4 * 0.8 = 0.62.
void Blinn::shadeHsv(const float hsv[3], double u, double v, float out[3]) {
    const double s = hsv[1], val = hsv[2];
    const double m = (1 + val) / 2;
    // Columns u = 0, 0.5, 1, each interpolated over v.
    const double sat[3] = {s, lerp(s, 0, v), s};
    const double value[3] = {val, lerp(m, 1, v), lerp(0.75 * val, 0.25 * val, v)};
    // At u = 0.5 the left half is used with t = 1, which lands exactly on the middle column, so
    // the halves join without a jump.
    const int first = u <= 0.5 ? 0 : 1;
    const double t = u <= 0.5 ? 2 * u : 2 * u - 1;
    out[0] = hsv[0];
    out[1] = float(lerp(sat[first], sat[first + 1], t));
    out[2] = float(lerp(value[first], value[first + 1], t));
}

// Has to run before emitChanged(), so that listeners read derived values that match the new
// inputs.
void Blinn::update() {
    const double u = colorUV[0], v = colorUV[1];
    float hsv[3], shaded[3];
    rgbToHsv(color.r, color.g, color.b, hsv);
    shadeHsv(hsv, u, v, shaded);
    hsvToRgb(shaded, shadedColor);
    float a[3] = {hsv[0], hsv[1], hsv[2]};
    float b[3] = {shaded[0], shaded[1], shaded[2]};
    // Past the middle the two colours cross over: at u = 0.75 both are the midpoint of plain and
    // shaded, and at u = 1 they have swapped. Mixing the hue linearly does no harm, as shadeHsv
    // leaves it equal on both sides.
    if (u > 0.5) {
        const float t = float((u - 0.5) * 2);
        for (int i = 0; i < 3; ++i) {
            a[i] = hsv[i] * (1 - t) + shaded[i] * t;
            b[i] = shaded[i] * (1 - t) + hsv[i] * t;
        }
    }
    hsvToRgb(a, diffuseColor);
    hsvToRgb(b, accentColor);
    gloss = v;
    specularity = u;
    rolloff = 0.7 * (1 - u);
    eccentricity = 0.75 - 0.5 * u;
    reflectivity = 0.68 * v;
}

void Blinn::setColor(const Color& value) {
    color = value;
    update();
    emitChanged();
}

void Blinn::setColorUV(double u, double v) {
    colorUV[0] = u;
    colorUV[1] = v;
    update();
    emitChanged();
}

void Blinn::setTextureUV(double u, double v) {
    textureUV[0] = u;
    textureUV[1] = v;
    emitChanged();
}

void Blinn::setColorMap(const akRES::ImageKey& key, const vnOS::Uuid& id) {
    akRES::ImageKey bump = makeBumpMapKey(key);  // before the old key goes: key may be ours
    colorMapKey = key;
    // An empty key gives an empty bump key, so setting an empty map leaves no old bump map behind.
    bumpMapKey = bump;
    colorMapId = id;
    emitChanged();
}

void Blinn::clearColorMap() {
    colorMapKey = akRES::ImageKey();
    bumpMapKey = akRES::ImageKey();
    emitChanged();
}

// Emits like clearTexture, so a shader showing the old texture hears of it.
void Blinn::setTexture(const akRES::ImageKey& key, const vnOS::Uuid& id) {
    textureKey = key;
    textureId = id;
    emitChanged();
}

void Blinn::clearTexture() {
    textureKey = akRES::ImageKey();
    emitChanged();
}

void Blinn::printDebug() const {
    akSupport::DebugChannels& channels = akSupport::debugChannels();
    if (!channels.isEnabled(kDebugChannel)) return;
    auto line = [&](auto... args) {
        akSupport::DebugScope scope("printDebug", kDebugChannel);
        scope.print(args...);
    };
    line("material name = %s", name.asCString());
    line("color uv = %f %f", colorUV[0], colorUV[1]);
    line("diffuse rgb = %f %f %f", double(color.r), double(color.g), double(color.b));
    line("gloss = %f", gloss);
    line("specularity = %f", specularity);
    line("rolloff = %f", rolloff);
    line("eccentricity = %f", eccentricity);
    line("reflectivity = %f", reflectivity);
    line("texture uv = %f %f", textureUV[0], textureUV[1]);
}

// --- Layered --------------------------------------------------------------------

Layered::~Layered() = default;

void Layered::addLayer(const vn::Reference<const Material>& layer) {
    layers.push_back(layer);
    emitChanged();
}

void Layered::clearLayers() {
    layers.erase(layers.begin(), layers.end());
    emitChanged();
}

// Two separate objects holding the same layers in the same order compare equal, unlike in the base
// class, where only the same object gives 0.
int Layered::compare(const Material& other) const {
    if (this == &other) return 0;
    const auto* o = dynamic_cast<const Layered*>(&other);
    if (!o) return Material::compare(other);
    if (layers.size() != o->layers.size()) return layers.size() < o->layers.size() ? -1 : 1;
    auto j = o->layers.begin();
    // The sizes are equal by now, so j cannot run past the end of its list. The first differing
    // pointer decides.
    for (auto i = layers.begin(); i != layers.end(); ++i, ++j)
        if (i->get() != j->get()) return i->get() < j->get() ? -1 : 1;
    return 0;
}

// --- PlanarProjection -----------------------------------------------------------

PlanarProjection::PlanarProjection() { update(); }

PlanarProjection::~PlanarProjection() = default;

void PlanarProjection::setImage(const akRES::ImageKey& key) {
    imageKey = key;
    // The image affects only the viewport and frustum, so the matrices need no rebuilding, and
    // changed is emitted by setImage itself.
    updateCamera();
    emitChanged();
}

void PlanarProjection::setPlacement(const vnLinear::AffineMatrix& value) {
    placement = value;
    update();
}

void PlanarProjection::setSize(const vnLinear::Vector& value) {
    size = value;
    update();
}

void PlanarProjection::setAngle(double value) {
    angle = value;
    update();
}

void PlanarProjection::setOffset(double value) {
    offset = value;
    update();
}

// Emits changed itself, which is why the setters that end in this call do not.
void PlanarProjection::update() {
    projection = vnLinear::AffineMatrix();
    // Rotation, translation and scale do not commute, so the order of these three calls is part of
    // the result.
    projection.rotateZ(angle);
    projection.translateLocal(-size.x / 2, -size.y / 2, offset);
    projection.scaleLocal(size.x, size.y, 1.0);
    vnLinear::AffineMatrix view;
    vnLinear::AffineMatrix::multiply(view, projection, placement);
    camera.setViewMatrix(view);
    emitChanged();
}

void PlanarProjection::updateCamera() {
    if (!imageKey) return;  // nothing to size the projector by
    // The viewport and the frustum are edited as copies; neither change reaches the camera until
    // it is set back.
    vnGeom::Camera::Viewport viewport = camera.getViewport();
    viewport.setOrigin(0, 0);
    viewport.setSize(akRES::imageWidth(imageKey), akRES::imageHeight(imageKey));
    camera.setViewport(viewport);
    vnGeom::Camera::Frustum frustum = camera.getFrustum();
    frustum.setOrthographic(true);
    frustum.setWindow({0, 0}, {1, 1});
    frustum.setNearFar(0.0001, 100, false);
    camera.setFrustum(frustum);
}

}  // namespace akMAT
