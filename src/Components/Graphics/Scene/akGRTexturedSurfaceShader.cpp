/*
 * Draws a surface with a texture projected through objectToSlice and brightened by two lights of
 * slightly different tint. The light axes and lightBlend are settings on the shader; at each draw
 * applyUniforms passes them with the normal matrix to axisLights, which yields the two vectors the
 * fragment stage compares with the surface normal. The texture binding made there lasts until
 * resetState.
 */
#include "Base/vnLinearMatrix.h"
#include "Base/vnOSMessageLog.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRSliceShaders.h"
#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// The normal goes through with w = 0, so a translation in the matrix cannot shift it. The fragment
// stage normalizes it again because interpolation between vertices shortens it.
const char* const kVertex =
    "attribute vec4 vertices;\n"
    "attribute vec4 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 ObjectToSlice;\n"
    "uniform mat4 NormalMatrix;\n"
    "varying vec3 slicePos;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    slicePos = (ObjectToSlice * vertices).xyz;\n"
    "    normal = normalize(NormalMatrix * vec4(normals.xyz, 0.0)).xyz;\n"
    "}\n";

// The slice coordinates swapped against the solid-texture program.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#define LOWP lowp\n"
    "#else\n"
    "#define LOWP\n"
    "#endif\n"
    "uniform LOWP sampler2D texture;\n"
    "uniform vec3 ldir0;\n"
    "uniform vec3 ldir1;\n"
    "varying vec3 slicePos;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "    vec3 intensity = abs(dot(n, ldir0)) * vec3(1.0, 0.986, 0.909)"
    " + abs(dot(n, ldir1)) * vec3(0.909, 0.951, 1.0);\n"
    "    vec4 c = texture2D(texture, vec2(slicePos.y, slicePos.x));\n"
    "    gl_FragColor = vec4(intensity * c.rgb, c.a);\n"
    "}\n";

class TexturedSurfaceProgramData : public ProgramData {
public:
    // Returns early without a program, leaving all six locations at -1.
    explicit TexturedSurfaceProgramData(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        if (!program) return;
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
        objectToSlice = program->getUniformLocation("ObjectToSlice");
        texture = program->getUniformLocation("texture");
        light0 = program->getUniformLocation("ldir0");
        light1 = program->getUniformLocation("ldir1");
        normal = program->getUniformLocation("NormalMatrix");
    }
    int modelViewProj = -1, objectToSlice = -1, texture = -1, light0 = -1, light1 = -1, normal = -1;
};

}  // namespace

void TexturedSurfaceShader::setImage(const akRES::ImageKey& key) { texture = TextureKey::create(key, false); }

void TexturedSurfaceShader::setLightDirections(const vnLinear::Vector& a, const vnLinear::Vector& b) {
    lightAxis0.set(a);
    lightAxis1.set(b);
}

vn::Reference<ProgramData> TexturedSurfaceShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new TexturedSurfaceProgramData(
        registerProgram(deviceContext, "vp_textured_surface", kVertex, "fp_textured_surface", kFragment)));
}

void TexturedSurfaceShader::addAttributes(vnGL::ShaderProgram& program,
                                          vn::list<vnRen::MeshAttribute>& attributes) {
    attributes.push_back(vnRen::MeshAttribute("vertices", program.getAttribLocation("vertices"), 0));
    attributes.push_back(vnRen::MeshAttribute("normals", program.getAttribLocation("normals"), 1));
}

void TexturedSurfaceShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                                          vnRen::DeviceContext& deviceContext) {
    // The cast relies on buildProgram creating this type; another ProgramData there would be read
    // as the wrong layout.
    const auto& table = static_cast<const TexturedSurfaceProgramData&>(*programData);
    if (texture.data()) {
        // Repeats in both directions, so slice coordinates outside 0 to 1 still find the image.
        // With the swap in the fragment stage, slice position (-0.25, 1.5) is looked up at (1.5,
        // -0.25), which wraps to (0.5, 0.75).
        bindTexture(Sampler2DKey(texture), 0, true, true);
        mBound = texture;
    }
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    float normal[16], matrix[16];
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv(table.modelViewProj, matrix);
    program.setUniformMatrix4fv(table.objectToSlice, objectToSlice.m);
    program.setUniform1i(table.texture, 0);
    // Must be filled before axisLights, which takes it as input; the same matrix is uploaded for
    // the normals further down.
    normalMatrix(modelView, normal);
    float light0[3], light1[3];
    // The default lightBlend of 0.25 gives 0.5 - 0.125 = 0.375; 0 gives 0.5 and 1 gives 0.
    // axisLights must stay on the left of the test: it fills light0 and light1, and with mWarned
    // checked first it would be skipped after the first warning, leaving both arrays unset.
    // mWarned limits the message to one per shader object.
    if (!axisLights(lightAxis0, lightAxis1, 0.5 - 0.5 * lightBlend, normal, light0, light1) && !mWarned) {
        mWarned = true;
        vnOS::MessageLog::print(
            0, "TexturedSurfaceShader: drawn without both light axes; the missing light is dark\n");
    }
    // The length of each vector sets the strength of its light, and the shader takes the absolute
    // dot product, so both sides of a face are lit alike. For normal (0, 0, 1), ldir0 (0, 0, 0.4)
    // and ldir1 (0, 0.4, 0), the intensity is 0.4 * (1.0, 0.986, 0.909), about (0.4, 0.394,
    // 0.364).
    vnGL::glUniform3f(table.light0, light0[0], light0[1], light0[2]);
    vnGL::glUniform3f(table.light1, light1[0], light1[1], light1[2]);
    program.setUniformMatrix4fv(table.normal, normal);
}

void TexturedSurfaceShader::resetState() {
    if (mBound) unbindSampler(Sampler2DKey(mBound));
    mBound = TextureKey();
}

// mBound and mWarned start fresh, so the copy unbinds only its own texture and can give its own
// warning.
Shader* TexturedSurfaceShader::create() const {
    auto* shader = new TexturedSurfaceShader;
    shader->texture = texture;
    shader->objectToSlice = objectToSlice;
    shader->lightAxis0 = lightAxis0;
    shader->lightAxis1 = lightAxis1;
    shader->lightBlend = lightBlend;
    return shader;
}

}  // namespace akGR
