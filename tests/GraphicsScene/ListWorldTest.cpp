/*
 * Checks from rendered pixels and recorded GL calls how a list world and a simple scene draw,
 * bound and forget their items. The helpers build a flat square, wrap it in an item of one colour,
 * and read back a pixel or filter a recording, so a test can judge both the picture and the order
 * of state changes. The fixture clears to opaque black and draws through one pixel-aligned camera,
 * so mesh x and y are window pixels. Items are handed to the world or scene before a draw, while
 * the test keeps its own references to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "Graphics/Scene/akGRSimpleScene.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenTexture.h"
#include "support/GLRecorder.h"

namespace list_world_test {
namespace {

// A pixel-aligned camera over the whole 64 x 64 screen, depth -1 to 1.
vnGeom::Camera screenCamera() {
    // The source camera only carries the viewport size; setPixelCamera fills the second camera
    // from it, so the size must be set first.
    vnGeom::Camera source;
    vnGeom::Camera::Viewport viewport;
    viewport.setSize(gltest::kScreenSize, gltest::kScreenSize);
    source.setViewport(viewport);
    vnGeom::Camera camera;
    akGR::setPixelCamera(source, camera, false);
    return camera;
}

// The square (x0, y0)-(x1, y1) at z 0 as one or two triangles, uvs over the given box.
vn::Reference<vnGeom::CompactMesh> square(float x0, float y0, float x1, float y1, int triangles = 2,
                                          float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    // Corners run lower left, lower right, upper left, upper right, and the uvs follow the same
    // order.
    const float corners[] = {x0, y0, 0, x1, y0, 0, x0, y1, 0, x1, y1, 0};
    const float uvs[] = {u0, v0, u1, v0, u0, v1, u1, v1};
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4, corners, nullptr, uvs));
    // Both triangles run counter-clockwise seen from +z and share the edge between corners 1 and
    // 2. A count of 1 leaves the lower left half, drawn with 3 indices instead of 6; the count may
    // not exceed 2, the length of this array.
    const vnGeom::MeshTriangle both[] = {{0, 1, 2}, {3, 2, 1}};
    mesh->setTriangles(triangles, both);
    return mesh;
}

// The item is created with an empty scene reference, so a test has to add it to a world or report
// it to a scene itself.
vn::Reference<akGR::DrawItem> itemOver(const vn::Reference<vnGeom::CompactMesh>& mesh, vnUtil::Color color) {
    vn::Reference<akGR::DrawItem> item = akGR::DrawItem::create(vn::Reference<akGR::Scene>(), 1, nullptr);
    item->setGeometry(vn::Reference<akGR::Geometry>(new akGR::CompactMeshGeometry(mesh)));
    item->color = color;
    return item;
}

// The offsets go into row 3 of the matrix: translation(32, 0, 0) moves a point at x 0 to x 32.
vnLinear::AffineMatrix translation(double x, double y, double z) {
    vnLinear::AffineMatrix m;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// The bytes are widened to int so that a failed comparison prints numbers rather than characters.
// GL counts y from the bottom of the window.
std::vector<int> pixelAt(int x, int y) {
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

// The loop runs over want, so got must be at least as long; the index in the message tells which
// channel is off.
void expectNear(const std::vector<int>& got, const std::vector<int>& want, int tolerance) {
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

// The calls of a recording whose names are in the list, in order.
std::vector<std::string> only(const gltest::GLRecorder& recorder, const std::vector<std::string>& names) {
    // The opening bracket is part of the comparison, so the name glClear would not also keep a
    // glClearColor call. A call is appended once for each name it matches, so the names must
    // differ.
    std::vector<std::string> kept;
    for (const std::string& call : recorder.calls)
        for (const std::string& name : names)
            if (call.compare(0, name.size() + 1, name + "(") == 0) kept.push_back(call);
    return kept;
}

// Also serves the simple scene tests through an alias, so a change to the clear colour or the
// camera shifts the expectations of both groups.
class ListWorldTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        scenetest::SceneTest::SetUp();
        // A skip in the base SetUp does not end this function, so it has to return before it
        // touches GL.
        if (IsSkipped()) return;
        glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
        // Alpha is cleared to 1, which is why empty pixels are expected as 0, 0, 0, 255.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The filter is empty, so no item is held back, and itemShader picks the shader for each item.
    void draw(akGR::ListWorld& world, int keepDepthWrites = 0) {
        world.draw(camera, &deviceContext, &akGR::itemShader, akGR::ItemFilter(), keepDepthWrites);
    }

    vnGeom::Camera camera = screenCamera();
};

TEST_F(ListWorldTest, DrawsItemsWithTheirColoursWhereTheyAre) {
    akGR::ListWorld world(true);
    vn::Reference<akGR::DrawItem> left = itemOver(square(0, 0, 32, 64), {0.2f, 0.4f, 0.6f, 1});
    vn::Reference<akGR::DrawItem> right = itemOver(square(0, 0, 32, 64), {1, 1, 0, 1});
    // Both squares have the same mesh coordinates. Only this transform puts the second one at x 32
    // to 64, so pixel 48 shows that the item's matrix is applied.
    right->setTransform(translation(32, 0, 0));
    world.addItem(left.get());
    world.addItem(right.get());
    draw(world);
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153; the tolerance of 1 leaves room for rounding.
    expectNear(pixelAt(16, 32), {51, 102, 153, 255}, 1);
    expectNear(pixelAt(48, 32), {255, 255, 0, 255}, 0);
    // Drawing has to end with no program bound, so that later GL code does not inherit the last
    // item's shader.
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);

    world.removeItem(left.get());
    // Only the colour is cleared. The right item comes back at the depth it had before and must
    // still show, while the left half stays at the clear colour.
    glClear(GL_COLOR_BUFFER_BIT);
    draw(world);
    expectNear(pixelAt(16, 32), {0, 0, 0, 255}, 0);
    expectNear(pixelAt(48, 32), {255, 255, 0, 255}, 0);
}

TEST_F(ListWorldTest, TranslucentItemsDrawFarthestFirstBackFacesThenFront) {
    // The near item has one triangle, the far one two: the draw counts tell them apart.
    vn::Reference<akGR::DrawItem> nearItem = itemOver(square(0, 0, 64, 64, 1), {1, 0, 0, 0.5f});
    // The view looks down the negative z axis, so -2 is nearer than -10.
    nearItem->setTransform(translation(0, 0, -2));
    vn::Reference<akGR::DrawItem> farItem = itemOver(square(0, 0, 64, 64, 2), {0, 0, 1, 0.5f});
    farItem->setTransform(translation(0, 0, -10));
    const std::vector<std::string> names = {"glEnable", "glDisable", "glCullFace", "glDepthMask",
                                            "glDrawElements"};

    struct Case {
        bool sortTranslucent;
        int keepDepthWrites;
        std::vector<std::string> expected;
    };
    // The argument names the faces that are culled: 1028 is GL_FRONT, so the draw after it leaves
    // the back faces, and 1029 is GL_BACK, which leaves the front ones.
    const std::string front = "glCullFace(1028)", back = "glCullFace(1029)";
    const std::string farDraw = "glDrawElements(4, 6, 5123, ptr)",
                      nearDraw = "glDrawElements(4, 3, 5123, ptr)";
    // Sorted, each item is drawn twice with culling (2884, GL_CULL_FACE) on, the far item before
    // the near one. Depth writes are off around these draws unless keepDepthWrites is 1, and then
    // no glDepthMask call may appear at all. Unsorted, the items are drawn once each in the order
    // they were added, with no change to culling or depth writes.
    const Case cases[] = {
        {true,
         0,
         {"glDepthMask(0)", "glEnable(2884)", front, farDraw, back, farDraw, front, nearDraw, back, nearDraw,
          "glDisable(2884)", "glDepthMask(1)"}},
        {true,
         1,
         {"glEnable(2884)", front, farDraw, back, farDraw, front, nearDraw, back, nearDraw,
          "glDisable(2884)"}},
        {false, 0, {nearDraw, farDraw}},
    };
    for (const Case& c : cases) {
        // The sort flag is a constructor argument, so each case gets its own world over the same
        // two items.
        akGR::ListWorld world(c.sortTranslucent);
        world.addItem(nearItem.get());
        world.addItem(farItem.get());
        gltest::GLRecorder recorder;
        draw(world, c.keepDepthWrites);
        EXPECT_EQ(only(recorder, names), c.expected) << c.sortTranslucent << c.keepDepthWrites;
    }
}

TEST_F(ListWorldTest, SkipsHiddenItemsAndBindsSharedProgramsOnce) {
    akGR::ListWorld world(true);
    // addItem gets a raw pointer, so the vector holds a reference to each item until the draw is
    // over.
    std::vector<vn::Reference<akGR::DrawItem>> items;
    for (int i = 0; i < 10; ++i) {
        items.push_back(itemOver(square(float(i), 0, float(i + 1), 64), {0, 1, 0, 1}));
        world.addItem(items.back().get());
    }
    {
        gltest::GLRecorder recorder;
        draw(world);
        // Ten draws stand against two glUseProgram calls; binding the program for each item would
        // give at least ten.
        EXPECT_EQ(recorder.matching("glDrawElements").size(), 10u);
        EXPECT_EQ(only(recorder, {"glUseProgram"}).size(), 2u);  // bound once, unbound at the end
        EXPECT_EQ(recorder.matching("glUseProgram(0)").size(), 1u);
    }

    akGR::ListWorld hidden(true);
    vn::Reference<akGR::DrawItem> invisible = itemOver(square(0, 0, 64, 64), {1, 1, 1, 1});
    // One opaque item is hidden through visible and one translucent item through drawEnabled, so
    // both flags and both kinds of item are covered.
    invisible->visible = false;
    vn::Reference<akGR::DrawItem> disabled = itemOver(square(0, 0, 64, 64), {1, 1, 1, 0.5f});
    disabled->drawEnabled = false;
    hidden.addItem(invisible.get());
    hidden.addItem(disabled.get());
    // The recording must hold no program, texture or vertex setup either: a skipped item is
    // dropped before its state is set, not just before its draw call.
    gltest::GLRecorder recorder;
    draw(hidden);
    EXPECT_TRUE(
        only(recorder, {"glUseProgram", "glBindTexture", "glDrawElements", "glVertexAttribPointer"}).empty());
}

TEST_F(ListWorldTest, UVBoxMatrixCoversZeroToOne) {
    // On each axis the scale is 1 / (max - min) and the move is -min times the scale. U from 0.25
    // to 0.75 gives scale 2 and move -0.5, so 0.25 lands on 0 and 0.75 on 1. These numbers are
    // exact in binary, so the checks need no tolerance.
    struct Case {
        double minU, minV, maxU, maxV;
        double scaleU, scaleV, moveU, moveV;
    } const cases[] = {
        {0.5, 0.5, 1, 1, 2, 2, -1, -1},
        {0.25, 0, 0.75, 2, 2, 0.5, -0.5, 0},
        {0.5, 0, 0.5, 1, 1, 1, -0.5, 0},  // zero extent keeps scale 1
        {0, 0, 0, 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const vnLinear::AffineMatrix m = akGR::uvBoxMatrix(c.minU, c.minV, c.maxU, c.maxV);
        EXPECT_EQ(m.m[0][0], c.scaleU);
        EXPECT_EQ(m.m[1][1], c.scaleV);
        EXPECT_EQ(m.m[2][2], 1.0);
        EXPECT_EQ(m.m[3][0], c.moveU);
        EXPECT_EQ(m.m[3][1], c.moveV);
        EXPECT_EQ(m.m[3][2], 0.0);
    }
}

TEST_F(ListWorldTest, TexturedItemStretchesItsUVBoxOverTheImage) {
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(2, 2);
    auto* texels = static_cast<vnImage::Byte4*>(image->rawData());
    texels[0] = {255, 0, 0, 255}, texels[1] = {0, 255, 0, 255};  // bottom row first
    texels[2] = {0, 0, 255, 255}, texels[3] = {255, 255, 255, 255};
    akRES::ImageKey imageKey(
        vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(image.get())));
    akGR::TextureKey texture = akGR::TextureKey::create(imageKey, false);
    vn::Reference<akGR::TextureResource> resource = texture.access();
    // Pixel 16 samples u = 16.5 / 64 = 0.258, slightly off the texel centre at 0.25. Linear
    // filtering would mix in about 1.6 percent of the neighbour and miss the exact colours
    // expected below.
    resource->texture->minFilter = resource->texture->magFilter = 1;  // NEAREST

    // uvs over the top-right quarter only: the matrix spreads them over the whole image.
    akGR::ListWorld world(true);
    // At pixel (48, 16) the mesh uv is about (0.88, 0.63); times 2 and minus 1 it becomes (0.76,
    // 0.26), the green texel. Without the matrix all four pixels would show the white top right
    // texel.
    vn::Reference<akGR::DrawItem> item = itemOver(square(0, 0, 64, 64, 2, 0.5f, 0.5f, 1, 1), {1, 1, 1, 1});
    item->imageKey = imageKey;
    world.addItem(item.get());
    draw(world);
    expectNear(pixelAt(16, 16), {255, 0, 0, 255}, 0);
    expectNear(pixelAt(48, 16), {0, 255, 0, 255}, 0);
    expectNear(pixelAt(16, 48), {0, 0, 255, 255}, 0);
    expectNear(pixelAt(48, 48), {255, 255, 255, 255}, 0);
    // The draw has to give back each lock it took on the texture.
    EXPECT_EQ(texture.shim()->lockCount, 0);
}

TEST_F(ListWorldTest, BoundsExtendTheCallersBoxOnBothPaths) {
    akGR::ListWorld world(true);
    vn::Reference<akGR::DrawItem> item = itemOver(square(0, 0, 2, 3), {1, 1, 1, 1});
    // The mesh spans x 0 to 2 and y 0 to 3, so the moved item covers x 10 to 12.
    item->setTransform(translation(10, 0, 0));
    world.addItem(item.get());
    // A box of a single point makes the caller's part visible in the result: min stays at the
    // point, 0 or -5, while max comes from the item.
    auto pointBox = [](float x, float y, float z) {
        vnGeom::BoundingBox box;
        box.min[0] = box.max[0] = x, box.min[1] = box.max[1] = y, box.min[2] = box.max[2] = z;
        return box;
    };
    const akGR::ItemFilter none;
    // A filter returns true for an item to leave out, so this one keeps everything and must give
    // the same bounds as the empty filter.
    const akGR::ItemFilter keepAll = [](const akGR::DrawItem*) { return false; };
    // The empty filter comes twice, so its second round starts when bounds have already been asked
    // for.
    for (const akGR::ItemFilter* filter : {&none, &none, &keepAll}) {
        // Each call passes another box; the cached path must not hand back the first one.
        for (float origin : {0.0f, -5.0f}) {
            vnGeom::BoundingBox box = pointBox(origin, origin, origin);
            world.getBoundingBox(box, *filter);
            EXPECT_EQ(box.min[0], origin);
            EXPECT_EQ(box.min[1], origin);
            EXPECT_EQ(box.max[0], 12.0f);
            EXPECT_EQ(box.max[1], 3.0f);
            EXPECT_EQ(box.max[2], 0.0f);
        }
    }
    const akGR::ItemFilter rejectAll = [](const akGR::DrawItem*) { return true; };
    // A default box is invalid and must stay so when nothing is accepted, rather than become a box
    // around the origin. Passing it again after the removal would reveal bounds kept from the
    // removed item.
    vnGeom::BoundingBox box;
    world.getBoundingBox(box, rejectAll);
    EXPECT_FALSE(box.isValid());
    world.removeItem(item.get());
    world.getBoundingBox(box, none);
    EXPECT_FALSE(box.isValid());
    EXPECT_TRUE(world.isEmpty());
}

TEST_F(ListWorldTest, ItemShaderFunctionsChooseShaderColourAndOpacity) {
    vn::Reference<vnGeom::CompactMesh> mesh = square(0, 0, 1, 1);
    // The alpha of 0.5 tells colour and opacity apart: itemShader passes it on in the colour and
    // leaves opacity at 1, while fadedItemShader sets opacity to 0.25 and keeps the colour's
    // alpha.
    const vnUtil::Color color{0.2f, 0.4f, 0.6f, 0.5f};
    akRES::ImageKey image = scenetest::solidImage(1, 1, vnImage::Byte4{1, 2, 3, 4});
    // The flag textureShader names the expected shader type and need not equal textured: the
    // shadow caster and solid red functions give a plain colour shader even for an item with an
    // image.
    struct Case {
        const char* name;
        void (*function)(vn::Reference<akGR::Shader>&, akGR::DeviceContext*, akGR::DrawItem*);
        bool textured;
        bool textureShader;
        std::vector<float> color;
        float opacity;
    } const cases[] = {
        {"item", &akGR::itemShader, false, false, {0.2f, 0.4f, 0.6f, 0.5f}, 1},
        {"item textured", &akGR::itemShader, true, true, {0.2f, 0.4f, 0.6f, 0.5f}, 1},
        {"faded", &akGR::fadedItemShader, false, false, {0.2f, 0.4f, 0.6f, 0.5f}, 0.25f},
        {"flat textured", &akGR::flatItemShader, true, true, {0.2f, 0.4f, 0.6f, 0.5f}, 1},
        {"hidden", &akGR::hiddenItemShader, false, false, {0.2f, 0.4f, 0.6f, 0.5f}, 0.25f},
        {"hidden textured", &akGR::hiddenItemShader, true, true, {0, 0, 0, 1}, 0.25f},
        {"shadow caster", &akGR::shadowCasterShader, true, false, {0, 0, 0, 1}, 0.63f},
        {"solid red", &akGR::solidRedItemShader, true, false, {1, 0, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        vn::Reference<akGR::DrawItem> item = itemOver(mesh, color);
        if (c.textured) item->imageKey = image;
        vn::Reference<akGR::Shader> shader;
        c.function(shader, &deviceContext, item.get());
        ASSERT_TRUE(shader) << c.name;
        // Will point into the shader's own colour array, so it is good only while shader holds its
        // reference in this round.
        const float* sent = nullptr;
        if (auto* texture = dynamic_cast<akGR::UVTextureShader*>(shader.get())) {
            EXPECT_TRUE(c.textureShader) << c.name;
            EXPECT_FALSE(texture->texture) << c.name;  // the world binds the item's sampler
            sent = texture->color;
        } else {
            auto* solid = dynamic_cast<akGR::SolidColorShader*>(shader.get());
            ASSERT_TRUE(solid) << c.name;
            EXPECT_FALSE(c.textureShader) << c.name;
            sent = solid->color;
        }
        EXPECT_EQ(std::vector<float>(sent, sent + 4), c.color) << c.name;
        EXPECT_EQ(shader->opacity, c.opacity) << c.name;
    }

    // The item's own shader keeps its colour and takes the item's alpha as opacity.
    vn::Reference<akGR::SolidColorShader> own(new akGR::SolidColorShader);
    vn::Reference<akGR::DrawItem> item = itemOver(mesh, color);
    item->shader = own;
    vn::Reference<akGR::Shader> shader;
    akGR::itemShader(shader, &deviceContext, item.get());
    // The very same object comes back, so the opacity is written into the item's shader and not
    // into a copy. The item's red of 0.2 is not taken over: the shader's red is still 1.
    EXPECT_EQ(shader.get(), own.get());
    EXPECT_EQ(own->opacity, 0.5f);
    EXPECT_EQ(own->color[0], 1.0f);
}

using SimpleSceneTest = ListWorldTest;

// The list keeps one entry for each kAdded call, in call order. A single kRemoved then takes out
// both entries of the item, and the modification and the change value 7 before it must not disturb
// that.
TEST_F(SimpleSceneTest, ListsAnItemAddedTwiceTwiceAndOneRemovalDropsBoth) {
    vn::Reference<akGR::SimpleScene> scene(new akGR::SimpleScene(&deviceContext, true));
    vn::Reference<akGR::DrawItem> item = itemOver(square(0, 0, 1, 1), {1, 1, 1, 1});
    vn::Reference<akGR::DrawItem> other = itemOver(square(0, 0, 1, 1), {1, 1, 1, 1});
    scene->itemChanged(item.get(), akGR::Scene::kAdded);
    scene->itemChanged(other.get(), akGR::Scene::kAdded);
    scene->itemChanged(item.get(), akGR::Scene::kAdded);
    EXPECT_EQ(std::vector<akGR::DrawItem*>(scene->getItems().begin(), scene->getItems().end()),
              (std::vector<akGR::DrawItem*>{item.get(), other.get(), item.get()}));
    scene->itemChanged(item.get(), akGR::Scene::kModified);
    scene->itemChanged(item.get(), 7);
    scene->itemChanged(item.get(), akGR::Scene::kRemoved);
    EXPECT_EQ(std::vector<akGR::DrawItem*>(scene->getItems().begin(), scene->getItems().end()),
              (std::vector<akGR::DrawItem*>{other.get()}));
}

TEST_F(SimpleSceneTest, DrawsWithoutDepthWhenAskedAndLeavesDepthOn) {
    vn::Reference<akGR::SimpleScene> scene(new akGR::SimpleScene(&deviceContext, false));
    vn::Reference<akGR::DrawItem> item = itemOver(square(0, 0, 64, 64), {0.2f, 0.4f, 0.6f, 1});
    scene->itemChanged(item.get(), akGR::Scene::kAdded);
    // Depth of 0.0 everywhere would hide the item if the test were on.
    glClearDepthf(0);
    glClear(GL_DEPTH_BUFFER_BIT);
    // The clear depth is lasting GL state, so it goes back to GL's default of 1 for later clears.
    glClearDepthf(1);
    {
        gltest::GLRecorder recorder;
        scene->draw(camera);
        const std::vector<std::string> calls =
            only(recorder, {"glDisable", "glEnable", "glDepthMask", "glDepthFunc", "glDrawElements"});
        // The searches below stop at the first draw and return draw itself when they find nothing,
        // so each EXPECT_NE means that the call came before it. 2929 is GL_DEPTH_TEST and 3042 is
        // GL_BLEND.
        const auto draw = std::find(calls.begin(), calls.end(), "glDrawElements(4, 6, 5123, ptr)");
        ASSERT_NE(draw, calls.end());
        EXPECT_NE(std::find(calls.begin(), draw, "glDisable(2929)"), draw);
        EXPECT_NE(std::find(calls.begin(), draw, "glDepthMask(0)"), draw);
        EXPECT_NE(std::find(calls.begin(), draw, "glEnable(3042)"), draw);
    }
    expectNear(pixelAt(32, 32), {51, 102, 153, 255}, 1);
    // The depth test and depth writes may be off only during the scene's own draw; both must be on
    // again afterwards.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_TRUE(writes);
    scene->itemChanged(item.get(), akGR::Scene::kRemoved);
}

}  // namespace
}  // namespace list_world_test
