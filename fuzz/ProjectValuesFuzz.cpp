// Projects read with their values perturbed: the slice parameters of a saved
// project set to numbers that are not finite, huge, tiny or negative, units
// that are none, frames of zero, NaN, parallel or huge axes, its model's
// transform and vertices to such numbers, the unit settings of its model,
// stock and kerf, its slice mode and distribution to any whole number, all
// together in one project, and written and read back through the document
// reader. Either the read fails with the reason noted for the door that
// opened it, or every value read lies within the core's limits and its
// sets, and the slicing of a box with them ends (refused by its estimate or
// sliced): never a crash, a leak or an endless loop.
// The input is a list of changes, each a field, a value's kind and eight
// bytes of a number.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMARunCheck.h"
#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/History/akHSTPackets.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "DocumentFuzzSupport.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "Fabrication/StageSupport.h"
#include "FuzzSupport.h"
#include "Geom/vnGeomTransform.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/ioContext.h"
#include "Render/vnImagePNG.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akLimits.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"

namespace {

using akDMD::FabSliceParams;

// The services, and a 2 x 3 x 4 box with its tree, made once.
struct Application : docfuzz::Services {
    std::string base = PROJECT_VALUES_BASE;
    vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(2, 3, 4);
    akDMA::ConvertedMesh converted = akDMA::convertWithTree(*box);

    Application() : Services("project-values-fuzz") {}
};

Application& application() {
    static Application* app = new Application;  // lives to the end: the hooks refer to it
    return *app;
}

FabSliceParams* sliceParams(akDMD::Document& document) {
    for (akDMD::Object* object : document.getObjects())
        if (auto* params = object->findAttribute<FabSliceParams>()) return params;
    return nullptr;
}

// A document read from path with its own manager, freed at the end.
struct Read {
    akTXN::Manager* manager = nullptr;
    akDMD::Document* document = nullptr;
    bool ok = false;
    explicit Read(const std::string& path) {
        akPF::Header header;
        ok = akDMD::readNewDocument(&manager, &document, header, vnString::IString(path.c_str()));
    }
    ~Read() {
        if (!ok) return;
        document->destroyDocument();
        manager->clear();
        delete manager;
    }
};

// The input, read a piece at a time; zeros past its end.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() { return size > 0 ? (--size, *data++) : 0; }
    double number() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        double raw;
        std::memcpy(&raw, &bits, sizeof raw);
        static const double kinds[] = {std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       1e308,
                                       -1e308,
                                       0,
                                       -0.0,
                                       1e-300,
                                       1,
                                       0.155,
                                       1000,
                                       1001,
                                       -1,
                                       2147483647.0};
        const std::uint8_t kind = byte();
        return kind < sizeof kinds / sizeof *kinds ? kinds[kind] : raw;
    }
};

// What the changes reach: the slice parameters, the model's transform and
// its mesh.
struct Target {
    FabSliceParams& p;
    akDMD::Transform* transform;
    akDMD::Mesh* mesh;
    akDMD::FabPipeline* pipeline;
};

// A whole number of the input: the number itself when it is one an int holds,
// else the choice byte less 128.
int wholeOf(double v, std::uint8_t choice) {
    return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0 ? int(v) : int(choice) - 128;
}

akDMD::FabPipeline* pipelineOf(akDMD::Document& document) {
    for (akDMD::Object* object : document.getObjects())
        if (auto* pipeline = object->findAttribute<akDMD::FabPipeline>()) return pipeline;
    return nullptr;
}

// The model's mesh attribute and its transform in document.
std::pair<akDMD::Mesh*, akDMD::Transform*> model(akDMD::Document& document) {
    for (akDMD::Object* object : document.getObjects())
        if (auto* mesh = object->findAttribute<akDMD::Mesh>(); mesh && mesh->numMeshes() > 0)
            return {mesh, object->findAttribute<akDMD::Transform>()};
    return {nullptr, nullptr};
}

