/*
 * Chooses a shading algorithm for a draw item and supplies the passes that drive its shader.
 * createShadingAlg picks by material kind, or by image and colour when the item has no material;
 * the algorithm owns its pass, and reset must hand it the draw context before the pass runs. A
 * pass binds its shader in beginPass, sends uniforms around chunks, objects or meshes, and
 * restores and unbinds in endPass. A layered material instead walks its layers, holding one nested
 * algorithm at a time. Algorithms compare by class and then by material, so separate ones for
 * equivalent materials count as equal.
 */
#include "Graphics/Scene/akGRShadingAlg.h"

#include <typeinfo>

#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawObject.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRMaterialShaders.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "Graphics/akMATMaterial.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenDrawChunk.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenTexture.h"

namespace akGR {

namespace {

enum { kModelView = 0, kTexture = 2 };

// The shader calls every pass makes with the draw context's camera and
// device context.
template <class ShaderClass>
class ShaderPass : public vnRen::ShadingPass {
public:
    // The arguments reach the shader as lvalues, so a reference passed in is copied, not moved
    // from.
    template <class... Arguments>
    explicit ShaderPass(Arguments&&... arguments) : shader(arguments...) {}
    void setContext(vnRen::ShadedDrawContext* drawContext) { context = drawContext; }
    void endPass() override {
        // State is restored while the program is still bound.
        shader.restoreState();
        shader.unbind();
    }
    void getAttributes(vnRen::DeviceContext* deviceContext,
                       vn::list<vnRen::MeshAttribute>& attributes) override {
        attributes = shader.getAttributes(*deviceContext);
    }

    // Set by the algorithm's reset; bindShader and uniforms dereference it unchecked, so no pass
    // may begin before that.
    vnRen::ShadedDrawContext* context = nullptr;
    ShaderClass shader;

protected:
    void bindShader() { shader.bind(*context->getDeviceContext()); }
    void uniforms() { shader.setUniforms(*context->getCamera(), *context->getDeviceContext()); }
};

// An unchecked downcast: ShaderClass must be the shader type the pass was built on, or the context
// is written through the wrong type.
template <class ShaderClass>
ShaderPass<ShaderClass>& passOf(vnRen::ShadingPass* pass) {
    return static_cast<ShaderPass<ShaderClass>&>(*pass);
}

void copyColor(const akMAT::Color& from, float to[4]) {
    to[0] = from.r, to[1] = from.g, to[2] = from.b, to[3] = from.a;
}

// Lit passes that take the material's colour at begin and send uniforms
// around chunks and objects; Restore also restores after each object.
template <class ShaderClass, class MaterialClass, bool Restore>
class ColorPass : public ShaderPass<ShaderClass> {
public:
    explicit ColorPass(const vn::Reference<const MaterialClass>& drawn) : material(drawn) {}
    void beginPass() override {
        // The colour is read at each begin, not at construction, so a pass always starts from the
        // material's current value.
        copyColor(material->color, this->shader.color);
        prepareShader();
        this->bindShader();
    }
    void preChunk(vnRen::DrawChunk&) override { this->uniforms(); }
    void preObject(vnRen::DrawChunk*, vnRen::DrawObject*, int) override { this->uniforms(); }
    void postObject(vnRen::DrawChunk*, int) override {
        // Passes built with Restore false leave their state in place until endPass.
        if (Restore) this->shader.restoreState();
    }

    vn::Reference<const MaterialClass> material;

protected:
    // Runs after the colour is copied and before the shader is bound, for settings a material has
    // beyond its colour.
    virtual void prepareShader() {}
};

class CeramicPass : public ColorPass<CeramicShader, akMAT::Ceramic, false> {
public:
    using ColorPass::ColorPass;

protected:
    void prepareShader() override {
        // Takes the first three matrices, so the material must supply at least that many.
        for (int i = 0; i < 3; ++i) shader.irradiance[i] = material->getMatrices()[i];
    }
};

class FabPass : public ColorPass<FabShader, akMAT::Fab, true> {
public:
    using ColorPass::ColorPass;

protected:
    void prepareShader() override {
        shader.setLightDirections(material->getVectors()[0], material->getVectors()[1]);
    }
};

using LambertPass = ColorPass<LambertShader, akMAT::Lambert, true>;
using WhiteWashPass = ColorPass<WhiteWashShader, akMAT::WhiteWash, true>;

// Uniforms per mesh only.
class ToonPass : public ShaderPass<ToonShader> {
public:
    explicit ToonPass(const vn::Reference<const akMAT::Toon>& drawn) : material(drawn) {}
    void beginPass() override {
        copyColor(material->color, shader.color);
        bindShader();
    }
    void preMesh(const vnGeom::CompactMesh&) override { uniforms(); }

