/*
 * Turns engine state codes into GL calls and keeps the matrix stacks that drawing reads. The apply
 * operations set applyAll and silent, run the virtual steps and then clear the state's change
 * flags; the GL steps translate the codes and let sends() decide whether a call goes out. Matrix
 * edits stay on the CPU: they change the top of the stack chosen by the current mode and move the
 * stamps on, so that a caller can tell when a kept result is stale. The texture-coordinate
 * normalizer works through the same machine, with a push before the draw and a matching pop after
 * it.
 */
#include "Render/Engine/vnRenStateMachine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Base/vnLinearGeometry.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenFBOTexture.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGL.h"

namespace vnRen {

// The position in the table is the engine code, so the order must not change and the bound 15 must
// follow the table's length. Code 4 gives GL_SRC_ALPHA and code 10 GL_ONE_MINUS_SRC_ALPHA.
unsigned int glBlendFactor(int factor) {
    static const GLenum factors[] = {
        GL_ZERO,
        GL_ONE,
        GL_SRC_COLOR,
        GL_DST_COLOR,
        GL_SRC_ALPHA,
        GL_DST_ALPHA,
        GL_CONSTANT_COLOR,
        GL_CONSTANT_ALPHA,
        GL_ONE_MINUS_SRC_COLOR,
        GL_ONE_MINUS_DST_COLOR,
        GL_ONE_MINUS_SRC_ALPHA,
        GL_ONE_MINUS_DST_ALPHA,
        GL_ONE_MINUS_CONSTANT_COLOR,
        GL_ONE_MINUS_CONSTANT_ALPHA,
        GL_SRC_ALPHA_SATURATE,
    };
    return factor >= 0 && factor < 15 ? factors[factor] : GL_ONE;
}

unsigned int glBlendEquationOf(int equation) {
    return equation == 1 ? GL_FUNC_SUBTRACT : equation == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD;
}

unsigned int glDepthFunction(int function) {
    // The engine's order is not GL's numeric one, so an offset from GL_NEVER would not do: code 1
    // is GL_LEQUAL and code 7 GL_NEVER.
    static const GLenum functions[] = {GL_LESS,     GL_LEQUAL, GL_EQUAL,  GL_GREATER,
                                       GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS, GL_NEVER};
    return function >= 0 && function < 8 ? functions[function] : GL_LESS;
}

unsigned int glFrontFaceOf(int winding) { return winding == 1 ? GL_CW : GL_CCW; }

unsigned int glCullFaceOf(int face) { return face == 1 ? GL_FRONT : GL_BACK; }

vnLinear::Matrix4f toGLMatrix(const vnLinear::ProjMatrix& m) { return vnLinear::Matrix4f(m); }

// StateMachine ----------------------------------------------------------------------------

namespace {
// Each machine counts its stamps up from its own block, so no two machines
// (nor one machine and a later one at the same address) share a stamp.
std::atomic<std::uint64_t> gNextStampBlock{1};
// Leaves each machine 2^40 stamps before it would run into the next block. Blocks are numbered
// from 1, so the first machine starts at 2^40 and 0 is not handed out.
constexpr int kStampBlockBits = 40;
}  // namespace

StateMachine::StateMachine() { newStamps(); }

StateMachine::StateMachine(const StateMachine& other) : applyAll(other.applyAll), silent(other.silent) {
    newStamps();
}

// The stamps are renewed here too: a derived class replaces its matrices on assignment, and
// results kept under the old stamps would no longer fit them.
StateMachine& StateMachine::operator=(const StateMachine& other) {
    applyAll = other.applyAll;
    silent = other.silent;
    newStamps();
    return *this;
}

void StateMachine::newStamps() {
    // Relaxed order is enough: fetch_add alone gives every caller a different block, and no other
    // data is published through the counter.
    const std::uint64_t first = gNextStampBlock.fetch_add(1, std::memory_order_relaxed) << kStampBlockBits;
    mStamp = mLinearStamp = mProjectionStamp = first;
}

void StateMachine::applyBlendState(BlendState& state) {
    applyAll = true;
    silent = false;
    applyBlendFunc(state);
    applyBlendEquation(state);
    applyBlendEnable(state);
    state.clearChanged();
}

void StateMachine::applyDepthStencilState(DepthStencilState& state) {
    applyAll = true;
    silent = false;
    applyDepthFunc(state);
    applyDepthTest(state);
    applyDepthWrite(state);
    state.clearChanged();
}

// The three rasterizer operations share these steps and differ only in the flags they set first.
// Clearing comes last because sends() reads the change flags; cleared earlier, a changes-only pass
// would send nothing.
void StateMachine::rasterizerSteps(RasterizerState& state) {
    applyFrontFace(state);
    applyCullFace(state);
    applyCullEnable(state);
    applyLineWidth(state);
    state.clearChanged();
}

void StateMachine::applyRasterizerState(RasterizerState& state) {
    applyAll = true;
    silent = false;
    rasterizerSteps(state);
}

// Relies on GL already holding the fields that are not flagged. The setters raise a flag without
// comparing values, so a field set to its old value is sent again.
void StateMachine::applyRasterizerChanges(RasterizerState& state) {
    applyAll = false;
    silent = false;
    rasterizerSteps(state);
}

// With silent on, sends() is false in each step, so the lasting effect is the cleared flags. Use
// it only when GL already holds this state, or a later applyRasterizerChanges will leave the
// difference unsent.
void StateMachine::acceptRasterizerState(RasterizerState& state) {
    applyAll = false;
    silent = true;
    rasterizerSteps(state);
}

// GLMachine -------------------------------------------------------------------------------

namespace {
// Stacks grow in blocks of four matrices.
constexpr std::size_t kStackBlock = 4;
}  // namespace

// The identity pushed here is the element popMatrix refuses to remove, which keeps back() valid on
// every stack.
GLMachine::GLMachine() {
    for (auto& stack : mStacks) {
        stack.reserve(kStackBlock);
        stack.push_back(vnLinear::ProjMatrix::Identity);
    }
}

// An unknown mode leaves the current one in place, so mMode stays a valid index into mStacks.
void GLMachine::setMatrixMode(int mode) {
    if (mode >= 0 && mode <= 2) mMode = mode;
}

void GLMachine::loadMatrix(const vnLinear::AffineMatrix& m) {
    // Loads sit on every draw's path, and most only move the model: told
    // apart so that what depends on the upper-left 3 × 3 alone is kept.
    vnLinear::ProjMatrix& t = mStacks[mMode].back();
    // The comparison has to come before the copy below overwrites the old values. It works on bit
    // patterns, so 0.0 and -0.0 count as different, which at worst moves the linear stamp
    // needlessly. The top is fetched without top(), which would mark the linear part as changed
    // every time.
    std::uint64_t differ = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            std::uint64_t before, now;
            std::memcpy(&before, &t.m[i][j], sizeof before);
            std::memcpy(&now, &m.m[i][j], sizeof now);
            differ |= before ^ now;
        }
    matrixChanged(mMode, differ != 0);
    // The first two of a row in one piece, as the readers of a row load them.
    for (int i = 0; i < 4; ++i) {
        std::memcpy(t.m[i], m.m[i], 2 * sizeof(double));
        t.m[i][2] = m.m[i][2];
        // The fourth column is completed as 0, 0, 0, 1, replacing what a projective matrix may
        // have left in this slot.
        t.m[i][3] = i == 3 ? 1 : 0;
    }
}

