#pragma once

// Puts the current document's view back to the core's home view before a
// new model is shown or a project is saved, so the saved view and its
// thumbnail are the standard one. The change goes through the camera
// attribute's ordinary modification, so the draw system and camera
// animations see a camera change like any other; viewport and projection
// stay as they were.

namespace akUI {
class Application;
}

namespace akHost {

// One camera modification inside a query operation (type 4), which opens
// no undo step of its own. Without a current document nothing happens.
void resetCameraToDefaultView(akUI::Application& application);

}  // namespace akHost
