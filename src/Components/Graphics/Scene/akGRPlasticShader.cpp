/*
 * Draws a mesh in one colour under two faintly tinted lights that follow the object's axes.
 * applyUniforms takes the current matrices, derives the light directions and sends everything
 * through uniform locations looked up once, when the program data are made. Normals and lights go
 * through the same normal matrix, so the fragment shader can compare them directly.
 */
#include "Base/vnLinearMatrix.h"
#include "Base/vnOSMessageLog.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

// The 0.0 as fourth component keeps any translation out of the normal.
const char* const kPlasticVertexSource =
    "attribute vec4 vertices;\n"
    "attribute vec4 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    normal = normalize(NormalMatrix * vec4(normals.xyz, 0.0)).xyz;\n"
    "}\n";

namespace {

// Interpolation shortens normals between vertices, hence the second normalize. The lights add up:
// with both dot products at 0.7, red gets 0.7 + 0.636 = 1.336 times the colour, which an ordinary
// fixed-point frame buffer clamps to 1.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision highp float;\n"
    "#endif\n"
    "uniform vec4 color;\n"
    "uniform vec3 ldir0;\n"
    "uniform vec3 ldir1;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "    vec3 intensity = abs(dot(n, ldir0)) * vec3(1.0, 0.986, 0.909)"
    " + abs(dot(n, ldir1)) * vec3(0.909, 0.951, 1.0);\n"
    "    gl_FragColor = vec4(intensity * color.rgb, color.a);\n"
    "}\n";

class PlasticProgramData : public ProgramData {
public:
    // Without a linked program the locations stay -1, the value GL ignores when a uniform is set.
    explicit PlasticProgramData(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        if (!program) return;
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
        light0 = program->getUniformLocation("ldir0");
        light1 = program->getUniformLocation("ldir1");
        normal = program->getUniformLocation("NormalMatrix");
        color = program->getUniformLocation("color");
    }
    int modelViewProj = -1, light0 = -1, light1 = -1, normal = -1, color = -1;
};

}  // namespace

void PlasticShader::setLightDirections(const vnLinear::Vector& a, const vnLinear::Vector& b) {
    lightAxis0.set(a);
    lightAxis1.set(b);
}

vn::Reference<ProgramData> PlasticShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new PlasticProgramData(
        registerProgram(deviceContext, "vp_plastic", kPlasticVertexSource, "fp_plastic", kFragment)));
}

void PlasticShader::addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) {
    attributes.push_back(vnRen::MeshAttribute("vertices", program.getAttribLocation("vertices"), 0));
    attributes.push_back(vnRen::MeshAttribute("normals", program.getAttribLocation("normals"), 1));
}

void PlasticShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                                  vnRen::DeviceContext& deviceContext) {
    // The cast relies on buildProgram making its data as PlasticProgramData.
    const auto& table = static_cast<const PlasticProgramData&>(*programData);
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    float normal[16], matrix[16];
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv(table.modelViewProj, matrix);
    normalMatrix(modelView, normal);
    float light0[3], light1[3];
    // Turns the blend -1..1 into a turn 1..0: 1 gives 0 (first axis), the default 0.25 gives 0.375
    // and -1 gives 1 (second axis). axisLights stands first in the condition so that it fills both
    // lights on every call; mWarned only silences the repeated message.
    if (!axisLights(lightAxis0, lightAxis1, 0.5 - 0.5 * lightBlend, normal, light0, light1) && !mWarned) {
        mWarned = true;
        vnOS::MessageLog::print(0,
                                "PlasticShader: drawn without both light axes; the missing light is dark\n");
    }
    vnGL::glUniform3f(table.light0, light0[0], light0[1], light0[2]);
    vnGL::glUniform3f(table.light1, light1[0], light1[1], light1[2]);
    program.setUniformMatrix4fv(table.normal, normal);
    // Opacity does not reach this colour.
    program.setUniform4fv(table.color, color);
}

// The copy starts with mWarned false, so each clone can report missing axes once itself.
Shader* PlasticShader::create() const {
    auto* shader = new PlasticShader;
    shader->lightAxis0 = lightAxis0;
    shader->lightAxis1 = lightAxis1;
    shader->lightBlend = lightBlend;
    std::copy(color, color + 4, shader->color);
    return shader;
}

}  // namespace akGR
