#pragma once

// A GLSL ES program with the values one kind of draw sends to it. The
// instance holds only settings; the linked program, its attribute list and
// looked-up uniform locations live in program data built on first use and
// shared by clones.

#include <cstdint>

#include "Base/vnLinearGeometry.h"
#include "Base/vnList.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Graphics/Scene/akGRResourceKeys.h"
#include "Render/Engine/vnRenDrawObject.h"

namespace vnGL {
class ShaderProgram;
}
namespace vnGeom {
class Camera;
}
namespace vnRen {
class DeviceContext;
}

namespace akGR {

class ProgramData : public vn::ReferenceCount {
public:
    explicit ProgramData(vnGL::ShaderProgram* linked) : program(linked) {}

    // Owned by the device context's shader-program cache.
    vnGL::ShaderProgram* program;
    vn::list<vnRen::MeshAttribute> attributes;
};

// The two matrices most shaders send, in the layout GL reads them.
struct ViewMatrices {
    float modelViewProj[16];
    float normal[16];
};

class Shader : public vn::ReferenceCount {
public:
    Shader() = default;
    ~Shader() override;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Builds the program data once; later device contexts keep the first one's.
    void prepare(vnRen::DeviceContext& deviceContext);
    void bind(vnRen::DeviceContext& deviceContext);
    void unbind();
    const vn::list<vnRen::MeshAttribute>& getAttributes(vnRen::DeviceContext& deviceContext);
    void setUniforms(const vnGeom::Camera& camera, vnRen::DeviceContext& deviceContext);
    void restoreState() { resetState(); }
    // Takes over other's program data when other is of the same class and
    // canShareProgram agrees.
    bool shareProgram(const Shader& other);
    // A new shader of this class with these settings and this program data.
    Shader* clone() const;

    ProgramData* getProgramData() const { return programData.get(); }

    vn::Reference<ProgramData> programData;
    float opacity = 1.0f;
    vn::list<vnLinear::Plane> clipPlanes;

protected:
    virtual vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) = 0;
    virtual void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) = 0;
    virtual void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                               vnRen::DeviceContext& deviceContext) = 0;
    virtual void resetState() = 0;
    virtual Shader* create() const = 0;
    virtual bool canShareProgram(const Shader& other) const {
        (void)other;
        return true;
    }

    // modelViewProjection and normalMatrix of the state machine's matrices.
    // Worked out again only when the machine's model-view or projection
    // changed since this shader last asked, the normal matrix only when the
    // model-view's linear part changed.
    const ViewMatrices& viewMatrices(vnRen::DeviceContext& deviceContext);

private:
    ViewMatrices mView{};
    // The state machine's stamps mView was made at (never 0 there).
    std::uint64_t mStamp = 0, mLinearStamp = 0, mProjectionStamp = 0;
};

// Registers a vertex and a fragment source with the device context's
// shader-program cache, each behind the platform preamble, and returns the
// program linking them. clipping puts the clip define in front of the
// vertex source and registers it under the name with "_clip" appended.
vnGL::ShaderProgram* registerProgram(vnRen::DeviceContext& deviceContext, const char* vertexName,
                                     const char* vertexSource, const char* fragmentName,
                                     const char* fragmentSource, bool clipping = false);
// The pieces a source is registered as.
vn::list<vnString::CString> sourcePieces(const char* source, bool clipping);

// Matrices in the layout GL reads them: the row-vector matrix's elements in
// order, so that GLSL's M * v is the row-vector product v · M.
void glMatrix(const vnLinear::AffineMatrix& m, float out[16]);
void glMatrix(const vnLinear::ProjMatrix& m, float out[16]);
// Model-view × projection.
void modelViewProjection(const vnLinear::AffineMatrix& modelView, const vnLinear::ProjMatrix& projection,
                         float out[16]);
// Maps normals read with w = 0: the transpose of the inverse of the linear
// part, zero translation. A singular model-view gives the identity.
void normalMatrix(const vnLinear::AffineMatrix& modelView, float out[16]);

// Sets the unit and repeat flags of the key's texture and binds it, locking
// the key; unbindSampler undoes both.
void bindTexture(const Sampler2DKey& key, int unit, bool repeatS, bool repeatT);

}  // namespace akGR
