/*
 * Draws a surface as though it cut through a row of parallel cylinders, ray-cast in the fragment
 * program. The vertex program carries each surface point into cylinder space, where the axes run
 * along z, and applyUniforms takes the eye into the same space. Each fragment then follows the ray
 * from the eye to the cylinder wall it sees. CardboardProgramData holds the uniform locations for
 * applyUniforms, and resetState releases the texture bound there.
 */
#include <string>

#include "Base/vnLinearMatrix.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRSliceShaders.h"
#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

// The quadratic is solved in a cancellation-free form; every comparison is
// exact. Equal roots count as one and a single root as none when
// intersecting, so grazing rays miss.
const char* const kCardboardFunctions =
    "int solveQuadratic(float a, float b, float c, out float x0, out float x1) {\n"
    "    x0 = 0.0;\n"
    "    x1 = 0.0;\n"
    "    if (a == 0.0) {\n"
    "        if (b == 0.0) return 0;\n"
    "        x0 = -c / b;\n"
    "        x1 = x0;\n"
    "        return 1;\n"
    "    }\n"
    "    float A = b / (2.0 * a);\n"
    "    float s = a * A * A;\n"
    "    if (s == 0.0) {\n"
    "        if (c == 0.0) return 2;\n"
    "        if (c > 0.0) return 0;\n"
    "        x1 = sqrt(-c / a);\n"
    "        x0 = -x1;\n"
    "        return 2;\n"
    "    }\n"
    "    float B = c / s;\n"
    "    if (1.0 - B < 0.0) return 0;\n"
    "    float C = -1.0 - sqrt(1.0 - B);\n"
    "    x0 = A * C;\n"
    "    x1 = (A * B) / C;\n"
    "    if (x0 > x1) {\n"
    "        float t = x0;\n"
    "        x0 = x1;\n"
    "        x1 = t;\n"
    "    }\n"
    "    return 2;\n"
    "}\n"
    "float fluteOffset(float x, float r) { return floor((x + r) / (2.0 * r)) * 2.0 * r; }\n"
    "bool intersectCylinder(vec3 q, vec3 d, float r, float height, out vec3 n, out float alpha) {\n"
    "    alpha = 1.0;\n"
    "    n = vec3(0.0);\n"
    "    float a = d.x * d.x + d.y * d.y;\n"
    "    float b = 2.0 * (q.x * d.x + q.y * d.y);\n"
    "    float c = q.x * q.x + q.y * q.y - r * r;\n"
    "    float t0;\n"
    "    float t1;\n"
    "    if (solveQuadratic(a, b, c, t0, t1) != 2 || t0 == t1 || t1 < 0.0) return false;\n"
    "    vec3 h = q + (t0 < 0.0 ? t1 : t0) * d;\n"
    "    n = normalize(vec3(h.x, h.y, 0.0));\n"
    "    if (h.z > height) alpha = 0.0;\n"
    "    return true;\n"
    "}\n";

namespace {

// SliceToCylinder is a 3 by 3 matrix, so it cannot shift: the object's origin is also the origin
// of cylinder space. The position is passed on unprojected because the fragment program builds its
// ray from the point itself.
const char* const kVertex =
    "attribute vec4 vertices;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat3 SliceToCylinder;\n"
    "varying vec3 posObject;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    posObject = SliceToCylinder * vertices.xyz;\n"
    "}\n";

// Casts the eye ray through the fragment's flute, then its neighbour on the
// ray's side when the fragment lies between flutes.
const char* const kFragmentMain =
    "void main() {\n"
    "    vec3 p = posObject;\n"
    "    float r = radius;\n"
    "    vec3 colour = texture2D(texture, p.xy).rgb;\n"
    "    vec3 shift = vec3(-fluteOffset(p.x, r), 0.0, 0.0);\n"
    "    vec3 q = p + shift;\n"
    "    vec3 f = eyeObject + shift;\n"
    "    vec3 d = q - f;\n"
    "    vec3 n;\n"
    "    float alpha;\n"
    "    bool hit = intersectCylinder(q, d, r, size, n, alpha);\n"
    "    if (!hit && r * r < q.x * q.x + q.y * q.y) {\n"
    "        if (d.x < 0.0 && q.x < 0.0)\n"
    "            shift.x += 2.0 * r;\n"
    "        else if (d.x > 0.0 && q.x > 0.0)\n"
    "            shift.x -= 2.0 * r;\n"
    "        q = p + shift;\n"
    "        f = eyeObject + shift;\n"
    "        d = q - f;\n"
    "        hit = intersectCylinder(q, d, r, size, n, alpha);\n"
    "    }\n"
    "    if (hit) {\n"
    "        if (dot(n, d) < 0.0) n = -n;\n"
    "        vec3 l = normalize(vec3(-1.0, -1.0, 0.0));\n"
    "        gl_FragColor = vec4(0.1 * colour + max(dot(n, l), 0.0) * colour, alpha);\n"
    "    } else {\n"
    "        gl_FragColor = vec4(0.0, 0.0, 0.0, 0.0);\n"
    "    }\n"
    "}\n";

// Joins preamble, shared functions and main in that order, since GLSL needs a function declared
// before it is called. The string is static, so it is built once and the returned pointer stays
// valid after the call.
const char* fragmentSource() {
    static const std::string text = std::string(
                                        "#ifdef VN_OS_IPHONE\n"
                                        "precision highp float;\n"
                                        "#define LOWP lowp\n"
                                        "#else\n"
                                        "#define LOWP\n"
                                        "#endif\n"
                                        "uniform LOWP sampler2D texture;\n"
                                        "uniform vec3 eyeObject;\n"
                                        "uniform float radius;\n"
                                        "uniform float size;\n"
                                        "varying vec3 posObject;\n")
                                        .append(kCardboardFunctions)
                                        .append(kFragmentMain);
    return text.c_str();
}

// Uniform locations are fixed once a program is linked, so they are looked up here once rather
// than by name at each draw. Without a program they stay at -1, a location GL ignores when a
// uniform is set.
class CardboardProgramData : public ProgramData {
public:
    explicit CardboardProgramData(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        if (!program) return;
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
        eye = program->getUniformLocation("eyeObject");
        radius = program->getUniformLocation("radius");
        sliceToCylinder = program->getUniformLocation("SliceToCylinder");
        size = program->getUniformLocation("size");
        texture = program->getUniformLocation("texture");
    }
    int modelViewProj = -1, eye = -1, radius = -1, sliceToCylinder = -1, size = -1, texture = -1;
};

}  // namespace

