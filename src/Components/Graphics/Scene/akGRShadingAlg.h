#pragma once

// The shading algorithms that draw the document's materials through the
// render engine's shaded draw: one single-pass algorithm per material kind,
// each pass owning one shader, and the layered algorithm that walks the
// algorithms of a layered material's layers in turn.

#include "Base/vnList.h"
#include "Base/vnReference.h"
#include "Render/Engine/vnRenShading.h"

namespace akMAT {
class Blinn;
class Ceramic;
class Fab;
class Flat;
class Lambert;
class Layered;
class Material;
class PlanarProjection;
class Texture;
class Toon;
class WhiteWash;
}  // namespace akMAT

namespace akGR {

class DrawItem;

class ShadingAlg : public vnRen::ShadingAlg {
public:
    explicit ShadingAlg(const vn::Reference<const akMAT::Material>& drawn);
    ~ShadingAlg() override;

    // Classes in a fixed order, then materials in the material order; equal
    // when neither orders before the other.
    bool equals(const vnRen::ShadingAlg* other) const override;
    bool less(const vnRen::ShadingAlg* other) const override;
    bool hasShaderGlow() const override { return false; }
    bool isHiddenGlowSource() const override { return false; }
    bool doubleSided() const override { return true; }

    const akMAT::Material* getMaterial() const { return material.get(); }

    vn::Reference<const akMAT::Material> material;

private:
    // -1, 0 or 1.
    int compare(const vnRen::ShadingAlg* other) const;
};

class SinglePassShadingAlg : public ShadingAlg {
public:
    explicit SinglePassShadingAlg(const vn::Reference<const akMAT::Material>& drawn) : ShadingAlg(drawn) {}
    ~SinglePassShadingAlg() override;

    bool isMultiPass() const override { return false; }
    bool hasPass() const override { return !done; }
    void nextPass() override { done = true; }
    vnRen::ShadingPass* getPass() override { return pass; }
    void reset(vnRen::ShadedDrawContext* context) override;

    bool done = false;
    vnRen::ShadingPass* pass = nullptr;

protected:
    // Hands the context to the pass; the base clears done first.
    virtual void resetPass(vnRen::ShadedDrawContext* context) = 0;
};

#define AKGR_SINGLE_PASS_ALG(Name, MaterialClass)                       \
    class Name : public SinglePassShadingAlg {                          \
    public:                                                             \
        explicit Name(const vn::Reference<const MaterialClass>& drawn); \
        ~Name() override;                                               \
        bool hasTransparency() const override;                          \
        bool hasPerObjectShading() const override;                      \
                                                                        \
        vn::Reference<const MaterialClass> typedMaterial;               \
                                                                        \
    protected:                                                          \
        void resetPass(vnRen::ShadedDrawContext* context) override;     \
    }

AKGR_SINGLE_PASS_ALG(BlinnMaterialAlg, akMAT::Blinn);
AKGR_SINGLE_PASS_ALG(CeramicAlg, akMAT::Ceramic);
AKGR_SINGLE_PASS_ALG(FabAlg, akMAT::Fab);
AKGR_SINGLE_PASS_ALG(LambertAlg, akMAT::Lambert);
AKGR_SINGLE_PASS_ALG(ToonAlg, akMAT::Toon);
AKGR_SINGLE_PASS_ALG(WhiteWashAlg, akMAT::WhiteWash);
// Takes each object's colour from its draw item.
AKGR_SINGLE_PASS_ALG(SolidMaterialAlg, akMAT::Flat);

#undef AKGR_SINGLE_PASS_ALG

class SolidTextureMaterialAlg : public SinglePassShadingAlg {
public:
    SolidTextureMaterialAlg(const vn::Reference<const akMAT::Texture>& drawn, bool objectByObject);
    ~SolidTextureMaterialAlg() override;
    bool hasTransparency() const override;
    bool hasPerObjectShading() const override { return perObjectShading; }

    vn::Reference<const akMAT::Texture> typedMaterial;
    bool perObjectShading;

protected:
    void resetPass(vnRen::ShadedDrawContext* context) override;
};

// Projects the material's image from an orthographic projector, leaving
// what the projector cannot see dark; renders its own depth map of the
// scene from the projector once per changed frame.
class PlanarProjectionAlg : public SinglePassShadingAlg {
public:
    explicit PlanarProjectionAlg(const vn::Reference<const akMAT::PlanarProjection>& drawn);
    ~PlanarProjectionAlg() override;
    bool hasTransparency() const override { return false; }
    bool hasPerObjectShading() const override { return false; }
    virtual const char* getDebugString() const { return "PlanarProjectionAlg"; }

    vn::Reference<const akMAT::PlanarProjection> typedMaterial;

protected:
    void resetPass(vnRen::ShadedDrawContext* context) override;
};

// Walks the layers' algorithms in list order; layers of a kind with no
// algorithm are passed over.
class LayeredMaterialAlg : public ShadingAlg {
public:
    explicit LayeredMaterialAlg(const vn::Reference<const akMAT::Layered>& drawn);
    ~LayeredMaterialAlg() override;

    bool isMultiPass() const override { return true; }
    bool hasPass() const override;
    void nextPass() override;
    vnRen::ShadingPass* getPass() override;
    void reset(vnRen::ShadedDrawContext* context) override;
    bool hasTransparency() const override { return false; }
    bool hasPerObjectShading() const override { return false; }
    virtual const char* getDebugString() const { return "LayeredMaterialAlg"; }

    vn::Reference<const akMAT::Layered> layeredMaterial;
    ShadingAlg* currentAlg = nullptr;
    vn::list<vn::Reference<const akMAT::Material>>::const_iterator currentLayer;
    vnRen::ShadedDrawContext* context = nullptr;

private:
    // From the current layer on, the first layer with an algorithm that has
    // a pass; currentAlg null at the end.
    void settle();
};

// The algorithm of a layer: planar projection, Blinn or layered; null for
// any other kind.
ShadingAlg* createLayerShadingAlg(const akMAT::Material& layer);

// The algorithm for the item's material, or for an item without one the
// solid (or, with an image, the solid-texture) algorithm over a default
// material; the caller owns it.
ShadingAlg* createShadingAlg(const DrawItem& item);

}  // namespace akGR
