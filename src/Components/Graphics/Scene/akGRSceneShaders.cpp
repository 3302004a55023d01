/*
 * Holds the GLSL sources of the background, solid-colour and textured shaders and the code that
 * feeds them. For each, buildProgram registers a pair of sources and looks up the uniform
 * locations once, and applyUniforms sends the values for a draw. Where applyUniforms also binds a
 * texture or changes GL state, resetState undoes it, so the two must be called in pairs or the
 * texture key stays locked. Matrices are read from the state machine at the moment of the call and
 * have to be set before it.
 */
#include "Graphics/Scene/akGRSceneShaders.h"

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomCamera.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// The clipping variant is registered under its own name; GLSL ES has no
// clip-vertex output, so the define changes nothing in the source.
const char* const kSolidVertex =
    "attribute vec4 vertices;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "void main() { gl_Position = ModelViewProjMatrix * vertices; }\n";
const char* const kSolidFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform vec4 color;\n"
    "void main() { gl_FragColor = color; }\n";

// The uvs are extended with z = 0 and w = 1, so a translation in TextureMatrix shifts them as well
// as its scale and rotation.
const char* const kUVVertex =
    "#ifdef VN_OS_IPHONE\n"
    "#define MEDIUMP mediump\n"
    "#else\n"
    "#define MEDIUMP\n"
    "#endif\n"
    "attribute vec4 vertices;\n"
    "attribute vec2 uvs;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 TextureMatrix;\n"
    "varying MEDIUMP vec2 coord;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    coord = (TextureMatrix * vec4(uvs, 0.0, 1.0)).xy;\n"
    "}\n";
// The texel is multiplied by color, so white with alpha 1 shows the texture unchanged.
const char* const kUVFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision mediump float;\n"
    "#define LOWP lowp\n"
    "#define MEDIUMP mediump\n"
    "#else\n"
    "#define LOWP\n"
    "#define MEDIUMP\n"
    "#endif\n"
    "uniform LOWP sampler2D texture;\n"
    "uniform LOWP vec4 color;\n"
    "varying MEDIUMP vec2 coord;\n"
    "void main() { LOWP vec4 texel = texture2D(texture, coord); gl_FragColor = texel * color; }\n";

// Expects vertices in world space, as it subtracts the camera position from them. The view
// direction's z picks the place in the ramp: straight down gives 0, level gives 0.5, straight up
// gives 1. The first coordinate stays at 0.5, so the colour varies with height alone.
const char* const kBackgroundVertex =
    "attribute vec4 vertices;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform vec3 camPosInWorld;\n"
    "varying vec2 coord;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    vec3 d = normalize(vertices.xyz - camPosInWorld);\n"
    "    coord = vec2(0.5, (dot(vec3(0.0, 0.0, 1.0), d) + 1.0) * 0.5);\n"
    "}\n";
const char* const kBackgroundFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision lowp float;\n"
    "#endif\n"
    "uniform sampler2D colorRamp;\n"
    "varying vec2 coord;\n"
    "void main() { gl_FragColor = texture2D(colorRamp, coord); }\n";

// Uniform locations of the background program. They stay -1 when there is no program or a name is
// not found, and GL ignores values sent to location -1.
class BackgroundProgramData : public ProgramData {
public:
    explicit BackgroundProgramData(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        if (!program) return;
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
        eye = program->getUniformLocation("camPosInWorld");
        colorRamp = program->getUniformLocation("colorRamp");
    }
    int modelViewProj = -1, eye = -1, colorRamp = -1;
};

class SolidColorProgramData : public ProgramData {
public:
    explicit SolidColorProgramData(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        if (!program) return;
        color = program->getUniformLocation("color");
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
    }
    int color = -1, modelViewProj = -1;
};

class SolidTextureProgramData : public ProgramData {
public:
    explicit SolidTextureProgramData(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        if (!program) return;
        texture = program->getUniformLocation("texture");
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
        textureMatrix = program->getUniformLocation("TextureMatrix");
        color = program->getUniformLocation("color");
    }
    int texture = -1, modelViewProj = -1, textureMatrix = -1, color = -1;
};

// Combines the model-view and projection matrices that the state machine holds now, so a change
// made after this call does not reach the shader.
void modelViewProjection(vnRen::DeviceContext& deviceContext, float out[16]) {
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    deviceContext.getStateMachine()->getModelViewMatrix(modelView);
    deviceContext.getStateMachine()->getProjectionMatrix(projection);
    // The akGR:: is needed: an unqualified call would find the two-argument function being defined
    // here, which hides the outer one.
    akGR::modelViewProjection(modelView, projection, out);
}

}  // namespace

