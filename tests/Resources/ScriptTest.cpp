/*
 * Runs Lua scripts through the resource library reader and checks the objects they build and what
 * they print on standard error. Scripts given as text go through readScript, which writes them to
 * a temporary file; the tool bar helpers wrap an expression in a whole script and take the built
 * object out of the library again. Tables of cases cover defaults, values of the wrong type and
 * libraries that are not made. The later tests load a bundled script, then try numbers at the edge
 * of the ranges, tables with a far border and calls repeated until memory runs out.
 */
#include <gtest/gtest.h>

#include "Resources/akRESLibrary.h"
#include "Resources/akRESLoader.h"
#include "Resources/akRESLua.h"
#include "ResourcesTestSupport.h"

using namespace akRES;
using restest::TempFolder;
using vnString::CString;
using vnString::IString;

namespace {

// Reads a script; what it printed goes to printed.
vn::Reference<Library> readScript(const std::string& text, std::string* printed = nullptr) {
    // The folder and the script are removed on return, so the library has to stand without its
    // file.
    TempFolder folder;
    const std::string path = folder.write("script.lua", text);
    // Google Test allows one capture of standard error at a time, so a caller must not have its
    // own open around this call.
    testing::internal::CaptureStderr();
    vn::Reference<Library> library = readResourceLibrary(vnOS::Filename(IString(path.c_str())));
    // Fetched even when the caller does not want the text, because this is what ends the capture.
    const std::string out = testing::internal::GetCapturedStderr();
    if (printed) *printed = out;
    return library;
}

// A script whose library holds one tool bar built with the given options and
// items (Lua expressions).
vn::Reference<ToolBar> readToolBar(const std::string& options, const std::string& items = "{}") {
    // Options and items are pasted into the script as they are, so they must be valid Lua
    // expressions; an error in them gives no library and so a null tool bar.
    vn::Reference<Library> library = readScript(
        "createResourceLibrary({ResourceLibrary = 'L'}, 'resource', {}, {}, "
        "{}, {createToolBar({ToolBar = 'bar'}, " +
        options + ", " + items + ")})");
    if (!library) return vn::Reference<ToolBar>();
    auto found = library->getToolBars().find("bar");
    return found == library->getToolBars().end() ? vn::Reference<ToolBar>() : found->second;
}

// Returns null when the script fails, when the bar does not hold exactly one entry, or when that
// entry is empty or of another class, since the cast of a null pointer is null too. Callers
// therefore assert on the result before using it.
vn::Reference<ToolBarItem> readItem(const std::string& options) {
    vn::Reference<ToolBar> bar =
        readToolBar("{}", "{createToolBarItem({ToolBarItem = 'i'}, " + options + ")}");
    if (!bar || bar->getItems().size() != 1) return vn::Reference<ToolBarItem>();
    return vn::Reference<ToolBarItem>(dynamic_cast<ToolBarItem*>(bar->getItems()[0].get()));
}

// The same path as readItem, for a pull-out; items is the list of entries inside the pull-out, not
// of the bar.
vn::Reference<ToolBarPulloutItem> readPullout(const std::string& options, const std::string& items = "{}") {
    vn::Reference<ToolBar> bar = readToolBar(
        "{}", "{createToolBarPulloutItem({ToolBarPulloutItem = 'p'}, " + options + ", " + items + ")}");
    if (!bar || bar->getItems().size() != 1) return vn::Reference<ToolBarPulloutItem>();
    return vn::Reference<ToolBarPulloutItem>(dynamic_cast<ToolBarPulloutItem*>(bar->getItems()[0].get()));
}

}  // namespace

