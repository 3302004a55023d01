// Drawing of cutting plans: the abstract plotter, the PostScript plotter
// that writes commands as text to a C stream, the EPS page header and
// trailer, polylines through any plotter and stroke-font text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

// The drawing operations a plan needs; lengths of begin_page/end_page are in
// model units, everything else in output units.
class plotter_t {
public:
    virtual ~plotter_t();
    virtual void begin_page(int index, int count, const vec_t<2, double>& size,
                            const vec_t<2, double>& border, double scale, double line_width) = 0;
    virtual void end_page(const vec_t<2, double>& size, double scale) = 0;
    virtual void gsave() = 0;
    virtual void grestore() = 0;
    virtual void set_line_width(int width) = 0;
    virtual void set_color(const vec_t<3, double>& rgb) = 0;
    virtual void rotate(double degrees) = 0;
    virtual void translate(const vec_t<2, double>& offset) = 0;
    virtual void new_path() = 0;
    // The first point after new_path starts the path; later ones draw to it.
    virtual void add_point(const vec_t<2, double>& point) = 0;
    virtual void stroke() = 0;
};

// Writes each operation at once as PostScript text (C locale numbers). The
// caller owns the stream; a null stream receives nothing.
class ps_plotter_t : public plotter_t {
public:
    FILE* file;
    bool pen_up = false;  // from new_path until the first point

    explicit ps_plotter_t(FILE* file_) : file(file_) {}
    ~ps_plotter_t() override;

    void begin_page(int index, int count, const vec_t<2, double>& size, const vec_t<2, double>& border,
                    double scale, double line_width) override;
    void end_page(const vec_t<2, double>& size, double scale) override;
    void gsave() override;
    void grestore() override;
    void set_line_width(int width) override;
    void set_color(const vec_t<3, double>& rgb) override;
    void rotate(double degrees) override;
    void translate(const vec_t<2, double>& offset) override;
    void new_path() override;
    void add_point(const vec_t<2, double>& point) override;
    void stroke() override;

private:
    void write(const std::string& text);
};

// The EPS header, prolog and page set-up of one sheet; ends inside a gsave
// that write_eps_trailer closes.
void write_eps_header(FILE* file, const vec_t<2, double>& size, const vec_t<2, double>& border, double scale,
                      double line_width, bool clip);
void write_eps_trailer(FILE* file);

// new_path, every (p - origin) * scale, stroke.
void plot_polyline(plotter_t& plotter, const std::vector<vec_t<2, double>>& points, double scale,
                   const vec_t<2, double>& origin);
void plot_set_color(plotter_t& plotter, const vec_t<3, double>& rgb);

// Appends the polylines of the text laid out along the transform's x axis,
// glyphs 0.3 font units apart. A byte without a glyph is reported on
// standard output, draws nothing and advances by nothing.
void text_strokes(const mat_t<3>& transform, const std::string& text,
                  std::vector<std::vector<vec_t<2, double>>>& out);
// Appends one glyph's polylines (and the bar under 6 and 9).
void letter_strokes(const mat_t<3>& transform, unsigned char letter,
                    std::vector<std::vector<vec_t<2, double>>>& out);

}  // namespace corvel
