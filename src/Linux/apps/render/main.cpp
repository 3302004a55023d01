// render: draws a model file through the default 3D scene, as a document
// view shows it, and writes the frame as a PNG picture.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnOSReplaceFile.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomNormals.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Host/akHostModel.h"
#include "Host/akHostPicture.h"
#include "Render/vnImagePNG.h"
#include "Support/akCallInfo.h"
#include "Support/vnKRCache.h"

namespace {

// The limits and defaults quoted here are plain text. The working values sit in Options (512x384,
// iso) and in parse(), whose own --size message repeats the range, so a change to one has to be
// carried to the others. Help sends this text to stdout, a bad option sends it to stderr.
const char* const kUsage =
    "usage: render MODEL -o PICTURE.png [--size WxH] [--view iso|front|top] [--help]\n"
    "\n"
    "Draws the model (an STL or OBJ file) on its shadowed ground under the sky, as the 3D view\n"
    "shows a document, and writes the picture as a PNG file. The model is drawn relative to its\n"
    "own box: far from the origin or of any size, it draws as the same model at the origin.\n"
    "\n"
    "  -o, --out PATH  the PNG file to write (replaced only when the picture is complete)\n"
    "  --size WxH      picture size in pixels (default 512x384, each side 1 to 8192)\n"
    "  --view V        iso (default): from the front right, above; front: from -y; top: from +z\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0 when the picture was written and shows the model; 1 when nothing was written\n"
    "(a bad option, a model that cannot be used or drawn, a picture that would show nothing of\n"
    "the model, no EGL display or OpenGL ES 2 context, a failed write).\n";

// An empty model or output means "not given": parse() tests for that after its loop, so an empty
// path on the command line counts as missing too.
struct Options {
    std::string model;
    std::string output;
    int width = 512;
    int height = 384;
    std::string view = "iso";
};

// Returns the exit status, so that parse() can report and leave in one statement.
int usageError(const std::string& message) {
    std::fprintf(stderr, "render: %s\n%s", message.c_str(), kUsage);
    return 1;
}

// 0 when parsed, else the exit status (help prints and ends with 0 through -1).
int parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value whatever it looks like: in "-o --size" the
        // path becomes "--size". Advancing i here keeps the loop from reading the value again as
        // an option. At the end of the line it returns false and leaves out as it was.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        // Arguments are handled strictly in order, so the first one that ends parsing decides:
        // "--help --bogus" prints the help and ends with 0, "--bogus --help" is an error and ends
        // with 1.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "-o" || arg == "--out") {
            if (!value(options.output)) return usageError(arg + " needs a path");
        } else if (arg == "--size") {
            if (!value(text) || !akHost::parsePictureSize(text, options.width, options.height))
                return usageError("--size needs WxH with each side 1 to 8192, such as 512x384");
        } else if (arg == "--view") {
            // The value lands in options.view before it is checked. That does no harm, because a
            // refused one ends the program. A repeated option simply overwrites the earlier value.
            if (!value(options.view) ||
                (options.view != "iso" && options.view != "front" && options.view != "top"))
                return usageError("--view needs iso, front or top");
        } else if (!arg.empty() && arg[0] == '-') {
            // A model whose name begins with a dash is refused here as well; it has to be given
            // with a folder in front, such as ./-part.stl.
            return usageError("unknown option " + arg);
        } else if (options.model.empty()) {
            options.model = arg;
        } else {
            return usageError("one model only; also got " + arg);
        }
    }
    if (options.model.empty()) return usageError("no model given");
    if (options.output.empty()) return usageError("no picture given (-o PATH)");
    return 0;
}

