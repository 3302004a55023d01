-- The application core's resource library, read first at start-up: its
-- images, cursors, image sets and tool bars. It holds none yet.
createResourceLibrary({ ResourceLibrary = "UI" }, "resource", {}, {}, {}, {})
