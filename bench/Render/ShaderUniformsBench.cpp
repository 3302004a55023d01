// A shader's setUniforms, 100,000 calls with a changing colour and
// model-view matrix, beside a hand-written loop that sends the same three
// glUniform calls at fixed locations from prepared arrays. Both run on the
// same software GL context in the same run; the case reports both times and
// the hand loop's time over ours (the goal is at least 0.8).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "Base/vnLinearMatrix.h"
#include "BenchSupport.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRShader.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGLShader.h"

namespace {

// The label set at the end of the benchmark spells this count out as text, so change both
// together.
constexpr int kCalls = 100000;

const char* const kVertex =
    "attribute vec3 vertices;\n"
    "attribute vec3 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "varying vec3 n;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vec4(vertices, 1.0);\n"
    "    n = (NormalMatrix * vec4(normals, 0.0)).xyz;\n"
    "}\n";
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform vec4 color;\n"
    "varying vec3 n;\n"
    "void main() { gl_FragColor = color * max(n.z, 0.0); }\n";

// The uniform locations are looked up by name once, when the program data is built, so both timed
// loops send to plain integers and no name lookup falls inside the timing.
class Data : public akGR::ProgramData {
public:
    explicit Data(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
        normal = program->getUniformLocation("NormalMatrix");
        color = program->getUniformLocation("color");
    }
    int modelViewProj, normal, color;
};

class ColourShader : public akGR::Shader {
public:
    float color[4] = {1, 1, 1, 1};

protected:
    // The program data made here is always a Data, which is what the static_casts in applyUniforms
    // and in the benchmark rely on.
    vn::Reference<akGR::ProgramData> buildProgram(vnRen::DeviceContext& dc) override {
        return vn::Reference<akGR::ProgramData>(
            new Data(akGR::registerProgram(dc, "vp_bench", kVertex, "fp_bench", kFragment)));
    }
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override {
        for (const char* name : {"vertices", "normals"})
            attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
    }
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                       vnRen::DeviceContext& dc) override {
        const auto& table = static_cast<const Data&>(*programData);
        const akGR::ViewMatrices& view = viewMatrices(dc);
        program.setUniformMatrix4fv(table.modelViewProj, view.modelViewProj);
        program.setUniformMatrix4fv(table.normal, view.normal);
        // Opacity scales only alpha, and it does so in a local copy. Writing the product back to
        // color would multiply the opacity in again on each call.
        const float sent[4] = {color[0], color[1], color[2], color[3] * opacity};
        program.setUniform4fv(table.color, sent);
    }
    void resetState() override {}
    akGR::Shader* create() const override { return new ColourShader; }
};

using benchrender::seconds;

akHost::HeadlessGLView* glView() {
    // The framework may enter the benchmark function several times while it settles the iteration
    // count. The static keeps one view for all those entries, and it is never released here.
    static akHost::HeadlessGLView* view = benchrender::makeSoftwareView(64, 64);
    return view;
}

void BM_ShaderSetUniforms(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    // The context must be current before the device context is set up and before the hand loop's
    // direct GL calls, since GL calls act on the current context.
    view->makeCurrent();
    vnRen::DeviceContext dc;
    dc.initialize();
    vnRen::StateMachine* machine = dc.getStateMachine();
    vnGeom::Camera camera;
    vn::Reference<ColourShader> shader(new ColourShader);
    // glUniform calls go to the program in use, so the shader stays bound through both timed
    // loops. Unbinding in between would leave the hand loop without its target.
    shader->bind(dc);
    const auto& table = static_cast<const Data&>(*shader->getProgramData());

    double ours = 0, peer = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) {
            vnLinear::AffineMatrix modelView;
            // The x translation runs from 0 to 0.99999, so the matrix differs on each call and a
            // result derived from the previous one cannot be reused.
            modelView.m[3][0] = i * 1e-5;
            machine->setMatrixMode(0);
            machine->loadMatrix(modelView);
            // The mask keeps the red value between 0 and 1: i = 255 gives 1.0 and i = 256 starts
            // again at 0.
            shader->color[0] = float(i & 255) / 255.0f;
            shader->setUniforms(camera, dc);
        }
        ours += seconds(start);

        start = std::chrono::steady_clock::now();
        float modelViewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float normal[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float color[4] = {1, 1, 1, 1};
        for (int i = 0; i < kCalls; ++i) {
            // Element 12 is the x translation in column-major order, matching m[3][0] above: 3 * 4
            // + 0 = 12.
            modelViewProj[12] = float(i * 1e-5);
            color[0] = float(i & 255) / 255.0f;
            vnGL::glUniformMatrix4fv(table.modelViewProj, 1, GL_FALSE, modelViewProj);
            // A translation leaves directions alone, so this matrix stays the identity. It is
            // still sent each time to keep the count at three calls per step.
            vnGL::glUniformMatrix4fv(table.normal, 1, GL_FALSE, normal);
            vnGL::glUniform4fv(table.color, 1, color);
        }
        peer += seconds(start);
        ++runs;
    }
    shader->unbind();
    // The shader reference is dropped while the device context is still initialised, and finalize
    // comes after it.
    shader = vn::Reference<ColourShader>();
    dc.finalize();
    state.counters["setUniforms_ms"] = 1e3 * ours / runs;
    state.counters["hand_loop_ms"] = 1e3 * peer / runs;
    // This is the hand loop's time over ours, so higher is better: 40 ms by hand against 50 ms for
    // setUniforms gives 0.8.
    state.counters["speed_vs_hand_loop"] = peer / ours;
    state.SetLabel("100000 calls, colour and model-view changing");
}
BENCHMARK(BM_ShaderSetUniforms)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
