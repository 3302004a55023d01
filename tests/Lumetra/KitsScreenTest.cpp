// The kits screen on the kits made at build time: the grid per device and
// orientation, the thumbnails read from the files' headers, a tap that
// opens a kit, and a damaged kit that opens nothing.

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "HandMadeProject.h"
#include "Host/akDocumentFiles.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/ioBufferedStream.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUILookup.h"
#include "ScreenAppSupport.h"

namespace fs = std::filesystem;
using namespace vnPlatform;

namespace kitsscreen {

// The picture in a project file's header, read by the file format's own
// reader and decoded by libpng; empty when either fails.
Bitmap headerPicture(const std::string& path) {
    akPF::Header header;
    ioBufferedStreamInput stream;
    stream.open(vnString::IString(path.c_str()));
    const bool read = stream.status() == ioStreamGood && header.read(stream);
    stream.close();
    Bitmap picture;
    if (!read || header.thumbnailData().empty()) return picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, header.thumbnailData().data(),
                                          header.thumbnailData().size()))
        return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        picture.width = int(image.width);
        picture.height = int(image.height);
    }
    png_image_free(&image);
    return picture;
}

class KitsScreen : public screenapp::LaunchedScreens {
protected:
    // The kits screen pushed from the menu, as a user reaches it.
    lmKitsViewController& showKits(App& app) {
        auto& menu = static_cast<lmMainMenuController&>(*app.navigation().viewControllers().front());
        app.delegate.mainMenuControllerDidSelectItemAtIndex(menu, 2);
        app.settle();
        auto* kits = dynamic_cast<lmKitsViewController*>(app.top());
        EXPECT_NE(kits, nullptr);
        return *kits;
    }
    std::string currentFile(App& app) {
        const Value file = app.call("getCurrentDocumentFilename");
        return file.isString() ? file.string() : "<none>";
    }
};

TEST_F(KitsScreen, GridPerIdiomAndOrientation) {
    const struct {
        Idiom idiom;
        int orientation;
    } cases[] = {{Idiom::Pad, 1},   {Idiom::Pad, 3},   {Idiom::Phone, 1},
                 {Idiom::Phone, 2}, {Idiom::Phone, 3}, {Idiom::Phone, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.idiom == Idiom::Pad ? "pad " : "phone ") << c.orientation);
        const auto app = launch();
        Screen::main().setIdiom(c.idiom);
        lmKitsViewController& kits = showKits(*app);
        EXPECT_EQ(kits.title(), "Pyxo Lumetra Kits");
        const bool pad = c.idiom == Idiom::Pad;
        const double spacing = pad ? 10 : 5;
        EXPECT_EQ(kits.thumbSpacing(), spacing);
        // Worked out from the window at load, in portrait: 768 wide.
        const double size = std::round(768.0 / 3 - 2 * spacing);
        EXPECT_EQ(kits.thumbSize(), size);
        const Rect loadedScroll = kits.scrollView()->frame();
        ASSERT_TRUE(app->window().rotate(c.orientation, 0.25));

        // Seven kits: three rows of three columns upright, two of four across.
        const bool portrait = c.orientation <= 2;
        ASSERT_EQ(kits.thumbnails().size(), 7u);
        const ScrollView& scroll = *kits.scrollView();
        const double width = scroll.bounds().size.width;
        const int columns = portrait ? 3 : 4;
        EXPECT_EQ(scroll.contentSize().height, spacing + (portrait ? 3 : 2) * (size + spacing));
        const double margin = (width - size * columns - spacing * (columns - 1)) / 2;
        EXPECT_GT(margin, 0);
        for (int i = 0; i < 7; ++i) {
            const Layer& thumbnail = *kits.thumbnails()[std::size_t(i)];
            const Point at = thumbnail.position();
            EXPECT_EQ(at.x, margin + (i % columns) * (size + spacing) + size / 2) << i;
            EXPECT_EQ(at.y, spacing + (i / columns) * (size + spacing) + size / 2) << i;
            EXPECT_EQ(thumbnail.lastAnimationDuration(), 0.25);
        }
        const double height = app->window().bounds().size.height;
        if (pad) {
            EXPECT_EQ(scroll.frame().origin.y, loadedScroll.origin.y);
        } else {
            EXPECT_EQ(kits.caption()->center().y, portrait ? 96 : 66);
            EXPECT_EQ(kits.lumetraInfoButton()->center().y, portrait ? 176 : 128);
            const double top = portrait ? 202 : 150;
            EXPECT_EQ(scroll.frame(), Rect(loadedScroll.origin.x, top, width, height - top));
        }
    }
}

