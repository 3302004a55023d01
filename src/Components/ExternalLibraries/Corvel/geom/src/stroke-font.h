// The single-stroke font of part labels: 100 glyphs keyed by byte, each
// centred on its origin, in font units (a capital is 0.8 high).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

// Vertical placement rules of a glyph (added to every y when drawn).
enum {
    align_baseline = 0,   // (height - 0.8) / 2: the bottom lands on -0.4
    align_centre = 1,     // 0
    align_top = 2,        // -(height - 0.8) / 2: the top lands on 0.4
    align_descender = 3,  // -0.25
};

struct font_letter_t {
    int alignment = align_baseline;
    double width = 0;   // ink width, also the advance
    double height = 0;  // ink height
    std::vector<std::vector<vec_t<2, double>>> strokes;
};

using font_map_t = std::map<unsigned char, font_letter_t>;

// Builds the font from the constants in the program and measures it.
font_map_t init_font_letters();

// The font, built once on first use and only read afterwards. Look bytes up
// with find(): a byte that is not a key has no glyph.
const font_map_t& font_letters();

// Sum of (width + spacing) over the bytes, minus one spacing. A byte without
// a glyph is reported on standard output and the result is 1.0.
double get_width_of(const std::string& text, double spacing);

}  // namespace corvel
