// The gallery on projects copied from the kits made at build time into the
// library folder, beside the presets and the temporary document that share
// it: the grid per device and orientation, the wiggle of delete mode, a tap
// that opens a project, and deletions that remove exactly the chosen file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>

#include "Application/UI/akUIApplication.h"
#include "HandMadeProject.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/vnPlatformLog.h"
#include "ScreenAppSupport.h"

namespace fs = std::filesystem;
using namespace vnPlatform;

namespace galleryscreen {

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool shows(Window& window, const std::string& text) {
    const std::vector<std::string> texts = visibleTexts(window);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class GalleryScreen : public screenapp::LaunchedScreens {
protected:
    // The library folder of the launched application.
    fs::path library(App& app) { return app.delegate.getLibraryAppDir(); }
    // Kits copied into the library folder as saved projects, by their new names.
    std::vector<std::string> addProjects(App& app, const std::vector<const char*>& names) {
        std::vector<std::string> paths;
        const char* const kits[] = {"Vase.plyx", "Torus.plyx", "Star.plyx", "Heart.plyx"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const fs::path to = library(app) / names[i];
            fs::copy_file(screenapp::kitPath(kits[i % 4]), to, fs::copy_options::overwrite_existing);
            paths.push_back(to.string());
        }
        return paths;
    }
    // The gallery pushed from the menu's load button, as a user reaches it.
    lmGalleryViewController& showGallery(App& app) {
        auto& menu = static_cast<lmMainMenuController&>(*app.navigation().viewControllers().front());
        app.delegate.mainMenuControllerDidSelectItemAtIndex(menu, 1);
        app.settle();
        auto* gallery = dynamic_cast<lmGalleryViewController*>(app.top());
        EXPECT_NE(gallery, nullptr);
        return *gallery;
    }
    // The menu's item index (1 the gallery, 2 the kits) chosen: the list shown.
    static ViewController& show(App& app, int index) {
        auto& menu = static_cast<lmMainMenuController&>(*app.navigation().viewControllers().front());
        app.delegate.mainMenuControllerDidSelectItemAtIndex(menu, index);
        app.settle();
        return *app.top();
    }
    // Of either list.
    static ScrollView* scroll(ViewController& list) {
        if (auto* kits = dynamic_cast<lmKitsViewController*>(&list)) return kits->scrollView();
        return static_cast<lmGalleryViewController&>(list).scrollView();
    }
    static double size(ViewController& list) {
        if (auto* kits = dynamic_cast<lmKitsViewController*>(&list)) return kits->thumbSize();
        return static_cast<lmGalleryViewController&>(list).thumbSize();
    }
    static std::vector<Layer::Ptr> thumbnails(ViewController& list) {
        if (auto* kits = dynamic_cast<lmKitsViewController*>(&list)) return kits->thumbnails();
        return static_cast<lmGalleryViewController&>(list).thumbnails();
    }
};

TEST_F(GalleryScreen, GridPerIdiomAndOrientation) {
    const struct {
        Idiom idiom;
        int orientation;
        int columns;
    } cases[] = {{Idiom::Pad, 1, 3}, {Idiom::Pad, 3, 4}, {Idiom::Phone, 1, 3}, {Idiom::Phone, 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.idiom == Idiom::Pad ? "pad " : "phone ") << c.orientation);
        const auto app = launch();
        Screen::main().setIdiom(c.idiom);
        addProjects(*app, {"a.plyx", "b.plyx", "c.plyx", "d.plyx", "e.plyx"});
        lmGalleryViewController& gallery = showGallery(*app);
        EXPECT_EQ(gallery.title(), "Load");
        ASSERT_NE(gallery.rightBarButtonItem(), nullptr);
        EXPECT_EQ(gallery.rightBarButtonItem()->title(), "Delete");
        // Worked out from the window at load, upright: 768 wide; on a pad G 10 and S 236.
        const double spacing = c.idiom == Idiom::Pad ? 10 : 5;
        const double size = std::round(768.0 / 3 - 2 * spacing);
        EXPECT_EQ(gallery.thumbSpacing(), spacing);
        if (c.idiom == Idiom::Pad) {
            EXPECT_EQ(size, 236);
        }
        EXPECT_EQ(gallery.thumbSize(), size);
        ASSERT_TRUE(app->window().rotate(c.orientation, 0.25));

        ASSERT_EQ(gallery.thumbnails().size(), 5u);
        EXPECT_TRUE(gallery.emptyGalleryLabel()->isHidden());
        const ScrollView& scroll = *gallery.scrollView();
        const double width = scroll.bounds().size.width;
        EXPECT_EQ(int(width / (spacing + size)), c.columns);
        EXPECT_EQ(scroll.contentSize().height, spacing + (5 / c.columns + 1) * (size + spacing));
        const double inset = (width - size * c.columns - spacing * (c.columns - 1)) / 2;
        for (int i = 0; i < 5; ++i) {
            const Layer& thumbnail = *gallery.thumbnails()[std::size_t(i)];
            EXPECT_EQ(thumbnail.position().x, size / 2 + inset + (i % c.columns) * (size + spacing)) << i;
            EXPECT_EQ(thumbnail.position().y, size / 2 + spacing + (i / c.columns) * (size + spacing)) << i;
            EXPECT_EQ(thumbnail.bounds().size, (Size{size - spacing, size - spacing}));
            EXPECT_EQ(thumbnail.lastAnimationDuration(), 0.25);
            // Wholly below the bar, scrolled to the top as it opens.
            const Rect shown = scroll.convertRectToWindow(thumbnail.frame());
            const NavigationBar& bar = app->navigation().navigationBar();
            EXPECT_FALSE(app->navigation().isNavigationBarHidden());
            EXPECT_GE(shown.minY(), bar.convertRectToWindow(bar.bounds()).maxY()) << i;
        }
        // Each thumbnail shows the picture in its project's header.
        const std::shared_ptr<const Bitmap> shown =
            Screen::main().image(gallery.thumbnails()[0]->contentsImage());
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->isEmpty());
    }
}

