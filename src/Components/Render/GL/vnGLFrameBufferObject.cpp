/*
 * Builds an off-screen framebuffer from flag bits and lets callers draw into it, sample its
 * textures and read it back. The constructor only settles the sample count and limits. create
 * generates the plain framebuffer and, when multisampling is on, a second one holding
 * renderbuffers alone. Drawing between bind and unbind then lands in the second, and unbind
 * resolves it into the plain one, which is what bindTextures and readPixels look at. GL's current
 * framebuffer is the state shared throughout: the attachment helper and the status check act on
 * whatever is bound, so each creating method binds first and restores the caller's binding last.
 */
#include "Render/GL/vnGLFrameBufferObject.h"

#include <GLES2/gl2ext.h>

#include "Base/vnOSMessageLog.h"

namespace vnGL {

namespace {

// The APPLE multisample names share their values with the later core ones.
constexpr GLenum kMaxSamples = 0x8D57;
// Separate read and draw targets let unbind name the source and the destination of the resolve at
// the same time.
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;

// Asks GL instead of assuming 0, because the caller may itself be drawing into another framebuffer
// object. The result stays 0, the default framebuffer, if the query writes nothing.
GLuint currentFramebuffer() {
    GLint name = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    return static_cast<GLuint>(name);
}

// Takes the name by reference and zeroes it, so a second call on the same field does nothing. The
// two helpers below follow the same pattern.
void deleteRenderbuffer(GLuint& name) {
    if (name) glDeleteRenderbuffers(1, &name);
    name = 0;
}

void deleteTexture(GLuint& name) {
    if (name) glDeleteTextures(1, &name);
    name = 0;
}

// GL falls back to framebuffer 0 when the bound one is deleted, so the destructor unbinds before
// it gets here.
void deleteFramebuffer(GLuint& name) {
    if (name) glDeleteFramebuffers(1, &name);
    name = 0;
}

}  // namespace

// Leaves samples at 0 when multisampling is asked for without a sample bit; multisampled is still
// true then, and create still builds the second framebuffer.
FrameBufferObject::FrameBufferObject(unsigned int flagBits, int w, int h, bool mipmaps, bool multisample)
    : width(w), height(h), flags(flagBits), mipmapped(mipmaps) {
    if (multisample && hasFeature(14)) {
        multisampled = true;
        if (flags & kSamples4) samples = 4;
        // Tested after the 4-sample bit, so 8 wins when both bits are set.
        if (flags & kSamples8) samples = 8;
        GLint most = 0;
        glGetIntegerv(kMaxSamples, &most);
        // Clamps to the driver's limit: flags with 0x8000 on a driver reporting 4 give samples =
        // 8, then 4.
        if (samples > most) samples = most;
    }
    GLint size = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &size);
    maxRenderbufferSize = maxRenderbufferSize2 = size;
    debugChannel().print("GL_MAX_RENDERBUFFER_SIZE = %d\n", size);
}

FrameBufferObject::~FrameBufferObject() {
    // Has to come first: unbind still uses both framebuffer names for the resolve, and it puts
    // back the remembered binding, which deletion would replace with 0.
    if (bound) unbind();
    deleteRenderbuffer(depthRenderbuffer);
    deleteRenderbuffer(stencilRenderbuffer);
    deleteTexture(colorTexture);
    deleteRenderbuffer(depthStencilRenderbuffer);
    deleteTexture(depthTexture);
    deleteTexture(depthStencilTexture);
    deleteFramebuffer(framebuffer);
    deleteRenderbuffer(multisampleColorRenderbuffer);
    deleteRenderbuffer(multisampleDepthRenderbuffer);
    deleteRenderbuffer(multisampleDepthStencilRenderbuffer);
    deleteFramebuffer(multisampleFramebuffer);
}

// Must run before the caller's glBindFramebuffer, since the query has to see the binding about to
// be replaced. With framebuffer 7 current, two binds in a row still remember 7, and a single
// unbind returns to it. Different objects nest as long as they are unbound in reverse order.
void FrameBufferObject::rememberBinding() {
    // Binding twice must not remember this object's own framebuffer.
    if (!bound) previousFramebuffer = currentFramebuffer();
    bound = true;
}

