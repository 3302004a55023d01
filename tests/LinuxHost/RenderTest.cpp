// Off-screen pictures of a document opened by the headless driver, drawn on
// Mesa's EGL: the fixed views, what they leave behind, and video frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIUndoManager.h"
#include "Base/vnImage.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRShader.h"
#include "Host/akHostDriver.h"
#include "Host/akHostSession.h"
#include "Host/akRender.h"
#include "support/GLContext.h"
#include "support/run_program.h"
#include "support/shapes.h"

namespace {

namespace fs = std::filesystem;

// What the document's camera and first scene pass were while a picture was
// taken.
struct Seen {
    // The three vectors grow together, one entry for each signal, so equal indices belong to the
    // same picture and the size tells how many pictures were begun.
    std::vector<vnLinear::UnitVector> directions, ups;
    std::vector<bool> pass0;
};

// Listens to the document's offscreenRenderBegin and copies the values out at that moment, since
// the camera and the options are back to their old state by the time the render call returns.
class Watch : public vnRTB::FunctionArg<akUI::Document*> {
public:
    explicit Watch(Seen& seen) : mSeen(seen) {}
    void call(akUI::Document* document) override {
        const vnGeom::Camera& camera = document->getDataModel()->getCamera()->camera();
        mSeen.directions.push_back(camera.getViewDirection());
        mSeen.ups.push_back(camera.getUp());
        mSeen.pass0.push_back(document->getGraphicsPipeline()->getSceneOptions().getPass(0));
    }

private:
    // A reference to the fixture's record, so a test can assign a fresh Seen between pictures and
    // this listener keeps filling the same object.
    Seen& mSeen;
};

// Takes four bytes a pixel with no padding between rows. The width is widened first so that the
// product is not computed in int.
std::vector<unsigned char> bytesOf(const vnImage::Image& image) {
    const auto* p = static_cast<const unsigned char*>(image.rawData());
    return std::vector<unsigned char>(p, p + std::size_t(image.getWidth()) * image.getHeight() * 4);
}

// Counts distinct four-byte pixels, so two that differ only in the fourth byte count as two.
// memcpy reads the pixel without relying on the alignment of the byte buffer.
std::size_t colours(const vnImage::Image& image) {
    const std::vector<unsigned char> bytes = bytesOf(image);
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t c;
        std::memcpy(&c, &bytes[i], 4);
        seen.insert(c);
    }
    return seen.size();
}

// Member order matters here: out and err are opened before the driver that receives them, and seen
// and folder are destroyed after the driver, so the listener's record outlives the driver.
class OffscreenRender : public gltest::GLTest {
protected:
    Seen seen;
    testprog::ScratchFolder folder{"offscreen-render"};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    akHost::Driver driver{"lumetra", gltest::view(), out, err};

    ~OffscreenRender() override {
        std::fclose(out);
        std::fclose(err);
    }
    // A box 4 x 2 x 1: each side shows another outline.
    void SetUp() override {
        GLTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so without this check the
        // rest would still run.
        if (IsSkipped()) return;
        shapes::Mesh box = shapes::cube();
        for (auto& v : box.vertices) v = {4 * v[0], 2 * v[1], v[2]};
        const fs::path model = folder.path / "box.stl";
        shapes::write_stl(model.string(), box, true);
        ASSERT_TRUE(driver.start());
        ASSERT_TRUE(driver.open(model.string()));
        // The signal belongs to the document just opened, so this has to follow open(), and a
        // document opened later would not be watched.
        vnRTB::connectGlobal(document()->offscreenRenderBegin, new Watch(seen));
    }
    akUI::Application& application() { return driver.session().application(); }
    akUI::Document* document() { return application().getCurrentDocument(); }
    const vnGeom::Camera& camera() { return document()->getDataModel()->getCamera()->camera(); }
};

