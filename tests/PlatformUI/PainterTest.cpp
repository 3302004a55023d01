#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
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

// A picture drawn anew under a new name at every size, its last one
// forgotten, as a sheet of the plans is, keeps no texture of the pictures
// gone; one the screen still holds, though not shown, stays ready.
TEST_F(PainterTest, PicturesNoLongerHeldAreFreed) {
    const auto solid = [](int side, unsigned char red) {
        Bitmap picture;
        picture.width = picture.height = side;
        picture.rgba.assign(std::size_t(side) * side * 4, 255);
        for (std::size_t i = 0; i < picture.rgba.size(); i += 4) picture.rgba[i] = red;
        return picture;
    };
    Screen::main().setImage("kept", solid(2, 0));
    auto kept = std::make_shared<ImageView>("kept", Rect(0, 0, 4, 4));
    window.addSubview(kept);
    draw();
    kept->removeFromSuperview();
    auto sheet = std::make_shared<ImageView>("", Rect(10, 10, 40, 40));
    window.addSubview(sheet);
    std::string shown;
    for (int i = 1; i <= 40; ++i) {
        const std::string name = "sheet." + std::to_string(i);
        Screen::main().setImage(name, solid(8 + i, static_cast<unsigned char>(100 + i)));
        sheet->setImageName(name);
        if (!shown.empty()) Screen::main().forgetImage(shown);
        shown = name;
        ASSERT_NO_FATAL_FAILURE(draw());
        EXPECT_EQ(at(30, 30).r, 100 + i);
        // The sheet shown and the picture the screen keeps.
        EXPECT_LE(painter.cachedImageCount(), 2u) << "at drawing " << i;
    }
    Screen::main().forgetImage("kept");
    Screen::main().forgetImage(shown);
    sheet->removeFromSuperview();
    ASSERT_NO_FATAL_FAILURE(draw());
    EXPECT_EQ(painter.cachedImageCount(), 0u);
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

namespace painter_test {

// A view that draws with the painter's shapes.
class ShapesView : public View {
public:
    using View::View;
    std::function<void(Painter&)> draw;
    void paintContent(Painter& painter) const override { draw(painter); }
};

}  // namespace painter_test

// A gradient through three colours, a concave polygon, a star that crosses
// itself (filled whole: non-zero winding) and a line with squared ends.
TEST_F(PainterTest, GradientsPolygonsAndLinesFillWhereTheyLie) {
    auto shapes = std::make_shared<ShapesView>(Rect(0, 0, kSide, kSide));
    shapes->draw = [](Painter& p) {
        p.fillVerticalGradient(Rect(0, 0, kSide, 20),
                               {Color{1, 0, 0, 1}, Color{0, 1, 0, 1}, Color{1, 0, 0, 1}});
        p.fillPolygon({{4, 24}, {24, 24}, {24, 30}, {10, 30}, {10, 54}, {4, 54}}, Color::white());
        std::vector<Point> star;
        for (int k = 0; k < 5; ++k) {
            const double a = -M_PI / 2 + k * 4 * M_PI / 5;
            star.push_back({46 + 9 * std::cos(a), 40 + 9 * std::sin(a)});
        }
        p.fillPolygon(star, Color::white());
        p.strokePolyline({{30, 60}, {50, 60}}, 4, Color{0, 0, 1, 1});
    };
    window.addSubview(shapes);
    draw();

    EXPECT_NEAR(at(32, 0).r, 255, 14);
    EXPECT_NEAR(at(32, 0).g, 0, 14);
    EXPECT_NEAR(at(32, 10).g, 255, 14);
    EXPECT_NEAR(at(32, 10).r, 0, 14);
    // Linear between the stops: row 5's middle lies 0.55 of the way from red to green.
    EXPECT_NEAR(at(32, 5).r, 115, 3);
    EXPECT_NEAR(at(32, 5).g, 140, 3);
    const struct {
        int x, y;
        Pixel want;
    } points[] = {
        {6, 40, {255, 255, 255, 255}},  {20, 27, {255, 255, 255, 255}}, {16, 40, {0, 0, 0, 255}},
        {46, 40, {255, 255, 255, 255}}, {46, 33, {255, 255, 255, 255}}, {38, 48, {0, 0, 0, 255}},
        {40, 60, {0, 0, 255, 255}},     {29, 59, {0, 0, 255, 255}},     {51, 61, {0, 0, 255, 255}},
        {26, 60, {0, 0, 0, 255}},       {40, 63, {0, 0, 0, 255}},       {40, 56, {0, 0, 0, 255}},
    };
    for (const auto& pt : points) EXPECT_EQ(at(pt.x, pt.y), pt.want) << pt.x << "," << pt.y;
}

namespace painter_test {

// The parts of the scene the digest test changes.
struct Scene {
    std::shared_ptr<View> box;
    std::shared_ptr<Label> label;
    std::shared_ptr<Label> hiddenLabel;
    std::shared_ptr<ShapesView> shapes;
    std::shared_ptr<GLContentView> content;
    Color gradientTop{1, 0, 0, 1};
    Point corner{24, 24};
};

}  // namespace painter_test

// The digest sums up what a paint draws: without a change it is the last
// paint's; every change to what is drawn changes it (a window that draws
// only when it changes shows each), and a change to nothing drawn leaves it.
TEST_F(PainterTest, TheDigestChangesWithWhatIsDrawnAndOnlyWithIt) {
    const auto solid = [](unsigned char red) {
        Bitmap picture;
        picture.width = picture.height = 2;
        picture.rgba.assign(16, 255);
        for (std::size_t i = 0; i < 16; i += 4) picture.rgba[i] = red;
        return picture;
    };
    const struct {
        const char* name;
        std::function<void(Scene&)> change;
        bool drawn;
    } cases[] = {
        {"a label's text", [](Scene& s) { s.label->setText("Signed in as Ada"); }, true},
        {"a label's colour", [](Scene& s) { s.label->setTextColor(Color::rgb(255, 0, 0)); }, true},
        {"a label's font",
         [](Scene& s) {
             s.label->setFont(Font{"DejaVu Sans", 18});
         },
         true},
        {"a view moved by a point",
         [](Scene& s) {
             s.box->setCenter({s.box->center().x + 1, s.box->center().y});
         },
         true},
        {"a view hidden", [](Scene& s) { s.label->setHidden(true); }, true},
        {"a view's opacity", [](Scene& s) { s.box->setAlpha(0.5f); }, true},
        {"a view's colour", [](Scene& s) { s.box->setBackgroundColor(Color::rgb(0, 0, 255)); }, true},
        {"a view's border", [](Scene& s) { s.box->layer().setBorderWidth(2); }, true},
        {"a view added",
         [](Scene& s) {
             auto dot = std::make_shared<View>(Rect(1, 1, 2, 2));
             dot->setBackgroundColor(Color::white());
             s.box->addSubview(dot);
         },
         true},
        {"a view that draws nothing added",
         [](Scene& s) { s.box->addSubview(std::make_shared<View>(Rect(1, 1, 2, 2))); }, false},
        {"a view removed", [](Scene& s) { s.label->removeFromSuperview(); }, true},
        {"clipping", [](Scene& s) { s.box->setClipsToBounds(false); }, true},
        {"a picture set anew under its name", [&](Scene&) { Screen::main().setImage("frame", solid(0)); },
         true},
        {"a gradient's colour",
         [](Scene& s) {
             s.gradientTop = Color{0, 1, 0, 1};
         },
         true},
        {"a polygon's corner", [](Scene& s) { s.corner.x += 0.5; }, true},
        {"the place of the content view", [](Scene& s) { s.content->setFrame(Rect(0, 40, 20, 12)); }, true},
        {"nothing", [](Scene&) {}, false},
        {"a tag", [](Scene& s) { s.box->setTag(7); }, false},
        {"the text a label shows already", [](Scene& s) { s.label->setText("Order"); }, false},
        {"a hidden label's text", [](Scene& s) { s.hiddenLabel->setText("unseen"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::main().setImage("frame", solid(255));
        Window shown{Rect(0, 0, kSide, kSide)};
        Scene s;
        s.box = std::make_shared<View>(Rect(4, 4, 40, 30));
        s.box->setBackgroundColor(Color::rgb(0, 128, 0));
        s.box->setClipsToBounds(true);
        s.label = std::make_shared<Label>(Rect(2, 2, 60, 20), "Order");
        s.box->addSubview(s.label);
        s.hiddenLabel = std::make_shared<Label>(Rect(2, 2, 30, 20), "hidden");
        s.hiddenLabel->setHidden(true);
        s.box->addSubview(s.hiddenLabel);
        shown.addSubview(s.box);
        shown.addSubview(std::make_shared<ImageView>("frame", Rect(48, 4, 8, 8)));
        s.shapes = std::make_shared<ShapesView>(Rect(0, 36, kSide, 28));
        s.shapes->draw = [&s](Painter& p) {
            p.fillVerticalGradient(Rect(0, 0, kSide, 6), {s.gradientTop, Color{0, 0, 1, 1}});
            p.fillPolygon({{4, 8}, s.corner, {4, 24}}, Color::white());
            p.fillRadialGradient({40, 16}, 2, 6, 8, Color::white(), Color::black(0));
            p.strokePolyline({{30, 20}, {50, 20}}, 2, Color{0, 0, 1, 1});
        };
        shown.addSubview(s.shapes);
        s.content = std::make_shared<GLContentView>(Rect(40, 40, 20, 12));
        shown.addSubview(s.content);
        painter.setContentDrawer([](const GLContentView&, const Rect&) {});
        ASSERT_TRUE(painter.paint(shown, kSide, kSide)) << painter.error();
        EXPECT_EQ(painter.digest(shown, kSide, kSide), painter.drawnDigest()) << "unchanged";
        EXPECT_TRUE(painter.metContent());
        c.change(s);
        EXPECT_EQ(painter.digest(shown, kSide, kSide) != painter.drawnDigest(), c.drawn);
        ASSERT_TRUE(painter.paint(shown, kSide, kSide)) << painter.error();
        EXPECT_EQ(painter.digest(shown, kSide, kSide), painter.drawnDigest()) << "drawn";
    }
}
