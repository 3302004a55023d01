/*
 * Turns plan drawing calls into PostScript text and lays out stroke-font labels as polylines. Each
 * operation of the PostScript plotter writes one command to its stream at once, so call order is
 * output order. A drawing is framed by write_eps_header and write_eps_trailer, which write to the
 * stream directly, with the plotter calls in between. Text takes a separate path: text_strokes
 * steps a transform from glyph to glyph, letter_strokes projects the strokes through it, and the
 * resulting polylines are appended to a list that plot_polyline can draw.
 */
#include "ExternalLibraries/Corvel/geom/src/plotter.h"

#include <cmath>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/stroke-font.h"

namespace corvel {

namespace {

using vec2 = vec_t<2, double>;

// transform * (x, y, 1), divided by its third component.
vec2 project(const mat_t<3>& m, double x, double y) {
    // For an affine matrix, with last row 0 0 1, q is 1 and the division changes nothing.
    const double q = m(2, 0) * x + m(2, 1) * y + m(2, 2);
    return vec2((m(0, 0) * x + m(0, 1) * y + m(0, 2)) / q, (m(1, 0) * x + m(1, 1) * y + m(1, 2)) / q);
}

// m * T(d): the translation column moves by d times the x column.
mat_t<3> shifted(mat_t<3> m, double d) {
    // The third row moves too, so the shift also holds for a projective matrix; m is a copy, so
    // the caller's matrix stays as it was.
    for (int r = 0; r < 3; ++r) m(r, 2) += d * m(r, 0);
    return m;
}

// Offset in font units, added to a glyph's y before the transform. A height of 0.8 needs none; a
// height of 0.5 gives -0.15 for baseline and +0.15 for top.
double alignment_shift(const font_letter_t& glyph) {
    switch (glyph.alignment) {
        case align_baseline:
            return (glyph.height - 0.8) * 0.5;
        case align_centre:
            return 0;
        case align_top:
            return (glyph.height - 0.8) * -0.5;
        case align_descender:
            return -0.25;
        default:
            return 0;
    }
}

// Width of a byte's glyph; 0 for a byte the font lacks.
double glyph_width(unsigned char c) {
    const auto it = font_letters().find(c);
    return it == font_letters().end() ? 0 : it->second.width;
}

}  // namespace

plotter_t::~plotter_t() = default;

ps_plotter_t::~ps_plotter_t() = default;

void ps_plotter_t::write(const std::string& text) {
    if (file) std::fwrite(text.data(), 1, text.size(), file);
}

// Both page calls write nothing here, as the page set-up and showpage come from the EPS header and
// trailer functions.
void ps_plotter_t::begin_page(int, int, const vec2&, const vec2&, double, double) {}

void ps_plotter_t::end_page(const vec2&, double) {}

void ps_plotter_t::gsave() { write("gsave\n"); }

void ps_plotter_t::grestore() { write("grestore\n"); }

void ps_plotter_t::set_line_width(int width) { write(format("%d setlinewidth\n", width)); }

void ps_plotter_t::set_color(const vec_t<3, double>& rgb) {
    write(format("%f %f %f setrgbcolor\n", rgb[0], rgb[1], rgb[2]));
}

void ps_plotter_t::rotate(double degrees) { write(format("%f rotate\n", degrees)); }

void ps_plotter_t::translate(const vec2& offset) { write(format("%f %f translate\n", offset[0], offset[1])); }

void ps_plotter_t::new_path() {
    write("newpath\n");
    pen_up = true;
}

void ps_plotter_t::add_point(const vec2& point) {
    // After new_path, three points give one moveto and two linetos; without new_path first, a
    // point would come out as a lineto.
    write(format("%f %f %s\n", point[0], point[1], pen_up ? "moveto" : "lineto"));
    pen_up = false;
}

void ps_plotter_t::stroke() { write("stroke\n"); }

void write_eps_header(FILE* file, const vec2& size, const vec2& border, double scale, double line_width,
                      bool clip) {
    if (!file) return;
    // The border counts on both sides: size 100, border 10 and scale 2 give 240.
    const double W = size[0] * scale + 2 * border[0] * scale;
    const double H = size[1] * scale + 2 * border[1] * scale;
    // A conforming EPS file: its page ends in showpage, so a viewer shows it,
    // and a document that places it redefines showpage around it itself.
    std::fprintf(file, "%%!PS-Adobe-3.0 EPSF-3.0\n");
    std::fprintf(file, "%%%%Pages: 1\n");
    // BoundingBox takes whole numbers, so rounding up keeps the drawing inside; the next line
    // keeps the fractions.
    std::fprintf(file, "%%%%BoundingBox: 0 0 %.0f %.0f\n", std::ceil(W), std::ceil(H));
    std::fprintf(file, "%%%%HiResBoundingBox: 0 0 %g %g\n", W, H);
    std::fprintf(file, "%%%%Creator: slicer by quillenfarro\n");
    std::fprintf(file, "%%%%EndComments\n");
    std::fprintf(file, "%%%%BeginProlog\n");
    std::fprintf(file, "%%%%EndProlog\n");
    std::fprintf(file, "%%%%Page: 1 1\n");
    if (clip) {
        std::fprintf(file, "0 0 %g %g setbbox\n", W, H);
        std::fprintf(file, "0 0 %g %g rectclip\n", W, H);
    }
    std::fprintf(file, "%f setlinewidth\n", line_width);
    // Clip and line width are set before this gsave, so the trailer's grestore undoes the
    // translation but not them.
    std::fprintf(file, "gsave\n");
    std::fprintf(file, "%f %f translate\n", border[0] * scale, border[1] * scale);
}

void write_eps_trailer(FILE* file) {
    if (!file) return;
    std::fprintf(file, "grestore\n");
    std::fprintf(file, "showpage\n");
}

void plot_polyline(plotter_t& plotter, const std::vector<vec2>& points, double scale, const vec2& origin) {
    plotter.new_path();
    // The origin is in unscaled units: point (3, 2), origin (1, 1) and scale 10 give (20, 10). The
    // path isn't closed, so an outline must repeat its first point.
    for (const vec2& p : points) plotter.add_point((p - origin) * scale);
    plotter.stroke();
}

void plot_set_color(plotter_t& plotter, const vec_t<3, double>& rgb) { plotter.set_color(rgb); }

void text_strokes(const mat_t<3>& transform, const std::string& text, std::vector<std::vector<vec2>>& out) {
    if (text.empty()) return;
    // Glyphs are placed by their middle, so half the first width makes the text start at the
    // transform's origin.
    mat_t<3> F = shifted(transform, glyph_width(static_cast<unsigned char>(text[0])) / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        letter_strokes(F, c, out);
        const double next =
            i + 1 < text.size() ? glyph_width(static_cast<unsigned char>(text[i + 1])) / 2 : 0;
        // From middle to middle: widths 0.6 and 0.4 advance by 0.3 + 0.2 + 0.3 = 0.8.
        F = shifted(F, glyph_width(c) / 2 + next + 0.3);
    }
}

void letter_strokes(const mat_t<3>& transform, unsigned char letter, std::vector<std::vector<vec2>>& out) {
    const font_map_t& font = font_letters();
    const auto it = font.find(letter);
    if (it == font.end()) {
        log_printf("%c is not in the font set;\n", letter);
        return;
    }
    const font_letter_t& glyph = it->second;
    const double s = alignment_shift(glyph);
    for (const auto& stroke : glyph.strokes) {
        std::vector<vec2> line;
        for (const vec2& p : stroke) line.push_back(project(transform, p[0], p[1] + s));
        out.push_back(std::move(line));
    }
    // The bar takes the same shift s as the strokes, so it keeps its place relative to the digit
    // under every alignment.
    if (letter == '6' || letter == '9')
        out.push_back({project(transform, -0.2, s - 0.5), project(transform, 0.2, s - 0.5)});
}

}  // namespace corvel
