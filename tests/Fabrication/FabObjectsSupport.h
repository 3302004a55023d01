#pragma once

// A populated document with the fabrication classes registered and a
// resource loader whose DMD folder holds the presets file the test writes.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Document/Fabrication/akDMAMaterialPresets.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "DocumentModel/CoreTestSupport.h"
#include "Resources/akRESLoader.h"

namespace fabobj_test {

// A folder of its own, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fab-objects-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        mPath = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// Presets as Lua text: {name, face colour, edge colour}.
struct PresetText {
    std::string name;
    std::string face;
    std::string edge;
};

inline std::string presetsText(const std::vector<PresetText>& presets) {
    std::string text = "plist(array(\n";
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const PresetText& p = presets[i];
        text += "dict(\"name\", \"" + p.name + "\", \"face\", dict(\"diffuse\", array(" + p.face +
                ")), \"edge\", dict(\"diffuse\", array(" + p.edge + ")))";
        text += i + 1 < presets.size() ? ",\n" : "\n";
    }
    return text + "))\n";
}

// A bundle folder with the prelude and a presets file, and its loader.
struct PresetFolder {
    TempFolder folder;
    akRES::Loader loader{nullptr, vnString::IString(folder.path().c_str())};

    explicit PresetFolder(const std::string& presets) {
        // The prelude every property-list script runs first.
        std::filesystem::create_directories(folder.path() + "/Data/Resources/Resources");
        std::ofstream(folder.path() + "/Data/Resources/Resources/Resources.lua") << "-- empty\n";
        if (!presets.empty()) writePresets(presets);
    }

    std::string presetsPath() const { return folder.path() + "/Data/Resources/DMD/FabMaterials.lua"; }

    // Writes the presets file anew (a new modification time).
    void writePresets(const std::string& text) {
        std::filesystem::create_directories(folder.path() + "/Data/Resources/DMD");
        const std::string temporary = presetsPath() + ".new";
        std::ofstream(temporary) << text;
        std::filesystem::rename(temporary, presetsPath());
    }
};

inline std::string twoPresets() {
    return presetsText(
        {{"Card", "0.5, 0.25, 0.125, 1", "0, 0, 0, 1"}, {"Wood", "1, 0.5, 0, 1", "0.25, 0, 0, 1"}});
}

// The services, the presets and the slice-set class, without a document.
struct PresetServices : PresetFolder {
    model_test::Services services;

    explicit PresetServices(const std::string& presets) : PresetFolder(presets) {
        services.base.info.add(&loader);
        services.registry.add(new akDMD::FabSlicesClass);
    }
    // The material name a new assembly gets.
    vnString::CString newAssemblyName() {
        akDMD::FabSlices* slices = akDMD::FabSlicesClass::createSlices();
        const vnString::CString name =
            slices->object()->findAttribute<akDMD::FabAssembly>()->getMaterialName();
        services.dispose(slices->object());
        return name;
    }
};

struct FabDocument : core_test::Core, PresetFolder {
    explicit FabDocument(const std::string& presets = twoPresets()) : PresetFolder(presets) {
        services.base.info.add(&loader);
        services.registry.add(new akDMD::FabPrepMeshClass);
        services.registry.add(new akDMD::FabSlicesClass);
        services.registry.add(new akDMD::FabPipelineClass);
    }

    // The attribute of a new object of the class, added to the document.
    template <class A>
    A* makeObject(A* (*create)()) {
        A* attribute = nullptr;
        step([&] { attribute = add(create()); });
        return attribute;
    }
};

}  // namespace fabobj_test
