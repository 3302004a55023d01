#pragma once

// The resource loader: the one holder of the application bundle's resource
// folders and of the resource libraries read so far. The application
// publishes it in the call context under this type; the Lua reader finds the
// prelude through it.

#include <string>
#include <string_view>
#include <unordered_map>

#include "Base/vnFilename.h"
#include "Base/vnImage.h"
#include "Base/vnLinear.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Resources/akRESImageKeys.h"
#include "Resources/akRESLibrary.h"
#include "Support/akBroadcaster.h"

namespace akRES {

class ImageIO;

class Loader {
public:
    // The folders lie below the folder of the running executable.
    explicit Loader(ImageIO* imageService);
    // The folders lie below applicationFolder.
    Loader(ImageIO* imageService, const vnString::IString& applicationFolder);
    virtual ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    ImageIO* getImageService() const { return mImageService; }
    const vnString::IString& getApplicationFolder() const { return mApplicationFolder; }

    vnString::IString getUIFolder() const { return mUI; }
    vnString::IString getToolsFolder() const { return mTools; }
    vnString::IString getMNPFolder() const { return mMNP; }
    vnString::IString getDMDFolder() const { return mDMD; }
    vnString::IString getDMGFolder() const { return mDMG; }
    vnString::IString getHUDFolder() const { return mHUD; }
    vnString::IString getFormsFolder() const { return mForms; }
    // Holds the prelude of every resource and property-list script.
    vnString::IString getResourcesFolder() const { return mResources; }

    // Reads one resource script and merges its library into the libraries
    // held; returns the library the script produced (empty when none; its
    // maps are empty when it was merged into an earlier one).
    vn::Reference<Library> loadResourceFile(const vnOS::Filename& file);
    // Adds the library under its name, or merges it into the one held.
    void mergeLibrary(vn::Reference<Library> library);
    // Null when no library of that name is held.
    Library* findLibrary(const vnString::CString& name) const;

    // The key of the image a path names: "library/image" (the library's
    // unnamed image library) or "library/imageLibrary/image"; empty "/" parts
    // are dropped. Empty when any part is not found, or when a name would
    // lead out of the library's folder ("/", "..").
    ImageKey getImageKey(const vnString::CString& path, unsigned long expectedSize = 0);
    // The key of the image that the image set "library/set" shows in state:
    // the first item of that state. Empty when there is none.
    ImageKey getImageSetKey(const vnString::CString& setPath, const vnString::CString& state,
                            unsigned long expectedSize = 0);
    // Resolves "library/cursorLibrary/cursor" to the cursor's image (read
    // from the bundle folder, not cached) and hot spot; leaves both unchanged
    // when the path does not resolve.
    void getCursor(const vnString::CString& path, vn::Reference<vnImage::Image>& image,
                   vnLinear::Point2& hotSpot);

    // The image in the file, through the image service; empty without one,
    // without the file, or when it does not decode.
    vn::Reference<vnImage::Image> loadImage(const vnString::IString& path);
    // False, image unchanged, without image service or file; else true with
    // what the service read (possibly empty).
    bool readImage(const vnString::IString& path, vn::Reference<vnImage::Image>& image);

private:
    friend struct LoaderTestAccess;  // reads the folders that have no getter

    void buildFolders();
    // The folder of a library's image files; false for a name that is no
    // plain folder name.
    bool imageFolder(const Library& library, vnString::IString& folder) const;
    ImageKey fileKey(const Library& library, const vnString::CString& fileName, unsigned long expectedSize);
    ImageKey findImageKey(const vnString::CString& path, unsigned long expectedSize);

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    ImageIO* mImageService;  // not owned; may be null
    vnString::IString mApplicationFolder;
    vnString::IString mUI;
    vnString::IString mTools;
    vnString::IString mMNP;
    vnString::IString mDMD;
    vnString::IString mDMG;
    vnString::IString mMAT;
    vnString::IString mHUD;
    vnString::IString mForms;
    vnString::IString mParts;
    vnString::IString mStamps;
    vnString::IString mHelp;
    vnString::IString mTutorials;
    vnString::IString mResources;
    vn::map<vnString::CString, vn::Reference<Library>> mLibraries;
    // Keys already found, by path text. A path that resolved once resolves to
    // the same file for good (merges keep held entries), so only the cache
    // the key belongs to must still be the current one.
    std::unordered_map<std::string, ImageKey, TextHash, std::equal_to<>> mKeyMemo;
};

// Broadcast once the application has read its own scripts, so other modules
// read theirs through the loader.
class ReadResourceFilesMsg : public akSupport::Broadcaster::Message {
public:
    explicit ReadResourceFilesMsg(Loader* loader) : mLoader(loader) {}
    Loader* getLoader() const { return mLoader; }

private:
    Loader* mLoader;  // not owned
};

// Reads one resource script into the library it defines (the last one it
// creates); empty when it defines none.
vn::Reference<Library> readResourceLibrary(const vnOS::Filename& file);

// The file of that name inside the folder.
vnOS::Filename makeFilename(const vnString::IString& folder, const vnString::IString& name);

}  // namespace akRES
