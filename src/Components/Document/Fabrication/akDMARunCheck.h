#pragma once
// Checks of a fabrication run made before any slicing. The slicing stage,
// which every program that cuts models goes through (plans, lumetra),
// refuses a run past them in place of slicing it, so each program refuses
// the same runs in the same words.

#include <boost/shared_ptr.hpp>
#include <cmath>
#include <string>
#include <utility>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "Support/akLimits.h"

namespace vnGeom {
class CompactMesh;
}  // namespace vnGeom

namespace vnLinear {
struct Vector;
}  // namespace vnLinear

namespace corvel::slicer {
struct parts_count_t;
}  // namespace corvel::slicer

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
// The points of the outlines the slices hold, counted as they are cut: the
// work on the parts and the memory they take grow with them (an upright
// 2,000-sided cylinder, whose sections hold 4,000, in 2,500 layers).
constexpr double kMaxRunPoints = 10000000;

// A count as a person reads it: whole up to a billion, then with two
// significant digits and a power of ten ("6.5e+31").
std::string countText(double n);

// A model's size as the messages tell it, "W x H x D UNITS", each side as it
// is, to four significant digits (a thin side too: a plate 0.00001 thick is
// not told as 0); flat, when given, says whether its least side is at most
// 1e-4 of its largest, so thin that no unit gives it a second layer.
std::string modelSizeText(const double (&sides)[3], const std::string& units, bool* flat = nullptr);

// What a refusal tells the user to change, in the names the user knows the
// settings by: plans' options, or the fabrication tool's properties.
struct RunWords {
    const char* stock;          // "a --stock": "give a --stock larger than W x H in"
    const char* thickerLayers;  // the change for too many layers
    const char* largerStock;    // and for too many pieces split to fit the stock
    const char* units;          // what reads the model in another unit
    // A value outside the limits is named as the tool's property is, after
    // this ("the project's "), or by the option that set it.
    const char* values;
    // What moves a family of crossing slices ("%d" the family, 1 or 2),
    // after lead: the count of a family laid by count ("fewer numDepths1";
    // none where its count follows the slice depth, plans without --slices),
    // the spacing of one laid by spacing ("a larger depthDist1"), and of one
    // without positions.
    const char* slicesLead;
    const char* counted;
    const char* spaced;
    const char* unlisted;
    std::pair<const char*, const char*> options[4];
    // The name a value outside the limits goes by here.
    std::string valueName(const std::string& property) const;
};
// plans' options; a project plans opens (changed in lumetra); lumetra's tool.
extern const RunWords kPlansWords, kProjectWords, kToolWords;

// Why a run is refused: a value outside the core's limits (the slice
// parameters' own check, FabSliceParams::limitsRefusal, that of a project
// as it is read), a stock with no room for parts inside the 5 mm
// margin and 1/16 in spacing kept from every sheet edge, or layers, slices
// or crossings past the limits, counted from the model's box along the slice
// frame, the stock and the slice lists (a family without positions is
// sliced at the spacing, as the slicer does), before any slicing; or, as
// the slices are cut, the parts and pieces they hold (sectionsRefusal).
// Lengths are in the parameters' unit. Empty when the run may go ahead.
// The mesh is the prepared model; shift is how far preparation moved it
// (placementShift), so the model is judged where the project places it.
struct RunRefusal {
    enum Change { None, LargerStock, ThickerLayers, FewerSlices, OutOfLimits, CloserSlices, NothingToCut };
    Change change = None;
    // For OutOfLimits: the value refused, named as the tool's property.
    akSupport::Refusal refused;
    // "the W x H UNITS stock leaves no room for parts: ... of spacing)", or
    // "too large a run: the ... model ... would make ...; at most ... are made".
    std::string reason;
    // For LargerStock: "W x H UNITS".
    std::string least;
    // For ThickerLayers and FewerSlices: whether a larger stock would bring
    // the run within the limits too (its parts split into fewer pieces).
    bool largerStockHelps = false;
    // The families (bit 0 the first, bit 1 the second) the change moves:
    // for CloserSlices those that lie too close, for FewerSlices every
    // family of crossing slices; and how each is laid (moves).
    enum Laid { Counted, Spaced, Unlisted };
    int families = 0;
    Laid laid[2] = {Counted, Counted};

    bool empty() const { return change == None; }
    // The reason with what to change; a run too large or a length outside
    // the limits is named by the model or project it is a run of ("NAME: too
    // large a run: ...", "NAME: the kerf must be ..."), when it has a name.
    std::string told(const std::string& name, const RunWords& words) const;
    // What moves the families, in words as "give" takes them: the count of
    // a family laid by count after count ("fewer "), the spacing or the
    // slice depth after spacing ("a larger "), each change once, each name
    // once ("fewer numDepths1 and numDepths2, a larger sliceDepth").
    std::string slicesChange(const RunWords& words, const char* count = "fewer ",
                             const char* spacing = "a larger ") const;
    // Sets the families and how the parameters lay each, so what moves it:
    // its count, its spacing, or the slice depth when it has no positions
    // (the radial fan's angles by their count always).
    void moves(const akDMD::FabSliceParams& params, int moved);
};
RunRefusal runRefusal(const vnGeom::CompactMesh& mesh, const akDMD::FabSliceParams& params,
                      const vnLinear::Vector& shift);

// What the model's box along the slice frame, the stock and the slice
// lists give of a run exactly, counted mode by mode by the slicer's own rules
// (the planes of a family at the spacing, the radial hub, the planes along
// the spline path): its slices and their crossings. What the slices hold
// (the separate regions of each section, the pieces a part is split into)
// is counted from the sections as they are cut (sectionsRefusal).
struct RunPlan {
    // The model's extents: across, up, along the normal.
    double extents[3] = {0, 0, 0};
    // The first family (the layers) and the second (spline, radial or
    // crossing slices), and their crossings.
    double layers = 0, second = 0, crossings = 0;
    // The points the spline path is sampled at.
    double pathPoints = 0;
    // Crossing modes: the least distance between neighbouring slices of a
    // family that meet the model (infinite in the other modes).
    double nearest = HUGE_VAL;
    // The same for each family.
    double apart[2] = {HUGE_VAL, HUGE_VAL};
    // How far the nearest may fall short of a distance by the rounding of
    // the positions alone.
    double rounding = 0;
};
RunPlan planRun(const vnGeom::CompactMesh& mesh, const akDMD::FabSliceParams& params,
                const vnLinear::Vector& shift);

// The refusal of a run whose slices, as cut, hold more parts, pieces or
// outline points than the limits (counted by corvel::slicer::parts_counter_t
// as each is cut, before any of the work on them); empty when it may go on. plan gives the
// model's size and the slices planned: a count of fewer slices is told as
// what the first of them already hold.
RunRefusal sectionsRefusal(const RunPlan& plan, const akDMD::FabSliceParams& params,
                           const corvel::slicer::parts_count_t& count);

// The failure of a run whose slices hold no part (none meets the model, or
// each section is empty), with its cause: a flat model, one thinner than its
// layers or smaller than the spacing of its slices, at its size as placed
// (after its transform). The slicing stage stores it as a refusal, so every
// program tells it as plans does.
RunRefusal nothingToCut(const RunPlan& plan, const akDMD::FabSliceParams& params, int slices);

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
