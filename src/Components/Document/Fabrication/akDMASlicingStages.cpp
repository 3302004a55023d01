#include "Document/Fabrication/akDMASlicingStages.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAFabSpline.h"
#include "Document/Fabrication/akDMAFabSplineTessellator.h"
#include "Document/Fabrication/akDMAHeapKept.h"
#include "Document/Fabrication/akDMAPartTessellator.h"
#include "Document/Fabrication/akDMAPrepareMesh.h"
#include "Document/Fabrication/akDMARunCheck.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDMesh.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "Support/akDebug.h"

namespace akDMA {

namespace {

using ErrorList = corvel::slicer::error_list_t;
using Vec2 = corvel::vec_t<2, double>;
using Vec3 = corvel::vec_t<3, double>;

constexpr int kTraceChannel = 0;

boost::shared_ptr<corvel::error_t> errorEntry(const char* context, const std::string& what) {
    return boost::shared_ptr<corvel::error_t>(
        new corvel::exceptional_error_t(context, std::runtime_error(what)));
}

void trace(const char* scope, const char* format, const std::string& text) {
    akSupport::DebugScope s(scope, kTraceChannel);
    s.print(format, text.c_str());
}

// Adds errors behind the pipeline's list, or replaces the list with them.
void storeErrors(FabPipeline* controller, const ErrorList& errors, bool replace) {
    if (errors.empty() && !replace) return;
    akDMD::FabPipeline* pipeline = controller->getPipelineAttribute();
    akDMD::TypedMod<akDMD::FabPipeline> m(pipeline);
    if (replace) pipeline->clearErrors();
    pipeline->appendErrors(errors);
    m.commit();
}

// A failure the stage reports itself: one entry for the user, and the stage
// stays dirty so the next step tries it again.
void recordFailure(FabPipeline* controller, int stage, const char* context, const std::string& what,
                   bool replace) {
    const ErrorList entry{errorEntry(context, what)};
    if (stage == FabPipeline::Slice)
        trace("fabUpdateSlices", "Slicing error: %s", entry.front()->message());
    else
        trace("fabUpdateLayout", "Layout error: %s", entry.front()->message());
    storeErrors(controller, entry, replace);
    controller->markDirty(stage);
}

// Thrown by the count kept as the slices are cut, at the one that passes
// the limits.
struct PastTheLimits {};

void traceSlicingErrors(const corvel::slice_list_t& slices, const ErrorList& errors) {
    if (!akSupport::debugChannels().isEnabled(kTraceChannel)) return;
    for (const auto& slice : slices)
        for (const auto& part : slice->parts) {
            if (part->errors.empty()) continue;
            akSupport::DebugScope scope("reportPartSpecificErrors", kTraceChannel);
            scope.print("Part %s has %d errors:", part->name.c_str(), int(part->errors.size()));
            for (const auto& error : part->errors) trace("reportPartSpecificErrors", "%s", error->message());
        }
    for (const auto& error : errors) trace("fabUpdateSlices", "Slicing error: %s", error->message());
}

// The position d along axis of a plane moved by -shift: the slicer's planes
// pass through d times their normal.
double movedPosition(double d, const vnLinear::Vector& axis, const vnLinear::Vector& shift) {
    return d - vnLinear::dot(shift, axis) / vnLinear::dot(axis, axis);
}

// What the project places in the model's frame, moved as preparation moved
// the model to centre it (by -shift): the positions of the layers along the
// normal, those of the second family when it lies along the up axis, and the
// radial centre. Unchanged when the model was not moved. Once cut, each slice
// is told back at its position in the project's frame, where the slice set
// finds the entry it was cut at.
class MovedPositions {
public:
    MovedPositions(const akDMD::FabSliceParams& params, const vnLinear::Vector& shift, bool secondAlongUp)
        : mParams(params), mShift(shift), mSecondAlongUp(secondAlongUp) {}

