/*
 * Exercises Loader: the folders it derives from an application folder, the resource scripts it
 * runs, and the image keys, cursors and images it gives out. The fixture sets up a temporary
 * application folder, an image service that counts its reads, a cache, and a context made from
 * loader and cache. Lookup tests first call load(), which writes a script and runs it; after that
 * the loader knows the library, and paths name it by their first part. Keys are compared by the
 * file path stored in them, so those checks need no image on disk.
 */
#include <gtest/gtest.h>

#include "Base/vnOSSystem.h"
#include "Resources/akRESLibrary.h"
#include "Resources/akRESLoader.h"
#include "ResourcesTestSupport.h"

namespace akRES {

// The folders that have no getter.
struct LoaderTestAccess {
    static vnString::IString MAT(const Loader& l) { return l.mMAT; }
    static vnString::IString Parts(const Loader& l) { return l.mParts; }
    static vnString::IString Stamps(const Loader& l) { return l.mStamps; }
    static vnString::IString Help(const Loader& l) { return l.mHelp; }
    static vnString::IString Tutorials(const Loader& l) { return l.mTutorials; }
};

}  // namespace akRES

namespace loader_test {
namespace {

using akRES::Loader;
using akRES::LoaderTestAccess;
using vnString::IString;

// The folders are derived from the given root alone: "/A" need not exist, and no image service is
// passed.
TEST(Loader, FoldersLieBelowTheApplicationFolder) {
    const Loader loader(nullptr, IString("/A"));
    struct Case {
        const char* name;
        IString path;
        const char* expected;
    };
    const Case cases[] = {
        {"UI", loader.getUIFolder(), "/A/Data/Resources/UI"},
        {"Tools", loader.getToolsFolder(), "/A/Data/Resources/Tools"},
        {"MNP", loader.getMNPFolder(), "/A/Data/Resources/MNP"},
        {"DMD", loader.getDMDFolder(), "/A/Data/Resources/DMD"},
        {"DMG", loader.getDMGFolder(), "/A/Data/Resources/DMG"},
        {"MAT", LoaderTestAccess::MAT(loader), "/A/Data/Resources/MAT"},
        {"HUD", loader.getHUDFolder(), "/A/Data/Resources/HUD"},
        {"Forms", loader.getFormsFolder(), "/A/Data/Resources/media/Library/Forms"},
        {"Parts", LoaderTestAccess::Parts(loader), "/A/Data/Resources/media/Library/Parts"},
        {"Stamps", LoaderTestAccess::Stamps(loader), "/A/Data/Resources/media/Library/Stamps"},
        {"Help", LoaderTestAccess::Help(loader), "/A/Data/Resources/media/Help"},
        {"Tutorials", LoaderTestAccess::Tutorials(loader), "/A/Data/Resources/media/Help/Tutorials"},
        {"Resources", loader.getResourcesFolder(), "/A/Data/Resources/Resources"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.path.asCString(), c.expected) << c.name;
}

TEST(Loader, DefaultApplicationFolderIsThatOfTheProgram) {
    const Loader loader(nullptr);
    EXPECT_TRUE(loader.getApplicationFolder() == vnOS::ApplicationInfo::instance().getApplicationDirectory());
    EXPECT_STREQ(akRES::makeFilename(IString("/A/B"), IString("c.lua")).path.asCString(), "/A/B/c.lua");
}

using akRES::ImageKey;
using restest::CountingImageService;
using restest::TempFolder;
using vnString::CString;

// A loader on a temporary application folder holding a test library "L" and
// a counting image service, with a cache.
class LoaderPaths : public testing::Test {
protected:
    // Members are built in the order of their declaration, not of this list: folder comes first
    // because cache and loader take its path, and both exist before context gets their addresses.
    // Keep that order when adding a field.
    LoaderPaths()
        : cache(IString(folder.path().c_str())),
          loader(&images, IString(folder.path().c_str())),
          context(&loader, &cache) {
        // The prelude holds only a comment, so functions the scripts call, such as
        // createResourceLibrary, do not come from it.
        folder.write("Data/Resources/Resources/Resources.lua", "-- an empty prelude\n");
    }

    // Overwrites the same script.lua each time, so a test can load several scripts in turn.
    // Standard error must stay empty, which makes a Lua error show up here with its message. The
    // result may still be null, so callers assert it.
    vn::Reference<akRES::Library> load(const std::string& script) {
        const std::string path = folder.write("script.lua", script);
        testing::internal::CaptureStderr();
        vn::Reference<akRES::Library> library =
            loader.loadResourceFile(vnOS::Filename(IString(path.c_str())));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "");
        return library;
    }

    // Takes the path out of the key's data without reading the image. A key that gives no such
    // data, for instance an empty one, yields "(none)".
    std::string keyPath(const ImageKey& key) {
        auto data = key.dynamicCast<vnKRCache::Key<akRES::FilenameImageKeyData>>().data();
        return data ? data->getPath().asCString() : "(none)";
    }

    // Destruction runs the other way round: context goes before the loader and cache it was given,
    // and the folder goes last.
    TempFolder folder;
    CountingImageService images;
    vnKRCache::Manager cache;
    Loader loader;
    restest::LoaderContext context;
};

// The tail of a Lua script: a test puts the assignment to LOCATION, and to LIB if wanted, in
// front. n() writes the library name into a table, 'L' when LIB is not set. 'Side' exists in both
// the unnamed image library and 'Plywood', with different files. The set 'button' has 'default'
// twice, a state whose image 'Plain' does not exist, and an item without an image name.
const char kLibrary[] = R"(
    local function n(t) t.ResourceLibrary = LIB or 'L' return t end
    createResourceLibrary(n {}, LOCATION,
        { createCursorLibrary(n { CursorLibrary = 'cursors' }, 'pics', {
            createCursor(n { Cursor = 'hand' }, 'handImage', {3, 5}) }) },
        { createImageLibrary(n {}, {
            createImage(n { Image = 'Side' }, 'side.png'),
            createImage(n { Image = 'Escape' }, '../outside.png'),
            createImage(n { Image = 'Absolute' }, '/etc/passwd') }),
          createImageLibrary(n { ImageLibrary = 'Plywood' }, {
            createImage(n { ImageLibrary = 'Plywood', Image = 'Side' }, 'ply.png') }),
          createImageLibrary(n { ImageLibrary = 'pics' }, {
            createImage(n { ImageLibrary = 'pics', Image = 'handImage' }, 'hand.png') }) },
        { createImageSet(n { ImageSet = 'button' }, {
            createImageItem(n { ImageItem = 'Side' }, 'default'),
            createImageItem(n { ImageItem = 'Plain' }, 'selected'),
            createImageItem(n { ImageItem = 'Other' }, 'default'),
            createImageItem(n {}, 'empty') }) },
        {})
)";

TEST_F(LoaderPaths, PathsNameImages) {
    ASSERT_TRUE(load(std::string("LOCATION = 'resource' ") + kLibrary));
    const std::string base = folder.path() + "/Data/Resources/L/";
    struct Case {
        const char* path;
        std::string file;  // empty: an empty key
    };
    // The rows from "L" on must give an empty key: too few or too many parts, unknown names, wrong
    // case, and the two images whose file, '../outside.png' or '/etc/passwd', lies outside the
    // library's folder.
    const Case cases[] = {
        {"L//Side", base + "side.png"},
        {"L/Side", base + "side.png"},
        {"/L/Side/", base + "side.png"},
        {"L/Plywood/Side", base + "ply.png"},
        {"L", ""},
        {"L/Plywood/Side/x", ""},
        {"M/Side", ""},
        {"L/Oak/Side", ""},
        {"L/Missing", ""},
        {"l/Side", ""},
        {"L/Escape", ""},
        {"L/Absolute", ""},
        {"L/../Side", ""},
    };
    for (const Case& c : cases) {
        ImageKey key = loader.getImageKey(c.path);
        if (c.file.empty())
            EXPECT_FALSE(key) << c.path;
        else
            EXPECT_EQ(keyPath(key), c.file) << c.path;
    }
    // Both spellings lead to the same shim object, not to two with equal paths.
    EXPECT_EQ(loader.getImageKey("L//Side").shim(), loader.getImageKey("/L/Side/").shim());
    EXPECT_EQ(images.reads, 0) << "keys read nothing until accessed";
}

// The lookup has two steps: the state picks an item, and the item's image name is then looked up
// in the unnamed image library. 'default' belongs to 'Side' and later to 'Other'; the first one
// counts, hence side.png.
TEST_F(LoaderPaths, ImageSetsTakeTheFirstItemOfAState) {
    ASSERT_TRUE(load(std::string("LOCATION = 'resource' ") + kLibrary));
    EXPECT_EQ(keyPath(loader.getImageSetKey("L/button", "default")),
              folder.path() + "/Data/Resources/L/side.png");
    EXPECT_FALSE(loader.getImageSetKey("L/button", "highlight"));
    EXPECT_FALSE(loader.getImageSetKey("L/button", "selected")) << "its image is not in the unnamed library";
    // This state does exist, but its item was made without an image name.
    EXPECT_FALSE(loader.getImageSetKey("L/button", "empty"));
    EXPECT_FALSE(loader.getImageSetKey("L/button/x", "default"));
    EXPECT_FALSE(loader.getImageSetKey("L/nothing", "default"));
}

// The location is matched with its case: 'Resource' is not 'resource', so like nil it sends the
// images to the service's library folder. The second script uses another library name, because
// under 'U' it would merge into the first and keep that one's location.
TEST_F(LoaderPaths, UserLibrariesReadFromTheServicesFolder) {
    ASSERT_TRUE(load(std::string("LIB = 'U' LOCATION = 'Resource' ") + kLibrary));
    EXPECT_EQ(keyPath(loader.getImageKey("U/Side")), images.libraryFolder + "/U/side.png");
    ASSERT_TRUE(load(std::string("LIB = 'N' LOCATION = nil ") + kLibrary));
    EXPECT_EQ(keyPath(loader.getImageKey("N/Side")), images.libraryFolder + "/N/side.png");
}

// A 'user' library reads its images from the service's folder, but its cursors from Data/Resources
// below the application folder.
TEST_F(LoaderPaths, CursorsComeFromTheBundle) {
    ASSERT_TRUE(load(std::string("LIB = 'U' LOCATION = 'user' ") + kLibrary));
    restest::writePngHeader(folder.file("Data/Resources/U/hand.png"), 16, 24);
    vn::Reference<vnImage::Image> image;
    // No cursor here has this hot spot, so an output left alone can be told from one that was
    // written.
    vnLinear::Point2 hotSpot(-1, -1);
    loader.getCursor("U/cursors", image, hotSpot);
    EXPECT_FALSE(image);
    EXPECT_EQ(hotSpot, vnLinear::Point2(-1, -1)) << "two parts leave both outputs";
    loader.getCursor("U/cursors/none", image, hotSpot);
    EXPECT_EQ(hotSpot, vnLinear::Point2(-1, -1));
    // The way to the file: cursor 'hand' names 'handImage', the cursor library names the image
    // library 'pics', and there 'handImage' stands for hand.png. The hot spot {3, 5} comes
    // straight from the script.
    loader.getCursor("U/cursors/hand", image, hotSpot);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 16);
    EXPECT_EQ(hotSpot, vnLinear::Point2(3, 5));
    EXPECT_EQ(images.lastPath, folder.path() + "/Data/Resources/U/hand.png");
}

