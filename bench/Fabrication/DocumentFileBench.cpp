// Saving and reopening a fabrication document of a 100k-triangle torus
// (stacked slicing at the default stock, run through the whole pipeline):
//   save/open: writeDocument, then readNewDocument, beside the same number
//     of bytes saved and opened through the document-file road itself (one
//     packet of those bytes, same header, same layers, atomic save); the
//     "ratio" is ours over that road's;
//   reopen to plans: opening the file in a new session until the restored
//     pipeline has rebuilt its sheets, beside a fresh run of the pipeline on
//     the model in a new session; "ratio" is reopen over fresh.
// Sessions are made and destroyed outside the timed parts.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Geom/vnGeomMesh.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "PacketFile/akPFDocumentFile.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketType.h"
#include "Support/akBroadcaster.h"
#include "Support/akTxnManager.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed wall time, so time spent waiting for the file system is included.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// 2 * 250 * 200 = 100,000 triangles.
vn::Reference<vnGeom::CompactMesh> torus() {
    constexpr int kSlices = 250, kStacks = 200;
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(kSlices * kStacks));
    float* v = mesh->getVertices();
    for (int i = 0; i < kSlices; ++i)
        for (int j = 0; j < kStacks; ++j) {
            // The distance from the axis runs between 2.5 and 5.5, so the tube does not touch
            // itself.
            const double u = 2 * M_PI * i / kSlices, w = 2 * M_PI * j / kStacks, r = 4 + 1.5 * std::cos(w);
            float* p = v + 3 * (i * kStacks + j);
            p[0] = float(r * std::cos(u));
            p[1] = float(r * std::sin(u));
            p[2] = float(1.5 * std::sin(w));
        }
    mesh->setNumTriangles(2 * kSlices * kStacks);
    vnGeom::MeshTriangle* t = mesh->getTriangles();
    for (int i = 0; i < kSlices; ++i)
        for (int j = 0; j < kStacks; ++j) {
            // Modulo closes both rings: in the last slice, b and c refer back to slice 0 and no
            // seam vertices are doubled.
            const int a = i * kStacks + j, b = ((i + 1) % kSlices) * kStacks + j;
            const int c = ((i + 1) % kSlices) * kStacks + (j + 1) % kStacks,
                      d = i * kStacks + (j + 1) % kStacks;
            *t++ = vnGeom::MeshTriangle(a, b, c);
            *t++ = vnGeom::MeshTriangle(a, c, d);
        }
    return mesh;
}

// An opaque grey picture of 32 by 32 pixels, just enough to initialize the document header with.
vn::Reference<vnImage::Image> thumbnail() {
    auto* image = new vnImage::TypedImage<vnImage::Byte4>;
    // The reference takes hold of the image at once; the typed pointer stays only for filling the
    // pixels.
    vn::Reference<vnImage::Image> result(image);
    image->resize(32, 32);
    for (int i = 0; i < 32 * 32; ++i) image->pixels()[i] = {128, 128, 128, 255};
    return result;
}

// Imports the torus and runs the pipeline; the number of sheets.
int run(akHost::Session& session) {
    // Works in two transactions. The first creates the objects and sets the slicing mode with auto
    // run not yet requested; the second switches auto run on, so the pipeline starts from complete
    // parameters. The sheet count is read directly after the second commit.
    vn::Reference<vnGeom::CompactMesh> mesh = torus();
    akTXN::Manager& txn = session.txnManager();
    txn.beginTransaction();
    akDMA::FabPipeline* pipeline = akDMA::createFabObjects(mesh);
    akDMD::FabSliceParams* params = pipeline->getSliceParams();
    // The record on the parameters is opened before the mode changes and committed inside the
    // surrounding transaction, so the change becomes part of it.
    akDMD::TypedMod<akDMD::FabSliceParams> m(params);
    // A document read back with mode none has its slicing switched off.
    params->setMode(akDMD::FabSliceParams::Stacked);
    m.commit();
    txn.commit();
    txn.beginTransaction();
    pipeline->setAutoRun(true);
    txn.commit();
    return pipeline->getLayout()->numSheets();
}

// Takes the pipeline from the current context. Without one the result is -1, which cannot be
// mistaken for an expected count, since those are at least 1.
int sheets() {
    akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    return pipeline ? pipeline->getLayout()->numSheets() : -1;
}

// The peer's document: one packet holding the bytes.
class Blob : public akPF::Writer {
public:
    // Subscribes to the bus message that collects packet types, so the reader for the blob packet
    // is registered whenever a file operation asks for them.
    Blob(akSupport::Broadcaster& bus, std::vector<unsigned char> bytes) : data(std::move(bytes)) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(0),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Blob>(this, &Blob::onRegister), client);
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        // The type name has to be the one used in writeObjects, or the packet would not find its
        // way to the read callback.
        message.registry()->packetTypes()->add(
            new ioSimplePacketType("bench.blob", new ioMemberReadCallback<Blob>(this, &Blob::read)));
    }
    void writeObjects(akPF::WriteInterface& out) override {
        ioWriteContext& c = *out.context;
        c.beginPacket("bench.blob", nullptr);
        // The length goes ahead of the bytes because read takes it first to size its buffer.
        c.writeInt(int(data.size()));
        c.writeUCharArray(data.data(), int(data.size()));
        c.endPacket();
    }
    void read(ioClientReadContext& reading) {
        // Reads in the order of writing, into a buffer separate from the source, so the caller can
        // compare the two afterwards.
        back.resize(std::size_t(reading.context->readInt()));
        reading.context->readUCharArray(back.data(), int(back.size()));
    }
    std::vector<unsigned char> data, back;
};

