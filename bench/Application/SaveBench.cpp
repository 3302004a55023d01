// Saving a document of 200,000 triangles as the host does, through the
// document's save-as task, beside writing the same document with a header
// made once through the document model directly. The task draws and
// encodes a 256 x 256 thumbnail each time: that time is taken out of the
// task's (manual time) and measured on its own. Goal: the task within 1.2
// times the direct write. Draws on Mesa's software rasteriser off screen.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppBench.h"
#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIDocumentFile.h"
#include "Application/UI/akUIFactory.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Geom/vnGeomMesh.h"
#include "Host/GL/akHeadlessGLView.h"
#include "PacketFile/akPFHeader.h"
#include "Render/vnImagePNG.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTask.h"

namespace {

using app_bench::Factory;
using app_bench::Timers;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 256;

// PNG both ways, the encoding's time added up.
class TimedPng : public akRES::ImageIO {
public:
    vnString::IString getTemporaryFolder() override { return vnString::IString("/tmp"); }
    // Without an image the bytes are null and the size is 0; the copy of an empty range then
    // writes nothing. Otherwise the buffer comes from new[] and passes to the caller.
    void writeImageToMemory(const vn::Reference<vnImage::Image>& image, unsigned char*& bytes,
                            int& size) override {
        const Clock::time_point start = Clock::now();
        const std::vector<unsigned char> png =
            image ? vnImage::writePNG(*image) : std::vector<unsigned char>();
        size = int(png.size());
        bytes = png.empty() ? nullptr : new unsigned char[png.size()];
        std::copy(png.begin(), png.end(), bytes);
        // The end is stamped after the copy, so the allocation and copying count as encoding.
        // SaveAsTask reads this stamp as the end of the thumbnail, and each call overwrites it.
        encoded = Clock::now();
        encoding += encoded - start;
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char* bytes, int size) override {
        return vnImage::readPNG(bytes, std::size_t(size));
    }
    Clock::duration encoding{};
    Clock::time_point encoded;
};

// When the picture began, and whether the document took the file's name (a
// save-as that wrote its file).
struct Watch {
    // Each picture overwrites the start time, so it must be read before another begins. The
    // renames are counted, which lets a caller compare the count before and after a save.
    void onBegin(akUI::Document*) { began = Clock::now(); }
    void onRenamed(akUI::Document*) { ++renamed; }
    Clock::time_point began;
    int renamed = 0;
    vnRTB::Client client;
};

// A sphere of 2 x 300 x 334 = 200,400 triangles.
vn::Reference<vnGeom::CompactMesh> sphere() {
    // There are 301 rows of 334 points, 100,534 in all. The first and last rows each crowd onto a
    // pole, so one triangle of each square beside a pole has practically no area, though it still
    // counts towards the total.
    constexpr int kRings = 300, kSegments = 334;
    std::vector<float> points;
    for (int r = 0; r <= kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const double theta = M_PI * r / kRings, phi = 2 * M_PI * s / kSegments;
            points.insert(points.end(), {float(std::sin(theta) * std::cos(phi)),
                                         float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))});
        }
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            // The remainder closes the ring: for the last segment, s = 333, b is the first point
            // of the row and not the first of the next.
            const int a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments;
            triangles.push_back({a, a + kSegments, b + kSegments});
            triangles.push_back({a, b + kSegments, b});
        }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(int(points.size() / 3), points.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    return mesh;
}

