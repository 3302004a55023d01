/*
 * Supplies the table that the GL wrappers call through, answers which features and optional entry
 * points are present, and builds shaders and programs with their logs printed. The wrappers read
 * one shared table pointer, so setDispatch redirects the calls made here as well.
 * initializeEntryPoints must run with a context current before hasEntryPoint, or the feature that
 * depends on it, can answer yes.
 */
#include "Render/GL/vnGL.h"

#include <EGL/egl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/vnOSMessageLog.h"

namespace vnGL {

namespace {

// The leading :: takes the GL library's function and not the wrapper of the same name in this
// namespace. Table and Dispatch fields expand from the same list, so their order agrees.
#define VN_GL_REAL_ENTRY(result, name, params, args) &::gl##name,
constexpr Dispatch kReal = {VN_GL_FUNCTIONS(VN_GL_REAL_ENTRY)};
#undef VN_GL_REAL_ENTRY

// Where each optional entry point may come from: the extension that must be
// listed for the plain, "OES" and "APPLE" name. The plain names are core only
// in later versions of the API, so in an ES 2 context none of them counts.
struct OptionalLookup {
    const char* name;
    // Indexed like kSuffixes. A null slot means that the name with that suffix is not accepted,
    // even if EGL returns an address for it.
    const char* extension[3];
};

constexpr const char* kSuffixes[3] = {"", "OES", "APPLE"};

// The rows must stay in the order of OptionalEntryPoint, whose values index both this table and
// EntryPoints::entry.
constexpr OptionalLookup kOptional[kOptionalEntryPointCount] = {
    {"glGetBufferPointerv", {nullptr, "GL_OES_mapbuffer", nullptr}},
    {"glMapBuffer", {nullptr, "GL_OES_mapbuffer", nullptr}},
    {"glUnmapBuffer", {nullptr, "GL_OES_mapbuffer", nullptr}},
    {"glRenderbufferStorageMultisample", {nullptr, nullptr, "GL_APPLE_framebuffer_multisample"}},
    {"glResolveMultisampleFramebuffer", {nullptr, nullptr, "GL_APPLE_framebuffer_multisample"}},
};

// Extensions the engine uses without asking: 32-bit indices, depth and
// depth-stencil textures, 24-bit depth and 8-bit colour renderbuffers, float
// textures, and repeat and mipmaps on any size.
constexpr const char* kReliedOn[] = {
    "GL_OES_element_index_uint", "GL_OES_depth_texture", "GL_OES_packed_depth_stencil", "GL_OES_depth24",
    "GL_OES_rgb8_rgba8",         "GL_OES_texture_float", "GL_OES_texture_npot",
};

struct EntryPoints {
    // All null at first, so optional calls do nothing before the lookup has run.
    void (*entry[kOptionalEntryPointCount])() = {};
    bool initialized = false;
};

EntryPoints& entryPoints() {
    static EntryPoints points;
    return points;
}

// A hit inside a longer word is passed over and the search goes on: "GL_OES_depth" is found in
// "GL_OES_depth24", but the next character is '2', so it does not count. A null list or an empty
// word gives false.
bool listsWord(const char* list, const char* word) {
    if (!list || !word || !*word) return false;
    const std::size_t n = std::strlen(word);
    for (const char* at = std::strstr(list, word); at; at = std::strstr(at + 1, word)) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[n] == '\0' || at[n] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

void printLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // A length of 1 is the terminator alone.
    if (length < 2) return;
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    if (program)
        glGetProgramInfoLog(object, length, &written, log.data());
    else
        glGetShaderInfoLog(object, length, &written, log.data());
    // GL's length counts the terminator and written does not: for length 20 and written 19 the
    // string keeps 19 characters. An implausible written falls back to length - 1.
    log.resize(static_cast<std::size_t>(written > 0 && written < length ? written : length - 1));
    if (program)
        debugChannel().print("GLSL Program Error %s\n", log.c_str());
    else
        debugChannel().print("Shader infolog:\n%s\n", log.c_str());
}

}  // namespace

namespace detail {
// Initialized with a constant, so wrappers called from other files' static constructors already
// find a table.
const Dispatch* gTable = &kReal;
}

const Dispatch& realDispatch() { return kReal; }

void setDispatch(const Dispatch* table) { detail::gTable = table ? table : &kReal; }

const Dispatch& currentDispatch() { return *detail::gTable; }

vnOS::DebugChannel& debugChannel() {
    static vnOS::DebugChannel channel;
    return channel;
}

bool hasExtension(const char* name) {
    return listsWord(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

namespace {
constexpr unsigned int kOverridable = 16;
// -1 means no override; 0 and 1 are forced answers.
int gFeatureOverride[kOverridable] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
}  // namespace

// Any negative answer clears the override and any other nonzero one is stored as 1. Numbers from
// 16 up are ignored.
void overrideFeature(unsigned int feature, int answer) {
    if (feature < kOverridable) gFeatureOverride[feature] = answer < 0 ? -1 : answer != 0;
}

// An override wins over everything below. Forcing feature 4 to 0, for example, makes
// VBOPool::createBuffer refuse every buffer.
bool hasFeature(unsigned int feature) {
    if (feature < kOverridable && gFeatureOverride[feature] >= 0) return gFeatureOverride[feature] != 0;
    switch (feature) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11:
            return true;
        case 14:
            // Both are needed: multisampled storage is of no use here without the call that
            // resolves it.
            return hasEntryPoint(kRenderbufferStorageMultisample) &&
                   hasEntryPoint(kResolveMultisampleFramebuffer);
        default:
            return false;
    }
}

void initializeEntryPoints() {
    EntryPoints& points = entryPoints();
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    for (int i = 0; i < kOptionalEntryPointCount; ++i) {
        // Cleared first, so a repeated call for another context does not keep an address from the
        // previous one.
        points.entry[i] = nullptr;
        // Stops at the first accepted name, trying plain, then "OES", then "APPLE".
        for (int s = 0; s < 3 && !points.entry[i]; ++s) {
            const std::string name = std::string(kOptional[i].name) + kSuffixes[s];
            auto found = eglGetProcAddress(name.c_str());
            if (found && listsWord(extensions, kOptional[i].extension[s])) points.entry[i] = found;
        }
    }
    points.initialized = true;

    std::string missing;
    for (const char* name : kReliedOn) {
        if (listsWord(extensions, name)) continue;
        // The first name brings its own leading space, giving "missing: A, B" in the log line.
        missing += missing.empty() ? " " : ", ";
        missing += name;
    }
    if (!missing.empty()) vnOS::MessageLog::print(0, "GL extensions missing:%s\n", missing.c_str());
}

bool entryPointsInitialized() { return entryPoints().initialized; }

bool hasEntryPoint(OptionalEntryPoint which) {
    return which >= 0 && which < kOptionalEntryPointCount && entryPoints().entry[which] != nullptr;
}

void glRenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                                      GLsizei height) {
    using Fn = void(GL_APIENTRY*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
    // Addresses are stored under a generic function type and must be cast back to the real
    // signature before the call.
    if (auto fn = reinterpret_cast<Fn>(entryPoints().entry[kRenderbufferStorageMultisample]))
        fn(target, samples, internalformat, width, height);
}

void glResolveMultisampleFramebuffer() {
    using Fn = void(GL_APIENTRY*)();
    if (auto fn = reinterpret_cast<Fn>(entryPoints().entry[kResolveMultisampleFramebuffer])) fn();
}

// The caller owns the returned shader, also after a failed compile.
GLuint compileShader(int count, const char* const* sources, GLenum type, bool* compiled) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, count, sources, nullptr);
    glCompileShader(shader);
    // Printed before the status is known, since a successful compile may leave warnings in the log
    // too.
    printLog(shader, false);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 0) {
        debugChannel().print("Shader compile failed\n");
        for (int i = 0; i < count; ++i) debugChannel().print("Shader source:\n%s\n", sources[i]);
    }
    if (compiled) *compiled = status != 0;
    return shader;
}

// On failure the program is left undeleted for the caller.
bool linkProgram(GLuint program) {
    glLinkProgram(program);
    printLog(program, true);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 0) {
        debugChannel().print("GLSL Program link status is 0\n");
        return false;
    }
    return true;
}

}  // namespace vnGL
