#ifndef BENCH_RENDER_BENCH_SUPPORT_H
#define BENCH_RENDER_BENCH_SUPPORT_H

// What the render benchmarks share: a software-rendered view and wall-clock
// seconds. Each benchmark keeps a view of its own, so no GL state it leaves
// reaches another.

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Host/GL/akHeadlessGLView.h"

namespace benchrender {

inline double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

inline akHost::HeadlessGLView* makeSoftwareView(int width, int height) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    auto* made = new akHost::HeadlessGLView;
    made->create(width, height);
    return made;
}

// A side x side grid of vertices over a width x height frame, in pixels,
// two triangles per cell.
inline void pixelGrid(int side, int width, int height, std::vector<float>& positions,
                      std::vector<unsigned>& indices) {
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            positions.push_back(float(i) * width / (side - 1));
            positions.push_back(float(j) * height / (side - 1));
            positions.push_back(0);
        }
    for (int j = 0; j + 1 < side; ++j)
        for (int i = 0; i + 1 < side; ++i) {
            const unsigned a = unsigned(j * side + i), b = a + 1, c = a + side, d = c + 1;
            for (unsigned v : {a, b, c, d, c, b}) indices.push_back(v);
        }
}

}  // namespace benchrender

#endif
