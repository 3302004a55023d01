#pragma once

// The fabrication material presets: the colours in which the animated
// assembly is shown, read from "FabMaterials.lua" in the resource loader's
// DMD folder (a property list: an array of dictionaries with "name", and
// "face" and "edge" dictionaries whose "diffuse" is [r, g, b, a]).
//
// The file is parsed once per path, modification time and size, since
// document graphics asks for colours on every frame; a file already read is
// looked at again at most every half second. A missing, failing or
// malformed file (not an array, an element that is no dictionary with a
// "name" text) gives no presets. Main thread only.

#include <cstdint>
#include <functional>

#include "Base/vnBitField.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Resources/PropertyList/akPLST.h"

namespace akDMA {

// A copy of the presets array, or null when there are no presets.
vn::Reference<akPLST::Array> loadMaterialPresets();
// Replaces names by the "name" of every element, in order.
void collectMaterialNames(vn::vector<vnString::CString>& names, const vn::Reference<akPLST::Array>& presets);
// The names in file order.
vn::vector<vnString::CString> getMaterialNames();
// The name at index; empty for an index outside the list.
vnString::CString getMaterialPresetName(int index);
// The first preset with exactly this name (byte comparison), or -1.
int findMaterialPreset(const vnString::CString& name);
// The edge colour for selector 1, the face colour for any other; opaque
// black for an unknown name or a preset without a well-formed colour.
vnUtil::Color getMaterialPresetColours(const vnString::CString& name, int selector);

// How often a presets file was parsed (for tests and benchmarks).
int materialPresetParses();
// The clock (milliseconds) that paces the looks at the file; null restores
// the steady clock.
void setMaterialPresetClock(std::function<std::int64_t()> milliseconds);

}  // namespace akDMA
