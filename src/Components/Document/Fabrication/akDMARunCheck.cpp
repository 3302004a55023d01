#include "Document/Fabrication/akDMARunCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Document/Fabrication/akDMAFabSpline.h"
#include "Document/Fabrication/akDMAFabSplineTessellator.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-split.h"
#include "Geom/vnGeomMesh.h"
#include "Support/akLimits.h"
#include "Support/akUnits.h"

namespace akDMA {

namespace {

// printf into a string of the formatted length.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// A measure as messages show it; the text lives until the end of the
// full expression that asked for it.
const char* shown(double value, std::string&& text = std::string()) {
    text = corvel::short_number(value);
    return text.c_str();
}

}  // namespace

std::string modelSizeText(const double (&sides)[3], const std::string& units, bool* flat) {
    const double largest = std::max({sides[0], sides[1], sides[2]});
    if (flat) *flat = std::min({sides[0], sides[1], sides[2]}) <= 1e-4 * largest;
    std::string text;
    for (int a = 0; a < 3; ++a) text += (a ? " x " : "") + corvel::short_number(sides[a]);
    return text + " " + units;
}

std::string countText(double n) {
    char text[40];
    std::snprintf(text, sizeof text, n < 1e9 ? "%.0f" : "%.2g", n);
    return text;
}

// plans takes these lengths from its options, which it checks first: here
// they come from a project it opens.
const RunWords kPlansWords{"a --stock",
                           "a thicker --slice-depth (the layer thickness)",
                           "a larger --stock",
                           "--units",
                           "",
                           "",
                           nullptr,
                           "--slice-depth",
                           "--slice-depth",
                           {{"stockWidth", "--stock's width"},
                            {"stockHeight", "--stock's height"},
                            {"stockDepth", "--stock's depth"},
                            {"sliceDepth", "--slice-depth"}}};
// A project opened by plans is changed in lumetra, by its tool's properties.
const RunWords kProjectWords{"the project (in lumetra) a stockWidth x stockHeight",
                             "the project (in lumetra) a thicker stockDepth (the layer thickness)",
                             "a larger stockWidth and stockHeight",
                             "modelUnits",
                             "the project's ",
                             "the project (in lumetra) ",
                             "numDepths%d",
                             "depthDist%d",
                             "sliceDepth",
                             {}};
const RunWords kToolWords{"a stockWidth x stockHeight",
                          "a thicker stockDepth (the layer thickness)",
                          "a larger stockWidth and stockHeight",
                          "modelUnits",
                          "",
                          "",
                          "numDepths%d",
                          "depthDist%d",
                          "sliceDepth",
                          {}};

std::string RunWords::valueName(const std::string& property) const {
    for (const auto& [name, option] : options)
        if (name && property == name) return option;
    return values + property;
}

void RunRefusal::moves(const akDMD::FabSliceParams& params, int moved) {
    families = moved;
    for (int family = 0; family < 2; ++family) {
        const vn::vector<double>& list = family == 0 ? params.depths1.get() : params.depths2.get();
        laid[family] = family == 1 && params.isRadialMode()                           ? Counted
                       : list.empty()                                                 ? Unlisted
                       : params.getDistribution() == akDMD::FabSliceParams::BySpacing ? Spaced
                                                                                      : Counted;
    }
}

std::string RunRefusal::slicesChange(const RunWords& words, const char* count, const char* spacing) const {
    // "fewer A and B, a larger C": each change once, each name once.
    std::vector<std::pair<std::string, std::string>> changes;
    for (int family = 0; family < 2; ++family) {
        if (!(families & (1 << family))) continue;
        const bool counted = laid[family] == Counted && words.counted;
        const std::string pattern = counted                    ? words.counted
                                    : laid[family] == Unlisted ? words.unlisted
                                                               : words.spaced;
        const std::size_t at = pattern.find("%d");
        const std::string named = at == std::string::npos
                                      ? pattern
                                      : pattern.substr(0, at) + char('1' + family) + pattern.substr(at + 2);
        const std::string verb = counted ? count : spacing;
        auto same =
            std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == verb; });
        if (same == changes.end())
            changes.emplace_back(verb, named);
        else if (same->second != named)
            same->second = same->second + " and " + named;
    }
    std::string text = words.slicesLead;
    for (std::size_t k = 0; k < changes.size(); ++k)
        text = text + (k ? ", " : "") + changes[k].first + changes[k].second;
    return text;
}

