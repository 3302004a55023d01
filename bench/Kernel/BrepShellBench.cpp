// Writing, reading and checking an open shell of 10 x 10 bilinear faces with
// 180 twin pairs, beside OpenCASCADE's binary shape format and shape checker
// on the same faces sewn into a shell. Each iteration runs both sides; the
// "vs_occt" counter is the kernel's time over the peer's.

#include "BrepSupport.h"

#include "Kernel/nk_brep.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_stream.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BinTools.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pln.hxx>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Each benchmark builds a kernel shell and its OpenCASCADE counterpart once, then times the two
// back to back in every iteration and sums each side separately. The library's own reported time
// covers both sides together, so only the ratio counter tells them apart. The round trip stays in
// memory: the kernel reaches a Memory through the installed hooks, and the peer uses a string
// stream.
constexpr int kSide = 10;

// Writes append to bytes while reads advance pos, which never passes the end; mem_read's unsigned
// subtraction relies on that.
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

// Hands out whole items only, and size must not be zero. With 10 bytes left, size 4 and count 5 it
// copies 2 items, moves pos by 8 and returns 2.
std::size_t mem_read(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* m = static_cast<Memory*>(stream);
    std::size_t n = std::min(count, (m->bytes.size() - m->pos) / size);
    std::memcpy(buffer, m->bytes.data() + m->pos, n * size);
    m->pos += n * size;
    return n;
}

TopoDS_Shape occt_shell() {
    // Neighbouring faces meet exactly on unit grid lines, so this small tolerance is enough to
    // join them. Each direction has 9 inner lines of 10 edges, which gives the 180 shared edges.
    BRepBuilderAPI_Sewing sewing(1e-6);
    gp_Pln plane;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) sewing.Add(BRepBuilderAPI_MakeFace(plane, i, i + 1, j, j + 1).Face());
    sewing.Perform();
    return sewing.SewedShape();
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_BrepShellWriteRead(benchmark::State& state) {
    nk_init();
    nk_shell* shell = kt::grid_shell(kSide);
    TopoDS_Shape peer = occt_shell();
    nk_set_write_hook(mem_write);
    nk_set_read_hook(mem_read);
    double ours = 0, theirs = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // A new buffer each time starts reading at 0 and makes the byte count that of a single
        // write. Its growth is part of the kernel's time, as the string stream's is of the peer's.
        Memory m;
        if (nk_ob_write(shell, &m) != 0) state.SkipWithError("write failed");
        void* back = nk_ob_read(&m);
        if (!back) state.SkipWithError("read failed");
        nk_ob_free(&back);
        auto t1 = Clock::now();
        std::stringstream s;
        BinTools::Write(peer, s);
        TopoDS_Shape read;
        BinTools::Read(read, s);
        benchmark::DoNotOptimize(read);
        auto t2 = Clock::now();
        ours += seconds(t0, t1), theirs += seconds(t1, t2);
        bytes = m.bytes.size();
    }
    state.counters["vs_occt"] = theirs > 0 ? ours / theirs : 0;
    state.counters["bytes"] = static_cast<double>(bytes);
    // nk_ob_free takes the address of a void pointer, so the typed pointer is copied into one
    // first.
    void* raw = shell;
    nk_ob_free(&raw);
}
BENCHMARK(BM_BrepShellWriteRead)->Unit(benchmark::kMillisecond);

void BM_BrepShellCheck(benchmark::State& state) {
    nk_init();
    nk_shell* shell = kt::grid_shell(kSide);
    TopoDS_Shape peer = occt_shell();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (nk_check(shell) != 0) state.SkipWithError("shell check failed");
        auto t1 = Clock::now();
        // The constructor does the checking and IsValid reads the result, so both belong inside
        // the timed span.
        BRepCheck_Analyzer analyzer(peer);
        if (!analyzer.IsValid()) state.SkipWithError("peer check failed");
        auto t2 = Clock::now();
        ours += seconds(t0, t1), theirs += seconds(t1, t2);
    }
    state.counters["vs_occt"] = theirs > 0 ? ours / theirs : 0;
    void* raw = shell;
    nk_ob_free(&raw);
}
BENCHMARK(BM_BrepShellCheck)->Unit(benchmark::kMillisecond);

}  // namespace
