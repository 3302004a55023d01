/*
 * Shades a mesh with one light fixed to the camera, tinting the material's diffuse colour by a
 * colour map projected along world axes. The vertex program works in eye space and goes back to
 * world space just to choose texture coordinates. buildProgram registers the two sources,
 * addAttributes names the mesh streams they read, and applyUniforms sends the matrices and
 * material values for a draw.
 */
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRMaterialShaders.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// The colour map is projected along the dominant world axis of the normal;
// ties fall to (x, y).
const char* const kVertex =
    "attribute vec4 vertices;\n"
    "attribute vec4 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 ModelViewMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "uniform mat4 TextureMatrix;\n"
    "varying vec3 normal;\n"
    "varying vec4 v;\n"
    "varying vec2 texCoord;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    vec4 e = ModelViewMatrix * vertices;\n"
    "    v = e;\n"
    "    normal = normalize(NormalMatrix * vec4(normals.xyz, 0.0)).xyz;\n"
    "    vec4 w = TextureMatrix * e;\n"
    "    vec3 m = abs(normalize((TextureMatrix * vec4(normal, 0.0)).xyz));\n"
    "    if (m.x > m.y && m.x > m.z)\n"
    "        texCoord = vec2(w.z, w.y);\n"
    "    else if (m.y > m.x && m.y > m.z)\n"
    "        texCoord = vec2(w.x, w.z);\n"
    "    else\n"
    "        texCoord = vec2(w.x, w.y);\n"
    "}\n";

// The light runs along the eye's z axis, so a face turned edge-on gets no light, and back faces
// are lit by their flipped normal. colormix fades from the plain colour to its product with the
// map: diffuse 0.8, texel 0.5 and colormix 0.25 give 0.75·0.8 + 0.25·0.4 = 0.7.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#endif\n"
    "uniform vec4 diffuse;\n"
    "uniform float colormix;\n"
    "uniform sampler2D colormap;\n"
    "varying vec3 normal;\n"
    "varying vec4 v;\n"
    "varying vec2 texCoord;\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "    if (!gl_FrontFacing) n = -n;\n"
    "    vec3 intensity = max(dot(n, vec3(0.0, 0.0, 1.0)), 0.0) * vec3(1.0, 0.986432, 0.909548);\n"
    "    vec4 t = texture2D(colormap, texCoord);\n"
    "    vec3 blend = diffuse.rgb * t.rgb;\n"
    "    vec3 k = (1.0 - colormix) * diffuse.rgb + colormix * blend;\n"
    "    gl_FragColor = vec4(intensity * k, diffuse.a);\n"
    "}\n";

}  // namespace

vn::Reference<ProgramData> BlinnShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(
        new ProgramData(registerProgram(deviceContext, "vp_blinn", kVertex, "fp_blinn", kFragment)));
}

void BlinnShader::addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) {
    for (const char* name : {"vertices", "normals"})
        attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
}

void BlinnShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                                vnRen::DeviceContext& deviceContext) {
    // Without a material nothing is sent, and the program keeps the uniform values it had.
    if (!material) return;
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    const akMAT::Color& lit = material->getDiffuseColor();
    const float diffuse[4] = {lit.r, lit.g, lit.b, lit.a * opacity};
    program.setUniform4fv("diffuse", diffuse);
    program.setUniform1f("colormix", float(material->getColorMix()));
    float matrix[16];
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv("ModelViewProjMatrix", matrix);
    // One array serves each matrix in turn, so each upload must come before the next fill.
    glMatrix(modelView, matrix);
    program.setUniformMatrix4fv("ModelViewMatrix", matrix);
    normalMatrix(modelView, matrix);
    program.setUniformMatrix4fv("NormalMatrix", matrix);
    if (material->showsColorMap()) {
        // Eye space to world space, which keeps the map fixed to the world while the camera moves.
        // The sampler reads unit 2; this method binds no texture to it.
        glMatrix(camera.getCameraToWorldMatrix(), matrix);
        program.setUniformMatrix4fv("TextureMatrix", matrix);
        program.setUniform1i("colormap", 2);
    }
}

Shader* BlinnShader::create() const { return new BlinnShader(material); }

}  // namespace akGR
