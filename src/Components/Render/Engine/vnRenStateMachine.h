#pragma once

// Render states and the GL state machine. Drawing code describes the blend,
// depth and rasterizer state it wants in value objects that remember which
// fields were set; the state machine sends a field to GL only when it changed
// or a full apply is asked for. The machine also keeps the model-view,
// projection and texture matrix stacks on the CPU and creates textures.

#include <cstdint>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Base/vnMap.h"

namespace vnGeom {
class MeshAttributes;
}

namespace vnRen {

class Texture2D;
class FBOTexture2D;

// Engine codes to GL values; out-of-range codes take the fallback the tables
// give (GL_ONE, GL_FUNC_ADD, GL_LESS, GL_CCW, GL_BACK).
unsigned int glBlendFactor(int factor);
unsigned int glBlendEquationOf(int equation);
unsigned int glDepthFunction(int function);
unsigned int glFrontFaceOf(int winding);
unsigned int glCullFaceOf(int face);

// A row-vector double matrix as GL takes it: single precision in the same
// element order, not transposed (GL reads it column by column, which is the
// row-vector product).
vnLinear::Matrix4f toGLMatrix(const vnLinear::ProjMatrix& m);

// Blend factors (engine codes 0 zero, 1 one, 4 source alpha, 10 one minus
// source alpha, ...), equation and enable.
class BlendState {
public:
    virtual ~BlendState() = default;

    void setBlendFunc(int source, int destination) {
        mSource = source;
        mDestination = destination;
        mFuncChanged = true;
    }
    void getBlendFunc(int& source, int& destination) const {
        source = mSource;
        destination = mDestination;
    }
    bool isBlendFuncChanged() const { return mFuncChanged; }
    void setBlendEquation(int equation) {
        mEquation = equation;
        mEquationChanged = true;
    }
    int getBlendEquation() const { return mEquation; }
    bool isBlendEquationChanged() const { return mEquationChanged; }
    void setBlendEnable(bool on) {
        mEnabled = on;
        mEnableChanged = true;
    }
    bool getBlendEnable() const { return mEnabled; }
    bool isBlendEnableChanged() const { return mEnableChanged; }
    void clearChanged() { mFuncChanged = mEquationChanged = mEnableChanged = false; }

private:
    int mSource = 1;
    int mDestination = 0;
    int mEquation = 0;
    bool mEnabled = false;
    bool mFuncChanged = false;
    bool mEquationChanged = false;
    bool mEnableChanged = false;
};

// Depth function (engine codes 0 less, 1 less-or-equal, ...), test and writes.
class DepthStencilState {
public:
    virtual ~DepthStencilState() = default;

    void setDepthFunc(int function) {
        mFunction = function;
        mFunctionChanged = true;
    }
    int getDepthFunc() const { return mFunction; }
    bool isDepthFuncChanged() const { return mFunctionChanged; }
    void setDepthTest(bool on) {
        mTest = on;
        mTestChanged = true;
    }
    bool getDepthTest() const { return mTest; }
    bool isDepthTestChanged() const { return mTestChanged; }
    void setDepthWrite(bool on) {
        mWrite = on;
        mWriteChanged = true;
    }
    bool getDepthWrite() const { return mWrite; }
    bool isDepthWriteChanged() const { return mWriteChanged; }
    void clearChanged() { mFunctionChanged = mTestChanged = mWriteChanged = false; }

private:
    int mFunction = 0;
    bool mTest = false;
    bool mWrite = true;
    bool mFunctionChanged = false;
    bool mTestChanged = false;
    bool mWriteChanged = false;
};

// Front face (0 counter-clockwise, 1 clockwise), culled face (0 back, 1
// front) and culling on or off. The line width is always sent as 1.
class RasterizerState {
public:
    virtual ~RasterizerState() = default;

    void setFrontFace(int winding) {
        mFrontFace = winding;
        mFrontFaceChanged = true;
    }
    int getFrontFace() const { return mFrontFace; }
    bool isFrontFaceChanged() const { return mFrontFaceChanged; }
    void setCullFace(int face) {
        mCullFace = face;
        mCullFaceChanged = true;
    }
    int getCullFace() const { return mCullFace; }
    bool isCullFaceChanged() const { return mCullFaceChanged; }
    void setCullEnable(bool on) {
        mCullEnabled = on;
        mCullEnableChanged = true;
    }
    bool getCullEnable() const { return mCullEnabled; }
    bool isCullEnableChanged() const { return mCullEnableChanged; }
    bool isLineWidthChanged() const { return mLineWidthChanged; }
    void clearChanged() {
        mFrontFaceChanged = mCullFaceChanged = mLineWidthChanged = mCullEnableChanged = false;
    }

private:
    int mFrontFace = 0;
    int mCullFace = 0;
    bool mCullEnabled = false;
    bool mFrontFaceChanged = false;
    bool mCullFaceChanged = false;
    bool mLineWidthChanged = false;
    bool mCullEnableChanged = false;
};

// The state machine's contract. The apply operations are the only callers of
// the apply steps; each sets applyAll and silent first and clears the
// state's change flags afterwards.
class StateMachine {
public:
    StateMachine();
    // A copy's matrices change apart from the original's: it takes stamps of its own.
    StateMachine(const StateMachine& other);
    StateMachine& operator=(const StateMachine& other);
    virtual ~StateMachine() = default;

