// The byte-stream layers beside zlib on the same 16 MB in the same run: LZW
// against deflate level 1 / inflate, checksum framing against adler32, on
// random bytes, a repetitive pattern and the packet file of a document; and
// buffered descriptor streams against stdio. Each case reports both rates in
// MB/s and ours_per_peer, our CPU time divided by the peer's.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/vnOSStream.h"
#include "Base/vnString.h"
#include "PacketFile/akPFDocumentFile.h"
#include "PacketFile/ioBufferedStream.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Thread CPU time: other work on a shared machine does not count.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Whole seconds plus nanoseconds: 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// --- a document, as the text case ------------------------------------------

vn::Reference<vnImage::Image> thumbnail() {
    vn::Reference<vnImage::Image> image = vnImage::createImage(vnImage::kPixelByte4);
    image->resize(32, 32);
    return image;
}

// Takes the place of a real image codec while the document is written: whatever the picture, it
// yields the same 600 bytes, so the document input does not depend on an encoder.
class FixedImageIO : public akRES::ImageIO {
public:
    void writeImageToMemory(const vn::Reference<vnImage::Image>&, unsigned char*& bytes, int& size) override {
        size = 600;
        // The array is handed to the caller through the reference; this class keeps no pointer to
        // it and does not free it.
        bytes = new unsigned char[600];
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char*, int) override {
        return thumbnail();
    }
};

// A part of a sheet layout: a name, a reference to its neighbour, a
// placement and an outline of a few points, as a document holds them.
class Part : public akTXN::Object {
public:
    // All values follow from the index, so each run builds the same document. Part 100 is named
    // "part 3 of sheet 1" and placed at 250, 60 with 180 as its third value. Outline values are
    // rounded to quarters, which a float holds exactly.
    Part(akTXN::Manager& manager, int i, Part* before) : akTXN::Object(manager), id(i), previous(before) {
        std::snprintf(name, sizeof name, "part %d of sheet %d", i % 97, i / 97);
        placement[0] = 12.5 * (i % 40);
        placement[1] = 30.0 * (i / 40 % 25);
        placement[2] = (i % 8) * 45.0;
        for (int k = 0; k < 8; ++k) outline[k] = std::round(100.0 * std::sin(0.7 * k + 0.01 * i)) / 4.0;
    }
    // The field order here is the packet's layout. Each of the two arrays is preceded by its own
    // beginArray.
    void writePacket(akPF::WriteInterface& out) const {
        ioWriteContext& c = *out.context;
        c.writeInt(id);
        c.writeCString(name);
        c.writeReference(previous, false);
        c.beginArray();
        c.writeDoubleArray(placement, 3);
        c.beginArray();
        c.writeFloatArray(outline, 8);
    }
    // Restores no fields: documentPackets takes the packets back as raw bytes, never as parts.
    explicit Part(akPF::ReadInterface& in) : akTXN::Object(*in.txnManager()) {}
    void readPacket(akPF::ReadInterface&) {}

    int id = 0;
    // Not owned. Points to the part before this one in PartWriter::parts, null for the first.
    Part* previous = nullptr;
    char name[48] = {};
    double placement[3] = {};
    float outline[8] = {};
};

// Ties the type Part to the tag "part"; PartWriter later finds the wrapper by type, so this has to
// run before any object is written.
void registerParts(akPF::RegisterPacketsMsg& message) { message.registry()->add<Part>("part"); }

class PartWriter : public akPF::Writer {
public:
    void writeObjects(akPF::WriteInterface& out) override {
        akPF::PacketRegistry::Wrapper* wrapper = out.registry()->wrapperFor(vn::TypeInfo::of<Part>());
        // Vector order puts each part after the one it refers to.
        for (const auto& part : parts) wrapper->writeObject(part.get(), out);
    }
    // Owns the parts. When the vector grows, only the unique_ptrs move, so the raw previous
    // pointers between parts stay valid.
    std::vector<std::unique_ptr<Part>> parts;
};