    void move(corvel::prop_manager& props) {
        if (!moved() || !mParams.isInterlocked()) return;
        const vnLinear::AffineMatrix& frame = mParams.sliceFrame.get();
        const auto move = [&](const char* name, const vnLinear::Vector& axis, std::map<double, double>& own) {
            std::vector<double> positions = props.get<std::vector<double>>(name);
            for (double& d : positions) {
                const double given = d;
                d = movedPosition(d, axis, mShift);
                own.emplace(d, given);
            }
            props.set<std::vector<double>>(name, positions);
        };
        move("depths1", frame.getZAxis(), mOwn[0]);
        if (mSecondAlongUp) move("depths2", frame.getYAxis(), mOwn[1]);
        if (mParams.isRadialMode())
            props.set<Vec3>("radial_center",
                            props.get<Vec3>("radial_center") - Vec3(mShift.x, mShift.y, mShift.z));
    }

    // The slices' positions in the project's frame: a given one as it was
    // given, one the slicer spaced itself moved back by as much.
    void restore(corvel::slice_list_t& slices) const {
        if (!moved()) return;
        const vnLinear::AffineMatrix& frame = mParams.sliceFrame.get();
        const vnLinear::Vector back(-mShift.x, -mShift.y, -mShift.z);
        for (const boost::shared_ptr<corvel::slice_t>& slice : slices) {
            const int family = slice->label == "Y" ? 1 : 0;
            if (family == 1 && !mSecondAlongUp) continue;
            const auto given = mOwn[family].find(slice->position);
            slice->position =
                given != mOwn[family].end()
                    ? given->second
                    : movedPosition(slice->position, family ? frame.getYAxis() : frame.getZAxis(), back);
        }
    }

private:
    bool moved() const { return mShift.x != 0 || mShift.y != 0 || mShift.z != 0; }

