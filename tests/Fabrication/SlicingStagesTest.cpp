#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Base/vnRTB.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMAPartTessellator.h"
#include "Document/Fabrication/akDMARunCheck.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabPartTessellation.h"
#include "Document/Model/akDMDTransform.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-defaults.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "FabObjectsSupport.h"
#include "FabTestSupport.h"
#include "StageSupport.h"
#include "Support/TraceCapture.h"
#include "support/shapes.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count (its header comes with clang only).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace fabobj_test;
using akDMA::FabPipeline;
using akDMD::FabSliceParams;
using stage_test::errorTexts;

namespace {

enum { kPrepare, kSlice, kLayout, kAssembly };

// A document with the four fabrication objects and the real stages, each
// wrapped to count its runs. Auto-run stays off until start.
struct StageRun : FabDocument {
    akDMD::Mesh* input = nullptr;
    akDMD::Mesh* prepared = nullptr;
    akDMD::FabSlices* set = nullptr;
    akDMD::FabPipeline* attribute = nullptr;
    FabPipeline* controller = nullptr;
    FabSliceParams* params = nullptr;
    int runs[4] = {};

    StageRun() {
        input = meshObject({});
        prepared = makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
        set = makeObject(&akDMD::FabSlicesClass::createSlices);
        attribute = makeObject(&akDMD::FabPipelineClass::createPipeline);
        step([&] {
            akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
            attribute->setInputMeshAttribute(input);
            attribute->setPreparedMeshAttribute(prepared);
            attribute->setSlicesAttribute(set);
            m.commit();
            controller = FabPipeline::getOrCreate(attribute);
            params = controller->getSliceParams();
            akDMD::TypedMod<akDMD::FabSlices> link(set);
            set->setSliceParams(params);
            link.commit();
        });
        akDMA::PipelineStages& stages = akDMA::pipelineStages();
        akDMA::installStages(stages);
        stages.prepareMesh = counted(kPrepare, stages.prepareMesh);
        stages.updateSlices = counted(kSlice, stages.updateSlices);
        stages.updateLayout = counted(kLayout, stages.updateLayout);
        stages.buildAssembly = counted(kAssembly, stages.buildAssembly);
    }
    ~StageRun() { akDMA::pipelineStages() = akDMA::PipelineStages(); }

    std::function<void(FabPipeline&)> counted(int stage, std::function<void(FabPipeline&)> body) {
        return [this, stage, body](FabPipeline& p) {
            ++runs[stage];
            if (body) body(p);
        };
    }

    void setModel(vn::Reference<vnGeom::CompactMesh> mesh,
                  const vnLinear::AffineMatrix& matrix = vnLinear::AffineMatrix::Identity) {
        step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(input);
            input->addMesh(mesh);
            m.commit();
            auto* transform = input->object()->findAttribute<akDMD::Transform>();
            akDMD::TypedMod<akDMD::Transform> t(transform);
            transform->setMatrix(matrix);
            t.commit();
        });
    }
    template <class F>
    void changeParams(F body) {
        step([&] {
            akDMD::TypedMod<FabSliceParams> m(params);
            body(m);
            m.commit();
        });
    }
    void setMode(FabSliceParams::Mode mode) {
        changeParams([&](akDMD::Modification&) { params->setMode(mode); });
    }
    // Auto-run on with assembly ordering enabled: the whole chain runs.
    void start() {
        step([&] {
            controller->enableStages(FabPipeline::Assembly);
            controller->setAutoRun(true);
        });
    }
    // n slices on the longer axis: the interlocked modes start without positions.
    void distribute(int n) {
        step([&] { akDMA::distributeSlicesProportionally(controller, n); });
    }
    void addError(const char* text) {
        step([&] {
            akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
            attribute->appendErrors({boost::shared_ptr<corvel::error_t>(
                new corvel::exceptional_error_t("stale", std::runtime_error(text)))});
            m.commit();
        });
    }
    akDMD::FabLayout* layout() const { return controller->getLayout(); }
    akDMD::FabAssembly* assembly() const { return controller->getAssembly(); }
};

// What the slicer makes of the prepared mesh when called directly.
struct Direct {
    corvel::slice_list_t slices;
    stage_test::PartList parts, biscuits;
    corvel::slicer::error_list_t errors;

    explicit Direct(const StageRun& run) {
        const boost::shared_ptr<corvel::prop_manager> props = run.params->buildProps();
        const corvel::abb_tree_t<3, 2> tree(
            corvel::mesh_triangles(*akDMA::toOpenMesh(run.prepared->getMesh(0))));
        slices =
            corvel::slicer::make_slices(tree, *props, fab_test::slicerFrame(run.params->sliceFrame.get()));
        corvel::slicer::make_parts(*props, slices, biscuits, parts, errors, 0);
    }
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The slicing builds the display meshes again (the default) at the end of
// the scope.
struct MeshesBuiltBySlicingAfter {
    ~MeshesBuiltBySlicingAfter() { akDMA::setSlicingBuildsDisplayMeshes(true); }
};

// Debug channel 0 on for the scope, printing into a capture.
struct Traced {
    TraceCapture capture;
    Traced() { akSupport::debugChannels().channel(0)->enable(true); }
    ~Traced() { akSupport::debugChannels().channel(0)->enable(false); }
};

}  // namespace