// The GL view, the application and its document holding the sphere, the
// camera on it.
class World {
public:
    // The process id in the folder name keeps runs at the same time from writing over each other's
    // files.
    World() : folder(fs::temp_directory_path() / ("save-bench-" + std::to_string(getpid()))) {
        // Mesa reads this variable when the GL context is set up, so it has to be set before the
        // view is created. The last argument replaces a value already there.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Leaving here keeps app null, which ready() reports; the benchmarks test that before they
        // touch the application.
        if (!view.create(kSide, kSide)) return;
        view.makeCurrent();
        fs::create_directories(folder);
        app = std::make_unique<akUI::Application>(&images, &factory, new Timers, 1);
        app->newDocument();
        // The transacted operation stays open to the end of the constructor and encloses both
        // modifications, the mesh's and the camera's.
        akUI::Context operation(app.get(), akUI::Context::Transacted);
        akDMD::Document* document = app->getCurrentDocument()->getDataModel();
        akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
        document->addObject(mesh->object());
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        mesh->addMesh(sphere());
        m.commit();
        akDMD::Camera* camera = document->getCamera();
        akDMD::TypedMod<akDMD::Camera> c(camera);
        vnGeom::Camera look;
        look.setPerspective(vnGeom::Camera::PerspectiveParams(0.7, 1, 0.1, 100));
        // The eye is √26, about 5.1 units, from the centre of the unit sphere, so the surface lies
        // between about 4.1 and 6.1 units away and the thumbnail has something to draw.
        look.lookAt({0, 0, 0}, {0, -5, 1}, vnLinear::UnitVector::Z);
        camera->setCamera(look);
        c.commit();
    }
    // The application goes first, while the view, the image writer and the factory it uses still
    // exist. The error code keeps a failed removal from throwing out of the destructor.
    ~World() {
        app.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    bool ready() const { return app != nullptr; }
    std::string path(const char* name) const { return (folder / name).string(); }

    akHost::HeadlessGLView view;
    TimedPng images;
    Factory factory;
    std::unique_ptr<akUI::Application> app;
    fs::path folder;
};

// The world is built on the first call and shared by the three benchmarks, so they work on the
// same document and the setup is paid for once.
World& world() {
    static World* made = new World;
    return *made;
}

void SaveAsTask(benchmark::State& state) {
    World& w = world();
    if (!w.ready()) return state.SkipWithError(w.view.getError().c_str());
    akUI::Document& document = *w.app->getCurrentDocument();
    Watch watch;
    vnRTB::connectMember(document.offscreenRenderBegin,
                         new vnRTB::FunctionArgMember<akUI::Document*, Watch>(&watch, &Watch::onBegin),
                         watch.client);
    vnRTB::connectMember(document.filenameChanged,
                         new vnRTB::FunctionArgMember<akUI::Document*, Watch>(&watch, &Watch::onRenamed),
                         watch.client);
    const std::string file = w.path("task.plyx");
    for (auto _ : state) {
        // The count is noted before the save, as the watch lives through all passes. The
        // comparison below needs the rename to be signalled before addTask returns, and so does
        // the total time taken there.
        const int renamed = watch.renamed;
        const Clock::time_point start = Clock::now();
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createSaveAsTask(task, vnString::CString(file.c_str()), kSide, kSide);
        w.app->addTask(task);
        const Clock::duration total = Clock::now() - start;
        if (watch.renamed == renamed) return state.SkipWithError("the save-as task wrote no file");
        // From the picture's start to its encoding's end: drawing, reading
        // back, letting the frame buffer go, encoding.
        const Clock::duration thumbnail = w.images.encoded - watch.began;
        // With manual timing this is the only time reported, in seconds. If a save takes 100 ms in
        // all and its thumbnail 30 ms, the pass counts as 0.07 s.
        state.SetIterationTime(std::chrono::duration<double>(total - thumbnail).count());
    }
    // Each pass writes to the same path, so this is the size of the last file. The direct write
    // reports the same counter, which shows whether the two files are of like size.
    state.counters["bytes"] = double(fs::file_size(file));
}
BENCHMARK(SaveAsTask)->UseManualTime()->Unit(benchmark::kMillisecond);

void WriteDocumentDirectly(benchmark::State& state) {
    World& w = world();
    if (!w.ready()) return state.SkipWithError(w.view.getError().c_str());
    const std::string file = w.path("direct.plyx");
    // The context stays open for the whole benchmark, because the document is found through the
    // current call information.
    akUI::Context query(w.app.get(), akUI::Context::Untransacted);
    akPF::Header header;
    // The thumbnail is drawn and put into the header once, ahead of the loop, so the timed passes
    // contain only the writing.
    if (!header.init(akUI::renderThumbnail(kSide, kSide))) return state.SkipWithError("no thumbnail");
    akDMD::Document* document = akSupport::CallInfo::current().get<akDMD::Document>();
    for (auto _ : state)
        if (!akDMD::writeDocument(document, header, vnString::IString(file.c_str())))
            return state.SkipWithError("the document was not written");
    state.counters["bytes"] = double(fs::file_size(file));
}
BENCHMARK(WriteDocumentDirectly)->Unit(benchmark::kMillisecond);

// What the task's time leaves out: the picture drawn and encoded.
void ThumbnailApart(benchmark::State& state) {
    World& w = world();
    if (!w.ready()) return state.SkipWithError(w.view.getError().c_str());
    akUI::Context query(w.app.get(), akUI::Context::Untransacted);
    for (auto _ : state) {
        // A new header in each pass makes the picture be taken in afresh, as the save-as task does
        // for every save.
        akPF::Header header;
        benchmark::DoNotOptimize(header.init(akUI::renderThumbnail(kSide, kSide)));
    }
}
BENCHMARK(ThumbnailApart)->Unit(benchmark::kMillisecond);

}  // namespace
