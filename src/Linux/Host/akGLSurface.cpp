/*
 * Puts the headless view behind the surface interface, with a width and height of its own, so that
 * a new size waits until the renderer asks for storage.
 */
#include "Host/akGLSurface.h"

#include <GLES2/gl2.h>

#include "Host/GL/akHeadlessGLView.h"

namespace akHost {

HeadlessGLSurface::HeadlessGLSurface(HeadlessGLView& view)
    : mView(view), mWidth(view.getWidth()), mHeight(view.getHeight()) {}

void HeadlessGLSurface::setSize(int width, int height) {
    mWidth = width;
    mHeight = height;
}

bool HeadlessGLSurface::makeCurrent() { return mView.makeCurrent(); }

unsigned HeadlessGLSurface::resizeBuffers(int width, int height) {
    mView.resize(width, height);
    // glCheckFramebufferStatus judges the frame buffer bound at that moment, so the view's own has
    // to be bound first.
    glBindFramebuffer(GL_FRAMEBUFFER, mView.getScreenFramebuffer());
    return glCheckFramebufferStatus(GL_FRAMEBUFFER);
}

void HeadlessGLSurface::bindFramebuffer() { mView.bindScreen(); }

void HeadlessGLSurface::present() { glFlush(); }

unsigned HeadlessGLSurface::nextError() { return glGetError(); }

}  // namespace akHost
