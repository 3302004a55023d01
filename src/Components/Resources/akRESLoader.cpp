#include "Resources/akRESLoader.h"

#include "Base/vnOSSystem.h"
#include "Resources/akRESLibrary.h"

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

Filename makeFilename(const IString& folder, const IString& name) {
    return Filename(Filename::join(folder, name));
}

}  // namespace akRES
