#pragma once
// Checks of a fabrication run made before any slicing. The slicing stage,
// which every program that cuts models goes through (plans, lumetra),
// refuses a run past them in place of slicing it, so each program refuses
// the same runs in the same words.

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "Support/akLimits.h"

namespace vnGeom {
class CompactMesh;
}  // namespace vnGeom

namespace akDMD {
class FabPipeline;
class FabSliceParams;
}  // namespace akDMD

namespace akDMA {

// Limits of a run, set by what the program finishes: the largest runs they
// admit end within a minute and a gigabyte (bench/Plans/RunLimitsBench.cpp);
// beyond them a run takes hours and gigabytes to make plans no one cuts.
constexpr double kMaxRunParts = 10000, kMaxRunSheets = 10000, kMaxRunCrossings = 100000;
// The points a spline path is sampled at, along its whole length.
constexpr double kMaxPathPoints = 1000000;

// A count as a person reads it: whole up to a billion, then with two
// significant digits and a power of ten ("6.5e+31").
std::string countText(double n);

// What a refusal tells the user to change, in the names the user knows the
// settings by: plans' options, or the fabrication tool's properties.
struct RunWords {
    const char* stock;          // "a --stock": "give a --stock larger than W x H in"
    const char* thickerLayers;  // the change for too many layers
    const char* fewerSlices;    // the change for too many slices or crossings
    const char* units;          // what reads the model in another unit
    // A value outside the limits is named as the tool's property is, after
    // this ("the project's "), or by the option that set it.
    const char* values;
    std::pair<const char*, const char*> options[4];
    // The name a value outside the limits goes by here.
    std::string valueName(const std::string& property) const;
};
// plans' options; a project plans opens (changed in lumetra); lumetra's tool.
extern const RunWords kPlansWords, kProjectWords, kToolWords;

// Why a run is refused: a value outside the core's limits (the slice
// parameters' own check, FabSliceParams::limitsRefusal, that of a project
// as it is read), a stock with no room for parts inside the 5 mm
// margin and 1/16 in spacing kept from every sheet edge, or layers, slices,
// parts, crossings or sheets past the limits, estimated from the model's
// box along the slice frame, the stock and the slice lists (a family
// without positions is sliced at the spacing, as the slicer does). Lengths
// are in the parameters' unit. Empty when the run may go ahead.
struct RunRefusal {
    enum Change { None, LargerStock, ThickerLayers, FewerSlices, OutOfLimits };
    Change change = None;
    // For OutOfLimits: the value refused, named as the tool's property.
    akSupport::Refusal refused;
    // "the W x H UNITS stock leaves no room for parts: ... of spacing)", or
    // "too large a run: the ... model ... would make ...; at most ... are made".
    std::string reason;
    // For LargerStock: "W x H UNITS".
    std::string least;

    bool empty() const { return change == None; }
    // The reason with what to change; a run too large or a length outside
    // the limits is named by the model or project it is a run of ("NAME: too
    // large a run: ...", "NAME: the kerf must be ..."), when it has a name.
    std::string told(const std::string& name, const RunWords& words) const;
};
RunRefusal runRefusal(const vnGeom::CompactMesh& mesh, const akDMD::FabSliceParams& params);

// What a run cuts, counted mode by mode as the slicer and the splitter cut
// it (through their own rules: the planes of a family at the spacing, the
// radial hub, the split of a part larger than the sheet) from the model's
// box along the slice frame, the stock and the slice lists.
struct RunPlan {
    // The model's extents: across, up, along the normal.
    double extents[3] = {0, 0, 0};
    // The first family (the layers) and the second (spline, radial or
    // crossing slices); the parts they are split into, their crossings, and
    // the sheets their area needs.
    double layers = 0, second = 0, parts = 0, crossings = 0, sheets = 0;
    // The points the spline path is sampled at.
    double pathPoints = 0;
};
RunPlan planRun(const vnGeom::CompactMesh& mesh, const akDMD::FabSliceParams& params);

// The entry the slicing stage stores in the pipeline's errors, in place of
// the slices, for a run it refused; its message is the refusal in the
// fabrication tool's words.
class RunRefusedError : public corvel::error_t {
public:
    explicit RunRefusedError(RunRefusal refusal) : mRefusal(std::move(refusal)) {}
    std::string message() const override { return mRefusal.told("", kToolWords); }
    const RunRefusal& refusal() const { return mRefusal; }

private:
    RunRefusal mRefusal;
};

// The refusal of the pipeline's last slicing run, or null when it was not
// refused. Held, it stays the same entry until the stage runs again.
boost::shared_ptr<const RunRefusedError> runRefused(const akDMD::FabPipeline& pipeline);

}  // namespace akDMA
