#pragma once

// The property script reader: a Lua script in the resource loader's UI
// folder describes boolean, enumeration, colour, bounded-number and text
// properties through the global functions "createBoolPty",
// "createEnumPty", "createColorPty", "createDoublePty", "createStringPty"
// and gathers them with "createPropertySet". The script runs in the
// resource reader's sandboxed Lua state.

#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akSupport {
class PropertySet;
}

namespace akUI {

// The property set the script of that name built (the last one it made), or
// an empty reference when it built none, is missing or fails; failures are
// printed as "Lua parse failed: ...". Needs the loader in the call
// information.
vn::Reference<akSupport::PropertySet> readPropertySet(const vnString::IString& fileName);

}  // namespace akUI
