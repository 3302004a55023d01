#pragma once
// Checks of a fabrication run made before any slicing, shared by the programs
// that cut models (plans, lumetra) so that they refuse the same runs in the
// same words.

#include <string>

namespace vnGeom {
class CompactMesh;
}  // namespace vnGeom

namespace akDMD {
class FabSliceParams;
}  // namespace akDMD

namespace akDMA {

// Limits of a run: beyond them a run takes hours and gigabytes to make plans
// no one cuts.
constexpr double kMaxRunParts = 100000, kMaxRunSheets = 100000, kMaxRunCrossings = 1000000;

// A count as a person reads it: whole up to a billion, then with two
// significant digits and a power of ten ("6.5e+31").
std::string countText(double n);

// Why a run of the model (name for the messages) with these slice parameters
// is refused, or empty when it may go ahead: a stock with no room for parts
// inside the 5 mm margin and 1/16 in spacing kept from every sheet edge ("the W x H UNITS stock
// leaves no room for parts: ..."), or layers, slices, parts, crossings or
// sheets, estimated from the model's box along the slice frame, the stock and
// the slice lists, past the limits ("NAME: too large a run: ..."). In the
// crossing modes, slicesGiven says the slice lists hold a count the user
// asked for; otherwise the spacing sets how many slices there are. Lengths are
// in the parameters' unit.
std::string runRefusal(const std::string& name, const vnGeom::CompactMesh& mesh,
                       const akDMD::FabSliceParams& params, bool slicesGiven);

}  // namespace akDMA
