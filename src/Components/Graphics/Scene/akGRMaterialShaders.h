#pragma once

// Shaders of two materials: Blinn (a head-on light on the material's lit
// colour, mixed with a colour map projected along the dominant world axis
// of the normal) and ceramic (head-on light plus image-based light from
// three irradiance matrices, a cube-map reflection, and a flat colour or a
// diffuse map).

#include "Base/vnLinearMatrix.h"
#include "Graphics/Scene/akGRCubeMapKey.h"
#include "Graphics/Scene/akGRShader.h"
#include "Graphics/akMATMaterial.h"

namespace akGR {

// Reads every value from its material at each setUniforms; the Blinn pass
// binds the colour map on texture unit 2.
class BlinnShader : public Shader {
public:
    explicit BlinnShader(const vn::Reference<akMAT::Blinn>& blinn) : material(blinn) {}

    vn::Reference<akMAT::Blinn> material;

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override {}
    Shader* create() const override;
};

// Draws opaque whatever its colour's alpha and the opacity. Whether it reads
// a diffuse map is fixed when it is prepared.
class CeramicShader : public Shader {
public:
    CeramicShader();

    float color[4] = {0, 0, 0, 1};
    // Red, green and blue.
    vnLinear::ProjMatrix irradiance[3];
    CubeMapKey reflectionMap;
    Sampler2DKey colorMap;

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override;
    Shader* create() const override;

private:
    // The keys bound by the last setUniforms, released by resetState.
    CubeMapKey mBoundReflection;
    Sampler2DKey mBoundColor;
};

}  // namespace akGR