// The other multMatrix overloads end up here. The result is written over the right-hand operand,
// so this depends on multiply accepting an output that is also an input.
void GLMachine::multMatrix(const vnLinear::ProjMatrix& m) {
    vnLinear::ProjMatrix& t = top();
    vnLinear::ProjMatrix::multiply(t, m, t);
}

void GLMachine::getModelViewMatrix(vnLinear::AffineMatrixf& out) const {
    out = vnLinear::AffineMatrixf(vnLinear::AffineMatrix(mStacks[0].back()));
}

void GLMachine::getTextureMatrix(vnLinear::AffineMatrixf& out) const {
    out = vnLinear::AffineMatrixf(vnLinear::AffineMatrix(mStacks[2].back()));
}

void GLMachine::pushMatrix() {
    std::vector<vnLinear::ProjMatrix>& stack = mStacks[mMode];
    // A fifth push onto a full stack of four reserves eight. Growth moves the matrices, so a
    // reference from getTopMatrix must not be kept across a push, even though the stamps stay as
    // they are because the new top equals the old.
    if (stack.size() == stack.capacity()) stack.reserve(stack.size() + kStackBlock);
    // Copied first: push_back of an element of the same vector may not survive growth.
    const vnLinear::ProjMatrix copy = stack.back();
    stack.push_back(copy);
}

