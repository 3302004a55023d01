/*
 * Paints a surface with an unlit texture that is looked up by position instead of by texture
 * coordinates stored in the mesh. The vertex stage carries each vertex through objectToSlice, and
 * the fragment stage reads the texture at the resulting x and y. setImage prepares the texture
 * key, applyUniforms binds it and uploads the matrices, and resetState undoes that binding.
 */
#include "Base/vnLinearMatrix.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRSliceShaders.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

const char* const kVertex =
    "attribute vec4 vertices;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 ObjectToSlice;\n"
    "varying vec3 slicePos;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    slicePos = (ObjectToSlice * vertices).xyz;\n"
    "}\n";

// Slice x and y serve directly as texture coordinates and z is dropped. With repeat on along x, a
// fragment at (1.25, 0.5, 7) reads the texture at (0.25, 0.5).
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#define LOWP lowp\n"
    "#else\n"
    "#define LOWP\n"
    "#endif\n"
    "uniform LOWP sampler2D texture;\n"
    "varying vec3 slicePos;\n"
    "void main() {\n"
    "    LOWP vec4 c = texture2D(texture, slicePos.xy);\n"
    "    gl_FragColor = c;\n"
    "}\n";

class SolidTextureProgramData : public ProgramData {
public:
    // Looks the locations up once per program. Without a program they stay -1, a location GL
    // ignores on upload.
    explicit SolidTextureProgramData(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        if (!program) return;
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
        objectToSlice = program->getUniformLocation("ObjectToSlice");
        texture = program->getUniformLocation("texture");
    }
    int modelViewProj = -1, objectToSlice = -1, texture = -1;
};

}  // namespace

// Replaces only the keys; a texture already bound stays recorded in mBound until resetState.
void SolidTextureShader::setImage(const akRES::ImageKey& key) {
    image = key;
    texture = TextureKey::create(image, false);
}

vn::Reference<ProgramData> SolidTextureShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new SolidTextureProgramData(
        registerProgram(deviceContext, "vp_solid_texture", kVertex, "fp_solid_texture", kFragment)));
}

void SolidTextureShader::addAttributes(vnGL::ShaderProgram& program,
                                       vn::list<vnRen::MeshAttribute>& attributes) {
    attributes.push_back(vnRen::MeshAttribute("vertices", program.getAttribLocation("vertices"), 0));
}

void SolidTextureShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                                       vnRen::DeviceContext& deviceContext) {
    // The unchecked cast holds because buildProgram wraps the program in this very type.
    const auto& table = static_cast<const SolidTextureProgramData&>(*programData);
    if (texture.data()) {
        // Repeats along the sheet only.
        bindTexture(Sampler2DKey(texture), 0, true, false);
        // Remembered apart from texture, so that a setImage between draw and reset cannot make
        // resetState unbind the wrong one.
        mBound = texture;
    }
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    float matrix[16];
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv(table.modelViewProj, matrix);
    program.setUniformMatrix4fv(table.objectToSlice, objectToSlice.m);
    // A sampler uniform takes a texture unit number, which must match the 0 given to bindTexture.
    program.setUniform1i(table.texture, 0);
}

void SolidTextureShader::resetState() {
    if (mBound) unbindSampler(Sampler2DKey(mBound));
    mBound = TextureKey();
}

// Copies the settings but not mBound, so the new shader never unbinds a texture it did not bind
// itself.
Shader* SolidTextureShader::create() const {
    auto* shader = new SolidTextureShader;
    shader->image = image;
    shader->texture = texture;
    shader->objectToSlice = objectToSlice;
    return shader;
}

}  // namespace akGR