// Only the project files are listed: the presets and the temporary
// document beside them are neither shown nor touched. Each deletion asks
// first and removes the file of the thumbnail tapped, even when the folder
// has gained a file since the gallery listed it.
TEST_F(GalleryScreen, DeletesExactlyTheChosenProject) {
    const auto app = launch();
    const fs::path presets = library(*app) / "PyxoLumetraPresets.lua";
    const fs::path temporary = library(*app) / "temporarySerialiation.dpf";
    std::ofstream(presets, std::ios::binary) << "presets = { { name = \"Birch 4mm\", thickness = 4 } }\n";
    fs::copy_file(screenapp::kitPath("Egg.plyx"), temporary, fs::copy_options::overwrite_existing);
    const std::string presetsBefore = fileBytes(presets), temporaryBefore = fileBytes(temporary);
    const std::vector<std::string> projects = addProjects(*app, {"Lamp.plyx", "Bowl.plyx"});

    lmGalleryViewController& gallery = showGallery(*app);
    ASSERT_EQ(gallery.thumbnails().size(), 2u);
    EXPECT_EQ(gallery.files(), (std::vector<std::string>{projects[1], projects[0]}));

    // A project saved meanwhile sorts first; the gallery does not re-list.
    addProjects(*app, {"Apple.plyx"});
    gallery.rightBarButtonItem()->trigger();
    EXPECT_TRUE(gallery.isEditing());
    EXPECT_EQ(gallery.rightBarButtonItem()->title(), "Done");
    ASSERT_EQ(tapItem(app->window(), 1), "");
    EXPECT_EQ(gallery.fileToDelete(), projects[0]);
    EXPECT_EQ(gallery.thumbnails()[1]->transform(), Affine::scale(0.001, 0.001));
    EXPECT_TRUE(shows(app->window(), "Delete Project"));
    EXPECT_TRUE(shows(app->window(), "Are you sure?"));
    ASSERT_TRUE(tapElement(app->window(), "Delete"));
    app->settle();
    EXPECT_FALSE(fs::exists(projects[0]));
    EXPECT_TRUE(fs::exists(projects[1]));
    EXPECT_TRUE(fs::exists(library(*app) / "Apple.plyx"));
    ASSERT_EQ(gallery.thumbnails().size(), 1u);
    EXPECT_EQ(gallery.files(), std::vector<std::string>{projects[1]});
    EXPECT_TRUE(gallery.emptyGalleryLabel()->isHidden());
    EXPECT_EQ(gallery.thumbnails()[0]->lastAnimationDuration(), 0.5);

    ASSERT_EQ(tapItem(app->window(), 0), "");
    ASSERT_TRUE(tapElement(app->window(), "Delete"));
    app->settle();
    EXPECT_FALSE(fs::exists(projects[1]));
    EXPECT_TRUE(gallery.thumbnails().empty());
    EXPECT_FALSE(gallery.emptyGalleryLabel()->isHidden());
    EXPECT_EQ(fileBytes(presets), presetsBefore);
    EXPECT_EQ(fileBytes(temporary), temporaryBefore);
}