void CardboardShader::setImage(const akRES::ImageKey& key) { texture = TextureKey::create(key, true); }

vn::Reference<ProgramData> CardboardShader::buildProgram(vnRen::DeviceContext& deviceContext) {
    return vn::Reference<ProgramData>(new CardboardProgramData(
        registerProgram(deviceContext, "vp_cardboard", kVertex, "fp_cardboard", fragmentSource())));
}

void CardboardShader::addAttributes(vnGL::ShaderProgram& program,
                                    vn::list<vnRen::MeshAttribute>& attributes) {
    attributes.push_back(vnRen::MeshAttribute("vertices", program.getAttribLocation("vertices"), 0));
}

void CardboardShader::applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                                    vnRen::DeviceContext& deviceContext) {
    // The cast holds because buildProgram creates this type; programData must be set before this
    // call.
    const auto& table = static_cast<const CardboardProgramData&>(*programData);
    if (texture.data()) {
        bindTexture(Sampler2DKey(texture), 0, true, true);
        // Remembers the key that was bound, so that resetState releases that one even if setImage
        // has replaced texture since.
        mBound = texture;
    }
    vnLinear::AffineMatrix modelView;
    vnLinear::ProjMatrix projection;
    currentMatrices(deviceContext, modelView, projection);
    float matrix[16];
    modelViewProjection(modelView, projection, matrix);
    program.setUniformMatrix4fv(table.modelViewProj, matrix);
    // The eye: the origin of eye space in object space, then in cylinder space.
    vnLinear::AffineMatrix inverse;
    // For a model view that only moves objects by (0, 0, -10), the inverse puts the eye at (0, 0,
    // 10) in object space.
    inverse.setInverse(modelView);
    vnLinear::Point eye;
    inverse.transformPoint(eye, vnLinear::Point::Origin);
    const vnLinear::Vector3f eyeObject{float(eye.x), float(eye.y), float(eye.z)};
    vnLinear::Vector3f eyeCylinder;
    sliceToCylinder.transformPoint(eyeCylinder, eyeObject);
    // The fragment program takes point minus eye as the ray direction, so t is -1 at the eye and 0
    // at the surface. A point inside a flute has its near root behind it and uses the far one:
    // radius 2, q = (1, 0) and d = (1, 0) give roots -3 and 1, so the wall is met at x = 2. This
    // call writes to the current program, which must be bound by now.
    vnGL::glUniform3f(table.eye, eyeCylinder.x, eyeCylinder.y, eyeCylinder.z);
    // Flutes stand side by side, centred at multiples of twice the radius. With radius 2 and x = 5
    // the offset is floor(7 / 4)·4 = 4, leaving x = 1 within its flute. A zero radius would divide
    // by zero there.
    program.setUniform1f(table.radius, radius);
    program.setUniformMatrix3fv(table.sliceToCylinder, &sliceToCylinder.m[0][0]);
    // A wall hit whose z lies above size gets alpha 0.
    program.setUniform1f(table.size, size);
    program.setUniform1i(table.texture, 0);
}

void CardboardShader::resetState() {
    if (mBound) unbindSampler(Sampler2DKey(mBound));
    // An empty key makes a repeated reset do nothing.
    mBound = TextureKey();
}

// mBound is not copied: the copy has bound nothing and must not release this shader's texture.
Shader* CardboardShader::create() const {
    auto* shader = new CardboardShader;
    shader->radius = radius;
    shader->sliceToCylinder = sliceToCylinder;
    shader->texture = texture;
    shader->size = size;
    return shader;
}

}  // namespace akGR
