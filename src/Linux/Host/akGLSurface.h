#pragma once

// What the GL renderer draws into: a context it makes current, a frame
// buffer with colour and depth storage of the view's size, and a way to show
// the frame. Two kinds stand behind it: the headless view's own frame
// buffer on surfaceless EGL, and a window's frame buffer 0, shown by
// swapping. Sizes are in pixels (a point is a pixel here).

namespace akHost {

class HeadlessGLView;

class GLSurface {
public:
    virtual ~GLSurface() = default;

    // Makes the surface's context current on the calling thread; false when
    // it cannot.
    virtual bool makeCurrent() = 0;
    // The size the view has now.
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Names the frame buffer and its colour and depth buffers; no storage.
    virtual void createBuffers() = 0;
    // Colour and depth storage of width by height; answers the frame
    // buffer's status (GL_FRAMEBUFFER_COMPLETE when it can be drawn into).
    virtual unsigned resizeBuffers(int width, int height) = 0;
    // Frees what createBuffers named; a second call frees nothing.
    virtual void destroyBuffers() = 0;
    // Binds the frame buffer a frame draws into, its viewport all of it.
    virtual void bindFramebuffer() = 0;
    // Shows the frame drawn.
    virtual void present() = 0;
    // The oldest GL error not yet read, 0 when none is left.
    virtual unsigned nextError() = 0;
};

// The headless view as a surface: its size is what the owner sets (the view
// keeps its storage until the renderer resizes it), and presenting leaves
// the frame in its frame buffer to be read back.
class HeadlessGLSurface : public GLSurface {
public:
    // The view is made (HeadlessGLView::create) and outlives the surface.
    explicit HeadlessGLSurface(HeadlessGLView& view);

    void setSize(int width, int height);

    bool makeCurrent() override;
    int width() const override { return mWidth; }
    int height() const override { return mHeight; }
    void createBuffers() override {}
    unsigned resizeBuffers(int width, int height) override;
    void destroyBuffers() override {}
    void bindFramebuffer() override;
    void present() override;
    unsigned nextError() override;

    HeadlessGLView& view() { return mView; }

private:
    HeadlessGLView& mView;
    int mWidth;
    int mHeight;
};

}  // namespace akHost