// The provider is a plain function without arguments, so the call info it returns has to reach it
// through this global, set before the provider is installed.
akSupport::CallInfo* gInfo = nullptr;
const akSupport::CallInfo& currentInfo() { return *gInfo; }

// The packet file of a document of parts, as the document file writes it
// (type-tagged binary form), read back from under its layers: at least n bytes.
Bytes documentPackets(std::size_t n) {
    akSupport::Broadcaster bus;
    FixedImageIO images;
    akSupport::CallInfo info;
    info.add(&bus);
    info.add<akRES::ImageIO>(&images);
    gInfo = &info;
    akSupport::CallInfo::setProvider(&currentInfo);
    vnRTB::connectGlobal(bus.getSignal<akPF::RegisterPacketsMsg>(0),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(&registerParts));
    // Declared before the writer, so the parts are destroyed while their manager still exists.
    akTXN::Manager manager;
    PartWriter writer;
    // Reckons with at least 90 bytes a part and adds 1,000 parts to spare: 16,777,216 / 90 + 1000
    // gives 187,413. The size check at the end confirms the estimate.
    const int count = static_cast<int>(n / 90) + 1000;
    // The argument is evaluated before the new part enters the vector, so back() is still the
    // preceding one.
    for (int i = 0; i < count; ++i)
        writer.parts.emplace_back(new Part(manager, i, i ? writer.parts.back().get() : nullptr));
    akPF::Header header;
    header.init(thumbnail());
    vnOS::MemoryIOStream memory(1 << 20);
    memory.openForWrite();
    {
        // The inner block ends the output stream's life before the same memory is reopened for
        // reading.
        ioBufferedStreamOutput out;
        out.attach(&memory);
        if (!akPF::writeDocumentFile(out, header, writer, true)) std::abort();
        out.close();
    }
    memory.openForRead();
    ioBufferedStreamInput in;
    in.attach(&memory);
    akPF::Header back;
    if (!back.read(in)) std::abort();
    // The header is read with no layer on, and its flags then say which layers cover the rest.
    // They must be switched on before the first packet byte is read.
    if (back.isChecksummed()) in.enableChecksum(true);
    if (back.isCompressed()) in.enableCompression(true);
    Bytes packets;
    unsigned char piece[65536];
    // The last piece may be shorter than the buffer, so only the bytes reported as read are
    // appended; the changed status then ends the loop.
    while (in.status() == ioStreamGood) {
        std::int32_t got = in.read(piece, sizeof piece);
        packets.insert(packets.end(), piece, piece + got);
    }
    // The call info is a local of this function, so the provider must be taken away before it goes
    // out of scope.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    // data() resizes the result to exactly kSize; a shorter one would be padded with zeros and no
    // longer be document bytes.
    if (packets.size() < n) std::abort();
    return packets;
}

// --- the inputs --------------------------------------------------------------

constexpr std::size_t kSize = 16u << 20;
// Indexed by the benchmark argument, in the same order as the branches of data().
const char* kKindNames[] = {"random", "repetitive", "document"};

// Each kind is made on first use and kept for the whole run. Benchmarks call this before their
// timed loop, so making the bytes is not measured. The reference stays valid because the cache is
// static.
const Bytes& data(int kind) {
    static Bytes cache[3];
    Bytes& b = cache[kind];
    if (!b.empty()) return b;
    if (kind == 0) {
        // A fixed seed gives the same bytes in every run, so results can be compared.
        std::mt19937 gen(5);
        b.resize(kSize);
        for (auto& x : b) x = static_cast<unsigned char>(gen());
    } else if (kind == 1) {
        b.resize(kSize);
        // The pattern repeats every 9 bytes: index 8 gives 'd' and index 9 starts again at 'a'.
        for (std::size_t i = 0; i < kSize; ++i) b[i] = static_cast<unsigned char>("abcabcabd"[i % 9]);
    } else {
        b = documentPackets(kSize);
        b.resize(kSize);
    }
    return b;
}