std::string RunRefusal::told(const std::string& name, const RunWords& words) const {
    switch (change) {
        case None:
            return {};
        case LargerStock:
            return reason + "; give " + words.stock + " larger than " + least;
        case OutOfLimits:
            return (name.empty() ? std::string() : name + ": ") + words.valueName(refused.name) + " " +
                   refused.why;
        case NothingToCut:
            return (name.empty() ? std::string() : name + ": ") + reason;
        case CloserSlices:
            return (name.empty() ? std::string() : name + ": ") + reason + "; give " + slicesChange(words);
        case ThickerLayers:
        case FewerSlices:
            break;
    }
    // Too many slices or crossings: fewer of every family, by what moves it.
    std::string give = change == ThickerLayers ? words.thickerLayers : slicesChange(words);
    if (largerStockHelps) give += std::string(", ") + words.largerStock;
    return (name.empty() ? std::string() : name + ": ") + reason + "; give " + give + " or the model's own " +
           words.units;
}

RunPlan planRun(const vnGeom::CompactMesh& mesh, const akDMD::FabSliceParams& params,
                const vnLinear::Vector& shift) {
    using Mode = akDMD::FabSliceParams::Mode;
    RunPlan plan;
    const Mode mode = params.getMode();
    // The model's extents along the slice frame's axes (across, up, normal),
    // their least ends, and its reach from the radial axis.
    const vnLinear::AffineMatrix frame = params.sliceFrame.get();
    const vnLinear::Vector up = frame.getYAxis(), normal = frame.getZAxis();
    vnLinear::Vector axes[3] = {up, up, normal};
    axes[0].x = up.y * normal.z - up.z * normal.y;  // up x normal
    axes[0].y = up.z * normal.x - up.x * normal.z;
    axes[0].z = up.x * normal.y - up.y * normal.x;
    for (vnLinear::Vector& axis : axes) axis.normalize();
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, reach = 0;
    // The model's box in its own axes, as the slicer's tree holds it.
    corvel::box_t<3, double> box;
    const vnLinear::Point centre = frame.getOrigin();
    const double c[3] = {centre.x * axes[0].x + centre.y * axes[0].y + centre.z * axes[0].z,
                         centre.x * axes[1].x + centre.y * axes[1].y + centre.z * axes[1].z, 0};
    // The prepared model moved back to where the project places it, in
    // doubles: the positions, the centre and the path are given there.
    const float* v = mesh.getVertices();
    for (int i = 0; i < mesh.getNumVertices(); ++i, v += 3) {
        const double q[3] = {v[0] + shift.x, v[1] + shift.y, v[2] + shift.z};
        double p[3];
        for (int a = 0; a < 3; ++a) {
            p[a] = q[0] * axes[a].x + q[1] * axes[a].y + q[2] * axes[a].z;
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
        reach = std::max(reach, std::hypot(p[0] - c[0], p[1] - c[1]));
        box.enlarge(corvel::vec_t<3, double>(q[0], q[1], q[2]));
    }
    for (int a = 0; a < 3; ++a) plan.extents[a] = hi[a] > lo[a] ? hi[a] - lo[a] : 0;
    if (!(hi[2] >= lo[2])) return plan;  // no vertices: nothing is cut

    const double spacing = params.sliceSpacing(), offset = params.sliceOffset.get();
    const bool crossing = params.isInterlocked();
    // A family without positions is cut at the spacing, as the slicer cuts it.
    const auto family = [&](const vn::vector<double>& positions, int axis) {
        if (crossing && !positions.empty()) return double(positions.size());
        return corvel::slicer::spaced_planes(lo[axis], hi[axis], spacing, offset).count();
    };
    plan.layers = family(params.depths1.get(), 2);

    // The spline mode cuts along its path when one is fitted, else across
    // the up axis, as the interlocked mode.
    FabSpline spline;
    const bool path = mode == Mode::Spline &&
                      spline.setPoints(params.splinePoints.get(), params.sliceFrame.get()) &&
                      spline.getTessellator()->valid();
    // Crossing slices are notched into each other: neighbours of a family,
    // among those that meet the model, must lie the stock's depth apart. In
    // every crossing mode the layers are such a family (the radial fan keeps
    // its own plates apart by its hub, the path by its spacing).
    const auto closest = [&](const vn::vector<double>& list, int axis) {
        double& apart = plan.apart[axis == 2 ? 0 : 1];
        if (list.empty()) {
            if (family(list, axis) >= 2) apart = spacing;
            plan.nearest = std::min(plan.nearest, apart);
            return;
        }
        std::vector<double> on;
        for (double d : list)
            if (d >= lo[axis] && d <= hi[axis]) on.push_back(d);
        std::sort(on.begin(), on.end());
        for (size_t k = 1; k < on.size(); ++k) apart = std::min(apart, on[k] - on[k - 1]);
        plan.nearest = std::min(plan.nearest, apart);
        if (!on.empty())
            plan.rounding = std::max(
                plan.rounding,
                1e-9 * std::max({params.stockDepth.get(), std::fabs(on.front()), std::fabs(on.back())}));
    };
    if (crossing) closest(params.depths1.get(), 2);
    if (mode == Mode::Interlocked || (mode == Mode::Spline && !path)) {
        plan.second = family(params.depths2.get(), 1);
        closest(params.depths2.get(), 1);
    } else if (mode == Mode::Radial) {
        // The fan leaves a hub that grows with the count of its slices: a
        // slice whose hub holds the whole model cuts nothing.
        std::vector<double> angles(params.depths2.get().begin(), params.depths2.get().end());
        std::sort(angles.begin(), angles.end());
        for (double hub : corvel::slicer::radial_hubs(int(angles.size()), angles, params.stockDepth.get()))
            plan.second += hub < reach;
    } else if (path) {
        // The planes along the path the slicer cuts at, on the path sampled
        // as the slicer samples it (at most a tenth of the spacing apart, of
        // the stock depth with positions, where the sampler's depth allows).
        std::vector<double> positions(params.depths2.get().begin(), params.depths2.get().end());
        std::sort(positions.begin(), positions.end());
        const double step = (positions.empty() ? spacing : params.stockDepth.get()) / 10;
        std::vector<corvel::vec_t<3, double>> points;
        spline.getTessellator()->tessellate(step, points);
        plan.pathPoints = double(points.size());
        if (plan.pathPoints <= kMaxPathPoints) try {
                plan.second =
                    double(corvel::slicer::spline_planes(box, points, positions, spacing, offset).size());
            } catch (const std::exception&) {
                // Spacings past counting: the slicer refuses them itself.
            }
    }
    plan.crossings = plan.layers * plan.second;
    return plan;
}

namespace {

// "too large a run: the W x H x D UNITS model on W x H x D UNITS stock WHAT;
// at most ... are made" and what follows.
std::string tooLarge(const double (&e)[3], const akDMD::FabSliceParams& params, const std::string& what,
                     const std::string& after) {
    const std::string unitName = params.units.get().c_str();
    const char* units = unitName.c_str();
    return printed(
        "too large a run: the %s x %s x %s %s model on %s x %s x %s %s stock %s; at most %.0f parts, %.0f "
        "sheets and %.0f crossings are made%s",
        shown(e[0]), shown(e[1]), shown(e[2]), units, shown(params.stockWidth.get()),
        shown(params.stockHeight.get()), shown(params.stockDepth.get()), units, what.c_str(), kMaxRunParts,
        kMaxRunSheets, kMaxRunCrossings, after.c_str());
}

}  // namespace

RunRefusal runRefusal(const vnGeom::CompactMesh& mesh, const akDMD::FabSliceParams& params,
                      const vnLinear::Vector& shift) {
    const std::string unitName = params.units.get().c_str();
    const double width = params.stockWidth.get(), height = params.stockHeight.get();
    const char* units = unitName.c_str();
    RunRefusal refusal;
    // Values past the limits make no run worth estimating (a stock of 1e300
    // leaves nothing to cut, a negative one nothing to slice): refused by
    // name first, by the check a project gets as it is read.
    refusal.refused = params.limitsRefusal();
    if (!refusal.refused.empty()) {
        refusal.change = RunRefusal::OutOfLimits;
        return refusal;
    }
    // The sheet inside its margins, 5 mm clear of each edge, in the run's
    // unit; a part gets that less the spacing the layout keeps about it.
    // After the lengths: the sizes refuse a kerf that is not a number.
    const corvel::slicer::cut_sizes_t sizes = params.cutSizes();
    const double margin = sizes.sheet_margin, clear = margin + sizes.part_spacing;
    if (!(width - 2 * clear > 0) || !(height - 2 * clear > 0)) {
        refusal.change = RunRefusal::LargerStock;
        refusal.reason = printed(
            "the %s x %s %s stock leaves no room for parts: each stays %s %s clear of every sheet edge (a "
            "5 mm margin and 1/16 in of spacing)",
            shown(width), shown(height), units, shown(clear), units);
        refusal.least = printed("%s x %s %s", shown(2 * clear), shown(2 * clear), units);
        return refusal;
    }
    const RunPlan plan = planRun(mesh, params, shift);
    std::string what;
    if (params.getMode() == akDMD::FabSliceParams::Stacked) {
        what = "about " + countText(plan.layers) + " layers";
        refusal.change = RunRefusal::ThickerLayers;
    } else {
        what = "about " + countText(plan.layers + plan.second) + " slices, " + countText(plan.crossings) +
               " crossings of them";
        if (plan.pathPoints > kMaxPathPoints)
            what += " along a path of about " + countText(plan.pathPoints) + " points";
        refusal.change = RunRefusal::FewerSlices;
        refusal.moves(params, 3);
    }
    // Each slice the model's box gives is a part at least.
    if (plan.layers + plan.second <= kMaxRunParts && plan.crossings <= kMaxRunCrossings &&
        plan.pathPoints <= kMaxPathPoints) {
        // Slices laid the stock's depth apart lie that far apart to the
        // rounding of their positions.
        const double least = params.stockDepth.get() - plan.rounding;
        if (plan.nearest < least) {
            refusal.change = RunRefusal::CloserSlices;
            // What moves each family that lies too close.
            refusal.moves(params, (plan.apart[0] < least ? 1 : 0) | (plan.apart[1] < least ? 2 : 0));
            refusal.reason = printed(
                "slices closer than the stock is deep cut into each other: the %s x %s x %s %s model's "
                "crossing "
                "slices lie %s %s apart, and the stock is %s %s deep",
                shown(plan.extents[0]), shown(plan.extents[1]), shown(plan.extents[2]), units,
                shown(plan.nearest), units, shown(params.stockDepth.get()), units);
            return refusal;
        }
        return {};
    }
    refusal.reason = tooLarge(plan.extents, params, "would make " + what,
                              plan.pathPoints > kMaxPathPoints
                                  ? printed(", along a path of at most %.0f points", kMaxPathPoints)
                                  : std::string());
    return refusal;
}

RunRefusal sectionsRefusal(const RunPlan& plan, const akDMD::FabSliceParams& params,
                           const corvel::slicer::parts_count_t& count) {
    const bool points = count.points > kMaxRunPoints;
    if (!(count.pieces > kMaxRunParts) && !points) return {};
    RunRefusal refusal;
    const bool stacked = params.getMode() == akDMD::FabSliceParams::Stacked;
    refusal.change = stacked ? RunRefusal::ThickerLayers : RunRefusal::FewerSlices;
    if (!stacked) refusal.moves(params, 3);
    // The count is kept as the slices are cut, and the slicing stops at the
    // one that passes the limits: what is told is what those slices hold.
    const double planned = plan.layers + plan.second;
    const auto counted = [stacked](double n) {
        return countText(n) + (stacked ? " layer" : " slice") + (n == 1 ? "" : "s");
    };
    std::string what = count.slices < planned
                           ? "makes " + counted(planned) + ", and " + countText(count.slices) +
                                 (count.slices == 1 ? " of them already holds " : " of them already hold ")
                           : "makes " + counted(count.slices) +
                                 (count.slices == 1 ? " whose section holds " : " whose sections hold ");
    const char* each = stacked ? " a layer)" : " a slice)";
    if (points && !(count.pieces > kMaxRunParts)) {
        // Few parts of many points: the points are what pass the limits,
        // and fewer layers or slices hold fewer.
        what += countText(count.points) + " outline points (up to " + countText(count.most_points) + each;
        refusal.reason = tooLarge(plan.extents, params, what,
                                  printed(", of at most %.0f outline points in all", kMaxRunPoints));
        return refusal;
    }
    what += countText(count.parts) + " separate parts (up to " + countText(count.most) + each;
    if (count.pieces > count.parts) {
        what += ", split to fit the stock into " + countText(count.pieces) + " pieces";
        // Only the pieces a larger stock would spare: the layers, the slices
        // and the separate parts of each stay as many on any stock.
        refusal.largerStockHelps = count.parts <= kMaxRunParts;
    }
    refusal.reason = tooLarge(plan.extents, params, what, {});
    return refusal;
}

RunRefusal nothingToCut(const RunPlan& plan, const akDMD::FabSliceParams& params, int slices) {
    RunRefusal refusal;
    refusal.change = RunRefusal::NothingToCut;
    const std::string unitName = params.units.get().c_str();
    const char* units = unitName.c_str();
    const double* e = plan.extents;
    bool flat = false;
    const std::string size = modelSizeText(plan.extents, units, &flat);
    const bool stacked = params.getMode() == akDMD::FabSliceParams::Stacked;
    const double spacing = stacked ? params.stockDepth.get() : params.sliceSpacing();
    std::string why;
    if (flat)
        why = "the model is flat (" + size + "): it has no thickness to cut into slices";
    else if (stacked && e[2] < spacing)
        why = "the model is " + size + ", thinner than its layers, which are " + shown(spacing) + " " +
              units + " thick";
    else if (!stacked && e[2] < spacing && e[1] < spacing)
        why = "the model is " + size + ", smaller than the " + shown(spacing) + " " + units +
              " its slices lie apart";
    else if (slices == 0)
        why = "the model is " + size + " and none of its slice positions lies on it";
    else
        why = "the model is " + size + " and its " + std::to_string(slices) + " slice" +
              (slices == 1 ? " holds" : "s hold") + " no part";
    refusal.reason = "nothing to cut: no slice holds a part: " + why;
    return refusal;
}

boost::shared_ptr<const RunRefusedError> runRefused(const akDMD::FabPipeline& pipeline) {
    for (int i = 0; i < pipeline.numErrors(); ++i)
        if (auto refused = boost::dynamic_pointer_cast<const RunRefusedError>(pipeline.getError(i)))
            return refused;
    return {};
}

}  // namespace akDMA
