#include "Document/Fabrication/akDMARunCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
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

// The limit of each of RunWords::lengths.
constexpr const akSupport::Limit* kLengthLimits[5] = {&akSupport::kStockLength, &akSupport::kStockLength,
                                                      &akSupport::kStockLength, &akSupport::kKerf,
                                                      &akSupport::kSliceSpacing};

}  // namespace

std::string countText(double n) {
    char text[40];
    std::snprintf(text, sizeof text, n < 1e9 ? "%.0f" : "%.2g", n);
    return text;
}

// plans takes these lengths from its options, which it checks first: here
// they come from a project it opens.
const RunWords kPlansWords{
    "a --stock",
    "a thicker --slice-depth (the layer thickness), a larger --stock",
    "fewer --slices, a larger --slice-depth",
    "--units",
    {"the stock's width", "the stock's height", "the stock's depth", "the kerf", "the slice depth"}};
// A project opened by plans is changed in lumetra, by its tool's properties.
const RunWords kProjectWords{"the project (in lumetra) a stockWidth x stockHeight",
                             "the project (in lumetra) a thicker stockDepth (the layer thickness), a larger "
                             "stockWidth and stockHeight",
                             "the project (in lumetra) fewer numDepths1 and numDepths2, a larger sliceDepth",
                             "modelUnits",
                             {"the project's stockWidth", "the project's stockHeight",
                              "the project's stockDepth", "the project's kerf", "the project's sliceDepth"}};
const RunWords kToolWords{"a stockWidth x stockHeight",
                          "a thicker stockDepth (the layer thickness), a larger stockWidth and stockHeight",
                          "fewer numDepths1 and numDepths2, a larger sliceDepth",
                          "modelUnits",
                          {"stockWidth", "stockHeight", "stockDepth", "kerf", "sliceDepth"}};

std::string RunRefusal::told(const std::string& name, const RunWords& words) const {
    switch (change) {
        case None:
            return {};
        case LargerStock:
            return reason + "; give " + words.stock + " larger than " + least;
        case OutOfLimits:
            return (name.empty() ? std::string() : name + ": ") +
                   akSupport::limitRefusal(words.lengths[length], *kLengthLimits[length], value,
                                           least.c_str(), perInch);
        case ThickerLayers:
        case FewerSlices:
            break;
    }
    return (name.empty() ? std::string() : name + ": ") + reason + "; give " +
           (change == ThickerLayers ? words.thickerLayers : words.fewerSlices) + " or the model's own " +
           words.units;
}

