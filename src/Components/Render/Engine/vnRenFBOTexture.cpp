/*
 * Wraps an off-screen frame buffer as a sampler, and gives cube maps the same bind and unbind
 * steps. Drawing goes between beginRender, which creates the GL objects when first called, and
 * endRender; bind then offers the colour result to a shader. Both classes treat texture unit 0 as
 * the resting unit and return to it after using another.
 */
#include "Render/Engine/vnRenFBOTexture.h"

#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLFrameBufferObject.h"

namespace vnRen {

FBOTexture2D::FBOTexture2D(int w, int h, bool depth, bool s, bool t, bool mipmaps, int multisampleValue)
    : Sampler2D(w, h, s, t, mipmaps),
      fbo(new vnGL::FrameBufferObject((depth ? 0x06u : 0x02u) | (multisampleValue ? 0x4000u : 0u), w, h,
                                      mipmaps, multisampleValue != 0)),
      multisample(static_cast<unsigned char>(multisampleValue)) {}

FBOTexture2D::~FBOTexture2D() { delete fbo; }

void FBOTexture2D::bind() {
    if (textureUnit != 0) {
        if (!vnGL::hasFeature(0)) return;
        vnGL::glActiveTexture(GLenum(GL_TEXTURE0 + textureUnit));
    }
    // The parameter calls below act on whatever texture is bound to the active unit, so unit and
    // texture must be chosen first.
    fbo->bindTextures(0x02);
    // With repeat, coordinate 1.25 reads at 0.25; with clamping it reads the edge texel.
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glMinFilter(minFilter));
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glMagFilter(magFilter));
    if (textureUnit != 0) vnGL::glActiveTexture(GL_TEXTURE0);
}

void FBOTexture2D::unbind() {
    if (textureUnit == 0 || !vnGL::hasFeature(0)) return;
    vnGL::glActiveTexture(GLenum(GL_TEXTURE0 + textureUnit));
    vnGL::glActiveTexture(GL_TEXTURE0);
}

void FBOTexture2D::readPixels(int x, int y, int w, int h, void* destination) {
    vnGL::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    vnGL::glGetIntegerv(GL_RENDERBUFFER_BINDING, &savedRenderbuffer);
    fbo->readPixels(x, y, w, h, destination);
    vnGL::glBindFramebuffer(GL_FRAMEBUFFER, GLuint(savedFramebuffer));
    vnGL::glBindRenderbuffer(GL_RENDERBUFFER, GLuint(savedRenderbuffer));
}

void FBOTexture2D::beginRender() {
    // The bindings are read before create and bind, which could replace them.
    vnGL::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    vnGL::glGetIntegerv(GL_RENDERBUFFER_BINDING, &savedRenderbuffer);
    if (!created) {
        fbo->create();
        created = true;
    }
    fbo->bind();
}

void FBOTexture2D::endRender() {
    if (!created) return;
    fbo->unbind();
    // Restoring comes after the unbind, so that the caller's bindings are the ones left in place.
    vnGL::glBindFramebuffer(GL_FRAMEBUFFER, GLuint(savedFramebuffer));
    vnGL::glBindRenderbuffer(GL_RENDERBUFFER, GLuint(savedRenderbuffer));
}

void CubeMapTexture::bind() {
    if (!created) {
        vnGL::glGenTextures(1, &name);
        vnGL::glBindTexture(GL_TEXTURE_CUBE_MAP, name);
        // GL's default minifying filter expects mipmaps; a cube map holding only its base level
        // would be incomplete under it.
        vnGL::glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        vnGL::glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        created = true;
    }
    if (unit != 0) vnGL::glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    vnGL::glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    vnGL::glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    vnGL::glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (unit != 0) vnGL::glActiveTexture(GL_TEXTURE0);
}

void CubeMapTexture::unbind() {
    if (unit == 0) return;
    vnGL::glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    vnGL::glActiveTexture(GL_TEXTURE0);
}

}  // namespace vnRen
