#pragma once

// The plainest GLES2 drawing of a mesh, as a peer for engine benchmarks:
// one shader program with a matrix and a colour, the positions in one
// vertex buffer and 32-bit indices in one element buffer, uploaded once and
// drawn with one call. Raw GL on purpose: nothing of the engine in between.

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <string>

namespace benchgl {

class MinimalProgram {
public:
    MinimalProgram() = default;
    ~MinimalProgram() {
        if (mVertices) glDeleteBuffers(1, &mVertices);
        if (mIndices) glDeleteBuffers(1, &mIndices);
        if (mProgram) glDeleteProgram(mProgram);
    }
    MinimalProgram(const MinimalProgram&) = delete;
    MinimalProgram& operator=(const MinimalProgram&) = delete;

    // False, with the log in error(), when the program does not link.
    bool build() {
        static const char* const vertex =
            "attribute vec3 position;\n"
            "uniform mat4 modelViewProj;\n"
            "void main() { gl_Position = modelViewProj * vec4(position, 1.0); }\n";
        static const char* const fragment =
            "precision mediump float;\n"
            "uniform vec4 color;\n"
            "void main() { gl_FragColor = color; }\n";
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
        mProgram = glCreateProgram();
        glAttachShader(mProgram, vs);
        glAttachShader(mProgram, fs);
        glBindAttribLocation(mProgram, 0, "position");
        glLinkProgram(mProgram);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(mProgram, GL_LINK_STATUS, &linked);
        if (!linked) {
            char log[512] = {};
            glGetProgramInfoLog(mProgram, sizeof log, nullptr, log);
            mError = log;
            return false;
        }
        mMatrix = glGetUniformLocation(mProgram, "modelViewProj");
        mColor = glGetUniformLocation(mProgram, "color");
        return true;
    }

    void upload(const float* positions, int vertexCount, const unsigned* indices, int indexCount) {
        glGenBuffers(1, &mVertices);
        glBindBuffer(GL_ARRAY_BUFFER, mVertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(float)) * 3 * vertexCount, positions, GL_STATIC_DRAW);
        glGenBuffers(1, &mIndices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(sizeof(unsigned)) * indexCount, indices,
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        mIndexCount = indexCount;
    }

    // matrix in GL's column order.
    void draw(const float* matrix, const float* color) {
        glUseProgram(mProgram);
        glUniformMatrix4fv(mMatrix, 1, GL_FALSE, matrix);
        glUniform4fv(mColor, 1, color);
        glBindBuffer(GL_ARRAY_BUFFER, mVertices);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndices);
        glDrawElements(GL_TRIANGLES, mIndexCount, GL_UNSIGNED_INT, nullptr);
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glUseProgram(0);
    }

    const std::string& error() const { return mError; }

private:
    static GLuint compile(GLenum kind, const char* source) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    }

    GLuint mProgram = 0;
    GLuint mVertices = 0;
    GLuint mIndices = 0;
    GLint mMatrix = -1;
    GLint mColor = -1;
    int mIndexCount = 0;
    std::string mError;
};

}  // namespace benchgl
