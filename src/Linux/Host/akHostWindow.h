#pragma once

// The programs' window mode: the application started with its screens in a
// desktop window, worked with the mouse or fingers as on the device.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace akHost {

class ScreenHost;

// The environment names a display to open windows on (DISPLAY or
// WAYLAND_DISPLAY set and not empty).
bool hasDisplay();

// Opens a window with title showing the program's screens, launched on a
// new application as the headless driver launches them, with file opened
// after (a project, or an STL or OBJ model; empty: a new document), and
// runs until the window is closed or Ctrl+Q is pressed. The screens fill
// the window, laid out for a pad turned to the window's longer side; the
// document's GL view shows where a screen holds a GL content view. Mouse
// and fingers become the screens' touches; a gesture that begins on a GL
// content view orbits, pans and zooms through the document's event
// dispatcher instead. makeScreens makes the screens once the application
// runs; they go before it. Answers the exit status: 0 when closed, 1 after
// the reason on err (prefixed with program) when the window, the
// application, the screens or the file cannot be opened.
using ScreensMaker = std::function<std::unique_ptr<ScreenHost>()>;
int runWindow(const std::string& program, const std::string& title, const std::string& file,
              const ScreensMaker& makeScreens, std::FILE* err);

// The screen the window's screens lay out on: a pad of the window's size,
// in landscape (3) when it is wider than tall, else portrait (1). Answers
// the orientation.
int fitScreenToWindow(int width, int height);

}  // namespace akHost
