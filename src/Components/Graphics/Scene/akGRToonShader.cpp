/*
 * Shades a surface in four flat steps of brightness instead of a smooth gradient, using the angle
 * between the surface and the line to the eye. The vertex stage passes position and normal in eye
 * space, and the fragment stage picks the step. Uniforms are set by name at each draw, so there is
 * no table of locations.
 */
#include "Base/vnLinearMatrix.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// In eye space the eye sits at the origin, so the negated position points from the fragment
// towards it. In the bands, d = 0.2 passes the tests for 0.5 and 0.25 but not 0.1 and ends at
// intensity 0.5, while d = 0.5 exactly keeps 1.0.
const char* const kVertex =
    "attribute vec4 vertices;\n"
    "attribute vec4 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 ModelViewMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "varying vec3 normal;\n"
    "varying vec3 position;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    normal = normalize(NormalMatrix * vec4(normals.xyz, 0.0)).xyz;\n"
    "    position = (ModelViewMatrix * vertices).xyz;\n"
    "}\n";

// The light comes from the eye; the last band test that holds wins.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#endif\n"
    "uniform vec4 color;\n"
    "varying vec3 normal;\n"
    "varying vec3 position;\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "    if (!gl_FrontFacing) n = -n;\n"
    "    vec3 l = -normalize(position);\n"
    "    float d = max(dot(n, l), 0.0);\n"
    "    float intensity = 1.0;\n"
    "    if (d < 0.5) intensity = 0.75;\n"
    "    if (d < 0.25) intensity = 0.5;\n"
    "    if (d < 0.1) intensity = 0.25;\n"
    "    gl_FragColor = vec4(color.rgb * intensity, color.a);\n"
    "}\n";

}  // namespace

vn::Reference<ProgramData> ToonShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(
        new ProgramData(registerProgram(deviceContext, "vp_toon", kVertex, "fp_toon", kFragment)));
}

void ToonShader::addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) {
    for (const char* name : {"vertices", "normals"})
        attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
}

void ToonShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                               vnRen::DeviceContext& deviceContext) {
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    // Opacity scales alpha alone: alpha 0.8 at opacity 0.5 is sent as 0.4, with the colour not
    // premultiplied.
    const float sent[4] = {color[0], color[1], color[2], color[3] * opacity};
    program.setUniform4fv("color", sent);
    // One buffer serves three matrices in turn, so each must be uploaded before the next call
    // overwrites it.
    float matrix[16];
    normalMatrix(modelView, matrix);
    program.setUniformMatrix4fv("NormalMatrix", matrix);
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv("ModelViewProjMatrix", matrix);
    // Sent apart from the combined matrix because the light direction needs the position before
    // projection.
    glMatrix(modelView, matrix);
    program.setUniformMatrix4fv("ModelViewMatrix", matrix);
}

Shader* ToonShader::create() const {
    auto* shader = new ToonShader;
    std::copy(color, color + 4, shader->color);
    return shader;
}

}  // namespace akGR