// Allocates storage of the object's size and attaches it to the framebuffer bound at that moment,
// so the caller binds the intended one first. The new renderbuffer stays bound to GL_RENDERBUFFER
// on return. The caller must store the returned name, or nothing deletes it.
GLuint FrameBufferObject::newRenderbuffer(GLenum format, GLenum attachment, bool multisample) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    if (multisample)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
    // A packed format serves two attachment points. The caller passes the depth one and the
    // stencil one is added here, because ES 2 has no combined depth-stencil attachment.
    if (format == GL_DEPTH24_STENCIL8_OES)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, name);
    return name;
}

// Attaches what each flag bit asks for, then checks the result while it is still bound. Flags of 0
// attach nothing and end as an incomplete framebuffer, so the result is false. The texture and
// renderbuffer bindings of the caller are not put back, only the framebuffer one.
bool FrameBufferObject::create() {
    // Refused before anything is generated, so these two bits leave no GL object behind.
    if (flags & (kFailA | kFailB)) return false;

    glGenFramebuffers(1, &framebuffer);
    rememberBinding();
    // On a first create multisampleFramebuffer is still 0, so the plain framebuffer is bound and
    // receives the attachments below.
    glBindFramebuffer(GL_FRAMEBUFFER,
                      multisampled && multisampleFramebuffer ? multisampleFramebuffer : framebuffer);

    if (flags & kColorTexture) {
        glGenTextures(1, &colorTexture);
        glBindTexture(target, colorTexture);
        glTexImage2D(target, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // GL's default minification filter needs mipmaps, and a texture without them would be
        // incomplete for sampling. GL_LINEAR needs level 0 only.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Gives the smaller levels storage from the start; their contents only matter once
        // bindTextures rebuilds them from a drawn level 0.
        if (mipmapped) glGenerateMipmap(target);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, colorTexture, 0);
    }
    if (flags & kDepthRenderbuffer)
        depthRenderbuffer = newRenderbuffer(GL_DEPTH_COMPONENT24_OES, GL_DEPTH_ATTACHMENT, false);
    if (flags & kStencilRenderbuffer)
        stencilRenderbuffer = newRenderbuffer(GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT, false);
    if (flags & kDepthTexture) {
        glGenTextures(1, &depthTexture);
        glBindTexture(target, depthTexture);
        // Only level 0 exists, so the mipmapped default filter has to be replaced here too.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(target, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                     nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, depthTexture, 0);
    }
    if (flags & kDepthStencilTexture) {
        glGenTextures(1, &depthStencilTexture);
        glBindTexture(target, depthStencilTexture);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(target, 0, GL_DEPTH24_STENCIL8_OES, width, height, 0, GL_DEPTH_STENCIL_OES,
                     GL_UNSIGNED_INT_24_8_OES, nullptr);
        // One texture backs both attachment points: 24 bits of depth and 8 of stencil in each
        // 32-bit texel.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, depthStencilTexture, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, target, depthStencilTexture, 0);
    }
    if (flags & kDepthStencilRenderbuffer)
        depthStencilRenderbuffer = newRenderbuffer(GL_DEPTH24_STENCIL8_OES, GL_DEPTH_ATTACHMENT, false);

    // Read before unbind, because the check looks at the current framebuffer and would otherwise
    // judge the caller's.
    const bool complete = checkStatus();
    unbind();
    // The second framebuffer is attempted only when the plain one is complete, and both must be
    // complete for a true result.
    return complete && createMultisample();
}