TEST(SlicingStage, MakesThePartsTheSlicerMakesWhenCalledDirectly) {
    // A small sphere keeps the case quick; the benchmark runs one of about
    // 100k triangles.
    const vn::Reference<vnGeom::CompactMesh> sphere = stage_test::sphereMesh(2, 16);
    ASSERT_TRUE(sphere);
    vnLinear::AffineMatrix placement(1.25);
    placement.m[3][0] = 0.3;
    placement.m[3][1] = -0.2;
    placement.m[3][2] = 0.1;
    for (FabSliceParams::Mode mode :
         {FabSliceParams::Stacked, FabSliceParams::Interlocked, FabSliceParams::Radial}) {
        SCOPED_TRACE(int(mode));
        StageRun run;
        run.setMode(mode);
        run.setModel(sphere, placement);
        run.start();
        if (mode != FabSliceParams::Stacked) run.distribute(6);

        // Shrink-wrap is off: the prepared mesh is the input placed, vertex by vertex.
        const vnGeom::CompactMesh* out = run.prepared->getMesh(0);
        ASSERT_EQ(out->getNumVertices(), sphere->getNumVertices());
        for (int i = 0; i < out->getNumVertices(); ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out->getVertices()[3 * i + c],
                            1.25 * sphere->getVertices()[3 * i + c] + placement.m[3][c], 1e-5)
                    << i << ' ' << c;

        const Direct direct(run);
        ASSERT_GT(direct.parts.size(), 0u);
        EXPECT_EQ(run.set->numSlices(), int(direct.slices.size()));
        EXPECT_EQ(run.set->getParts().size(), direct.parts.size());
        const double area = stage_test::totalArea(direct.parts);
        EXPECT_NEAR(stage_test::totalArea(run.set->getParts()), area, 1e-9 * area);
        EXPECT_EQ(errorTexts(*run.attribute), std::vector<std::string>());
        EXPECT_EQ(stage_test::placedOnce(*run.set, *run.layout()), "");
        EXPECT_EQ(stage_test::assembledOnce(*run.set, *run.assembly()), "");
        EXPECT_EQ(run.controller->getDirtyStages(), 0);
    }
}

// The parts' display meshes are built where a host draws them (the default)
// and not where it turns them off: their memory grew with every outline
// point of a run that shows none. The parts, and their grouping into pieces
// that hold together, are the same either way.
TEST(SlicingStage, BuildsTheDisplayMeshesOnlyWhereAHostDrawsThem) {
    const MeshesBuiltBySlicingAfter restore;
    const vn::Reference<vnGeom::CompactMesh> sphere = stage_test::sphereMesh(2, 16);
    ASSERT_TRUE(sphere);
    std::size_t parts[2] = {};
    for (const bool built : {true, false}) {
        SCOPED_TRACE(built);
        akDMA::setSlicingBuildsDisplayMeshes(built);
        StageRun run;
        run.setMode(FabSliceParams::Stacked);
        run.setModel(sphere);
        run.start();
        ASSERT_GT(run.set->numSlices(), 1);
        int meshes = 0;
        for (int i = 0; i < run.set->numSlices(); ++i) {
            const akDMD::FabSlices::TessellationList& list = run.set->partTessellations(i);
            EXPECT_EQ(std::size_t(list.size()), built ? run.set->getSlice(i)->parts.size() : 0u) << i;
            meshes += list.size();
        }
        EXPECT_EQ(meshes > 0, built);
        parts[built] = run.set->getParts().size();
        EXPECT_EQ(run.set->componentCount(), 0);
        EXPECT_EQ(errorTexts(*run.attribute), std::vector<std::string>());
    }
    EXPECT_EQ(parts[0], parts[1]);
}

namespace {

// Every display mesh of the set in order, as numbers: its positions,
// normals, triangles and line strips, with each part's group.
std::vector<std::vector<double>> displayMeshes(akDMD::FabSlices& set) {
    std::vector<std::vector<double>> out;
    for (int i = 0; i < set.numSlices(); ++i)
        for (const vn::Reference<akDMD::FabPartTessellation>& part : set.partTessellations(i)) {
            out.push_back({double(part->getGroup())});
            for (const auto* list : {&part->getFaces(), &part->getOutlines(), &part->getSides()})
                for (const vn::Reference<vnGeom::CompactMesh>& mesh : *list) {
                    std::vector<double>& numbers = out.emplace_back();
                    const int n = mesh->getNumVertices();
                    numbers.assign(mesh->getVertices(), mesh->getVertices() + 3 * n);
                    if (mesh->getNormals())
                        numbers.insert(numbers.end(), mesh->getNormals(), mesh->getNormals() + 3 * n);
                    numbers.insert(numbers.end(), mesh->getTriangleIndices(),
                                   mesh->getTriangleIndices() + 3 * mesh->getNumTriangles());
                    numbers.insert(numbers.end(), mesh->getLineStripIndices(),
                                   mesh->getLineStripIndices() + mesh->getNumLineStripIndices());
                }
        }
    return out;
}

}  // namespace

