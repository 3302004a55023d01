#pragma once

// The GL access layer: the only road from the render engine to OpenGL ES 2.
// Every wrapper calls one entry point through the current dispatch table and
// does nothing else; a test may swap the table for one that records calls.

#include "Render/GL/vnGLFunctions.h"

namespace vnOS {
class DebugChannel;
}

namespace vnGL {

// One pointer per entry point of VN_GL_FUNCTIONS, named without "gl".
struct Dispatch {
#define VN_GL_DISPATCH_FIELD(result, name, params, args) result(GL_APIENTRY* name) params;
    VN_GL_FUNCTIONS(VN_GL_DISPATCH_FIELD)
#undef VN_GL_DISPATCH_FIELD
};

// The table of the GL library's own entry points.
const Dispatch& realDispatch();
// The table the wrappers call through; null restores the real one. The table
// must outlive its use.
void setDispatch(const Dispatch* table);
const Dispatch& currentDispatch();

namespace detail {
extern const Dispatch* gTable;
}

#define VN_GL_WRAPPER(result, name, params, args) \
    inline result gl##name params { return detail::gTable->name args; }
VN_GL_FUNCTIONS(VN_GL_WRAPPER)
#undef VN_GL_WRAPPER

// The layer's debug channel (off when built); every GL problem is printed on it.
vnOS::DebugChannel& debugChannel();

// Whether the GL offers a feature, by the render engine's feature numbers:
// 0 texture units beyond unit 0, 4 vertex buffer objects, 14 multisampled
// frame-buffer objects with resolve (only when both multisample entry points
// were found), 13 and every unlisted number no.
bool hasFeature(unsigned int feature);

// For tests: answer 0 or 1 for a feature whatever the table says; -1
// returns it to the table.
void overrideFeature(unsigned int feature, int answer);

// Whether GL_EXTENSIONS of the current context lists the name as a whole word.
bool hasExtension(const char* name);

// Looks the optional entry points up through EGL, trying each name plain and
// with "OES" and "APPLE". A name counts as found only when the extension that
// provides it is listed, since EGL hands out a stub for any name. Logs one
// line naming the extensions the engine relies on that are missing. Sets the
// initialised flag whatever was found.
void initializeEntryPoints();
bool entryPointsInitialized();

// The optional entry points that the render engine calls. Each does nothing
// when its entry point was not found.
void glRenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                                      GLsizei height);
void glResolveMultisampleFramebuffer();

// Whether each optional entry point was found, in lookup order:
// glGetBufferPointerv, glMapBuffer, glUnmapBuffer,
// glRenderbufferStorageMultisample, glResolveMultisampleFramebuffer.
enum OptionalEntryPoint {
    kGetBufferPointerv,
    kMapBuffer,
    kUnmapBuffer,
    kRenderbufferStorageMultisample,
    kResolveMultisampleFramebuffer,
    kOptionalEntryPointCount
};
bool hasEntryPoint(OptionalEntryPoint which);

// Compiles count zero-terminated sources into a new shader of the type and
// prints its log; a failed shader is printed with its sources and returned
// all the same. compiled, when given, receives GL_COMPILE_STATUS.
GLuint compileShader(int count, const char* const* sources, GLenum type, bool* compiled = nullptr);
// Links and prints the log; true when GL_LINK_STATUS is set.
bool linkProgram(GLuint program);

}  // namespace vnGL