// Moves the model's box centre to the origin and scales it by a power of two,
// which is exact, until half its box's diagonal lies in [4, 8): the camera,
// the ground and its shadow then work in the same small range of single
// precision however far from the origin or however large the model is. False
// with the reason when nothing of the model could be drawn.
bool placeForDrawing(vnGeom::CompactMesh& mesh, std::string& problem) {
    // The vertices are one flat run of x, y, z, so i % 3 is the axis in both loops below.
    const int count = mesh.getNumVertices();
    float* v = mesh.getVertices();
    // The box starts inside out, so that the first vertex sets both ends. With no vertices it
    // stays that way, and the count has to be tested before a centre is computed from it.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < 3 * count; ++i) {
        const double x = v[i];
        // Tested before the box is updated: a NaN fails each comparison, so min and max would pass
        // over it and the box would look sound.
        if (!std::isfinite(x)) {
            problem = "holds coordinates that are not finite numbers";
            return false;
        }
        lo[i % 3] = std::min(lo[i % 3], x);
        hi[i % 3] = std::max(hi[i % 3], x);
    }
    if (count == 0) {
        problem = "holds no points to draw";
        return false;
    }
    double centre[3], radius = 0;
    for (int k = 0; k < 3; ++k) {
        centre[k] = 0.5 * lo[k] + 0.5 * hi[k];  // halves first: no overflow near the float limit
        // Adds one axis at a time to the length of the half diagonal: half sides of 3, 4 and 12
        // give 3, then 5, then 13.
        radius = std::hypot(radius, 0.5 * hi[k] - 0.5 * lo[k]);
    }
    // Points that differ in the file can still end up here. Near 1e9 neighbouring floats are 64
    // apart, so a part one unit wide may collapse to a single point; hence the wording about
    // single precision.
    if (!(radius > 0)) {
        char where[128];
        std::snprintf(where, sizeof where, "(%g, %g, %g)", centre[0], centre[1], centre[2]);
        problem = std::string("has no size to draw: all its points lie at ") + where +
                  " once read in single precision";
        return false;
    }
    int exponent = 0;
    // frexp writes radius as m * 2^exponent with m in [0.5, 1), so multiplying by 2^(3 - exponent)
    // leaves 8m, which lies in [4, 8). A radius of 100 is 0.78125 * 2^7; the scale is 2^-4 and the
    // result 6.25.
    std::frexp(radius, &exponent);
    const double scale = std::ldexp(1.0, 3 - exponent);
    // The subtraction runs in double and is narrowed only at the end, so a large offset from the
    // origin does not eat up the digits of the small difference.
    for (int i = 0; i < 3 * count; ++i) v[i] = float((v[i] - centre[i % 3]) * scale);
    // The coordinates were rewritten through the raw pointer, so bounds worked out earlier no
    // longer hold. run() passes the mesh's bounding box to the camera, which would otherwise look
    // at the old place.
    if (vnGeom::MeshAttributes* vertices = mesh.findArray(vnGeom::meshVerticesName()))
        vertices->invalidateBounds();
    return true;
}

