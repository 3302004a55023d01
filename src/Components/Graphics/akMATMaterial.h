#pragma once

// Render materials: how a drawn item is shaded. The document model owns the
// Blinn, layered and planar-projection materials of its material attributes
// and calls their setters; renderers read them. Setters emit `changed`;
// the destructor emits `destroyed`.

#include "Base/vnLinearMatrix.h"
#include "Base/vnList.h"
#include "Base/vnOSSystem.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Geom/vnGeomCamera.h"
#include "Resources/akRESImageKeys.h"

namespace akMAT {

class Material : public vn::ReferenceCount {
public:
    Material() = default;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    ~Material() override;

    // 0 for the same object, otherwise by address.
    virtual int compare(const Material& other) const;
    // Kinds in a fixed order, then compare within a kind.
    static bool less(const Material& a, const Material& b);

    const vnString::IString& getName() const { return name; }
    void setName(const vnString::IString& value) { name = value; }

    vnRTB::SignalArg<const Material*> changed;
    vnRTB::SignalArg<const Material*> destroyed;
    vnString::IString name;

    // The kinds, in the order in which they sort (and are declared below).
    enum Kind {
        kBlinn,
        kCeramic,
        kFab,
        kFlat,
        kLambert,
        kLayered,
        kPlanarProjection,
        kTexture,
        kToon,
        kWhiteWash
    };
    virtual Kind kind() const = 0;

protected:
    // The position of the material's kind in the sorting order.
    int kindOrder() const { return int(kind()); }
    void emitChanged() const { changed.send(this); }
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

class Blinn : public Material {
public:
    explicit Blinn(bool transparent);
    ~Blinn() override;

    void setColor(const Color& value);
    void setColorUV(double u, double v);
    void setTextureUV(double u, double v);
    // The colour map and a bump map derived from it.
    void setColorMap(const akRES::ImageKey& key, const vnOS::Uuid& id);
    // Releases both keys; the id stays.
    void clearColorMap();
    // The second image; setting and clearing it emit changed.
    void setTexture(const akRES::ImageKey& key, const vnOS::Uuid& id);
    void clearTexture();
    // On debug channel 33, when it is on.
    void printDebug() const;

    const Color& getColor() const { return color; }
    const Color& getDiffuseColor() const { return diffuseColor; }
    // The weight of the colour map in the colour.
    double getColorMix() const { return textureUV[1]; }
    // Whether a shader shows the colour map.
    bool showsColorMap() const { return bool(colorMapKey) && useColorMap && getColorMix() > 0; }

    // The shading pair moved into (h, s, val) with saturation and value
    // interpolated over the pair.
    static void shadeHsv(const float hsv[3], double u, double v, float out[3]);

    bool transparent;
    Color color{0.5f, 0.5f, 0.5f, 1.0f};
    // Compared and kept, never set by the document model.
    Color secondColor{0, 0, 0, 1};
    Color shadedColor;
    double colorUV[2] = {0.2, 0.2};
    double textureUV[2] = {0.0, 0.0};
    akRES::ImageKey colorMapKey;
    vnOS::Uuid colorMapId;
    bool useColorMap = true;
    akRES::ImageKey bumpMapKey;
    akRES::ImageKey textureKey;
    vnOS::Uuid textureId;
    Color diffuseColor;
    Color accentColor;
    double gloss = 0, specularity = 0, rolloff = 0, eccentricity = 0, reflectivity = 0;

    Kind kind() const override { return kBlinn; }

private:
    void update();
};

// A colour and three 4 x 4 matrices for the ceramic look.
class Ceramic : public Material {
public:
    explicit Ceramic(const Color& value = Color{0.5f, 0.5f, 0.5f, 1.0f}) : color(value) {}
    const vnLinear::ProjMatrix* getMatrices() const { return matrices; }
    Kind kind() const override { return kCeramic; }

