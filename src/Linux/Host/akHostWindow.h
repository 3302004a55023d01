#pragma once

// The programs' window mode: the application started with its GL view in a
// desktop window, worked with the mouse or fingers as on the device.

#include <cstdio>
#include <string>

namespace akHost {

// The environment names a display to open windows on (DISPLAY or
// WAYLAND_DISPLAY set and not empty).
bool hasDisplay();

// Opens a window with title showing the current document's GL view, file
// opened in it first (a project, or an STL or OBJ model; empty: a new
// document), and runs until the window is closed or Ctrl+Q is pressed.
// Fingers and the mouse orbit, pan and zoom through the document's event
// dispatcher. Answers the exit status: 0 when closed, 1 after the reason
// on err (prefixed with program) when the window, the application or the
// file cannot be opened.
int runWindow(const std::string& program, const std::string& title, const std::string& file, std::FILE* err);

}  // namespace akHost
