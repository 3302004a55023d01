/*
 * Makes GL textures and frame buffers for the resource cache and binds them for drawing. A texture
 * key first gets its image through the cache, then uploads it into a texture from the current draw
 * system's state machine; without a state machine the resource still exists, but its sampler is
 * null. Begin and end, like bind and unbind, hold a lock between them, so what was bound is still
 * cached when it is released.
 */
#include "Graphics/Scene/akGRResourceKeys.h"

#include "Base/vnHash.h"
#include "Base/vnOSMessageLog.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenFBOTexture.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGL.h"

namespace akGR {

namespace {

// Null when the call context has no draw system or that has no device context; the constructors
// that make GL objects test for this.
vnRen::StateMachine* currentStateMachine() {
    DrawSystem* drawSystem = currentDrawSystem();
    vnRen::DeviceContext* deviceContext = drawSystem ? drawSystem->getDeviceContext() : nullptr;
    return deviceContext ? deviceContext->getStateMachine() : nullptr;
}

struct UploadFormat {
    GLenum format;
    GLenum type;
};

// Each pixel type in the GL format that holds it; false for types GL
// textures cannot take.
bool uploadFormat(unsigned int typeCode, UploadFormat& out) {
    switch (typeCode) {
        case vnImage::kPixelByte:
            out = {GL_LUMINANCE, GL_UNSIGNED_BYTE};
            return true;
        case vnImage::kPixelByte4:
            out = {GL_RGBA, GL_UNSIGNED_BYTE};
            return true;
        case vnImage::kPixelFloat:
            out = {GL_LUMINANCE, GL_FLOAT};
            return true;
        case vnImage::kPixelFloat3:
            out = {GL_RGB, GL_FLOAT};
            return true;
        case vnImage::kPixelFloat4:
            out = {GL_RGBA, GL_FLOAT};
            return true;
        // Sampled as (x, x, x, y): the second float arrives in alpha, not in green.
        case vnImage::kPixelFloat2:
            out = {GL_LUMINANCE_ALPHA, GL_FLOAT};
            return true;
        default:
            return false;
    }
}

}  // namespace

// Textures ---------------------------------------------------------------------------

TextureResource::TextureResource(const vnImage::Image* image, bool mipmaps)
    : Sampler2DResource(image ? image->getWidth() : 0, image ? image->getHeight() : 0) {
    vnRen::StateMachine* machine = currentStateMachine();
    if (!machine) {
        vnOS::MessageLog::print(0, "Texture made without a draw system in the call context\n");
        return;
    }
    texture = machine->createTexture2D(mipmaps);
    // A null image, an unsupported pixel type or missing pixel data leaves a texture object
    // without content and with size 0.
    if (!image) return;
    UploadFormat format{};
    if (!uploadFormat(image->getTypeCode(), format)) {
        // An upload with a guessed format would show random texels.
        vnOS::MessageLog::print(0, "No texture for an image of pixel type %u\n", image->getTypeCode());
        return;
    }
    if (!image->rawData()) return;
    texture->repeatS = image->repeatS;
    texture->repeatT = image->repeatT;
    texture->upload(image->rawData(), image->getWidth(), image->getHeight(), format.format, format.format,
                    format.type);
    // Mipmaps add about a third: 256 by 256 pixels of 4 bytes are 262144 bytes, or 349437 with
    // mipmaps. The product is taken in double, so it cannot overflow an int on the way.
    size = std::uint32_t(double(image->sizeofPixel()) * image->getWidth() * image->getHeight() *
                         (mipmaps ? 1.333 : 1.0));
}

TextureResource::~TextureResource() { delete texture; }

vnRen::Sampler2D* TextureResource::getSampler() const { return texture; }

TextureKeyData::TextureKeyData(const akRES::ImageKey& imageKey, bool withMipmaps)
    : Sampler2DKeyData(akRES::imageWidth(imageKey), akRES::imageHeight(imageKey)),
      image(imageKey),
      mipmaps(withMipmaps) {}

TextureKeyData::~TextureKeyData() = default;

bool TextureKeyData::hasSizeEstimate() const {
    vn::Reference<akRES::ImageKeyData> data = image.data();
    return data && data->hasSizeEstimate();
}

std::uint32_t TextureKeyData::getSizeEstimate() const {
    vn::Reference<akRES::ImageKeyData> data = image.data();
    if (!data) return 0;
    return std::uint32_t(double(data->getSizeEstimate()) * (mipmaps ? 1.333 : 1.0));
}

void TextureKeyData::visitKeys(vnKRCache::KeyVisitor& visitor) { visitor.visit(image); }

// Images decide first; for equal images the key without mipmaps sorts first. A result of 0 makes
// two keys one cache entry, so a new field that affects the texture belongs both here and in
// computeHash.
int TextureKeyData::compareSameType(const vnKRCache::KeyData& other) const {
    const auto& o = static_cast<const TextureKeyData&>(other);
    if (int c = akRES::compareImageKeys(image, o.image)) return c;
    if (mipmaps != o.mipmaps) return mipmaps ? 1 : -1;
    return 0;
}

// Uses the same fields that compareSameType compares, since equal keys must hash alike.
std::uint32_t TextureKeyData::computeHash() const {
    vn::HashBuilder builder;
    builder.add(typeHash());
    builder.add(akRES::imageKeyHash(image));
    builder.add(mipmaps ? 1u : 0u);
    return builder.value();
}

// If the image cannot be had, a resource is still returned, made from a null picture with width
// and height 0.
vn::Reference<vnKRCache::Resource> TextureKeyData::create() {
    vn::Reference<akRES::ImageResource> resource = image.access();
    vn::Reference<vnImage::Image> picture = resource ? resource->getImage() : vn::Reference<vnImage::Image>();
    return vn::Reference<vnKRCache::Resource>(new TextureResource(picture.get(), mipmaps));
}

// Frame-buffer textures --------------------------------------------------------------

std::uint32_t fboSize(int width, int height, bool depth, bool mipmaps, bool multisample) {
    // Depth adds 2 bytes to the 4 per pixel, and mipmaps and multisampling work on that sum. For
    // 512 by 256 with all three, base is 786432, mipmaps make it 1048313, and adding base again
    // gives 1834745.
    const std::uint32_t base = std::uint32_t(width) * (depth ? 6u : 4u) * std::uint32_t(height);
    const std::uint32_t colour = mipmaps ? std::uint32_t(float(base) * 1.333f) : base;
    return multisample ? colour + base : colour;
}

FBOResource::FBOResource(int w, int h, bool withDepth, bool withMipmaps, bool withMultisample)
    : Sampler2DResource(w, h),
      depth(withDepth),
      mipmaps(withMipmaps),
      multisample(withMultisample),
      owns(true) {
    if (vnRen::StateMachine* machine = currentStateMachine())
        fboTexture = machine->createFBOTexture2D(w, h, depth, false, false, mipmaps, multisample ? 1 : 0);
    else
        vnOS::MessageLog::print(0, "Frame buffer made without a draw system in the call context\n");
    // FBOKeyData::getSizeEstimate uses the same formula, so estimate and counted size agree.
    size = fboSize(w, h, depth, mipmaps, multisample);
}

// Keeps a bare pointer, so the resource that owns the texture must outlive this one.
FBOResource::FBOResource(int w, int h, bool withDepth, bool withMipmaps, bool withMultisample,
                         vnRen::FBOTexture2D* shared)
    : Sampler2DResource(w, h),
      depth(withDepth),
      mipmaps(withMipmaps),
      multisample(withMultisample),
      fboTexture(shared),
      owns(false) {}

FBOResource::~FBOResource() {
    if (owns) delete fboTexture;
}

vnRen::Sampler2D* FBOResource::getSampler() const { return fboTexture; }

// Binding ----------------------------------------------------------------------------

void bindSampler(const Sampler2DKey& key) {
    // Locked before access so that the entry cannot be evicted between the two calls. The lock is
    // taken even if there is no sampler, and unbindSampler releases it likewise, which keeps the
    // locks balanced.
    key.lockResource();
    vn::Reference<Sampler2DResource> resource = key.access();
    if (resource && resource->getSampler()) resource->getSampler()->bind();
}

void unbindSampler(const Sampler2DKey& key) {
    vn::Reference<Sampler2DResource> resource = key.access();
    if (resource && resource->getSampler()) resource->getSampler()->unbind();
    key.unlockResource();
}

void beginRenderToFBO(const Sampler2DKey& key) {
    FBOKey fbo = key.safeCast<FBOKey>();
    fbo.lockResource();
    vn::Reference<FBOResource> resource = fbo.access();
    if (resource && resource->getFBOTexture()) resource->getFBOTexture()->beginRender();
}

void endRenderToFBO(const Sampler2DKey& key) {
    FBOKey fbo = key.safeCast<FBOKey>();
    vn::Reference<FBOResource> resource = fbo.access();
    // The lock held since beginRenderToFBO lets access find the same frame buffer. Unlocking
    // before endRender could let it be evicted while GL still renders into it.
    if (resource && resource->getFBOTexture()) resource->getFBOTexture()->endRender();
    fbo.unlockResource();
}

}  // namespace akGR
