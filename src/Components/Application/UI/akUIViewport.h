#pragma once

// The host's view as a service of the application's call information. A
// host that has one sets it on the application; a view task (built-in kind
// 3) raises its change signal with the task's flag. The Linux host has
// none.

#include "Base/vnRTB.h"

namespace akUI {

class Viewport {
public:
    vnRTB::SignalArg<bool> changeSignal;
};

}  // namespace akUI
