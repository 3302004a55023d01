#include "PacketFile/akPFDocumentFile.h"

#include <fcntl.h>

#include <string>

#include "Base/vnOSReplaceFile.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioSimpleFile.h"

namespace akPF {

bool writeDocumentFile(ioBufferedStreamOutput& stream, const Header& header, Writer& writer, bool typed) {
    if (!header.write(stream)) return false;
    if (header.isChecksummed()) stream.enableChecksum(true);
    if (header.isCompressed()) stream.enableCompression(true);

    ioSimpleWriter<WriteInterface> simple;
    if (!simple.initialize(stream, typed ? ioWriteTaggedBinary : ioWriteBinary)) return false;
    vnRTB::connectMember(
        simple.interface()->writeSignal,
        new vnRTB::FunctionArgMember<WriteInterface&, Writer>(&writer, &Writer::writeObjects), writer.client);
    simple.writeAllPackets();
    stream.flush();
    // A packet the writer could not write (an unregistered name, a packet
    // left open) fails the save like a stream error.
    return simple.status == ioStateGood && stream.status() == ioStreamGood;
}

bool readDocumentFile(ioBufferedStreamInput& stream, Header& header, akTXN::Manager* manager) {
    if (!header.read(stream)) return false;
    if (header.isChecksummed()) stream.enableChecksum(true);
    if (header.isCompressed()) stream.enableCompression(true);

    ioSimpleReader<ReadInterface> simple;
    if (!simple.initialize(stream)) return false;
    simple.interface()->setTxnManager(manager);
    simple.readAllPackets();
    // A read that stopped early (a damaged table, a type index outside it, a
    // value of the wrong kind) leaves objects half read and references
    // unresolved: it is a failure, and nothing is prepared.
    if (simple.status != ioStateGood) return false;
    for (BaseReadInterface* module : simple.interface()->clientInterfaces)
        if (!module->finishRead()) return false;
    if (PacketRegistry* registry = simple.interface()->registry()) registry->prepareAll();
    return stream.status() == ioStreamGood;
}

bool saveDocumentFile(const vnString::IString& path, const Header& header, Writer& writer, bool typed) {
    return vnOS::replaceFileContents(path.asCString(), [&](int fd, const char*) {
        // The stream closes its own copy of the descriptor; the caller syncs and closes the original.
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return false;
        ioBufferedStreamOutput stream;
        stream.adopt(own);
        bool saved = writeDocumentFile(stream, header, writer, typed);
        stream.close();
        return saved && stream.status() == ioStreamGood;
    });
}

}  // namespace akPF
