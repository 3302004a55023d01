#pragma once

// The view functions through which the host sets the interface orientation,
// switches drawing on and off, finds form resources and drives the camera
// (the turntable slider and the camera client's modes). They run outside any
// transaction, so their camera changes are no undo steps. initModule runs
// the unit that registers them.

namespace akUI {

class RegistrationUnit;

// The unit that connects the function-table listener.
RegistrationUnit& viewFunctionUnit();

// The heads-up display's orientation code for the host's interface
// orientation 1 to 4; other values pass through unchanged.
int hudOrientation(int interfaceOrientation);

}  // namespace akUI
