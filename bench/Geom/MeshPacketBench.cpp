// Writing and reading a mesh of a million triangles as packets, binary and
// text, beside fwrite/fread of the same arrays. Throughput counts the bytes
// of the mesh's arrays in either case; "vs_stdio" is the packet time over
// the stdio time of the same iteration.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Base/vnString.h"
#include "Geom/vnGeomMeshPackets.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Supplies the mesh packet types to a context through registerTypes(). The reader is borrowed, so
// it must outlive the registry; writing passes null.
class Registry : public ioPacketRegistry {
public:
    Registry(bool namedOnly, vnGeom::packetFile::ReadInterface* reader)
        : ioPacketRegistry(namedOnly), mReader(reader) {}
    void registerTypes() override { vnGeom::registerMeshPacketTypes(*this, mReader); }

private:
    vnGeom::packetFile::ReadInterface* mReader;
};

// A 1001 × 501 grid: 501,501 vertices and 1,000,000 triangles.
vnGeom::CompactMesh& gridMesh() {
    // Built on the first call and shared by all later ones. The pointer is never freed, so callers
    // may keep the reference.
    static vnGeom::CompactMesh* mesh = [] {
        const int nx = 1001, ny = 501;
        auto* m = new vnGeom::CompactMesh;
        m->retain();  // kept for the whole run
        m->setNumVertices(nx * ny);
        float* p = m->getVertices();
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x, p += 3) {
                p[0] = float(x) * 0.01f;
                p[1] = float(y) * 0.01f;
                // The height repeats over 17 levels from 0 to 0.016, so the grid is not flat: x =
                // 1, y = 1 gives 20 % 17 = 3, or 0.003.
                p[2] = float((x * 7 + y * 13) % 17) * 0.001f;
            }
        m->setNumTriangles(2 * (nx - 1) * (ny - 1));
        vnGeom::MeshTriangle* t = m->getTriangles();
        for (int y = 0; y + 1 < ny; ++y)
            for (int x = 0; x + 1 < nx; ++x) {
                // Lower corner of the cell, which is split along the diagonal from v + 1 to v + nx
                // with both halves wound the same way. The loops stop one short of the border, so
                // the largest index used is 500498 + 1002 = 501500, the last vertex.
                int v = y * nx + x;
                *t++ = vnGeom::MeshTriangle(v, v + 1, v + nx);
                *t++ = vnGeom::MeshTriangle(v + 1, v + nx + 1, v + nx);
            }
        return m;
    }();
    return *mesh;
}

// Twelve bytes are three floats or three 32-bit indices: 501,501 vertices and 1,000,000 triangles
// make 18,018,012 bytes. Packet framing and text digits are not counted, so both formats share one
// basis.
std::int64_t arrayBytes(const vnGeom::CompactMesh& m) {
    return std::int64_t(m.getNumVertices()) * 12 + std::int64_t(m.getNumTriangles()) * 12;
}

std::string tempPath(const char* name) { return "/tmp/vnMeshPacketBench." + std::to_string(getpid()) + name; }

void writePackets(const std::string& path, ioWriteMethod method) {
    ioBufferedStreamOutput out;
    out.open(vnString::IString(path.c_str()));
    Registry registry(false, nullptr);
    // The context works on the stream and the registry through pointers, so it is deleted while
    // both still exist and before the stream is closed.
    ioWriteContext* context = ioCreateWriteContext(&out, method, &registry);
    context->beginFile();
    vnGeom::writeMeshPacket(*context, &gridMesh(), 1.0, true);
    context->endFile();
    delete context;
    out.close();
}