// A host that needs the display meshes only after the plans are written
// (plans, for the saved project's picture) builds them then: the same
// meshes, groups and box the slicing would have built, while the layout
// and the assembly made from the parts stay as they were (building them as
// a change of the slice set laid the run out and ordered it again).
TEST(SlicingStage, DisplayMeshesBuiltAfterTheLayoutAreTheSlicingsOwnAndLeaveItBe) {
    const MeshesBuiltBySlicingAfter restore;
    const vn::Reference<vnGeom::CompactMesh> sphere = stage_test::sphereMesh(2, 16);
    ASSERT_TRUE(sphere);
    for (FabSliceParams::Mode mode : {FabSliceParams::Stacked, FabSliceParams::Interlocked}) {
        SCOPED_TRACE(int(mode));
        std::vector<std::vector<double>> meshes[2];
        vnLinear::Box3 boxes[2];
        for (const bool atSlicing : {true, false}) {
            SCOPED_TRACE(atSlicing);
            akDMA::setSlicingBuildsDisplayMeshes(atSlicing);
            StageRun run;
            run.setMode(mode);
            run.setModel(sphere);
            run.start();
            if (mode != FabSliceParams::Stacked) run.distribute(6);
            ASSERT_GT(run.set->numSlices(), 1);
            const auto* box = run.set->object()->findAttribute<akDMD::FabSlicesBBox>();
            ASSERT_NE(box, nullptr);
            if (!atSlicing) {
                EXPECT_TRUE(box->computeBox().isUnset());
                const int laidOut = run.runs[kLayout], assembled = run.runs[kAssembly];
                const akDMD::FabLayout* layout = run.layout();
                const int sheets = layout->numSheets();
                run.step([&] { akDMA::buildDisplayMeshes(run.controller); });
                EXPECT_EQ(run.runs[kLayout], laidOut);
                EXPECT_EQ(run.runs[kAssembly], assembled);
                EXPECT_EQ(run.controller->getDirtyStages(), 0);
                EXPECT_EQ(run.layout(), layout);
                EXPECT_EQ(run.layout()->numSheets(), sheets);
                EXPECT_EQ(stage_test::placedOnce(*run.set, *run.layout()), "");
                EXPECT_EQ(stage_test::assembledOnce(*run.set, *run.assembly()), "");
            }
            meshes[atSlicing] = displayMeshes(*run.set);
            boxes[atSlicing] = box->computeBox();
        }
        ASSERT_FALSE(meshes[1].empty());
        EXPECT_TRUE(meshes[0] == meshes[1]);
        EXPECT_FALSE(boxes[1].isUnset());
        for (const auto& [a, b] :
             {std::pair{boxes[0].min, boxes[1].min}, std::pair{boxes[0].max, boxes[1].max}}) {
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.z, b.z);
        }
    }
}

