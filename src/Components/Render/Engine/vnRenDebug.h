#pragma once

// The render engine's debug channels, off when built.

namespace vnOS {
class DebugChannel;
}

namespace vnRen {

// Device context and state machine messages.
vnOS::DebugChannel& renderDebugChannel();
// Shader-program and frame-buffer cache messages.
vnOS::DebugChannel& cacheDebugChannel();

}  // namespace vnRen

namespace vnRen {

// Vertex-buffer and mesh-split messages.
vnOS::DebugChannel& vboDebugChannel();

}  // namespace vnRen
