#pragma once

// The manufacturing preset record: a stock material by name, with its sheet
// width and height, thickness (depth) and the cutting tool's kerf, all in one
// unit (units: the presets' own number, 0 inch, 1 foot, 2 centimetre, any
// other millimetre, kept as stored; unit() gives it as an akSupport::Unit). As a
// property list a preset is a dictionary with the keys "name", "builtin",
// "units", "width", "height", "depth" and "kerf".

#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Resources/PropertyList/akPLST.h"
#include "Support/akUnits.h"

namespace akUI {

struct FabPreset {
    vnString::IString name;
    bool builtin = false;
    int units = 0;
    double width = 0;
    double height = 0;
    double depth = 0;
    double kerf = 0;

    akSupport::Unit unit() const { return akSupport::unitFromPresetCode(units); }
    // Each length in the preset's unit.
    akSupport::UnitValue widthValue() const { return {width, unit()}; }
    akSupport::UnitValue heightValue() const { return {height, unit()}; }
    akSupport::UnitValue depthValue() const { return {depth, unit()}; }
    akSupport::UnitValue kerfValue() const { return {kerf, unit()}; }
};

}  // namespace akUI

namespace vn {

// Its fields move by bytes (the wide string holds one pointer).
template <>
struct is_trivially_relocatable<akUI::FabPreset> : std::true_type {};

}  // namespace vn

namespace akPLST {

// A dictionary with the seven keys; the name as UTF-8.
void convert(vn::Reference<Item>& out, const akUI::FabPreset& preset);
// From a dictionary, starting from a default preset: a key that is absent or
// holds another kind keeps the field's default; "builtin" also takes a number
// (non-zero is true) and "units" is truncated. Another kind of item leaves
// out unchanged.
void convert(akUI::FabPreset& out, const vn::Reference<const Item>& item);

template <>
struct ElementIO<akUI::FabPreset> {
    static void write(vn::Reference<Item>& out, const akUI::FabPreset& preset) { convert(out, preset); }
    static bool read(akUI::FabPreset& out, const Item* item);
};

}  // namespace akPLST