// Returns the triangle count of the mesh read, or -1 if none arrived, which cannot match the
// expected count. The format is not passed in, so binary and text files take the same path here.
int readPackets(const std::string& path) {
    ioBufferedStreamInput in;
    in.open(vnString::IString(path.c_str()));
    vnGeom::packetFile::ReadInterface reader(nullptr);
    Registry registry(true, &reader);
    ioReadContext* context = ioCreateReadContext(&in, &registry);
    // The reader and the context need each other: the context is created from a registry that
    // already holds the reader, so this link can be set only afterwards, and must be before
    // readPackets().
    reader.context = context;
    context->readPackets(reader);
    int triangles = reader.getCurrentMesh() ? reader.getCurrentMesh()->getNumTriangles() : -1;
    delete context;
    return triangles;
}

void writeStdio(const std::string& path) {
    const vnGeom::CompactMesh& m = gridMesh();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Positions first, then triangles, with no header; readStdio() depends on this order.
    std::fwrite(m.getVertices(), 12, std::size_t(m.getNumVertices()), f);
    std::fwrite(m.getTriangles(), 12, std::size_t(m.getNumTriangles()), f);
    std::fclose(f);
}

void readStdio(const std::string& path, vnGeom::CompactMesh& into) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // The raw file holds no counts, so the sizes come from the source mesh. Sizing the arrays is
    // part of the timed work.
    into.setNumVertices(gridMesh().getNumVertices());
    into.setNumTriangles(gridMesh().getNumTriangles());
    std::size_t n = std::fread(into.getVertices(), 12, std::size_t(into.getNumVertices()), f);
    n += std::fread(into.getTriangles(), 12, std::size_t(into.getNumTriangles()), f);
    benchmark::DoNotOptimize(n);
    std::fclose(f);
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void report(benchmark::State& state, double ours, double stdio) {
    const double bytes = double(arrayBytes(gridMesh())) * double(state.iterations());
    // The benchmarks report manual time, which covers the packet half alone, so this rate is the
    // packet throughput. The stdio rate is a separate counter in units of 10^6 bytes per second.
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["stdio_MBps"] = bytes / stdio / 1e6;
    state.counters["vs_stdio"] = ours / stdio;
}

void BM_WriteMesh(benchmark::State& state, ioWriteMethod method) {
    const std::string packets = tempPath(".packets"), raw = tempPath(".raw");
    double ours = 0, stdio = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        writePackets(packets, method);
        double t = seconds(start);
        ours += t;
        // Hands over the packet time by itself; the stdio half that follows in the same iteration
        // shows up just in the counters.
        state.SetIterationTime(t);
        start = Clock::now();
        writeStdio(raw);
        stdio += seconds(start);
    }
    report(state, ours, stdio);
    std::remove(packets.c_str());
    std::remove(raw.c_str());
}

void BM_ReadMesh(benchmark::State& state, ioWriteMethod method) {
    const std::string packets = tempPath(".packets"), raw = tempPath(".raw");
    // Both files are written once ahead of the loop, so the iterations measure reading alone.
    writePackets(packets, method);
    writeStdio(raw);
    double ours = 0, stdio = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        int triangles = readPackets(packets);
        double t = seconds(start);
        if (triangles != gridMesh().getNumTriangles()) state.SkipWithError("the mesh did not read back");
        ours += t;
        state.SetIterationTime(t);
        // Created before the clock restarts, so constructing the empty mesh is not charged to
        // stdio.
        vn::Reference<vnGeom::CompactMesh> into(new vnGeom::CompactMesh);
        start = Clock::now();
        readStdio(raw, *into);
        stdio += seconds(start);
    }
    report(state, ours, stdio);
    std::remove(packets.c_str());
    std::remove(raw.c_str());
}

}  // namespace

// The second argument becomes part of the benchmark's name and the third is passed as the method.
// UseManualTime() is what makes the SetIterationTime() values count.
BENCHMARK_CAPTURE(BM_WriteMesh, binary, ioWriteBinary)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteMesh, text, ioWriteText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadMesh, binary, ioWriteBinary)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadMesh, text, ioWriteText)->UseManualTime()->Unit(benchmark::kMillisecond);