struct Folder {
    std::string path;
    Folder() {
        // A writable array is needed, because mkdtemp replaces the X characters in place to make a
        // unique name.
        char pattern[] = "/tmp/fabDocumentBench.XXXXXX";
        path = mkdtemp(pattern);
    }
    // Removes the folder with everything in it. The benchmarks declare their folder first, so it
    // goes after the sessions that used its files.
    ~Folder() { std::filesystem::remove_all(path); }
    vnString::IString file(const char* name) const { return vnString::IString((path + "/" + name).c_str()); }
};

std::vector<unsigned char> bytesOf(const std::string& path) {
    std::vector<unsigned char> bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        // The buffer starts at the file's size and is cut to what was actually read.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// Compares two round trips of equal size in one session. Each pass saves and reads the fabrication
// document, then takes the bytes of that very file as the payload of a single packet and sends
// them through the general save and read functions.
void BM_FabDocumentSaveOpen(benchmark::State& state) {
    Folder folder;
    akHost::akImageIO images;
    akHost::Session session(&images);
    if (run(session) < 1) state.SkipWithError("no sheets");
    // One header serves both saves, so its cost is the same on either side.
    akPF::Header header;
    if (!header.init(thumbnail())) state.SkipWithError("no header");
    double ours = 0, peer = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (!akDMD::writeDocument(session.document(), header, folder.file("model.plyx")))
            state.SkipWithError("save failed");
        // Reading a new document hands back a document and a manager of its own, which the caller
        // has to dispose of.
        akTXN::Manager* manager = nullptr;
        akDMD::Document* document = nullptr;
        akPF::Header read;
        if (!akDMD::readNewDocument(&manager, &document, read, folder.file("model.plyx")))
            state.SkipWithError("open failed");
        ours += since(t0);
        // Cleaning up and preparing the peer stay out of the framework's time; the counters rest
        // on the separate clock readings around each side.
        state.PauseTiming();
        // The document goes before its manager: it is destroyed, then the history is cleared, then
        // the manager is deleted.
        document->destroyDocument();
        manager->clear();
        delete manager;
        bytes = std::filesystem::file_size(folder.path + "/model.plyx");
        // Made afresh in each pass, so its receive buffer starts empty and the later comparison
        // cannot succeed on bytes from the pass before.
        Blob blob(session.bus(), bytesOf(folder.path + "/model.plyx"));
        state.ResumeTiming();

        const Clock::time_point t1 = Clock::now();
        if (!akPF::saveDocumentFile(folder.file("blob.plyx"), header, blob))
            state.SkipWithError("peer save failed");
        ioBufferedStreamInput in;
        in.open(folder.file("blob.plyx"));
        akPF::Header back;
        // The bytes are compared only if the file could be read; a file that opens but returns
        // other bytes also counts as a failure.
        if (!akPF::readDocumentFile(in, back, &session.txnManager()) || blob.back != blob.data)
            state.SkipWithError("peer open failed");
        in.close();
        peer += since(t1);
    }
    const double n = double(state.iterations());
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["ours_ms"] = 1e3 * ours / n;
    state.counters["road_ms"] = 1e3 * peer / n;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_FabDocumentSaveOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times two ways to the same sheets, each in a new session: opening the saved project, and
// importing and slicing the model again. The sheet count from the preparation is what both have to
// reach.
void BM_ReopenToPlans(benchmark::State& state) {
    Folder folder;
    akHost::akImageIO images;
    int want = 0;
    {
        // The session that writes the project is closed at the end of this block. The helpers find
        // their pipeline without being given a session, so the sessions here exist one after
        // another and do not overlap.
        akHost::Session session(&images);
        want = run(session);
        akPF::Header header;
        // Evaluated from left to right: nothing is written unless the run gave at least one sheet
        // and the header could be made.
        if (want < 1 || !header.init(thumbnail()) ||
            !akDMD::writeDocument(session.document(), header, folder.file("model.plyx")))
            state.SkipWithError("no project");
    }
    double reopen = 0, fresh = 0;
    // Failures are noted here and reported after the loop, so the paired pause and resume calls
    // are not disturbed; a later failure replaces an earlier one.
    std::string problem;
    for (auto _ : state) {
        state.PauseTiming();
        {
            akHost::Session session(&images);
            // The session already exists when timing resumes, and timing stops again before the
            // block ends, so neither its construction nor its destruction is counted.
            state.ResumeTiming();
            const Clock::time_point t0 = Clock::now();
            akPF::Header header;
            const bool opened = session.openDocument(folder.file("model.plyx"), header);
            reopen += since(t0);
            state.PauseTiming();
            // Checked after the clock has been read. A file that opens but rebuilds a different
            // number of sheets is a failure too.
            if (!opened || sheets() != want)
                problem = "reopen gave " + std::to_string(sheets()) + " sheets, not " + std::to_string(want);
        }
        {
            akHost::Session session(&images);
            state.ResumeTiming();
            const Clock::time_point t0 = Clock::now();
            // This span also includes generating the torus, as the reopening includes reading the
            // mesh from the file.
            const int got = run(session);
            fresh += since(t0);
            state.PauseTiming();
            if (got != want) problem = "the fresh run differs";
        }
        // The framework expects its timer to be running when a pass ends, so it is resumed once
        // both sessions are gone.
        state.ResumeTiming();
    }
    if (!problem.empty()) state.SkipWithError(problem.c_str());
    const double n = double(state.iterations());
    state.counters["reopen_ms"] = 1e3 * reopen / n;
    state.counters["fresh_ms"] = 1e3 * fresh / n;
    state.counters["ratio"] = reopen / fresh;
}
BENCHMARK(BM_ReopenToPlans)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
