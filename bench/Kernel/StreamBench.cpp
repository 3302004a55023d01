// Writing and reading a list of 10^6 3D points through the kernel object
// stream in memory, beside a plain big-endian copy of the same doubles: the
// price of the tags, the per-number hook calls and the objects.

#include "Kernel/nk_class.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_stream.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Sets a kernel object stream against a hand-written byte swap, both going to memory and back with
// the same 3,000,000 coordinates. The kernel side builds its list once, then writes it through one
// hook and reads it through the other, with a Memory object as the stream that both share. Writing
// appends at the end and reading advances a cursor, so a round has to empty the buffer and rewind
// before it writes.
constexpr int kPoints = 1000000;

struct Memory {
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
};

std::size_t mem_write(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* m = static_cast<Memory*>(stream);
    auto* p = static_cast<unsigned char*>(buffer);
    m->bytes.insert(m->bytes.end(), p, p + size * count);
    return count;
}

std::size_t mem_read(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* m = static_cast<Memory*>(stream);
    // The division drops a trailing partial item, so a short stream shows up as a count below the
    // one requested and the cursor stays on an item boundary.
    std::size_t n = std::min(count, (m->bytes.size() - m->pos) / size);
    std::memcpy(buffer, m->bytes.data() + m->pos, n * size);
    m->pos += n * size;
    return n;
}

void* make_list() {
    nk_init();
    auto* list = static_cast<nk_list*>(nk_ob_new(NK_LIST));
    for (int i = 0; i < kPoints; ++i) {
        auto* p = static_cast<nk_point*>(nk_point_new(3, nullptr));
        p->array[0] = i, p->array[1] = 0.5 * i, p->array[2] = -i;
        nk_list_append(list, p, 1);
    }
    return list;
}

void BM_KernelStreamWriteRead(benchmark::State& state) {
    void* list = make_list();
    nk_set_write_hook(mem_write);
    nk_set_read_hook(mem_read);
    Memory m;
    // Reserves 64 bytes a point, against 24 for the bare coordinates, so that reallocation weighs
    // less on the first round; clear() keeps the space for the later ones.
    m.bytes.reserve(64u * kPoints);
    std::size_t moved = 0;
    for (auto _ : state) {
        m.bytes.clear();
        m.pos = 0;
        if (nk_ob_write(list, &m) != 0) state.SkipWithError("write failed");
        void* back = nk_ob_read(&m);
        if (!back) state.SkipWithError("read failed");
        nk_ob_free(&back);
        // Each byte counts twice, once written and once read. The total includes the tags, so the
        // byte rate has a different basis from the plain copy's 48,000,000 a round; the times
        // compare directly.
        moved += 2 * m.bytes.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(moved));
    state.counters["stream_bytes"] = static_cast<double>(m.bytes.size());
    nk_ob_free(&list);
}

void BM_PlainByteSwapCopy(benchmark::State& state) {
    std::vector<double> values(3u * kPoints), back(3u * kPoints);
    for (int i = 0; i < kPoints; ++i)
        values[3u * i] = i, values[3u * i + 1] = 0.5 * i, values[3u * i + 2] = -i;
    std::vector<unsigned char> bytes(8u * values.size());
    std::size_t moved = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint64_t u = std::bit_cast<std::uint64_t>(values[i]);
            // Shifting the value puts the top byte first whatever the host's byte order: 1.0 is
            // 0x3FF0000000000000 and is stored as 3F, F0 and six zeros. The loop below rebuilds it
            // by shifting in the same order.
            for (int k = 0; k < 8; ++k) bytes[8 * i + k] = static_cast<unsigned char>(u >> (56 - 8 * k));
        }
        for (std::size_t i = 0; i < back.size(); ++i) {
            std::uint64_t u = 0;
            for (int k = 0; k < 8; ++k) u = u << 8 | bytes[8 * i + k];
            back[i] = std::bit_cast<double>(u);
        }
        benchmark::DoNotOptimize(back.data());
        moved += 2 * bytes.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(moved));
}

}  // namespace

BENCHMARK(BM_KernelStreamWriteRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainByteSwapCopy)->Unit(benchmark::kMillisecond);