    const akDMD::FabSliceParams& mParams;
    vnLinear::Vector mShift;
    bool mSecondAlongUp;
    // Per family, each moved position's own.
    std::map<double, double> mOwn[2];
};

}  // namespace

corvel::mat_t<3> slicingFrame(const corvel::prop_manager& props) {
    const Vec3 normal = props.get<Vec3>("slice_normal");
    const Vec3 up = props.get<Vec3>("slice_up");
    corvel::mat_t<3> frame;
    frame.set_column(0, corvel::cross(up, normal));
    frame.set_column(1, up);
    frame.set_column(2, normal);
    return frame;
}

void fabUpdateSlices(FabPipeline* controller) {
    akDMD::FabSliceParams* params = controller->getSliceParams();
    akDMD::FabSlices* set = controller->getSlices();
    if (!params || !set || !controller->getPipelineAttribute()) return;
    const akDMD::FabMesh* fab = controller->getFabMesh();
    // A preparation that never succeeded left no tree to cut.
    if (!fab || !fab->hasMesh() || !fab->hasTree()) {
        recordFailure(controller, FabPipeline::Slice, "slicing error", "no prepared mesh", true);
        return;
    }

    try {
        corvel::slice_list_t slices;
        akDMD::FabSlices::PartList parts, biscuits;
        ErrorList errors;
        // A run past the limits would take hours and gigabytes: refused before
        // the slicer starts, the refusal in place of the slices.
        RunRefusal refusal;
        const akDMD::Mesh* prepared = controller->getPreparedMesh();
        const vnGeom::CompactMesh* model =
            prepared && prepared->numMeshes() > 0 ? prepared->getMesh(0) : nullptr;
        // The model was centred if it lay far from the origin: the project's
        // positions move with it.
        const vnLinear::Vector shift = placementShift(*controller);
        if (model) refusal = runRefusal(*model, *params, shift);
        if (!refusal.empty()) {
            errors.push_back(boost::shared_ptr<corvel::error_t>(new RunRefusedError(std::move(refusal))));
        } else {
            const boost::shared_ptr<corvel::prop_manager> props = params->buildProps();
            const corvel::mat_t<3> frame = slicingFrame(*props);
            // What the sections hold, counted as each slice is cut and before
            // the work on them (notches, splitting, labels, layout), which a
            // run past the limits would take hours at: the slicing stops at
            // the slice that passes them.
            std::optional<corvel::slicer::parts_counter_t> counter;
            std::optional<MovedPositions> positions;
            // Each layer builds and frees trees of its outlines, its marks
            // and its labels.
            const HeapKept heap;
            const auto watched = [&](bool keep) -> corvel::slicer::slice_watch_t {
                return [&, keep](corvel::slice_t& slice) {
                    counter->add(slice);
                    if (model &&
                        (counter->count().pieces > kMaxRunParts || counter->count().points > kMaxRunPoints))
                        throw PastTheLimits{};
                    if (!keep) slice.parts.clear();
                };
            };
            FabSpline spline;
            const bool alongPath = params->isSplineMode();
            const auto cut = [&](bool keep) {
                counter.emplace(*props);
                return alongPath
                           ? corvel::slicer::make_slices_with_tessellator(
                                 *fab->getTree(), *props, frame, *spline.getTessellator(), watched(keep))
                           : corvel::slicer::make_slices(*fab->getTree(), *props, frame, watched(keep));
            };
            try {
                if (alongPath) {
                    vnLinear::AffineMatrix pathFrame(params->sliceFrame.get());
                    pathFrame.m[3][0] -= shift.x;
                    pathFrame.m[3][1] -= shift.y;
                    pathFrame.m[3][2] -= shift.z;
                    spline.setPoints(vn::vector<vnLinear::Point2>(params->splinePoints.get()), pathFrame);
                    positions.emplace(*params, shift, !spline.getTessellator()->valid());
                } else {
                    positions.emplace(*params, shift,
                                      params->getMode() == akDMD::FabSliceParams::Interlocked);
                }
                positions->move(*props);
                // A run whose triangles could give its sections more points
                // than the limits (slices about an axis bounded by their
                // count alone) is first cut only to count them, each section
                // let go once counted: refused, it never held the sections
                // past the limits beside the run already shown; admitted (the
                // bound is seldom far above the count), it is cut again.
                const double others =
                    model && params->isRadialMode() ? planRun(*model, *params, shift).second : 0;
                if (model && corvel::slicer::section_points_bound(
                                 *fab->getTree(), *props, frame,
                                 alongPath ? spline.getTessellator() : nullptr, others) > kMaxRunPoints)
                    cut(false);
                slices = cut(true);
            } catch (const PastTheLimits&) {
                refusal = sectionsRefusal(planRun(*model, *params, shift), *params, counter->count());
            } catch (const std::exception& e) {
                slices.clear();
                errors.push_back(
                    boost::shared_ptr<corvel::error_t>(new corvel::exceptional_error_t("slicing error", e)));
            }
            if (!refusal.empty()) {
                slices.clear();
                errors.push_back(boost::shared_ptr<corvel::error_t>(new RunRefusedError(std::move(refusal))));
            } else if (corvel::slicer::make_parts(*props, slices, biscuits, parts, errors, 0) &&
                       errors.empty() && model && params->getMode() != akDMD::FabSliceParams::None &&
                       std::all_of(parts.begin(), parts.end(),
                                   [](const auto& p) { return p->polygons.empty(); })) {
                // Slices that hold nothing to cut fail the run with their cause.
                errors.push_back(boost::shared_ptr<corvel::error_t>(new RunRefusedError(
                    nothingToCut(planRun(*model, *params, shift), *params, int(slices.size())))));
            }
            if (positions) positions->restore(slices);
        }
        traceSlicingErrors(slices, errors);

        akDMD::FabSlices::PartToSlice partToSlice;
        for (const auto& slice : slices)
            for (const auto& part : slice->parts) partToSlice[part] = slice;

        akDMD::TypedMod<akDMD::FabSlices> m(set);
        set->reset(slices, parts, biscuits, partToSlice);
        storeErrors(controller, errors, true);
        // The grouping of the display meshes reads the errors just stored.
        if (slicingBuildsDisplayMeshes())
            tessellateSliceParts(controller);
        else
            groupSliceParts(controller);
        m.commit();
    } catch (const std::exception& e) {
        recordFailure(controller, FabPipeline::Slice, "internal error", e.what(), false);
    } catch (...) {
        recordFailure(controller, FabPipeline::Slice, "internal error", "unknown exception", false);
    }
}

int markPartsTooLarge(const std::vector<std::vector<corvel::LayoutInfo>>& sheets, double width,
                      double height) {
    const double slack = 1e-12;
    // Written so that a coordinate that is not a number counts as outside.
    auto inside = [&](const Vec2& p) {
        return p[0] >= -slack && p[0] <= width + slack && p[1] >= -slack && p[1] <= height + slack;
    };
    int marked = 0;
    for (const auto& sheet : sheets)
        for (const corvel::LayoutInfo& placement : sheet) {
            corvel::part_t& part = *placement.part;
            if (part.polygons.empty()) continue;
            // A layout run again on the same parts (the slice set changed
            // without new slices) judges them anew.
            auto& errors = part.errors;
            errors.erase(
                std::remove_if(errors.begin(), errors.end(),
                               [](const boost::shared_ptr<corvel::error_t>& e) {
                                   return dynamic_cast<const akDMD::part_too_large_error_t*>(e.get());
                               }),
                errors.end());
            // As the cutting plans draw it: relative to the part's box corner,
            // turned by the angle in degrees, moved to the placement.
            const double a = placement.angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
            auto place = [&](const Vec2& d) {
                return placement.position + Vec2(c * d[0] - s * d[1], s * d[0] + c * d[1]);
            };
            // The outline lies in the part's box and the sheet is convex: when
            // the placed box is inside the sheet proper, so is every point.
            const Vec2 size = part.box.max - part.box.min;
            bool boxInside = true;
            for (const Vec2& corner : {Vec2(0, 0), Vec2(size[0], 0), Vec2(0, size[1]), size}) {
                const Vec2 q = place(corner);
                boxInside = boxInside && q[0] >= 0 && q[0] <= width && q[1] >= 0 && q[1] <= height;
            }
            if (boxInside) continue;
            for (const Vec2& p : part.polygons[0]) {
                if (inside(place(p - part.box.min))) continue;
                part.errors.push_back(boost::shared_ptr<corvel::error_t>(new akDMD::part_too_large_error_t));
                ++marked;
                break;
            }
        }
    return marked;
}

bool isSpeck(const corvel::part_t& part, double limit) {
    if (!part.polygons.empty() && !(corvel::poly_area(part.polygons[0]) < limit)) return false;
    return std::none_of(part.errors.begin(), part.errors.end(), [](const auto& e) {
        return dynamic_cast<const corvel::slicer::part_too_small_error_t*>(e.get()) != nullptr;
    });
}

int keptSpecks(const akDMD::FabSlices& set, double limit) {
    int kept = 0;
    for (const boost::shared_ptr<corvel::part_t>& part : set.getParts()) kept += isSpeck(*part, limit);
    return kept;
}

void fabUpdateLayout(FabPipeline* controller, LayoutKind kind) {
    akDMD::FabSlices* set = controller->getSlices();
    akDMD::FabLayout* layout = controller->getLayout();
    akDMD::FabSliceParams* params = controller->getSliceParams();
    if (!set || !layout || !params || !controller->getPipelineAttribute()) return;
    try {
        const boost::shared_ptr<corvel::prop_manager> props = params->buildProps();
        // The slice parameters hold no choice of algorithm: the stage's kind sets it.
        props->set<std::string>("layout_algorithm",
                                kind == LayoutKind::PhysicsDriven ? "advanced" : "simple");
        std::vector<corvel::layout_t> layouts;
        ErrorList errors;
        if (!corvel::slicer::layout_slices(*props, layouts, set->getParts(), errors, 0)) {
            akSupport::DebugScope scope("fabUpdateLayout", kTraceChannel);
            scope.print("LAYOUT FAILED");
        }
        if (layouts.empty()) {
            // Nothing to store, but the user learns why.
            if (errors.empty()) errors.push_back(errorEntry("layout error", "no layout"));
            storeErrors(controller, errors, false);
            controller->markDirty(FabPipeline::Layout);
            return;
        }
        corvel::layout_t sheets = std::move(layouts.back());
        markPartsTooLarge(sheets, params->stockWidth.get(), params->stockHeight.get());
        {
            akDMD::TypedMod<akDMD::FabLayout> m(layout);
            layout->setSheets(sheets);
            m.commit();
        }
        storeErrors(controller, errors, false);
    } catch (const std::exception& e) {
        recordFailure(controller, FabPipeline::Layout, "layout error", e.what(), false);
    }
}

}  // namespace akDMA
