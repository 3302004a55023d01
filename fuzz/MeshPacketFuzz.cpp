// Mesh and topological-mesh packets: any packet bytes, in every form of the
// packet file, read to meshes whose indices lie in range and whose run
// lengths stay within their index arrays; the topology check answers on
// every topological mesh read. The first byte picks the form; the header
// and type table of that form come before the rest.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "MeshPacketCheck.h"
#include "MeshPacketSupport.h"

using mesh_packet_test::Bytes;

namespace {

// The header and type table a writer of method gives the mesh family;
// swapped turns the byte-order flag of a binary header around.
Bytes prefix(ioWriteMethod method, bool swapped) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    mesh_packet_test::MeshRegistry registry(false, nullptr);
    ioWriteContext* context = ioCreateWriteContext(&out, method, &registry);
    context->beginFile();
    delete context;
    out.close();
    Bytes bytes = mesh_packet_test::contents(memory);
    if (swapped) bytes[5] = '0';  // "^@\n1\n1 ..." → "0 ..."
    return bytes;
}

const Bytes& prefixOfForm(int form) {
    static const Bytes kPrefixes[6] = {
        prefix(ioWriteText, false),         prefix(ioWriteBinary, false),
        prefix(ioWriteBinary, true),        prefix(ioWriteTaggedText, false),
        prefix(ioWriteTaggedBinary, false), prefix(ioWriteTaggedBinary, true),
    };
    return kPrefixes[form];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static mesh_packet_test::MessageCapture quiet;
    quiet.lines.clear();
    Bytes file = prefixOfForm(data[0] % 6);
    file.insert(file.end(), data + 1, data + size);
    mesh_packet_test::MeshRead read;
    read.read(file);
    const std::string problem = mesh_packet_check::checkMeshesRead(read.reader, read.registry);
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    VN_FUZZ_CHECK(problem.empty());
    return 0;
}
