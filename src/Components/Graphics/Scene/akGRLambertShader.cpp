#include "Base/vnLinearMatrix.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// Normals are read with w = 0: the normal matrix has no translation to add.
// GLSL ES has no clip-vertex output; the clipping block is for desktop GL.
const char* const kVertex =
    "attribute vec4 vertices;\n"
    "attribute vec4 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    normal = normalize(NormalMatrix * vec4(normals.xyz, 0.0)).xyz;\n"
    "#ifndef VN_OS_IPHONE\n"
    "    gl_FrontSecondaryColor = vec4(1.0);\n"
    "    gl_BackSecondaryColor = vec4(0.0);\n"
    "#ifdef CLIPPING\n"
    "    gl_ClipVertex = vertices;\n"
    "#endif\n"
    "#endif\n"
    "}\n";

// Each light fades in over a band round its terminator (cosines -0.5 to 0.5,
// a smooth ramp that meets the cosine above 0.5) instead of starting with a
// kink at 0: where one light set while the other still brightened a curved
// surface, the kink left a dark crease along the terminator.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#endif\n"
    "uniform vec4 diffuse;\n"
    "varying vec3 normal;\n"
    "const vec3 light0Color = vec3(1.0, 0.986432, 0.909548);\n"
    "const vec3 light1Color = vec3(0.909548, 0.951758, 1.0);\n"
    "float lit(float d) {\n"
    "    float t = max(d + 0.5, 0.0);\n"
    "    return d > 0.5 ? d : 0.5 * t * t;\n"
    "}\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "#ifdef VN_OS_IPHONE\n"
    "    if (!gl_FrontFacing) n = -n;\n"
    "#else\n"
    "    if (gl_SecondaryColor.r < 0.5) n = -n;\n"
    "#endif\n"
    "    vec3 light0 = normalize(vec3(0.823363, 0.212563, 0.526204));\n"
    "    vec3 light1 = normalize(vec3(-0.602833, 0.619742, 0.502506));\n"
    "    vec3 intensity = lit(dot(n, light0)) * light0Color + lit(dot(n, light1)) * light1Color;\n"
    "    gl_FragColor = vec4(intensity * diffuse.rgb, diffuse.a);\n"
    "}\n";

}  // namespace

void currentMatrices(vnRen::DeviceContext& deviceContext, vnLinear::AffineMatrix& modelView,
                     vnLinear::ProjMatrix& projection) {
    deviceContext.getStateMachine()->getModelViewMatrix(modelView);
    deviceContext.getStateMachine()->getProjectionMatrix(projection);
}

vn::Reference<ProgramData> LambertShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new ProgramData(
        registerProgram(deviceContext, "vp_lambert", kVertex, "fp_lambert", kFragment, !clipPlanes.empty())));
}

void LambertShader::addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) {
    for (const char* name : {"vertices", "normals"})
        attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
}

void LambertShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                                  vnRen::DeviceContext& deviceContext) {
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    const float diffuse[4] = {color[0], color[1], color[2], color[3] * opacity};
    program.setUniform4fv("diffuse", diffuse);
    float matrix[16];
    normalMatrix(modelView, matrix);
    program.setUniformMatrix4fv("NormalMatrix", matrix);
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv("ModelViewProjMatrix", matrix);
}

Shader* LambertShader::create() const {
    auto* shader = new LambertShader;
    std::copy(color, color + 4, shader->color);
    return shader;
}

bool LambertShader::canShareProgram(const Shader& other) const {
    return !clipPlanes.empty() && !other.clipPlanes.empty();
}

}  // namespace akGR
