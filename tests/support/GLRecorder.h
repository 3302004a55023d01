#pragma once

// Swaps the GL layer's dispatch table for one that writes every call as text,
// "glName(arg, ...)", and then makes it. Integers print in decimal, floats
// with %g, names (const char*) in quotes and other pointers as "ptr" or
// "null". Optionally answers GL_EXTENSIONS with a text of the test's.

#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Render/GL/vnGL.h"

namespace gltest {

class GLRecorder {
public:
    GLRecorder() {
        sActive = this;
        vnGL::setDispatch(&table());
    }
    ~GLRecorder() {
        vnGL::setDispatch(nullptr);
        sActive = nullptr;
    }
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    // Calls whose text starts with prefix.
    std::vector<std::string> matching(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
        return found;
    }

    std::vector<std::string> calls;
    // Answered for GL_EXTENSIONS when set.
    bool fakeExtensions = false;
    std::string extensions;

    static void note(const char* name, const std::string& args) {
        if (sActive) sActive->calls.push_back(std::string(name) + "(" + args + ")");
    }

    template <class... A>
    static std::string format(const std::tuple<A...>& args) {
        std::string text;
        std::apply([&](const auto&... a) { ((text += (text.empty() ? "" : ", ") + one(a)), ...); }, args);
        return text;
    }

    static const GLubyte* GL_APIENTRY getString(GLenum name) {
        note("glGetString", std::to_string(name));
        if (name == GL_EXTENSIONS && sActive && sActive->fakeExtensions)
            return reinterpret_cast<const GLubyte*>(sActive->extensions.c_str());
        return vnGL::realDispatch().GetString(name);
    }

private:
    template <class T>
    static std::string one(const T& value) {
        char text[64];
        if constexpr (std::is_same_v<T, const char*>) {
            return std::string("\"") + (value ? value : "") + "\"";
        } else if constexpr (std::is_pointer_v<T>) {
            return value ? "ptr" : "null";
        } else if constexpr (std::is_floating_point_v<T>) {
            std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
            return text;
        } else {
            return std::to_string(value);
        }
    }

    static const vnGL::Dispatch& table();

    static inline GLRecorder* sActive = nullptr;
};

namespace recorded {
#define VN_GL_RECORDED(result, name, params, args)                              \
    inline result GL_APIENTRY name params {                                     \
        GLRecorder::note("gl" #name, GLRecorder::format(std::make_tuple args)); \
        return vnGL::realDispatch().name args;                                  \
    }
VN_GL_FUNCTIONS(VN_GL_RECORDED)
#undef VN_GL_RECORDED
}  // namespace recorded

inline const vnGL::Dispatch& GLRecorder::table() {
    static const vnGL::Dispatch recording = [] {
#define VN_GL_RECORDED_ENTRY(result, name, params, args) &recorded::name,
        vnGL::Dispatch t = {VN_GL_FUNCTIONS(VN_GL_RECORDED_ENTRY)};
#undef VN_GL_RECORDED_ENTRY
        t.GetString = &GLRecorder::getString;
        return t;
    }();
    return recording;
}

}  // namespace gltest