    Color color;
    vnLinear::ProjMatrix matrices[3];
};

// A colour and two vectors for the fabrication look.
class Fab : public Material {
public:
    explicit Fab(const Color& value = Color{0.5f, 0.5f, 0.5f, 1.0f}) : color(value) {}
    const vnLinear::Vector* getVectors() const { return vectors; }
    Kind kind() const override { return kFab; }

    Color color;
    vnLinear::Vector vectors[2];
};

// The item's own colour, unlit.
class Flat : public Material {
public:
    explicit Flat(bool isTransparent) : transparent(isTransparent) {}
    Kind kind() const override { return kFlat; }

    bool transparent;
};

class Lambert : public Material {
public:
    explicit Lambert(const Color& value = Color{0.5f, 0.5f, 0.5f, 1.0f}) : color(value) {}
    Kind kind() const override { return kLambert; }

    Color color;
};

class Layered : public Material {
public:
    Layered() = default;
    ~Layered() override;

    void addLayer(const vn::Reference<const Material>& layer);
    void clearLayers();
    const vn::list<vn::Reference<const Material>>& getLayers() const { return layers; }
    // Layer count, then the layers by address.
    int compare(const Material& other) const override;

    vn::list<vn::Reference<const Material>> layers;

    Kind kind() const override { return kLayered; }
};

class PlanarProjection : public Material {
public:
    PlanarProjection();
    ~PlanarProjection() override;

    // Stores the key and sizes the projector to its image; an empty key
    // leaves the projector as it was.
    void setImage(const akRES::ImageKey& key);
    void setPlacement(const vnLinear::AffineMatrix& value);
    const vnLinear::AffineMatrix& getPlacement() const { return placement; }
    void setSize(const vnLinear::Vector& value);
    void setAngle(double value);
    void setOffset(double value);

    const akRES::ImageKey& getImageKey() const { return imageKey; }
    const vnLinear::Vector& getSize() const { return size; }
    double getAngle() const { return angle; }
    double getOffset() const { return offset; }
    const vnLinear::AffineMatrix& getProjection() const { return projection; }
    void getProjectionMatrix(vnLinear::ProjMatrix& out) const { camera.getProjectionMatrix(out); }
    vnLinear::AffineMatrix getViewMatrix() const { return camera.getViewMatrix(); }
    const vnGeom::Camera& getCamera() const { return camera; }

    akRES::ImageKey imageKey;
    vnLinear::AffineMatrix placement;
    vnLinear::Vector size{1.0, 1.0, 1.0};
    double angle = 0.0;
    double offset = 0.5;
    vnLinear::AffineMatrix projection;
    vnGeom::Camera camera;

    Kind kind() const override { return kPlanarProjection; }

private:
    void update();
    void updateCamera();
};

// An image drawn through the item's texture coordinates.
class Texture : public Material {
public:
    Texture(const akRES::ImageKey& key, bool isTransparent) : imageKey(key), transparent(isTransparent) {}
    explicit Texture(bool isTransparent) : transparent(isTransparent) {}
    akRES::ImageKey getImageKey() const { return imageKey; }
    Kind kind() const override { return kTexture; }

    akRES::ImageKey imageKey;
    bool transparent;
};

class Toon : public Material {
public:
    explicit Toon(const Color& value = Color{0.5f, 0.5f, 0.5f, 1.0f}) : color(value) {}
    Kind kind() const override { return kToon; }

    Color color;
};

class WhiteWash : public Material {
public:
    explicit WhiteWash(const Color& value = Color{1.0f, 1.0f, 1.0f, 1.0f}) : color(value) {}
    Kind kind() const override { return kWhiteWash; }

    Color color;
};

// The bump map of a colour map, as a procedural image key over it: two
// floats per pixel (vnImage::FloatPixel2), the slopes along rows and columns.
akRES::ImageKey makeBumpMapKey(const akRES::ImageKey& colorMap);

}  // namespace akMAT
