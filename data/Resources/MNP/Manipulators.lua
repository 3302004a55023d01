-- The manipulators' resource library, read by the application at start-up.
-- The system defines no manipulators, so it holds no images, cursors, image
-- sets or tool bars.
createResourceLibrary({ ResourceLibrary = "MNP" }, "resource", {}, {}, {}, {})
