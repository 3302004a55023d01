/*
 * Draws surfaces in one colour, lit from two directions that are derived from a pair of axes.
 * setLightDirections stores the axes; at each draw applyUniforms gets the current matrices, lets
 * axisLights turn the directions with the same normal matrix as the surface normals, and uploads
 * the results. Because normals and lights turn together, the lighting stays fixed to the model
 * when the view rotates.
 */
#include "Base/vnLinearMatrix.h"
#include "Base/vnOSMessageLog.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// The w of 0 keeps any translation in NormalMatrix out of the normal. The fragment shader
// normalizes again, as interpolation between vertices shortens the vector.
const char* const kVertex =
    "attribute vec4 vertices;\n"
    "attribute vec4 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    normal = normalize(NormalMatrix * vec4(normals.xyz, 0.0)).xyz;\n"
    "}\n";

// Both sides of a surface light alike: the absolute cosines.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#endif\n"
    "uniform vec4 diffuse;\n"
    "uniform vec3 ldir0;\n"
    "uniform vec3 ldir1;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "    vec3 intensity = abs(dot(n, ldir0)) * vec3(1.0, 0.986, 0.909)"
    " + abs(dot(n, ldir1)) * vec3(0.909, 0.951, 1.0);\n"
    "    gl_FragColor = vec4(intensity * diffuse.rgb, diffuse.a);\n"
    "}\n";

// v · the upper 3 × 3 of a matrix in GL layout, made unit length (zero stays zero).
void turn(const vnLinear::Vector& v, const float m[16], float out[3]) {
    // GL stores a matrix column by column, so elements 0, 4 and 8 together make the x of the
    // result.
    const vnLinear::UnitVector u(v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                                 v.x * m[2] + v.y * m[6] + v.z * m[10]);
    out[0] = float(u.x), out[1] = float(u.y), out[2] = float(u.z);
}

}  // namespace

bool axisLights(const vnLinear::UnitVector& axis0, const vnLinear::UnitVector& axis1, double fraction,
                const float normal[16], float light0[3], float light1[3]) {
    // With x and y as axes and a fraction of 0.375, the first light lies 33.75 degrees from x
    // towards y, and the second is their cross product, z. Parallel axes have a zero cross
    // product, which leaves the second light dark.
    const vnLinear::UnitVector first = vnLinear::UnitVector::slerp(axis0, axis1, fraction);
    const vnLinear::Vector a(axis0), b(axis1);
    const vnLinear::Vector cross(a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y);
    turn(vnLinear::Vector(first), normal, light0);
    turn(cross, normal, light1);
    return axis0.valid && axis1.valid;
}

void FabShader::setLightDirections(const vnLinear::Vector& a, const vnLinear::Vector& b) {
    lightAxis0.set(a);
    lightAxis1.set(b);
}

vn::Reference<ProgramData> FabShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(
        new ProgramData(registerProgram(deviceContext, "vp_fab", kVertex, "fp_fab", kFragment)));
}

void FabShader::addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) {
    // The index of -1 means that no attribute number is given, so bufferFor finds the vertex
    // buffer by name.
    for (const char* name : {"vertices", "normals"})
        attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
}

void FabShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                              vnRen::DeviceContext& deviceContext) {
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    const float diffuse[4] = {color[0], color[1], color[2], color[3] * opacity};
    program.setUniform4fv("diffuse", diffuse);
    float normal[16], matrix[16];
    normalMatrix(modelView, normal);
    program.setUniformMatrix4fv("NormalMatrix", normal);
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv("ModelViewProjMatrix", matrix);
    float light0[3], light1[3];
    // axisLights must stay left of the && because it also fills light0 and light1; behind mWarned
    // it would be skipped after the first warning. The flag limits the message to one per shader.
    if (!axisLights(lightAxis0, lightAxis1, 0.375, normal, light0, light1) && !mWarned) {
        mWarned = true;
        vnOS::MessageLog::print(0, "FabShader: drawn without both light axes; the missing light is dark\n");
    }
    program.setUniform3f("ldir0", light0[0], light0[1], light0[2]);
    program.setUniform3f("ldir1", light1[0], light1[1], light1[2]);
}

Shader* FabShader::create() const {
    auto* shader = new FabShader;
    // Colour and light axes are carried over; mWarned is not, so the new shader can give its own
    // warning.
    std::copy(color, color + 4, shader->color);
    shader->lightAxis0 = lightAxis0;
    shader->lightAxis1 = lightAxis1;
    return shader;
}

}  // namespace akGR
