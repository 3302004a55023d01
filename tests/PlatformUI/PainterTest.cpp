#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Host/akGLSurface.h"
#include "Host/akImageIO.h"
#include "Host/akStringRenderer.h"
#include "Host/akUIPresenter.h"
#include "Host/akUIServices.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIPainter.h"
#include "Platform/UI/vnUIWindow.h"
#include "support/GLContext.h"

using namespace vnPlatform;

namespace painter_test {

constexpr int kSide = gltest::kScreenSize;

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

// The screen model drawn on the headless context, read back top row first.
class PainterTest : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        if (IsSkipped()) return;
        Screen::main().reset();
        Screen::main().setPortraitSize({kSide, kSide});
        Screen::main().setTextServices(&services);
        Screen::main().setImageSource(&services);
    }
    void TearDown() override {
        painter.release();
        Screen::main().reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void draw() {
        ASSERT_TRUE(painter.paint(window, kSide, kSide)) << painter.error();
        pixels = gltest::view().readBack();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    Pixel at(int x, int y) const {
        const unsigned char* p = &pixels[(std::size_t(y) * kSide + std::size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // The pixels in [x0, x1) x [y0, y1) that are not black.
    int lit(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel p = at(x, y);
                n += p.r + p.g + p.b > 0;
            }
        return n;
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("painter-test-" + std::to_string(::getpid()));
    akHost::akStringRenderer renderer;
    akHost::akImageIO images;
    akHost::akUIServices services{renderer, images, {folder.string()}};
    Window window{Rect(0, 0, kSide, kSide)};
    Painter painter;
    std::vector<unsigned char> pixels;
};

}  // namespace painter_test

using namespace painter_test;

// A coloured view fills exactly its rectangle, at its place in its
// superview; a child outside a clipping parent is cut off; half alpha
// blends.
TEST_F(PainterTest, ColouredViewsFillExactlyTheirRectangles) {
    auto red = std::make_shared<View>(Rect(10, 20, 30, 15));
    red->setBackgroundColor(Color::rgb(255, 0, 0));
    auto box = std::make_shared<View>(Rect(40, 40, 20, 20));
    box->setClipsToBounds(true);
    auto green = std::make_shared<View>(Rect(5, 5, 40, 4));  // runs past the box's right edge
    green->setBackgroundColor(Color::rgb(0, 255, 0));
    box->addSubview(green);
    auto half = std::make_shared<View>(Rect(0, 0, 4, 4));
    half->setBackgroundColor(Color::white());
    half->setAlpha(0.5f);
    window.addSubview(red);
    window.addSubview(box);
    window.addSubview(half);
    draw();

    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            Pixel want{0, 0, 0, 255};
            if (x >= 10 && x < 40 && y >= 20 && y < 35) want = {255, 0, 0, 255};
            if (x >= 45 && x < 60 && y >= 45 && y < 49) want = {0, 255, 0, 255};
            if (x < 4 && y < 4) continue;
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
    EXPECT_NEAR(at(1, 1).r, 128, 1);
}

// Hidden views, views of no opacity and what lies in them are not drawn.
TEST_F(PainterTest, HiddenViewsAreNotDrawn) {
    auto hidden = std::make_shared<View>(Rect(0, 0, 32, 32));
    hidden->setBackgroundColor(Color::white());
    hidden->setHidden(true);
    auto inner = std::make_shared<View>(Rect(4, 4, 8, 8));
    inner->setBackgroundColor(Color::white());
    hidden->addSubview(inner);
    auto clear = std::make_shared<View>(Rect(32, 32, 32, 32));
    clear->setBackgroundColor(Color::white());
    clear->setAlpha(0);
    window.addSubview(hidden);
    window.addSubview(clear);
    draw();
    EXPECT_EQ(lit(0, 0, kSide, kSide), 0);
    hidden->setHidden(false);
    draw();
    EXPECT_EQ(lit(0, 0, kSide, kSide), 32 * 32);
}

// A label's text is drawn through the host's rasteriser: lit pixels in the
// label's box in its colour, none outside it.
TEST_F(PainterTest, LabelTextIsDrawnInsideItsBox) {
    auto label = std::make_shared<Label>(Rect(8, 20, 50, 24), "Hi");
    label->setFont({"DejaVu Sans", 16});
    label->setTextColor(Color::rgb(255, 255, 0));
    label->setAlignment(TextAlignment::Center);
    window.addSubview(label);
    draw();
    EXPECT_GT(lit(8, 20, 58, 44), 20);
    EXPECT_EQ(lit(0, 0, kSide, 20) + lit(0, 44, kSide, kSide) + lit(0, 20, 8, 44) + lit(58, 20, kSide, 44),
              0);
    // The yellow of the text: no blue anywhere.
    for (int y = 20; y < 44; ++y)
        for (int x = 8; x < 58; ++x) ASSERT_EQ(at(x, y).b, 0);
    // Two words too wide for one line: drawn again on two, one above the
    // other.
    const int oneLine = lit(0, 0, kSide, kSide);
    label->setText("Hi Hi");
    label->setNumberOfLines(0);
    label->setFrame(Rect(8, 8, 24, 48));
    draw();
    EXPECT_GT(lit(8, 8, 32, 32), 10);
    EXPECT_GT(lit(8, 32, 32, 56), 10);
    EXPECT_EQ(lit(32, 0, kSide, kSide), 0);
    const int before = oneLine;
    label->setText("");
    draw();
    EXPECT_EQ(lit(0, 0, kSide, kSide), 0);
    EXPECT_GT(before, 0);
}

// An image read from the resource folder by name: its pixels where the
// view is, top row on top, and a scaled layer drawn at its scaled place.
TEST_F(PainterTest, ImagesAndTransformsAreDrawnWhereTheyLie) {
    std::filesystem::create_directories(folder);
    // 2 x 2: red, green over blue, white.
    const unsigned char rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, (folder / "quad.png").c_str(), 0, rgba, 0, nullptr));

    auto picture = std::make_shared<ImageView>("quad");
    picture->sizeToFit();
    EXPECT_EQ(picture->frame().size, (Size{2, 2}));
    picture->setFrame(Rect(10, 10, 2, 2));
    auto scaled = std::make_shared<View>(Rect(40, 40, 4, 4));  // centre (42, 42)
    scaled->setBackgroundColor(Color::white());
    scaled->setTransform(Affine::scale(2, 2));
    auto missing = std::make_shared<ImageView>("no-such-image", Rect(0, 50, 10, 10));
    window.addSubview(picture);
    window.addSubview(scaled);
    window.addSubview(missing);
    draw();
    EXPECT_EQ(at(10, 10), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(11, 10), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(10, 11), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(11, 11), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(lit(9, 9, 13, 13), 4);
    EXPECT_EQ(lit(38, 38, 46, 46), 64);
    EXPECT_EQ(lit(30, 30, kSide, kSide), 64);
    EXPECT_EQ(lit(0, 50, 10, 60), 0);
}

// A picture set anew under a name already drawn, as a clip's next frame
// is, shows at the next paint.
TEST_F(PainterTest, AnImageSetAnewIsDrawnAnew) {
    const auto solid = [](unsigned char r, unsigned char g, unsigned char b) {
        Bitmap picture;
        picture.width = picture.height = 2;
        picture.rgba.assign(16, 255);
        for (std::size_t i = 0; i < 16; i += 4) {
            picture.rgba[i] = r;
            picture.rgba[i + 1] = g;
            picture.rgba[i + 2] = b;
        }
        return picture;
    };
    Screen::main().setImage("frame", solid(255, 0, 0));
    window.addSubview(std::make_shared<ImageView>("frame", Rect(10, 10, 8, 8)));
    draw();
    EXPECT_EQ(at(13, 13), (Pixel{255, 0, 0, 255}));
    Screen::main().setImage("frame", solid(0, 0, 255));
    draw();
    EXPECT_EQ(at(13, 13), (Pixel{0, 0, 255, 255}));
}

// The presenter draws through a GL surface: the headless one here, the SDL
// window's the same way.
TEST_F(PainterTest, PresenterDrawsTheWindowOnASurface) {
    akHost::HeadlessGLSurface surface(gltest::view());
    auto blue = std::make_shared<View>(Rect(0, 32, 64, 32));
    blue->setBackgroundColor(Color::rgb(0, 0, 255));
    window.addSubview(blue);
    {
        akHost::akUIPresenter presenter(surface);
        ASSERT_TRUE(presenter.present(window, Color::rgb(255, 255, 255))) << presenter.error();
        pixels = gltest::view().readBack();
    }
    EXPECT_EQ(at(5, 5), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(5, 40), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(63, 63), (Pixel{0, 0, 255, 255}));
}

// A GL content view's area goes to the content drawer in paint order: the
// clipping box around it cuts the area, a view in front still covers it,
// the drawer finds none of the painter's GL state bound, and whatever state
// the drawer leaves the painter sets right again.
// Without a drawer it is a plain view.
TEST_F(PainterTest, ContentViewsAreDrawnByTheHostInPaintOrder) {
    auto box = std::make_shared<View>(Rect(8, 8, 40, 40));
    box->setClipsToBounds(true);
    auto content = std::make_shared<GLContentView>(Rect(4, 4, 60, 20));  // past the box's right edge
    content->setBackgroundColor(Color::rgb(0, 255, 0));
    box->addSubview(content);
    auto front = std::make_shared<View>(Rect(20, 20, 10, 30));
    front->setBackgroundColor(Color::rgb(0, 0, 255));
    auto half = std::make_shared<View>(Rect(0, 56, 8, 8));
    half->setBackgroundColor(Color::white());
    half->setAlpha(0.5f);
    window.addSubview(box);
    window.addSubview(front);
    window.addSubview(half);

    draw();  // no drawer: the view's own colour
    EXPECT_EQ(at(13, 13), (Pixel{0, 255, 0, 255}));

    std::vector<Rect> areas;
    painter.setContentDrawer([&](const GLContentView& view, const Rect& area) {
        EXPECT_EQ(&view, content.get());
        areas.push_back(area);
        // It finds nothing of the painter's bound: its own drawing would read that in place of its
        // vertices.
        GLint bound = -1;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
        EXPECT_EQ(bound, 0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLint arrays = 0;
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &arrays);
        for (GLint i = 0; i < arrays; ++i) {
            GLint on = 1;
            glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
            EXPECT_EQ(on, 0) << "array " << i;
        }
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(area.minX()), GLint(kSide - area.maxY()), GLsizei(area.size.width),
                  GLsizei(area.size.height));
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // State a 3D draw leaves behind.
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(5);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 1, 1);
    });
    draw();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0], Rect(12, 12, 36, 20));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            Pixel want{0, 0, 0, 255};
            if (x >= 12 && x < 48 && y >= 12 && y < 32) want = {255, 0, 0, 255};
            if (x >= 20 && x < 30 && y >= 20 && y < 50) want = {0, 0, 255, 255};
            if (x < 8 && y >= 56) continue;
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
    EXPECT_NEAR(at(1, 60).r, 128, 1);  // blending is back on
}
