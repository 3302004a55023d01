/*
 * Manages the lifetime of GL shaders and programs and holds the slower path of the uniform cache.
 * A setter asks mustSend, which looks for the location's record through slot; when the quick test
 * there fails, newSlot decides whether a record can be kept. A null record means the value goes to
 * GL unrecorded. The program last bound on the thread, sBound, links the objects, because GL
 * writes a uniform into the current program whichever object's setter was called.
 */
#include "Render/GL/vnGLShader.h"

#include "Base/vnLinear.h"

namespace vnGL {

// Needs the GL context current. GL itself postpones the deletion while the shader is still
// attached to a program.
ShaderObject::~ShaderObject() {
    if (shader) glDeleteShader(shader);
}

// The previous shader goes first, so a failed recompile does not fall back to it. Programs already
// linked from it keep their executable.
void ShaderObject::compile(int count, const char* const* sources) {
    if (shader) glDeleteShader(shader);
    bool compiled = false;
    shader = compileShader(count, sources, type, &compiled);
    // Both tests count: a shader can have a name and still have failed to compile.
    valid = shader != 0 && compiled;
}

// Needs a current GL context already at construction; GL returns 0 when it cannot create a
// program.
ShaderProgram::ShaderProgram() : program(glCreateProgram()) {}

ShaderProgram::~ShaderProgram() {
    // Otherwise the next setter of another program would reach through sBound into a destroyed
    // object. sBound is per thread, so this clears only the entry of the destroying thread.
    if (sBound == this) sBound = nullptr;
    if (program) glDeleteProgram(program);
    shaders.clear();
}

// Finds or makes the record of a location. It is reached when this program is not the bound one,
// its GL name has changed, or the location has no record yet. The pointer holds only until the
// vector next changes, so mustSend uses it at once.
ShaderProgram::Sent* ShaderProgram::newSlot(GLint location) {
    // GL ignores location -1; the call goes out as it always did.
    if (location < 0) return nullptr;
    // With program A bound, a call on B for location 5 changes A's uniform 5. A's record 5 is
    // dropped, so A's next setter there sends again instead of trusting the old value.
    if (sBound != this) {
        // The value lands in whichever program is bound, if any: that one
        // no longer knows what the location holds.
        if (sBound && location < GLint(sBound->mSent.size())) sBound->mSent[location].kind = Kind::None;
        return nullptr;
    }
    // Records describe a single GL program; once program holds another name, none of them applies.
    if (mSentTo != program) {
        mSent.clear();
        mSentTo = program;
    }
    // Bounds the memory a program can use: location 63 is remembered, 64 is sent on each call.
    if (location >= kRemembered) return nullptr;
    // Grows just far enough: with 2 records, location 5 makes 6. New records have Kind::None,
    // which matches no setter, so the first value is sent.
    if (location >= GLint(mSent.size())) mSent.resize(location + 1);
    return &mSent[location];
}

// Common end of the three-component setters. The comparison is by bits, so 0.0 and -0.0 count as
// different and are sent.
void ShaderProgram::send3f(GLint location, float x, float y, float z) {
    const float values[3] = {x, y, z};
    if (mustSend<3>(location, Kind::Vec3, values)) glUniform3f(location, x, y, z);
}

// Converted to float before the comparison, so points that differ only beyond float precision
// count as unchanged.
void ShaderProgram::setUniform3f(GLint location, const vnLinear::Point& p) {
    send3f(location, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

// Shares its records with the Point overload: sending the point (1, 2, 3) and then the vector (1,
// 2, 3) to one location reaches GL once.
void ShaderProgram::setUniform3f(GLint location, const vnLinear::Vector& v) {
    send3f(location, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

}  // namespace vnGL
