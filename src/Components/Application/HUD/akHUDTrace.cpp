/*
 * Formats a message into a 512-byte buffer, cutting longer text at 511 characters, and prints it
 * with a newline when the channel is on.
 */
#include "Application/HUD/akHUDTrace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace akHUD {

void trace(int channel, const char* format, ...) {
    akSupport::DebugChannels& channels = akSupport::debugChannels();
    if (!channels.isEnabled(channel)) return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Printed through %s, so a percent sign in the finished text is not read as a format.
    channels.print(channel, "%s\n", buffer);
}

}  // namespace akHUD
