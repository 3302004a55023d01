#pragma once

// The document model's packet types: one named type per class a document
// file stores, bound afresh for every file read or written when the packet
// layer asks the message bus for its types.

namespace akPF {
class RegisterPacketsMsg;
}

namespace akDMD {

// Once per message bus (order key 0): registerPackets; a later bus is
// hooked anew.
void registerPacketsHook();
// Adds the thirteen core types, document first; reading and writing alike.
void registerPackets(akPF::RegisterPacketsMsg& message);

}  // namespace akDMD