void GLMachine::popMatrix() {
    if (mStacks[mMode].size() > 1) {
        mStacks[mMode].pop_back();
        // The uncovered matrix is not compared with the popped one, so a model-view pop counts as
        // a change of the linear part as well.
        matrixChanged(mMode);
    }
}

void GLMachine::setLineWidth(float width) { vnGL::glLineWidth(width); }

Texture2D* GLMachine::createTexture2D(bool mipmapped) { return new Texture2D(0, mipmapped); }

FBOTexture2D* GLMachine::createFBOTexture2D(int width, int height, bool depth, bool repeatS, bool repeatT,
                                            bool mipmapped, int multisample) {
    return new FBOTexture2D(width, height, depth, repeatS, repeatT, mipmapped, multisample);
}

vnLinear::ProjMatrix GLMachine::widen(const vnLinear::Matrix4f& m) {
    vnLinear::ProjMatrix p;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) p.m[i][j] = double(m.at(i, j));
    return p;
}

void GLMachine::applyFrontFace(const RasterizerState& state) {
    const GLenum mode = glFrontFaceOf(state.getFrontFace());
    if (sends(state.isFrontFaceChanged())) vnGL::glFrontFace(mode);
}

void GLMachine::applyCullFace(const RasterizerState& state) {
    const GLenum mode = glCullFaceOf(state.getCullFace());
    if (sends(state.isCullFaceChanged())) vnGL::glCullFace(mode);
}

void GLMachine::applyCullEnable(const RasterizerState& state) {
    if (!sends(state.isCullEnableChanged())) return;
    if (state.getCullEnable())
        vnGL::glEnable(GL_CULL_FACE);
    else
        vnGL::glDisable(GL_CULL_FACE);
}

void GLMachine::applyLineWidth(const RasterizerState& state) {
    // A full apply puts the width back to 1, undoing an earlier setLineWidth.
    if (sends(state.isLineWidthChanged())) vnGL::glLineWidth(1.0f);
}

void GLMachine::applyDepthFunc(const DepthStencilState& state) {
    const GLenum function = glDepthFunction(state.getDepthFunc());
    if (sends(state.isDepthFuncChanged())) vnGL::glDepthFunc(function);
}

void GLMachine::applyDepthTest(const DepthStencilState& state) {
    if (!sends(state.isDepthTestChanged())) return;
    if (state.getDepthTest())
        vnGL::glEnable(GL_DEPTH_TEST);
    else
        vnGL::glDisable(GL_DEPTH_TEST);
}

void GLMachine::applyDepthWrite(const DepthStencilState& state) {
    // GL updates the depth buffer only while GL_DEPTH_TEST is enabled, so a true mask has no
    // effect on draws with the test off.
    if (sends(state.isDepthWriteChanged())) vnGL::glDepthMask(state.getDepthWrite() ? GL_TRUE : GL_FALSE);
}

void GLMachine::applyBlendFunc(const BlendState& state) {
    int source = 0, destination = 0;
    state.getBlendFunc(source, destination);
    // Both factors share one change flag because GL takes them in one call. The state's defaults,
    // 1 and 0, become GL_ONE and GL_ZERO: the source replaces the destination.
    if (sends(state.isBlendFuncChanged()))
        vnGL::glBlendFunc(glBlendFactor(source), glBlendFactor(destination));
}

void GLMachine::applyBlendEquation(const BlendState& state) {
    const GLenum equation = glBlendEquationOf(state.getBlendEquation());
    if (sends(state.isBlendEquationChanged())) vnGL::glBlendEquation(equation);
}

void GLMachine::applyBlendEnable(const BlendState& state) {
    if (!sends(state.isBlendEnableChanged())) return;
    if (state.getBlendEnable())
        vnGL::glEnable(GL_BLEND);
    else
        vnGL::glDisable(GL_BLEND);
}

