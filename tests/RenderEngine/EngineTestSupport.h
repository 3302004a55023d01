/*
 * Gives the render-engine tests a small shader program, a square to draw with it, and ways to read
 * GL state back as plain values. All but call() need a current GL context.
 */
#pragma once

// Helpers of the render-engine tests: a program that draws a textured or a
// transformed square, and GL read-back of single values.

#include <string>
#include <vector>

#include "Base/vnReference.h"
#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLShader.h"

namespace enginetest {

inline vn::Reference<vnGL::ShaderProgram> buildProgram(const char* vertex, const char* fragment) {
    vn::Reference<vnGL::ShaderObject> v(new vnGL::ShaderObject(GL_VERTEX_SHADER));
    vn::Reference<vnGL::ShaderObject> f(new vnGL::ShaderObject(GL_FRAGMENT_SHADER));
    // The sources are passed by address because compile() takes a count and an array of strings.
    // Both shaders must be attached before link(), which combines them.
    v->compile(1, &vertex);
    f->compile(1, &fragment);
    vn::Reference<vnGL::ShaderProgram> program(new vnGL::ShaderProgram);
    program->attach(*v);
    program->attach(*f);
    program->link();
    return program;
}

// Draws the square (-1, -1)..(1, 1) through the program's "position" attribute.
inline void drawSquare(vnGL::ShaderProgram& program, float half = 1.0f) {
    // The corners are in strip order: bottom left, bottom right, top left, top right. The array
    // lives in client memory, so no array buffer may be bound, or GL would take the pointer as an
    // offset. The caller binds the program first.
    const float square[] = {-half, -half, half, -half, -half, half, half, half};
    const GLuint position = GLuint(program.getAttribLocation("position"));
    vnGL::glEnableVertexAttribArray(position);
    vnGL::glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, square);
    vnGL::glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    vnGL::glDisableVertexAttribArray(position);
}

// Fills the viewport with the texture on unit 0, texel centres on pixel centres.
inline void drawTexture() {
    // Maps -1..1 to 0..1. With texture and viewport both 8 wide, the first pixel centre at -0.875
    // gives uv 0.0625, the centre of the first texel.
    static const char* const vertex =
        "attribute vec2 position;\n"
        "varying vec2 uv;\n"
        "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n";
    static const char* const fragment =
        "precision mediump float;\n"
        "uniform sampler2D image;\n"
        "varying vec2 uv;\n"
        "void main() { gl_FragColor = texture2D(image, uv); }\n";
    vn::Reference<vnGL::ShaderProgram> program = buildProgram(vertex, fragment);
    program->bind();
    // Uniforms go to the program in use, so this has to follow bind().
    program->setUniform1i("image", 0);
    drawSquare(*program);
    program->unbind();
}

// For names with a single value only: a query that returns several would write past value.
inline GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

inline GLint textureParameter(GLuint texture, GLenum name) {
    // Querying needs the texture bound, so the active unit's own binding is saved and put back,
    // which keeps the query invisible to the test.
    const GLint bound = integer(GL_TEXTURE_BINDING_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    return value;
}

// Builds text in the recorder's form, with constants in decimal: GL_TEXTURE3 becomes
// "glActiveTexture(33987)", and two arguments are parted by a comma and a space.
inline std::string call(const char* name, std::initializer_list<long long> args) {
    std::string text = std::string(name) + "(";
    bool first = true;
    for (long long a : args) {
        text += (first ? "" : ", ") + std::to_string(a);
        first = false;
    }
    return text + ")";
}

}  // namespace enginetest
