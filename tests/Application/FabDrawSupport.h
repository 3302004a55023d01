#pragma once

// The world of the fabrication-draw tests: a document with the fabrication
// classes, a bundle folder holding the colour script "Fab.lua" and the
// material presets the test writes, a draw system without GL, the document
// draw with the fabrication factories registered, the selection and
// candidate sets; and a slice set of slices and part tessellations made by
// hand, linked to a pipeline object's slice parameters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Application/ANM/akANMManager.h"
#include "Application/DMG/akDMGCandidateSet.h"
#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGFabDraws.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabPartTessellation.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "Fabrication/FabObjectsSupport.h"
#include "Fabrication/FabTestSupport.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRRenderTarget.h"

namespace fabdraw_test {

// "Fab.lua" text: one array per key, in the order given.
inline std::string colorScript(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "plist(dict(\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text +=
            "\"" + entries[i].first + "\", " + entries[i].second + (i + 1 < entries.size() ? ",\n" : "\n");
    return text + "))\n";
}

// Colour i of the fixture: no two alike, each component exact in float.
inline vnUtil::Color fixtureColor(int i) {
    return vnUtil::Color{float(i + 1) / 64, float(i + 2) / 128, float(i + 3) / 256, 1.0f - float(i) / 32};
}

inline std::string arrayText(const vnUtil::Color& c) {
    return "array(" + fab_test::number(c.red) + ", " + fab_test::number(c.green) + ", " +
           fab_test::number(c.blue) + ", " + fab_test::number(c.alpha) + ")";
}

// All fifteen keys, key i (the prepared mesh's last) in fixtureColor(i).
inline std::string allColors() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < akDMG::FabColorTable::SliceColorCount; ++i)
        entries.push_back({akDMG::FabColorTable::key(i), arrayText(fixtureColor(i))});
    entries.push_back({akDMG::FabColorTable::prepMeshKey(), arrayText(fixtureColor(14))});
    return colorScript(entries);
}