// Cancelling gives the thumbnail back at full size and deletes nothing;
// the wiggle goes on until Done.
TEST_F(GalleryScreen, CancelKeepsTheProject) {
    const auto app = launch();
    const std::vector<std::string> projects = addProjects(*app, {"a.plyx", "b.plyx"});
    lmGalleryViewController& gallery = showGallery(*app);
    gallery.setRandomSource([] { return 250u; });
    gallery.edit();
    ASSERT_EQ(tapItem(app->window(), 0), "");
    ASSERT_TRUE(tapElement(app->window(), "Cancel"));
    app->settle();
    EXPECT_TRUE(fs::exists(projects[0]));
    EXPECT_EQ(gallery.thumbnails().size(), 2u);
    EXPECT_EQ(gallery.fileToDelete(), "");
    EXPECT_EQ(gallery.thumbnails()[0]->transform(), Affine::identity());
    now += 0.05;
    app->settle();
    EXPECT_NE(gallery.thumbnails()[0]->transform(), Affine::identity());
    gallery.rightBarButtonItem()->trigger();
    EXPECT_FALSE(gallery.isEditing());
    EXPECT_EQ(gallery.rightBarButtonItem()->title(), "Delete");
    for (const Layer::Ptr& thumbnail : gallery.thumbnails())
        EXPECT_EQ(thumbnail->transform(), Affine::identity());
    now += 0.05;
    app->settle();
    EXPECT_EQ(gallery.thumbnails()[1]->transform(), Affine::identity());
}