// A stream on memory kept from one run to the next, so that neither side
// pays for fresh pages (zlib writes into a buffer kept the same way). It
// reads back what was written.
class Sink : public vnOS::IOStream {
public:
    vnUtil::Error read(void* buffer, std::uint32_t length, std::uint32_t* count) override {
        // A read past the end is cut short and is no error: with 100 bytes written and 96 read,
        // asking for 64 gives 4, and the next read gives 0.
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(length, used - readAt));
        std::memcpy(buffer, bytes.data() + readAt, n);
        readAt += n;
        if (count) *count = n;
        return vnUtil::Error();
    }
    vnUtil::Error write(const void* buffer, std::uint32_t length, std::uint32_t* count) override {
        // The buffer grows but never shrinks, so from the second run on a same-sized output needs
        // no allocation. Its size may exceed the valid length, which is held in used.
        if (bytes.size() < used + length) bytes.resize(used + length);
        std::memcpy(bytes.data() + used, buffer, length);
        used += length;
        if (count) *count = length;
        return vnUtil::Error();
    }
    Bytes bytes;
    std::size_t used = 0;
    std::size_t readAt = 0;
};

// Rewinds only the write position; whoever reads the sink back resets readAt. The size is taken
// after close, when the buffered stream has handed over its last bytes.
std::size_t lzwCompress(const Bytes& in, Sink& sink) {
    sink.used = 0;
    ioBufferedStreamOutput out;
    out.attach(&sink);
    out.enableCompression(true);
    out.write(in.data(), static_cast<std::int32_t>(in.size()));
    out.close();
    return sink.used;
}

// The compressed bytes wait in memory, as zlib's input does.
std::size_t lzwDecompress(Sink& memory, Bytes& into) {
    memory.readAt = 0;
    ioBufferedStreamInput in;
    in.attach(&memory);
    in.enableCompression(true);
    return static_cast<std::size_t>(in.read(into.data(), static_cast<std::int32_t>(into.size())));
}

// compressBound is zlib's worst case, so the output always fits. size goes in as the capacity and
// comes back as the compressed length; the vector itself is not cut to it.
std::size_t deflate1(const Bytes& in, Bytes& out) {
    uLongf size = compressBound(in.size());
    if (out.size() < size) out.resize(size);
    compress2(out.data(), &size, in.data(), in.size(), 1);
    return size;
}

// Cuts the buffer to the compressed length, so that z.size() can be passed to uncompress as it is.
Bytes deflate1(const Bytes& in) {
    Bytes out;
    out.resize(deflate1(in, out));
    return out;
}

// The times are totals over all iterations, so the bytes are multiplied by the iteration count; a
// MB is 1,000,000 bytes. With 16,777,216 bytes, 10 iterations, 0.5 s for ours and 0.4 s for the
// peer: 335.5 MB/s, 419.4 MB/s and a ratio of 1.25.
void report(benchmark::State& state, double ours, double peer, std::size_t bytes) {
    double mb = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = mb / ours;
    state.counters["peer_MBps"] = mb / peer;
    state.counters["ours_per_peer"] = ours / peer;
}

