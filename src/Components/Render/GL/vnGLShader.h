#pragma once

// Compiled shaders and linked programs, held by vn::Reference.

#include <cstdint>
#include <cstring>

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
//
// The program remembers the value last sent to each uniform location while
// it is the program bound through bind(), and a setter sends nothing when
// the value is the one GL already holds. A link forgets every value (GL
// resets them); a setter called while another program is bound sends its
// value as before and makes that program forget the location. Code that
// calls glUniform* itself on a bound program calls forgetUniforms() after.
class ShaderProgram : public vn::ReferenceCount {
public:
    ShaderProgram();
    ~ShaderProgram() override;

    void attach(const ShaderObject& object) { glAttachShader(program, object.shader); }
    void link() {
        linked = linkProgram(program);
        forgetUniforms();
    }
    void bind() {
        glUseProgram(program);
        bound = true;
        sBound = this;
    }
    void unbind() {
        glUseProgram(0);
        bound = false;
        sBound = nullptr;
    }

    GLint getUniformLocation(const char* name) const { return glGetUniformLocation(program, name); }
    GLint getAttribLocation(const char* name) const { return glGetAttribLocation(program, name); }

    // The setters by location act on the program current in GL (bind first);
    // those by name look the location up on every call.
    void setUniform4fv(GLint location, const float* values) {
        if (mustSend<4>(location, Kind::Vec4, values)) glUniform4fv(location, 1, values);
    }
    void setUniform4fv(const char* name, const float* values) {
        setUniform4fv(getUniformLocation(name), values);
    }
    void setUniformMatrix4fv(GLint location, const float* values) {
        if (mustSend<16>(location, Kind::Mat4, values)) glUniformMatrix4fv(location, 1, GL_FALSE, values);
    }
    void setUniformMatrix4fv(const char* name, const float* values) {
        setUniformMatrix4fv(getUniformLocation(name), values);
    }
    void setUniformMatrix3fv(GLint location, const float* values) {
        if (mustSend<9>(location, Kind::Mat3, values)) glUniformMatrix3fv(location, 1, GL_FALSE, values);
    }
    void setUniformMatrix3fv(const char* name, const float* values) {
        setUniformMatrix3fv(getUniformLocation(name), values);
    }
    void setUniform3f(GLint location, const vnLinear::Point& p);
    void setUniform3f(GLint location, const vnLinear::Vector& v);
    void setUniform3f(const char* name, double x, double y, double z) {
        send3f(getUniformLocation(name), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    }
    void setUniform2f(const char* name, float x, float y) {
        const GLint location = getUniformLocation(name);
        const float values[2] = {x, y};
        if (mustSend<2>(location, Kind::Vec2, values)) glUniform2f(location, x, y);
    }
    void setUniform1f(GLint location, float value) {
        if (mustSend<1>(location, Kind::Float, &value)) glUniform1f(location, value);
    }
    void setUniform1f(const char* name, float value) { setUniform1f(getUniformLocation(name), value); }
    void setUniform1i(GLint location, int value) {
        if (mustSend<1>(location, Kind::Int, &value)) glUniform1i(location, value);
    }
    void setUniform1i(const char* name, int value) { setUniform1i(getUniformLocation(name), value); }

    // Every remembered value is unknown again: the next setter of each
    // location sends.
    void forgetUniforms() { mSent.clear(); }

    vn::vector<vn::Reference<ShaderObject>> shaders;
    GLuint program = 0;
    bool linked = false;
    bool bound = false;

private:
    enum class Kind : unsigned char { None, Float, Int, Vec2, Vec3, Vec4, Mat3, Mat4 };
    struct Sent {
        Kind kind = Kind::None;
        float values[16];
    };
    // Locations beyond this are always sent (Mesa numbers them from 0).
    static constexpr GLint kRemembered = 64;

    // Whether a call of n words must reach GL; records the value when it does.
    template <int n>
    bool mustSend(GLint location, Kind kind, const void* values) {
        Sent* sent = slot(location);
        if (!sent) return true;
        std::uint32_t now[n], before[n];
        std::memcpy(now, values, sizeof now);
        std::memcpy(before, sent->values, sizeof before);
        std::uint32_t differ = 0;
        for (int i = 0; i < n; ++i) differ |= now[i] ^ before[i];
        if (sent->kind == kind && differ == 0) return false;
        sent->kind = kind;
        std::memcpy(sent->values, now, sizeof now);
        return true;
    }
    // The record of a location, or null when the value is not to be kept.
    Sent* slot(GLint location) {
        if (sBound == this && mSentTo == program && location >= 0 && location < GLint(mSent.size()))
            return &mSent[location];
        return newSlot(location);
    }
    Sent* newSlot(GLint location);
    void send3f(GLint location, float x, float y, float z);

    vn::vector<Sent> mSent;
    // The GL program the values were sent to: the record goes when program changes.
    GLuint mSentTo = 0;
    // The program bound through bind() on this thread, whose context it is in.
    static inline thread_local ShaderProgram* sBound = nullptr;
};

}  // namespace vnGL
