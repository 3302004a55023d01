/*
 * Builds a shader's program on first use and keeps it, with its attribute list, in
 * reference-counted data that clones and matching shaders share. Bind, attribute and uniform calls
 * all go through prepare first, which runs the subclass hooks once data is missing. Each shader
 * caches its own matrices and compares the state machine's stamps to redo only the part that
 * changed. The free functions register sources by name, lay matrices out for GL and set up
 * textures for binding.
 */
#include "Graphics/Scene/akGRShader.h"

#include <cmath>
#include <typeinfo>

#include "Base/vnLinearMatrix.h"
#include "Base/vnMap.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {
// Row r of model-view × projection. The model-view as 4 × 4 has the column
// (0, 0, 0, 1): three products an element, and the translation row adds the
// projection's last row.
template <class ModelView>
inline void productRow(const ModelView& modelView, const vnLinear::ProjMatrix& projection, int r,
                       float out[4]) {
    // Only columns 0 to 2 of the model-view are read, so the same code serves both the
    // three-column affine matrix and the full one from the state machine. Sums stay in double and
    // are narrowed once at the end.
    const auto& a = modelView.m;
    const auto& p = projection.m;
    double row[4];
    for (int c = 0; c < 4; ++c) row[c] = a[r][0] * p[0][c] + a[r][1] * p[1][c] + a[r][2] * p[2][c];
    if (r == 3)
        for (int c = 0; c < 4; ++c) row[c] += p[3][c];
    for (int c = 0; c < 4; ++c) out[c] = float(row[c]);
}
}  // namespace

Shader::~Shader() = default;

void Shader::prepare(vnRen::DeviceContext& deviceContext) {
    // A null result from buildProgram is tried again at the next call, while data holding a null
    // program is kept and its attribute list stays empty.
    if (programData) return;
    programData = buildProgram(deviceContext);
    if (programData && programData->program) addAttributes(*programData->program, programData->attributes);
}

void Shader::bind(vnRen::DeviceContext& deviceContext) {
    prepare(deviceContext);
    if (programData && programData->program) programData->program->bind();
}

void Shader::unbind() {
    // Does not prepare, so unbinding never builds a program.
    if (programData && programData->program) programData->program->unbind();
}

const vn::list<vnRen::MeshAttribute>& Shader::getAttributes(vnRen::DeviceContext& deviceContext) {
    prepare(deviceContext);
    // Static because a reference is returned; it stands in when no program data could be built.
    static const vn::list<vnRen::MeshAttribute> none;
    return programData ? programData->attributes : none;
}

void Shader::setUniforms(const vnGeom::Camera& camera, vnRen::DeviceContext& deviceContext) {
    prepare(deviceContext);
    if (programData && programData->program) applyUniforms(*programData->program, camera, deviceContext);
}

bool Shader::shareProgram(const Shader& other) {
    // The exact class is compared, so a derived shader never takes its base's program. If other
    // has no data yet, this shader ends up with none and builds its own at the next prepare.
    if (typeid(*this) != typeid(other) || !canShareProgram(other)) return false;
    programData = other.programData;
    return true;
}

Shader* Shader::clone() const {
    Shader* copy = create();
    copy->opacity = opacity;
    copy->clipPlanes = clipPlanes;
    // The cached matrices are not copied: the copy's stamps start at 0, so its first viewMatrices
    // call works everything out.
    copy->programData = programData;
    return copy;
}

const ViewMatrices& Shader::viewMatrices(vnRen::DeviceContext& deviceContext) {
    const vnRen::StateMachine& machine = *deviceContext.getStateMachine();
    const std::uint64_t stamp = machine.getMatrixStamp();
    if (stamp == mStamp) return mView;
    mStamp = stamp;
    const std::uint64_t linearStamp = machine.getLinearStamp();
    const std::uint64_t projectionStamp = machine.getProjectionStamp();
    const vnLinear::ProjMatrix& modelView = machine.getTopMatrix(0);
    const vnLinear::ProjMatrix& projection = machine.getTopMatrix(1);
    // Translation appears only in row 3 of the model-view, so elements 0 to 11 of the product and
    // the normal matrix still hold. On the first call the stored stamps are 0, which the machine
    // never gives, so this shortcut cannot be taken before the matrices are filled.
    if (linearStamp == mLinearStamp && projectionStamp == mProjectionStamp) {
        // Only the translation moved: the other rows stand.
        productRow(modelView, projection, 3, mView.modelViewProj + 12);
        return mView;
    }
    for (int r = 0; r < 4; ++r) productRow(modelView, projection, r, mView.modelViewProj + 4 * r);
    // A change of projection alone redoes the four product rows but keeps the normal matrix.
    if (linearStamp != mLinearStamp) normalMatrix(vnLinear::AffineMatrix(modelView), mView.normal);
    mLinearStamp = linearStamp;
    mProjectionStamp = projectionStamp;
    return mView;
}

