/*
 * Checks how a Library takes in another one through merge(), and how cursor and image libraries
 * index their entries by name. Small factories build a Library from at most one entry of each
 * kind, and images() and items() flatten the outcome into a string, so that one comparison covers
 * names, files and order. Merging works by name: an entry the receiver lacks moves over as it is,
 * while an entry both sides have is combined or kept. Tests that care about identity hold a
 * reference to a part they passed in, which lets them tell the same object from an equal copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Resources/akRESLibrary.h"

using namespace akRES;
using vnString::CString;

namespace {

// The one name goes to the library and to each of its images. Pairs are passed on in order,
// repeats included, so a test can hand over two images called "a".
vn::Reference<ImageLibrary> imageLibrary(const char* name,
                                         std::initializer_list<std::pair<const char*, const char*>> images) {
    vn::vector<vn::Reference<Image>> list;
    for (const auto& [image, file] : images)
        list.push_back(vn::Reference<Image>(new Image(name, image, file, "")));
    return new ImageLibrary(name, list);
}

vn::Reference<ImageSet> imageSet(const char* name,
                                 std::initializer_list<std::pair<const char*, const char*>> items) {
    // A list rather than a map, so a repeated state survives, as in "default:X default:Y".
    vn::vector<ImageItem> list;
    for (const auto& [state, image] : items) list.push_back(ImageItem{state, image});
    return new ImageSet(name, list);
}

vn::Reference<ToolBar> toolBar(const char* name, const char* imageLibraryName) {
    ToolBarItems none;
    return new ToolBar(name, imageLibraryName, none);
}

// A null argument leaves its map empty, so a test names only the kinds it needs. Each entry is
// filed under its own getName(), the key that the find() calls in the tests look up.
vn::Reference<Library> library(const char* name, const vn::Reference<ImageLibrary>& images,
                               const vn::Reference<ImageSet>& set, const vn::Reference<ToolBar>& bar,
                               const vn::Reference<CursorLibrary>& cursors = nullptr) {
    CursorLibraryMap cursorLibraries;
    ImageLibraryMap imageLibraries;
    ImageSetMap imageSets;
    ToolBarMap toolBars;
    if (cursors) cursorLibraries[cursors->getName()] = cursors;
    if (images) imageLibraries[images->getName()] = images;
    if (set) imageSets[set->getName()] = set;
    if (bar) toolBars[bar->getName()] = bar;
    return new Library(name, Library::kBundle, cursorLibraries, imageLibraries, imageSets, toolBars);
}

// "name=file" for every image of the library's image library of that name.
std::string images(const Library& lib, const char* imageLibraryName) {
    auto found = lib.getImageLibraries().find(imageLibraryName);
    // Tells a missing image library from one without images, which gives an empty string.
    if (found == lib.getImageLibraries().end()) return "(none)";
    std::string out;
    for (const auto& entry : found->second->getImages())
        out += std::string(entry.first.c_str()) + "=" + entry.second->getFileName().c_str() + " ";
    return out;
}

// Follows the order of the list, which shows whether merged items went behind the held ones.
std::string items(const ImageSet& set) {
    std::string out;
    for (const ImageItem& item : set.getItems())
        out += std::string(item.state.c_str()) + ":" + item.imageName.c_str() + " ";
    return out;
}

bool allEmpty(const Library& lib) {
    return lib.getCursorLibraries().empty() && lib.getImageLibraries().empty() &&
           lib.getImageSets().empty() && lib.getToolBars().empty();
}

}  // namespace

// One merge shows three rules. Images are keyed, so the held "b" stays and only "a" comes over.
// Items of an image set are a list, so Y and Z are appended after X, although "default" is then
// there twice. A tool bar whose name is taken is not merged at all: the held object stays as it
// was.
TEST(Library, MergeKeepsHeldEntriesAndAddsNewOnes) {
    vn::Reference<ToolBar> heldBar = toolBar("bar", "held");
    vn::Reference<Library> held = library("L", imageLibrary("", {{"b", "b-held.png"}, {"c", "c.png"}}),
                                          imageSet("set", {{"default", "X"}}), heldBar);
    vn::Reference<Library> other =
        library("L", imageLibrary("", {{"a", "a.png"}, {"b", "b-other.png"}}),
                imageSet("set", {{"default", "Y"}, {"selected", "Z"}}), toolBar("bar", "other"));
    held->merge(other);

    EXPECT_EQ(images(*held, ""), "a=a.png b=b-held.png c=c.png ");
    EXPECT_EQ(items(*held->getImageSets().find("set")->second), "default:X default:Y selected:Z ");
    ASSERT_EQ(held->getToolBars().size(), 1);
    EXPECT_EQ(held->getToolBars().find("bar")->second.get(), heldBar.get());
    EXPECT_STREQ(heldBar->getImageLibraryName().c_str(), "held");
    EXPECT_TRUE(allEmpty(*other));

    // Merging the emptied library again changes nothing.
    held->merge(other);
    // If the first merge had left the items in the other library, Y and Z would now be appended a
    // second time.
    EXPECT_EQ(images(*held, ""), "a=a.png b=b-held.png c=c.png ");
    EXPECT_EQ(items(*held->getImageSets().find("set")->second), "default:X default:Y selected:Z ");
    EXPECT_EQ(held->getToolBars().size(), 1);
}

// The receiver starts with four empty maps, so nothing clashes. The libraries are called "L" and
// "M": different names do not prevent a merge, and the receiver keeps its own.
TEST(Library, MergeAddsMissingMapsWhole) {
    vn::Reference<Library> held = library("L", nullptr, nullptr, nullptr);
    vn::Reference<CursorLibrary> cursors = new CursorLibrary("cur", "imgs", {});
    vn::Reference<Library> other =
        library("M", imageLibrary("imgs", {{"a", "a.png"}}), imageSet("s", {}), toolBar("t", ""), cursors);
    held->merge(other);
    EXPECT_STREQ(held->getName().c_str(), "L");
    EXPECT_EQ(images(*held, "imgs"), "a=a.png ");
    // Equal pointers show that the cursor library was handed over, not copied.
    EXPECT_EQ(held->getCursorLibraries().find("cur")->second.get(), cursors.get());
    EXPECT_EQ(held->getImageSets().size(), 1);
    EXPECT_EQ(held->getToolBars().size(), 1);
    EXPECT_TRUE(allEmpty(*other));
}

// Here source and receiver are one object. Clearing the source must not empty the receiver, and
// appending the items to themselves would give "default:X default:X ".
TEST(Library, MergeIntoItselfOrWithSharedEntriesLosesNothing) {
    vn::Reference<ImageSet> set = imageSet("set", {{"default", "X"}});
    vn::Reference<ImageLibrary> shared = imageLibrary("", {{"a", "a.png"}});
    vn::Reference<Library> lib = library("L", shared, set, nullptr);
    lib->merge(lib);
    EXPECT_EQ(images(*lib, ""), "a=a.png ");
    EXPECT_EQ(items(*set), "default:X ");

    // A second library holding the very same entry objects: now each entry, not the library, meets
    // itself in the merge, and must again neither double nor lose its contents.
    vn::Reference<Library> sameEntries = library("L", shared, set, nullptr);
    lib->merge(sameEntries);
    EXPECT_EQ(images(*lib, ""), "a=a.png ");
    EXPECT_EQ(items(*set), "default:X ");
}

// Both sides have a cursor library "c", so the merge goes down to its cursors: the held "arrow"
// keeps held.png, "hand" is added, and the image library name stays "i" instead of "j".
TEST(Library, CursorLibrariesMergeCursorsByTheLeafRule) {
    auto cursor = [](const char* name, const char* image) {
        return vn::Reference<Cursor>(new Cursor("L", name, image, vnLinear::Point2(1, 2)));
    };
    vn::vector<vn::Reference<Cursor>> heldCursors, otherCursors;
    heldCursors.push_back(cursor("arrow", "held.png"));
    otherCursors.push_back(cursor("arrow", "other.png"));
    otherCursors.push_back(cursor("hand", "hand.png"));
    vn::Reference<Library> held =
        library("L", nullptr, nullptr, nullptr, new CursorLibrary("c", "i", heldCursors));
    vn::Reference<Library> other =
        library("L", nullptr, nullptr, nullptr, new CursorLibrary("c", "j", otherCursors));
    held->merge(other);
    const CursorLibrary& merged = *held->getCursorLibraries().find("c")->second;
    EXPECT_STREQ(merged.getImageLibraryName().c_str(), "i");
    ASSERT_EQ(merged.getCursors().size(), 2);
    EXPECT_STREQ(merged.getCursors().find("arrow")->second->getImageName().c_str(), "held.png");
    EXPECT_STREQ(merged.getCursors().find("hand")->second->getImageName().c_str(), "hand.png");
}

// Inside one constructor call the last entry of a name wins, the reverse of merge(), where the
// held one stays. The cursor is replaced as a whole: second.png comes with its own hot spot (3,
// 4).
TEST(Library, LaterOfTwoSameNamedEntriesWins) {
    vn::vector<vn::Reference<Cursor>> cursors;
    cursors.push_back(vn::Reference<Cursor>(new Cursor("L", "arrow", "first.png", vnLinear::Point2(0, 0))));
    cursors.push_back(vn::Reference<Cursor>(new Cursor("L", "arrow", "second.png", vnLinear::Point2(3, 4))));
    CursorLibrary library("c", "i", cursors);
    ASSERT_EQ(library.getCursors().size(), 1);
    const Cursor& kept = *library.getCursors().find("arrow")->second;
    EXPECT_STREQ(kept.getImageName().c_str(), "second.png");
    EXPECT_EQ(kept.getHotSpot(), vnLinear::Point2(3, 4));

    vn::Reference<ImageLibrary> images = imageLibrary("", {{"a", "first.png"}, {"a", "second.png"}});
    ASSERT_EQ(images->getImages().size(), 1);
    EXPECT_STREQ(images->getImages().find("a")->second->getFileName().c_str(), "second.png");
}
