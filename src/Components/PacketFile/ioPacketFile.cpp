/*
 * Maps a write method to a writer class, and a file's header to the reader class that undoes it.
 * The two switches must stay in step: a method added to one needs its counterpart in the other, or
 * its files cannot be read back.
 */
#include "PacketFile/ioPacketFile.h"

#include "PacketFile/ioBufferedStream.h"

// The caller owns the returned context.
ioWriteContext* ioCreateWriteContext(ioBufferedStreamOutput* stream, ioWriteMethod method,
                                     ioPacketRegistry* registry) {
    switch (method) {
        case ioWriteText:
            return new ioWriteContextAscii(stream, registry);
        case ioWriteBinary:
            return new ioWriteContextBinary(stream, registry);
        case ioWriteTaggedText:
            // The template's method argument must equal the case label, because it is what
            // getHeader reports and what the reader is later chosen by.
            return new ioWriteContextDebug<ioWriteContextAscii, ioWriteTaggedText>(stream, registry);
        case ioWriteTaggedBinary:
            return new ioWriteContextDebug<ioWriteContextBinary, ioWriteTaggedBinary>(stream, registry);
        default:
            return nullptr;
    }
}

// The caller owns the result. Reading the header consumes stream data, so the stream has moved on
// even when null is returned for the header.
ioReadContext* ioCreateReadContext(ioBufferedStreamInput* stream, ioPacketRegistry* registry) {
    if (!stream) return nullptr;
    ioPacketFileHeader header;
    header.read(*stream);
    if (!header.valid) return nullptr;
    switch (header.method) {
        case ioWriteText:
            return new ioReadContextAscii(stream, registry, ioFormText);
        case ioWriteBinary:
            // Byte order matters only to the binary methods; text ignores it. Method 3 with
            // byteOrder false, for example, gives the tagged swapped reader with form 5.
            if (header.byteOrder) return new ioReadContextBinarySameEndian(stream, registry, ioFormBinary);
            return new ioReadContextBinarySwapped(stream, registry, ioFormBinarySwapped);
        case ioWriteTaggedText:
            return new ioReadContextDebug<ioReadContextAscii>(stream, registry, ioFormTaggedText);
        case ioWriteTaggedBinary:
            if (header.byteOrder)
                return new ioReadContextDebug<ioReadContextBinarySameEndian>(stream, registry,
                                                                             ioFormTaggedBinary);
            return new ioReadContextDebug<ioReadContextBinarySwapped>(stream, registry,
                                                                      ioFormTaggedBinarySwapped);
        default:
            return nullptr;
    }
}