    vn::Reference<const akMAT::Toon> material;
};

// The colour of each object's own draw item.
class SolidMaterialPass : public ShaderPass<SolidColorShader> {
public:
    void beginPass() override { bindShader(); }
    void preChunk(vnRen::DrawChunk& chunk) override {
        // The chunk starts with its first object's colour, which covers the whole chunk if no
        // preObject call follows. preObject never reads its chunk argument, so null will do here;
        // an empty chunk sends no uniforms.
        if (!chunk.getObjects().empty()) preObject(nullptr, chunk.getObjects().front(), 0);
    }
    void preObject(vnRen::DrawChunk*, vnRen::DrawObject* object, int) override {
        // An object of another class keeps the colour set last, or the shader's initial one if
        // none was set, and uniforms are still sent.
        if (auto* drawObject = dynamic_cast<DrawObject*>(object)) {
            const vnUtil::Color& color = drawObject->getItem()->getColor();
            shader.setColor(color.red, color.green, color.blue, color.alpha);
        }
        uniforms();
    }
};

class SolidTextureMaterialPass : public ShaderPass<UVTextureShader> {
public:
    explicit SolidTextureMaterialPass(const vn::Reference<const akMAT::Texture>& drawn) : material(drawn) {}
    void beginPass() override {
        shader.setImage(material->getImageKey());
        // White leaves the texture's own colours untinted.
        shader.setColor(1, 1, 1, 1);
        bindShader();
    }
    // Texture coordinates are requested per chunk, before preMesh relies on them.
    void preChunk(vnRen::DrawChunk& chunk) override { chunk.addUVs(); }
    void preMesh(const vnGeom::CompactMesh& mesh) override {
        const vnLinear::Box2 box = mesh.getUVBounds();
        vnLinear::AffineMatrix matrix;
        // A mesh whose coordinates exactly fill the unit square keeps the default matrix. Bounds
        // of (0, 0) to (2, 1) differ in max.x and so go through uvBoxMatrix.
        if (!(box.min.x == 0 && box.min.y == 0 && box.max.x == 1 && box.max.y == 1))
            matrix = uvBoxMatrix(box.min.x, box.min.y, box.max.x, box.max.y);
        vnRen::StateMachine& machine = *context->getDeviceContext()->getStateMachine();
        machine.setMatrixMode(kTexture);
        machine.loadMatrix(matrix);
        // Goes back to model-view so that later matrix calls do not land on the texture matrix.
        // The uniforms follow the load, so they are worked out with this mesh's matrix in place.
        machine.setMatrixMode(kModelView);
        uniforms();
    }

    vn::Reference<const akMAT::Texture> material;
};

// The Blinn shader reads its values from the material; the pass binds the
// material's images: the texture on unit 3 as it wraps, the bump map on
// unit 1 and the colour map on unit 2, both repeating.
class BlinnMaterialPass : public ShaderPass<BlinnShader> {
public:
    explicit BlinnMaterialPass(const vn::Reference<const akMAT::Blinn>& drawn)
        // The shader only reads the material.
        : ShaderPass(vn::Reference<akMAT::Blinn>(const_cast<akMAT::Blinn*>(drawn.get()))), material(drawn) {}
    ~BlinnMaterialPass() override {
        // The keys outlive endPass and are let go here, or replaced when a later beginPass finds
        // an image in the same slot.
        for (TextureKey& key : textures) key = TextureKey();
    }
    void beginPass() override {
        const akRES::ImageKey* images[3] = {&material->textureKey, &material->bumpMapKey,
                                            &material->colorMapKey};
        // Parallel to images and textures: slot 0 goes to unit 3, slot 1 to unit 1 and slot 2 to
        // unit 2.
        static const int units[3] = {3, 1, 2};
        for (int i = 0; i < 3; ++i) {
            // A material without this image leaves the slot alone, and endPass skips slots whose
            // key is empty.
            if (!images[i]->data()) continue;
            textures[i] = TextureKey::create(*images[i], false);
            const Sampler2DKey sampler(textures[i]);
            if (i == 0) {
                // Only the unit is set here. bindTexture would overwrite the repeat flags, and
                // this texture has to keep its own.
                if (vn::Reference<Sampler2DResource> resource = sampler.access())
                    if (vnRen::Sampler2D* texture = resource->getSampler()) texture->setTextureUnit(units[i]);
                bindSampler(sampler);
            } else {
                bindTexture(sampler, units[i], true, true);
            }
        }
        bindShader();
    }
    void endPass() override {
        for (TextureKey& key : textures) {
            if (!key.data()) continue;
            const Sampler2DKey sampler(key);
            // Unbinds while the sampler still carries the unit it was bound on, and only then puts
            // the unit back to 0.
            unbindSampler(sampler);
            if (vn::Reference<Sampler2DResource> resource = sampler.access())
                if (vnRen::Sampler2D* texture = resource->getSampler()) texture->setTextureUnit(0);
        }
        // The shader is restored and unbound last, after its textures.
        ShaderPass::endPass();
    }
    void preChunk(vnRen::DrawChunk&) override { uniforms(); }
    void preObject(vnRen::DrawChunk*, vnRen::DrawObject*, int) override { uniforms(); }

