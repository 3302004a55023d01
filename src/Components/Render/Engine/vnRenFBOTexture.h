#pragma once

// A sampler whose pixels are the colour texture of an off-screen frame
// buffer, drawn into between beginRender and endRender; and the record
// through which a cube-map resource binds its GL texture.

#include "Render/Engine/vnRenTexture.h"

namespace vnGL {
class FrameBufferObject;
}

namespace vnRen {

class FBOTexture2D : public Sampler2D {
public:
    // The frame-buffer object gets flags 0x02 (colour), or 0x06 with depth,
    // plus 0x4000 when multisample is not 0; its GL objects wait for the
    // first beginRender.
    FBOTexture2D(int width, int height, bool depth, bool repeatS, bool repeatT, bool mipmapped,
                 int multisample);
    ~FBOTexture2D() override;

    // Binds the colour texture on the unit with the sampler's wrap and filter
    // parameters; nothing on a unit other than 0 without texture units.
    void bind() override;
    void unbind() override;
    // Reads the plain framebuffer; the caller's framebuffer and renderbuffer
    // bindings are kept.
    void readPixels(int x, int y, int width, int height, void* destination) override;

    // Saves both bindings, creates the GL objects once, and binds the frame
    // buffer for drawing.
    void beginRender();
    // Unbinds (resolving a multisampled buffer) and binds the saved frame
    // buffer and renderbuffer again; nothing before the first beginRender.
    void endRender();

    vnGL::FrameBufferObject* fbo;
    int savedFramebuffer = 0;
    int savedRenderbuffer = 0;
    unsigned char multisample;
};

// A cube-map texture: its name is made on the first bind; no faces are
// uploaded here. Unit 0 leaves the active unit alone.
struct CubeMapTexture {
    void bind();
    void unbind();

    bool created = false;
    unsigned int name = 0;
    int unit = 0;
};

}  // namespace vnRen
