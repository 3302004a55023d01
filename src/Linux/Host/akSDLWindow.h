#pragma once

// The desktop's window for the GL view: an SDL2 window (X11 or Wayland)
// with an OpenGL ES 2 context through EGL. Frames are drawn into frame
// buffer 0, the window's own, and shown by swapping. Its input comes out as
// fingers (see PointerTouches) and as the few things the program acts on
// itself: closing, Ctrl+Q, a new size, a part of the window to draw again,
// the system's request to free memory.

#include <string>

#include "Host/akGLSurface.h"

namespace akHost {

class PointerTouches;

class SDLWindow : public GLSurface {
public:
    SDLWindow() = default;
    ~SDLWindow() override;
    SDLWindow(const SDLWindow&) = delete;
    SDLWindow& operator=(const SDLWindow&) = delete;

    // Opens the window, resizable, with its context current. False, with
    // the reason in error, when there is no display to open it on or no
    // OpenGL ES 2 context to be had.
    bool open(const std::string& title, int width, int height, std::string& error);
    bool isOpen() const { return mWindow != nullptr; }

    struct Input {
        bool quit = false;       // closed, or Ctrl+Q
        bool resized = false;    // the window has a new size
        bool exposed = false;    // drawn over, or shown again: draw again
        bool events = false;     // anything arrived at all
        bool lowMemory = false;  // the system asks to free memory
    };
    // What happened since the last call, waiting for it at most timeout
    // seconds; pointer and touch input goes to touches.
    Input pump(double timeout, PointerTouches& touches);
    // Unmapped or minimised when last pumped: nothing drawn is seen.
    bool hidden() const { return mHidden; }

    bool makeCurrent() override;
    int width() const override;
    int height() const override;
    void createBuffers() override {}
    unsigned resizeBuffers(int width, int height) override;
    void destroyBuffers() override {}
    void bindFramebuffer() override;
    void present() override;
    unsigned nextError() override;

private:
    void close();

    void* mWindow = nullptr;
    void* mContext = nullptr;
    // The EGL display and surface the context was first made current with.
    void* mEglDisplay = nullptr;
    void* mEglSurface = nullptr;
    bool mHidden = false;
};

}  // namespace akHost
