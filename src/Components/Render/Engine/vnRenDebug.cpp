/*
 * Each accessor hands out its own function-local static channel, built on the first call, so code
 * running during static initialisation gets a constructed channel.
 */
#include "Render/Engine/vnRenDebug.h"

#include "Base/vnOSMessageLog.h"

namespace vnRen {

vnOS::DebugChannel& renderDebugChannel() {
    static vnOS::DebugChannel channel;
    return channel;
}

vnOS::DebugChannel& cacheDebugChannel() {
    static vnOS::DebugChannel channel;
    return channel;
}

}  // namespace vnRen

namespace vnRen {

vnOS::DebugChannel& vboDebugChannel() {
    static vnOS::DebugChannel channel;
    return channel;
}

}  // namespace vnRen
