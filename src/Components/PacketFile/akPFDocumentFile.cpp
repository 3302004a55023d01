#include "PacketFile/akPFDocumentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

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
    if (PacketRegistry* registry = simple.interface()->registry()) registry->prepareAll();
    return stream.status() == ioStreamGood;
}

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside path, created exclusively; -1 when none can be made.
int createBeside(const std::string& path, std::string& created) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device source;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "." + name + ".";
        for (int i = 0; i < 8; ++i) candidate += kLetters[source() % (sizeof kLetters - 1)];
        int fd;
        do {
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Makes the rename itself durable.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool saveDocumentFile(const vnString::IString& path, const Header& header, Writer& writer, bool typed) {
    const std::string target = path.asCString();
    std::string temporary;
    const int fd = createBeside(target, temporary);
    if (fd < 0) return false;
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

    bool saved;
    {
        ioBufferedStreamOutput stream;
        stream.setSyncOnClose(true);
        stream.adopt(fd);
        saved = writeDocumentFile(stream, header, writer, typed);
        stream.close();
        saved = saved && stream.status() == ioStreamGood;
    }
    if (saved && ::rename(temporary.c_str(), target.c_str()) == 0) {
        syncFolder(folderOf(target));
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace akPF