// Codes 0 and 1 make the usual alpha blending pair that resetState restores. Code 2 has no case of
// its own and gives GL_ONE through the default, as does any unknown code.
int glBlendCode(int code) {
    switch (code) {
        case 0:
            return GL_SRC_ALPHA;
        case 1:
            return GL_ONE_MINUS_SRC_ALPHA;
        case 3:
            return GL_ZERO;
        default:
            return GL_ONE;
    }
}

// Background -------------------------------------------------------------------------

vn::Reference<akMAT::Ramp> BackgroundShader::createDefaultRamp() {
    // Turns byte components into the 0 to 1 range with full alpha; 230 becomes about 0.902.
    auto colour = [](int r, int g, int b) {
        return akMAT::Color{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f};
    };
    vn::Reference<akMAT::Ramp> ramp(new akMAT::Ramp(colour(230, 230, 230), colour(242, 242, 242)));
    ramp->addEntry(0.25, colour(203, 214, 223));
    // The middle entry is the darkest colour and falls at the horizon, where the vertex shader's
    // coordinate is 0.5.
    ramp->addEntry(0.5, colour(77, 138, 191));
    ramp->addEntry(0.75, colour(209, 221, 232));
    return ramp;
}

vn::Reference<ProgramData> BackgroundShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new BackgroundProgramData(registerProgram(
        deviceContext, "vp_background", kBackgroundVertex, "fp_background", kBackgroundFragment)));
}

void BackgroundShader::addAttributes(vnGL::ShaderProgram& program,
                                     vn::list<vnRen::MeshAttribute>& attributes) {
    attributes.push_back(vnRen::MeshAttribute("vertices", program.getAttribLocation("vertices"), -1));
}

void BackgroundShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                                     vnRen::DeviceContext& deviceContext) {
    // The cast relies on programData having come from this class's buildProgram.
    const auto& table = static_cast<const BackgroundProgramData&>(*programData);
    // The keys are made on the first draw that has a ramp and reused afterwards.
    if (!rampImage.data() && ramp) {
        rampImage = ramp->getImageKey(1024);
        rampTexture = TextureKey::create(rampImage, false);
    }
    if (rampTexture.data()) {
        // The unit is set before the bind so that the texture lands on unit 0, the one the
        // colorRamp uniform names below.
        if (vn::Reference<TextureResource> resource = rampTexture.access())
            if (resource->getSampler()) resource->getSampler()->setTextureUnit(0);
        bindSampler(Sampler2DKey(rampTexture));
    }
    const vnLinear::Point eye = camera.getEye();
    float matrix[16];
    modelViewProjection(deviceContext, matrix);
    program.setUniformMatrix4fv(table.modelViewProj, matrix);
    vnGL::glUniform3f(table.eye, float(eye.x), float(eye.y), float(eye.z));
    program.setUniform1i(table.colorRamp, 0);
    // With depth writes and the depth test off, the background leaves the depth buffer alone, and
    // geometry drawn later covers it whatever its distance.
    vnGL::glDepthMask(GL_FALSE);
    vnGL::glDisable(GL_DEPTH_TEST);
}

void BackgroundShader::resetState() {
    if (rampTexture.data()) unbindSampler(Sampler2DKey(rampTexture));
    // The mask must come back on: glClear obeys it, so the next RenderTarget::clear would
    // otherwise leave the old depth values in place.
    vnGL::glDepthMask(GL_TRUE);
    vnGL::glEnable(GL_DEPTH_TEST);
}

Shader* BackgroundShader::create() const {
    auto* shader = new BackgroundShader(ramp);
    shader->rampTexture = rampTexture;
    return shader;
}

// Solid colour -----------------------------------------------------------------------

vn::Reference<ProgramData> SolidColorShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    // Whether clip planes are set at this moment decides which variant of the program is
    // registered.
    return vn::Reference<ProgramData>(
        new SolidColorProgramData(registerProgram(deviceContext, "vp_solid_color", kSolidVertex,
                                                  "fp_solid_color", kSolidFragment, !clipPlanes.empty())));
}

void SolidColorShader::addAttributes(vnGL::ShaderProgram& program,
                                     vn::list<vnRen::MeshAttribute>& attributes) {
    attributes.push_back(vnRen::MeshAttribute("vertices", program.getAttribLocation("vertices"), -1));
}

void SolidColorShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                                     vnRen::DeviceContext& deviceContext) {
    const auto& table = static_cast<const SolidColorProgramData&>(*programData);
    // Opacity scales alpha alone: alpha 0.8 at opacity 0.5 is sent as 0.4, and the stored colour
    // stays as it was.
    const float sent[4] = {color[0], color[1], color[2], color[3] * opacity};
    program.setUniform4fv(table.color, sent);
    float matrix[16];
    modelViewProjection(deviceContext, matrix);
    program.setUniformMatrix4fv(table.modelViewProj, matrix);
}

// Carries over the colour; opacity and clip planes are not copied here.
Shader* SolidColorShader::create() const {
    auto* shader = new SolidColorShader;
    std::copy(color, color + 4, shader->color);
    return shader;
}

// UV texture -------------------------------------------------------------------------

void UVTextureShader::setColorMask(int r, int g, int b, int a) {
    colorMask[0] = r != 0, colorMask[1] = g != 0, colorMask[2] = b != 0, colorMask[3] = a != 0;
}

// This stores a key without mipmaps; the upload waits until the key is first accessed, normally in
// applyUniforms.
void UVTextureShader::setImage(const akRES::ImageKey& image) {
    texture = Sampler2DKey(TextureKey::create(image, false));
}

vn::Reference<ProgramData> UVTextureShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new SolidTextureProgramData(
        registerProgram(deviceContext, "vp_uv_texture", kUVVertex, "fp_uv_texture", kUVFragment)));
}

void UVTextureShader::addAttributes(vnGL::ShaderProgram& program,
                                    vn::list<vnRen::MeshAttribute>& attributes) {
    for (const char* name : {"vertices", "uvs"})
        attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
}

void UVTextureShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                                    vnRen::DeviceContext& deviceContext) {
    const auto& table = static_cast<const SolidTextureProgramData&>(*programData);
    if (texture.data()) {
        if (vn::Reference<Sampler2DResource> resource = texture.access())
            if (resource->getSampler()) resource->getSampler()->setTextureUnit(0);
        bindSampler(texture);
        // Remembers the key that was locked, so resetState releases that one even if setImage has
        // replaced texture in the meantime.
        mBound = texture;
    }
    float c[4] = {color[0], color[1], color[2], color[3] * opacity};
    // Source code 2 blends with GL_ONE, which does not weight the colour by alpha, so opacity has
    // to go into the colour itself. At opacity 0.5, (1, 0.5, 0, 1) is sent as (0.5, 0.25, 0, 0.5).
    if (sourceBlend == 2)
        for (int i = 0; i < 3; ++i) c[i] *= opacity;
    program.setUniform1i(table.texture, 0);
    float matrix[16];
    modelViewProjection(deviceContext, matrix);
    program.setUniformMatrix4fv(table.modelViewProj, matrix);
    vnLinear::AffineMatrix auxiliary;
    deviceContext.getStateMachine()->getTextureMatrix(auxiliary);
    // The array can be reused here because the model-view-projection matrix has already been sent.
    glMatrix(auxiliary, matrix);
    program.setUniformMatrix4fv(table.textureMatrix, matrix);
    program.setUniform4fv(table.color, c);
    // This sets the factors but does not enable blending; they take effect only while GL_BLEND is
    // on.
    vnGL::glBlendFunc(GLenum(glBlendCode(sourceBlend)), GLenum(glBlendCode(destinationBlend)));
    vnGL::glColorMask(GLboolean(colorMask[0]), GLboolean(colorMask[1]), GLboolean(colorMask[2]),
                      GLboolean(colorMask[3]));
}

void UVTextureShader::resetState() {
    if (mBound) unbindSampler(mBound);
    // Emptying the key keeps a second resetState from unlocking again.
    mBound = Sampler2DKey();
    // Blending and colour mask go back to fixed defaults, not to what was set before
    // applyUniforms. A channel left masked would also be skipped by glClear.
    vnGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    vnGL::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// mBound is left empty in the copy, which has locked nothing and so has nothing to release.
Shader* UVTextureShader::create() const {
    auto* shader = new UVTextureShader;
    std::copy(color, color + 4, shader->color);
    shader->texture = texture;
    shader->sourceBlend = sourceBlend;
    shader->destinationBlend = destinationBlend;
    return shader;  // colour mask all set
}

}  // namespace akGR
