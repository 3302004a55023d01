/*
 * Turns names from resource scripts into image cache keys, cursor images and folder paths. The
 * constructors fix the application folder and derive the other folders from it once. Libraries
 * then enter through loadResourceFile or mergeLibrary, and the lookups walk from library to image
 * library, image set or cursor library, ending in a file name. fileKey makes that file a cache
 * key, while getCursor reads the file directly through loadImage. Lookups only see libraries
 * merged before them, and a name that does not resolve gives an empty key or an early return.
 */
#include "Resources/akRESLoader.h"

#include <cstring>
#include <functional>

#include "Base/vnOSFile.h"
#include "Base/vnOSSystem.h"
#include "Resources/akRESLibrary.h"
#include "Support/akRESImageIO.h"

namespace akRES {

using vnOS::Filename;
using vnString::IString;

Loader::Loader(ImageIO* imageService)
    : mImageService(imageService),
      mApplicationFolder(vnOS::ApplicationInfo::instance().getApplicationDirectory()) {
    buildFolders();
}

Loader::Loader(ImageIO* imageService, const IString& applicationFolder)
    : mImageService(imageService), mApplicationFolder(applicationFolder) {
    buildFolders();
}

Loader::~Loader() = default;

// Only joins path texts; no folder is created or checked here. With the application folder /app,
// mForms lies at /app/Data/Resources/media/Library/Forms and mResources at
// /app/Data/Resources/Resources. mHelp must be set before mTutorials, which is built from it.
void Loader::buildFolders() {
    const IString data = Filename::join(mApplicationFolder, IString("Data/Resources"));
    mUI = Filename::join(data, IString("UI"));
    mTools = Filename::join(data, IString("Tools"));
    mMNP = Filename::join(data, IString("MNP"));
    mDMD = Filename::join(data, IString("DMD"));
    mDMG = Filename::join(data, IString("DMG"));
    mMAT = Filename::join(data, IString("MAT"));
    mHUD = Filename::join(data, IString("HUD"));
    const IString media = Filename::join(data, IString("media"));
    const IString library = Filename::join(media, IString("Library"));
    mForms = Filename::join(library, IString("Forms"));
    mParts = Filename::join(library, IString("Parts"));
    mStamps = Filename::join(library, IString("Stamps"));
    mHelp = Filename::join(media, IString("Help"));
    mTutorials = Filename::join(mHelp, IString("Tutorials"));
    mResources = Filename::join(data, IString("Resources"));
}

namespace {

vn::vector<vnString::CString> splitPath(const vnString::CString& path) {
    return vnString::splitWithChar(path, '/', true, false);
}

// Issue 65: names from scripts become parts of file paths; a name with "/"
// or ".." could reach outside the library's folder.
bool isPlainName(const vnString::CString& name) {
    // The test for ".." looks anywhere in the name, so "a..b" is refused too. An empty name
    // passes, which findImageKey needs for the unnamed image library.
    const char* text = name.c_str();
    return std::strchr(text, '/') == nullptr && std::strstr(text, "..") == nullptr;
}

// Returns a borrowed pointer that the map's reference keeps alive; null stands for a missing name,
// so lookups can be chained with a null test after each.
template <class Map>
auto* lookUp(const Map& map, const vnString::CString& name) {
    auto found = map.find(name);
    return found == map.end() ? nullptr : found->second.get();
}

}  // namespace

vn::Reference<Library> Loader::loadResourceFile(const Filename& file) {
    vn::Reference<Library> library = readResourceLibrary(file);
    // When the name was held already, the object returned is not the one in mLibraries;
    // findLibrary gives the merged one.
    if (library) mergeLibrary(library);
    return library;
}

void Loader::mergeLibrary(vn::Reference<Library> library) {
    if (!library) return;
    // The held object stays in the map and takes in the new entries, so pointers from findLibrary
    // remain valid across a merge.
    auto held = mLibraries.find(library->getName());
    if (held == mLibraries.end())
        mLibraries.insert(library->getName(), library);
    else
        held->second->merge(library);
}

Library* Loader::findLibrary(const vnString::CString& name) const { return lookUp(mLibraries, name); }

bool Loader::imageFolder(const Library& library, IString& folder) const {
    if (!isPlainName(library.getName())) return false;
    const IString name(library.getName());
    if (library.getLocation() == Library::kBundle) {
        folder = Filename::join(mApplicationFolder, IString("Data/Resources"), name);
        return true;
    }
    // A user library lies below the image service's library folder, so it has no folder without a
    // service. On false, folder is left as it was.
    if (!mImageService) return false;
    folder = Filename::join(mImageService->getLibraryFolder(), name);
    return true;
}

ImageKey Loader::fileKey(const Library& library, const vnString::CString& fileName,
                         unsigned long expectedSize) {
    IString folder;
    // imageFolder fills folder as part of this condition, so the join below runs only when both
    // names have passed.
    if (!isPlainName(fileName) || !imageFolder(library, folder)) return ImageKey();
    const IString path = Filename::join(folder, IString(fileName));
    try {
        return vnKRCache::Key<FilenameImageKeyData>::create(path, expectedSize);
    } catch (const std::bad_function_call&) {
        return ImageKey();  // no cache
    }
}

ImageKey Loader::getImageKey(const vnString::CString& path, unsigned long expectedSize) {
    vnKRCache::Manager* cache = nullptr;
    try {
        cache = &vnKRCache::Manager::instance();
    } catch (const std::bad_function_call&) {
        return ImageKey();  // no cache
    }
    const std::string_view text(path.c_str(), std::size_t(path.length()));
    auto memo = mKeyMemo.find(text);
    // A key made under an earlier cache manager is not returned; it is looked up afresh instead.
    if (memo != mKeyMemo.end() && memo->second.shim()->manager == cache) return memo->second;
    ImageKey key = findImageKey(path, expectedSize);
    // Failures are not kept, so a path can resolve once its library has been loaded. Assigning,
    // not just inserting, replaces a key left from an earlier manager.
    if (key) mKeyMemo.insert_or_assign(std::string(text), key);
    return key;
}

ImageKey Loader::findImageKey(const vnString::CString& path, unsigned long expectedSize) {
    const vn::vector<vnString::CString> parts = splitPath(path);
    if (parts.size() != 2 && parts.size() != 3) return ImageKey();
    const Library* library = findLibrary(parts[0]);
    if (!library) return ImageKey();
    // "Icons/save" looks for save in the unnamed image library of Icons; "Icons/Small/save" looks
    // in Small.
    const ImageLibrary* images =
        lookUp(library->getImageLibraries(), parts.size() == 3 ? parts[1] : vnString::CString());
    if (!images || !isPlainName(images->getName())) return ImageKey();
    const Image* image = lookUp(images->getImages(), parts[parts.size() - 1]);
    return image ? fileKey(*library, image->getFileName(), expectedSize) : ImageKey();
}

ImageKey Loader::getImageSetKey(const vnString::CString& setPath, const vnString::CString& state,
                                unsigned long expectedSize) {
    const vn::vector<vnString::CString> parts = splitPath(setPath);
    if (parts.size() != 2) return ImageKey();
    const Library* library = findLibrary(parts[0]);
    if (!library) return ImageKey();
    const ImageLibrary* images = lookUp(library->getImageLibraries(), vnString::CString());
    const ImageSet* set = lookUp(library->getImageSets(), parts[1]);
    if (!images || !set) return ImageKey();
    // The first item of the state decides: if its image is missing, later items of the same state
    // are not tried.
    for (const ImageItem& item : set->getItems()) {
        if (item.state != state) continue;
        if (item.imageName.isEmpty()) return ImageKey();
        const Image* image = lookUp(images->getImages(), item.imageName);
        return image ? fileKey(*library, image->getFileName(), expectedSize) : ImageKey();
    }
    return ImageKey();
}

void Loader::getCursor(const vnString::CString& path, vn::Reference<vnImage::Image>& image,
                       vnLinear::Point2& hotSpot) {
    const vn::vector<vnString::CString> parts = splitPath(path);
    if (parts.size() != 3) return;
    const Library* library = findLibrary(parts[0]);
    const CursorLibrary* cursors = library ? lookUp(library->getCursorLibraries(), parts[1]) : nullptr;
    const Cursor* cursor = cursors ? lookUp(cursors->getCursors(), parts[2]) : nullptr;
    if (!cursor) return;
    // The cursor library names the image library, and the cursor names the image within it; both
    // are sought in the same resource library.
    const ImageLibrary* images = lookUp(library->getImageLibraries(), cursors->getImageLibraryName());
    const Image* file = images ? lookUp(images->getImages(), cursor->getImageName()) : nullptr;
    if (!file || !isPlainName(library->getName()) || !isPlainName(file->getFileName())) return;
    // Cursor images always come from the bundle, whatever the library's location.
    const IString folder =
        Filename::join(mApplicationFolder, IString("Data/Resources"), IString(library->getName()));
    // Both outputs are set only after every lookup has succeeded. If the file is then missing or
    // unreadable, image becomes empty while hotSpot is still set.
    image = loadImage(Filename::join(folder, IString(file->getFileName())));
    hotSpot = cursor->getHotSpot();
}

bool Loader::readImage(const IString& path, vn::Reference<vnImage::Image>& image) {
    if (!mImageService) return false;
    if (!vnOS::File::exists(Filename(path))) return false;
    // The result is true even if the service returns an empty image, so callers can tell a missing
    // file from one that gave no image.
    image = mImageService->readImage(path);
    return true;
}

vn::Reference<vnImage::Image> Loader::loadImage(const IString& path) {
    vn::Reference<vnImage::Image> image;
    readImage(path, image);
    return image;
}

Filename makeFilename(const IString& folder, const IString& name) {
    return Filename(Filename::join(folder, name));
}

}  // namespace akRES
