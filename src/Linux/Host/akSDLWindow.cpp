#include "Host/akSDLWindow.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cmath>
#include <cstring>

#include "Host/akPointerTouches.h"

namespace akHost {

namespace {

SDL_Window* window(void* w) { return static_cast<SDL_Window*>(w); }

double seconds(Uint32 milliseconds) { return milliseconds / 1000.0; }

void handle(const SDL_Event& event, SDL_Window* win, SDLWindow::Input& input, PointerTouches& touches) {
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    const double time = seconds(event.common.timestamp);
    switch (event.type) {
        case SDL_QUIT:
            input.quit = true;
            break;
        case SDL_APP_LOWMEMORY:
            input.lowMemory = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) input.quit = true;
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) input.resized = true;
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED) input.exposed = true;
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_q && (event.key.keysym.mod & KMOD_CTRL)) input.quit = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // The pointer a touch screen moves is its fingers, seen already.
            if (event.button.which == SDL_TOUCH_MOUSEID) break;
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            const double x = event.button.x, y = event.button.y;
            if (event.button.button == SDL_BUTTON_LEFT)
                down ? touches.leftDown(x, y, time) : touches.leftUp(x, y, time);
            else if (event.button.button == SDL_BUTTON_RIGHT)
                down ? touches.rightDown(x, y, time) : touches.rightUp(x, y, time);
            break;
        }
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            touches.motion(event.motion.x, event.motion.y, time);
            break;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            const int notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            touches.wheel(x, y, notches, time);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Fingers come in parts of the window's size.
            const double x = event.tfinger.x * w, y = event.tfinger.y * h;
            const SDL_FingerID id = event.tfinger.fingerId;
            if (event.type == SDL_FINGERDOWN)
                touches.fingerDown(id, x, y, time);
            else if (event.type == SDL_FINGERMOTION)
                touches.fingerMove(id, x, y, time);
            else
                touches.fingerUp(id, x, y, time);
            break;
        }
        default:
            break;
    }
}

// Keeps the GL drivers loaded now (Mesa's DRI modules) to the end of the
// process: they are unloaded at exit before the leak checker runs, which
// could then not name the allocations they keep.
void keepDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// Whether a GLX context is current on this thread: GTK draws with GLX on
// X11, past EGL's knowledge. GLX is looked up only once a library of the
// process (GTK's) has brought it in.
bool foreignContext() {
    using Current = void* (*)();
    static Current current = nullptr;
    if (!current) current = reinterpret_cast<Current>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
    return current && current() != nullptr;
}

}  // namespace

SDLWindow::~SDLWindow() { close(); }

bool SDLWindow::open(const std::string& title, int width, int height, std::string& error) {
    close();
    // OpenGL ES through EGL on X11 as on Wayland; touches and the mouse kept
    // apart (neither stands in for the other).
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display to open a window on: ") + SDL_GetError();
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    mWindow = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!mWindow) {
        error = std::string("the window could not be opened: ") + SDL_GetError();
        close();
        return false;
    }
    mContext = SDL_GL_CreateContext(window(mWindow));
    if (!mContext) {
        error = std::string("no OpenGL ES 2 context for the window: ") + SDL_GetError();
        close();
        return false;
    }
    if (SDL_GL_MakeCurrent(window(mWindow), static_cast<SDL_GLContext>(mContext)) != 0) {
        error = std::string("the window's OpenGL ES 2 context cannot be made current: ") + SDL_GetError();
        close();
        return false;
    }
    // SDL's context is EGL's (the hint above): what it made current is
    // ours to make current again.
    if (eglGetCurrentContext() == static_cast<EGLContext>(mContext)) {
        mEglDisplay = eglGetCurrentDisplay();
        mEglSurface = eglGetCurrentSurface(EGL_DRAW);
    }
    keepDriversLoaded();
    // Frames are shown as they are drawn, not held for the display's beat.
    SDL_GL_SetSwapInterval(0);
    return true;
}

void SDLWindow::close() {
    if (mContext) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(mContext));
    mContext = nullptr;
    mEglDisplay = mEglSurface = nullptr;
    if (mWindow) SDL_DestroyWindow(window(mWindow));
    mWindow = nullptr;
    // The video subsystem stays to the end of the process: quitting it
    // unloads the GL driver, whose own allocations would then show up as
    // leaks with no names.
}

SDLWindow::Input SDLWindow::pump(double timeout, PointerTouches& touches) {
    Input input;
    if (!mWindow) {
        input.quit = true;
        return input;
    }
    SDL_Event event;
    const int wait = timeout <= 0.0 ? 0 : static_cast<int>(std::ceil(timeout * 1000.0));
    if (SDL_WaitEventTimeout(&event, wait)) {
        input.events = true;
        handle(event, window(mWindow), input, touches);
        while (SDL_PollEvent(&event)) handle(event, window(mWindow), input, touches);
    }
    // Unmapped or minimised, as SDL has learnt from the window's events.
    const bool hidden =
        (SDL_GetWindowFlags(window(mWindow)) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
    if (mHidden && !hidden) input.exposed = true;
    mHidden = hidden;
    return input;
}

bool SDLWindow::makeCurrent() {
    if (!mContext) return false;
    if (!mEglDisplay) return SDL_GL_MakeCurrent(window(mWindow), static_cast<SDL_GLContext>(mContext)) == 0;
    // WebKit draws the web pages' windows with GL contexts of its own on
    // this thread, and leaves one of them current; SDL, which remembers
    // what it made current, would then change nothing. Ours is made
    // current anew each time, from unbound when EGL still names it current
    // (a GLX context may hold the thread meanwhile).
    const auto context = static_cast<EGLContext>(mContext);
    const auto display = static_cast<EGLDisplay>(mEglDisplay);
    const auto surface = static_cast<EGLSurface>(mEglSurface);
    if (eglGetCurrentContext() == context) {
        if (!foreignContext() && eglGetCurrentSurface(EGL_DRAW) == surface) return true;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
}

int SDLWindow::width() const {
    int w = 0, h = 0;
    if (mWindow) SDL_GL_GetDrawableSize(window(mWindow), &w, &h);
    return w;
}

int SDLWindow::height() const {
    int w = 0, h = 0;
    if (mWindow) SDL_GL_GetDrawableSize(window(mWindow), &w, &h);
    return h;
}

unsigned SDLWindow::resizeBuffers(int, int) {
    // The window's own buffers follow its size.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER);
}

void SDLWindow::bindFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width(), height());
}

void SDLWindow::present() {
    if (mWindow) SDL_GL_SwapWindow(window(mWindow));
}

unsigned SDLWindow::nextError() { return mContext ? glGetError() : 0; }

}  // namespace akHost
