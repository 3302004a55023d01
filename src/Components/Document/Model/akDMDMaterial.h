#pragma once

// Material attributes: the document-side, undoable description of a
// material. Each owns a render material and keeps it in step with its own
// fields after every setter, after undo or redo, and once after a document
// has been read. Textures are image attributes of image objects; a material
// hands their cache keys to its render material.

#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDModification.h"
#include "Graphics/akMATMaterial.h"

namespace akDMD {

class Image;

class Material : public Attribute {
public:
    explicit Material(akDMD::Object* owner) : Attribute(owner) {}
    explicit Material(akPF::ReadInterface& in) : Attribute(in) {}

    const vnString::IString& getName() const { return mName; }
    // Inside a record of the attribute; the render material takes the name too.
    void setName(const vnString::IString& name);

    // Brings the render material in step with the attribute.
    virtual void updateRenderMaterial();
    virtual vn::Reference<akMAT::Material> getMaterial() const = 0;
    // The render material to draw when this material is a layer of another.
    virtual vn::Reference<akMAT::Material> getLayerMaterial() const = 0;

    // The prepare pass after a file is read.
    void prepareAfterRead() { updateRenderMaterial(); }

    void onTxnSerialize(akTXN::Serializer& s) override;
    void onTxnRestored() override;

protected:
    bool doIsComparable() const override { return true; }
    // The steps of updateRenderMaterial that undo and redo repeat.
    virtual void applyToRenderMaterial();

    // The material part of every material packet: a group with the base
    // group, then a group with the name. Reading queues a preparation.
    void readMaterialPart(akPF::ReadInterface& in);
    void writeMaterialPart(akPF::WriteInterface& out) const;

    vnString::IString mName;
};

template <>
class TypedMod<Material> : public Modification {
public:
    explicit TypedMod(Material* attribute) : Modification(attribute) {}
    Material* typedAttribute() const { return static_cast<Material*>(attribute()); }
};

class BlinnMaterial : public Material {
public:
    explicit BlinnMaterial(akDMD::Object* owner);
    explicit BlinnMaterial(akPF::ReadInterface& in);
    static Attribute* create(akDMD::Object* owner) { return new BlinnMaterial(owner); }

    // Inside a record of the attribute.
    void setColor(const akMAT::Color& diffuse);
    void setShading(double u, double v);

    const akMAT::Color& getColor() const { return mMaterial->color; }
    const double* getColorUV() const { return mMaterial->colorUV; }
    const double* getTextureUV() const { return mMaterial->textureUV; }
    bool getTextureFlag() const { return mMaterial->useColorMap; }
    const Image* getImage() const { return mImage; }
    const Image* getSecondImage() const { return mSecondImage; }
    const akMAT::Blinn& blinn() const { return *mMaterial; }

    // Hands the images' keys to the render material, or clears its maps.
    void updateImages();
    void updateRenderMaterial() override;
    vn::Reference<akMAT::Material> getMaterial() const override;
    vn::Reference<akMAT::Material> getLayerMaterial() const override;

    void onTxnSerialize(akTXN::Serializer& s) override;
    // Puts the restored parameters through the render material's setters.
    void onTxnRestored() override;
    // The two images; the render material drops one cleared.
    void visitLinks(LinkVisitor& visitor) override;

    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

protected:
    // Colour, second colour, colour uv and texture uv bit for bit, then the
    // images (a missing one first); name and flag take no part.
    int doCompare(const Attribute& other) const override;
    // Images of merged objects become the destination objects' images.
    void doRemapObjects(const ObjectMap& map) override;
    void applyToRenderMaterial() override;

    vnRTB::Client mClient;
    vn::Reference<akMAT::Blinn> mMaterial;
    const Image* mImage = nullptr;
    const Image* mSecondImage = nullptr;
};

class LayeredMaterial : public Material {
public:
    explicit LayeredMaterial(akDMD::Object* owner);
    explicit LayeredMaterial(akPF::ReadInterface& in);
    static Attribute* create(akDMD::Object* owner) { return new LayeredMaterial(owner); }

    const vn::vector<Material*>& getLayers() const { return mLayers; }
    const akMAT::Layered& layered() const { return *mMaterial; }

    // Refills the render material's layers from the attribute's.
    void rebuildLayers();
    // Moves the source's layers to the end of this one's; both rebuild.
    void merge(LayeredMaterial& source);

    vn::Reference<akMAT::Material> getMaterial() const override;
    vn::Reference<akMAT::Material> getLayerMaterial() const override;

    void onTxnSerialize(akTXN::Serializer& s) override;
    // The layers; a refused one leaves the list.
    void visitLinks(LinkVisitor& visitor) override;

    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

protected:
    // Layer count, then layer by layer.
    int doCompare(const Attribute& other) const override;
    void doRemapObjects(const ObjectMap& map) override;
    void applyToRenderMaterial() override;

    vn::Reference<akMAT::Layered> mMaterial;
    vn::vector<Material*> mLayers;
};

class PlanarProjMaterial : public Material {
public:
    explicit PlanarProjMaterial(akDMD::Object* owner);
    explicit PlanarProjMaterial(akPF::ReadInterface& in);
    static Attribute* create(akDMD::Object* owner) { return new PlanarProjMaterial(owner); }

    const Image* getImage() const { return mImage; }
    const vnLinear::AffineMatrix& getFrame() const { return mFrame; }
    const vnLinear::Vector& getSize() const { return mSize; }
    double getAngle() const { return mAngle; }
    double getOffset() const { return mOffset; }
    const akMAT::PlanarProjection& projection() const { return *mMaterial; }

    // Inside a record of the attribute; each updates the projection.
    void setFrame(const vnLinear::AffineMatrix& frame);
    void setSize(const vnLinear::Vector& size);
    void setAngle(double angle);
    void setOffset(double offset);

    // Hands image key, size, angle, offset and frame to the render
    // material; without an image it leaves the render material alone.
    void updateProjection();

    vn::Reference<akMAT::Material> getMaterial() const override;
    vn::Reference<akMAT::Material> getLayerMaterial() const override;

    void onTxnSerialize(akTXN::Serializer& s) override;
    // The image.
    void visitLinks(LinkVisitor& visitor) override;

    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

protected:
    // Image (a missing one first), frame and size bit for bit, angle, offset.
    int doCompare(const Attribute& other) const override;
    void doRemapObjects(const ObjectMap& map) override;
    void applyToRenderMaterial() override;

    const Image* mImage = nullptr;
    vnLinear::AffineMatrix mFrame;
    vnLinear::Vector mSize;
    double mAngle = 0;
    double mOffset = 0;
    vn::Reference<akMAT::PlanarProjection> mMaterial;
};

}  // namespace akDMD
