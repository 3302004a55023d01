/*
 * Checks the drawing helpers at two levels: the GL calls they issue, read from a recorder, and the
 * pixels they leave on the screen. Mesh tests bind a mesh's arrays to a small shader, draw, unbind
 * and read back one pixel that only the right triangle covers. A running count of index
 * conversions shows when a mesh's indices were reused and when they were built again. The camera
 * tests check the viewport arithmetic alone.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Render/GL/vnGL.h"
#include "RenderEngine/EngineTestSupport.h"
#include "support/GLContext.h"
#include "support/GLRecorder.h"

namespace {

using GeometryDrawTest = gltest::GLTest;

// The orthographic window spans the viewport from its origin to origin plus size: left 10 and
// width 300 give right 310, bottom 20 and height 200 give top 220. The flag decides the depth
// range: -1 to 1 without it, the source's 2 to 50 with it. The same target serves both rounds, so
// the second must overwrite what the first set.
TEST(PixelCamera, CoversTheSourceViewportInPixels) {
    vnGeom::Camera source, target;
    vnGeom::Camera::Viewport viewport;
    viewport.setOrigin(10, 20);
    viewport.setSize(300, 200);
    source.setViewport(viewport);
    vnGeom::Camera::Frustum depth;
    depth.setNearFar(2, 50, false);
    source.setFrustum(depth);

    for (bool keep : {false, true}) {
        akGR::setPixelCamera(source, target, keep);
        const vnGeom::Camera::Frustum f = target.getFrustum();
        EXPECT_TRUE(f.isOrthographic());
        EXPECT_EQ(f.left, 10);
        EXPECT_EQ(f.bottom, 20);
        EXPECT_EQ(f.right, 310);
        EXPECT_EQ(f.top, 220);
        EXPECT_EQ(f.getNear(), keep ? 2 : -1);
        EXPECT_EQ(f.getFar(), keep ? 50 : 1);
        EXPECT_EQ(target.getViewport().width, 300);
    }
}

TEST_F(GeometryDrawTest, ViewportSizesAreTruncated) {
    vnGeom::Camera camera;
    vnGeom::Camera::Viewport viewport;
    viewport.setOrigin(1.7, 2.2);
    viewport.setSize(99.9, 50.5);
    camera.setViewport(viewport);
    gltest::GLRecorder recorder;
    akGR::setGLViewport(camera);
    EXPECT_EQ(recorder.matching("glViewport"), (std::vector<std::string>{"glViewport(1, 2, 99, 50)"}));
}

// Positions pass through as clip coordinates, so a mesh is visible only between -1 and 1, and a
// vertex at 5 is off screen.
const char* const kVertex =
    "attribute vec3 vertices;\n"
    "void main() { gl_Position = vec4(vertices, 1.0); }\n";
// Yellow fills red and green, so a covered pixel reads 255 in both while the cleared background
// reads 0.
const char* const kFragment =
    "precision mediump float;\n"
    "void main() { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n";

// A mesh of 70,000 vertices whose last triangle, on vertices 69,997 to
// 69,999, covers the middle of the screen; every other vertex lies outside.
vn::Reference<vnGeom::CompactMesh> wideMesh() {
    // More vertices than a 16-bit index can reach (65,535). Cut to 16 bits, index 69,997 would
    // become 4,461, a vertex at (5, 5, 5), and the middle pixel would stay black.
    const int n = 70000;
    std::vector<float> points(std::size_t(n) * 3, 5.0f);
    const float corners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
    std::copy(corners, corners + 9, points.end() - 9);
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n, points.data()));
    // The first triangle has all its corners at one point and paints nothing; it only raises the
    // index count to six.
    const vnGeom::MeshTriangle triangles[] = {{0, 1, 2}, {n - 3, n - 2, n - 1}};
    mesh->setTriangles(2, triangles);
    return mesh;
}

// One frame of the mesh alone on a cleared screen: the draws it made and
// its middle pixel's red and green.
struct Frame {
    std::vector<std::string> draws;
    int red = 0, green = 0;
    // Compares the recorded draws as well as both colours, so whole runs of frames can be checked
    // with one comparison.
    bool operator==(const Frame&) const = default;
};

// The program must already be bound and the viewport set. The arrays are unbound before returning,
// so the next mesh starts with none left enabled by this one.
Frame drawAlone(vnGeom::CompactMesh& mesh, const vn::list<vnRen::MeshAttribute>& bindings) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    gltest::GLRecorder recorder;
    akGR::bindMeshArrays(mesh, bindings);
    akGR::drawCompactMesh(mesh);
    akGR::unbindAttributeArrays(bindings);
    Frame frame;
    frame.draws = recorder.matching("glDrawElements");
    unsigned char pixel[4] = {};
    glReadPixels(32, 28, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    frame.red = pixel[0];
    frame.green = pixel[1];
    return frame;
}

TEST_F(GeometryDrawTest, IndicesPastSixteenBitsDrawTheRightVertices) {
    // In OpenGL ES 2, glDrawElements takes 32-bit indices only with this extension.
    if (!vnGL::hasExtension("GL_OES_element_index_uint")) GTEST_SKIP() << "no 32-bit indices";
    vn::Reference<vnGL::ShaderProgram> program = enginetest::buildProgram(kVertex, kFragment);
    program->bind();
    vn::list<vnRen::MeshAttribute> bindings;
    bindings.push_back(vnRen::MeshAttribute("vertices", program->getAttribLocation("vertices"), -1));
    vn::Reference<vnGeom::CompactMesh> mesh = wideMesh();
    glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);

    // The count runs on across draws, so the test compares differences from this starting value
    // instead of absolute numbers.
    const int conversions = akGR::compactMeshIndexConversions();
    for (int frame = 0; frame < 2; ++frame) {
        const Frame drawn = drawAlone(*mesh, bindings);
        // Mode 4 is GL_TRIANGLES and type 5125 is GL_UNSIGNED_INT; two triangles make six indices.
        EXPECT_EQ(drawn.draws, (std::vector<std::string>{"glDrawElements(4, 6, 5125, ptr)"}));
        EXPECT_EQ(drawn.red, 255);
        EXPECT_EQ(drawn.green, 255);
    }
    EXPECT_EQ(akGR::compactMeshIndexConversions(), conversions + 1);  // the second frame reused them

    // Announcing a change to the mesh makes its kept indices stale, so the next draw converts them
    // once more even though the triangles are the same.
    vnGeom::MeshModification moved(mesh.get(), 0);
    mesh->modifiedSignal.send(moved);
    akGR::drawCompactMesh(*mesh);
    EXPECT_EQ(akGR::compactMeshIndexConversions(), conversions + 2);
    program->unbind();
}

// A host drawing one picture keeps no mesh's indices: each draw converts
// them again, in 16 or 32 bits as the mesh needs, into one buffer the next
// draw reuses, and draws what the kept indices draw.
TEST_F(GeometryDrawTest, IndicesNotKeptAreConvertedForEachDrawAndDrawTheSame) {
    if (!vnGL::hasExtension("GL_OES_element_index_uint")) GTEST_SKIP() << "no 32-bit indices";
    // The setting outlives the test, so the destructor turns it back on however the test is left.
    struct Restore {
        ~Restore() { akGR::setCompactMeshIndicesKept(true); }
    } restore;
    vn::Reference<vnGL::ShaderProgram> program = enginetest::buildProgram(kVertex, kFragment);
    program->bind();
    vn::list<vnRen::MeshAttribute> bindings;
    bindings.push_back(vnRen::MeshAttribute("vertices", program->getAttribLocation("vertices"), -1));
    const vn::Reference<vnGeom::CompactMesh> wide = wideMesh();
    const float corners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
    const vn::Reference<vnGeom::CompactMesh> narrow(new vnGeom::CompactMesh(3, corners));
    const vnGeom::MeshTriangle triangle(0, 1, 2);
    narrow->setTriangles(1, &triangle);
    glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);

    // The meshes in turn, so that the buffer passes between 32 and 16 bits.
    const auto draw = [&] {
        std::vector<Frame> frames;
        for (vnGeom::CompactMesh* mesh : {wide.get(), narrow.get(), wide.get(), narrow.get()})
            frames.push_back(drawAlone(*mesh, bindings));
        return frames;
    };
    // First run with indices kept, as the reference that the second run must match frame by frame.
    const std::vector<Frame> kept = draw();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Odd positions hold the narrow mesh, whose three indices fit type 5123,
        // GL_UNSIGNED_SHORT; even ones hold the wide mesh.
        EXPECT_EQ(kept[i].draws, (std::vector<std::string>{i % 2 ? "glDrawElements(4, 3, 5123, ptr)"
                                                                 : "glDrawElements(4, 6, 5125, ptr)"}))
            << i;
        EXPECT_EQ(kept[i].red + kept[i].green, 510) << i;
    }

    akGR::setCompactMeshIndicesKept(false);
    const int conversions = akGR::compactMeshIndexConversions();
    const std::vector<Frame> converted = draw();
    // Four draws cost four conversions, although each mesh is drawn twice.
    EXPECT_EQ(akGR::compactMeshIndexConversions(), conversions + 4);
    EXPECT_TRUE(converted == kept);
    program->unbind();
}

// A mesh draws only one kind of primitive. With a line and a triangle, the line wins (mode 1, two
// indices); once strips are set, they replace both, with one mode 3 call for each strip. Only the
// recorded calls matter, so no program or arrays are bound.
TEST_F(GeometryDrawTest, LineStripsComeBeforeLinesAndTriangles) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4));
    const vnGeom::MeshTriangle triangle(0, 1, 2);
    mesh->setTriangles(1, &triangle);
    mesh->setNumLines(1);
    mesh->getLines()[0] = vnGeom::MeshLine(0, 3);
    gltest::GLRecorder recorder;
    akGR::drawCompactMesh(*mesh);
    mesh->setLineStripSizes(5, 2);
    // The strips lie end to end in one index array, and the lengths split it: the first three are
    // 0, 1, 2 and the last two are 2, 3.
    std::copy_n(std::vector<int>{0, 1, 2, 2, 3}.data(), 5, mesh->getLineStripIndices());
    mesh->getLineStripLengths()[0] = 3;
    mesh->getLineStripLengths()[1] = 2;
    // Indices from the first draw may be kept, so the mesh has to announce its new strips before
    // it is drawn again.
    vnGeom::MeshModification rebuilt(mesh.get(), 1);
    mesh->modifiedSignal.send(rebuilt);
    akGR::drawCompactMesh(*mesh);
    EXPECT_EQ(recorder.matching("glDrawElements"),
              (std::vector<std::string>{"glDrawElements(1, 2, 5123, ptr)", "glDrawElements(3, 3, 5123, ptr)",
                                        "glDrawElements(3, 2, 5123, ptr)"}));
}

// Reports triangles without being a client mesh, so the draw functions must go by the geometry's
// class and not by hasTriangles.
class OtherGeometry : public akGR::Geometry {
public:
    void getBoundingBox(vnGeom::BoundingBox&) const override {}
    bool hasTriangles() const override { return true; }
    bool hasLines() const override { return false; }
    bool hasUVs() const override { return false; }
    int compareSameClass(const akGR::Geometry&) const override { return 0; }
};

TEST_F(GeometryDrawTest, GeometryFunctionsDrawClientMeshesAndIgnoreTheRest) {
    vn::Reference<vnGL::ShaderProgram> program = enginetest::buildProgram(kVertex, kFragment);
    program->bind();
    vn::list<vnRen::MeshAttribute> bindings;
    bindings.push_back(vnRen::MeshAttribute("vertices", program->getAttribLocation("vertices"), -1));
    const float corners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(3, corners));
    const vnGeom::MeshTriangle triangle(0, 1, 2);
    mesh->setTriangles(1, &triangle);
    glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    const vn::Reference<akGR::Geometry> others[] = {vn::Reference<akGR::Geometry>(),
                                                    vn::Reference<akGR::Geometry>(new OtherGeometry)};
    for (const vn::Reference<akGR::Geometry>& other : others) {
        // A null geometry and one of a foreign class must cause no GL call at all, in binding,
        // drawing or unbinding.
        gltest::GLRecorder recorder;
        akGR::bindGeometryAttributes(other, bindings);
        akGR::drawGeometry(other);
        akGR::unbindGeometryAttributes(other, bindings);
        EXPECT_TRUE(recorder.calls.empty());
    }
    const vn::Reference<akGR::Geometry> geometry(new akGR::CompactMeshGeometry(mesh));
    akGR::bindGeometryAttributes(geometry, bindings);
    akGR::drawGeometry(geometry);
    akGR::unbindGeometryAttributes(geometry, bindings);
    // Starts at 1 so that a query that wrote nothing would fail the check below.
    GLint enabled = 1;
    glGetVertexAttribiv(GLuint(bindings.begin()->location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    unsigned char pixel[4] = {};
    glReadPixels(32, 28, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    program->unbind();
}

}  // namespace
