/*
 * Checks how render targets draw, clear and give back their pixels, and how viewport lists,
 * geometry wrappers and scene options behave. The drawing tests take a 16 × 16 buffer from a pool,
 * attach viewports whose scene paints the left half, draw, and read back one pixel from each half:
 * the left shows the scene, the right what the clearing left there. The remaining tests draw
 * nothing and look at reference counts, comparison results, switches and bounding boxes.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/vnImage.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRFBOPool.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/GL/vnGL.h"
#include "Support/TraceCapture.h"

namespace render_target_test {
namespace {

using RenderTargetTest = scenetest::SceneTest;

// Fills the left half of the bound target with its colour, to show it drew.
class HalfScene : public akGR::Scene {
public:
    HalfScene(float r, float g, float b) : akGR::Scene(nullptr), color{r, g, b} {}
    void itemChanged(akGR::DrawItem*, int) override {}
    void draw(vnGeom::Camera&) override {
        ++draws;
        // Leaves the clear colour as it found it, so the target's reset shows.
        GLfloat kept[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, kept);
        // glClear obeys the scissor box, so this paints x 0..7 of a 16-wide target and leaves x
        // 8..15 as they were.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 8, 16);
        glClearColor(color[0], color[1], color[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(kept[0], kept[1], kept[2], kept[3]);
    }
    const vn::list<akGR::DrawItem*>& getItems() const override { return items; }
    void getBoundingBox(vnGeom::BoundingBox&, const akGR::ItemFilter&) override {}

    float color[3];
    int draws = 0;
    vn::list<akGR::DrawItem*> items;
};

// Turns a debug channel on for one scope; the destructor turns it off even when a fatal assertion
// returns early. The earlier state is not remembered, so a channel that was already on is off
// afterwards.
class ChannelOn {
public:
    explicit ChannelOn(int index) : mIndex(index) { akSupport::debugChannels().channel(index)->enable(true); }
    ~ChannelOn() { akSupport::debugChannels().channel(mIndex)->enable(false); }

private:
    int mIndex;
};

vn::Reference<akGR::Viewport> viewportOn(HalfScene* scene, const char* name) {
    vn::Reference<akGR::Viewport> viewport(
        new akGR::Viewport(vnGeom::Camera(), vn::Reference<akGR::Scene>(scene)));
    viewport->name = vnString::IString(name);
    return viewport;
}

// Reads rawData as rows of Byte4 without gaps: in a 16-wide image, (2, 8) is element 8 × 16 + 2 =
// 130. The image must hold Byte4 pixels and x and y must be in range, as neither is checked. The
// result points into the image and lasts no longer than its pixels.
const vnImage::Byte4& pixelAt(const vn::Reference<vnImage::Image>& image, int x, int y) {
    return static_cast<const vnImage::Byte4*>(image->rawData())[y * image->getWidth() + x];
}

TEST_F(RenderTargetTest, TextureTargetTracesDrawsEnabledViewportsAndReadsBack) {
    akGR::FBOPool pool;
    akGR::FBOKey key = pool.acquire(16, 16, true, false, false);
    vn::Reference<akGR::TextureRenderTarget> target(new akGR::TextureRenderTarget(key, nullptr));
    target->name = vnString::IString("Offscreen");
    target->clearColor[0] = 1, target->clearColor[3] = 1;
    vn::Reference<HalfScene> shown(new HalfScene(0, 1, 0));
    vn::Reference<HalfScene> hidden(new HalfScene(0, 0, 1));
    target->addViewport(viewportOn(shown.get(), "Shown").get());
    vn::Reference<akGR::Viewport> off = viewportOn(hidden.get(), "Hidden");
    off->setEnabled(false);
    target->addViewport(off.get());

    std::string trace;
    {
        ChannelOn on(37);
        TraceCapture capture;
        target->draw();
        trace = capture.text();
    }
    // The lines are matched literally, spelling included. A disabled viewport is still traced, yet
    // its scene is not drawn.
    const char* expected[] = {"Begin RenderTarget draw",
                              "TexureRenderTarget: Offscreen",
                              "TextureRenderTarget bind",
                              "View: Shown",
                              "View: Hidden",
                              "TextureRenderTarget unbind",
                              "End RenderTarget draw"};
    std::size_t at = 0;
    for (const char* line : expected) {
        const std::size_t found = trace.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << trace;
        // Searching on from one past the match's start enforces the order and keeps one occurrence
        // from serving two entries.
        at = found + 1;
    }
    EXPECT_EQ(shown->draws, 1);
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_FALSE(target->bound);

    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // With components in 0..1 the sum is 4 only when all four are 1, so drawing must leave the
    // clear colour white rather than the target's red.
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 4.0f);

    // A wrongly sized image is resized before the copy.
    vn::Reference<vnImage::Image> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(3, 5);
    target->readPixels(image);
    // These checks are fatal because pixelAt indexes by the image's size, and a smaller image
    // would be read out of bounds.
    ASSERT_EQ(image->getWidth(), 16);
    ASSERT_EQ(image->getHeight(), 16);
    // Hidden was added after Shown and would have painted this half blue, so full green also shows
    // that it was skipped.
    const vnImage::Byte4& left = pixelAt(image, 2, 8);
    const vnImage::Byte4& right = pixelAt(image, 12, 8);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&left)[1], 255);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&right)[0], 255);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&right)[1], 0);
}

TEST_F(RenderTargetTest, TargetWithClearingOffDrawsOverEarlierTargets) {
    akGR::FBOPool pool;
    akGR::FBOKey key = pool.acquire(16, 16, true, false, false);
    vn::Reference<akGR::TextureRenderTarget> first(new akGR::TextureRenderTarget(key, nullptr));
    first->clearColor[0] = 1, first->clearColor[3] = 1;
    // Both targets are built on the same key, so the second draws into the buffer the first has
    // filled. Its blue clear colour must not appear, as its clearing is off.
    vn::Reference<akGR::TextureRenderTarget> second(new akGR::TextureRenderTarget(key, nullptr));
    second->clearEnabled = false;
    second->clearColor[2] = 1, second->clearColor[3] = 1;
    vn::Reference<HalfScene> scene(new HalfScene(0, 1, 0));
    second->addViewport(viewportOn(scene.get(), "Over").get());

    first->draw();
    second->draw();
    vn::Reference<vnImage::Image> image(new vnImage::TypedImage<vnImage::Byte4>);
    second->readPixels(image);
    const auto* right = reinterpret_cast<const unsigned char*>(&pixelAt(image, 12, 8));
    const auto* left = reinterpret_cast<const unsigned char*>(&pixelAt(image, 2, 8));
    EXPECT_EQ(right[0], 255);  // the first target's red survives
    EXPECT_EQ(right[2], 0);
    EXPECT_EQ(left[1], 255);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 4.0f);
}

// The list starts as a, b, a. Removing an unlisted viewport changes nothing; removing a drops the
// front entry and leaves b, a. That second argument is the very entry being erased, so the removal
// must not depend on it outliving the erase.
TEST(RenderTarget, RemoveViewportDropsTheFirstOccurrenceOnly) {
    akGR::RenderTarget target;
    vn::Reference<akGR::Viewport> a(new akGR::Viewport(vnGeom::Camera(), vn::Reference<akGR::Scene>()));
    vn::Reference<akGR::Viewport> b(new akGR::Viewport(vnGeom::Camera(), vn::Reference<akGR::Scene>()));
    target.addViewport(a.get());
    target.addViewport(b.get());
    target.addViewport(a.get());
    target.removeViewport(vn::Reference<akGR::Viewport>(
        new akGR::Viewport(vnGeom::Camera(), vn::Reference<akGR::Scene>())));  // not listed
    EXPECT_EQ(target.viewports.size(), 3);
    // The list's own entry as the argument.
    target.removeViewport(*target.viewports.begin());
    ASSERT_EQ(target.viewports.size(), 2);
    EXPECT_EQ(target.viewports.begin()->get(), b.get());
    // One reference is the local a and the other the entry still at the end of the list; before
    // the removal there were 3.
    EXPECT_EQ(a->referenceCount(), 2);
}

class OtherGeometry : public akGR::Geometry {
public:
    void getBoundingBox(vnGeom::BoundingBox&) const override {}
    bool hasTriangles() const override { return false; }
    bool hasLines() const override { return false; }
    bool hasUVs() const override { return false; }
    int compareSameClass(const akGR::Geometry&) const override { return 0; }
};

TEST(Geometry, CompactMeshWrappersCompareByMeshAndClassesByAFixedOrder) {
    vn::Reference<vnGeom::CompactMesh> one(new vnGeom::CompactMesh(3));
    vn::Reference<vnGeom::CompactMesh> two(new vnGeom::CompactMesh(3));
    akGR::CompactMeshGeometry a(one), b(one), c(two);
    OtherGeometry other;
    EXPECT_EQ(akGR::Geometry::compare(a, b), 0);
    // The order follows the mesh addresses, which can vary between runs, so the expected sign is
    // worked out here.
    const int expected = one.get() < two.get() ? -1 : 1;
    EXPECT_EQ(akGR::Geometry::compare(a, c), expected);
    EXPECT_EQ(akGR::Geometry::compare(c, a), -expected);
    const int across = akGR::Geometry::compare(a, other);
    EXPECT_NE(across, 0);
    // Comparing with c instead of a shows that the order between classes does not hang on the
    // mesh, and that swapping the sides flips the sign.
    EXPECT_EQ(akGR::Geometry::compare(other, c), -across);
}

TEST(Geometry, CompactMeshReportsWhatItsMeshHolds) {
    const float corners[] = {0, 0, 0, 2, 0, 0, 0, 3, -1};
    const float uvs[] = {0, 0, 1, 0, 0, 1};
    struct Case {
        bool withUVs, withTriangle, withLine;
    };
    const Case cases[] = {{false, false, false}, {true, true, false}, {false, false, true}};
    for (const Case& k : cases) {
        vn::Reference<vnGeom::CompactMesh> mesh(
            new vnGeom::CompactMesh(3, corners, nullptr, k.withUVs ? uvs : nullptr));
        // Only the counts matter for the answers below; the box comes from the three vertices,
        // even in the first case, which has no triangle or line.
        if (k.withTriangle) mesh->setNumTriangles(1);
        if (k.withLine) mesh->setNumLines(1);
        akGR::CompactMeshGeometry geometry(mesh);
        EXPECT_EQ(geometry.hasUVs(), k.withUVs);
        EXPECT_EQ(geometry.hasTriangles(), k.withTriangle);
        EXPECT_EQ(geometry.hasLines(), k.withLine);
        vnGeom::BoundingBox box;
        geometry.getBoundingBox(box);
        EXPECT_EQ(box.max[0], 2);
        EXPECT_EQ(box.max[1], 3);
        EXPECT_EQ(box.min[2], -1);
    }
    vnGeom::BoundingBox box;
    akGR::CompactMeshGeometry(vn::Reference<vnGeom::CompactMesh>(new vnGeom::CompactMesh))
        .getBoundingBox(box);
    // A mesh without vertices leaves the box invalid instead of collapsing it to the origin.
    EXPECT_FALSE(box.isValid());
}

TEST(SceneOptions, CopiesShareTheBackgroundShaderAndKeepEverySwitch) {
    akGR::SceneOptions options;
    for (int i = 0; i < akGR::SceneOptions::PassCount; ++i) EXPECT_TRUE(options.getPass(i));
    EXPECT_EQ(options.lineWidth, 2.0f);
    vn::Reference<akGR::Shader> shader(new akGR::SolidColorShader);
    options.setBackgroundShader(shader);
    options.setPass(0, false);
    options.setPass(8, false);
    options.lineWidth = 3;
    // Taken once options holds its reference, so the copy accounts for + 1 and the assigned object
    // for + 2. Self-assignment must neither drop nor add one.
    const int before = shader->referenceCount();
    akGR::SceneOptions copy(options);
    EXPECT_EQ(shader->referenceCount(), before + 1);
    akGR::SceneOptions assigned;
    assigned = copy;
    assigned = assigned;
    EXPECT_EQ(shader->referenceCount(), before + 2);
    for (const akGR::SceneOptions* o : {&copy, &assigned}) {
        EXPECT_EQ(o->getBackgroundShader().get(), shader.get());
        EXPECT_EQ(o->lineWidth, 3.0f);
        for (int i = 0; i < akGR::SceneOptions::PassCount; ++i)
            EXPECT_EQ(o->getPass(i), i != 0 && i != 8) << i;
    }
}

}  // namespace
}  // namespace render_target_test
