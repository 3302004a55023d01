// Text images of a thousand part labels beside the plainest FreeType loop
// over the same strings and face: each glyph loaded and rendered unhinted,
// nothing assembled. The rasteriser's own costs (measuring, placing the
// glyphs, the white image with coverage in alpha) show as the difference.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Host/akStringRenderer.h"

namespace {

constexpr double kPoints = 14;

std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (int i = 1; i <= 1000; ++i) out.push_back("Part " + std::to_string(i) + " of 1000");
    return out;
}

void StringRendererLabels(benchmark::State& state) {
    akHost::akStringRenderer renderer;
    akGR::StringRenderer::TextStyle style;
    style.fontName = vnString::IString("DejaVu Sans");
    style.fontSize = kPoints;
    std::vector<vnString::IString> texts;
    for (const std::string& label : labels()) texts.emplace_back(label.c_str());
    long pixels = 0;
    for (auto _ : state)
        for (const vnString::IString& text : texts) {
            const vn::Reference<vnImage::Image> image = renderer.render(text, style);
            pixels += image->getWidth();
        }
    benchmark::DoNotOptimize(pixels);
    state.SetItemsProcessed(state.iterations() * long(texts.size()));
}
BENCHMARK(StringRendererLabels)->Unit(benchmark::kMillisecond);

void PlainFreeTypeLabels(benchmark::State& state) {
    akHost::akStringRenderer renderer;  // only to find the same face file
    const std::string file = renderer.faceFile(vnString::IString("DejaVu Sans"));
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, file.c_str(), 0, &face)) {
        state.SkipWithError("no face");
        return;
    }
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(kPoints * 64)), 72, 72);
    const std::vector<std::string> texts = labels();
    long coverage = 0;
    for (auto _ : state)
        for (const std::string& text : texts)
            for (const char c : text) {
                if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
                if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) continue;
                coverage += face->glyph->bitmap.rows;
            }
    benchmark::DoNotOptimize(coverage);
    state.SetItemsProcessed(state.iterations() * long(texts.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(PlainFreeTypeLabels)->Unit(benchmark::kMillisecond);

}  // namespace
