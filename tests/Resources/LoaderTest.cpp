#include <gtest/gtest.h>

#include "Base/vnOSSystem.h"
#include "Resources/akRESLoader.h"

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

using akRES::Loader;
using akRES::LoaderTestAccess;
using vnString::IString;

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
