#pragma once

// The least a GLES2 program needs to draw a lit mesh: one program compiled
// and linked from two texts, its attribute and uniform locations looked up
// once, client-memory arrays and 32-bit indices. Benchmarks draw it beside
// the project's shaders on the same mesh and target.

#include <GLES2/gl2.h>

#include <string>

namespace bench {

class MinimalLitProgram {
public:
    MinimalLitProgram(const char* vertexText, const char* fragmentText) {
        const GLuint vertex = compile(GL_VERTEX_SHADER, vertexText);
        const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentText);
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        linked = status == GL_TRUE;
    }
    ~MinimalLitProgram() { glDeleteProgram(program); }
    MinimalLitProgram(const MinimalLitProgram&) = delete;
    MinimalLitProgram& operator=(const MinimalLitProgram&) = delete;

    GLint attribute(const char* name) const { return glGetAttribLocation(program, name); }
    GLint uniform(const char* name) const { return glGetUniformLocation(program, name); }

    // Positions and normals of three floats a vertex, triangles as 32-bit indices.
    void draw(GLint positions, GLint normals, const float* positionData, const float* normalData,
              const unsigned* indices, int indexCount) const {
        glVertexAttribPointer(GLuint(positions), 3, GL_FLOAT, GL_FALSE, 0, positionData);
        glEnableVertexAttribArray(GLuint(positions));
        glVertexAttribPointer(GLuint(normals), 3, GL_FLOAT, GL_FALSE, 0, normalData);
        glEnableVertexAttribArray(GLuint(normals));
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, indices);
        glDisableVertexAttribArray(GLuint(positions));
        glDisableVertexAttribArray(GLuint(normals));
    }

    GLuint program = 0;
    bool linked = false;

private:
    static GLuint compile(GLenum type, const char* text) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    }
};

}  // namespace bench
