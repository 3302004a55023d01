-- The tools' resource library, read at start-up: tool icons and tool bars
-- join it with the tools.
createResourceLibrary({ ResourceLibrary = "Tools" }, "resource", {}, {}, {}, {})
