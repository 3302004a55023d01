// The form import of a 500,000-triangle STL model (a closed torus) into a
// new document, beside the same work called directly: the STL reader, the
// repair stepper's look at the mesh and the creation of the fabrication
// objects. No pipeline stage is installed, so only the import's own work
// counts. Goal: the import within 1.2 times the direct calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "AppBench.h"
#include "Application/Fab/akUIFabImport.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Base/vnFilename.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshRepair.h"
#include "Geom/vnGeomSTL.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"

namespace {

using app_bench::Factory;
using app_bench::NoImages;
using app_bench::Timers;

// Times the import of a generated STL file against the separate steps it is made of. torusFile()
// writes the model on its first call and returns the same path afterwards; the benchmarks call it
// before their loops, so the writing is not timed. FormImport and DirectCalls work in an
// application made by Host, which empties the global pipeline stages and puts them back at the
// end. The last two need no application: they read the mesh and judge or repair it, and their
// times include the reading.
constexpr int kRings = 500;
constexpr int kSegments = 500;

// A binary STL of a torus of 2 · kRings · kSegments triangles, removed
// when the process ends.
const std::string& torusFile() {
    static const std::string path = [] {
        // mkstemp replaces the X characters in place, so the name has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/formimportXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::FILE* out = std::fopen(name, "wb");
        // The remainders close the torus: ring 500 is computed as ring 0 and gives bit-identical
        // corners, where the sine of a full turn would come out slightly off zero. The ring's
        // radius is 2 and the tube's 0.5, so i = j = 0 gives (2.5, 0, 0).
        const auto point = [](int i, int j, float* p) {
            const double u = 2 * std::numbers::pi * (i % kRings) / kRings;
            const double v = 2 * std::numbers::pi * (j % kSegments) / kSegments;
            p[0] = float((2 + 0.5 * std::cos(v)) * std::cos(u));
            p[1] = float((2 + 0.5 * std::cos(v)) * std::sin(u));
            p[2] = float(0.5 * std::sin(v));
        };
        // The rest of the array is filled with zeros, which makes the full 80 bytes of the
        // format's header.
        char header[80] = "torus";
        std::fwrite(header, 1, sizeof header, out);
        // 2 * 500 * 500 = 500,000; the count must match the facets written below.
        const std::uint32_t count = 2u * kRings * kSegments;
        std::fwrite(&count, 4, 1, out);
        for (int i = 0; i < kRings; ++i)
            for (int j = 0; j < kSegments; ++j) {
                // Twelve floats a facet: the normal, left at zero, then three corners at offsets
                // 3, 6 and 9. The two triangles share the diagonal from (i, j) to (i + 1, j + 1)
                // and run along it in opposite directions, so their windings agree.
                float facet[2][12] = {};
                point(i, j, facet[0] + 3);
                point(i + 1, j, facet[0] + 6);
                point(i + 1, j + 1, facet[0] + 9);
                point(i, j, facet[1] + 3);
                point(i + 1, j + 1, facet[1] + 6);
                point(i, j + 1, facet[1] + 9);
                const std::uint16_t attributes = 0;
                for (const auto& f : facet) {
                    // The 48 bytes of floats and the 2 attribute bytes are written separately,
                    // since a struct of both could be padded beyond the format's 50 bytes.
                    std::fwrite(f, sizeof(float), 12, out);
                    std::fwrite(&attributes, 2, 1, out);
                }
            }
        std::fclose(out);
        std::atexit([] { std::remove(torusFile().c_str()); });
        return std::string(name);
    }();
    return path;
}

struct Host {
    NoImages images;
    Factory factory;
    // Member initialisers run before the constructor's body, so this copy is taken before the
    // stages are emptied.
    akDMA::PipelineStages saved = akDMA::pipelineStages();
    akUI::Application* app = nullptr;

    Host() {
        akDMA::pipelineStages() = akDMA::PipelineStages();
        app = new akUI::Application(&images, &factory, new Timers, 1);
        app->newDocument();
    }
    ~Host() {
        // The application goes first, while the stages are still empty and images and factory
        // still exist; only then are the stages restored.
        delete app;
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        akDMA::pipelineStages() = saved;
    }
};

void FormImport(benchmark::State& state) {
    const std::string& file = torusFile();
    Host host;
    const akDYD::ArgList arguments{new akDYD::Arg(vnString::CString(file.c_str())), new akDYD::Arg(true)};
    for (auto _ : state) {
        const vn::Reference<akDYD::Arg> result =
            host.app->dispatch(vnString::CString("fabImportFormByName"), arguments);
        // A null result counts as a failure, like an answer of false.
        if (!result || !result->as<bool>()) state.SkipWithError("the import failed");
    }
}
BENCHMARK(FormImport)->Unit(benchmark::kMillisecond);

void DirectCalls(benchmark::State& state) {
    const std::string& file = torusFile();
    Host host;
    for (auto _ : state) {
        // A new document for each iteration, inside the timing, because the import it is compared
        // with also goes into a new one.
        host.app->newDocument();
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh());
        if (!vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(file.c_str()))))
            state.SkipWithError("the reader failed");
        vnGeom::MeshRepair repair(mesh.get());
        // Only the question is asked; no repair is run here.
        benchmark::DoNotOptimize(repair.needsRepair());
        akUI::Context context(host.app, akUI::Context::Transacted);
        benchmark::DoNotOptimize(akDMA::createFabObjects(mesh));
    }
}
BENCHMARK(DirectCalls)->Unit(benchmark::kMillisecond);

// The import's shares: its judgement of the mesh (as plans judges a model,
// the crossing search among its checks) and the full repair on its own.
void ImportMeshTest(benchmark::State& state) {
    const std::string& file = torusFile();
    for (auto _ : state) {
        // A fresh mesh each time, since the call below gets a mutable pointer and could otherwise
        // meet its own earlier result.
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh());
        if (!vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(file.c_str()))))
            state.SkipWithError("the reader failed");
        benchmark::DoNotOptimize(akUI::prepareImportedMesh(mesh.get()));
    }
}
BENCHMARK(ImportMeshTest)->Unit(benchmark::kMillisecond);

void ImportFullRepair(benchmark::State& state) {
    const std::string& file = torusFile();
    for (auto _ : state) {
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh());
        if (!vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(file.c_str()))))
            state.SkipWithError("the reader failed");
        benchmark::DoNotOptimize(akDMA::repairImportedMesh(mesh.get()));
    }
}
BENCHMARK(ImportFullRepair)->Unit(benchmark::kMillisecond);

}  // namespace
