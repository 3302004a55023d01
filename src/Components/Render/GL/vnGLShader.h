#pragma once

// Compiled shaders and linked programs, held by vn::Reference.

#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Render/GL/vnGL.h"

namespace vnLinear {
struct Point;
struct Vector;
}  // namespace vnLinear

namespace vnGL {

// One GL shader of a type. valid is GL_COMPILE_STATUS of the last compile, so
// a shader that failed to compile is never taken for a usable one.
class ShaderObject : public vn::ReferenceCount {
public:
    // No GL shader until compile.
    explicit ShaderObject(GLenum shaderType) : type(shaderType) {}
    ~ShaderObject() override;

    // Compiles count zero-terminated sources (the log is printed on the GL
    // debug channel); a second compile replaces the first shader.
    void compile(int count, const char* const* sources);

    GLenum type;
    GLuint shader = 0;
    bool valid = false;
};

// One GL program, created by the constructor. shaders is released with the
// program; attach does not add to it.
class ShaderProgram : public vn::ReferenceCount {
public:
    ShaderProgram();
    ~ShaderProgram() override;

    void attach(const ShaderObject& object) { glAttachShader(program, object.shader); }
    void link() { linked = linkProgram(program); }
    void bind() {
        glUseProgram(program);
        bound = true;
    }
    void unbind() {
        glUseProgram(0);
        bound = false;
    }

    GLint getUniformLocation(const char* name) const { return glGetUniformLocation(program, name); }
    GLint getAttribLocation(const char* name) const { return glGetAttribLocation(program, name); }

    // The setters by location act on the program current in GL (bind first);
    // those by name look the location up on every call.
    void setUniform4fv(GLint location, const float* values) { glUniform4fv(location, 1, values); }
    void setUniform4fv(const char* name, const float* values) {
        setUniform4fv(getUniformLocation(name), values);
    }
    void setUniformMatrix4fv(GLint location, const float* values) {
        glUniformMatrix4fv(location, 1, GL_FALSE, values);
    }
    void setUniformMatrix4fv(const char* name, const float* values) {
        setUniformMatrix4fv(getUniformLocation(name), values);
    }
    void setUniformMatrix3fv(GLint location, const float* values) {
        glUniformMatrix3fv(location, 1, GL_FALSE, values);
    }
    void setUniformMatrix3fv(const char* name, const float* values) {
        setUniformMatrix3fv(getUniformLocation(name), values);
    }
    void setUniform3f(GLint location, const vnLinear::Point& p);
    void setUniform3f(GLint location, const vnLinear::Vector& v);
    void setUniform3f(const char* name, double x, double y, double z) {
        glUniform3f(getUniformLocation(name), static_cast<float>(x), static_cast<float>(y),
                    static_cast<float>(z));
    }
    void setUniform2f(const char* name, float x, float y) { glUniform2f(getUniformLocation(name), x, y); }
    void setUniform1f(GLint location, float value) { glUniform1f(location, value); }
    void setUniform1f(const char* name, float value) { setUniform1f(getUniformLocation(name), value); }
    void setUniform1i(GLint location, int value) { glUniform1i(location, value); }
    void setUniform1i(const char* name, int value) { setUniform1i(getUniformLocation(name), value); }

    vn::vector<vn::Reference<ShaderObject>> shaders;
    GLuint program = 0;
    bool linked = false;
    bool bound = false;
};

}  // namespace vnGL