    vn::Reference<const akMAT::Blinn> material;
    // Texture, bump map, colour map.
    TextureKey textures[3];
};

}  // namespace

ShadingAlg::ShadingAlg(const vn::Reference<const akMAT::Material>& drawn) : material(drawn) {}

ShadingAlg::~ShadingAlg() { material = nullptr; }

// A three-way order that equals and less both build on, so the two cannot disagree. It sorts by
// class first, then puts a null material before any other, then asks Material::less in both
// directions. Two separate but equivalent Lambert materials are less in neither direction and give
// 0.
int ShadingAlg::compare(const vnRen::ShadingAlg* other) const {
    const std::type_info& mine = typeid(*this);
    const std::type_info& theirs = typeid(*other);
    // type_info::before gives a consistent order within one run, but not one to store or to expect
    // again in the next. Past this line the classes match, which makes the downcast below valid.
    if (mine != theirs) return mine.before(theirs) ? -1 : 1;
    const auto* that = static_cast<const ShadingAlg*>(other);
    const akMAT::Material* a = material.get();
    const akMAT::Material* b = that->material.get();
    // The same material, or null on both sides, settles it without comparing contents.
    if (a == b) return 0;
    if (!a || !b) return a ? 1 : -1;
    if (akMAT::Material::less(*a, *b)) return -1;
    return akMAT::Material::less(*b, *a) ? 1 : 0;
}

bool ShadingAlg::equals(const vnRen::ShadingAlg* other) const { return compare(other) == 0; }

bool ShadingAlg::less(const vnRen::ShadingAlg* other) const { return compare(other) < 0; }

SinglePassShadingAlg::~SinglePassShadingAlg() {
    // The concrete classes here delete the pass themselves and null the pointer, so this delete
    // then does nothing; without that nulling the pass would be deleted twice.
    delete pass;
    pass = nullptr;
}

void SinglePassShadingAlg::reset(vnRen::ShadedDrawContext* context) {
    done = false;
    // The derived class passes the context on because only it knows the shader type of its pass.
    resetPass(context);
}

// Defines constructor, destructor and the two queries of a single-pass algorithm. PassArgument
// names the constructor's own parameter drawn, or is left empty for a pass that takes nothing.
// Transparent is an expression evaluated at each call, so it follows the material's current
// values. The destructor deletes the pass before it lets go of the typed material.
#define AKGR_ALG_BASICS(Name, MaterialClass, PassClass, PassArgument, Transparent, PerObject) \
    Name::Name(const vn::Reference<const MaterialClass>& drawn)                               \
        : SinglePassShadingAlg(drawn), typedMaterial(drawn) {                                 \
        name = vnString::CString(#Name);                                                      \
        pass = new PassClass(PassArgument);                                                   \
    }                                                                                         \
    Name::~Name() {                                                                           \
        delete pass;                                                                          \
        pass = nullptr;                                                                       \
        typedMaterial = nullptr;                                                              \
    }                                                                                         \
    bool Name::hasTransparency() const { return Transparent; }                                \
    bool Name::hasPerObjectShading() const { return PerObject; }

// The last two columns are transparency and per-object shading. Fab and Lambert go by alpha, so
// 0.5 is transparent and 1.0 is not; Blinn and Flat carry a flag; Ceramic, Toon and WhiteWash
// report opaque whatever their alpha.
AKGR_ALG_BASICS(BlinnMaterialAlg, akMAT::Blinn, BlinnMaterialPass, drawn, typedMaterial->transparent, false)
AKGR_ALG_BASICS(CeramicAlg, akMAT::Ceramic, CeramicPass, drawn, false, false)
AKGR_ALG_BASICS(FabAlg, akMAT::Fab, FabPass, drawn, typedMaterial->color.a < 1.0f, true)
AKGR_ALG_BASICS(LambertAlg, akMAT::Lambert, LambertPass, drawn, typedMaterial->color.a < 1.0f, true)
AKGR_ALG_BASICS(ToonAlg, akMAT::Toon, ToonPass, drawn, false, false)
AKGR_ALG_BASICS(WhiteWashAlg, akMAT::WhiteWash, WhiteWashPass, drawn, false, false)
AKGR_ALG_BASICS(SolidMaterialAlg, akMAT::Flat, SolidMaterialPass, , typedMaterial->transparent, true)

#undef AKGR_ALG_BASICS

void BlinnMaterialAlg::resetPass(vnRen::ShadedDrawContext* context) {
    // In each resetPass the shader named must be the one its pass class in the table above derives
    // from, as passOf does not check. Changing a pass's shader means changing both places.
    passOf<BlinnShader>(pass).setContext(context);
}
void CeramicAlg::resetPass(vnRen::ShadedDrawContext* context) {
    passOf<CeramicShader>(pass).setContext(context);
}
void FabAlg::resetPass(vnRen::ShadedDrawContext* context) { passOf<FabShader>(pass).setContext(context); }
void LambertAlg::resetPass(vnRen::ShadedDrawContext* context) {
    passOf<LambertShader>(pass).setContext(context);
}
void ToonAlg::resetPass(vnRen::ShadedDrawContext* context) { passOf<ToonShader>(pass).setContext(context); }
void WhiteWashAlg::resetPass(vnRen::ShadedDrawContext* context) {
    passOf<WhiteWashShader>(pass).setContext(context);
}
void SolidMaterialAlg::resetPass(vnRen::ShadedDrawContext* context) {
    passOf<SolidColorShader>(pass).setContext(context);
}

SolidTextureMaterialAlg::SolidTextureMaterialAlg(const vn::Reference<const akMAT::Texture>& drawn,
                                                 bool objectByObject)
    : SinglePassShadingAlg(drawn), typedMaterial(drawn), perObjectShading(objectByObject) {
    name = vnString::CString("SolidTextureMaterialAlg");
    pass = new SolidTextureMaterialPass(drawn);
}

SolidTextureMaterialAlg::~SolidTextureMaterialAlg() {
    delete pass;
    pass = nullptr;
    typedMaterial = nullptr;
}

// Goes by the material's flag alone, which is why createShadingAlg picks between two default
// materials for items that have none.
bool SolidTextureMaterialAlg::hasTransparency() const { return typedMaterial->transparent; }

void SolidTextureMaterialAlg::resetPass(vnRen::ShadedDrawContext* context) {
    passOf<UVTextureShader>(pass).setContext(context);
}

// Starting at the end of the list makes hasPass false until reset has run. The position is an
// iterator into the material's own list, so that list must not change while passes are being
// drawn.
LayeredMaterialAlg::LayeredMaterialAlg(const vn::Reference<const akMAT::Layered>& drawn)
    : ShadingAlg(drawn), layeredMaterial(drawn), currentLayer(drawn->getLayers().end()) {}

LayeredMaterialAlg::~LayeredMaterialAlg() {
    delete currentAlg;
    currentAlg = nullptr;
    layeredMaterial = nullptr;
}

bool LayeredMaterialAlg::hasPass() const {
    return currentAlg && currentLayer != layeredMaterial->getLayers().end();
}

// The pass belongs to the nested algorithm, and nextPass or reset may delete that, so the pointer
// must be fetched again after either.
vnRen::ShadingPass* LayeredMaterialAlg::getPass() { return currentAlg ? currentAlg->getPass() : nullptr; }

void LayeredMaterialAlg::reset(vnRen::ShadedDrawContext* drawContext) {
    // Also discards an algorithm left over from a walk that was not finished, so reset may be
    // called at any point.
    delete currentAlg;
    currentAlg = nullptr;
    // Must be set before settle, which resets each nested algorithm with it.
    context = drawContext;
    currentLayer = layeredMaterial->getLayers().begin();
    settle();
}

void LayeredMaterialAlg::nextPass() {
    if (!currentAlg) return;
    currentAlg->nextPass();
    // A layer with several passes, such as a nested layered material, stays current until all are
    // used up.
    if (currentAlg->hasPass()) return;
    delete currentAlg;
    currentAlg = nullptr;
    // settle begins at the current layer, so without this step it would build the finished layer
    // again. With two single-pass layers, reset settles on the first, one nextPass moves to the
    // second, and another reaches the end, where hasPass is false.
    ++currentLayer;
    settle();
}

// Moves from the current layer to the first one that has something to draw. Afterwards either
// currentAlg has a pass, or currentLayer is at the end and currentAlg is null.
void LayeredMaterialAlg::settle() {
    const auto end = layeredMaterial->getLayers().end();
    for (; currentLayer != end; ++currentLayer) {
        currentAlg = *currentLayer ? createLayerShadingAlg(**currentLayer) : nullptr;
        // Passes over null entries and kinds that createLayerShadingAlg does not draw.
        if (!currentAlg) continue;
        currentAlg->reset(context);
        if (currentAlg->hasPass()) return;
        // A nested algorithm may have no pass at all, such as a layered material with no layers.
        delete currentAlg;
        currentAlg = nullptr;
    }
}

// The caller owns the result. The algorithm makes its own reference from the layer's address, so
// the layer must already be held by one, as entries of a layer list are. A nested layered material
// settles its own layers on reset, so the nesting must come to an end.
ShadingAlg* createLayerShadingAlg(const akMAT::Material& layer) {
    switch (layer.kind()) {
        case akMAT::Material::kPlanarProjection:
            return new PlanarProjectionAlg(static_cast<const akMAT::PlanarProjection*>(&layer));
        case akMAT::Material::kBlinn:
            return new BlinnMaterialAlg(static_cast<const akMAT::Blinn*>(&layer));
        case akMAT::Material::kLayered:
            return new LayeredMaterialAlg(static_cast<const akMAT::Layered*>(&layer));
        default:
            // Other kinds are not drawn as layers: a Toon material gets an algorithm as an item's
            // own material but is skipped inside a layered one.
            return nullptr;
    }
}

namespace {

// Index 0 is for opaque items and index 1 for translucent ones.
struct DefaultMaterials {
    vn::Reference<const akMAT::Flat> flat[2]{new akMAT::Flat(false), new akMAT::Flat(true)};
    vn::Reference<const akMAT::Texture> texture[2]{new akMAT::Texture(false), new akMAT::Texture(true)};
};

const DefaultMaterials& defaultMaterials() {
    // Made on first use and shared by all items without a material, so their algorithms hold the
    // same pointer and compare equal at once.
    static const DefaultMaterials materials;
    return materials;
}

}  // namespace

// The caller owns the result and must allow for null. An item's material takes precedence over its
// image and colour, which are looked at only when it has none.
ShadingAlg* createShadingAlg(const DrawItem& item) {
    const DefaultMaterials& defaults = defaultMaterials();
    if (const akMAT::Material* material = item.material.get()) {
        switch (material->kind()) {
            case akMAT::Material::kLayered:
                return new LayeredMaterialAlg(static_cast<const akMAT::Layered*>(material));
            case akMAT::Material::kTexture:
                return new SolidTextureMaterialAlg(static_cast<const akMAT::Texture*>(material), false);
            case akMAT::Material::kBlinn:
                return new BlinnMaterialAlg(static_cast<const akMAT::Blinn*>(material));
            case akMAT::Material::kToon:
                return new ToonAlg(static_cast<const akMAT::Toon*>(material));
            case akMAT::Material::kCeramic:
                return new CeramicAlg(static_cast<const akMAT::Ceramic*>(material));
            case akMAT::Material::kPlanarProjection:
                return new PlanarProjectionAlg(static_cast<const akMAT::PlanarProjection*>(material));
            case akMAT::Material::kWhiteWash:
                return new WhiteWashAlg(static_cast<const akMAT::WhiteWash*>(material));
            case akMAT::Material::kLambert:
                return new LambertAlg(static_cast<const akMAT::Lambert*>(material));
            case akMAT::Material::kFab:
                return new FabAlg(static_cast<const akMAT::Fab*>(material));
            case akMAT::Material::kFlat:
                // Drawn in the item's colour like an item without a material,
                // rather than left out.
                return new SolidMaterialAlg(static_cast<const akMAT::Flat*>(material));
        }
        // Reached only by a kind without a case above.
        return nullptr;
    }
    // getColor may evaluate the item's colour attribute.
    const bool translucent = const_cast<DrawItem&>(item).getColor().alpha < 1.0f;
    // The flag serves as the array index: an alpha of 0.5 picks entry 1 and 1.0 picks entry 0.
    // Both algorithms made here shade object by object, whereas a texture material set on the item
    // is drawn without that.
    if (item.imageKey.data()) return new SolidTextureMaterialAlg(defaults.texture[translucent], true);
    return new SolidMaterialAlg(defaults.flat[translucent]);
}

}  // namespace akGR
