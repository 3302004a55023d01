#pragma once

// Draws one quad with a shader into a 64 x 64 texture target through an
// orthographic camera and reads pixels back.

#include <array>

#include "Base/vnImage.h"
#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRFBOPool.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRShader.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGLShader.h"

namespace scenetest {

using Pixel = std::array<int, 4>;

class ShaderPixelsTest : public SceneTest {
protected:
    static constexpr int kSize = 64;

    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) return;
        pool = std::make_unique<akGR::FBOPool>();
        target = new akGR::TextureRenderTarget(pool->acquire(kSize, kSize, true, false, false), nullptr);
        look(vnLinear::AffineMatrix(), 0, 5);
    }

    void TearDown() override {
        target = vn::Reference<akGR::TextureRenderTarget>();
        pool.reset();
        SceneTest::TearDown();
    }

    // The camera looks down -z from (centreX, 0, depth) at a 2 x 2 window
    // placed so that the centre of pixel (32, 32) lies on its axis; the model
    // matrix places the quad.
    void look(const vnLinear::AffineMatrix& model, double centreX, double depth) {
        vnGeom::Camera::Frustum frustum = camera.getFrustum();
        frustum.setOrthographic(true);
        const double half = 1.0 / kSize;
        frustum.setWindow({-1 - half, -1 - half}, {1 - half, 1 - half});
        frustum.setNearFar(depth * 0.5, depth * 2, false);
        camera.setFrustum(frustum);
        vnLinear::AffineMatrix view;
        view.m[3][0] = -centreX;
        view.m[3][2] = -depth;
        camera.setViewMatrix(view);
        vnLinear::ProjMatrix projection;
        camera.getProjectionMatrix(projection);
        vnLinear::AffineMatrix modelView;
        vnLinear::AffineMatrix::multiply(modelView, model, view);
        vnRen::StateMachine* machine = deviceContext.getStateMachine();
        machine->setMatrixMode(1);
        machine->loadMatrix(projection);
        machine->setMatrixMode(0);
        machine->loadMatrix(modelView);
    }

    // A quad over -1..1 in x and y at z = 0, every corner with the normal n;
    // clockwise faces away from the camera.
    static vn::Reference<vnGeom::CompactMesh> quad(const vnLinear::Vector& n, bool clockwise = false) {
        float corners[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        if (clockwise)
            for (int i = 0; i < 4; ++i) corners[i * 3] = -corners[i * 3];
        const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
        float normals[12];
        for (int i = 0; i < 4; ++i)
            normals[i * 3] = float(n.x), normals[i * 3 + 1] = float(n.y), normals[i * 3 + 2] = float(n.z);
        return vn::Reference<vnGeom::CompactMesh>(new vnGeom::CompactMesh(4, corners, normals, uvs));
    }

    // Clears to transparent black, draws the quad without blending, reads (x, y).
    Pixel draw(akGR::Shader& shader, vnGeom::CompactMesh& mesh, int x = kSize / 2, int y = kSize / 2) {
        target->bind();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        shader.bind(deviceContext);
        akGR::bindMeshArrays(mesh, shader.getAttributes(deviceContext));
        shader.setUniforms(camera, deviceContext);
        akGR::drawUnitQuad();
        shader.restoreState();
        akGR::unbindAttributeArrays(shader.getAttributes(deviceContext));
        shader.unbind();
        target->unbind();
        target->readPixels(readBack);
        return at(x, y);
    }

    Pixel at(int x, int y) const {
        const auto* p = static_cast<const unsigned char*>(readBack->rawData()) + 4 * (y * kSize + x);
        return {p[0], p[1], p[2], p[3]};
    }

    // A uniform's value as the program holds it after setUniforms.
    std::array<float, 4> uniform(akGR::Shader& shader, const char* name) {
        shader.bind(deviceContext);
        shader.setUniforms(camera, deviceContext);
        const GLuint program = shader.getProgramData()->program->program;
        std::array<float, 4> v{};
        glGetUniformfv(program, glGetUniformLocation(program, name), v.data());
        shader.restoreState();
        shader.unbind();
        return v;
    }

    std::unique_ptr<akGR::FBOPool> pool;
    vn::Reference<akGR::TextureRenderTarget> target;
    vn::Reference<vnImage::Image> readBack{new vnImage::TypedImage<vnImage::Byte4>};
    vnGeom::Camera camera;
};

// Colours compared within 2/255 per channel; a negative expected alpha is not compared.
inline void expectPixel(const Pixel& got, const Pixel& want, const char* what) {
    for (int i = 0; i < 4; ++i)
        if (want[i] >= 0) {
            EXPECT_NEAR(got[i], want[i], 2) << what << " channel " << i;
        }
}

}  // namespace scenetest
