// 1,000 small cubes drawn through the draw cache and the application's
// shaded draw, beside the same cubes merged by hand into one vertex buffer
// and drawn by the minimal program of MinimalProgram.h, on the same context
// into a 1,024 x 768 frame buffer. Every frame clears, draws and waits for GL
// to finish; the case reports both frame rates and ours over the peer's (the
// goal is at least 0.8). A second case reports the draw cache's memory per
// object (chunks, their 16-bit sequences and merged meshes) beside the raw
// bytes of the objects' meshes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "BenchSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRScene.h"
#include "Graphics/Scene/akGRShadedDraw.h"
#include "Host/GL/akHeadlessGLView.h"
#include "MinimalProgram.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenDrawCache.h"
#include "Render/Engine/vnRenDrawChunk.h"
#include "Render/Engine/vnRenDrawObject.h"
#include "Render/Engine/vnRenShortIndices.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenVBO.h"
#include "Render/GL/vnGLShader.h"

namespace {

// Draws one set of cubes in two ways on a software GL context, and separately counts the bytes the
// draw cache spends on them. The cubes share one mesh and one shading algorithm and differ only in
// a translation, which gives the cache every reason to treat them alike. In the timing case they
// go through the chunk table and the shaded draw, while the peer gets the same corners already
// moved into place. The memory case builds the table afresh in each iteration and makes no GL
// calls of its own, which is why the algorithm can be built without a shader.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kCubes = 1000;
// Smaller than the 0.18 spacing in placement(), which leaves a gap of 0.10 between neighbours.
constexpr float kSide = 0.08f;

using benchrender::seconds;

akHost::HeadlessGLView* glView() {
    static akHost::HeadlessGLView* view = benchrender::makeSoftwareView(kWidth, kHeight);
    return view;
}

// A cube of side kSide at the origin, outward faces counter-clockwise.
vn::Reference<vnGeom::CompactMesh> cubeMesh() {
    std::vector<float> points;
    // Bits 0, 1 and 2 of i choose the far side in x, y and z: corner 5 is (0.08, 0, 0.08).
    for (int i = 0; i < 8; ++i)
        points.insert(points.end(), {i & 1 ? kSide : 0.0f, i & 2 ? kSide : 0.0f, i & 4 ? kSide : 0.0f});
    // Each row goes round one face as seen from outside. The first, 0 2 3 1, is the z = 0 face, so
    // it runs clockwise when seen from +z.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<vnGeom::MeshTriangle> triangles;
    for (const auto& f : faces) {
        // Each quad is cut along the diagonal from its first to its third corner, giving 12
        // triangles for the cube.
        triangles.emplace_back(f[0], f[1], f[2]);
        triangles.emplace_back(f[0], f[2], f[3]);
    }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8, points.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    return mesh;
}

// Cube i's place in a 10 x 10 x 10 block within the frame.
vnLinear::AffineMatrix placement(int i) {
    vnLinear::AffineMatrix m;
    // The decimal digits of i are the grid coordinates, units first: cube 234 lies at (4, 3, 2),
    // that is (-0.18, -0.36, -0.54). The last cube ends at 0.72 + 0.08 = 0.80, so the block stays
    // within -1 to 1 without any camera.
    m.m[3][0] = -0.9 + 0.18 * (i % 10);
    m.m[3][1] = -0.9 + 0.18 * (i / 10 % 10);
    m.m[3][2] = -0.9 + 0.18 * (i / 100);
    return m;
}

// The minimal program's shading as one pass of one algorithm.
class Pass : public vnRen::ShadingPass {
public:
    // The locations are looked up once and reused for each draw. With a null program they stay at
    // -1, and the pass methods must then not be called, as they use the program unchecked.
    explicit Pass(vnGL::ShaderProgram* shader) : program(shader) {
        if (!program) return;  // counted, never drawn
        position = program->getAttribLocation("vertices");
        matrix = program->getUniformLocation("modelViewProj");
        colour = program->getUniformLocation("color");
    }
    void beginPass() override {
        // Has to come before the colour is set, since a uniform goes to the program in use.
        program->bind();
        const float c[4] = {0.2f, 0.4f, 0.6f, 1};
        program->setUniform4fv(colour, c);
    }
    void endPass() override { program->unbind(); }
    // Besides listing the attribute, this uploads the matrix from the device's two matrix stacks
    // as they stand at the call. It therefore has to run between beginPass() and endPass(), with
    // the program bound.
    void getAttributes(vnRen::DeviceContext* device, vn::list<vnRen::MeshAttribute>& list) override {
        list.push_back(vnRen::MeshAttribute("vertices", position, 0));
        vnRen::StateMachine* machine = device->getStateMachine();
        vnLinear::ProjMatrix mvp;
        vnLinear::ProjMatrix::multiply(mvp, machine->getTopMatrix(0), machine->getTopMatrix(1));
        program->setUniformMatrix4fv(matrix, vnRen::toGLMatrix(mvp).m);
    }