// The wiggle's greatest angle by random number and position, and its swing
// over time on the run loop's clock.
TEST_F(GalleryScreen, WiggleAnglesAndSwing) {
    const double degree = std::numbers::pi / 180;
    const struct {
        std::uint32_t r;
        std::size_t index;
        double degrees;
    } cases[] = {{0, 1, 1.5}, {499, 3, 2.498}, {1250, 1, 2.0}, {0, 0, -1.5}, {250, 2, -2.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(lmGalleryViewController::wiggleAmplitude(c.r, c.index), c.degrees * degree, 1e-12)
            << c.r << " at " << c.index;

    const auto app = launch();
    addProjects(*app, {"a.plyx", "b.plyx"});
    lmGalleryViewController& gallery = showGallery(*app);
    std::uint32_t next = 0;
    gallery.setRandomSource([&next] { return next += 100; });
    gallery.edit();
    const double a0 = -1.7 * degree, a1 = 1.9 * degree;
    const struct {
        double at;
        double sign;
    } swing[] = {{0.15, -1}, {0.30, 1}, {0.375, 0}, {0.45, -1}};
    EXPECT_EQ(gallery.thumbnails()[0]->transform(), Affine::rotation(a0));
    const double start = now;
    for (const auto& s : swing) {
        now = start + s.at;
        app->settle();
        const Affine expected0 = Affine::rotation(s.sign * a0), expected1 = Affine::rotation(s.sign * a1);
        const Affine& got0 = gallery.thumbnails()[0]->transform();
        const Affine& got1 = gallery.thumbnails()[1]->transform();
        EXPECT_NEAR(got0.b, expected0.b, 1e-9) << s.at;
        EXPECT_NEAR(got1.b, expected1.b, 1e-9) << s.at;
    }
}

// A tap opens the thumbnail's project: the busy wheel over it first, then
// the project current, the fabrication tool chosen and the assembly shown.
TEST_F(GalleryScreen, TapOpensTheProject) {
    const auto app = launch();
    const std::vector<std::string> projects = addProjects(*app, {"a.plyx", "b.plyx"});
    lmGalleryViewController& gallery = showGallery(*app);
    ASSERT_EQ(tapItem(app->window(), 1), "");
    ASSERT_NE(gallery.busyWheel(), nullptr);
    EXPECT_EQ(gallery.busyWheel()->frame(), gallery.thumbnails()[1]->frame());
    app->settle();
    const Value file = app->call("getCurrentDocumentFilename");
    ASSERT_TRUE(file.isString());
    EXPECT_EQ(file.string(), projects[1]);
    EXPECT_EQ(app->call("getCurrentTool"), Value("Fab"));
    EXPECT_NE(dynamic_cast<lmAssemblyViewController*>(app->top()), nullptr);
    EXPECT_EQ(gallery.busyWheel(), nullptr);
}

// Issue 192: a project the reader refused showed "Its file may be damaged"
// without the reason. The alert names the file and gives the reader's own
// words, those plans --open prints after the path; standard error tells the
// path and the reason; the gallery and the document shown before stay.
TEST_F(GalleryScreen, AProjectTheReaderRefusesIsToldByItsNameAndTheReason) {
    const struct {
        const char* file;
        std::function<void(akDMD::FabSliceParams&)> change;
        const char* reason;
    } rows[] = {
        {"a-kerf.plyx",
         [](akDMD::FabSliceParams& p) { p.kerf.setUnrecorded(std::numeric_limits<double>::quiet_NaN()); },
         "the project's kerf must be a number from 0 to 1 in, not 'nan'"},
        {"b-units.plyx", [](akDMD::FabSliceParams& p) { p.units.setUnrecorded(vnString::CString("zz")); },
         "the project's units must be in, ft, mm or cm, not 'zz'"},
        {"c-frame.plyx",
         [](akDMD::FabSliceParams& p) {
             lumetratest::setFrame(p, {0, 0, 0}, {0, 1, 0});
         },
         "the project's sliceFrame's normal must be a direction (finite, not zero), not '(0, 0, 0)'"},
    };
    // Written before the application's session starts: one session at a time.
    for (const auto& row : rows) lumetratest::writeHandMadeProject(folder.path / row.file, row.change);
    // What the program writes on standard error.
    struct Problems {
        std::vector<std::string> lines;
        Problems() {
            Log::setSink([this](const std::string& line) { lines.push_back(line); });
        }
        ~Problems() { Log::setSink(nullptr); }
    } told;
    std::vector<std::string>& problems = told.lines;
    const auto app = launch();
    for (const auto& row : rows) fs::copy_file(folder.path / row.file, library(*app) / row.file);
    lmGalleryViewController& gallery = showGallery(*app);
    const akUI::Document* before = app->session.application().getCurrentDocument();
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].file);
        problems.clear();
        ASSERT_EQ(tapItem(app->window(), i), "");
        app->settle();
        EXPECT_EQ(app->top(), &gallery);
        EXPECT_EQ(app->session.application().getCurrentDocument(), before);
        EXPECT_TRUE(shows(app->window(), "Unable to Open Project"));
        EXPECT_TRUE(shows(app->window(), std::string("The project ") + rows[i].file +
                                             " could not be opened: " + rows[i].reason + "."))
            << testing::PrintToString(visibleTexts(app->window()));
        const std::string line =
            "cannot open " + (library(*app) / rows[i].file).string() + ": " + rows[i].reason;
        EXPECT_NE(std::find(problems.begin(), problems.end(), line), problems.end())
            << testing::PrintToString(problems);
        ASSERT_TRUE(tapElement(app->window(), "OK"));
        app->settle();
        EXPECT_FALSE(shows(app->window(), "Unable to Open Project"));
    }
}

// With no saved project the gallery says so.
TEST_F(GalleryScreen, EmptyLibraryShowsTheLabel) {
    const auto app = launch();
    std::ofstream(library(*app) / "PyxoLumetraPresets.lua") << "presets = {}\n";
    lmGalleryViewController& gallery = showGallery(*app);
    EXPECT_TRUE(gallery.thumbnails().empty());
    EXPECT_FALSE(gallery.emptyGalleryLabel()->isHidden());
    EXPECT_TRUE(shows(app->window(), "No saved projects yet"));
}

