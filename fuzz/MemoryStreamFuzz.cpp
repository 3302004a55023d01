// The in-memory stream: bytes written in pieces of any size read back the
// same in pieces of other sizes, with and without a chunk allocator.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/vnOSStream.h"
#include "FuzzSupport.h"

// The first three input bytes choose the block size and the write and read steps, and the rest is
// the payload, written in full before the stream is reopened for reading.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Adding 1 keeps each size above zero; a zero write step would never advance the loop below.
    const int32_t blockSize = 1 + data[0] % 64;
    const std::uint32_t writeStep = 1 + data[1] % 97;
    const std::uint32_t readStep = 1 + data[2] % 89;
    const std::uint8_t* payload = data + 3;
    const std::uint32_t length = static_cast<std::uint32_t>(size - 3);

    vnOS::MemoryIOStream stream(blockSize);
    stream.openForWrite();
    for (std::uint32_t at = 0; at < length; at += writeStep) {
        // The last piece is cut to what remains: length 10 with step 4 writes 4, 4 and 2.
        const std::uint32_t n = at + writeStep <= length ? writeStep : length - at;
        std::uint32_t written = 0;
        VN_FUZZ_CHECK(stream.write(payload + at, n, &written).code == 0);
        VN_FUZZ_CHECK(written == n);
    }
    stream.openForRead();
    std::vector<std::uint8_t> back;
    std::vector<std::uint8_t> buffer(readStep);
    for (;;) {
        std::uint32_t count = 0;
        const vnUtil::Error error = stream.read(buffer.data(), readStep, &count);
        // The end shows as an error with no bytes, so a short last piece must still succeed.
        if (error.code != 0) {
            VN_FUZZ_CHECK(count == 0);
            break;
        }
        VN_FUZZ_CHECK(count > 0 && count <= readStep);
        back.insert(back.end(), buffer.begin(), buffer.begin() + count);
    }
    // Checked first, so the loop below cannot index past back.
    VN_FUZZ_CHECK(back.size() == length);
    for (std::uint32_t i = 0; i < length; ++i) VN_FUZZ_CHECK(back[i] == payload[i]);
    return 0;
}