inline bool sameColor(const vnUtil::Color& a, const vnUtil::Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

inline bool sameColor(const float a[4], const vnUtil::Color& b) {
    return sameColor(vnUtil::Color{a[0], a[1], a[2], a[3]}, b);
}

// Puts every entry of the process's table to one colour.
inline void paintTable(const vnUtil::Color& c) {
    for (vnUtil::Color& entry : akDMG::fabColorTable().slice) entry = c;
    akDMG::fabColorTable().prepMesh = c;
}

// A fabrication error of the test's own.
class TestError : public corvel::error_t {
public:
    std::string message() const override { return "test error"; }
};

struct FabWorld : fabobj_test::FabDocument {
    akGR::DeviceContext deviceContext{nullptr};
    akGR::DrawSystem drawSystem{&deviceContext};
    akDMG::DocumentDraw* registry = nullptr;
    std::unique_ptr<akDMG::SelectionSet> selection;
    std::unique_ptr<akDMG::CandidateSet> candidates;
    vnRTB::Client client;

    explicit FabWorld(const std::string& colors = allColors(),
                      const std::string& presets = fabobj_test::twoPresets())
        : FabDocument(presets) {
        writeColors(colors);
        services.base.info.add(&drawSystem);
        registry = new akDMG::DocumentDraw(document);
        services.base.info.add(registry);
        akDMG::RegisterObjectDrawMsg message(registry);
        akDMG::onRegisterFabObjectDraws(message);
        selection = std::make_unique<akDMG::SelectionSet>();
        candidates = std::make_unique<akDMG::CandidateSet>();
        services.base.info.add(selection.get());
        services.base.info.add(candidates.get());
        for (akDMG::SelectionSet* set :
             {selection.get(), static_cast<akDMG::SelectionSet*>(candidates.get())})
            registry->followSelectionSet(*set, client);
    }
    ~FabWorld() {
        client.disconnectAll();
        if (registry) registry->destroy();
    }

    std::string dmgFolder() const { return folder.path() + "/Data/Resources/DMG"; }
    void writeColors(const std::string& text) {
        std::filesystem::create_directories(dmgFolder());
        std::ofstream(dmgFolder() + "/Fab.lua") << text;
    }

    std::vector<akGR::DrawItem*> items(akDMD::Object* object) const {
        akDMG::ObjectDraw* draw = registry->getObjectDraw(object);
        if (!draw || !draw->getDrawData()) return {};
        vn::vector<akGR::DrawItem*> all = draw->getDrawData()->getItems();
        return std::vector<akGR::DrawItem*>(all.begin(), all.end());
    }
};

inline vnGeom::CompactMesh* meshOf(const akGR::DrawItem* item) {
    auto* geometry = dynamic_cast<const akGR::CompactMeshGeometry*>(item->geometry.get());
    return geometry ? geometry->mesh.get() : nullptr;
}

// The display meshes of one part: a face, an outline and two side walls.
struct PartMeshes {
    vn::Reference<vnGeom::CompactMesh> face = core_test::triangles(1);
    vn::Reference<vnGeom::CompactMesh> outline = core_test::triangles(1);
    vn::Reference<vnGeom::CompactMesh> sides[2] = {core_test::triangles(2), core_test::triangles(2)};

    vn::Reference<akDMD::FabPartTessellation> tessellation() const {
        akDMD::FabPartTessellation::MeshList faces, outlines, walls;
        faces.push_back(face);
        outlines.push_back(outline);
        walls.push_back(sides[0]);
        walls.push_back(sides[1]);
        return akDMD::FabPartTessellation::create(faces, outlines, walls);
    }
};

// A slice-set object in the document, linked to the slice parameters of a
// pipeline object, with the stock depth and mode given.
struct SliceSet {
    akDMD::FabSlices* slices = nullptr;
    akDMD::FabSliceParams* params = nullptr;
    akDMD::Object* object = nullptr;

    SliceSet(FabWorld& w, double stockDepth, akDMD::FabSliceParams::Mode mode) {
        w.step([&] {
            akDMD::FabPipeline* pipeline = w.add(akDMD::FabPipelineClass::createPipeline());
            params = pipeline->object()->findAttribute<akDMD::FabSliceParams>();
            akDMD::TypedMod<akDMD::FabSliceParams> p(params);
            params->setMode(mode);
            params->stockDepth.assign(stockDepth, &p);
            p.commit();
            slices = w.add(akDMD::FabSlicesClass::createSlices());
            object = slices->object();
            akDMD::TypedMod<akDMD::FabSlices> m(slices);
            slices->setSliceParams(params);
            m.commit();
        });
    }

    // Cuts the slices, with one tessellation list per slice (null entries
    // allowed), grouped by components (parts of the first group form the
    // largest group); one committed step.
    void cut(FabWorld& w, std::vector<boost::shared_ptr<corvel::slice_t>> cutSlices,
             std::vector<akDMD::FabSlices::TessellationList> lists,
             std::vector<std::vector<boost::shared_ptr<corvel::part_t>>> components = {}) {
        w.step([&] {
            akDMD::TypedMod<akDMD::FabSlices> m(slices);
            fab_test::resetWith(*slices, cutSlices);
            for (std::size_t i = 0; i < lists.size(); ++i) slices->setPartTessellations(int(i), lists[i]);
            akDMD::FabSlices::ErrorList errors;
            if (!components.empty()) {
                auto* error = new corvel::slicer::multiple_components_error_t;
                error->components = components;
                errors.push_back(boost::shared_ptr<corvel::error_t>(error));
            }
            slices->setComponents(errors);
            m.commit();
        });
    }
};

inline corvel::mat_t<3> identityFrame() { return fab_test::slicerFrame(vnLinear::AffineMatrix::Identity); }

// A slice of the given family label whose frame, depth and part count are given.
inline boost::shared_ptr<corvel::slice_t> labelledSlice(const char* label, const corvel::mat_t<3>& frame,
                                                        double depth, int parts) {
    boost::shared_ptr<corvel::slice_t> s = fab_test::slice(frame, depth, parts);
    s->label = label;
    return s;
}

inline akDMD::FabSlices::TessellationList tessellationList(
    std::initializer_list<vn::Reference<akDMD::FabPartTessellation>> entries) {
    akDMD::FabSlices::TessellationList list;
    for (const auto& t : entries) list.push_back(t);
    return list;
}

// A slice-set object cut into the given slices, one part each drawn from its
// own meshes, with an animation clock on the test's time.
struct AnimatedSliceWorld : FabWorld {
    app_test::FakeClock clock{0.0};
    app_test::Timers timers;
    std::unique_ptr<akANM::Manager> animation;
    SliceSet set;
    akDMD::FabAssembly* assembly = nullptr;
    std::vector<boost::shared_ptr<corvel::slice_t>> slices;
    std::vector<std::unique_ptr<PartMeshes>> meshes;

    AnimatedSliceWorld(const std::string& presets, akDMD::FabSliceParams::Mode mode,
                       std::vector<boost::shared_ptr<corvel::slice_t>> cut)
        : FabWorld(allColors(), presets), set(*this, 0.5, mode), slices(cut) {
        services.base.info.add<akEV::Timers>(&timers);
        animation = std::make_unique<akANM::Manager>();
        services.base.info.add(animation.get());
        assembly = set.object->findAttribute<akDMD::FabAssembly>();
        std::vector<akDMD::FabSlices::TessellationList> lists;
        for (std::size_t i = 0; i < slices.size(); ++i) {
            meshes.push_back(std::make_unique<PartMeshes>());
            lists.push_back(tessellationList({meshes.back()->tessellation()}));
        }
        set.cut(*this, slices, lists);
    }
    ~AnimatedSliceWorld() {
        // The draws go while the clock they watch is there.
        registry->destroy();
        registry = nullptr;
    }

    // A frame at seconds: the clock sampled as an operation begins, then the
    // animations asked to move, then the registry's update.
    void at(double seconds) {
        clock.set(seconds);
        animation->preUpdate();
        animation->preExecute();
        registry->update();
    }
};

inline ::testing::AssertionResult matricesNear(const vnLinear::AffineMatrix& a,
                                               const vnLinear::AffineMatrix& b, double tolerance = 1e-12) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::abs(a.m[i][j] - b.m[i][j]) > tolerance)
                return ::testing::AssertionFailure()
                       << "element [" << i << "][" << j << "]: " << a.m[i][j] << " vs " << b.m[i][j];
    return ::testing::AssertionSuccess();
}

// The matrix whose rows are the axes x, y, z and the origin o.
inline vnLinear::AffineMatrix rows(const vnLinear::Vector& x, const vnLinear::Vector& y,
                                   const vnLinear::Vector& z, const vnLinear::Point& o) {
    vnLinear::AffineMatrix m;
    m.setAxes(o, x, y, z);
    return m;
}

}  // namespace fabdraw_test
