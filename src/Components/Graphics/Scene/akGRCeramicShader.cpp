/*
 * Shades a surface with one light along the eye axis, ambient light from three matrices and a
 * mirror reflection from a cube map. The base colour is a constant or a texture, depending on
 * whether colorMap is set; buildProgram, addAttributes and applyUniforms each test this, so it
 * must not change between them. applyUniforms binds the maps and records their keys, and
 * resetState releases what was recorded.
 */
#include <cmath>
#include <tuple>

#include "Base/vnMap.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRMaterialShaders.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// E(v) = v · (M v) per channel: image-based light for both sides, per vertex.
const char* const kVertex =
    "attribute vec4 vertices;\n"
    "attribute vec4 normals;\n"
    "#ifdef DIFFUSE_MAP\n"
    "attribute vec2 uvs;\n"
    "varying vec2 uv;\n"
    "#endif\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 ModelViewMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "uniform mat3 viewInverse;\n"
    "uniform mat4 irradianceR;\n"
    "uniform mat4 irradianceG;\n"
    "uniform mat4 irradianceB;\n"
    "varying vec3 normal;\n"
    "varying vec3 position;\n"
    "varying vec3 irradFront;\n"
    "varying vec3 irradBack;\n"
    "vec3 irradiance(vec4 v) {\n"
    "    return vec3(max(0.0, dot(v, irradianceR * v)), max(0.0, dot(v, irradianceG * v)),\n"
    "                max(0.0, dot(v, irradianceB * v)));\n"
    "}\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    position = (ModelViewMatrix * vertices).xyz;\n"
    "    normal = normalize(NormalMatrix * vec4(normals.xyz, 0.0)).xyz;\n"
    "    vec4 v = vec4(normalize(viewInverse * normal), 1.0);\n"
    "    irradFront = irradiance(v);\n"
    "    irradBack = irradiance(vec4(-v.xyz, 1.0));\n"
    "#ifdef DIFFUSE_MAP\n"
    "    uv = uvs;\n"
    "#endif\n"
    "}\n";

// The reflected ray is the eye direction mirrored about the normal: n = (0, 0, 1) and e = (0.6, 0,
// 0.8) give r = (-0.6, 0, 0.8). The base colour scales direct and ambient light, while the
// reflection is added at 0.35 of its strength, untinted.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#define LOWP lowp\n"
    "#else\n"
    "#define LOWP\n"
    "#endif\n"
    "#ifdef DIFFUSE_MAP\n"
    "uniform LOWP sampler2D colorMap;\n"
    "varying vec2 uv;\n"
    "#else\n"
    "uniform vec4 color;\n"
    "#endif\n"
    "uniform mat4 refMatrix;\n"
    "uniform samplerCube refMap;\n"
    "varying vec3 normal;\n"
    "varying vec3 position;\n"
    "varying vec3 irradFront;\n"
    "varying vec3 irradBack;\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "    if (!gl_FrontFacing) n = -n;\n"
    "    vec3 direct = max(dot(n, vec3(0.0, 0.0, 1.0)), 0.0) * vec3(1.0, 1.0, 1.0);\n"
    "    vec3 ambient = gl_FrontFacing ? irradFront : irradBack;\n"
    "    vec3 e = normalize(-position);\n"
    "    vec3 r = -reflect(e, n);\n"
    "    vec3 q = (refMatrix * vec4(r, 0.0)).xyz;\n"
    "    vec4 ref = textureCube(refMap, q);\n"
    "#ifdef DIFFUSE_MAP\n"
    "    LOWP vec4 base = texture2D(colorMap, uv);\n"
    "#else\n"
    "    vec4 base = color;\n"
    "#endif\n"
    "    gl_FragColor = vec4((direct + ambient) * base.rgb + vec3(0.35, 0.35, 0.35) * ref.rgb, 1.0);\n"
    "}\n";

// The variant's define goes after the preamble in both sources. It has names
// of its own: the cache compiles a name once, so under the plain names
// whichever variant came first would serve both.
vnGL::ShaderProgram* registerDiffuseMapProgram(vnRen::DeviceContext& deviceContext) {
    vnRen::ShaderProgramCache* cache = deviceContext.getShaderProgramCache();
    if (!cache) return nullptr;
    const vnString::CString vertex("vp_ceramic_diffuse_map"), fragment("fp_ceramic_diffuse_map");
    for (auto [type, name, source] : {std::tuple(GL_VERTEX_SHADER, vertex, kVertex),
                                      std::tuple(GL_FRAGMENT_SHADER, fragment, kFragment)}) {
        vn::list<vnString::CString> pieces;
        // This define turns on the precision line and LOWP in the fragment source. DIFFUSE_MAP has
        // to reach both stages, since the fragment stage reads a uv varying that the vertex stage
        // declares only under it.
        pieces.push_back(vnString::CString("#define VN_OS_IPHONE\n"));
        pieces.push_back(vnString::CString("#define DIFFUSE_MAP\n"));
        pieces.push_back(vnString::CString(source));
        cache->addShaderObject(GLenum(type), name, pieces);
    }
    vn::set<vnString::CString> names;
    names.insert(vertex);
    names.insert(fragment);
    return cache->getProgram(names);
}

}  // namespace

