// One frame of a 200,000-triangle model drawn with a planar-projection
// material through the consolidated world, its depth map unchanged since
// the frame before, beside the same frame of the same model with a Fab
// material, on the same context into the same 1,024 x 768 frame buffer;
// every frame clears, prepares, draws and waits for GL. Reports both frame
// rates and the projection's over the Fab frame's (goal at least 0.8).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "BenchSupport.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRConsolidatedWorld.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/akMATMaterial.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "Resources/akRESImageKeys.h"
#include "Support/akCallInfo.h"
#include "Support/vnKRCache.h"

namespace {

// Compares frame times on one software GL context, first through the engine and then with bare GL
// programs. The engine case builds one mesh, puts it in two worlds that differ in material, and
// draws them in turn. The bare case uploads the same grid itself and runs four fragment programs
// over it, one of them a second time with another image filter. Both cases draw one untimed round
// first and end each timed frame with glFinish, so the sums hold finished work and their ratios
// compare like with like. The grid is laid out in pixels and fills the frame, so each program
// shades the whole of it.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// 317 x 317 vertices: 2 x 316 x 316 = 199,712 triangles.
constexpr int kSide = 317;

using benchrender::seconds;

// The view is made on the first call and shared by both cases, so a failed creation is remembered
// too and each case has to test isCreated() itself.
akHost::HeadlessGLView* glView() {
    static akHost::HeadlessGLView* view = benchrender::makeSoftwareView(kWidth, kHeight);
    return view;
}

vn::Reference<vnGeom::CompactMesh> grid() {
    std::vector<float> positions, normals;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            // Multiplying before dividing puts the last vertex exactly on the frame's edge: 316 *
            // 1024 / 316 = 1024. Neighbouring columns are about 3.24 pixels apart.
            positions.insert(positions.end(),
                             {float(i) * kWidth / (kSide - 1), float(j) * kHeight / (kSide - 1), 0});
            normals.insert(normals.end(), {0, 0, 1});
        }
    std::vector<vnGeom::MeshTriangle> faces;
    for (int j = 0; j + 1 < kSide; ++j)
        for (int i = 0; i + 1 < kSide; ++i) {
            // For i = 0 and j = 1 the corners are a = 317, b = 318, c = 634 and d = 635. The two
            // triangles share the diagonal b-c and have the same winding.
            const int a = j * kSide + i, b = a + 1, c = a + kSide, d = c + 1;
            faces.emplace_back(a, b, c);
            faces.emplace_back(d, c, b);
        }
    vn::Reference<vnGeom::CompactMesh> mesh(
        new vnGeom::CompactMesh(kSide * kSide, positions.data(), normals.data()));
    mesh->setTriangles(int(faces.size()), faces.data());
    return mesh;
}

// The model in one consolidated world with its material, and in the list
// world the projector's depth map is drawn from.
struct Frame {
    // The worlds are handed plain pointers to the item, and scene points at this object's own
    // casters. A Frame must therefore stay where it was built, and the context passed in must
    // outlive it.
    Frame(akGR::DeviceContext& context, const vn::Reference<vnGeom::CompactMesh>& mesh,
          const vn::Reference<akMAT::Material>& material)
        : deviceContext(context) {
        item = akGR::DrawItem::create(vn::Reference<akGR::Scene>(), 1, nullptr);
        item->setGeometry(vn::Reference<akGR::Geometry>(new akGR::CompactMeshGeometry(mesh)));
        item->material = material;
        world.addItem(item.get());
        casters.addItem(item.get());
        scene.world = &casters;
    }
    void draw(vnGeom::Camera& camera) {
        vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        world.prepare(&deviceContext, &scene);
        // Set after prepare() and just before drawing, so the frame does not depend on the
        // viewport prepare() leaves behind.
        akGR::setGLViewport(camera);
        world.draw(camera, &deviceContext, akGR::ItemShaderFunction(), akGR::ItemFilter(), 0);
        // Cleared only after a complete frame: the first draw sees the scene in its initial state,
        // and later ones see it as unchanged, which is the condition this case wants to time.
        scene.changed = false;
    }