TEST(Script, ToolBarOptions) {
    struct Case {
        const char* options;
        int vertical;
        int bottomLeft;
        vnLinear::Point2 position;
        double spacing;
    };
    // The words are matched with their case: 'topLeft' clears the bottom-left flag, while
    // 'TopLeft' and 'Vertical' leave the defaults. Spacing is cut to an int before it is stored,
    // so 2.9 reads as 2. A text for spacing or a number for position is passed over and the bar is
    // still built.
    const Case cases[] = {
        {"{}", 0, 1, {0, 0}, 0},
        {"{coordinateSystem = 'topLeft'}", 0, 0, {0, 0}, 0},
        {"{coordinateSystem = 'TopLeft'}", 0, 1, {0, 0}, 0},
        {"{orientation = 'vertical'}", 1, 1, {0, 0}, 0},
        {"{orientation = 'Vertical'}", 0, 1, {0, 0}, 0},
        {"{spacing = 2.9, position = {3, 4}}", 0, 1, {3, 4}, 2.0},
        {"{spacing = 'wide', position = 7}", 0, 1, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        vn::Reference<ToolBar> bar = readToolBar(c.options);
        ASSERT_TRUE(bar) << c.options;
        EXPECT_EQ(bar->getVertical(), c.vertical) << c.options;
        EXPECT_EQ(bar->getBottomLeftOrigin(), c.bottomLeft) << c.options;
        EXPECT_EQ(bar->getPosition(), c.position) << c.options;
        EXPECT_EQ(bar->getSpacing(), c.spacing) << c.options;
    }
}

TEST(Script, ToolBarTextsAndOffsets) {
    vn::Reference<ToolBar> bar = readToolBar(
        "{imageLib = 'icons', defaultItem = 'move', backgroundImage = 'bg', backgroundOffset = {1.5, -2}}");
    ASSERT_TRUE(bar);
    EXPECT_STREQ(bar->getName().c_str(), "bar");
    EXPECT_STREQ(bar->getImageLibraryName().c_str(), "icons");
    EXPECT_STREQ(bar->getDefaultItemName().c_str(), "move");
    EXPECT_STREQ(bar->getBackgroundImageName().c_str(), "bg");
    // Unlike spacing, an offset keeps its fraction and its sign.
    EXPECT_EQ(bar->getBackgroundOffset(), vnLinear::Point2(1.5, -2));
}

TEST(Script, ToolBarItemsKeepTheirPositions) {
    vn::Reference<ToolBar> bar =
        readToolBar("{}",
                    "{createToolBarItem({ToolBarItem = 'A'}, {}), 5, createToolBarPulloutItem("
                    "{ToolBarPulloutItem = 'B'}, {}, {})}");
    ASSERT_TRUE(bar);
    // The 5 is no item but still takes a place, so an index in the script and one in the bar
    // differ only by Lua's counting from 1.
    ASSERT_EQ(bar->getItems().size(), 3);
    ASSERT_TRUE(bar->getItems()[0]);
    EXPECT_STREQ(bar->getItems()[0]->getName().c_str(), "A");
    // Code that walks the items has to expect empty entries like this one.
    EXPECT_FALSE(bar->getItems()[1]);
    ASSERT_TRUE(bar->getItems()[2]);
    EXPECT_STREQ(bar->getItems()[2]->getName().c_str(), "B");
    EXPECT_EQ(bar->getItems()[2]->getKind(), ToolBarItemBase::kPullout);
}

TEST(Script, ItemOptions) {
    struct Case {
        const char* options;
        int priority;
        const char* command;
        bool hasImageSet;
    };
    // Priority is cut towards zero, so -1.5 gives -1 and not -2. An image given where an image set
    // belongs is ignored and the item is still made.
    const Case cases[] = {
        {"{}", 0, "", false},
        {"{priority = -1.5, cmd = 'undo'}", -1, "undo", false},
        {"{priority = 3, imageSet = createImageSet({ImageSet = 's'}, {})}", 3, "", true},
        {"{imageSet = createImage({Image = 'i'}, 'f.png')}", 0, "", false},
    };
    for (const Case& c : cases) {
        vn::Reference<ToolBarItem> item = readItem(c.options);
        ASSERT_TRUE(item) << c.options;
        EXPECT_EQ(item->getPriority(), c.priority) << c.options;
        EXPECT_STREQ(item->getCommand().c_str(), c.command) << c.options;
        EXPECT_EQ(bool(item->getImageSet()), c.hasImageSet) << c.options;
    }
}

TEST(Script, PulloutOptionsAndItems) {
    struct Case {
        const char* options;
        bool radio;
        vnLinear::Point2 offset;
    };
    // Only the boolean true turns radio mode on; 1 and 'yes' count as true in a Lua condition but
    // not here.
    const Case cases[] = {
        {"{radioMode = 1}", false, {0, 0}},
        {"{radioMode = 'yes'}", false, {0, 0}},
        {"{radioMode = true, affordanceOffset = {2, 3}}", true, {2, 3}},
    };
    for (const Case& c : cases) {
        vn::Reference<ToolBarPulloutItem> item = readPullout(c.options);
        ASSERT_TRUE(item) << c.options;
        EXPECT_EQ(item->getRadioMode(), c.radio) << c.options;
        EXPECT_EQ(item->getAffordanceOffset(), c.offset) << c.options;
    }
    vn::Reference<ToolBarPulloutItem> item = readPullout("{affordanceImageSet = 'more'}",
                                                         "{createToolBarItem({ToolBarItem = 'x'}, {}), "
                                                         "createToolBarPulloutItem({}, {}, {})}");
    ASSERT_TRUE(item);
    EXPECT_STREQ(item->getAffordanceImageSetName().c_str(), "more");
    // The nested pull-out is not taken, yet its place is kept, as for a non-item in a tool bar.
    ASSERT_EQ(item->getItems().size(), 2);
    EXPECT_TRUE(item->getItems()[0]);
    EXPECT_FALSE(item->getItems()[1]) << "a nested pull-out leaves an empty entry";
}

TEST(Script, CursorsImagesAndSets) {
    // The helper n adds the library's name to a context table and returns the same table, so each
    // object is made in the context of library L. The script also holds the odd cases: a hot spot
    // with one number and one with three, a text among the cursors, two images of one name and an
    // image library without a name.
    vn::Reference<Library> library = readScript(R"(
        local function n(t) t.ResourceLibrary = 'L' return t end
        createResourceLibrary(n {}, 'resource',
            { createCursorLibrary(n { CursorLibrary = 'cur' }, 'pics', {
                createCursor(n { Cursor = 'arrow' }, 'arrow-image', {4}),
                createCursor(n { Cursor = 'hand' }, 'hand-image', {1, 2, 3}),
                'not a cursor' }) },
            { createImageLibrary(n { ImageLibrary = 'pics' }, {
                createImage(n { ImageLibrary = 'pics', Image = 'a' }, 'a.png', 'second'),
                createImage(n { ImageLibrary = 'pics', Image = 'a' }, 'a2.png') }),
              createImageLibrary(n {}, {}) },
            { createImageSet(n { ImageSet = 'set' }, {
                createImageItem(n { ImageItem = 'A' }, 'default'),
                createImageItem(n { ImageItem = 'B' }, 'selected') }) },
            {})
    )");
    ASSERT_TRUE(library);
    EXPECT_STREQ(library->getName().c_str(), "L");
    EXPECT_EQ(library->getLocation(), Library::kBundle);
    const CursorLibrary& cursors = *library->getCursorLibraries().find("cur")->second;
    EXPECT_STREQ(cursors.getImageLibraryName().c_str(), "pics");
    // The text in the list is dropped without a trace, as cursors are kept by name and not by
    // position.
    ASSERT_EQ(cursors.getCursors().size(), 2);
    const Cursor& arrow = *cursors.getCursors().find("arrow")->second;
    EXPECT_EQ(arrow.getHotSpot(), vnLinear::Point2(4, 0)) << "one number reads (x, 0)";
    EXPECT_STREQ(arrow.getImageName().c_str(), "arrow-image");
    EXPECT_STREQ(arrow.getLibraryName().c_str(), "L");
    // The third number of the hot spot is ignored.
    EXPECT_EQ(cursors.getCursors().find("hand")->second->getHotSpot(), vnLinear::Point2(1, 2));

    ASSERT_EQ(library->getImageLibraries().size(), 2);
    EXPECT_NE(library->getImageLibraries().find(""), library->getImageLibraries().end())
        << "a context without the name builds the unnamed image library";
    const ImageLibrary& pics = *library->getImageLibraries().find("pics")->second;
    // Both images are named 'a': the later one replaces the earlier, so the count is one and the
    // file is a2.png.
    ASSERT_EQ(pics.getImages().size(), 1);
    EXPECT_STREQ(pics.getImages().find("a")->second->getFileName().c_str(), "a2.png");

    const ImageSet& set = *library->getImageSets().find("set")->second;
    // A set keeps a list in script order. Each entry takes its image name from the context's
    // ImageItem and its state from the second argument.
    ASSERT_EQ(set.getItems().size(), 2);
    EXPECT_STREQ(set.getItems()[0].state.c_str(), "default");
    EXPECT_STREQ(set.getItems()[0].imageName.c_str(), "A");
    EXPECT_STREQ(set.getItems()[1].imageName.c_str(), "B");
}

TEST(Script, LibraryCases) {
    struct Case {
        const char* script;
        const char* name;  // null: no library
        int location;
        const char* printed;  // part of what is printed; null: nothing
    };
    // Only the exact word 'resource' makes a bundle library; any other word, or none, makes a user
    // one. When a script makes two libraries the last is returned, and one made before an error is
    // still returned although the error is printed. A script that makes none is no error: the
    // result is null and nothing is printed. The two lines before the end check what a script
    // cannot reach: getmetatable gives it a boolean in place of the metatable, and newproxy is not
    // defined.
    const Case cases[] = {
        {"createResourceLibrary({ResourceLibrary = 'A'}, 'resource')", "A", Library::kBundle, nullptr},
        {"createResourceLibrary({ResourceLibrary = 'A'}, 'Resource')", "A", Library::kUser, nullptr},
        {"createResourceLibrary({ResourceLibrary = 'A'})", "A", Library::kUser, nullptr},
        {"createResourceLibrary({ResourceLibrary = 'A'}, 'resource') "
         "createResourceLibrary({ResourceLibrary = 'B'}, 'resource')",
         "B", Library::kBundle, nullptr},
        {"createResourceLibrary(nil, 'resource')", nullptr, 0, "Lua parse failed: "},
        {"createResourceLibrary({ResourceLibrary = 'A'}, 'resource') createImage(5)", "A", Library::kBundle,
         "naming context"},
        {"createCursor({}, 'x')", nullptr, 0, "hot spot"},
        {"createToolBar({})", nullptr, 0, "tool bar options"},
        {"local x = 1", nullptr, 0, nullptr},
        // Issue 115: the finaliser of one class took a block of another.
        {"local i = createImage({}, 'a', 'b') getmetatable(createImageItem({}, 'x')).__gc(i)", nullptr, 0,
         "attempt to index a boolean value"},
        {"newproxy(true)", nullptr, 0, "attempt to call global 'newproxy' (a nil value)"},
    };
    for (const Case& c : cases) {
        std::string printed;
        vn::Reference<Library> library = readScript(c.script, &printed);
        if (c.name) {
            ASSERT_TRUE(library) << c.script;
            EXPECT_STREQ(library->getName().c_str(), c.name) << c.script;
            EXPECT_EQ(library->getLocation(), c.location) << c.script;
        } else {
            EXPECT_FALSE(library) << c.script;
        }
        // With no text expected the output must be empty, so a stray warning fails the case as
        // well.
        if (c.printed)
            EXPECT_NE(printed.find(c.printed), std::string::npos) << c.script << ": " << printed;
        else
            EXPECT_EQ(printed, "") << c.script;
    }
}

TEST(Script, TheBundledFabricationScriptDefinesTheCardboardImage) {
    Loader loader(nullptr);
    vn::Reference<Library> library =
        loader.loadResourceFile(makeFilename(loader.getDMDFolder(), IString("FabDMD.lua")));
    ASSERT_TRUE(library);
    EXPECT_STREQ(library->getName().c_str(), "DMD");
    EXPECT_EQ(library->getLocation(), Library::kBundle);
    // The script's image library has no name in its context, so it is found under the empty text.
    const ImageLibrary& unnamed = *library->getImageLibraries().find("")->second;
    const Image& image = *unnamed.getImages().find("CardboardSide")->second;
    // The image's file name is relative to the folder of the script.
    const vnOS::Filename file = makeFilename(loader.getDMDFolder(), IString(image.getFileName()));
    EXPECT_TRUE(std::filesystem::exists(file.path.asCString())) << file.path.asCString();
}

// Issue 180: the script functions turned numbers into ints with saturating
// casts and took NaN for 0. Every number they read goes through the one
// conversion (an int) or is refused when not finite (a position), naming
// the function, the argument and the field.
TEST(Script, NumbersThatAreNoIntOrNotFiniteAreRefused) {
    // Each refusal stops just before the number, because the number's text changes with the value
    // tried. The last field picks the rule: spacing and priority are ints, so 2^31 is refused and
    // -2^31 is read, while positions take any finite number, 2^53 included. The first capital X in
    // a call is the one replaced, so no other may come before it. The hot spot is an argument of
    // its own and not a field, so its refusal names none.
    const restest::NumberArgument calls[] = {
        {"createToolBar({ToolBar = 'bar'}, {spacing = X}, {})",
         "bad argument #2 to 'createToolBar' (field 'spacing': number ", true},
        {"createToolBar({ToolBar = 'bar'}, {position = {X, 0}}, {})",
         "bad argument #2 to 'createToolBar' (field 'position': number ", false},
        {"createToolBar({ToolBar = 'bar'}, {backgroundOffset = {0, X}}, {})",
         "bad argument #2 to 'createToolBar' (field 'backgroundOffset': number ", false},
        {"createToolBar({ToolBar = 'bar'}, {}, {createToolBarItem({}, {priority = X})})",
         "bad argument #2 to 'createToolBarItem' (field 'priority': number ", true},
        {"createToolBar({ToolBar = 'bar'}, {}, {createToolBarPulloutItem({}, {affordanceOffset = {X}}, {})})",
         "bad argument #2 to 'createToolBarPulloutItem' (field 'affordanceOffset': number ", false},
        {"createCursorLibrary({}, 'p', {createCursor({}, 'c', {1, X})})",
         "bad argument #3 to 'createCursor' (number ", false},
    };
    for (const restest::NumberArgument& c : calls)
        restest::expectEdgeNumbers(c, [](const std::string& call, std::string& printed) {
            // Lua evaluates the call while it builds the list of tool bars, so a refusal inside it
            // stops the script before the library is made. The cursor library in the last case is
            // no tool bar, but that list passes over it without a message.
            return bool(readScript(
                "createResourceLibrary({ResourceLibrary = 'L'}, 'resource', {}, {}, {}, {" + call + "})",
                &printed));
        });
}

// Issue 180: the script functions walked a list argument to its border:
// 1.1 billion slots for a table of 86 values (minutes, and a vector of that
// many pointers outside the memory cap). They walk the values it holds.
TEST(Script, ListsAreWalkedByTheValuesTheyHold) {
    // Each case hands the far table to one function that reads a list. The last passes one table
    // of image sets as all four lists of a library, so three of them meet only values of the wrong
    // kind and must get through those just as quickly.
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"tool bar",
         "createResourceLibrary(c, 'resource', {}, {}, {}, "
         "{createToolBar({ToolBar = 'bar'}, {}, far(createToolBarItem({}, {})))})"},
        {"pull-out",
         "createResourceLibrary(c, 'resource', {}, {}, {}, {createToolBar({ToolBar = 'bar'}, {}, "
         "{createToolBarPulloutItem({}, {}, far(createToolBarItem({}, {})))})})"},
        {"cursor library",
         "createResourceLibrary(c, 'resource', "
         "{createCursorLibrary({}, 'p', far(createCursor({Cursor = 'c'}, 'c', {1, 2})))})"},
        {"image set",
         "createResourceLibrary(c, 'resource', {}, {}, "
         "{createImageSet({ImageSet = 's'}, far(createImageItem({}, 'x')))})"},
        {"image library",
         "createResourceLibrary(c, 'resource', {}, "
         "{createImageLibrary({}, far(createImage({Image = 'i'}, 'i.png')))})"},
        {"resource library",
         "local t = far(createImageSet({ImageSet = 's'}, {})) "
         "createResourceLibrary(c, 'resource', t, t, t, t)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed;
        // Processor time of this thread, so other work on the machine does not count against the
        // limit.
        const double start = restest::threadSeconds();
        // The definition of far comes first and c is a global, so each case's script can use both.
        const vn::Reference<Library> library = readScript(
            std::string(restest::kFarBorder) + "c = {ResourceLibrary = 'L'} " + c.script, &printed);
        const double took = restest::threadSeconds() - start;
        EXPECT_TRUE(library) << printed;
        EXPECT_EQ(printed, "");
        // Far within the clock; the walk to the border took minutes.
        EXPECT_LT(took, LuaLimits().seconds);
    }
    // What the set holds: the 86 items, in order of their positions.
    const vn::Reference<Library> library = readScript(
        std::string(restest::kFarBorder) +
        "local t = far(createImageItem({ImageItem = 'a'}, 'x')) t[5] = createImageItem({}, 'fifth') "
        "createResourceLibrary({}, 'resource', {}, {}, {createImageSet({ImageSet = 's'}, t)})");
    ASSERT_TRUE(library);
    const ImageSet& set = *library->getImageSets().find("s")->second;
    ASSERT_EQ(set.getItems().size(), 86);
    // Lua's fifth slot is index 4. A table's hash part has no order of its own, so this holds only
    // if the entries are put in order of their keys.
    EXPECT_STREQ(set.getItems()[4].state.c_str(), "fifth");
    // The gaps between keys are closed up: slot 31 is empty, so slot 32 lands at index 30 and the
    // largest key at 85.
    EXPECT_STREQ(set.getItems()[85].state.c_str(), "x");
}