// Issue 192: the run's estimate counted its own slices: the radial and
// spline families without positions at sliceDepth while the slicer cut them
// every 0.15, the radial fan as crossing every layer although its hub cuts it
// away, and parts split to fit the stock at about a third. The plan counts
// the slices the slicer makes, mode by mode, and the count of the sections
// as cut the parts and pieces the splitter makes of them.
TEST(SlicingStage, TheRunPlanCountsTheSlicesAndPartsTheSlicerMakes) {
    const struct {
        const char* name;
        FabSliceParams::Mode mode;
        float size[3];
        double stock, spacing;
        int angles;        // radial: evenly spread angles of the second family
        double second;     // the second family's slices (-1: as many as the slicer cut)
        bool exactSecond;  // the spline family is counted at most a path's stretches over
    } cases[] = {
        {"stacked", FabSliceParams::Stacked, {4, 3, 2}, 16, 0.155, 0, 0, true},
        {"stacked, split to fit the stock", FabSliceParams::Stacked, {10, 10, 1}, 3, 0.155, 0, 0, true},
        {"interlocked at the spacing", FabSliceParams::Interlocked, {4, 3, 2}, 16, 0.5, 0, -1, true},
        {"radial layers at the spacing", FabSliceParams::Radial, {4, 4, 2}, 16, 0.5, 6, 6, true},
        {"radial fan inside its hub", FabSliceParams::Radial, {2, 2, 2}, 16, 0.5, 400, 0, true},
        {"spline at the spacing", FabSliceParams::Spline, {4, 3, 2}, 16, 0.5, 0, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageRun run;
        run.setMode(c.mode);
        run.setModel(stage_test::boxMesh(c.size[0], c.size[1], c.size[2]));
        run.start();
        if (c.mode == FabSliceParams::Spline) run.step([&] { akDMA::refreshSplinePoints(run.controller); });
        run.changeParams([&](akDMD::Modification& m) {
            run.params->stockWidth.assign(c.stock, &m);
            run.params->stockHeight.assign(c.stock, &m);
            run.params->sliceDepth.assign(c.spacing, &m);
            run.params->depths1.assign(vn::vector<double>(), &m);
            vn::vector<double> angles;
            for (int i = 0; i < c.angles; ++i) angles.push_back(2 * M_PI * i / c.angles);
            run.params->depths2.assign(angles, &m);
        });
        ASSERT_FALSE(akDMA::runRefused(*run.attribute));
        int first = 0, second = 0;
        for (int i = 0; i < run.set->numSlices(); ++i)
            ++(run.set->getSlice(i)->label == "Y" ? second : first);
        const akDMA::RunPlan plan =
            akDMA::planRun(*run.prepared->getMesh(0), *run.params, vnLinear::Vector());
        EXPECT_EQ(plan.layers, first);
        if (c.exactSecond) {
            EXPECT_EQ(plan.second, c.second < 0 ? second : c.second);
            EXPECT_EQ(second, c.second < 0 ? second : c.second);
            // The parts and pieces the sections hold, counted as they are
            // cut, before the work on them.
            if (c.mode != FabSliceParams::Spline) {
                const boost::shared_ptr<corvel::prop_manager> props = run.params->buildProps();
                const corvel::abb_tree_t<3, 2> tree(
                    corvel::mesh_triangles(*akDMA::toOpenMesh(run.prepared->getMesh(0))));
                const corvel::slice_list_t sections = corvel::slicer::make_slices(
                    tree, *props, fab_test::slicerFrame(run.params->sliceFrame.get()));
                EXPECT_EQ(corvel::slicer::count_parts(*props, sections).pieces,
                          double(run.set->getParts().size()));
            }
        } else {
            EXPECT_GE(plan.second, second);
            EXPECT_LE(plan.second, 3 * second + 10);
        }
        EXPECT_GT(first, 0);
    }
}

// A model far from the origin is centred before it is cut, and its
// project's positions with it; the slice set ties each slice to the entry of
// the project it was cut at by the slice's position, so the slices were told
// at their centred positions and none found its entry (a slice picked in the
// view led nowhere, its family unknown). Each slice of the 4 x 3 x 2 box,
// wherever the project places it, is told at the project's own position,
// leads back to that entry and to its family; stacked layers, spaced by the
// slicer, lie at the unmoved box's positions moved as far.
TEST(SlicingStage, AFarModelsSlicesLeadBackToTheProjectsOwnPositions) {
    const vnLinear::Vector places[] = {{0, 0, 0}, {1000, 1000, 1000}, {-50000, 50000, 50000}, {1e8, 0, 0}};
    std::vector<double> unmovedLayers;
    for (const vnLinear::Vector& t : places) {
        SCOPED_TRACE(std::to_string(t.x) + ", " + std::to_string(t.y) + ", " + std::to_string(t.z));
        vnLinear::AffineMatrix place;
        place.m[3][0] = t.x;
        place.m[3][1] = t.y;
        place.m[3][2] = t.z;
        for (FabSliceParams::Mode mode : {FabSliceParams::Interlocked, FabSliceParams::Stacked}) {
            StageRun run;
            run.setMode(mode);
            run.setModel(stage_test::boxMesh(4, 3, 2), place);
            run.start();
            vn::vector<double> layers, slices;
            for (double d : {-0.5, 0.0, 0.5}) layers.push_back(t.z + d);
            for (double d : {-1.0, -0.5, 0.0, 0.5, 1.0}) slices.push_back(t.y + d);
            run.changeParams([&](akDMD::Modification& m) {
                run.params->sliceDepth.assign(0.6, &m);
                run.params->depths1.assign(
                    mode == FabSliceParams::Interlocked ? layers : vn::vector<double>(), &m);
                run.params->depths2.assign(
                    mode == FabSliceParams::Interlocked ? slices : vn::vector<double>(), &m);
            });
            ASSERT_FALSE(akDMA::runRefused(*run.attribute));
            if (mode == FabSliceParams::Stacked) {
                const vn::vector<double>& own = run.set->stackedDepths();
                if (unmovedLayers.empty()) unmovedLayers.assign(own.begin(), own.end());
                ASSERT_EQ(own.size(), unmovedLayers.size());
                for (int i = 0; i < own.size(); ++i)
                    EXPECT_NEAR(own[i] - t.z, unmovedLayers[std::size_t(i)], 1e-9 * (1 + std::fabs(t.z)))
                        << i;
                EXPECT_EQ(run.set->numSlices(), int(unmovedLayers.size()));
            } else {
                ASSERT_EQ(run.set->numSlices(), 8);
            }
            for (int i = 0; i < run.set->numSlices(); ++i) {
                SCOPED_TRACE(i);
                const corvel::slice_t& slice = *run.set->getSlice(i);
                const bool first = slice.label != "Y";
                if (mode == FabSliceParams::Interlocked) {
                    const vn::vector<double>& own = first ? layers : slices;
                    EXPECT_NE(std::find(own.begin(), own.end(), slice.position), own.end()) << slice.position;
                }
                const akDMD::SubObject key = run.set->getSubObject(i);
                ASSERT_NE(key.object, nullptr);
                EXPECT_EQ(run.set->sliceIndex(key), i);
                EXPECT_EQ(run.set->isFirstFamily(key), mode == FabSliceParams::Interlocked && first);
                EXPECT_EQ(run.set->generatorOfSlice(i)->position(), slice.position);
            }
        }
    }
}

// The points of the outlines the sections hold are counted among the
// limits: slices that hold as many as the limit go on, one point more is
// refused with the points they hold, in the tool's words and plans', and
// what to change is a thicker stock (fewer layers hold fewer points).
TEST(SlicingStage, TheOutlinePointsTheSectionsHoldAreCountedAmongTheLimits) {
    StageRun run;
    run.setMode(FabSliceParams::Stacked);
    run.setModel(stage_test::boxMesh(4, 3, 2));
    run.start();
    const akDMA::RunPlan plan = akDMA::planRun(*run.prepared->getMesh(0), *run.params, vnLinear::Vector());
    corvel::slicer::parts_count_t count;
    count.slices = 5;
    count.parts = count.pieces = count.most = 1;
    count.points = akDMA::kMaxRunPoints;
    count.most_points = 2000000;
    EXPECT_TRUE(akDMA::sectionsRefusal(plan, *run.params, count).empty());
    count.points += 1;
    const akDMA::RunRefusal refusal = akDMA::sectionsRefusal(plan, *run.params, count);
    const std::string reason =
        "too large a run: the 4 x 3 x 2 in model on 16 x 12 x 0.155 in stock makes 13 layers, and 5 of them "
        "already hold 10000001 outline points (up to 2000000 a layer); at most 10000 parts, 10000 sheets and "
        "100000 crossings are made, of at most 10000000 outline points in all; give ";
    EXPECT_EQ(refusal.told("", akDMA::kToolWords),
              reason + "a thicker stockDepth (the layer thickness) or the model's own modelUnits");
    EXPECT_EQ(
        refusal.told("box.stl", akDMA::kPlansWords),
        "box.stl: " + reason + "a thicker --slice-depth (the layer thickness) or the model's own --units");
}

// The bytes the process's heap holds in use, as its allocator counts them.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The most the heap held above what it held at the first layer, sampled as
// each layer is cut.
struct HeapWhileCut {
    static inline std::size_t first = 0, most = 0;
    static inline bool started = false;
    static void sample(const char* step, const char*, long, long) {
        if (std::string(step) != "slicing") return;
        const std::size_t now = heapInUse();
        if (!started) first = now, started = true;
        most = std::max(most, now);
    }
    HeapWhileCut() {
        first = most = 0;
        started = false;
        corvel::set_progress_sink(&sample);
    }
    ~HeapWhileCut() { corvel::set_progress_sink(nullptr); }
    std::size_t grown() const { return most - first; }
};

// A run whose sections pass the outline-point limit was refused only once
// they were all cut and held: beside a run the tool already shows (the step
// past it, a thinner stock), two runs' outlines. Its triangles tell it may
// pass, so it is cut to count first, each section let go once counted, and
// refused at the same layer in the same words holding one layer at a time.
// An upright 2,000-sided prism: 4,000 points a layer in 2,600 layers.
TEST(SlicingStage, ARunRefusedForItsOutlinePointsHoldsOneLayerAtATimeAsItIsCut) {
    const shapes::Mesh prism = shapes::prism(shapes::regular_ring(0, 0, 5.5, 2000), 0, 0.155 * 2600 - 0.01);
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(int(prism.vertices.size())));
    float* v = mesh->getVertices();
    for (const shapes::Point3& p : prism.vertices)
        for (const double c : p) *v++ = float(c);
    mesh->setNumTriangles(int(prism.triangles.size()));
    for (std::size_t i = 0; i < prism.triangles.size(); ++i)
        mesh->getTriangles()[i] =
            vnGeom::MeshTriangle(prism.triangles[i][0], prism.triangles[i][1], prism.triangles[i][2]);

    StageRun run;
    run.setMode(FabSliceParams::Stacked);
    run.setModel(mesh);
    const HeapWhileCut heap;
    run.start();
    const std::vector<std::string> errors = errorTexts(*run.attribute);
    ASSERT_EQ(errors.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        errors[0], m,
        std::regex("too large a run: the 11 x 11 x 403 in model on 16 x 12 x 0\\.155 in stock makes 2600 "
                   "layers, and ([0-9]+) of them already hold ([0-9]+) outline points \\(up to 4000 a "
                   "layer\\); at most .*; give a thicker stockDepth \\(the layer thickness\\) or the "
                   "model's own modelUnits")))
        << errors[0];
    EXPECT_EQ(run.set->numSlices(), 0);
    const double points = std::stod(m[2]);
    EXPECT_GT(points, akDMA::kMaxRunPoints);
    // What the layers cut held in all, two doubles a point: held together,
    // they would have taken it all.
    const double sections = points * sizeof(corvel::vec_t<2, double>);
    EXPECT_LT(double(heap.grown()), sections / 10) << heap.grown() << " bytes held while cut";
}