    akGR::DeviceContext& deviceContext;
    // Declared before both worlds, and members are destroyed in reverse order, so the item
    // outlives the worlds that were given its address.
    vn::Reference<akGR::DrawItem> item;
    akGR::ListWorld casters{true};
    akGR::ConsolidatedWorld world;
    akGR::SceneContext scene;
};

// The two frames alternate within each iteration, so a slow spell of the machine tends to fall on
// both. Each has its own sum, because the library's own time for an iteration covers the pair.
void BM_PlanarProjectionBesideFab(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    std::string folder = (std::filesystem::temp_directory_path() / "planar-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so folder holds the real path from here on
    // and can be used for the cache and for the removal at the end.
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        // The cache lives in an inner block, so it is destroyed before its folder is removed.
        vnKRCache::Manager cache{vnString::IString(folder.c_str())};
        // The function returns this local cache by reference, so it has to be taken back before
        // the block ends.
        vnKRCache::Manager::setInstanceFunction([&cache]() -> vnKRCache::Manager& { return cache; });
        akGR::DeviceContext context(nullptr);
        context.initialize();
        // Textures find the state machine through the current draw system.
        akGR::DrawSystem system(&context);
        akSupport::CallInfo info;
        info.add(&system);
        // The provider refers to the local info in the same way and is replaced by an empty one
        // before info goes out of scope.
        akSupport::CallInfo::setProvider([&info]() -> const akSupport::CallInfo& { return info; });
        vnGeom::Camera source, camera;
        vnGeom::Camera::Viewport viewport;
        viewport.setSize(kWidth, kHeight);
        source.setViewport(viewport);
        // Gives a camera whose world units are the pixels of the viewport set above, matching the
        // coordinates of the grid.
        akGR::setPixelCamera(source, camera, false);

        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> pixels(new vnImage::TypedImage<vnImage::Byte4>);
        pixels->resize(256, 256);
        auto* p = static_cast<vnImage::Byte4*>(pixels->rawData());
        // Red is the column and green the row: i = 513 is column 1 of row 2 and gets red 1, green
        // 2. Alpha is full throughout.
        for (int i = 0; i < 256 * 256; ++i)
            p[i] = vnImage::Byte4{std::uint8_t(i), std::uint8_t(i >> 8), 128, 255};
        const akRES::ImageKey image(
            vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(pixels.get())));
        vn::Reference<akMAT::PlanarProjection> projection(new akMAT::PlanarProjection);
        projection->setImage(image);
        projection->setSize({double(kWidth), double(kHeight), 1});
        // The translation sits in row 3 of the matrix. A size of 1024 x 768 centred on (512, 384)
        // covers the grid from (0, 0) to (1024, 768), so no part of the model falls outside the
        // projected image.
        vnLinear::AffineMatrix centre;
        centre.m[3][0] = kWidth / 2.0;
        centre.m[3][1] = kHeight / 2.0;
        projection->setPlacement(centre);
        vn::Reference<akMAT::Fab> fab(new akMAT::Fab({0.2f, 0.4f, 0.6f, 1}));
        fab->vectors[0] = vnLinear::Vector{0, 0, 1};
        fab->vectors[1] = vnLinear::Vector{0.5, 0.5, 0.7};

        const vn::Reference<vnGeom::CompactMesh> mesh = grid();
        {
            // Both frames share the one mesh and context, leaving the material as the difference.
            // Their block closes before the context is finalized.
            Frame projected(context, mesh, projection), fabbed(context, mesh, fab);
            // One frame of each before timing: programs linked, chunks merged, the depth map drawn.
            projected.draw(camera);
            fabbed.draw(camera);
            // Waits for the warm-up work, which would otherwise run on into the first timed frame.
            vnGL::glFinish();

            double ours = 0, theirs = 0;
            int frames = 0;
            for (auto _ : state) {
                auto start = std::chrono::steady_clock::now();
                projected.draw(camera);
                // GL calls may return before the drawing is done, so the wait belongs inside the
                // timed span.
                vnGL::glFinish();
                ours += seconds(start);

                start = std::chrono::steady_clock::now();
                fabbed.draw(camera);
                vnGL::glFinish();
                theirs += seconds(start);
                ++frames;
            }
            state.counters["projection_fps"] = frames / ours;
            state.counters["fab_fps"] = frames / theirs;
            // The frame count cancels out, so the ratio of rates is the inverse ratio of times:
            // 2.0 s for the projection against 1.8 s for Fab gives 0.9.
            state.counters["fps_vs_fab"] = theirs / ours;
            state.SetLabel("199,712 triangles, 1024x768, depth map unchanged");
        }
        // Teardown runs against the order of setup: the provider goes first, then the context,
        // then the cache function, each while the local it refers to still exists.
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        context.finalize();
        vnKRCache::Manager::setInstanceFunction(nullptr);
    }
    std::error_code ignored;
    // The overload with an error code does not throw if the folder cannot be removed, so a
    // leftover file cannot end the run.
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_PlanarProjectionBesideFab)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same grid drawn with bare GL programs, no engine in between: a flat
// colour, the projection's own program sources, and that program reading only
// the image, and a program that only outputs the image's texel. Its image and depth map have the projection's formats and
// filters (256 x 256 RGBA, linear, repeating; a 1,024 x 1,024 depth-stencil
// texture, nearest), so the ratios show what llvmpipe charges for the two
// fetches themselves, and the projection frame above can be set against the
// bare program it runs.
const char* const kBareVertex = R"(attribute vec4 vertices;
uniform mat4 mvp;
uniform mat4 projv;
uniform mat4 projpn;
varying vec2 texCoord;
varying vec4 vclip;
void main() {
    gl_Position = mvp * vertices;
    vec4 uv4 = projv * vertices;
    texCoord = uv4.xy;
    vclip = projpn * uv4;
}
)";
const char* const kFlatFragment = R"(precision mediump float;
void main() { gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0); }
)";
// Each step() yields 0 or 1, so the product keeps the image colour only where the fragment is
// within the depth range, no farther than the stored depth and inside the image. Both fetches
// happen for every fragment, since the tests are factors and not branches.
const char* const kTwoFetchFragment = R"(precision mediump float;
uniform sampler2D color;
uniform sampler2D depth;
varying vec2 texCoord;
varying vec4 vclip;
void main() {
    vec4 vclipw = vclip / vclip.w;
    vec4 projColor = texture2D(color, texCoord);
    vec4 depthSample = texture2D(depth, vclipw.st);
    float vClip = step(0.0, vclipw.z) * step(vclipw.z, 1.0);
    float distClip = step(vclipw.z, depthSample.r);
    float domainClip = step(0.0, texCoord.x) * step(0.0, texCoord.y) * step(texCoord.x, 1.0) *
                       step(texCoord.y, 1.0);
    gl_FragColor = projColor * domainClip * vClip * distClip;
}
)";
// Leaves out the depth fetch and the comparison that uses it, so its distance from the two-fetch
// program is the price of those two.
const char* const kImageFetchFragment = R"(precision mediump float;
uniform sampler2D color;
varying vec2 texCoord;
varying vec4 vclip;
void main() {
    vec4 vclipw = vclip / vclip.w;
    vec4 projColor = texture2D(color, texCoord);
    float vClip = step(0.0, vclipw.z) * step(vclipw.z, 1.0);
    float domainClip = step(0.0, texCoord.x) * step(0.0, texCoord.y) * step(texCoord.x, 1.0) *
                       step(texCoord.y, 1.0);
    gl_FragColor = projColor * domainClip * vClip;
}
)";
// Drops the division by w and the clip factors as well, leaving the cost of a single filtered
// fetch.
const char* const kPlainFetchFragment = R"(precision mediump float;
uniform sampler2D color;
varying vec2 texCoord;
void main() { gl_FragColor = texture2D(color, texCoord); }
)";

GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = vnGL::glCreateShader(stage);
    vnGL::glShaderSource(shader, 1, &source, nullptr);
    // The compile status is not read here: a shader that failed to compile keeps the program from
    // linking, and link() answers that with 0.
    vnGL::glCompileShader(shader);
    return shader;
}

GLuint link(const char* fragment) {
    const GLuint program = vnGL::glCreateProgram();
    const GLuint vs = compile(GL_VERTEX_SHADER, kBareVertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
    vnGL::glAttachShader(program, vs);
    vnGL::glAttachShader(program, fs);
    vnGL::glLinkProgram(program);
    // Attached shaders are only marked for deletion and go away with the program, so the caller
    // has just one name to delete.
    vnGL::glDeleteShader(vs);
    vnGL::glDeleteShader(fs);
    GLint linked = 0;
    vnGL::glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return program;
    vnGL::glDeleteProgram(program);
    return 0;
}

void BM_BareTwoFetchProgramBesideFlat(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    vnGL::glViewport(0, 0, kWidth, kHeight);
    vnGL::glEnable(GL_DEPTH_TEST);

    std::vector<float> positions;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
            positions.insert(positions.end(),
                             {float(i) * kWidth / (kSide - 1), float(j) * kHeight / (kSide - 1), 0});
    // The grid has 317 x 317 = 100,489 vertices, more than 16-bit indices can address.
    std::vector<GLuint> indices;
    for (int j = 0; j + 1 < kSide; ++j)
        for (int i = 0; i + 1 < kSide; ++i) {
            const GLuint a = j * kSide + i, b = a + 1, c = a + kSide, d = c + 1;
            indices.insert(indices.end(), {a, b, c, d, c, b});
        }
    GLuint buffers[2];
    vnGL::glGenBuffers(2, buffers);
    vnGL::glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    vnGL::glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(),
                       GL_STATIC_DRAW);
    vnGL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    vnGL::glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLuint)), indices.data(),
                       GL_STATIC_DRAW);
    // The null pointer means offset 0 in the array buffer bound at this moment. The element buffer
    // stays bound too, and the draw call in frame() relies on that.
    vnGL::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    vnGL::glEnableVertexAttribArray(0);

    std::vector<std::uint8_t> texels(256 * 256 * 4);
    for (int i = 0; i < 256 * 256; ++i) {
        texels[4 * i] = std::uint8_t(i);
        texels[4 * i + 1] = std::uint8_t(i >> 8);
        texels[4 * i + 2] = 128;
        texels[4 * i + 3] = 255;
    }
    GLuint image = 0;
    vnGL::glActiveTexture(GL_TEXTURE0);
    vnGL::glGenTextures(1, &image);
    vnGL::glBindTexture(GL_TEXTURE_2D, image);
    vnGL::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // The depth map as the projection makes it, cleared to the far plane so
    // every fragment passes and keeps its colour.
    auto map = std::make_unique<vnGL::FrameBufferObject>(
        vnGL::FrameBufferObject::kColorTexture | vnGL::FrameBufferObject::kDepthStencilTexture, 1024, 1024,
        false, false);
    if (!map->create()) {
        state.SkipWithError("depth map incomplete");
        return;
    }
    map->bind();
    vnGL::glClear(GL_DEPTH_BUFFER_BIT);
    map->unbind();
    // The clear above went to the 1024 x 1024 map, so the frame's own target and viewport are set
    // again before anything is timed.
    view->bindScreen();
    vnGL::glViewport(0, 0, kWidth, kHeight);
    // The map stays on unit 1, where the depth sampler looks. Unit 0 is made active again
    // afterwards, because the filter changes in the timed loop act on the image bound there.
    vnGL::glActiveTexture(GL_TEXTURE1);
    map->bindTextures(vnGL::FrameBufferObject::kDepthStencilTexture);
    vnGL::glTexParameteri(map->getTarget(), GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    vnGL::glTexParameteri(map->getTarget(), GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    vnGL::glActiveTexture(GL_TEXTURE0);

    // Column-major: pixels to clip space, pixels to image 0..1, clip space kept.
    const float mvp[16] = {2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    // Pixel (512, 384) becomes (0.5, 0.5) here and (0, 0) under mvp; the corner (1024, 768)
    // becomes (1, 1) under both.
    const float projv[16] = {1.0f / kWidth, 0, 0, 0, 0, 1.0f / kHeight, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Used as projpn, it leaves w at 1 and z at 0, so the depth map is read at the same
    // coordinates as the image and z passes both range tests.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The timed loop picks programs by position, so this order has to match the sums they are
    // added to.
    const GLuint programs[4] = {link(kFlatFragment), link(kTwoFetchFragment), link(kImageFetchFragment),
                                link(kPlainFetchFragment)};
    for (GLuint program : programs) {
        // The vertex array was set up on location 0 before any program existed, so a program that
        // places its attribute elsewhere cannot be used with it.
        if (!program || vnGL::glGetAttribLocation(program, "vertices") != 0) {
            state.SkipWithError("bare program failed to link");
            return;
        }
        vnGL::glUseProgram(program);
        // Uniform values stay with their program, so setting them once is enough. A program
        // lacking one of these names gets location -1, which GL ignores without an error.
        vnGL::glUniformMatrix4fv(vnGL::glGetUniformLocation(program, "mvp"), 1, GL_FALSE, mvp);
        vnGL::glUniformMatrix4fv(vnGL::glGetUniformLocation(program, "projv"), 1, GL_FALSE, projv);
        vnGL::glUniformMatrix4fv(vnGL::glGetUniformLocation(program, "projpn"), 1, GL_FALSE, identity);
        vnGL::glUniform1i(vnGL::glGetUniformLocation(program, "color"), 0);
        vnGL::glUniform1i(vnGL::glGetUniformLocation(program, "depth"), 1);
    }
    const GLsizei count = GLsizei(indices.size());
    auto frame = [&](GLuint program) {
        const auto start = std::chrono::steady_clock::now();
        // Depth is cleared along with colour, as the grid would otherwise be tested against its
        // own depth from the frame before.
        vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        vnGL::glUseProgram(program);
        vnGL::glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
        vnGL::glFinish();
        return seconds(start);
    };
    for (GLuint program : programs) frame(program);
    double flat = 0, twoFetches = 0, imageOnly = 0, plainFetch = 0, twoFetchesNearest = 0;
    int frames = 0;
    for (auto _ : state) {
        flat += frame(programs[0]);
        twoFetches += frame(programs[1]);
        imageOnly += frame(programs[2]);
        plainFetch += frame(programs[3]);
        // The same program with the image filtered nearest instead of linear.
        vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        twoFetchesNearest += frame(programs[1]);
        // Puts linear filtering back, so the first four frames of the next iteration are measured
        // as before. The switches lie outside frame() and are not timed.
        vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        vnGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        ++frames;
    }
    state.counters["flat_fps"] = frames / flat;
    state.counters["two_fetch_fps"] = frames / twoFetches;
    // Below 1 means slower than the flat colour: 0.5 says the two-fetch frame takes twice as long.
    state.counters["two_fetch_vs_flat"] = flat / twoFetches;
    state.counters["image_only_vs_flat"] = flat / imageOnly;
    state.counters["plain_fetch_vs_flat"] = flat / plainFetch;
    state.counters["nearest_image_vs_flat"] = flat / twoFetchesNearest;
    state.SetLabel("bare GL, 199,712 triangles, 1024x768");

    // The program still in use is only marked here and is freed once glUseProgram(0) below lets go
    // of it.
    for (GLuint program : programs) vnGL::glDeleteProgram(program);
    vnGL::glDisableVertexAttribArray(0);
    vnGL::glBindBuffer(GL_ARRAY_BUFFER, 0);
    vnGL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    vnGL::glDeleteBuffers(2, buffers);
    vnGL::glDeleteTextures(1, &image);
    vnGL::glUseProgram(0);
}
BENCHMARK(BM_BareTwoFetchProgramBesideFlat)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
