#pragma once

// The fabrication commands: the fifteen functions the fabrication screens
// call by name from the application's function table (the forms
// catalogue, the form import, the pipeline queries, the material presets
// and the parent asset identifier) and the action "FrameScene", which
// frames the whole scene. initFabCommands connects their registration to a
// message bus once; the application core's module start-up calls it.

#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace akUI {

class InitializeFunctionsMsg;
class InitializeToolsMsg;

// Connects registerFabActions and registerFabFunctions to the start-up
// messages of the bus in force, unless that bus has them already.
void initFabCommands();
// Stores frameScene as "FrameScene", replacing an action of that name.
void registerFabActions(InitializeToolsMsg& message);
// Adds the fifteen functions, in order, each replacing one of its name.
void registerFabFunctions(InitializeFunctionsMsg& message);

// The document camera framed on the whole scene as one recorded change; the
// view stays for an empty or tiny scene. The name is ignored.
void frameScene(const vnString::CString& name);

// Whether the current document has a fabrication pipeline (its controller
// is made on first ask).
bool fabPipelineExists();
// Whether that pipeline's slicing stage is enabled; false without one.
bool fabPipelineSlicingEnabled();
// The material presets' names, in order.
vn::vector<vnString::CString> fabGetMaterialNames();
// Shows the assembly in that preset; nothing for an index outside them or
// without a pipeline.
void fabSetMaterialByIndex(int index);

}  // namespace akUI
