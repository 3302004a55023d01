-- The document graphics' resource library, read at start-up: the images of
-- snap results and modelling planes join it with those draws.
createResourceLibrary({ ResourceLibrary = "DMG" }, "resource", {}, {}, {}, {})
