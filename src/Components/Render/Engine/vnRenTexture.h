#pragma once

// 2D textures on a texture unit: the abstract sampler that shaders bind, the
// texture whose pixels come from an image, and the device context's cache of
// samplers.

#include "Base/vnMap.h"
#include "Base/vnString.h"

namespace vnImage {
class Image;
}

namespace vnRen {

class StateMachine;

// GL filters of the engine's filter codes. Minification: 0 linear, 1 nearest,
// 2 to 5 the four mipmap filters (nearest-nearest, linear-nearest,
// nearest-linear, linear-linear), others linear. Magnification: 1 nearest,
// others linear.
int glMinFilter(int code);
int glMagFilter(int code);

// A 2D texture bound to GL_TEXTURE0 + textureUnit. Callers set the repeat
// flags and filter codes directly.
class Sampler2D {
public:
    // Unit 0, no size, repeat in both directions; minification 5 when
    // mipmapped, else 0.
    explicit Sampler2D(bool mipmapped);
    Sampler2D(int width, int height, bool repeatS, bool repeatT, bool mipmapped);
    virtual ~Sampler2D();
    Sampler2D(const Sampler2D&) = delete;
    Sampler2D& operator=(const Sampler2D&) = delete;

    virtual void bind() = 0;
    virtual void unbind() = 0;
    // Width * height RGBA bytes into destination, where the kind has pixels to read.
    virtual void readPixels(int x, int y, int width, int height, void* destination) = 0;

    void setTextureUnit(int unit) { textureUnit = unit; }

    int textureUnit = 0;
    int width = 0;
    int height = 0;
    int minFilter = 0;
    int magFilter = 0;
    bool repeatS = true;
    bool repeatT = true;
    bool hasPixels = false;
    bool created = false;
    bool mipmapped = false;
};

// A sampler whose pixels are uploaded from an image. Its GL texture is made
// on the first upload and deleted with it; until then it binds texture 0.
class Texture2D : public Sampler2D {
public:
    Texture2D(int unit, bool mipmapped);
    ~Texture2D() override;

    // Binds on its unit with its wrap and filter parameters (sent on every
    // bind) and selects the previously active unit again. Nothing when the
    // unit is not 0 and the GL has no other units.
    void bind() override;
    void unbind() override;
    void readPixels(int, int, int, int, void*) override {}

    // Grey (GL_LUMINANCE) and four-byte (GL_RGBA) images upload; other pixel
    // types do not. Size and repeat flags come from the image.
    virtual void setImage(const vnImage::Image* image);
    // Uploads row count packed rows of image at (x, first row); grey,
    // four-byte, three-float and four-float images.
    virtual void updateRows(const vnImage::Image* image, int x, int firstRow, int rowWidth, int rowCount);

    // glTexImage2D of level 0 on the texture's unit, keeping the active unit
    // and the texture bound there.
    void upload(const void* pixels, int w, int h, unsigned int internalFormat, unsigned int format,
                unsigned int type);

    unsigned int name = 0;
};

// The device context's samplers by name, by number and by image; it owns
// every sampler in its maps.
class TextureCache {
public:
    explicit TextureCache(StateMachine* machine) : stateMachine(machine) {}
    virtual ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    vn::map<vnString::IString, Sampler2D*> byName;
    vn::map<int, Sampler2D*> byNumber;
    vn::map<const vnImage::Image*, Sampler2D*> byImage;
    StateMachine* stateMachine;
};

}  // namespace vnRen
