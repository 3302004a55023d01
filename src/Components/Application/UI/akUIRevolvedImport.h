#pragma once

// The revolved-profile import: a profile the user painted on the revolve
// screen becomes a mesh, written as a Wavefront OBJ file and imported like a
// form into a new document. initModule runs the unit that registers it;
// the fabrication tool's own unit adds the tool's description.

#include "Base/vnVector.h"

namespace akUI {

class RegistrationUnit;

// The unit that connects the function-table listener.
RegistrationUnit& revolvedImportUnit();

// Revolves profile (x, y pairs; a lone last number is ignored) about the z
// axis in max(steps, 3) steps and imports the mesh through the function
// "fabImportFormByName" of the application's table, with a new document.
// False, with the current document kept, when the profile gives no mesh or
// the file cannot be written; otherwise the import's answer (false when no
// import function is registered). The temporary OBJ file is removed on
// every path. Throws std::invalid_argument, with nothing made, for steps
// outside akSupport::kRevolveSegments or a mesh of more vertices than
// akSupport::kMaxRevolvedVertices. Runs inside an application-level
// operation.
bool newMeshFromRevolvedPolyline(const vn::vector<float>& profile, double steps);

}  // namespace akUI