// The kits and the gallery (each scrolls a grid of thumbnails) scrolled to
// their end in a small window show their thumbnails when the window grows
// again: the list's position stays within its content. A window resized
// lays the grid out as one opened at its size does. Before, the lists
// stayed past their end, empty, and kept the cells of the first size.
TEST_F(GalleryScreen, ListsKeepTheirPlaceAndCellsWhenTheWindowChanges) {
    for (const int index : {2, 1}) {
        SCOPED_TRACE(index == 2 ? "kits" : "gallery");
        // Where a list opened at 480 x 360 has its cells.
        double opened = 0;
        {
            const auto app = launch();
            addProjects(*app,
                        {"a.plyx", "b.plyx", "c.plyx", "d.plyx", "e.plyx", "f.plyx", "g.plyx", "h.plyx"});
            ASSERT_NO_FATAL_FAILURE(app->fit({480, 360}));
            opened = size(show(*app, index));
        }
        const auto app = launch();
        addProjects(*app, {"a.plyx", "b.plyx", "c.plyx", "d.plyx", "e.plyx", "f.plyx", "g.plyx", "h.plyx"});
        ASSERT_NO_FATAL_FAILURE(app->fit({1024, 768}));
        ViewController& list = show(*app, index);
        ScrollView& view = *scroll(list);
        // Scrolled by a finger to its end at 400 x 300.
        ASSERT_NO_FATAL_FAILURE(app->fit({400, 300}));
        const Point top = view.convertToWindow({view.bounds().size.width / 2, view.contentOffset().y + 5});
        Window& window = app->window();
        for (int k = 0; k < 40; ++k) {
            window.touchBegan(1, {top.x, top.y + 80});
            window.touchMoved(1, top);
            window.touchEnded(1, top);
        }
        EXPECT_EQ(view.contentOffset().y, view.maximumOffset().y);
        EXPECT_GT(view.contentOffset().y, 0);
        for (const Size& grown : {Size{1024, 768}, Size{480, 360}}) {
            SCOPED_TRACE(testing::Message() << grown.width << "x" << grown.height);
            ASSERT_NO_FATAL_FAILURE(app->fit(grown));
            EXPECT_LE(view.contentOffset().y, view.maximumOffset().y);
            EXPECT_GE(view.contentOffset().y, 0);
            // A thumbnail shows in the list's bounds.
            const Rect shown = view.bounds();
            bool any = false;
            for (const Layer::Ptr& thumbnail : thumbnails(list))
                any = any || !shown.intersection(thumbnail->frame()).isEmpty();
            EXPECT_TRUE(any) << "the list shows none of its thumbnails";
        }
        EXPECT_EQ(size(list), opened) << "the cells are not those of a list opened at this size";
        EXPECT_EQ(thumbnails(list)[0]->bounds().size, (Size{opened - 10, opened - 10}));
    }
}

// A list opened in a wide, short window shows its cells whole in the room
// it has under the caption, and so does one turned from there upright and
// one grown there: each thumbnail inside the list across, those of its
// first row whole between its top and bottom. (Issue 193: the cells took
// their size from the width alone, some 500 points at 1600 x 360, only
// their tops showing; turned, they ran off both sides.)
TEST_F(GalleryScreen, ListsShowTheirCellsWholeInTheRoomTheyHave) {
    for (const int index : {2, 1}) {
        for (const std::vector<Size>& sizes : {std::vector<Size>{{1600, 360}, {360, 1600}},
                                               std::vector<Size>{{2000, 500}, {1024, 768}, {2000, 500}},
                                               std::vector<Size>{{480, 360}, {1600, 360}}}) {
            const auto app = launch();
            addProjects(*app, {"a.plyx", "b.plyx", "c.plyx", "d.plyx", "e.plyx", "f.plyx", "g.plyx"});
            ASSERT_NO_FATAL_FAILURE(app->fit(sizes[0]));
            ViewController& list = show(*app, index);
            for (const Size& at : sizes) {
                SCOPED_TRACE(testing::Message()
                             << (index == 2 ? "kits " : "gallery ") << "opened at " << sizes[0].width << "x"
                             << sizes[0].height << ", now at " << at.width << "x" << at.height);
                ASSERT_NO_FATAL_FAILURE(app->fit(at));
                const ScrollView& view = *scroll(list);
                const Rect room = view.bounds();
                ASSERT_GT(room.size.height, 20);
                const std::vector<Layer::Ptr> cells = thumbnails(list);
                ASSERT_EQ(cells.size(), 7u);
                const double firstRow = cells[0]->frame().minY();
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    const Rect cell = cells[i]->frame();
                    EXPECT_GE(cell.minX(), room.minX()) << "cell " << i << " runs off the list's left";
                    EXPECT_LE(cell.maxX(), room.maxX()) << "cell " << i << " runs off the list's right";
                    if (cell.minY() == firstRow) {
                        EXPECT_GE(cell.minY(), room.minY()) << "cell " << i;
                        EXPECT_LE(cell.maxY(), room.maxY()) << "cell " << i << " is cut at the list's bottom";
                    }
                }
            }
        }
    }
}

}  // namespace galleryscreen