// Applies one change the input names.
void change(Target& target, Input& in) {
    FabSliceParams& p = target.p;
    const std::uint8_t field = in.byte();
    // A choice among texts or modes is the number's first byte.
    const std::uint8_t choice = in.data ? (in.size > 0 ? *in.data : 0) : 0;
    const double v = in.number();
    vnLinear::AffineMatrix frame = p.sliceFrame.get();
    vnLinear::Vector normal = frame.getZAxis(), up = frame.getYAxis();
    vnLinear::Point centre = frame.getOrigin();
    akDMD::Value<double>* const lengths[] = {&p.kerf,        &p.sliceOffset, &p.sliceDepth,   &p.stockWidth,
                                             &p.stockHeight, &p.stockDepth,  &p.partDiameter, &p.minArea};
    constexpr int kLengths = sizeof lengths / sizeof *lengths;
    if (field < kLengths) {
        lengths[field]->setUnrecorded(v);
        return;
    }
    switch (field - kLengths) {
        case 0: {
            static const char* const units[] = {"in", "ft", "mm", "cm", "zz", ""};
            p.units.setUnrecorded(vnString::CString(units[choice % 6]));
            return;
        }
        case 1:
        case 2:
        case 3:
            (&normal.x)[field - kLengths - 1] = v;
            break;
        case 4:
        case 5:
        case 6:
            (&up.x)[field - kLengths - 4] = v;
            break;
        case 7:
        case 8:
        case 9:
            (&centre.x)[field - kLengths - 7] = v;
            break;
        case 10: {
            vn::vector<double> list = p.depths1.get();
            list.push_back(v);
            p.depths1.setUnrecorded(list);
            return;
        }
        case 11: {
            vn::vector<double> list = p.depths2.get();
            list.push_back(v);
            p.depths2.setUnrecorded(list);
            return;
        }
        case 12: {
            vn::vector<vnLinear::Point2> list = p.splinePoints.get();
            list.push_back(vnLinear::Point2(v, in.number()));
            p.splinePoints.setUnrecorded(list);
            return;
        }
        case 13:
            p.setMode(FabSliceParams::Mode(choice % 5));
            return;
        case 14:
            if (target.transform) {
                vnLinear::AffineMatrix place = target.transform->getMatrix();
                place.m[choice / 3 % 4][choice % 3] = v;
                target.transform->assignMatrix(place);
            }
            return;
        case 15:
            // In place: the document read is only written out again, and a
            // new mesh would need a transaction.
            if (target.mesh) {
                auto* mesh = const_cast<vnGeom::CompactMesh*>(target.mesh->getMesh(0));
                if (mesh->getNumVertices() > 0)
                    mesh->getVertices()[choice % (3 * mesh->getNumVertices())] = float(v);
            }
            return;
        case 16:
            p.setMode(FabSliceParams::Mode(wholeOf(v, choice)));
            return;
        case 17:
            p.setDistribution(FabSliceParams::Distribution(wholeOf(v, choice)));
            return;
        case 18:
            if (target.pipeline) {
                akDMD::Value<int>* const units[] = {&target.pipeline->getModelUnits(),
                                                    &target.pipeline->getStockUnits(),
                                                    &target.pipeline->getThirdUnits()};
                units[choice % 3]->setUnrecorded(wholeOf(v, choice));
            }
            return;
        default:
            return;
    }
    frame.setAxes(centre, vnLinear::cross(up, normal), up, normal);
    p.sliceFrame.setUnrecorded(frame);
}

// A box sliced with the parameters read, as the slicing stage does.
void slice(const FabSliceParams& params) {
    Application& app = application();
    if (!akDMA::runRefusal(*app.box, params, vnLinear::Vector()).empty()) return;
    try {
        const boost::shared_ptr<corvel::prop_manager> props = params.buildProps();
        corvel::slice_list_t slices =
            corvel::slicer::make_slices(*app.converted.second, *props, akDMA::slicingFrame(*props));
        corvel::part_list_t parts, biscuits;
        corvel::slicer::error_list_t errors;
        corvel::slicer::make_parts(*props, slices, biscuits, parts, errors, 0);
    } catch (const std::exception&) {
        // A refusal of the geometry is an answer.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Application& app = application();
    {
        Read base(app.base);
        VN_FUZZ_CHECK(base.ok);
        FabSliceParams* params = sliceParams(*base.document);
        VN_FUZZ_CHECK(params != nullptr);
        params->willModify();
        const auto [mesh, transform] = model(*base.document);
        Target target{*params, transform, mesh, pipelineOf(*base.document)};
        Input in{data, size};
        for (int n = 0; in.size > 0 && n < 16; ++n) change(target, in);
        akPF::Header header;
        VN_FUZZ_CHECK(akDMD::readDocumentHeader(header, vnString::IString(app.base.c_str())));
        VN_FUZZ_CHECK(akDMD::writeDocument(base.document, header, vnString::IString(app.path.c_str())));
    }
    (void)akSupport::takeRefusal();
    {
        Read again(app.path);
        const std::string refusal = akSupport::takeRefusal();
        // A project refused is refused by a named value.
        VN_FUZZ_CHECK(again.ok || !refusal.empty());
        if (again.ok) {
            VN_FUZZ_CHECK(refusal.empty());
            const FabSliceParams* params = sliceParams(*again.document);
            VN_FUZZ_CHECK(params != nullptr);
            VN_FUZZ_CHECK(params->limitsRefusal().empty());
            // Every value of a set is one of it.
            VN_FUZZ_CHECK(
                akSupport::checkChoice("mode", *akSupport::choicesOf("sliceMode"), params->getMode())
                    .empty());
            VN_FUZZ_CHECK(akSupport::checkChoice("distribution", *akSupport::choicesOf("sliceDistribution"),
                                                 params->getDistribution())
                              .empty());
            if (const akDMD::FabPipeline* pipeline = pipelineOf(*again.document))
                for (int unit : {pipeline->getModelUnits().get(), pipeline->getStockUnits().get(),
                                 pipeline->getThirdUnits().get()})
                    VN_FUZZ_CHECK(
                        akSupport::checkChoice("unit", akSupport::projectUnitCodes(), unit).empty());
            // The model read lies within its ranges, and its run is estimated
            // (refused or not) as the slicing stage estimates it.
            const auto [mesh, transform] = model(*again.document);
            if (mesh) {
                for (int i = 0; i < mesh->numMeshes(); ++i)
                    VN_FUZZ_CHECK(akDMD::vertexRefusal(*mesh->getMesh(i)).empty());
                vn::Reference<vnGeom::CompactMesh> placed(new vnGeom::CompactMesh);
                *placed = *mesh->getMesh(0);
                if (transform) {
                    VN_FUZZ_CHECK(akDMD::modelPlaceRefusal(transform->getMatrix()).empty());
                    vnGeom::meshTransform(*placed, vnLinear::AffineMatrixf(transform->getMatrix()));
                }
                (void)akDMA::runRefusal(*placed, *params, vnLinear::Vector());
            }
            const vnLinear::Vector normal = params->sliceFrame.get().getZAxis();
            VN_FUZZ_CHECK(std::fabs(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z - 1) <
                          1e-9);
            slice(*params);
        }
    }
    std::remove(app.path.c_str());
    return 0;
}