// The resource cache's paging folder, gone with the program.
class CacheFolder {
public:
    // mkdtemp replaces the X's in the string itself, so pattern holds the real name afterwards. On
    // failure path stays empty, which run() checks for.
    CacheFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "render-cache-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~CacheFolder() {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Returns the exit status. The output path is not touched until the last step, so a failure in
// reading, placing, drawing or encoding leaves a picture already there as it was.
int run(const Options& options) {
    vn::Reference<vnGeom::CompactMesh> mesh;
    std::string problem;
    if (!akHost::readModel(options.model, mesh, problem)) {
        std::fprintf(stderr, "render: %s\n", problem.c_str());
        return 1;
    }
    if (!placeForDrawing(*mesh, problem)) {
        std::fprintf(stderr, "render: %s: the model cannot be drawn: it %s\n", options.model.c_str(),
                     problem.c_str());
        return 1;
    }
    // Normals that came with the mesh stay valid after placeForDrawing(), since a shift and an
    // even, positive scale do not turn any direction.
    if (!mesh->getNormals()) vnGeom::meshComputeNormals(*mesh);

    // Kept to the end of the process: terminating EGL unloads the driver,
    // whose own allocations would then show up as leaks.
    static akHost::HeadlessGLView* const glView = new akHost::HeadlessGLView;
    akHost::HeadlessGLView& view = *glView;
    if (!view.create(options.width, options.height)) {
        std::fprintf(stderr, "render: cannot draw: no EGL display or OpenGL ES 2 context: %s\n",
                     view.getError().c_str());
        return 1;
    }
    // Declared before the cache, so it is destroyed after it and the folder outlives its user.
    CacheFolder folder;
    if (folder.path.empty()) {
        std::fprintf(stderr, "render: cannot make a cache folder in %s\n",
                     std::filesystem::temp_directory_path().c_str());
        return 1;
    }
    auto cache = std::make_unique<vnKRCache::Manager>(vnString::IString(folder.path.c_str()));
    cache->setMemoryLimit(64u << 20);
    vnKRCache::Manager* installed = cache.get();
    vnKRCache::Manager::setInstanceFunction([installed]() -> vnKRCache::Manager& { return *installed; });
    auto drawSystem = std::make_unique<akGR::DrawSystem>();
    akSupport::CallInfo info;
    info.add(drawSystem.get());
    // The provider refers to info, which lives in this call. It is replaced by an empty one before
    // the function returns; a new early return placed in between would have to do the same.
    akSupport::CallInfo::setProvider([&info]() -> const akSupport::CallInfo& { return info; });

    // Both results are declared outside the block, so that the scene can be taken down first and
    // the outcome reported afterwards.
    std::vector<unsigned char> png;
    bool shown = false;
    {
        // The block bounds the local references to the scene, shader and render target: they are
        // let go at its end, before the draw system is destroyed.
        akGR::SceneOptions sceneOptions;
        sceneOptions.setBackgroundShader(vn::Reference<akGR::Shader>(
            new akGR::BackgroundShader(akGR::BackgroundShader::createDefaultRamp())));
        vn::Reference<akGR::Default3DScene> scene(
            new akGR::Default3DScene(0, drawSystem->getDeviceContext(), sceneOptions));
        drawSystem->setScene(vn::Reference<akGR::Scene>(scene.get()));

        vn::Reference<akGR::LambertShader> shader(new akGR::LambertShader);
        const float colour[4] = {0.85f, 0.55f, 0.25f, 1};
        std::copy(colour, colour + 4, shader->color);
        vn::Reference<akGR::DrawItem> item = akGR::DrawItem::create(vn::Reference<akGR::Scene>(scene.get()),
                                                                    drawSystem->allocateId(), nullptr);
        item->setGeometry(vn::Reference<akGR::Geometry>(new akGR::CompactMeshGeometry(mesh)));
        item->shader = vn::Reference<akGR::Shader>(shader.get());
        item->color = {colour[0], colour[1], colour[2], colour[3]};
        item->layer = 0;
        item->itemProperty = 0;
        item->drawnSeparately = false;
        item->name = vnString::CString("Model");
        item->addToScene();

        vn::Reference<akGR::RenderTarget> screen = drawSystem->createRenderTarget();
        screen->name = vnString::IString("Document");
        for (int i = 0; i < 3; ++i) screen->clearColor[i] = 0.7f;
        screen->clearColor[3] = 1;
        // The box is read after placement, so the camera is framed on the moved and scaled model,
        // not on the coordinates in the file.
        screen->addViewport(new akGR::Viewport(
            akHost::frameModel(mesh->getBoundingBox(), options.width, options.height, options.view),
            vn::Reference<akGR::Scene>(scene.get())));
        drawSystem->addRenderTarget(screen, true);

        view.bindScreen();
        drawSystem->draw();
        drawSystem->finish();
        // Has to be read back before the second draw, which goes to the same view.
        const vn::Reference<vnImage::Image> drawn = akHost::viewPicture(view);
        // The same frame without the model: a picture that does not differ
        // from it shows nothing of the model, whatever the reason.
        item->visible = false;
        drawSystem->draw();
        drawSystem->finish();
        const vn::Reference<vnImage::Image> without = akHost::viewPicture(view);
        // Four bytes a pixel: 786432 for the default size. A single differing byte is enough to
        // count as showing the model.
        const size_t bytes = size_t(options.width) * options.height * 4;
        shown = std::memcmp(drawn->rawData(), without->rawData(), bytes) != 0;
        // Only the frame with the model is encoded; the other one serves the comparison alone.
        if (shown) png = vnImage::writePNG(*drawn);

        drawSystem->removeRenderTarget(screen);
        item = vn::Reference<akGR::DrawItem>();
        drawSystem->setScene(vn::Reference<akGR::Scene>());
    }
    cache.reset();
    drawSystem.reset();
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    vnKRCache::Manager::setInstanceFunction(nullptr);

    // Comes before the test for an empty png, because a model that does not show leaves png empty
    // too and would be reported as an encoding failure.
    if (!shown) {
        std::fprintf(stderr, "render: %s: nothing of the model shows in the picture; none was written\n",
                     options.model.c_str());
        return 1;
    }
    if (png.empty()) {
        std::fprintf(stderr, "render: the picture could not be encoded\n");
        return 1;
    }
    std::string error;
    if (!vnOS::replaceFileContents(options.output, png.data(), png.size(), &error)) {
        std::fprintf(stderr, "render: cannot write %s: %s\n", options.output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parse(argc, argv, options);
    // Help comes back as -1 and becomes status 0; an error's positive status is passed on
    // unchanged.
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    return run(options);
}