TEST(SlicingStage, FailuresBecomeEntriesOfThePipelinesErrors) {
    const int all = FabPipeline::Slice | FabPipeline::Layout | FabPipeline::Assembly;
    struct Case {
        const char* name;
        std::function<void(StageRun&)> arrange;  // before the run starts
        const char* entry;                       // the one entry of the list
        int dirty;                               // the stages left dirty
        bool sliced;                             // the set holds slices
        int sliceRuns = 1;                       // spline mode lays its path, then slices again
    } cases[] = {
        // A spacing the slicer cannot use (it threw "slice_spline: slice
        // spacing must be positive and finite, not 0"): refused by the stage
        // before the slicer, an empty set, and the run is over.
        {"spline path sampled with no step",
         [](StageRun& r) {
             r.setMode(FabSliceParams::Spline);
             r.changeParams([&](akDMD::Modification& m) {
                 r.params->stockDepth.assign(0, &m);
                 r.params->depths2.assign({1}, &m);
             });
         },
         "stockDepth must be a positive number, not '0'", 0, false, 2},
        // Preparation never stored a tree; a parameter change runs slicing.
        {"no prepared mesh", [](StageRun&) { akDMA::pipelineStages().prepareMesh = nullptr; },
         "slicing error: no prepared mesh", all, false},
        // Failures after the slicer ran: slicing is tried again on the next step.
        {"layout throws something else",
         [](StageRun&) { akDMA::pipelineStages().updateLayout = [](FabPipeline&) { throw 42; }; },
         "internal error: unknown exception", all, true},
        {"assembly throws",
         [](StageRun&) {
             akDMA::pipelineStages().buildAssembly = [](FabPipeline&) {
                 throw std::runtime_error("no order");
             };
         },
         "internal error: no order", FabPipeline::Slice | FabPipeline::Assembly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageRun run;
        run.setMode(FabSliceParams::Stacked);
        run.setModel(stage_test::boxMesh(4, 3, 2));
        // Slicing replaces the list: this entry goes.
        run.addError("from an earlier run");
        c.arrange(run);
        std::string trace;
        {
            Traced traced;
            run.start();
            if (run.runs[kSlice] == 0)
                run.changeParams([&](akDMD::Modification& m) { run.params->stockDepth.assign(0.2, &m); });
            trace = traced.capture.text();
        }
        EXPECT_EQ(errorTexts(*run.attribute), std::vector<std::string>{c.entry});
        EXPECT_EQ(run.controller->getDirtyStages(), c.dirty);
        EXPECT_EQ(count(trace, "Slicing error: "), c.sliceRuns) << trace;
        EXPECT_EQ(run.set->numSlices() > 0, c.sliced) << run.set->numSlices();
        EXPECT_EQ(run.runs[kSlice], c.sliceRuns);
    }
}

// Issue 185: a run past the limits is refused before the slicer starts (cut,
// these runs took minutes and gigabytes): the refusal in place of the
// slices, told in the tool's words or plans', and slicing is done, so the
// next change of a value slices again.
TEST(SlicingStage, ARunPastTheLimitsIsRefusedInPlaceOfTheSlicesAndTheNextRunSlices) {
    const struct {
        const char* name;
        std::function<void(StageRun&)> refused, undone;
        const char* tool;   // the entry's message
        const char* plans;  // told by plans of "box.stl"
    } cases[] = {
        {"crossings", [](StageRun& r) { r.distribute(5000); }, [](StageRun& r) { r.distribute(6); },
         "too large a run: the 4 x 3 x 2 in model on 16 x 12 x 0.155 in stock would make about 8333 slices, "
         "16665000 crossings of them; at most 10000 parts, 10000 sheets and 100000 crossings are made; give "
         "fewer numDepths1 and numDepths2 or the model's own modelUnits",
         "box.stl: too large a run: the 4 x 3 x 2 in model on 16 x 12 x 0.155 in stock would make about 8333 "
         "slices, 16665000 crossings of them; at most 10000 parts, 10000 sheets and 100000 crossings are "
         "made; give a larger --slice-depth or the model's own --units"},
        {"no room on the stock",
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->stockHeight.assign(0.5, &m); });
         },
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->stockHeight.assign(12, &m); });
         },
         "the 16 x 0.5 in stock leaves no room for parts: each stays 0.2594 in clear of every sheet edge (a "
         "5 "
         "mm margin and 1/16 in of spacing); give a stockWidth x stockHeight larger than 0.5187 x 0.5187 in",
         "the 16 x 0.5 in stock leaves no room for parts: each stays 0.2594 in clear of every sheet edge (a "
         "5 "
         "mm margin and 1/16 in of spacing); give a --stock larger than 0.5187 x 0.5187 in"},
        // Lengths no front door lets through, as a project or a preset may
        // hold them: refused by name, in the parameters' unit (on main a
        // width of 1e300 was "nothing to cut", a depth of -5 a slicing error).
        {"a stock width of 1e300",
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->stockWidth.assign(1e300, &m); });
         },
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->stockWidth.assign(16, &m); });
         },
         "stockWidth must be at most 1000 in, not '1e+300'",
         "box.stl: --stock's width must be at most 1000 in, not '1e+300'"},
        {"a stock depth of -5",
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->stockDepth.assign(-5, &m); });
         },
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->stockDepth.assign(0.155, &m); });
         },
         "stockDepth must be a positive number, not '-5'",
         "box.stl: --stock's depth must be a positive number, not '-5'"},
        {"a kerf of -1",
         [](StageRun& r) { r.changeParams([&](akDMD::Modification& m) { r.params->kerf.assign(-1, &m); }); },
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->kerf.assign(0.01, &m); });
         },
         "kerf must be a number from 0 to 1 in, not '-1'",
         "box.stl: kerf must be a number from 0 to 1 in, not '-1'"},
        {"a slice spacing past 1000 in",
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->sliceDepth.assign(2000, &m); });
         },
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->sliceDepth.assign(0.5, &m); });
         },
         "sliceDepth must be at most 1000 in, not '2000'",
         "box.stl: --slice-depth must be at most 1000 in, not '2000'"},
        // Issue 192: the stage checks the values a project is checked for as
        // it is read, by the same function (it checked five lengths of its own).
        {"a hole diameter of 1e308",
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) { r.params->partDiameter.assign(1e308, &m); });
         },
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) {
                 r.params->partDiameter.assign(corvel::slicer::defaults::biscuit_diameter, &m);
             });
         },
         "partDiameter must be a number from 0 to 1000 in, not '1e+308'",
         "box.stl: partDiameter must be a number from 0 to 1000 in, not '1e+308'"},
        {"a stock height past the limit in millimetres",
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) {
                 r.params->units.assign(vnString::CString("mm"), &m);
                 r.params->stockHeight.assign(30000, &m);
             });
         },
         [](StageRun& r) {
             r.changeParams([&](akDMD::Modification& m) {
                 r.params->units.assign(vnString::CString("in"), &m);
                 r.params->stockHeight.assign(12, &m);
             });
         },
         "stockHeight must be at most 25400 mm, not '30000'",
         "box.stl: --stock's height must be at most 25400 mm, not '30000'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageRun run;
        run.setMode(FabSliceParams::Interlocked);
        run.setModel(stage_test::boxMesh(4, 3, 2));
        run.start();
        run.distribute(6);
        ASSERT_GT(run.set->numSlices(), 0);
        c.refused(run);
        const auto refused = akDMA::runRefused(*run.attribute);
        ASSERT_TRUE(refused);
        EXPECT_EQ(errorTexts(*run.attribute).front(), c.tool);
        EXPECT_EQ(refused->refusal().told("box.stl", akDMA::kPlansWords), c.plans);
        EXPECT_EQ(run.set->numSlices(), 0);
        EXPECT_EQ(run.set->getParts().size(), 0u);
        EXPECT_EQ(run.controller->getDirtyStages() & FabPipeline::Slice, 0);
        c.undone(run);
        EXPECT_EQ(akDMA::runRefused(*run.attribute), nullptr);
        EXPECT_GT(run.set->numSlices(), 0);
        EXPECT_EQ(stage_test::placedOnce(*run.set, *run.layout()), "");
    }
}

