/*
 * Paints a surface in its own colour, lifted by up to a tenth where it faces the viewer.
 * buildProgram joins the fragment source here with kPlasticVertexSource, and addAttributes and
 * applyUniforms then address the program's inputs by name, so a renamed input must change in the
 * source and in these strings together.
 */
#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// Back faces flip the normal, so both sides are lit alike. A channel of 0.5 becomes 0.55 at d = 1
// and stays 0.5 at d = 0.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#endif\n"
    "uniform vec4 color;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "    if (!gl_FrontFacing) n = -n;\n"
    "    float d = max(dot(n, vec3(0.0, 0.0, 1.0)), 0.0);\n"
    "    gl_FragColor = vec4(0.1 * d * color.rgb + color.rgb, color.a);\n"
    "}\n";

}  // namespace

vn::Reference<ProgramData> WhiteWashShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new ProgramData(
        registerProgram(deviceContext, "vp_whitewash", kPlasticVertexSource, "fp_whitewash", kFragment)));
}

void WhiteWashShader::addAttributes(vnGL::ShaderProgram& program,
                                    vn::list<vnRen::MeshAttribute>& attributes) {
    for (const char* name : {"vertices", "normals"})
        attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
}

void WhiteWashShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                                    vnRen::DeviceContext& deviceContext) {
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    // Opacity scales alpha alone, which the fragment source passes through unchanged.
    const float sent[4] = {color[0], color[1], color[2], color[3] * opacity};
    program.setUniform4fv("color", sent);
    // Normals turn by the camera-to-world matrix, then the model-view.
    vnLinear::AffineMatrix combined;
    vnLinear::AffineMatrix::multiply(combined, camera.getCameraToWorldMatrix(), modelView);
    float matrix[16];
    normalMatrix(combined, matrix);
    program.setUniformMatrix4fv("NormalMatrix", matrix);
    // The array is reused, so the normal matrix must be handed over before this overwrites it.
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv("ModelViewProjMatrix", matrix);
}

Shader* WhiteWashShader::create() const {
    auto* shader = new WhiteWashShader;
    std::copy(color, color + 4, shader->color);
    return shader;
}

}  // namespace akGR