vn::list<vnString::CString> sourcePieces(const char* source, bool clipping) {
    vn::list<vnString::CString> pieces;
    // Each define ends in a newline because a preprocessor directive runs to the end of its line,
    // and both precede the source so that its conditionals see them.
    if (clipping) pieces.push_back(vnString::CString("#define CLIPPING\n"));
    pieces.push_back(vnString::CString("#define VN_OS_IPHONE\n"));
    pieces.push_back(vnString::CString(source));
    return pieces;
}

vnGL::ShaderProgram* registerProgram(vnRen::DeviceContext& deviceContext, const char* vertexName,
                                     const char* vertexSource, const char* fragmentName,
                                     const char* fragmentSource, bool clipping) {
    vnRen::ShaderProgramCache* cache = deviceContext.getShaderProgramCache();
    if (!cache) return nullptr;
    vnString::CString vertex(vertexName);
    // The clipped variant needs its own name, since the cache looks programs up by the names of
    // their shader objects. A vertex name "lit" becomes "lit_clip", while both variants use the
    // same fragment name.
    if (clipping) vertex = vnString::CString(vertex, vnString::CString("_clip"));
    const vnString::CString fragment(fragmentName);
    cache->addShaderObject(GL_VERTEX_SHADER, vertex, sourcePieces(vertexSource, clipping));
    cache->addShaderObject(GL_FRAGMENT_SHADER, fragment, sourcePieces(fragmentSource, false));
    vn::set<vnString::CString> names;
    names.insert(vertex);
    names.insert(fragment);
    return cache->getProgram(names);
}

void glMatrix(const vnLinear::AffineMatrix& m, float out[16]) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) out[r * 4 + c] = float(m.m[r][c]);
        // Fills in the column (0, 0, 0, 1) that the affine matrix leaves out. A translation of (5,
        // 6, 7) lands in elements 12 to 14, followed by 1.
        out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

void glMatrix(const vnLinear::ProjMatrix& m, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = float(m.m[r][c]);
}

void modelViewProjection(const vnLinear::AffineMatrix& modelView, const vnLinear::ProjMatrix& projection,
                         float out[16]) {
    for (int r = 0; r < 4; ++r) productRow(modelView, projection, r, out + 4 * r);
}

void normalMatrix(const vnLinear::AffineMatrix& modelView, float out[16]) {
    // The inverse transpose is the cofactor matrix over the determinant.
    const auto& l = modelView.m;
    const double cof[3][3] = {
        {l[1][1] * l[2][2] - l[1][2] * l[2][1], l[1][2] * l[2][0] - l[1][0] * l[2][2],
         l[1][0] * l[2][1] - l[1][1] * l[2][0]},
        {l[0][2] * l[2][1] - l[0][1] * l[2][2], l[0][0] * l[2][2] - l[0][2] * l[2][0],
         l[0][1] * l[2][0] - l[0][0] * l[2][1]},
        {l[0][1] * l[1][2] - l[0][2] * l[1][1], l[0][2] * l[1][0] - l[0][0] * l[1][2],
         l[0][0] * l[1][1] - l[0][1] * l[1][0]},
    };
    const double det = l[0][0] * cof[0][0] + l[0][1] * cof[0][1] + l[0][2] * cof[0][2];
    // The negated comparison also catches NaN, and an infinite determinant would otherwise scale
    // every element to zero or NaN. For a scale of (2, 1, 1) the cofactors are diag(1, 2, 2) and
    // the determinant is 2, giving diag(0.5, 1, 1).
    const bool singular = !(std::fabs(det) > 1e-300) || !std::isfinite(det);
    const double scale = singular ? 0.0 : 1.0 / det;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r * 4 + c] = singular ? float(r == c) : float(cof[r][c] * scale);
        out[r * 4 + 3] = 0.0f;
    }
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
}

void bindTexture(const Sampler2DKey& key, int unit, bool repeatS, bool repeatT) {
    if (vn::Reference<Sampler2DResource> resource = key.access())
        if (vnRen::Sampler2D* sampler = resource->getSampler()) {
            // Unit and flags are stored on the sampler itself, so they are set before the bind and
            // replace whatever an earlier user of the same sampler left there.
            sampler->setTextureUnit(unit);
            sampler->repeatS = repeatS;
            sampler->repeatT = repeatT;
        }
    bindSampler(key);
}

}  // namespace akGR