TEST(LayoutStage, APartOffItsSheetGetsOneErrorOfItsOwn) {
    // A unit square (or the triangle of its lower left half) on a unit
    // sheet, placed and turned.
    enum Shape { None, Square, Triangle };
    struct Case {
        const char* name;
        double x, y, angle;
        Shape shape;
        double width, height;
        int errors;
    } cases[] = {
        {"on the border", 0, 0, 0, Square, 1, 1, 0},
        {"out by 1e-12", 1e-12, -1e-12, 0, Square, 1, 1, 0},
        {"out by 1e-9", 1e-9, 0, 0, Square, 1, 1, 1},
        {"wholly outside", 5, 5, 0, Square, 1, 1, 1},
        {"turned a quarter into the sheet", 1, 0, 90, Square, 1, 1, 0},
        {"turned a quarter out of it", 0, 0, 90, Square, 1, 1, 1},
        {"not a number", std::nan(""), 0, 0, Square, 1, 1, 1},
        {"no polygons", 100, 100, 0, None, 1, 1, 0},
        // Turned by 45 degrees its box pokes out at the top, its outline does not.
        {"only the box outside", std::sqrt(0.5), 0, 45, Triangle, 1.5, 1, 0},
        {"the outline outside too", std::sqrt(0.5), 0, 45, Triangle, 1.4, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::shared_ptr<corvel::part_t> part(new corvel::part_t(4, 0.02));
        using V = corvel::vec_t<2, double>;
        if (c.shape == Square) part->polygons.push_back(corvel::box_polygon(V(0.5, 0.5), V(0.5, 0.5)));
        if (c.shape == Triangle) part->polygons.push_back(corvel::polygon_t{V(0, 0), V(1, 0), V(0, 1)});
        if (c.shape != None) part->box = corvel::bounding_box(part->polygons);
        const std::vector<std::vector<corvel::LayoutInfo>> sheets{
            {corvel::LayoutInfo(corvel::vec_t<2, double>(c.x, c.y), c.angle, part, corvel::polygons_t())}};
        // Twice: a layout run again judges the part anew.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(akDMA::markPartsTooLarge(sheets, c.width, c.height), c.errors);
            ASSERT_EQ(int(part->errors.size()), c.errors);
        }
        if (c.errors) {
            EXPECT_EQ(part->errors[0]->message(), "part is larger than the material stock.");
        }
        EXPECT_TRUE(c.errors == 0 || dynamic_cast<akDMD::part_too_large_error_t*>(part->errors[0].get()));
    }
}