// TexCoordNormalizer ------------------------------------------------------------------------

namespace {

// Reads interleaved pairs, u at 2 * i and v at 2 * i + 1. On false the outputs are left unset, so
// callers must return without reading them.
bool uvBounds(const vnGeom::MeshAttributes* uvs, float& minU, float& minV, float& maxU, float& maxV) {
    if (!uvs || uvs->getNumComponents() != 2) return false;
    const int n = uvs->getNumElements();
    const float* data = uvs->data().readData();
    if (n < 1 || !data) return false;
    minU = maxU = data[0];
    minV = maxV = data[1];
    for (int i = 1; i < n; ++i) {
        minU = std::min(minU, data[2 * i]);
        maxU = std::max(maxU, data[2 * i]);
        minV = std::min(minV, data[2 * i + 1]);
        maxV = std::max(maxV, data[2 * i + 1]);
    }
    return true;
}

}  // namespace

TexCoordNormalizer::TexCoordNormalizer() : mMultipleUnits(vnGL::hasFeature(0)) {}

// Built on the first call, which is when hasFeature(0) is asked; the answer is then kept until
// resetForTesting.
TexCoordNormalizer& TexCoordNormalizer::get() {
    static TexCoordNormalizer normalizer;
    return normalizer;
}

void TexCoordNormalizer::resetForTesting() {
    TexCoordNormalizer& n = get();
    n.mUnits.clear();
    n.mMultipleUnits = vnGL::hasFeature(0);
}

void TexCoordNormalizer::pushNormalization(StateMachine& machine, const vnGeom::MeshAttributes* uvs) {
    float minU, minV, maxU, maxV;
    if (!uvBounds(uvs, minU, minV, maxU, maxV)) return;
    // Exact bounds of 0 and 1 need no map, but the push below still happens, since
    // popNormalization pops without looking at this flag.
    const bool unit = minU == 0 && minV == 0 && maxU == 1 && maxV == 1;
    vnLinear::AffineMatrix map;
    if (!unit) {
        // A side of no extent keeps scale 1 rather than dividing by zero.
        const double su = maxU != minU ? 1.0 / (double(maxU) - minU) : 1.0;
        const double sv = maxV != minV ? 1.0 / (double(maxV) - minV) : 1.0;
        // The shift is the left factor and so applies before the scale: u becomes (u - minU) * su.
        // With u running from 2 to 6, su is 0.25 and u = 3 maps to (3 - 2) * 0.25 = 0.25.
        if (minU != 0 || minV != 0) map.m[3][0] = -double(minU), map.m[3][1] = -double(minV);
        vnLinear::AffineMatrix scale(1.0);
        scale.scaleLocal(su, sv, 1.0);
        vnLinear::AffineMatrix::multiply(map, map, scale);
    }
    for (int u : mUnits) {
        if (mMultipleUnits) vnGL::glActiveTexture(GLenum(u));
        machine.setMatrixMode(2);
        machine.pushMatrix();
        if (!unit) machine.multMatrix(map);
        // The caller's matrix mode is not restored: once a unit has been handled, the mode is
        // model-view.
        machine.setMatrixMode(0);
    }
    if (mMultipleUnits) vnGL::glActiveTexture(GL_TEXTURE0);
}

// Pops once per unit under the same uvBounds test as the push. Pass the same uvs and add no unit
// in between, or pushes and pops no longer balance.
void TexCoordNormalizer::popNormalization(StateMachine& machine, const vnGeom::MeshAttributes* uvs) {
    float minU, minV, maxU, maxV;
    if (!uvBounds(uvs, minU, minV, maxU, maxV)) return;
    for (int u : mUnits) {
        if (mMultipleUnits) vnGL::glActiveTexture(GLenum(u));
        machine.setMatrixMode(2);
        machine.popMatrix();
        machine.setMatrixMode(0);
    }
    if (mMultipleUnits) vnGL::glActiveTexture(GL_TEXTURE0);
}

RenderStats& renderStats() {
    static RenderStats stats;
    return stats;
}

}  // namespace vnRen
