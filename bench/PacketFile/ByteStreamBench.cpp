// The byte-stream layers beside zlib on the same bytes in the same run: LZW
// against deflate level 1 / inflate, checksum framing against adler32, and
// buffered descriptor streams against stdio. Each case reports both rates
// in MB/s and ours divided by the peer's.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/vnOSStream.h"
#include "Base/vnString.h"
#include "PacketFile/ioBufferChecksum.h"
#include "PacketFile/ioBufferedStream.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

Bytes makeData(int kind, std::size_t n) {
    Bytes b(n);
    std::mt19937 gen(5);
    if (kind == 0) {
        for (auto& x : b) x = static_cast<unsigned char>(gen());
    } else if (kind == 1) {
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>("abcabcabd"[i % 9]);
    } else {
        static const char* kWords[] = {"packet ", "file ",  "stream ", "the ",   "of ",     "and ",
                                       "frame ",  "code\n", "table ",  "width ", "buffer ", "group\n"};
        std::size_t at = 0;
        while (at < n) {
            const char* w = kWords[gen() % 12];
            for (; *w && at < n; ++w) b[at++] = static_cast<unsigned char>(*w);
        }
    }
    return b;
}

const char* kKindNames[] = {"random", "repetitive", "text"};

Bytes drain(vnOS::MemoryIOStream& memory) {
    memory.close();
    Bytes out;
    for (const auto& block : memory.getBlocks()) {
        const unsigned char* d = block->getData();
        out.insert(out.end(), d, d + block->getSize());
    }
    return out;
}

Bytes lzwCompress(const Bytes& data) {
    vnOS::MemoryIOStream memory(1 << 16);
    memory.openForWrite();
    ioBufferedStreamOutput out;
    out.attach(&memory);
    out.enableCompression(true);
    out.write(data.data(), static_cast<std::int32_t>(data.size()));
    out.close();
    return drain(memory);
}

std::size_t lzwDecompress(const Bytes& file, Bytes& into) {
    vnOS::MemoryIOStream memory(1 << 16);
    memory.openForWrite();
    memory.write(file.data(), static_cast<std::uint32_t>(file.size()), nullptr);
    memory.openForRead();
    ioBufferedStreamInput in;
    in.attach(&memory);
    in.enableCompression(true);
    return static_cast<std::size_t>(in.read(into.data(), static_cast<std::int32_t>(into.size())));
}

Bytes deflate1(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    compress2(out.data(), &size, data.data(), data.size(), 1);
    out.resize(size);
    return out;
}

void report(benchmark::State& state, double ours, double peer, std::size_t bytes) {
    double mb = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = mb / ours;
    state.counters["peer_MBps"] = mb / peer;
    state.counters["ours_per_peer"] = (mb / ours) / (mb / peer);
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_LzwEncodeVsDeflate1(benchmark::State& state) {
    Bytes data = makeData(static_cast<int>(state.range(0)), 1 << 20);
    state.SetLabel(kKindNames[state.range(0)]);
    double ours = 0, peer = 0;
    std::size_t lzwSize = 0, zSize = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        Bytes a = lzwCompress(data);
        auto t1 = Clock::now();
        Bytes b = deflate1(data);
        auto t2 = Clock::now();
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
        lzwSize = a.size();
        zSize = b.size();
    }
    report(state, ours, peer, data.size());
    state.counters["ours_bytes"] = static_cast<double>(lzwSize);
    state.counters["peer_bytes"] = static_cast<double>(zSize);
}
BENCHMARK(BM_LzwEncodeVsDeflate1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LzwDecodeVsInflate(benchmark::State& state) {
    Bytes data = makeData(static_cast<int>(state.range(0)), 1 << 20);
    state.SetLabel(kKindNames[state.range(0)]);
    Bytes lzw = lzwCompress(data), z = deflate1(data);
    Bytes into(data.size() + 16);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(lzwDecompress(lzw, into));
        auto t1 = Clock::now();
        uLongf size = into.size();
        uncompress(into.data(), &size, z.data(), z.size());
        benchmark::DoNotOptimize(size);
        auto t2 = Clock::now();
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
    }
    report(state, ours, peer, data.size());
}
BENCHMARK(BM_LzwDecodeVsInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Framing and checking 1 MB through the checksum layer against adler32 of it.
void BM_ChecksumFramingVsAdler32(benchmark::State& state) {
    Bytes data = makeData(static_cast<int>(state.range(0)), 1 << 20);
    state.SetLabel(kKindNames[state.range(0)]);
    Bytes into(data.size());
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        vnOS::MemoryIOStream memory(1 << 16);
        memory.openForWrite();
        ioBufferedStreamOutput out;
        out.attach(&memory);
        out.enableChecksum(true);
        out.write(data.data(), static_cast<std::int32_t>(data.size()));
        out.close();
        memory.openForRead();
        ioBufferedStreamInput in;
        in.attach(&memory);
        in.enableChecksum(true);
        benchmark::DoNotOptimize(in.read(into.data(), static_cast<std::int32_t>(into.size())));
        auto t1 = Clock::now();
        uLong a = adler32(1, data.data(), static_cast<uInt>(data.size()));
        benchmark::DoNotOptimize(a = adler32(1, data.data(), static_cast<uInt>(data.size())));
        auto t2 = Clock::now();
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
    }
    report(state, ours, peer, data.size());
}
BENCHMARK(BM_ChecksumFramingVsAdler32)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// 100 MB written and read back through a descriptor stream against stdio.
void BM_Descriptor100MBVsStdio(benchmark::State& state) {
    const std::size_t kTotal = 100u << 20, kPiece = 64u << 10;
    Bytes piece = makeData(0, kPiece), into(kPiece);
    char folder[] = "/tmp/vnPacketBench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string ours = std::string(folder) + "/ours", peer = std::string(folder) + "/peer";
    double oursTime = 0, peerTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ioBufferedStreamOutput out;
        out.open(vnString::IString(ours.c_str()));
        for (std::size_t at = 0; at < kTotal; at += kPiece) out.write(piece.data(), kPiece);
        out.close();
        ioBufferedStreamInput in;
        in.open(vnString::IString(ours.c_str()));
        for (std::size_t at = 0; at < kTotal; at += kPiece) in.read(into.data(), kPiece);
        in.close();
        auto t1 = Clock::now();
        FILE* f = std::fopen(peer.c_str(), "wb");
        for (std::size_t at = 0; at < kTotal; at += kPiece) std::fwrite(piece.data(), 1, kPiece, f);
        std::fclose(f);
        f = std::fopen(peer.c_str(), "rb");
        for (std::size_t at = 0; at < kTotal; at += kPiece)
            benchmark::DoNotOptimize(std::fread(into.data(), 1, kPiece, f));
        std::fclose(f);
        auto t2 = Clock::now();
        oursTime += seconds(t0, t1);
        peerTime += seconds(t1, t2);
    }
    report(state, oursTime, peerTime, 2 * kTotal);
    unlink(ours.c_str());
    unlink(peer.c_str());
    rmdir(folder);
}
BENCHMARK(BM_Descriptor100MBVsStdio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
