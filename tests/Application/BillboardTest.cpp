/*
 * Checks images that keep a fixed window size at a point in space: which image an affordance shows
 * for each state, where the image lands, and how it follows the document camera. The tests place
 * the camera with look(), emit items through a DrawEmitter, and use window() to turn points into
 * window coordinates that can be compared with the expected ones. One test also draws into a
 * render target and measures the lit pixels, so the result is checked on screen as well as in the
 * matrices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Application/DMG/akDMGImageAffordance.h"
#include "DocumentGraphicsSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawEmitter.h"

namespace billboard_test {
namespace {

using akDMG::ImageAtPoint;
using vnLinear::Point;
using vnLinear::Point2;
using vnLinear::Vector;

// The user library "T": an image set with all three states, one without a
// default, one whose default file is missing, and plain images of the
// last two names.
const char kImageSets[] = R"(
    local function n(t) t.ResourceLibrary = 'T' return t end
    createResourceLibrary(n {}, 'user', {},
        { createImageLibrary(n {}, {
            createImage(n { Image = 'Normal' }, 'normal.png'),
            createImage(n { Image = 'Lit' }, 'lit.png'),
            createImage(n { Image = 'Picked' }, 'picked.png'),
            createImage(n { Image = 'Gone' }, 'gone.png'),
            createImage(n { Image = 'NoDefault' }, 'plain.png'),
            createImage(n { Image = 'Broken' }, 'plain.png') }) },
        { createImageSet(n { ImageSet = 'Full' }, {
            createImageItem(n { ImageItem = 'Normal' }, 'default'),
            createImageItem(n { ImageItem = 'Lit' }, 'highlight'),
            createImageItem(n { ImageItem = 'Picked' }, 'selected') }),
          createImageSet(n { ImageSet = 'NoDefault' }, {
            createImageItem(n { ImageItem = 'Lit' }, 'highlight') }),
          createImageSet(n { ImageSet = 'Broken' }, {
            createImageItem(n { ImageItem = 'Gone' }, 'default') }) },
        {})
)";

class BillboardTest : public dmg_test::DocumentGraphicsTest {
protected:
    void SetUp() override {
        dmg_test::DocumentGraphicsTest::SetUp();
        // A skip in the base class only returns from the base SetUp, so this one has to stop by
        // itself before it uses the loader.
        if (IsSkipped()) return;
        // The sizes matter later: normal.png at 8 × 4 gives the rectangle from -4 to 4 and -2 to
        // 2. No file is written for gone.png.
        restest::writePngHeader(folder.file("T/normal.png"), 8, 4);
        restest::writePngHeader(folder.file("T/lit.png"), 6, 6);
        restest::writePngHeader(folder.file("T/picked.png"), 2, 2);
        restest::writePngHeader(folder.file("T/plain.png"), 12, 10);
        const std::string script = folder.write("T.lua", kImageSets);
        // Loading must be silent, even though one image of the library has no file.
        testing::internal::CaptureStderr();
        loader->loadResourceFile(vnOS::Filename(vnString::IString(script.c_str())));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // Gives an empty name when the key holds no file name data. For a path without a slash, rfind
    // returns npos, and adding 1 wraps to 0, so the whole path is kept.
    std::string fileOf(const akRES::ImageKey& key) {
        auto data = key.dynamicCast<vnKRCache::Key<akRES::FilenameImageKeyData>>().data();
        if (!data) return "";
        const std::string path = data->getPath().asCString();
        return path.substr(path.rfind('/') + 1);
    }

    // Where a point lands in the window of the document camera.
    Point window(const Point& p) {
        vnLinear::ProjMatrix m;
        document->getCamera()->camera().getWorldToWindowMatrix(m);
        vnLinear::HomogeneousPoint h;
        m.transformPoint(h, p);
        return Point(h);
    }

    // Only its address is used, as the identity under which items are emitted and found again.
    int owner = 0;
};

// The box of the pixels brighter than half, as {left, bottom, right, top};
// all -1 when there is none.
struct PixelBox {
    // The edges are inclusive, so left 3 and right 12 make a width of 10. An empty box also
    // reports a width of 1, so test left for -1 before trusting the size.
    int left = -1, bottom = -1, right = -1, top = -1;
    int width() const { return right - left + 1; }
    int height() const { return top - bottom + 1; }
};

PixelBox litPixels(const vn::Reference<vnImage::Image>& image) {
    PixelBox box;
    const auto* bytes = static_cast<const unsigned char*>(image->rawData());
    for (int y = 0; y < image->getHeight(); ++y)
        for (int x = 0; x < image->getWidth(); ++x) {
            // Reads the first of the four bytes of a pixel: in an image 100 wide, x = 2 and y = 1
            // start at byte 408.
            if (bytes[4 * (y * image->getWidth() + x)] < 128) continue;
            // The first lit pixel has to set all four edges, since a minimum taken against the
            // initial -1 would stay at -1.
            if (box.left < 0) box = {x, y, x, y};
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.bottom = std::min(box.bottom, y);
            box.top = std::max(box.top, y);
        }
    return box;
}

// A set without a default, or whose default has no file, falls back to the plain image of the same
// name, here plain.png. States that cannot be resolved stay empty and do not borrow another
// state's image.
TEST_F(BillboardTest, AffordancesResolveTheStatesOfTheirImageSet) {
    const struct Case {
        const char* name;
        const char* current;
        const char* highlight;
        const char* selected;
    } cases[] = {
        {"T/Full", "normal.png", "lit.png", "picked.png"},
        {"T/NoDefault", "plain.png", "lit.png", ""},
        {"T/Broken", "plain.png", "", ""},
        {"T/Missing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vn::Reference<akDMG::ImageAffordance> image(new akDMG::ImageAffordance(vnString::CString(c.name)));
        EXPECT_EQ(fileOf(image->getCurrentImage()), c.current);
        EXPECT_EQ(fileOf(image->getDefaultImage()), c.current);
        EXPECT_EQ(fileOf(image->getHighlightImage()), c.highlight);
        EXPECT_EQ(fileOf(image->getSelectedImage()), c.selected);
    }
}

// The expected shift for mode 1 is half of the 8 × 4 image, so (4, 2) window units; mode 0 leaves
// the centre on the anchor.
TEST_F(BillboardTest, ImageAtPointIsCentredOrShiftedByHalfItsSize) {
    const Point anchor(0.5, -0.25, 0.75);
    look(anchor, Point(4, -3, 3));
    const Point at = window(anchor);
    const struct Case {
        int mode;
        Point2 centre;  // window offset of the image's centre from the anchor
    } cases[] = {{0, {0, 0}}, {1, {4, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        vn::Reference<ImageAtPoint> image(new ImageAtPoint(vnString::CString("T/Full"), c.mode));
        image->setPosition(anchor);
        akGR::DrawEmitter emitter(akGR::DrawHandle(drawSystem.get(), 3), &owner, true);
        image->emit(emitter);
        EXPECT_FALSE(emitter.imageKey) << "the image is dropped after the item";
        EXPECT_EQ(emitter.transformer.get(), nullptr);

        const vn::vector<akGR::DrawItem*> items = itemsOf(&owner);
        ASSERT_EQ(items.size(), 1);
        const akGR::DrawItem& item = *items[0];
        EXPECT_EQ(item.drawPass, 0);
        EXPECT_EQ(akRES::compareImageKeys(item.imageKey, image->getCurrentImage()), 0);
        // The 8 × 4 rectangle in window units, centred on its own origin.
        vnGeom::BoundingBox box;
        item.geometry->getBoundingBox(box);
        EXPECT_EQ(box.min[0], -4);
        EXPECT_EQ(box.max[0], 4);
        EXPECT_EQ(box.min[1], -2);
        EXPECT_EQ(box.max[1], 2);
        ASSERT_NE(item.transformer.get(), nullptr);

        // One unit of the item is one window unit, facing the viewer.
        const vnLinear::AffineMatrix m = item.transformer->getTransform();
        Point centre, right, up;
        m.transformPoint(centre, Point(0, 0, 0));
        m.transformPoint(right, Point(1, 0, 0));
        m.transformPoint(up, Point(0, 1, 0));
        // Projecting the item's origin and its two unit steps shows position, scale and
        // orientation at once: a step along x must move one window unit right and none up, and the
        // reverse for y. The steps get a looser tolerance than the centre.
        const Point c0 = window(centre), c1 = window(right), c2 = window(up);
        EXPECT_NEAR(c0.x - at.x, c.centre.x, 1e-6);
        EXPECT_NEAR(c0.y - at.y, c.centre.y, 1e-6);
        EXPECT_NEAR(c1.x - c0.x, 1, 1e-3);
        EXPECT_NEAR(c1.y - c0.y, 0, 1e-3);
        EXPECT_NEAR(c2.x - c0.x, 0, 1e-3);
        EXPECT_NEAR(c2.y - c0.y, 1, 1e-3);
    }
}

TEST_F(BillboardTest, BillboardsKeepTheirWindowSizeAsTheCameraMoves) {
    const Point anchor(0.3, -0.2, 0.1);
    const Vector away(1, -2, 1.5);
    // Dividing by the length of away puts the eye exactly 5 units from the anchor; the loop below
    // does the same for 5 and 10.
    look(anchor, anchor + away * (5 / away.length()));
    const akRES::ImageKey white = [] {
        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
        image->resize(10, 6);
        auto* pixels = static_cast<vnImage::Byte4*>(image->rawData());
        // 60 is the pixel count of the 10 × 6 image. A fully white image makes the lit box equal
        // to the billboard's outline.
        std::fill(pixels, pixels + 60, vnImage::Byte4{255, 255, 255, 255});
        return akRES::ImageKey(
            vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(image.get())));
    }();
    {
        const double noOffset[3] = {0, 0, 0};
        akGR::DrawEmitter emitter(akGR::DrawHandle(drawSystem.get(), 1), &owner, false);
        akDMG::emitBillboardImage(emitter, white, anchor, noOffset);
    }
    ASSERT_EQ(scene->getItems().size(), 1);

    akGR::FBOKey key = drawSystem->acquireFBO(gltest::kScreenSize, gltest::kScreenSize, true, false, false);
    vn::Reference<akGR::TextureRenderTarget> target = drawSystem->createTextureRenderTarget(key);
    target->clearColor[3] = 1;
    vn::Reference<akGR::Viewport> viewport(new akGR::Viewport(document->getCamera()->camera(), scene));
    target->addViewport(viewport.get());

    PixelBox boxes[2];
    const double distances[2] = {5, 10};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(distances[i]);
        // The item is not emitted again: its matrix follows the camera's signal.
        look(anchor, anchor + away * (distances[i] / away.length()));
        // The viewport was given the camera when it was made, so it has to be told about each move
        // or it would draw with the earlier view.
        viewport->setCamera(document->getCamera()->camera());
        target->draw();
        vn::Reference<vnImage::Image> image(new vnImage::TypedImage<vnImage::Byte4>);
        target->readPixels(image);
        boxes[i] = litPixels(image);
        ASSERT_GE(boxes[i].left, 0) << "the billboard is drawn";
        EXPECT_NEAR(boxes[i].width(), 10, 1);
        EXPECT_NEAR(boxes[i].height(), 6, 1);
        // Centred on the anchor's pixel.
        const Point at = window(anchor);
        // The 1 accounts for the inclusive right edge: pixels 3 to 12 cover 3 to 13, whose centre
        // is (3 + 12 + 1) / 2 = 8.
        EXPECT_NEAR((boxes[i].left + boxes[i].right + 1) / 2.0, at.x, 1);
        EXPECT_NEAR((boxes[i].bottom + boxes[i].top + 1) / 2.0, at.y, 1);
    }
    // A rectangle of fixed size in space would appear about half as wide at distance 10 as at 5,
    // so equal boxes show that the size is kept in the window.
    EXPECT_NEAR(boxes[0].width(), boxes[1].width(), 1);
    EXPECT_NEAR(boxes[0].height(), boxes[1].height(), 1);
}

TEST_F(BillboardTest, RayThroughAWindowPointMeetsWhatIsDrawnThere) {
    const Point anchor(1, 2, -0.5);
    look(Point(0, 0, 0), Point(6, -4, 5));
    const Point at = window(anchor);
    const vnLinear::Line ray = akDMG::rayThroughWindowPoint(Point2(at.x, at.y));
    ASSERT_TRUE(ray.direction.valid);
    EXPECT_LT(ray.distanceTo(anchor), 1e-9);
    // The distance to a line is the same whichever way the line points, so the direction needs its
    // own check.
    EXPECT_GT(vnLinear::dot(anchor - ray.origin, Vector(ray.direction)), 0) << "the ray points into the view";
}

// With no document camera the functions still return: the transformer gives the identity, ignoring
// its position and offset, and the ray has an invalid direction that callers must test.
TEST(Billboard, WithoutADocumentCameraNothingIsComputed) {
    document_test::Services services;
    const double offset[3] = {3, 4, 0};
    vn::Reference<akDMG::BillboardTransformer> transformer(
        new akDMG::BillboardTransformer(Point(1, 2, 3), offset));
    EXPECT_TRUE(transformer->getTransform() == vnLinear::AffineMatrix::Identity);
    EXPECT_FALSE(akDMG::rayThroughWindowPoint(Point2(1, 1)).direction.valid);
    // No loader: no images.
    akDMG::ImageAffordance image(vnString::CString("T/Full"));
    EXPECT_FALSE(image.getCurrentImage());
}

}  // namespace
}  // namespace billboard_test