    // Borrowed: whoever builds the pass keeps the program alive.
    vnGL::ShaderProgram* program;
    GLint position = -1, matrix = -1, colour = -1;
};

// Steps through its single pass with one flag: reset() makes hasPass() true, and nextPass() makes
// it false until the next reset.
class Alg : public vnRen::ShadingAlg {
public:
    explicit Alg(vnGL::ShaderProgram* program) : pass(program) {}
    // Identity is the address, here and in less(), so the two agree and objects with the same Alg
    // compare as equal.
    bool equals(const ShadingAlg* other) const override { return other == this; }
    bool less(const ShadingAlg* other) const override { return this < other; }
    bool isMultiPass() const override { return false; }
    bool hasPass() const override { return !done; }
    void nextPass() override { done = true; }
    vnRen::ShadingPass* getPass() override { return &pass; }
    void reset(vnRen::ShadedDrawContext*) override { done = false; }
    bool hasTransparency() const override { return false; }
    bool hasPerObjectShading() const override { return false; }
    bool hasShaderGlow() const override { return false; }
    bool isHiddenGlowSource() const override { return false; }

    Pass pass;
    bool done = false;
};

// Holds a share of the mesh but only a plain pointer to the algorithm, which must outlive the
// cube. Most of the answers are constants describing an opaque, active mesh without texture
// coordinates or shadows.
class Cube : public vnRen::DrawObject {
public:
    Cube(vnRen::ShadingAlg* a, vn::Reference<vnGeom::CompactMesh> m, const vnLinear::AffineMatrix& t)
        : alg(a), mesh(std::move(m)), transform(t) {}
    const char* getName() const override { return "cube"; }
    vnRen::ShadingAlg* getShadingAlg() override { return alg; }
    void getMeshes(vn::vector<const vnGeom::CompactMesh*>& meshes) const override {
        meshes.push_back(mesh.get());
    }
    void getBoundingBox(float box[6]) const override { std::fill(box, box + 6, 0.0f); }
    void getCenter(float c[3]) const override {
        // The mesh starts at its own origin, so the centre is the translation plus half a side:
        // -0.9 + 0.04 = -0.86 for cube 0.
        for (int k = 0; k < 3; ++k) c[k] = float(transform.m[3][k]) + kSide / 2;
    }
    bool isFlipped() const override { return false; }
    bool isOpposite() const override { return false; }
    bool isToggleShadeVisible() const override { return true; }
    bool isDiagnosticShadeVisible() const override { return false; }
    bool isWireframeVisible() const override { return false; }
    bool isActive() const override { return true; }
    bool isMesh() const override { return true; }
    bool isOpaque() const override { return true; }
    bool isShadowCasting() const override { return false; }
    const vnRen::PerObjTexture* getPerObjTexture() const override { return nullptr; }
    void getMatrix(vnLinear::Matrix4f& out) const override { out = vnLinear::Matrix4f(transform); }
    void getTransform(vnLinear::AffineMatrix& out) const override { out = transform; }
    // Holds because placement() only translates; a cube with a scaled transform would need the
    // real value.
    double getTransformDeterminant() const override { return 1; }
    bool hasUVs() const override { return false; }
    bool canPrepareChordalUVs() const override { return false; }
    bool canPrepareUVTangents() const override { return false; }
    bool hasTextureUVs() const override { return false; }
    bool prepareChordalUVs() override { return false; }
    bool prepareUVTangents() override { return false; }
    bool prepareDisplacementAttribs() override { return false; }
    bool prepare1DArrayAttribs() override { return false; }
    int invalidateShadingAlg() override { return 0; }

