#pragma once

// Shaders that paint the sheet material of cut slices: a texture projected
// through an object-to-slice matrix, unlit (the cut edges) or lit by two
// lights from two axes (the faces), and corrugated cardboard, whose flutes
// are found per fragment by casting the eye ray through a row of cylinders.

#include "Base/vnLinear.h"
#include "Base/vnLinearMatrix.h"
#include "Graphics/Scene/akGRShader.h"

namespace akGR {

// setImage must be called before the first draw.
class SolidTextureShader : public Shader {
public:
    SolidTextureShader() = default;
    // The texture without mipmaps.
    void setImage(const akRES::ImageKey& key);

    akRES::ImageKey image;
    TextureKey texture;
    vnLinear::Matrix4f objectToSlice;

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override;
    Shader* create() const override;

private:
    TextureKey mBound;
};

// The texture read with the slice coordinates swapped; the image must be
// set and both axes given before the first draw.
class TexturedSurfaceShader : public Shader {
public:
    TexturedSurfaceShader() = default;
    void setImage(const akRES::ImageKey& key);
    void setLightDirections(const vnLinear::Vector& a, const vnLinear::Vector& b);

    TextureKey texture;
    vnLinear::Matrix4f objectToSlice;
    vnLinear::UnitVector lightAxis0;
    vnLinear::UnitVector lightAxis1;
    double lightBlend = 0.25;

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override;
    Shader* create() const override;

private:
    TextureKey mBound;
    bool mWarned = false;
};

// Flutes of the given radius along z, centred at x = 2kr, y = 0 in cylinder
// space; hits above size draw transparent, misses not at all. setImage must
// be called before the first draw.
class CardboardShader : public Shader {
public:
    CardboardShader() = default;
    // The texture with mipmaps.
    void setImage(const akRES::ImageKey& key);

    float radius = 1;
    vnLinear::AffineMatrixf sliceToCylinder;
    TextureKey texture;
    float size = 1;

protected:
    vn::Reference<ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override;
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override;
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera& camera,
                       vnRen::DeviceContext& deviceContext) override;
    void resetState() override;
    Shader* create() const override;

private:
    TextureKey mBound;
};

// The GLSL functions of the cardboard fragment stage:
//   int solveQuadratic(float a, float b, float c, out float x0, out float x1)
//     the number of roots and the roots in ascending order;
//   float fluteOffset(float x, float r) the centre of the flute holding x;
//   bool intersectCylinder(vec3 q, vec3 d, float r, float height, out vec3 n, out float alpha)
//     the first hit of the ray q + t d, t >= 0, with the cylinder of radius r around z.
extern const char* const kCardboardFunctions;

}  // namespace akGR
