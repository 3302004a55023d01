/*
 * Creates, fills and binds 2D GL textures and translates engine filter codes. The GL name is
 * generated by the first upload and reused by later ones; bind and row updates work with the name
 * as it stands. A scope object selects the texture's unit during a bind or upload and then
 * restores the previous one. Uploads and row updates also put back the 2D binding they found,
 * whereas bind leaves its texture bound.
 */
#include "Render/Engine/vnRenTexture.h"

#include "Base/vnImage.h"
#include "Render/GL/vnGL.h"

namespace vnRen {

namespace {

// Selects a texture's unit for the life of the scope and the previous one
// again at its end; empty when the unit may not be selected.
class UnitScope {
public:
    explicit UnitScope(int unit) {
        // Unit 0 works without the feature. Returning here leaves mActive false, so the destructor
        // restores nothing.
        if (unit != 0 && !vnGL::hasFeature(0)) return;
        vnGL::glGetIntegerv(GL_ACTIVE_TEXTURE, &mPrevious);
        vnGL::glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        mActive = true;
    }
    ~UnitScope() {
        if (mActive) vnGL::glActiveTexture(GLenum(mPrevious));
    }
    // A copy would restore the previous unit a second time, at the end of its own life.
    UnitScope(const UnitScope&) = delete;
    UnitScope& operator=(const UnitScope&) = delete;
    bool active() const { return mActive; }

private:
    GLint mPrevious = GL_TEXTURE0;
    bool mActive = false;
};

GLint boundTexture() {
    GLint name = 0;
    vnGL::glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

}  // namespace

// Codes 2 to 5 sample mipmap levels, and GL treats a texture lacking a full chain as incomplete
// under them. Keep them for mipmapped textures; code 1 and the default need level 0 only.
int glMinFilter(int code) {
    switch (code) {
        case 1:
            return GL_NEAREST;
        case 2:
            return GL_NEAREST_MIPMAP_NEAREST;
        case 3:
            return GL_LINEAR_MIPMAP_NEAREST;
        case 4:
            return GL_NEAREST_MIPMAP_LINEAR;
        case 5:
            return GL_LINEAR_MIPMAP_LINEAR;
        default:
            return GL_LINEAR;
    }
}

int glMagFilter(int code) { return code == 1 ? GL_NEAREST : GL_LINEAR; }

// Filter code 5 is GL_LINEAR_MIPMAP_LINEAR and 0 falls to GL_LINEAR, so the default filter matches
// whether levels will exist.
Sampler2D::Sampler2D(bool mipmaps) : minFilter(mipmaps ? 5 : 0), mipmapped(mipmaps) {}

Sampler2D::Sampler2D(int w, int h, bool s, bool t, bool mipmaps)
    : width(w), height(h), minFilter(mipmaps ? 5 : 0), repeatS(s), repeatT(t), mipmapped(mipmaps) {}

Sampler2D::~Sampler2D() { hasPixels = created = false; }

Texture2D::Texture2D(int unit, bool mipmaps) : Sampler2D(mipmaps) { textureUnit = unit; }

Texture2D::~Texture2D() {
    // A name of 0 means no texture was generated. Otherwise the GL context that owns the name must
    // be current here.
    if (name) vnGL::glDeleteTextures(1, &name);
    name = 0;
}

void Texture2D::bind() {
    UnitScope unit(textureUnit);
    if (!unit.active()) return;
    vnGL::glBindTexture(GL_TEXTURE_2D, name);
    // Wrap and filter belong to the texture object and are sent on every bind, so a changed field
    // takes effect at the next one.
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glMinFilter(minFilter));
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glMagFilter(magFilter));
}

void Texture2D::unbind() { UnitScope unit(textureUnit); }

void Texture2D::upload(const void* pixels, int w, int h, unsigned int internalFormat, unsigned int format,
                       unsigned int type) {
    UnitScope unit(textureUnit);
    if (!unit.active()) return;
    if (!created) {
        // Rows of any width arrive packed; the alignment stays 1.
        vnGL::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        vnGL::glGenTextures(1, &name);
        created = true;
    }
    // Read after the unit switch, so it is this unit's binding that is saved and put back.
    const GLint previous = boundTexture();
    vnGL::glBindTexture(GL_TEXTURE_2D, name);
    vnGL::glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), w, h, 0, format, type, pixels);
    // Has to follow glTexImage2D, because the smaller levels are computed from the new level 0.
    if (mipmapped) vnGL::glGenerateMipmap(GL_TEXTURE_2D);
    hasPixels = true;
    width = w;
    height = h;
    vnGL::glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

void Texture2D::setImage(const vnImage::Image* image) {
    if (!image) return;
    GLenum format = 0;
    switch (image->getTypeCode()) {
        case vnImage::kPixelByte:
            format = GL_LUMINANCE;
            break;
        case vnImage::kPixelByte4:
            format = GL_RGBA;
            break;
        default:
            // No GL format for this pixel type: nothing is uploaded.
            return;
    }
    // Set only after the format is accepted, so a refused image leaves the texture's wrap as it
    // was.
    repeatS = image->repeatS;
    repeatT = image->repeatT;
    upload(image->rawData(), image->getWidth(), image->getHeight(), format, format, GL_UNSIGNED_BYTE);
}

// Needs storage from an earlier upload, in a matching format and large enough for the rows,
// because glTexSubImage2D only overwrites existing texels.
void Texture2D::updateRows(const vnImage::Image* image, int x, int firstRow, int rowWidth, int rowCount) {
    if (!image) return;
    GLenum format = 0, type = 0;
    int pixelBytes = 0;
    switch (image->getTypeCode()) {
        case vnImage::kPixelByte:
            format = GL_LUMINANCE, type = GL_UNSIGNED_BYTE, pixelBytes = 1;
            break;
        case vnImage::kPixelByte4:
            format = GL_RGBA, type = GL_UNSIGNED_BYTE, pixelBytes = 4;
            break;
        case vnImage::kPixelFloat3:
            format = GL_RGB, type = GL_FLOAT, pixelBytes = 12;
            break;
        case vnImage::kPixelFloat4:
            format = GL_RGBA, type = GL_FLOAT, pixelBytes = 16;
            break;
        default:
            return;
    }
    const unsigned char* row = static_cast<const unsigned char*>(image->rawData());
    if (!row) return;
    // The image holds exactly the rows to upload: never read past its pixels.
    const long long available = (long long)image->getWidth() * image->getHeight();
    // The pixel count is tested, not the shape: a 4 × 4 image holds 16, so 8 × 2 passes and 8 × 3
    // is refused. The long long products avoid int overflow.
    if (rowWidth < 1 || rowCount < 1 || (long long)rowWidth * rowCount > available) return;
    const GLint previous = boundTexture();
    vnGL::glBindTexture(GL_TEXTURE_2D, name);
    // Source rows lie back to back: 8 RGBA byte pixels advance row by 32 bytes. With one row per
    // call, unpack alignment adds no padding between them.
    for (int i = 0; i < rowCount; ++i, row += std::size_t(rowWidth) * std::size_t(pixelBytes))
        vnGL::glTexSubImage2D(GL_TEXTURE_2D, 0, x, firstRow + i, rowWidth, 1, format, type, row);
    vnGL::glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

// The cache owns what its three maps point to, so a texture may be stored under one key only; a
// second entry would delete it twice.
TextureCache::~TextureCache() {
    for (auto& entry : byName) delete entry.second;
    byName.clear();
    for (auto& entry : byNumber) delete entry.second;
    byNumber.clear();
    for (auto& entry : byImage) delete entry.second;
    byImage.clear();
}

}  // namespace vnRen