// Each thumbnail shows the picture in its kit's header, framed; the grid
// spreads out from the centre when the screen appears.
TEST_F(KitsScreen, ThumbnailsFromTheHeaders) {
    const auto app = launch();
    lmKitsViewController& kits = showKits(*app);
    ASSERT_EQ(kits.thumbnails().size(), 7u);
    const double side = kits.thumbSize() - kits.thumbSpacing();
    for (int i = 0; i < 7; ++i) {
        const Layer& thumbnail = *kits.thumbnails()[std::size_t(i)];
        EXPECT_EQ(thumbnail.bounds().size, (Size{side, side}));
        EXPECT_EQ(thumbnail.borderWidth(), 2);
        EXPECT_EQ(thumbnail.borderColor(), Color::white());
        EXPECT_EQ(thumbnail.cornerRadius(), 8);
        EXPECT_EQ(thumbnail.backgroundColor(), Color::black(0.25f));
        EXPECT_EQ(thumbnail.lastAnimationDuration(), 0.5);
        const Value file =
            akHost::akDynamicDispatch(app->session).callFunction("fabGetFormFilenameByIndex", i);
        ASSERT_TRUE(file.isString());
        const Bitmap header = headerPicture(file.string());
        ASSERT_FALSE(header.isEmpty()) << file.string();
        const std::shared_ptr<const Bitmap> shown = Screen::main().image(thumbnail.contentsImage());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width, header.width) << file.string();
        EXPECT_EQ(shown->height, header.height) << file.string();
        EXPECT_TRUE(shown->rgba == header.rgba) << file.string();
    }
    // Leaving the screen lets the pictures go.
    const std::string name = kits.thumbnails()[0]->contentsImage();
    app->navigation().pop(false);
    EXPECT_TRUE(Screen::main().image(name)->isEmpty());
}

// A tap beside the thumbnails does nothing; one on a thumbnail shows the
// busy wheel over it, and on the next pass the kit is open, the
// fabrication tool current and the assembly in front.
TEST_F(KitsScreen, TapOpensTheKit) {
    const auto app = launch();
    lmKitsViewController& kits = showKits(*app);
    const Layer& second = *kits.thumbnails()[1];
    const Point between = kits.scrollView()->convertToWindow(
        {second.frame().minX() - kits.thumbSpacing() / 2, second.position().y});
    app->window().tap(between);
    EXPECT_EQ(kits.busyWheel(), nullptr);
    app->settle();
    EXPECT_EQ(app->top(), &kits);

    ASSERT_EQ(tapItem(app->window(), 1), "");
    ASSERT_NE(kits.busyWheel(), nullptr);
    EXPECT_TRUE(kits.busyWheel()->isAnimating());
    EXPECT_EQ(kits.busyWheel()->frame(), second.frame());
    EXPECT_EQ(kits.busyWheel()->superview(), kits.scrollView());
    const Value file = akHost::akDynamicDispatch(app->session).callFunction("fabGetFormFilenameByIndex", 1);
    EXPECT_EQ(dynamic_cast<lmAssemblyViewController*>(app->top()), nullptr) << "opened on the next pass";
    app->settle();
    // Untitled: a save asks for a file of the user's, never the kit's own.
    EXPECT_EQ(currentFile(*app), "");
    EXPECT_FALSE(app->defaults.contains(akHost::akDocumentFiles::kCurrentDocumentKey));
    EXPECT_TRUE(fs::is_regular_file(file.string()));
    EXPECT_EQ(app->call("getCurrentTool"), Value("Fab"));
    EXPECT_NE(dynamic_cast<lmAssemblyViewController*>(app->top()), nullptr);
    EXPECT_EQ(kits.busyWheel(), nullptr);
}

// A kit that does not open says why: a damaged file that it may be damaged;
// one whose values the reader refuses (issue 192: told as damaged too) by the
// reader's own words, those plans --open prints. The kits stay in front and
// the document shown before stays current.
TEST_F(KitsScreen, AKitThatDoesNotOpenAlertsWhyAndKeepsTheDocument) {
    const fs::path damaged = folder.path / "Vase.plyx", refused = folder.path / "Kerf.plyx";
    fs::copy_file(screenapp::kitPath("Vase.plyx"), damaged);
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    // Written before the application's session starts: one session at a time.
    lumetratest::writeHandMadeProject(refused, [](akDMD::FabSliceParams& p) { p.kerf.setUnrecorded(2); });
    const struct {
        fs::path file;
        const char* message;
    } rows[] = {
        {damaged, "The kit Vase.plyx could not be read. Its file may be damaged."},
        {refused,
         "The kit Kerf.plyx could not be opened: the project's kerf must be a number from 0 to 1 in, "
         "not '2'."},
    };

    const auto app = launch();
    lmKitsViewController& kits = showKits(*app);
    akUI::Document* before = app->session.application().getCurrentDocument();
    ASSERT_NE(before, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.string());
        kits.loadDocumentWithFileName(row.file.string());
        app->settle();
        EXPECT_EQ(app->top(), &kits);
        EXPECT_EQ(app->session.application().getCurrentDocument(), before);
        EXPECT_EQ(kits.busyWheel(), nullptr);
        const std::vector<std::string> texts = visibleTexts(app->window());
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Unable to Open Kit"), texts.end());
        EXPECT_NE(std::find(texts.begin(), texts.end(), row.message), texts.end())
            << testing::PrintToString(texts);
        ASSERT_TRUE(tapElement(app->window(), "OK"));
        app->settle();
        EXPECT_EQ(app->top(), &kits);
    }
}

}  // namespace kitsscreen