// Ratios are of CPU time: above 1 means ours is slower.
void BM_LzwEncodeVsDeflate1(benchmark::State& state) {
    const Bytes& in = data(static_cast<int>(state.range(0)));
    state.SetLabel(kKindNames[state.range(0)]);
    double ours = 0, peer = 0;
    std::size_t lzwSize = 0, zSize = 0;
    Sink sink;
    Bytes z;
    // An untimed run of each side first, so both output buffers have their full size before the
    // clock starts.
    lzwCompress(in, sink);
    deflate1(in, z);
    for (auto _ : state) {
        double t0 = cpuSeconds();
        lzwSize = lzwCompress(in, sink);
        // This reading ends our share and starts the peer's, so no time falls between the two.
        double t1 = cpuSeconds();
        zSize = deflate1(in, z);
        double t2 = cpuSeconds();
        ours += t1 - t0;
        peer += t2 - t1;
    }
    report(state, ours, peer, in.size());
    state.counters["ours_bytes"] = static_cast<double>(lzwSize);
    state.counters["peer_bytes"] = static_cast<double>(zSize);
}
// The range includes both ends: arguments 0, 1 and 2, one case for each kind of input.
BENCHMARK(BM_LzwEncodeVsDeflate1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LzwDecodeVsInflate(benchmark::State& state) {
    const Bytes& in = data(static_cast<int>(state.range(0)));
    state.SetLabel(kKindNames[state.range(0)]);
    Sink memory;
    lzwCompress(in, memory);
    Bytes z = deflate1(in);
    // The 16 spare bytes let the decoder return more than it should, which the length check would
    // then catch.
    Bytes into(in.size() + 16);
    lzwDecompress(memory, into);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        double t0 = cpuSeconds();
        std::size_t got = lzwDecompress(memory, into);
        double t1 = cpuSeconds();
        // uncompress overwrites size with the decoded length, so the capacity has to be set again
        // each round.
        uLongf size = into.size();
        uncompress(into.data(), &size, z.data(), z.size());
        benchmark::DoNotOptimize(size);
        double t2 = cpuSeconds();
        if (got != in.size()) state.SkipWithError("short decode");
        ours += t1 - t0;
        peer += t2 - t1;
    }
    report(state, ours, peer, in.size());
}
BENCHMARK(BM_LzwDecodeVsInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The bytes framed by the checksum layer and checked on the way back, beside
// adler32 over the same bytes once on each way.
void BM_ChecksumFramingVsAdler32(benchmark::State& state) {
    const Bytes& in = data(static_cast<int>(state.range(0)));
    state.SetLabel(kKindNames[state.range(0)]);
    Bytes into(in.size());
    Sink memory;
    // Twice the input leaves room for the framing, so the sink need not grow while it is timed.
    memory.bytes.resize(in.size() * 2);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        double t0 = cpuSeconds();
        // Both positions go back to the start: the framed bytes are written from 0 and then read
        // from 0 within the same round.
        memory.used = memory.readAt = 0;
        ioBufferedStreamOutput out;
        out.attach(&memory);
        out.enableChecksum(true);
        out.write(in.data(), static_cast<std::int32_t>(in.size()));
        out.close();
        ioBufferedStreamInput input;
        input.attach(&memory);
        input.enableChecksum(true);
        std::int32_t got = input.read(into.data(), static_cast<std::int32_t>(into.size()));
        double t1 = cpuSeconds();
        // 1 is the starting value of an Adler-32 sum.
        uLong a = adler32(1, in.data(), static_cast<uInt>(in.size()));
        benchmark::DoNotOptimize(a);
        uLong b = adler32(1, into.data(), static_cast<uInt>(into.size()));
        benchmark::DoNotOptimize(b);
        double t2 = cpuSeconds();
        if (got != static_cast<std::int32_t>(in.size())) state.SkipWithError("short read");
        ours += t1 - t0;
        peer += t2 - t1;
    }
    report(state, ours, peer, in.size());
}
BENCHMARK(BM_ChecksumFramingVsAdler32)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// 100 MB written and read back through a descriptor stream against stdio.
void BM_Descriptor100MBVsStdio(benchmark::State& state) {
    // 104,857,600 bytes in pieces of 65,536 make 1,600 calls each way.
    const std::size_t kTotal = 100u << 20, kPiece = 64u << 10;
    Bytes piece(data(0).begin(), data(0).begin() + kPiece), into(kPiece);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/vnPacketBench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string ours = std::string(folder) + "/ours", peer = std::string(folder) + "/peer";
    // Wall time here: the system calls are the work.
    double oursTime = 0, peerTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ioBufferedStreamOutput out;
        out.open(vnString::IString(ours.c_str()));
        for (std::size_t at = 0; at < kTotal; at += kPiece) out.write(piece.data(), kPiece);
        // Closing is inside the timed part on both sides, so bytes still buffered are paid for by
        // the side that wrote them.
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
    // Each iteration writes the total and reads it back, hence twice the bytes.
    report(state, oursTime, peerTime, 2 * kTotal);
    // The files go first because rmdir removes only an empty folder.
    unlink(ours.c_str());
    unlink(peer.c_str());
    rmdir(folder);
}
BENCHMARK(BM_Descriptor100MBVsStdio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
