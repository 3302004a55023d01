#pragma once

// Shaders that light a mesh in one colour: two fixed coloured lights
// (Lambert), two lights from two axes of the object that light both sides
// alike (Fab, Plastic), a slight head-on brightening (white wash) and four
// brightness bands lit from the eye (toon).

#include "Base/vnLinear.h"
#include "Graphics/Scene/akGRShader.h"

namespace akGR {

class LambertShader : public Shader {
public:
    LambertShader() = default;

    float color[4] = {0, 0, 0, 1};

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override {}
    Shader* create() const override;
    // Only clipped shaders share, and only with clipped ones.
    bool canShareProgram(const Shader& other) const override;
};

class FabShader : public Shader {
public:
    FabShader() = default;
    // Normalised; a zero axis is kept as zero and adds no light.
    void setLightDirections(const vnLinear::Vector& a, const vnLinear::Vector& b);

    float color[4] = {0, 0, 0, 1};
    vnLinear::UnitVector lightAxis0;
    vnLinear::UnitVector lightAxis1;

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override {}
    Shader* create() const override;

private:
    bool mWarned = false;
};

class PlasticShader : public Shader {
public:
    PlasticShader() = default;
    void setLightDirections(const vnLinear::Vector& a, const vnLinear::Vector& b);

    vnLinear::UnitVector lightAxis0;
    vnLinear::UnitVector lightAxis1;
    // 1 puts the first light on the first axis, -1 on the second.
    double lightBlend = 0.25;
    float color[4] = {1, 0, 0, 1};

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override {}
    Shader* create() const override;

private:
    bool mWarned = false;
};

class WhiteWashShader : public Shader {
public:
    WhiteWashShader() = default;

    float color[4] = {0, 0, 0, 1};

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override {}
    Shader* create() const override;
};

class ToonShader : public Shader {
public:
    ToonShader() = default;

    float color[4] = {1, 0, 0, 1};

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override {}
    Shader* create() const override;
};

// The two light directions of a shader lit from two object axes, in the
// space the normals are turned into: the first axis turned towards the
// second by the fraction turn, and the axes' cross product. Both go through
// the normal matrix, so the lights stay fixed to the object; a zero axis
// gives zero vectors. Answers whether both axes were set.
bool axisLights(const vnLinear::UnitVector& axis0, const vnLinear::UnitVector& axis1, double turn,
                const float normal[16], float light0[3], float light1[3]);

// The vertex text shared by the plastic and white-wash programs.
extern const char* const kPlasticVertexSource;

// The model-view and projection matrices of the device context's state machine.
void currentMatrices(vnRen::DeviceContext& deviceContext, vnLinear::AffineMatrix& modelView,
                     vnLinear::ProjMatrix& projection);

}  // namespace akGR
