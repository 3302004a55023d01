#pragma once

// A small zip archive writer over minizip: finished files are copied in as
// deflated entries dated with the local time. Every failure clears a
// success flag that is never set again, so one check at the end covers the
// whole archive.

#include "Base/vnString.h"

namespace akDMA {

struct ZipWriterImpl;

class ZipWriter {
public:
    ZipWriter();
    // Does not close an open archive: call close() first.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Creates the archive at path (replacing a file there); the success flag.
    bool open(const vnString::IString& path);
    // Copies the file in as entryName; removes the source afterwards when
    // asked and the entry was written. A source that cannot be read or an
    // entry that the library refuses clears the flag and leaves the source.
    void addFile(const vnString::IString& entryName, const vnString::IString& sourcePath, bool removeSource);
    // Writes the directory and closes the archive; the success flag.
    bool close();

    bool succeeded() const;

private:
    ZipWriterImpl* mImpl;
    bool mOwnsImpl = true;
};

}  // namespace akDMA