TEST(LayoutStage, PartsLargerThanTheStockArePlacedAndMarked) {
    StageRun run;
    run.setMode(FabSliceParams::Interlocked);
    // Interlocked parts are split only on request: 20 inches do not fit a 16 x 12 sheet.
    run.setModel(stage_test::boxMesh(20, 3, 2));
    run.start();
    run.distribute(4);
    ASSERT_GT(run.set->getParts().size(), 0u);
    EXPECT_EQ(stage_test::placedOnce(*run.set, *run.layout()), "");
    for (const auto& part : run.set->getParts()) {
        int tooLarge = 0;
        for (const auto& error : part->errors)
            tooLarge += bool(dynamic_cast<akDMD::part_too_large_error_t*>(error.get()));
        EXPECT_EQ(tooLarge, 1) << part->name;
    }
    // Layout adds its errors behind the pipeline's list and leaves what is there.
    const std::vector<std::string> before = errorTexts(*run.attribute);
    run.addError("kept");
    run.step([&] { akDMA::fabUpdateLayout(run.controller); });
    std::vector<std::string> after = errorTexts(*run.attribute);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "stale: kept");
}

namespace {

// Every placement of a layout in sheet order: part name, position, angle.
std::string placements(const corvel::layout_t& sheets) {
    std::string text;
    for (std::size_t k = 0; k < sheets.size(); ++k)
        for (const corvel::LayoutInfo& p : sheets[k])
            text += std::to_string(k) + " " + p.part->name + " " + std::to_string(p.position[0]) + " " +
                    std::to_string(p.position[1]) + " " + std::to_string(p.angle) + "\n";
    return text;
}

// A listener of the slice-set object that refuses the layout's record while
// armed: the stage fails after the library laid the parts out.
bool gRefuseSheets = false;
void refuseSheets(const akDMD::Modification& m) {
    if (gRefuseSheets && dynamic_cast<const akDMD::FabLayout*>(m.attribute()))
        throw std::runtime_error("sheets refused");
}

}  // namespace