// Issue 180: a function stopped by the memory cap (or the clock) inside
// lua_newuserdata had made its object, which leaked (LeakSanitizer: 208
// bytes). The block is made first.
TEST(Script, AFunctionStoppedAtTheCapLeavesNothingBehind) {
    // The cap stops the calls, not the chunk before them.
    std::string alone;
    // Shows that the padding fits under the cap by itself, so that a stop in the loop below comes
    // from the repeated call.
    EXPECT_TRUE(readScript(restest::padNearTheCap() + "createResourceLibrary({}, 'resource')", &alone));
    EXPECT_EQ(alone, "");
    // One call for each of six kinds of object. The results are kept in a table made beforehand,
    // so the collector cannot free them and memory has to run out.
    for (const char* call :
         {"createImage(c, 'a', 'b')", "createImageItem(c, 'a')", "createImageSet(c, {})",
          "createToolBarItem(c, {})", "createCursor(c, 'a', {})", "createImageLibrary(c, {})"}) {
        SCOPED_TRACE(call);
        std::string printed;
        // The context c is built before the padding and names every kind of object called for, so
        // no call fails for want of a name.
        const vn::Reference<Library> library = readScript(
            "c = {ImageLibrary = 'l', Image = 'i', ImageItem = 'i', ImageSet = 's', Cursor = 'c'} " +
                restest::callUntilTheCap(call) + "createResourceLibrary({}, 'resource')",
            &printed);
        // The library is made on the script's last line, so a null result shows that the loop did
        // not run to its end. The checks here cover the stop and its message; an object left
        // behind would show up in a run under a leak checker.
        EXPECT_FALSE(library);
        EXPECT_NE(printed.find("needs more than 32 MB of memory"), std::string::npos) << printed;
    }
}