    vnRen::ShadingAlg* alg;
    vn::Reference<vnGeom::CompactMesh> mesh;
    vnLinear::AffineMatrix transform;
};

// The attribute is called vertices because Pass looks it up under that name and lists the mesh
// array by it. The arithmetic is the same as in the peer's program, so shader cost should not tell
// the two apart.
vn::Reference<vnGL::ShaderProgram> minimalShader() {
    static const char* const vertex =
        "attribute vec3 vertices;\n"
        "uniform mat4 modelViewProj;\n"
        "void main() { gl_Position = modelViewProj * vec4(vertices, 1.0); }\n";
    static const char* const fragment =
        "precision mediump float;\n"
        "uniform vec4 color;\n"
        "void main() { gl_FragColor = color; }\n";
    vnGL::ShaderObject v(GL_VERTEX_SHADER), f(GL_FRAGMENT_SHADER);
    v.compile(1, &vertex);
    f.compile(1, &fragment);
    vn::Reference<vnGL::ShaderProgram> program(new vnGL::ShaderProgram);
    program->attach(v);
    program->attach(f);
    program->link();
    return program;
}

// The draw system's buffer limits.
void setPoolLimits() {
    vnRen::VBOPool::Limits limits;
    limits.maxCount = 2147483647;
    limits.maxTotalBytes = 2147483647;
    limits.maxSize = 23068672;
    vnRen::VBOPool::get().setLimits(limits);
}

// The time of our frame includes updating the table and the pre-frame step, not just the draw
// calls, as an application would pay for them in each frame.
void BM_ShadedDrawBesideMinimalProgram(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    setPoolLimits();

    vnRen::DeviceContext device;
    device.initialize();
    akGR::ShadedDrawContext context;
    context.setDeviceContext(&device);
    akGR::ShadedDraw draw;
    draw.setContext(&context);
    // Declared before alg, which keeps only a plain pointer to it, so it is released after alg is
    // gone.
    vn::Reference<vnGL::ShaderProgram> shader = minimalShader();
    Alg alg(shader.get());
    vn::Reference<vnGeom::CompactMesh> mesh = cubeMesh();
    // The table is given plain pointers to the cubes. Holding each by unique_ptr keeps its address
    // fixed while the vector grows, and declaring the vector first lets it outlive the table.
    std::vector<std::unique_ptr<Cube>> cubes;
    vnRen::DrawChunkTable table;
    table.addGroup(new vnRen::SimpleCacheGroup);
    table.open();
    for (int i = 0; i < kCubes; ++i) {
        cubes.push_back(std::make_unique<Cube>(&alg, mesh, placement(i)));
        table.addObject(table.getGroups().front(), cubes.back().get());
    }

    // The peer: the same cubes placed by hand into one buffer.
    std::vector<float> positions;
    std::vector<unsigned> indices;
    const float* corners = mesh->findArray("vertices")->data().readData();
    for (int i = 0; i < kCubes; ++i) {
        const vnLinear::AffineMatrix m = placement(i);
        // The first vertex of this cube in the merged buffer, 8 * i: the indices of cube 2 are
        // raised by 16. All cubes together make 8,000 vertices and 36,000 indices.
        const unsigned base = unsigned(positions.size() / 3);
        for (int v = 0; v < 8; ++v)
            for (int k = 0; k < 3; ++k) positions.push_back(corners[3 * v + k] + float(m.m[3][k]));
        const int* triangles = mesh->getTriangleIndices();
        for (int t = 0; t < 3 * mesh->getNumTriangles(); ++t)
            indices.push_back(base + unsigned(triangles[t]));
    }
    benchgl::MinimalProgram peer;
    if (!peer.build()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    peer.upload(positions.data(), int(positions.size() / 3), indices.data(), int(indices.size()));
    // The peer's corners are already placed within -1 to 1, so they need no further transform.
    const vnLinear::Matrix4f identity;
    const float color[4] = {0.2f, 0.4f, 0.6f, 1};

    // The table is brought up to date first, because the three draw steps work on its groups.
    // Clearing and waiting are left to the caller.
    auto ourFrame = [&] {
        table.update();
        draw.preFrame(table.getGroups(), nullptr);
        draw.drawOpaqueObjects(table.getGroups(), false);
        draw.drawTransparentObjects(table.getGroups(), false, true);
    };
    // One frame of each before timing: chunks merged, buffers uploaded.
    ourFrame();
    peer.draw(identity.m, color);
    // Finishes the warm-up of both sides, so that neither the merging nor the uploads reach the
    // first timed frame.
    glFinish();

    double ours = 0, theirs = 0;
    int frames = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Each side clears within its own span, so both pay the same for it and neither draws
        // against the other's depth.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ourFrame();
        glFinish();
        ours += seconds(start);

        start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        peer.draw(identity.m, color);
        glFinish();
        theirs += seconds(start);
        ++frames;
    }
    state.counters["shaded_draw_fps"] = frames / ours;
    state.counters["minimal_fps"] = frames / theirs;
    // Both sums cover the same number of frames, so this equals our rate over the peer's: 3 s for
    // ours and 2.4 s for theirs give 0.8, just at the goal.
    state.counters["fps_vs_minimal"] = theirs / ours;
    state.SetLabel("1,000 cubes (12,000 triangles), 1024x768, one algorithm");
    glDisable(GL_DEPTH_TEST);
    device.finalize();
}
BENCHMARK(BM_ShadedDrawBesideMinimalProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Bytes of a red-black tree node holding value: three links and a colour.
template <class V>
constexpr double treeNode() {
    // An estimate that leaves out padding: with 8-byte pointers a pair of pointers takes 16 + 24 +
    // 4 = 44 bytes.
    return double(sizeof(V) + 3 * sizeof(void*) + sizeof(int));
}

int sequenceBytes(const vnRen::MeshShortIndices* s) {
    // An object without a sequence of its own adds nothing.
    if (!s) return 0;
    // Two bytes for each index, whether in triangles, strips or fans, and four for each run. A
    // cube kept as plain triangles has 36 indices, so 72 bytes on top of the structure itself.
    return int(sizeof(*s)) + 2 * (s->triangles.size() + s->strips.getNumIndices() + s->fans.getNumIndices()) +
           4 * (s->strips.getNumRuns() + s->fans.getNumRuns());
}

void BM_DrawCacheMemoryPerObject(benchmark::State& state) {
    // The null program is enough here, since the chunks are built and measured but no pass is
    // begun.
    Alg alg(nullptr);
    vn::Reference<vnGeom::CompactMesh> mesh = cubeMesh();
    double cacheBytes = 0, sequenceTotal = 0, rawBytes = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Cube>> cubes;
        vnRen::DrawChunkTable table;
        table.addGroup(new vnRen::SimpleCacheGroup);
        table.open();
        for (int i = 0; i < kCubes; ++i) {
            cubes.push_back(std::make_unique<Cube>(&alg, mesh, placement(i)));
            table.addObject(table.getGroups().front(), cubes.back().get());
        }
        // The chunks and their merged meshes are read right after this, so the table must have
        // taken in all the cubes first.
        table.update();
        // Both sums start over in each iteration, so the result describes one table however often
        // the library repeats the loop.
        cacheBytes = 0;
        sequenceTotal = 0;
        for (vnRen::DrawChunk* chunk : table.getGroups().front()->getImpl()->getChunks()) {
            cacheBytes += sizeof(vnRen::DrawChunk) + chunk->getMesh()->getMemorySize();
            const int n = int(chunk->getObjects().size());
            // Estimated bookkeeping for each object in a chunk: two pointers, an int and a tree
            // node, 20 + 44 = 64 bytes with 8-byte pointers.
            cacheBytes += n * (2 * sizeof(void*) + sizeof(int) + treeNode<std::pair<void*, int>>());
            // Every object's part cut out, as drawing objects one by one would.
            for (vnRen::DrawObject* object : chunk->getObjects())
                sequenceTotal += sequenceBytes(chunk->getObjectSequence(object));
        }
        cacheBytes += kCubes * treeNode<std::pair<void*, void*>>();  // the table's object map
        rawBytes = 0;
        // The shared mesh is counted once for each cube, as if each had its own: 8 x 12 + 12 x 12
        // = 240 bytes.
        for (const auto& cube : cubes)
            rawBytes += 12.0 * cube->mesh->getNumVertices() + 12.0 * cube->mesh->getNumTriangles();
    }
    // Added once, after the loop, so the cache figure and its ratio include the cut-out sequences
    // that are also reported by themselves.
    cacheBytes += sequenceTotal;
    state.counters["cache_bytes_per_object"] = cacheBytes / kCubes;
    state.counters["sequence_bytes_per_object"] = sequenceTotal / kCubes;
    state.counters["raw_mesh_bytes_per_object"] = rawBytes / kCubes;
    state.counters["cache_vs_raw"] = cacheBytes / rawBytes;
    state.SetLabel("1,000 cubes of 8 vertices and 12 triangles, one algorithm");
}
BENCHMARK(BM_DrawCacheMemoryPerObject)->Unit(benchmark::kMillisecond);

}  // namespace