TEST(LayoutStage, EitherKindLaysOutWithItsOwnAlgorithmAndReportsAFailure) {
    std::string laidOut[2];
    for (akDMA::LayoutKind kind : {akDMA::LayoutKind::Simple, akDMA::LayoutKind::PhysicsDriven}) {
        const bool physics = kind == akDMA::LayoutKind::PhysicsDriven;
        SCOPED_TRACE(physics ? "physics-driven" : "simple");
        StageRun run;
        akDMA::PipelineStages& stages = akDMA::pipelineStages();
        akDMA::installLayoutStage(stages, kind);
        stages.updateLayout = run.counted(kLayout, stages.updateLayout);
        run.setMode(FabSliceParams::Interlocked);
        run.setModel(stage_test::boxMesh(4, 3, 2));
        run.start();
        run.distribute(3);
        ASSERT_GT(run.set->getParts().size(), 0u);
        ASSERT_NE(run.layout()->getSheets(), nullptr);
        EXPECT_EQ(stage_test::placedOnce(*run.set, *run.layout()), "");
        EXPECT_EQ(run.controller->getDirtyStages(), 0);

        // The sheets are the ones the library's layout of that kind makes.
        const boost::shared_ptr<corvel::prop_manager> props = run.params->buildProps();
        props->set<std::string>("layout_algorithm", physics ? "advanced" : "simple");
        std::vector<corvel::layout_t> layouts;
        corvel::slicer::error_list_t errors;
        corvel::slicer::layout_slices(*props, layouts, run.set->getParts(), errors, 0);
        ASSERT_FALSE(layouts.empty());
        laidOut[physics] = placements(*run.layout()->getSheets());
        EXPECT_EQ(laidOut[physics], placements(layouts.back()));

        // A failure inside the stage: one entry for the user, layout dirty,
        // and the next change lays the parts out again.
        vnRTB::Connection* handle =
            vnRTB::connectGlobal(run.set->object()->modified,
                                 new vnRTB::FunctionArgGlobal<const akDMD::Modification&>(&refuseSheets));
        gRefuseSheets = true;
        const int layouts0 = run.runs[kLayout];
        run.changeParams([&](akDMD::Modification& m) { run.params->kerf.assign(0.01, &m); });
        gRefuseSheets = false;
        EXPECT_GT(run.runs[kLayout], layouts0);
        const std::vector<std::string> failed = errorTexts(*run.attribute);
        ASSERT_FALSE(failed.empty());
        EXPECT_EQ(failed.back(), "layout error: sheets refused");
        EXPECT_EQ(run.controller->getDirtyStages() & FabPipeline::Layout, FabPipeline::Layout);

        const int layouts1 = run.runs[kLayout];
        run.changeParams([&](akDMD::Modification& m) { run.params->kerf.assign(0.02, &m); });
        EXPECT_GT(run.runs[kLayout], layouts1);
        EXPECT_EQ(run.controller->getDirtyStages(), 0);
        for (const std::string& text : errorTexts(*run.attribute))
            EXPECT_EQ(text.find("layout error"), std::string::npos) << text;
        EXPECT_EQ(stage_test::placedOnce(*run.set, *run.layout()), "");
        vnRTB::disconnect(run.set->object()->modified, handle);
    }
    // The two kinds place the parts differently.
    EXPECT_NE(laidOut[0], laidOut[1]);
}

TEST(PipelineRun, UndoAndRedoOfAWholeRunBringTheResultsBackWithoutRunningAStage) {
    StageRun run;
    run.setMode(FabSliceParams::Stacked);
    run.setModel(stage_test::boxMesh(4, 3, 2));
    run.start();
    ASSERT_GT(run.set->numSlices(), 0);
    const stage_test::PartList first = run.set->getParts();
    const akDMD::FabLayout::Sheets* firstSheets = run.layout()->getSheets();
    ASSERT_NE(firstSheets, nullptr);
    const auto firstOrder = run.assembly()->getParts();
    ASSERT_EQ(firstOrder.size(), first.size());

    // A thicker stock: slicing runs once more, and the chain behind it.
    const int slicing = run.runs[kSlice];
    run.changeParams([&](akDMD::Modification& m) { run.params->stockDepth.assign(0.3, &m); });
    EXPECT_EQ(run.runs[kSlice], slicing + 1);
    const stage_test::PartList second = run.set->getParts();
    const akDMD::FabLayout::Sheets* secondSheets = run.layout()->getSheets();
    EXPECT_LT(second.size(), first.size());

    const int counts[4] = {run.runs[0], run.runs[1], run.runs[2], run.runs[3]};
    ASSERT_TRUE(run.undo());
    EXPECT_EQ(run.set->getParts(), first);
    EXPECT_EQ(run.layout()->getSheets(), firstSheets);
    ASSERT_EQ(run.assembly()->numParts(), int(firstOrder.size()));
    for (int i = 0; i < run.assembly()->numParts(); ++i)
        EXPECT_EQ(run.assembly()->getParts()[i]->getPart(), firstOrder[i]->getPart());
    ASSERT_TRUE(run.redo());
    EXPECT_EQ(run.set->getParts(), second);
    EXPECT_EQ(run.layout()->getSheets(), secondSheets);
    EXPECT_EQ(stage_test::assembledOnce(*run.set, *run.assembly()), "");
    for (int k = 0; k < 4; ++k) EXPECT_EQ(run.runs[k], counts[k]) << k;
}
