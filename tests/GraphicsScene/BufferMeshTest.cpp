/*
 * Draws small meshes through the scene's geometry functions and checks both the recorded GL calls
 * and the resulting pixels. The fixture sets buffer limits, matrices and a black screen first,
 * since the meshes need the pool and are given in screen-filling coordinates. A mesh gets its
 * vertex buffers, then its strips; a shader's attribute list, or one made by hand, then decides
 * which arrays are bound. After each draw the locks on the cached buffers must be back at zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRMesh.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenVBO.h"
#include "support/GLRecorder.h"

namespace {

// The indices of all runs lie end to end and the lengths cut them apart: {0, 1, 3, 2, 0} with {3,
// 2} is the run 0, 1, 3 followed by 2, 0.
vnGeom::MeshSequenceBase<unsigned short> runs(const std::vector<unsigned short>& indices,
                                              const std::vector<int>& lengths) {
    vnGeom::MeshSequenceBase<unsigned short> sequence;
    // Sizes come first because the copies below write through plain pointers and need the room to
    // exist.
    sequence.setSizes(int(indices.size()), int(lengths.size()));
    std::copy(indices.begin(), indices.end(), sequence.indices.writeData());
    std::copy(lengths.begin(), lengths.end(), sequence.lengths.writeData());
    return sequence;
}

class BufferMeshTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        scenetest::SceneTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to stop by
        // itself before it touches GL.
        if (IsSkipped()) return;
        // What the first frame does: buffers can be made from then on.
        vnRen::VBOPool& pool = vnRen::VBOPool::get();
        // The pool is shared between tests, so limits set earlier in the process are kept.
        if (!pool.limitsSet) pool.setLimits({2147483647, 2147483647, 0, 23068672});
        vnRen::StateMachine& machine = *deviceContext.getStateMachine();
        // Both matrices become the identity, which makes mesh coordinates clip coordinates: a half
        // width of 0.5 covers pixels 16 to 48 of 64. The order leaves mode 0 current.
        for (int mode : {1, 0}) {
            machine.setMatrixMode(mode);
            machine.loadMatrix(vnLinear::AffineMatrix());
        }
        glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // uvs first, then positions, so the positions sit at an offset in each vertex.
    vn::Reference<akGR::Mesh> squareMesh(float half) {
        vn::Reference<akGR::Mesh> mesh(new akGR::Mesh);
        vn::list<akGR::Mesh::Attribute> layout;
        layout.push_back({vnString::CString("uvs"), 2, -1});
        layout.push_back({vnString::CString("vertices"), 3, -1});
        std::vector<float> floats;
        // Corners come out as lower left, lower right, upper left, upper right, so the strip 0, 1,
        // 2, 3 fills the square. Each vertex is five floats: x and y as uvs, then x, y and 0 as
        // the position.
        for (float y : {-half, half})
            for (float x : {-half, half})
                for (float v : {x, y, x, y, 0.0f}) floats.push_back(v);
        mesh->addVertexBuffer(new akGR::Mesh::VertexBuffer(layout, floats));
        return mesh;
    }

    // The list that getAttributes returns serves both bind and unbind, so the arrays switched on
    // are the ones switched off again.
    void draw(const vn::Reference<akGR::Geometry>& geometry) {
        vn::Reference<akGR::SolidColorShader> shader(new akGR::SolidColorShader);
        shader->setColor(0, 1, 0, 1);
        shader->bind(deviceContext);
        akGR::bindGeometryAttributes(geometry, shader->getAttributes(deviceContext));
        shader->setUniforms(vnGeom::Camera(), deviceContext);
        akGR::drawGeometry(geometry);
        akGR::unbindGeometryAttributes(geometry, shader->getAttributes(deviceContext));
        shader->unbind();
    }

    static std::vector<int> pixelAt(int x, int y) {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(BufferMeshTest, TriangleStripsDrawFromInterleavedBuffers) {
    vn::Reference<akGR::Mesh> mesh = squareMesh(0.5f);
    mesh->setTriangleStrips(runs({0, 1, 2, 3}, {4}));
    EXPECT_TRUE(mesh->hasTriangles());
    EXPECT_FALSE(mesh->hasLines());
    EXPECT_TRUE(mesh->hasUVs());
    {
        gltest::GLRecorder recorder;
        draw(vn::Reference<akGR::Geometry>(mesh.get()));
        // Positions two floats into a vertex of five.
        EXPECT_EQ(recorder.matching("glVertexAttribPointer").size(), 1u);
        // Three floats (5126) with a stride of 5 × 4 = 20 bytes; "ptr" is a non-null offset, here
        // the 8 bytes of the uvs.
        EXPECT_NE(recorder.matching("glVertexAttribPointer").at(0).find("3, 5126, 0, 20, ptr"),
                  std::string::npos);
        // One strip (mode 5) of four unsigned short indices (5123), starting at the front of the
        // index buffer.
        EXPECT_EQ(recorder.matching("glDrawElements"),
                  std::vector<std::string>{"glDrawElements(5, 4, 5123, null)"});
        // Both buffers are unbound at the end.
        EXPECT_EQ(recorder.matching("glBindBuffer(34962").back(), "glBindBuffer(34962, 0)");
        EXPECT_EQ(recorder.matching("glBindBuffer(34963").back(), "glBindBuffer(34963, 0)");
    }
    EXPECT_EQ(pixelAt(32, 32), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(4, 4), (std::vector<int>{0, 0, 0, 255}));
    // Drawing locks the cached buffers; a lock that unbinding failed to release would show as a
    // count above zero.
    EXPECT_EQ(mesh->getTriangleStrips().shim()->lockCount, 0);
    EXPECT_EQ(mesh->vertexBuffers[0]->getKey().shim()->lockCount, 0);
}

TEST_F(BufferMeshTest, WithoutTriangleStripsTheLineStripsDrawRunByRun) {
    vn::Reference<akGR::Mesh> mesh = squareMesh(0.5f);
    // With no triangle strips present, drawGeometry turns to the lines and makes one call of mode
    // 3 for each run.
    mesh->setLineStrips(runs({0, 1, 3, 2, 0}, {3, 2}));
    EXPECT_FALSE(mesh->hasTriangles());
    gltest::GLRecorder recorder;
    draw(vn::Reference<akGR::Geometry>(mesh.get()));
    // The second run starts three indices, six bytes, in.
    EXPECT_EQ(
        recorder.matching("glDrawElements"),
        (std::vector<std::string>{"glDrawElements(3, 3, 5123, null)", "glDrawElements(3, 2, 5123, ptr)"}));
}

TEST_F(BufferMeshTest, BindingsFindBuffersByIndexOrName) {
    vn::Reference<akGR::Mesh> mesh(new akGR::Mesh);
    vn::list<akGR::Mesh::Attribute> first, second;
    first.push_back({vnString::CString("normals"), 3, -1});
    second.push_back({vnString::CString("weights"), 1, -1});
    // The third value is an index by which a buffer can be found; -1 means it has none and is
    // found by name.
    second.push_back({vnString::CString("position"), 4, 7});
    // Six floats make two vertices of three; the ten below make two vertices of five, one weight
    // and four position values.
    mesh->addVertexBuffer(new akGR::Mesh::VertexBuffer(first, std::vector<float>(6, 0)));
    mesh->addVertexBuffer(new akGR::Mesh::VertexBuffer(second, std::vector<float>(10, 0)));
    // Several attributes carry -1, yet asking for -1 matches none of them.
    EXPECT_FALSE(mesh->getVertexBuffer(-1));
    EXPECT_EQ(mesh->getVertexBuffer(7).get(), mesh->vertexBuffers[1].get());
    EXPECT_EQ(mesh->findVertexBuffer(vnString::CString("normals")).get(), mesh->vertexBuffers[0].get());
    EXPECT_FALSE(mesh->findVertexBuffer(vnString::CString("uvs")));
    EXPECT_FALSE(mesh->hasUVs());
    // An absent name gives 0, the same as a first attribute, so the offset cannot tell whether the
    // name exists.
    EXPECT_EQ(mesh->vertexBuffers[1]->getOffset(vnString::CString("absent")), 0);

    vn::list<vnRen::MeshAttribute> bindings;
    bindings.push_back(vnRen::MeshAttribute(vnString::CString("position"), 1, 7));
    bindings.push_back(vnRen::MeshAttribute(vnString::CString("normals"), 2, -1));
    bindings.push_back(vnRen::MeshAttribute(vnString::CString("missing"), 3, -1));
    const vn::Reference<akGR::Geometry> geometry(mesh.get());
    gltest::GLRecorder recorder;
    akGR::bindGeometryAttributes(geometry, bindings);
    akGR::unbindGeometryAttributes(geometry, bindings);
    // The position is found through index 7, one float into a vertex of 20 bytes; the normals are
    // found by name at offset 0, hence null. The missing name yields no call at all.
    EXPECT_EQ(recorder.matching("glVertexAttribPointer"),
              (std::vector<std::string>{"glVertexAttribPointer(1, 4, 5126, 0, 20, ptr)",
                                        "glVertexAttribPointer(2, 3, 5126, 0, 12, null)"}));
    // Location 3 was never enabled, so it is not disabled either.
    EXPECT_EQ(recorder.matching("glDisableVertexAttribArray"),
              (std::vector<std::string>{"glDisableVertexAttribArray(1)", "glDisableVertexAttribArray(2)"}));
    for (const auto& buffer : mesh->vertexBuffers) EXPECT_EQ(buffer->getKey().shim()->lockCount, 0);

    // Nothing to draw: no element call.
    recorder.calls.clear();
    akGR::drawGeometry(geometry);
    EXPECT_TRUE(recorder.matching("glDrawElements").empty());
}

}  // namespace
