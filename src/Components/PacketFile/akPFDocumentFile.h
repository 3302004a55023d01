#pragma once

// Saving and opening documents. The write entry writes the document header,
// switches on the stream layers it announces (checksum framing, then LZW
// compression above it) and writes the packet file in the type-tagged
// binary form; the read entry reads it back in the same order and prepares
// the objects that need it once all references are resolved. What is
// written, and where objects read go, is decided by the caller's Writer and
// Reader.

#include "Base/vnRTB.h"
#include "Base/vnString.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/akPFPacketRegistry.h"

class ioBufferedStreamInput;
class ioBufferedStreamOutput;

namespace akPF {

// Writes the caller's objects when the write interface's write signal comes.
class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    virtual ~Writer() { client.disconnectAll(); }

    // Writes the objects through the module interfaces of the interface's list.
    virtual void writeObjects(WriteInterface& writeInterface) = 0;

    vnRTB::Client client;
};

// Base of readers that subscribe, through their client, to
// RegisterPacketsMsg and to the registry's objects-read signal. The objects
// read belong to the reader from the moment the signal hands them over.
class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    virtual ~Reader() { client.disconnectAll(); }

    vnRTB::Client client;
};

// Writes header and packets (method 3 when typed, else plain binary method
// 1) and flushes; the caller closes the stream, which finishes the layers.
// False when the header is refused or the stream or the packet writer failed.
bool writeDocumentFile(ioBufferedStreamOutput& stream, const Header& header, Writer& writer, bool typed);

// Reads a document under the transaction manager. True only when the header,
// every packet and the stream are sound; after a false result nothing was
// prepared and the reader holds whatever objects were read, to discard.
bool readDocumentFile(ioBufferedStreamInput& stream, Header& header, akTXN::Manager* manager);

// Saves a document to path atomically: a fresh file beside it (same folder,
// exclusive create) is written, closed and synced, and renamed over path
// only when nothing failed; otherwise it is removed and path is untouched.
// A file replaced keeps its permission bits.
bool saveDocumentFile(const vnString::IString& path, const Header& header, Writer& writer, bool typed = true);

}  // namespace akPF