RunRefusal runRefusal(const vnGeom::CompactMesh& mesh, const akDMD::FabSliceParams& params) {
    const std::string unitName = params.units.get().c_str();
    const double width = params.stockWidth.get(), height = params.stockHeight.get(),
                 depth = params.stockDepth.get();
    const char* units = unitName.c_str();
    RunRefusal refusal;
    // Lengths past the limits make no run worth estimating (a stock of 1e300
    // leaves nothing to cut, a negative one nothing to slice): refused by
    // name first.
    akSupport::Unit unit = akSupport::Inch;
    const bool known = akSupport::unitFromText(units, unit);
    const double perInch = akSupport::UnitValue(1.0, akSupport::Inch).convertTo(unit).value;
    const double lengths[5] = {width, height, depth, params.kerf.get(), params.sliceDepth.get()};
    for (int k = 0; k < 5; ++k)
        if (!akSupport::withinLimit(*kLengthLimits[k], lengths[k], perInch)) {
            refusal.change = RunRefusal::OutOfLimits;
            refusal.length = k;
            refusal.value = lengths[k];
            refusal.perInch = perInch;
            refusal.least = known ? unitName : "in";
            return refusal;
        }
    // The sheet inside its margins, 5 mm clear of each edge, in the run's
    // unit; a part gets that less the spacing the layout keeps about it.
    // After the lengths: the sizes refuse a kerf that is not a number.
    const corvel::slicer::cut_sizes_t sizes = params.cutSizes();
    const double margin = sizes.sheet_margin, clear = margin + sizes.part_spacing;
    const double pw = width - 2 * margin, ph = height - 2 * margin;
    if (!(width - 2 * clear > 0) || !(height - 2 * clear > 0)) {
        refusal.change = RunRefusal::LargerStock;
        refusal.reason = printed(
            "the %s x %s %s stock leaves no room for parts: each stays %s %s clear of every sheet edge (a "
            "5 mm margin and 1/16 in of spacing)",
            shown(width), shown(height), units, shown(clear), units);
        refusal.least = printed("%s x %s %s", shown(2 * clear), shown(2 * clear), units);
        return refusal;
    }
    // The model's extents along the slice frame's axes: across, up, normal.
    const vnLinear::AffineMatrix frame = params.sliceFrame.get();
    const vnLinear::Vector up = frame.getYAxis(), normal = frame.getZAxis();
    vnLinear::Vector axes[3] = {up, up, normal};
    axes[0].x = up.y * normal.z - up.z * normal.y;  // up x normal
    axes[0].y = up.z * normal.x - up.x * normal.z;
    axes[0].z = up.x * normal.y - up.y * normal.x;
    double e[3];
    const float* v = mesh.getVertices();
    for (int a = 0; a < 3; ++a) {
        axes[a].normalize();
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int i = 0; i < mesh.getNumVertices(); ++i) {
            const double p = v[3 * i] * axes[a].x + v[3 * i + 1] * axes[a].y + v[3 * i + 2] * axes[a].z;
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
        e[a] = hi > lo ? hi - lo : 0;
    }
    const double sheet = pw * ph;
    std::string what;
    double parts = 0, sheets = 0, crossings = 0;
    if (params.getMode() == akDMD::FabSliceParams::Stacked) {
        const double layers = std::max(1.0, std::ceil(e[2] / depth));
        // A layer larger than the sheet is split into pieces that fit it.
        const auto pieces = [](double x, double y, double w, double h) {
            return std::max(1.0, std::ceil(x / w)) * std::max(1.0, std::ceil(y / h));
        };
        parts = layers * std::min(pieces(e[0], e[1], pw, ph), pieces(e[0], e[1], ph, pw));
        sheets = std::ceil(layers * e[0] * e[1] / sheet);
        what = "about " + countText(layers) + " layers, " + countText(parts) + " parts and " +
               countText(sheets) + " sheets";
        refusal.change = RunRefusal::ThickerLayers;
    } else {
        // The slicer cuts a family at its positions, or one without any
        // every spacing across the model (the second across its up axis).
        const double spacing = params.sliceDepth.get();
        const auto family = [&](const vn::vector<double>& positions, double extent) {
            return positions.empty() && spacing > 0 ? std::floor(extent / spacing) : double(positions.size());
        };
        const double first = family(params.depths1.get(), e[2]), second = family(params.depths2.get(), e[1]);
        parts = first + second;
        crossings = first * second;
        sheets = std::ceil((first * e[0] * e[1] + second * e[0] * e[2]) / sheet);
        what = "about " + countText(parts) + " slices, " + countText(crossings) + " crossings of them and " +
               countText(sheets) + " sheets";
        refusal.change = RunRefusal::FewerSlices;
    }
    if (parts <= kMaxRunParts && sheets <= kMaxRunSheets && crossings <= kMaxRunCrossings) return {};
    refusal.reason = printed(
        "too large a run: the %s x %s x %s %s model on %s x %s x %s %s stock would make %s; at most %.0f "
        "parts, %.0f sheets and %.0f crossings are made",
        shown(e[0]), shown(e[1]), shown(e[2]), units, shown(width), shown(height), shown(depth), units,
        what.c_str(), kMaxRunParts, kMaxRunSheets, kMaxRunCrossings);
    return refusal;
}

boost::shared_ptr<const RunRefusedError> runRefused(const akDMD::FabPipeline& pipeline) {
    for (int i = 0; i < pipeline.numErrors(); ++i)
        if (auto refused = boost::dynamic_pointer_cast<const RunRefusedError>(pipeline.getError(i)))
            return refused;
    return {};
}

}  // namespace akDMA