CeramicShader::CeramicShader() {
    // With zero matrices the ambient term is zero, so a shader whose irradiance is not set still
    // shows direct light and reflection.
    for (vnLinear::ProjMatrix& m : irradiance) m = vnLinear::ProjMatrix(0.0);
}

vn::Reference<ProgramData> CeramicShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new ProgramData(
        colorMap.data() ? registerDiffuseMapProgram(deviceContext)
                        : registerProgram(deviceContext, "vp_ceramic", kVertex, "fp_ceramic", kFragment)));
}

void CeramicShader::addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) {
    for (const char* name : {"vertices", "normals"})
        attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
    // The plain program declares no uvs attribute, so the stream is requested for the textured
    // variant alone.
    if (colorMap.data())
        attributes.push_back(vnRen::MeshAttribute("uvs", program.getAttribLocation("uvs"), -1));
}

void CeramicShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                                  vnRen::DeviceContext& deviceContext) {
    if (colorMap.data()) {
        program.setUniform1i("colorMap", 1);
        // Unit 0 is left for the reflection map. The unit is stored in the resource's sampler, so
        // it is set before the bind and put back in resetState.
        if (vn::Reference<Sampler2DResource> resource = colorMap.access())
            if (resource->getSampler()) resource->getSampler()->setTextureUnit(1);
        bindSampler(colorMap);
        mBoundColor = colorMap;
    } else {
        const float sent[4] = {color[0], color[1], color[2], color[3] * opacity};
        program.setUniform4fv("color", sent);
    }
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    float matrix[16];
    normalMatrix(modelView, matrix);
    program.setUniformMatrix4fv("NormalMatrix", matrix);
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv("ModelViewProjMatrix", matrix);
    glMatrix(modelView, matrix);
    program.setUniformMatrix4fv("ModelViewMatrix", matrix);

    // R turns 90 degrees about x: (x, y, z) maps to (x, -z, y).
    const double angle = 90.0 * M_PI / 180.0;
    vnLinear::AffineMatrix turn;
    // Points are row vectors here: m[1][2] = 1 sends (0, 1, 0) to (0, 0, 1), and m[2][1] = -1
    // sends (0, 0, 1) to (0, -1, 0).
    turn.m[1][1] = std::cos(angle), turn.m[1][2] = std::sin(angle);
    turn.m[2][1] = -std::sin(angle), turn.m[2][2] = std::cos(angle);
    const vnLinear::AffineMatrix cameraToWorld = camera.getCameraToWorldMatrix();
    vnLinear::Matrix4f reflection(vnLinear::AffineMatrixf{cameraToWorld});
    reflection.postMultiply(vnLinear::Matrix4f(vnLinear::AffineMatrixf{turn}));
    // The fragment program multiplies this with a direction whose w is 0, so the camera's position
    // has no effect on the lookup.
    program.setUniformMatrix4fv("refMatrix", reflection.m);
    // Takes the 3 by 3 part alone, because normals turn with the camera but do not move with it.
    float view[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view[r * 3 + c] = float(cameraToWorld.m[r][c]);
    program.setUniformMatrix3fv("viewInverse", view);
    const char* const names[3] = {"irradianceR", "irradianceG", "irradianceB"};
    // Each channel is evaluated at the world normal with a fourth component of 1, so a matrix can
    // hold quadratic, linear and constant terms. With 0.2 at [2][2], 0.5 at [3][3] and 0.1 at both
    // [2][3] and [3][2], a normal along z gets 0.2 + 0.2 + 0.5 = 0.9 and its back side 0.2 - 0.2 +
    // 0.5 = 0.5.
    for (int i = 0; i < 3; ++i) {
        glMatrix(irradiance[i], matrix);
        program.setUniformMatrix4fv(names[i], matrix);
    }
    if (reflectionMap.data()) {
        program.setUniform1i("refMap", 0);
        if (vn::Reference<CubeMapResource> resource = reflectionMap.access()) resource->cubeMap.unit = 0;
        bindCubeMap(reflectionMap);
        mBoundReflection = reflectionMap;
    }
}

void CeramicShader::resetState() {
    if (mBoundReflection) unbindCubeMap(mBoundReflection);
    if (mBoundColor) {
        // Unbinds while the sampler still has unit 1, then returns it to unit 0, so that the next
        // user of the same texture does not inherit unit 1.
        unbindSampler(mBoundColor);
        if (vn::Reference<Sampler2DResource> resource = mBoundColor.access())
            if (resource->getSampler()) resource->getSampler()->setTextureUnit(0);
    }
    mBoundReflection = CubeMapKey();
    mBoundColor = Sampler2DKey();
}

// Copies both map keys but not the bound ones: the copy has bound nothing, so its resetState must
// find nothing to release.
Shader* CeramicShader::create() const {
    auto* shader = new CeramicShader;
    std::copy(color, color + 4, shader->color);
    std::copy(irradiance, irradiance + 3, shader->irradiance);
    shader->reflectionMap = reflectionMap;
    shader->colorMap = colorMap;
    return shader;
}

}  // namespace akGR