TEST_F(OffscreenRender, FixedViewsLookAlongTheirDirectionsAndLeaveCameraAndSceneOptionsAsTheyWere) {
    // Copies, not references: camera() refers to the live camera, and comparing that with itself
    // would prove nothing.
    const vnGeom::Camera before = camera();
    const akGR::SceneOptions options = document()->getGraphicsPipeline()->getSceneOptions();
    // With pass 0 already off, neither its switching off during the picture nor its return
    // afterwards could be seen.
    ASSERT_TRUE(options.getPass(0));
    const int undoEntries = document()->getUndoManager()->entryCount();
    struct Case {
        int viewType;
        vnLinear::Vector direction, up;
    };
    // Front looks along +y and sees the box as 4 by 1, side looks along -x and sees 2 by 1, and
    // top looks down with +y upwards and sees 4 by 2.
    const Case cases[] = {
        {akHost::akRender::kFront, {0, 1, 0}, {0, 0, 1}},
        {akHost::akRender::kSide, {-1, 0, 0}, {0, 0, 1}},
        {akHost::akRender::kTop, {0, 0, -1}, {0, 1, 0}},
    };
    std::vector<std::vector<unsigned char>> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewType);
        // Forgets the previous view, so that the size check below counts this picture's signal
        // alone.
        seen = Seen();
        const vn::Reference<vnImage::Image> image =
            akHost::akRender::renderImageWithMultisampling(application(), true, 96, 96, c.viewType);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getWidth(), 96);
        EXPECT_EQ(image->getHeight(), 96);
        EXPECT_GE(colours(*image), 2u);  // a face seen square on is one colour
        pictures.push_back(bytesOf(*image));

        // One picture begins once, even with multisampling. The assertion also guards the reads at
        // index 0.
        ASSERT_EQ(seen.directions.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((&seen.directions[0].x)[i], (&c.direction.x)[i], 1e-9);
            EXPECT_NEAR((&seen.ups[0].x)[i], (&c.up.x)[i], 1e-9);
        }
        EXPECT_FALSE(seen.pass0[0]);

        // Exactly as before, and nothing to undo.
        const vnGeom::Camera after = camera();
        // Compared without tolerance, so a camera turned back by calculation, with rounding left
        // in it, would fail.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(after.getViewMatrix().m[r][k], before.getViewMatrix().m[r][k]);
        EXPECT_EQ(after.getPerspective().fieldOfView, before.getPerspective().fieldOfView);
        EXPECT_EQ(after.getPerspective().aspect, before.getPerspective().aspect);
        const akGR::SceneOptions& now = document()->getGraphicsPipeline()->getSceneOptions();
        for (int pass = 0; pass < akGR::SceneOptions::PassCount; ++pass)
            EXPECT_EQ(now.getPass(pass), options.getPass(pass));
        // Compares pointers: the same shader object must be back, not an equal one.
        EXPECT_EQ(now.getBackgroundShader().get(), options.getBackgroundShader().get());
        EXPECT_EQ(document()->getUndoManager()->entryCount(), undoEntries);
    }
    // All three pairs are needed, as two pictures can each differ from a third and still be the
    // same.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);
}

// A video frame is the picture turned top row first with red and blue
// swapped; a frame without a buffer is refused and nothing is drawn.
TEST_F(OffscreenRender, AVideoFrameIsThePictureTopDownInBGRAAndANullBufferIsAnError) {
    const vn::Reference<vnImage::Image> image =
        akHost::akRender::renderImageWithMultisampling(application(), false, 40, 30);
    ASSERT_TRUE(image);
    // A plain picture would pass the comparison below even if it were not flipped or its channels
    // not swapped.
    ASSERT_GT(colours(*image), 2u);
    const std::vector<unsigned char> picture = bytesOf(*image);

    // Four bytes more than the frame needs, filled with a marker to show a write past the end.
    std::vector<unsigned char> frame(40 * 30 * 4 + 4, 0xAB);
    std::string problem;
    ASSERT_TRUE(akHost::akRender::renderBufferWithMultisampling(application(), false, frame.data(), 40, 30,
                                                                &problem));
    for (int row = 0; row < 30; ++row)
        for (int x = 0; x < 40; ++x) {
            // Frame row 0 is compared with picture row 29, which starts at byte 29 * 40 * 4 =
            // 4640. The two come from separate renders, so the test also needs the same scene to
            // give the same bytes twice.
            const unsigned char* p = &picture[std::size_t((29 - row) * 40 + x) * 4];
            const unsigned char* f = &frame[std::size_t(row * 40 + x) * 4];
            ASSERT_TRUE(f[0] == p[2] && f[1] == p[1] && f[2] == p[0] && f[3] == p[3]) << row << "," << x;
        }
    EXPECT_EQ(frame[40 * 30 * 4], 0xAB);  // nothing past the frame

    // Both renders above left entries here, so the record must be emptied before it can show that
    // the refused call never began a picture.
    seen = Seen();
    EXPECT_FALSE(
        akHost::akRender::renderBufferWithMultisampling(application(), false, nullptr, 40, 30, &problem));
    EXPECT_EQ(problem, "there is no buffer to render the frame into");
    EXPECT_TRUE(seen.directions.empty());
}

}  // namespace
