#pragma once

// An off-screen render target: a GL framebuffer whose texture and
// renderbuffer attachments are chosen by flag bits, with an optional
// multisampled twin resolved into it at unbind. Plain class, owned by whoever
// creates it; built, bound and destroyed on the thread of the GL context.

#include "Render/GL/vnGL.h"

namespace vnGL {

class FrameBufferObject {
public:
    // Attachment and sample bits.
    enum : unsigned int {
        kFailA = 0x01,  // create refuses
        kColorTexture = 0x02,
        kDepthRenderbuffer = 0x04,
        kDepthTexture = 0x08,
        kStencilRenderbuffer = 0x10,
        kFailB = 0x20,  // create refuses
        kDepthStencilRenderbuffer = 0x40,
        kDepthStencilTexture = 0x80,
        kSamples4 = 0x4000,
        kSamples8 = 0x8000,
    };

    // Creates no GL object; reads GL_MAX_RENDERBUFFER_SIZE. Multisampling
    // happens only when asked for and feature 14 is there; otherwise samples
    // stays 0.
    FrameBufferObject(unsigned int flags, int width, int height, bool mipmapped, bool multisample);
    // Unbinds when bound, then deletes every GL name it holds.
    ~FrameBufferObject();
    FrameBufferObject(const FrameBufferObject&) = delete;
    FrameBufferObject& operator=(const FrameBufferObject&) = delete;

    // Creates the framebuffer and its attachments; true when complete. A
    // failed create keeps what it generated until destruction. The caller's
    // framebuffer binding is restored afterwards.
    bool create();
    // Binds the framebuffer to draw into, remembering the binding it replaces.
    void bind();
    // Restores the binding that bind replaced, then resolves a multisampled
    // object into its plain framebuffer.
    void unbind();
    // Reads the rectangle of the plain framebuffer as RGBA bytes into data
    // (width * height * 4 bytes); the caller's binding is kept.
    void readPixels(int x, int y, int width, int height, void* data);
    // Binds the colour texture (0x02 in mask, filters set on it afterwards)
    // and then the depth texture (0x08) or else the depth-stencil texture
    // (0x80) to the target of the active texture unit.
    void bindTextures(unsigned int mask);
    GLenum getTarget() const { return target; }
    // True for GL_FRAMEBUFFER_COMPLETE; any known incomplete status is
    // printed on the GL debug channel.
    bool checkStatus();

    GLenum target = GL_TEXTURE_2D;
    GLuint framebuffer = 0;
    GLuint depthRenderbuffer = 0;
    GLuint stencilRenderbuffer = 0;
    GLuint colorTexture = 0;
    GLuint depthTexture = 0;
    GLuint depthStencilTexture = 0;
    GLuint depthStencilRenderbuffer = 0;
    int maxRenderbufferSize = 0;
    int maxRenderbufferSize2 = 0;
    int width = 0;
    int height = 0;
    unsigned int flags = 0;
    bool mipmapped = false;
    bool multisampled = false;
    bool bound = false;
    int samples = 0;
    GLuint multisampleFramebuffer = 0;
    GLuint multisampleColorRenderbuffer = 0;
    GLuint multisampleDepthRenderbuffer = 0;
    GLuint multisampleDepthStencilRenderbuffer = 0;
    // The framebuffer bound before bind or create, bound again by unbind.
    GLuint previousFramebuffer = 0;

private:
    bool createMultisample();
    void rememberBinding();
    GLuint newRenderbuffer(GLenum format, GLenum attachment, bool multisample);
};

}  // namespace vnGL
