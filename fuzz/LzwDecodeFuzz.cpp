// The LZW decoder, alone or over checksum framing: any bytes end with the
// end of the compressed data or an input/output error (a checksum error when
// framed), never with success or a crash, and never decode to more than the
// codes can hold. What decodes completely compresses and decodes back to the
// same bytes.
//
// First byte: bit 0 reads through checksum framing (the bytes are then
// framed as they come, so the fuzzer reaches the codes), bit 1 puts the
// stream's three leading bytes in front; the second picks the read size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/vnOSStream.h"
#include "FuzzSupport.h"
#include "PacketFile/ioBufferChecksum.h"
#include "PacketFile/ioBufferedStream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes contents(vnOS::MemoryIOStream& memory) {
    memory.close();
    Bytes out;
    for (const auto& block : memory.getBlocks())
        out.insert(out.end(), block->getData(), block->getData() + block->getSize());
    return out;
}

Bytes frame(const Bytes& payload) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    out.enableChecksum(true);
    if (!payload.empty()) out.write(payload.data(), static_cast<std::int32_t>(payload.size()));
    out.close();
    VN_FUZZ_CHECK(out.status() == ioStreamGood);
    return contents(memory);
}

struct Decoded {
    Bytes data;
    std::int32_t status;
};

Decoded decode(const Bytes& file, bool framed, std::int32_t piece, std::size_t limit) {
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    if (!file.empty()) memory.write(file.data(), static_cast<std::uint32_t>(file.size()), nullptr);
    memory.openForRead();
    ioBufferedStreamInput in;
    in.attach(&memory);
    if (framed) in.enableChecksum(true);
    in.enableCompression(true);
    Decoded d;
    Bytes chunk(static_cast<std::size_t>(piece));
    while (in.status() == ioStreamGood && d.data.size() <= limit) {
        std::int32_t n = in.read(chunk.data(), piece);
        VN_FUZZ_CHECK(n >= 0 && n <= piece);
        d.data.insert(d.data.end(), chunk.begin(), chunk.begin() + n);
    }
    d.status = in.status();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool framed = data[0] & 1;
    const std::int32_t piece = 1 + data[1] * 37;
    Bytes payload;
    if (data[0] & 2) payload = {0x1F, 0x9D, 0x90};
    payload.insert(payload.end(), data + 2, data + size);
    const Bytes file = framed ? frame(payload) : payload;

    // Every code of at least 9 bits gives at most one string of at most 65536 bytes.
    const std::size_t bound = (payload.size() * 8 / 9 + 1) * 65536;
    Decoded d = decode(file, framed, piece, bound);
    VN_FUZZ_CHECK(d.data.size() <= bound);
    VN_FUZZ_CHECK(d.status == ioStreamEndOfCompressed || d.status == ioStreamIOError);
    if (d.status != ioStreamEndOfCompressed || d.data.size() > (1u << 20)) return 0;

    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    out.enableCompression(true);
    if (!d.data.empty()) out.write(d.data.data(), static_cast<std::int32_t>(d.data.size()));
    out.close();
    VN_FUZZ_CHECK(out.status() == ioStreamGood);
    Decoded again = decode(contents(memory), false, 4096, d.data.size());
    VN_FUZZ_CHECK(again.status == ioStreamEndOfCompressed);
    VN_FUZZ_CHECK(again.data == d.data);
    return 0;
}
