#pragma once

// The resource loader: the one holder of the application bundle's resource
// folders and of the resource libraries read so far. The application
// publishes it in the call context under this type; the Lua reader finds the
// prelude through it.

#include "Base/vnFilename.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akRES {

class ImageIO;
class Library;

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

private:
    friend struct LoaderTestAccess;  // reads the folders that have no getter

    void buildFolders();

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
};

// The file of that name inside the folder.
vnOS::Filename makeFilename(const vnString::IString& folder, const vnString::IString& name);

}  // namespace akRES
