#include "Render/GL/vnGLShader.h"

#include "Base/vnLinear.h"

namespace vnGL {

ShaderObject::~ShaderObject() {
    if (shader) glDeleteShader(shader);
}

void ShaderObject::compile(int count, const char* const* sources) {
    if (shader) glDeleteShader(shader);
    bool compiled = false;
    shader = compileShader(count, sources, type, &compiled);
    valid = shader != 0 && compiled;
}

ShaderProgram::ShaderProgram() : program(glCreateProgram()) {}

ShaderProgram::~ShaderProgram() {
    if (program) glDeleteProgram(program);
    shaders.clear();
}

void ShaderProgram::setUniform3f(GLint location, const vnLinear::Point& p) {
    glUniform3f(location, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

void ShaderProgram::setUniform3f(GLint location, const vnLinear::Vector& v) {
    glUniform3f(location, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

}  // namespace vnGL
