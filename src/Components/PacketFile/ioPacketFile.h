#pragma once

// Creating the context of a write method, and the reader a file's header asks for.

#include "PacketFile/ioAsciiContext.h"
#include "PacketFile/ioBinaryContext.h"
#include "PacketFile/ioDebugContext.h"

// A new writer of the method on the stream; null for an unknown method.
ioWriteContext* ioCreateWriteContext(ioBufferedStreamOutput* stream, ioWriteMethod method,
                                     ioPacketRegistry* registry);
// Reads the header and returns the reader it names; null for a header that
// is not valid. The stream is left after the header's "@" line.
ioReadContext* ioCreateReadContext(ioBufferedStreamInput* stream, ioPacketRegistry* registry);
