#pragma once

// The manufacturing presets file "PyxoLumetraPresets.lua": a property-list
// array of preset dictionaries. The default copy among the UI resources is
// never written; the first change writes the user's copy in the image
// service's application-support folder, which is read from then on. Each
// copy is read once per version of its file (its device, inode, size and
// times): a call finds the list read before until the file changes. A user
// copy that cannot be read is reported once per version, the default copy
// used in its place, and kept beside it as "PyxoLumetraPresets.lua.bad" when
// a change replaces it. Main thread only.

#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Support/akFabPreset.h"

namespace akUI {

// The file name of both copies.
extern const char* const kMfgPresetsFile;

// The user's copy: the application-support folder of the image service in
// the call information, joined with the file name; empty without one.
vnString::IString getUserPresetsPath();
// The default copy in the resource loader's UI folder; empty without one.
vnString::IString getDefaultPresetsPath();

// The user's copy when it exists and reads, else the default copy; an empty
// list when neither reads.
vn::vector<FabPreset> loadMfgPresets();
// Replaces the user's copy (atomically); false, and nothing changed, when it
// cannot be written.
bool saveMfgPresets(const vn::vector<FabPreset>& presets);

// Each loads the list, changes it and stores it whole: append at the end;
// erase at the index (later presets move down); replace all seven fields at
// the index. An index outside the list changes nothing and stores nothing.
// False when nothing was stored.
bool addStoredMfgPreset(const FabPreset& preset);
bool deleteStoredMfgPreset(int index);
bool modifyStoredMfgPreset(int index, const FabPreset& preset);

}  // namespace akUI
