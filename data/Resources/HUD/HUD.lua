-- The heads-up display's resource library, read by the application at
-- start-up. The system defines no display items, so it holds no images,
-- cursors, image sets or tool bars.
createResourceLibrary({ ResourceLibrary = "HUD" }, "resource", {}, {}, {}, {})