    // 0 model-view, 1 projection, 2 texture.
    virtual void setMatrixMode(int mode) = 0;
    virtual void loadMatrix(const vnLinear::ProjMatrix& m) = 0;
    virtual void loadMatrix(const vnLinear::AffineMatrix& m) = 0;
    // top = m × top: points go through m first.
    virtual void multMatrix(const vnLinear::ProjMatrix& m) = 0;
    virtual void multMatrix(const vnLinear::AffineMatrix& m) = 0;
    virtual void loadMatrix(const vnLinear::Matrix4f& m) = 0;
    virtual void loadMatrix(const vnLinear::AffineMatrixf& m) = 0;
    virtual void multMatrix(const vnLinear::Matrix4f& m) = 0;
    virtual void multMatrix(const vnLinear::AffineMatrixf& m) = 0;
    virtual void getProjectionMatrix(vnLinear::ProjMatrix& out) const = 0;
    virtual void getProjectionMatrix(vnLinear::Matrix4f& out) const = 0;
    virtual void getModelViewMatrix(vnLinear::AffineMatrix& out) const = 0;
    virtual void getModelViewMatrix(vnLinear::AffineMatrixf& out) const = 0;
    virtual void getTextureMatrix(vnLinear::AffineMatrix& out) const = 0;
    virtual void getTextureMatrix(vnLinear::AffineMatrixf& out) const = 0;
    // The top matrix of a mode as kept, valid until the next change of the
    // machine; an unknown mode reads the model-view.
    virtual const vnLinear::ProjMatrix& getTopMatrix(int mode) const = 0;
    virtual int getMatrixMode() const = 0;
    virtual void pushMatrix() = 0;
    virtual void popMatrix() = 0;
    // Sends the width at once, whatever any flag says.
    virtual void setLineWidth(float width) = 0;
    // New textures on unit 0, owned by the caller.
    virtual Texture2D* createTexture2D(bool mipmapped) = 0;
    virtual FBOTexture2D* createFBOTexture2D(int width, int height, bool depth, bool repeatS, bool repeatT,
                                             bool mipmapped, int multisample) = 0;

    virtual void applyFrontFace(const RasterizerState& state) = 0;
    virtual void applyCullFace(const RasterizerState& state) = 0;
    virtual void applyCullEnable(const RasterizerState& state) = 0;
    virtual void applyLineWidth(const RasterizerState& state) = 0;
    virtual void applyDepthFunc(const DepthStencilState& state) = 0;
    virtual void applyDepthTest(const DepthStencilState& state) = 0;
    virtual void applyDepthWrite(const DepthStencilState& state) = 0;
    virtual void applyBlendFunc(const BlendState& state) = 0;
    virtual void applyBlendEquation(const BlendState& state) = 0;
    virtual void applyBlendEnable(const BlendState& state) = 0;

    // Every field: blend function, equation, enable.
    void applyBlendState(BlendState& state);
    // Every field: depth function, test, write.
    void applyDepthStencilState(DepthStencilState& state);
    // Every field: front face, cull face, cull enable, line width.
    void applyRasterizerState(RasterizerState& state);
    // Only the changed fields.
    void applyRasterizerChanges(RasterizerState& state);
    // Nothing is sent; the state's changes count as applied.
    void acceptRasterizerState(RasterizerState& state);

    bool applyAll = true;
    bool silent = false;

    // Stamps let a caller keep what it worked out from the matrices until
    // they change. A stamp is never 0 and no two machines (nor one machine
    // and a later one at the same address) share one. getMatrixStamp moves
    // on with every load, mult or pop of any mode; the other two keep the
    // value it had when the projection, or the model-view's linear part
    // (its upper-left 3 × 3), last changed.
    std::uint64_t getMatrixStamp() const { return mStamp; }
    std::uint64_t getProjectionStamp() const { return mProjectionStamp; }
    std::uint64_t getLinearStamp() const { return mLinearStamp; }

protected:
    // Whether a step with this change flag sends its call.
    bool sends(bool changed) const { return (applyAll || changed) && !silent; }
    // Called by implementations whenever a mode's top matrix may have
    // changed; linear false when a model-view change kept the linear part.
    void matrixChanged(int mode, bool linear = true) {
        ++mStamp;
        if (mode == 1) mProjectionStamp = mStamp;
        if (mode == 0 && linear) mLinearStamp = mStamp;
    }

private:
    void rasterizerSteps(RasterizerState& state);
    void newStamps();