// Mirrors the plain attachments with multisampled renderbuffers; the colour and depth textures get
// renderbuffer counterparts as well. Returns true at once when multisampling is off, so create can
// chain it unconditionally.
bool FrameBufferObject::createMultisample() {
    if (!multisampled) return true;
    // Stencil renderbuffers, alone or packed with depth, have no multisampled counterpart here.
    // Flags 0x42 (colour texture and depth-stencil renderbuffer) therefore make create return
    // false with multisampling, even though the plain framebuffer was complete.
    if (flags & (kFailA | kStencilRenderbuffer | kFailB | kDepthStencilRenderbuffer)) return false;

    // create has already unbound, so this is the caller's framebuffer.
    const GLuint before = currentFramebuffer();
    glGenFramebuffers(1, &multisampleFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, multisampleFramebuffer);
    if (flags & kDepthRenderbuffer)
        multisampleDepthRenderbuffer = newRenderbuffer(GL_DEPTH_COMPONENT24_OES, GL_DEPTH_ATTACHMENT, true);
    if (flags & kColorTexture)
        multisampleColorRenderbuffer = newRenderbuffer(GL_RGBA8_OES, GL_COLOR_ATTACHMENT0, true);
    // A framebuffer has one depth attachment: with flags 0x0C the renderbuffer made above for 0x04
    // serves the depth texture bit too.
    if ((flags & kDepthTexture) && !multisampleDepthRenderbuffer)
        multisampleDepthRenderbuffer = newRenderbuffer(GL_DEPTH_COMPONENT24_OES, GL_DEPTH_ATTACHMENT, true);
    if (flags & kDepthStencilTexture)
        multisampleDepthStencilRenderbuffer =
            newRenderbuffer(GL_DEPTH24_STENCIL8_OES, GL_DEPTH_ATTACHMENT, true);
    const bool complete = checkStatus();
    glBindFramebuffer(GL_FRAMEBUFFER, before);
    return complete;
}

// Draws go to the multisampled framebuffer when there is one, so the textures show the new image
// only after unbind has resolved it.
void FrameBufferObject::bind() {
    rememberBinding();
    glBindFramebuffer(GL_FRAMEBUFFER,
                      multisampled && multisampleFramebuffer ? multisampleFramebuffer : framebuffer);
}

void FrameBufferObject::unbind() {
    // Without a matching bind the current binding is kept, yet the resolve below still runs.
    const GLuint restore = bound ? previousFramebuffer : currentFramebuffer();
    bound = false;
    glBindFramebuffer(GL_FRAMEBUFFER, restore);
    // Needs both framebuffers. During a first create the second does not exist yet, so the unbind
    // there resolves nothing.
    if (multisampled && multisampleFramebuffer && framebuffer) {
        glBindFramebuffer(kReadFramebuffer, multisampleFramebuffer);
        glBindFramebuffer(kDrawFramebuffer, framebuffer);
        glResolveMultisampleFramebuffer();
        // The two binds for the resolve replaced the binding restored above, so it is set once
        // more.
        glBindFramebuffer(GL_FRAMEBUFFER, restore);
    }
}

// Takes x and y from the lower left corner, as GL does, and rows arrive bottom first. For a
// multisampled object the pixels are those of the last resolve, so call unbind before reading a
// new image.
void FrameBufferObject::readPixels(int x, int y, int w, int h, void* data) {
    const GLuint restore = currentFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // RGBA rows are whole words, so the default pack alignment fits.
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
    glBindFramebuffer(GL_FRAMEBUFFER, restore);
}

// Both binds go to the same target of the active unit, so the later one stays: mask 0x0A refreshes
// the colour texture's filters and mipmaps but leaves the depth texture bound. With 0x88 the depth
// texture wins over the depth-stencil one. The mask is not compared with flags, so a bit whose
// texture was not created binds 0.
void FrameBufferObject::bindTextures(unsigned int mask) {
    if (mask & kColorTexture) {
        glBindTexture(target, colorTexture);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Drawing changes level 0 only, so the smaller levels are rebuilt on each bind; otherwise
        // minified sampling would show an older image.
        if (mipmapped) glGenerateMipmap(target);
    }
    if (mask & kDepthTexture)
        glBindTexture(target, depthTexture);
    else if (mask & kDepthStencilTexture)
        glBindTexture(target, depthStencilTexture);
}

// Judges the framebuffer currently bound, which need not be this object's, so the caller binds it
// first.
bool FrameBufferObject::checkStatus() {
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    switch (status) {
        case GL_FRAMEBUFFER_COMPLETE:
            return true;
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
            debugChannel().print("GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT\n");
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
            debugChannel().print("GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT\n");
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
            debugChannel().print("GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS\n");
            break;
        case GL_FRAMEBUFFER_UNSUPPORTED:
            debugChannel().print("GL_FRAMEBUFFER_UNSUPPORTED\n");
            break;
        // Takes a status outside the cases above, and the 0 that GL returns when the check itself
        // fails: the result is false with nothing printed.
        default:
            break;
    }
    return false;
}

}  // namespace vnGL
