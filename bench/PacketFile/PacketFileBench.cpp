// Writing and reading packet files in memory: 100,000 small packets and
// one packet of 10 M doubles, in the binary, type-tagged binary and text
// forms, beside a raw copy of the same bytes through a memory stream.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Base/vnOSStream.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketFile.h"
#include "PacketFile/ioPacketType.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds a single type and adds it when registerTypes is called. The writing side gives it a bare
// ioPacketType, which supplies just the name, and the reading side gives it a reader with that
// same name.
class OneTypeRegistry : public ioPacketRegistry {
public:
    OneTypeRegistry(bool namedOnly, ioPacketType* type) : ioPacketRegistry(namedOnly), mType(type) {}
    void registerTypes() override { add(mType); }

private:
    ioPacketType* mType;
};

class SmallReader : public ioPacketType {
public:
    SmallReader() : ioPacketType("small") {}
    // Must take the fields in the order run writes them: int, double, array start, four ints.
    // Summing makes use of the values; the packet for i = 5 adds 5, then 2 (2.5 truncated), then 8
    // from the last array element.
    void read(ioClientReadContext& client) override {
        ioReadContext& c = *client.context;
        sum += c.readInt();
        sum += static_cast<long long>(c.readDouble());
        c.beginArray();
        int v[4];
        c.readIntArray(v, 4);
        sum += v[3];
    }
    long long sum = 0;
};

class BigReader : public ioPacketType {
public:
    explicit BigReader(std::vector<double>& into) : ioPacketType("big"), mInto(into) {}
    // The count is written ahead of the array, so the vector can be sized before the doubles are
    // read straight into it.
    void read(ioClientReadContext& client) override {
        int n = client.context->readInt();
        mInto.resize(static_cast<std::size_t>(n));
        client.context->readDoubleArray(mInto.data(), n);
    }

private:
    // Refers to a vector owned by run, which must outlive this reader.
    std::vector<double>& mInto;
};

// Joins the blocks of the stream into one contiguous copy. It closes the stream first, so call it
// once reading is finished.
std::vector<unsigned char> drain(vnOS::MemoryIOStream& memory) {
    memory.close();
    std::vector<unsigned char> out;
    for (const auto& block : memory.getBlocks()) {
        const unsigned char* d = block->getData();
        out.insert(out.end(), d, d + block->getSize());
    }
    return out;
}

// ours: write then read the file; peer: copy the same bytes into and out of a memory stream.
void run(benchmark::State& state, bool big) {
    // The benchmark argument serves both as the enum value and as the index into names, so the
    // order of the labels must match ioWriteMethod.
    ioWriteMethod method = static_cast<ioWriteMethod>(state.range(0));
    const char* names[] = {"text", "binary", "tagged text", "tagged binary"};
    state.SetLabel(names[method]);
    // Left empty for the small packets; the big case holds 80 MB of doubles, filled before any
    // clock starts.
    std::vector<double> doubles(big ? 10000000 : 0);
    for (std::size_t i = 0; i < doubles.size(); ++i) doubles[i] = 0.001 * static_cast<double>(i);
    std::vector<double> readBack;
    double ours = 0, peer = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The measured span runs to t1 and takes in the setup of streams, registries and contexts
        // as well as the packets themselves.
        auto t0 = Clock::now();
        vnOS::MemoryIOStream memory(1 << 20);
        memory.openForWrite();
        {
            ioBufferedStreamOutput out;
            out.attach(&memory);
            OneTypeRegistry registry(false, new ioPacketType(big ? "big" : "small"));
            ioWriteContext* c = ioCreateWriteContext(&out, method, &registry);
            c->beginFile();
            if (big) {
                c->beginPacket("big", nullptr);
                // BigReader needs this count first to size its vector.
                c->writeInt(static_cast<int>(doubles.size()));
                c->writeDoubleArray(doubles.data(), static_cast<int>(doubles.size()));
                c->endPacket();
            } else {
                for (int i = 0; i < 100000; ++i) {
                    c->beginPacket("small", nullptr);
                    c->writeInt(i);
                    c->writeDouble(0.5 * i);
                    c->beginArray();
                    const int v[4] = {i, i + 1, i + 2, i + 3};
                    c->writeIntArray(v, 4);
                    c->endPacket();
                }
            }
            c->endFile();
            // The context was given the address of out, so it is deleted before the stream is
            // closed and goes out of scope.
            delete c;
            out.close();
        }
        memory.openForRead();
        {
            ioBufferedStreamInput in;
            in.attach(&memory);
            ioPacketType* reader =
                big ? static_cast<ioPacketType*>(new BigReader(readBack)) : new SmallReader;
            OneTypeRegistry registry(true, reader);
            ioReadContext* c = ioCreateReadContext(&in, &registry);
            ioClientReadContext client;
            // The packet types fetch their context from client, so it has to be set before
            // readPackets runs.
            client.context = c;
            c->readPackets(client);
            if (c->state() != 0) state.SkipWithError("read failed");
            delete c;
        }
        // Stops the clock before drain, whose joining of blocks is not part of either measurement.
        auto t1 = Clock::now();
        std::vector<unsigned char> file = drain(memory);
        bytes = file.size();
        auto t2 = Clock::now();
        vnOS::MemoryIOStream copy(1 << 20);
        copy.openForWrite();
        // The stream takes a 32-bit length, so the whole file has to stay below 4 GiB to go in one
        // call.
        copy.write(file.data(), static_cast<std::uint32_t>(file.size()), nullptr);
        copy.openForRead();
        // Allocating and zeroing this buffer falls within the peer's time.
        std::vector<unsigned char> back(file.size());
        std::uint32_t got = 0;
        copy.read(back.data(), static_cast<std::uint32_t>(back.size()), &got);
        benchmark::DoNotOptimize(got);
        auto t3 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t3 - t2).count();
    }
    // Total over the iterations, to match the summed times; file_MB below is for one file.
    double mb = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["ours_MBps"] = mb / ours;
    state.counters["raw_copy_MBps"] = mb / peer;
    // Peer time over own time: 0.1 means that the packet road took ten times as long as the raw
    // copy.
    state.counters["ours_per_raw"] = peer / ours;
}

void BM_SmallPackets100k(benchmark::State& state) { run(state, false); }
// The range 0 to 3 runs the four write forms in the order of the labels in run.
BENCHMARK(BM_SmallPackets100k)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OnePacketOf10MDoubles(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_OnePacketOf10MDoubles)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
