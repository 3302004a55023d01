#pragma once

// The shaders that serve the scene rather than a material: one colour, and
// a tinted texture through the mesh's texture coordinates with its own
// blend factors and colour-write mask.

#include "Graphics/Scene/akGRShader.h"
#include "Graphics/akMATRamp.h"

namespace akGR {

// The sky behind the model: a colour ramp read by how far each vertex lies
// above or below the eye. Draws with depth test and writes off.
class BackgroundShader : public Shader {
public:
    explicit BackgroundShader(const vn::Reference<akMAT::Ramp>& colorRamp) : ramp(colorRamp) {}
    // Light grey at both ends through a blue horizon.
    static vn::Reference<akMAT::Ramp> createDefaultRamp();

    vn::Reference<akMAT::Ramp> ramp;
    akRES::ImageKey rampImage;
    TextureKey rampTexture;

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override;
    Shader* create() const override;
};

class SolidColorShader : public Shader {
public:
    SolidColorShader() = default;
    void setColor(float r, float g, float b, float a) {
        color[0] = r, color[1] = g, color[2] = b, color[3] = a;
    }

    float color[4] = {1, 0, 0, 1};

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override {}
    Shader* create() const override;
};

// Blend codes: 0 GL_SRC_ALPHA, 1 GL_ONE_MINUS_SRC_ALPHA, 3 GL_ZERO, others GL_ONE.
class UVTextureShader : public Shader {
public:
    UVTextureShader() = default;
    void setColor(float r, float g, float b, float a) {
        color[0] = r, color[1] = g, color[2] = b, color[3] = a;
    }
    void setColorMask(int r, int g, int b, int a);
    void setTexture(const Sampler2DKey& key) { texture = key; }
    void setImage(const akRES::ImageKey& image);

    float color[4] = {1, 1, 1, 1};
    Sampler2DKey texture;
    int sourceBlend = 0;
    int destinationBlend = 1;
    int colorMask[4] = {1, 1, 1, 1};

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override;
    Shader* create() const override;

private:
    Sampler2DKey mBound;
};

int glBlendCode(int code);

}  // namespace akGR