// The loader holds one library per name. What load() returns is the second script's own library,
// already emptied by the merge, so the merged contents must be asked of the loader. 'New' is found
// in the bundle although its script said 'user', since the held location decides.
TEST_F(LoaderPaths, ASecondScriptOfALibraryMergesIntoTheFirst) {
    ASSERT_TRUE(load(std::string("LOCATION = 'resource' ") + kLibrary));
    vn::Reference<akRES::Library> second = load(R"(
        local function n(t) t.ResourceLibrary = 'L' return t end
        createResourceLibrary(n {}, 'user', {}, { createImageLibrary(n {}, {
            createImage(n { Image = 'Side' }, 'other-side.png'),
            createImage(n { Image = 'New' }, 'new.png') }) }, {}, {}))");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->getImageLibraries().empty() && second->getImageSets().empty());
    EXPECT_EQ(keyPath(loader.getImageKey("L/New")), folder.path() + "/Data/Resources/L/new.png");
    EXPECT_EQ(keyPath(loader.getImageKey("L/Side")), folder.path() + "/Data/Resources/L/side.png");
    EXPECT_EQ(loader.findLibrary("L")->getLocation(), akRES::Library::kBundle)
        << "the held library's location";
}

// The result of readImage() tells whether there was a file, not whether it could be decoded. A
// missing file gives false and leaves the output alone; a file that is no image gives true and
// sets the output to null.
TEST_F(LoaderPaths, ReadImageNeedsAServiceAndAFile) {
    restest::writePngHeader(folder.file("x.png"), 5, 6);
    vn::Reference<vnImage::Image> image = loader.loadImage(IString(folder.file("x.png").c_str()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getHeight(), 6);
    vn::Reference<vnImage::Image> kept = image;
    EXPECT_FALSE(loader.readImage(IString(folder.file("none.png").c_str()), image));
    EXPECT_EQ(image.get(), kept.get());
    folder.write("bad.png", "not an image");
    EXPECT_TRUE(loader.readImage(IString(folder.file("bad.png").c_str()), image));
    EXPECT_FALSE(image);
    Loader withoutService(nullptr, IString(folder.path().c_str()));
    EXPECT_FALSE(withoutService.loadImage(IString(folder.file("x.png").c_str())));
}

// A key belongs to one cache manager. Asking again under the same manager gives the same shim, but
// after a change of manager the remembered key must not be handed out.
TEST_F(LoaderPaths, RememberedKeysFollowTheCurrentCache) {
    ASSERT_TRUE(load(std::string("LOCATION = 'resource' ") + kLibrary));
    ImageKey first = loader.getImageKey("L/Side");
    EXPECT_EQ(loader.getImageKey("L/Side").shim(), first.shim());
    // The miss has to come before the load: were it remembered, 'New' would stay unfound after the
    // script below adds it.
    EXPECT_FALSE(loader.getImageKey("L/New"));
    ASSERT_TRUE(load(R"(createResourceLibrary({ResourceLibrary = 'L'}, 'resource', {},
        { createImageLibrary({}, { createImage({Image = 'New'}, 'new.png') }) }, {}, {}))"));
    EXPECT_TRUE(loader.getImageKey("L/New")) << "a miss is not remembered";
    {
        TempFolder other;
        vnKRCache::Manager second{IString(other.path().c_str())};
        // The lambda refers to a local manager, so the function is set back to the fixture's cache
        // before this block ends and destroys it.
        vnKRCache::Manager::setInstanceFunction([&second]() -> vnKRCache::Manager& { return second; });
        ImageKey again = loader.getImageKey("L/Side");
        ASSERT_TRUE(again);
        EXPECT_EQ(again.shim()->manager, &second);
        EXPECT_EQ(keyPath(again), folder.path() + "/Data/Resources/L/side.png");
        vnKRCache::Manager::setInstanceFunction([this]() -> vnKRCache::Manager& { return cache; });
    }
    // The key made for the second manager must not come back, as that manager is gone by now.
    EXPECT_EQ(loader.getImageKey("L/Side").shim()->manager, &cache);
}

}  // namespace
}  // namespace loader_test
