#pragma once

// The bounds of every count and length the core takes from outside it: a
// program's option, a setting of UI/Properties.lua, a tool property written
// by a screen or a drive line, an application function's argument. Each
// front door checks the value against the one limit here before anything is
// made from it, and refuses it in the same words ("--slices must be a whole
// number from 1 to 10000, not '0'"). A limit of a length is in inches and
// is said in the unit the value was given in.

#include <string>

#include "Base/vnReference.h"

namespace akPLST {
class Item;
}

namespace akSupport {

struct Limit {
    double least;
    double most;
    // A count: only whole numbers.
    bool whole;
    // A length that must be more than least (least itself is refused).
    bool positive;
    // An area: its bounds are in square inches and told in the square of
    // the unit.
    bool area = false;
};

// Slices asked for by count: plans' --slices and the setting numSlices.
inline constexpr Limit kSliceCount{1, 10000, true, false};
// Slices of one family: the fabrication tool's numDepths1 and numDepths2 (0:
// none). A spacing that would give more positions is refused too.
inline constexpr Limit kFamilyCount{0, 10000, true, false};
// Steps about the axis of a revolved profile (fewer than 3 revolve in 3),
// and the vertices the revolved mesh may have.
inline constexpr Limit kRevolveSegments{0, 1000, true, false};
inline constexpr double kMaxRevolvedVertices = 250000;
// Inches: a side of the stock sheet, its depth (the layer thickness) and the
// distance between slices; the kerf, which may be 0.
inline constexpr Limit kStockLength{0, 1000, false, true};
inline constexpr Limit kSliceSpacing{0, 1000, false, true};
inline constexpr Limit kKerf{0, 1, false, false};
// Inches: the diameter of the registration holes, the offset of the slice
// positions along their axes, a side of the model (the tool's modelWidth,
// modelDepth and modelHeight are made with this range), the spacing of a
// family distributed by spacing; square inches: the least part area kept.
inline constexpr Limit kPartDiameter{0, 1000, false, false};
inline constexpr Limit kSliceOffset{-1000, 1000, false, false};
inline constexpr Limit kModelSide{0.1, 100, false, false};
inline constexpr Limit kMinArea{0, 1000000, false, false, true};
// Inches, or radians for the angles of the radial mode: a slice position of
// either family, a point of the spline path, the radial centre.
inline constexpr Limit kPosition{-100000, 100000, false, false};
// A model as a project stores it, in the model's own numbers: a coordinate
// of a vertex of its mesh and of its place (its transform's translation);
// the scale its transform gives each of its axes. Past them a float model
// loses all its detail long before its squares overflow, and a model of
// zero scale has no size to slice.
inline constexpr Limit kModelCoordinate{-1e9, 1e9, false, false};
inline constexpr Limit kModelScale{1e-6, 1e6, false, false};
// The fabrication tool's display stage ("stage").
inline constexpr Limit kStage{0, 9, true, false};

// A value of a set: one of a few whole numbers, each meaning one thing.
struct Choice {
    int value;
    const char* meaning;
};
struct Choices {
    const Choice* first;
    int count;
};
// The sets of the fabrication tool's properties by name (the part after the
// last '.'): sliceMode (0 none, 1 stacked, 2 interlocked, 3 spline, 4
// radial), sliceDistribution (0 custom, 1 by count, 2 by spacing),
// stockUnits and modelUnits (the tool's numbering: 0 in, 1 ft, 2 cm, 3 mm);
// null for a name without one.
const Choices* choicesOf(const char* name);
// The unit codes a project stores for its model, stock and kerf units (0
// mm, 1 cm, 2 m, 3 km, 4 in, 5 ft, 6 yd, 7 mi).
const Choices& projectUnitCodes();

// Whether value (in inches for a length, in the unit's measure times
// unitsPerInch otherwise; an area in its square) lies within limit; NaN and
// the infinities never do.
bool withinLimit(const Limit& limit, double value, double unitsPerInch = 1);

// A value a door refused: the name it goes by there and why ("must be at
// most 1000 in, not '5000'"); empty when the value is taken.
struct Refusal {
    std::string name, why;
    bool empty() const { return why.empty(); }
    // "NAME WHY", as the user is told; empty when taken.
    std::string text() const { return empty() ? std::string() : name + " " + why; }
};

// The one check of a value against its limit, made at every door (plans'
// options, a drive line's set, a tool property, a preset, a setting of
// UI/Properties.lua, a project as it is read, a model file as it is read,
// a run before its slicing), so
// each refuses the same values in the same words: empty when value lies
// within limit, else "NAME must be a whole number from 1 to 10000, not
// 'GIVEN'", "NAME must be a positive number, not 'GIVEN'", "NAME must be at
// most 1000 in, not 'GIVEN'" or "NAME must be a number from 0 to 25.4 mm,
// not 'GIVEN'". given is the value as the user wrote it (empty: the number
// as the messages write numbers). A length's bounds are said in unit, of
// which an inch holds unitsPerInch, to four significant digits ("at most
// 83.33 ft"); an area's in its square ("sq mm"); a plain number's (unit
// empty) without one.
Refusal checkLimit(const std::string& name, const Limit& limit, double value, const std::string& given = {},
                   const char* unit = "in", double unitsPerInch = 1);
// The one check of a value of a set, made at every door as checkLimit is:
// empty when value is one of choices, else "NAME must be one of 0 (none), 1
// (stacked), ..., not 'GIVEN'" (given as in checkLimit).
Refusal checkChoice(const std::string& name, const Choices& choices, double value,
                    const std::string& given = {});
// A measure to four significant digits, as the refusals tell limits.
std::string fourDigits(double value);

// A value of any kind as a refusal names it: as JSON writes it ("true",
// "\"10\"", "[1, 2]").
std::string givenText(const vn::Reference<const akPLST::Item>& value);

// The limit of a setting or a fabrication tool property by its name, the part
// after the last '.' (numSlices, numDepths1, numDepths2, stockWidth,
// stockHeight, stockDepth, sliceDepth, kerf, partDiameter, sliceOffset,
// minArea, modelWidth, modelDepth, modelHeight, depthDist1, depthDist2,
// stage);
// null for a name without one.
const Limit* limitOf(const char* name);

// A value refused where no message can go back (a property's validator keeps
// the value held): the reason is noted here, on this thread, and the front
// door that wrote the value takes it to tell the user. takeRefusal answers
// the last one noted and forgets it; empty when none was.
void noteRefusal(const std::string& why);
std::string takeRefusal();

}  // namespace akSupport
