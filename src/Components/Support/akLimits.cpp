/*
 * Tests numbers against ranges and small sets of codes, and builds the sentence that explains a
 * refusal. A caller finds the Limit or Choices by property name, then passes it with the value to
 * checkLimit or checkChoice, whose empty Refusal means the value is taken. Lengths are compared in
 * inches, but the bounds in a message are converted back to the caller's unit. A reason that
 * cannot be returned directly waits in a per-thread slot between noteRefusal and takeRefusal.
 */
#include "Support/akLimits.h"

#include "Resources/PropertyList/akPLSTJSON.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace akSupport {

namespace {

std::string numberText(const char* format, double value) {
    char text[48];
    // Longer text would be cut to fit; a "%.15g" number needs at most 22 characters.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

thread_local std::string tNoted;

struct Named {
    const char* name;
    const Limit* limit;
};

constexpr Named kNamed[] = {
    {"numSlices", &kSliceCount},
    {"numDepths1", &kFamilyCount},
    {"numDepths2", &kFamilyCount},
    {"stockWidth", &kStockLength},
    {"stockHeight", &kStockLength},
    {"stockDepth", &kStockLength},
    {"sliceDepth", &kSliceSpacing},
    {"kerf", &kKerf},
    {"partDiameter", &kPartDiameter},
    {"sliceOffset", &kSliceOffset},
    {"minArea", &kMinArea},
    {"modelWidth", &kModelSide},
    {"modelDepth", &kModelSide},
    {"modelHeight", &kModelSide},
    {"depthDist1", &kSliceSpacing},
    {"depthDist2", &kSliceSpacing},
    {"stage", &kStage},
};

constexpr Choice kModes[] = {{0, "none"}, {1, "stacked"}, {2, "interlocked"}, {3, "spline"}, {4, "radial"}};
constexpr Choice kDistributions[] = {{0, "custom"}, {1, "by count"}, {2, "by spacing"}};
constexpr Choice kToolUnits[] = {{0, "in"}, {1, "ft"}, {2, "cm"}, {3, "mm"}};
// These codes differ from kToolUnits: 0 is mm here but inches there, so the two tables cannot
// stand in for each other.
constexpr Choice kUnitCodes[] = {{0, "mm"}, {1, "cm"}, {2, "m"},  {3, "km"},
                                 {4, "in"}, {5, "ft"}, {6, "yd"}, {7, "mi"}};

struct NamedChoices {
    const char* name;
    Choices choices;
};

// The counts are written by hand and must match the arrays, since checkChoice reads exactly that
// many entries.
constexpr NamedChoices kNamedChoices[] = {
    {"sliceMode", {kModes, 5}},
    {"sliceDistribution", {kDistributions, 3}},
    {"stockUnits", {kToolUnits, 4}},
    {"modelUnits", {kToolUnits, 4}},
};

}  // namespace

bool withinLimit(const Limit& limit, double value, double unitsPerInch) {
    if (!std::isfinite(value)) return false;
    // A count has no unit, so unitsPerInch plays no part: 2.5 fails the floor test whatever the
    // range.
    if (limit.whole) return value == std::floor(value) && value >= limit.least && value <= limit.most;
    // With 25.4 units per inch, a length of 50.8 becomes 2 inches, and an area of 645.16 becomes 1
    // square inch.
    const double inches = value / (limit.area ? unitsPerInch * unitsPerInch : unitsPerInch);
    if (limit.positive ? !(inches > limit.least) : !(inches >= limit.least)) return false;
    return inches <= limit.most;
}

Refusal checkLimit(const std::string& name, const Limit& limit, double value, const std::string& given,
                   const char* unit, double unitsPerInch) {
    if (withinLimit(limit, value, unitsPerInch)) return {};
    const std::string tail = ", not '" + (given.empty() ? numberText("%.15g", value) : given) + "'";
    if (limit.whole)
        return {name, "must be a whole number from " + numberText("%.0f", limit.least) + " to " +
                          numberText("%.0f", limit.most) + tail};
    // The reverse of the conversion in withinLimit: 1000 inches at 1/12 foot per inch is told as
    // 83.33 ft.
    const double per = limit.area ? unitsPerInch * unitsPerInch : unitsPerInch;
    const std::string most = fourDigits(limit.most * per) + (!*unit ? "" : limit.area ? " sq " : " ") + unit;
    if (!limit.positive)
        return {name, "must be a number from " + fourDigits(limit.least * per) + " to " + most + tail};
    // Written as a negation so that NaN is refused here too; positive infinity passes on to the
    // "at most" message.
    if (!(value > 0)) return {name, "must be a positive number" + tail};
    return {name, "must be at most " + most + tail};
}

// For 83.3333 the first step gives "8.333e+01", which is read back and written as "83.33"; 1000
// comes out as "1000".
std::string fourDigits(double value) {
    // Rounded to four digits, then written without the zeros that follow.
    return numberText("%.15g", std::strtod(numberText("%.3e", value).c_str(), nullptr));
}

std::string givenText(const vn::Reference<const akPLST::Item>& value) {
    std::string text = akPLST::toJSON(value).c_str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// "tool.kerf" and "kerf" find the same entry; case matters, and a name ending in a dot finds none.
const Limit* limitOf(const char* name) {
    const char* dot = std::strrchr(name, '.');
    const char* base = dot ? dot + 1 : name;
    for (const Named& n : kNamed)
        if (std::strcmp(n.name, base) == 0) return n.limit;
    return nullptr;
}

const Choices* choicesOf(const char* name) {
    const char* dot = std::strrchr(name, '.');
    const char* base = dot ? dot + 1 : name;
    for (const NamedChoices& n : kNamedChoices)
        if (std::strcmp(n.name, base) == 0) return &n.choices;
    return nullptr;
}

const Choices& projectUnitCodes() {
    static constexpr Choices codes{kUnitCodes, 8};
    return codes;
}

Refusal checkChoice(const std::string& name, const Choices& choices, double value, const std::string& given) {
    // The code is compared as a double, so 1.5 or NaN equals no choice and is refused rather than
    // truncated.
    for (int i = 0; i < choices.count; ++i)
        if (value == choices.first[i].value) return {};
    std::string why = "must be one of ";
    for (int i = 0; i < choices.count; ++i)
        why +=
            (i ? ", " : "") + std::to_string(choices.first[i].value) + " (" + choices.first[i].meaning + ")";
    return {name, why + ", not '" + (given.empty() ? numberText("%.15g", value) : given) + "'"};
}

// A second note replaces one not yet taken.
void noteRefusal(const std::string& why) { tNoted = why; }

std::string takeRefusal() {
    // The swap leaves the slot empty, so a reason is told once.
    std::string why;
    why.swap(tNoted);
    return why;
}

}  // namespace akSupport
