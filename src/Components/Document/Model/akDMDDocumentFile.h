#pragma once

// Saving and opening whole documents: the header and the packet file of a
// document, the document's packet written last with every object and
// attribute it refers to before it, and a new document read back under a
// transaction manager of its own.

#include "Base/vnString.h"

namespace akPF {
class Header;
}
namespace akTXN {
class Manager;
}

namespace akDMD {

class Document;

// Writes the document file at path, replacing any file there only once
// the new one is complete. False, touching nothing, for an invalid header.
bool writeDocument(Document* document, akPF::Header& header, const vnString::IString& path);
// Reads only the header of the file at path: no packet type is registered
// and no listener runs.
bool readDocumentHeader(akPF::Header& header, const vnString::IString& path);
// Reads the file under manager, the target's own, and merges the document
// read into target. A file that fails, or holds no document packet, gives
// false with the target unchanged and everything read freed. Under a
// recording manager the read is one step of undo (or part of the step open).
bool readObjectsInto(akTXN::Manager* manager, Document* target, akPF::Header& header,
                     const vnString::IString& path);
// Reads the file under a new manager (recording off) and hands manager and
// document over. A file that fails, or holds no document packet or a
// document without its camera, gives false with both results null and
// everything read freed.
bool readNewDocument(akTXN::Manager** manager, Document** document, akPF::Header& header,
                     const vnString::IString& path);

}  // namespace akDMD
