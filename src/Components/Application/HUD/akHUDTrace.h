#pragma once

// One-line traces of the display on its debug channels (18 events, 19
// layout, 20 hit testing); nothing is formatted while a channel is off.

#include "Support/akDebug.h"

namespace akHUD {

inline bool traceEnabled(int channel) { return akSupport::debugChannels().isEnabled(channel); }

// The text and a newline at the current indent.
void trace(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace akHUD
