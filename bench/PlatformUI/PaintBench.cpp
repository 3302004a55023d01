// Laying out and painting 2,000 coloured views per frame on the headless
// context, beside drawing the same rectangles with plain OpenGL ES 2 calls:
// one buffer of coloured triangles built on the CPU and drawn in one call.
// Both clear the 768 x 1024 screen and wait for the frame (glFinish).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "Host/GL/akHeadlessGLView.h"
#include "Platform/UI/vnUIPainter.h"
#include "Platform/UI/vnUIWindow.h"

namespace {

// Both benchmarks take their count and screen size from these constants. kViews must stay a
// multiple of kColumns, since the integer division in cell() would otherwise push a partly filled
// last row below the screen.
constexpr int kViews = 2000;
constexpr int kWidth = 768;
constexpr int kHeight = 1024;
constexpr int kColumns = 40;

akHost::HeadlessGLView* glView() {
    // Made on the first call and shared by both benchmarks. A failed creation is remembered too,
    // so later calls return null without another try.
    static akHost::HeadlessGLView* made = [] {
        // Set before create(), because the GL library reads it while the context is being made;
        // both benchmarks then draw with the software renderer.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        auto* v = new akHost::HeadlessGLView;
        v->create(kWidth, kHeight);
        return v;
    }();
    return made->isCreated() ? made : nullptr;
}

// View i's rectangle in frame f: a grid that shifts a point each frame.
vnPlatform::Rect cell(int i, int frame) {
    const double w = double(kWidth) / kColumns, h = double(kHeight) / (kViews / kColumns);
    // Cells are 19.2 x 20.48 points, less a gap of 2. View 41 in frame 1 sits at x = 19.2 + 1, y =
    // 20.48 and measures 17.2 x 18.48. The shift alternates between 0 and 1, so the last column
    // ends at 767 at most.
    return vnPlatform::Rect((i % kColumns) * w + (frame % 2), (i / kColumns) * h, w - 2, h - 2);
}

// The multipliers are odd, so the colours repeat only after 256 views; view 10 gets (114, 142,
// 18).
vnPlatform::Color colour(int i) { return vnPlatform::Color::rgb(i * 37 % 256, i * 91 % 256, i * 53 % 256); }

void PaintTwoThousandViews(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view) {
        state.SkipWithError("no headless GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    vnPlatform::Window window(vnPlatform::Rect(0, 0, kWidth, kHeight));
    auto root = std::make_shared<vnPlatform::View>(window.bounds());
    for (int i = 0; i < kViews; ++i) {
        auto v = std::make_shared<vnPlatform::View>();
        v->setBackgroundColor(colour(i));
        root->addSubview(v);
    }
    int frame = 0;
    // The hook holds frame by reference and so sees the loop's latest count. Subviews are visited
    // in order, which pairs each cell with its colour as the plain version does.
    root->setLayoutHook([&frame](vnPlatform::View& r) {
        int i = 0;
        for (const auto& sub : r.subviews()) sub->setFrame(cell(i++, frame));
    });
    window.addSubview(root);
    vnPlatform::Painter painter;
    for (auto _ : state) {
        ++frame;
        root->setNeedsLayout();
        if (!painter.paint(window, kWidth, kHeight)) {
            state.SkipWithError(painter.error().c_str());
            // Leaves the loop rather than the function, so the painter is still released.
            break;
        }
        glFinish();
    }
    painter.release();
    state.SetItemsProcessed(state.iterations() * kViews);
}
BENCHMARK(PaintTwoThousandViews)->Unit(benchmark::kMillisecond);

// Maps points with y down to clip space with y up: (0, 0) becomes (-1, 1) and (768, 1024) becomes
// (1, -1). The divisors are half of kWidth and kHeight and must change with them.
const char* const kPlainVertex = R"(
attribute vec2 aPosition;
attribute vec4 aColor;
varying vec4 vColor;
void main() {
    vColor = aColor;
    gl_Position = vec4(aPosition.x / 384.0 - 1.0, 1.0 - aPosition.y / 512.0, 0.0, 1.0);
}
)";
const char* const kPlainFragment = R"(
precision mediump float;
varying vec4 vColor;
void main() { gl_FragColor = vColor; }
)";

GLuint shader(GLenum kind, const char* source) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

void PlainGLRectangles(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view) {
        state.SkipWithError("no headless GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    const GLuint program = glCreateProgram();
    const GLuint vs = shader(GL_VERTEX_SHADER, kPlainVertex), fs = shader(GL_FRAGMENT_SHADER, kPlainFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Linking assigns the attribute locations, so they are asked for only afterwards.
    const GLint position = glGetAttribLocation(program, "aPosition"),
                color = glGetAttribLocation(program, "aColor");
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    std::vector<float> vertices;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        // Keeps the capacity, so later frames refill the vector without allocating.
        vertices.clear();
        for (int i = 0; i < kViews; ++i) {
            const vnPlatform::Rect r = cell(i, frame);
            const vnPlatform::Color c = colour(i);
            const float x0 = float(r.minX()), y0 = float(r.minY()), x1 = float(r.maxX()),
                        y1 = float(r.maxY());
            // Two triangles sharing the diagonal from top right to bottom left, as ES 2 has no
            // quads.
            const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x0, y1}, {x1, y0}, {x1, y1}};
            for (const auto& p : corners) vertices.insert(vertices.end(), {p[0], p[1], c.r, c.g, c.b, c.a});
        }
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(GLuint(position));
        glEnableVertexAttribArray(GLuint(color));
        glVertexAttribPointer(GLuint(position), 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        // Each vertex is six floats, position then colour. With a buffer bound, the pointer is a
        // byte offset, here 8.
        glVertexAttribPointer(GLuint(color), 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(2 * sizeof(float)));
        // 2,000 views of 6 corners make 12,000 vertices.
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 6));
        glFinish();
    }
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    state.SetItemsProcessed(state.iterations() * kViews);
}
BENCHMARK(PlainGLRectangles)->Unit(benchmark::kMillisecond);

}  // namespace