    std::uint64_t mStamp;
    std::uint64_t mLinearStamp;
    std::uint64_t mProjectionStamp;
};

// The state machine of OpenGL ES 2.
class GLMachine : public StateMachine {
public:
    GLMachine();

    void setMatrixMode(int mode) override;
    void loadMatrix(const vnLinear::ProjMatrix& m) override { top() = m; }
    void loadMatrix(const vnLinear::AffineMatrix& m) override;
    void multMatrix(const vnLinear::ProjMatrix& m) override;
    void multMatrix(const vnLinear::AffineMatrix& m) override { multMatrix(vnLinear::ProjMatrix(m)); }
    void loadMatrix(const vnLinear::Matrix4f& m) override { top() = widen(m); }
    void loadMatrix(const vnLinear::AffineMatrixf& m) override { top() = widen(vnLinear::Matrix4f(m)); }
    void multMatrix(const vnLinear::Matrix4f& m) override { multMatrix(widen(m)); }
    void multMatrix(const vnLinear::AffineMatrixf& m) override { multMatrix(widen(vnLinear::Matrix4f(m))); }
    void getProjectionMatrix(vnLinear::ProjMatrix& out) const override { out = mStacks[1].back(); }
    void getProjectionMatrix(vnLinear::Matrix4f& out) const override {
        out = vnLinear::Matrix4f(mStacks[1].back());
    }
    void getModelViewMatrix(vnLinear::AffineMatrix& out) const override {
        out = vnLinear::AffineMatrix(mStacks[0].back());
    }
    void getModelViewMatrix(vnLinear::AffineMatrixf& out) const override;
    void getTextureMatrix(vnLinear::AffineMatrix& out) const override {
        out = vnLinear::AffineMatrix(mStacks[2].back());
    }
    void getTextureMatrix(vnLinear::AffineMatrixf& out) const override;
    const vnLinear::ProjMatrix& getTopMatrix(int mode) const override {
        return mStacks[mode >= 0 && mode <= 2 ? mode : 0].back();
    }
    int getMatrixMode() const override { return mMode; }
    void pushMatrix() override;
    // Popping the last matrix of a stack is ignored: a stack is never empty.
    void popMatrix() override;
    void setLineWidth(float width) override;
    Texture2D* createTexture2D(bool mipmapped) override;
    FBOTexture2D* createFBOTexture2D(int width, int height, bool depth, bool repeatS, bool repeatT,
                                     bool mipmapped, int multisample) override;

    void applyFrontFace(const RasterizerState& state) override;
    void applyCullFace(const RasterizerState& state) override;
    void applyCullEnable(const RasterizerState& state) override;
    void applyLineWidth(const RasterizerState& state) override;
    void applyDepthFunc(const DepthStencilState& state) override;
    void applyDepthTest(const DepthStencilState& state) override;
    void applyDepthWrite(const DepthStencilState& state) override;
    void applyBlendFunc(const BlendState& state) override;
    void applyBlendEquation(const BlendState& state) override;
    void applyBlendEnable(const BlendState& state) override;

    // Depth of the stack of a mode (at least 1).
    int getStackDepth(int mode) const { return int(mStacks[mode].size()); }

private:
    static vnLinear::ProjMatrix widen(const vnLinear::Matrix4f& m);
    // For changing the top: the stamps move on.
    vnLinear::ProjMatrix& top() {
        matrixChanged(mMode);
        return mStacks[mMode].back();
    }

    int mMode = 0;
    std::vector<vnLinear::ProjMatrix> mStacks[3];
};

// Maps a drawn object's texture coordinates onto 0..1 through the texture
// matrix of each texture unit in its set. One per process.
class TexCoordNormalizer {
public:
    static TexCoordNormalizer& get();
    // Starts afresh: no units, the unit flag read again from the GL layer.
    static void resetForTesting();

    // A GL texture-unit value (GL_TEXTURE0 + n).
    void addUnit(int unit) { mUnits.insert(unit); }

    // Nothing without uvs (a 2-component array). Pushes each unit's texture
    // matrix and multiplies in the map from the uv bounds onto 0..1; a
    // side of no extent keeps scale 1.
    void pushNormalization(StateMachine& machine, const vnGeom::MeshAttributes* uvs);
    void popNormalization(StateMachine& machine, const vnGeom::MeshAttributes* uvs);

private:
    TexCoordNormalizer();

    vn::set<int> mUnits;
    bool mMultipleUnits;
};

// Counters the mesh draw adds to; nothing reads them.
struct RenderStats {
    int counters[4] = {0, 0, 0, 0};

    void addVertexAttributeCount(int n) { counters[0] += n; }
    void addTriangleCount(int n) { counters[3] += n; }
    // All four back to 0.
    void reset() { counters[0] = counters[1] = counters[2] = counters[3] = 0; }
};

RenderStats& renderStats();

}  // namespace vnRen
