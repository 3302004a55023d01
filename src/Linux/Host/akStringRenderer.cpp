#include "Host/akStringRenderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <cmath>
#include <map>
#include <vector>

#include "Base/vnImage.h"

namespace akHost {

namespace {

constexpr const char* kFallbackFamily = "DejaVu Sans";
// Where Debian's fonts-dejavu-core puts it, for a system whose fontconfig
// cannot start.
constexpr const char* kFallbackFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// A size from a damaged document must not exhaust memory.
constexpr double kMaxPixels = 64.0 * 1024 * 1024;

struct Face {
    FT_Face face = nullptr;
    std::string file;
    FT_F26Dot6 size = 0;  // the character size set last
};

// A text's code points split into lines.
std::vector<std::u32string> linesOf(const vnString::IString& text) {
    std::vector<std::u32string> lines(1);
    for (int32_t i = 0; i < text.length(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\n')
            lines.emplace_back();
        else
            lines.back().push_back(char32_t(c));
    }
    return lines;
}

vn::Reference<vnImage::Image> noPixels() {
    return vn::Reference<vnImage::Image>(new vnImage::TypedImage<vnImage::Byte4>);
}

// Coverage drawn over coverage, as paint over paint.
unsigned char over(unsigned char below, unsigned char above) {
    return static_cast<unsigned char>(below + above - (below * above + 127) / 255);
}

}  // namespace

struct akStringRenderer::Impl {
    FT_Library library = nullptr;
    // A configuration of our own, loaded on first use and freed with us:
    // fontconfig's shared one would live until the process ends.
    bool fontconfigTried = false;
    FcConfig* fontconfig = nullptr;
    std::map<std::string, Face*> byName;
    std::map<std::string, Face> byFile;  // file and face index

    Impl() {
        if (FT_Init_FreeType(&library)) library = nullptr;
    }
    ~Impl() {
        for (auto& entry : byFile)
            if (entry.second.face) FT_Done_Face(entry.second.face);
        if (library) FT_Done_FreeType(library);
        if (fontconfig) FcConfigDestroy(fontconfig);
    }

    // The face fontconfig picks for name, DejaVu Sans when name is no
    // installed family; false when fontconfig answers no file.
    bool resolve(const std::string& name, std::string& file, int& index) {
        if (!fontconfigTried) {
            fontconfigTried = true;
            fontconfig = FcInitLoadConfigAndFonts();
        }
        if (!fontconfig) return false;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return false;
        if (!name.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        // Next after the asked family, so an unknown name matches this and
        // not whatever the configuration prefers; aliases of a known name
        // (a metric-compatible face) still come before it.
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFallbackFamily));
        FcConfigSubstitute(fontconfig, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(fontconfig, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return false;
        FcChar8* path = nullptr;
        const bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
        if (found) {
            file = reinterpret_cast<const char*>(path);
            index = 0;
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
        }
        FcPatternDestroy(match);
        return found;
    }

    // A scalable face from file, loaded once.
    Face* load(const std::string& file, int index) {
        if (!library || file.empty()) return nullptr;
        const std::string key = file + '\n' + std::to_string(index);
        auto at = byFile.find(key);
        if (at == byFile.end()) {
            Face face;
            face.file = file;
            if (FT_New_Face(library, file.c_str(), index, &face.face)) face.face = nullptr;
            if (face.face && !FT_IS_SCALABLE(face.face)) {
                FT_Done_Face(face.face);
                face.face = nullptr;
            }
            at = byFile.emplace(key, face).first;
        }
        return at->second.face ? &at->second : nullptr;
    }

    Face* face(const std::string& name) {
        const auto known = byName.find(name);
        if (known != byName.end()) return known->second;
        std::string file;
        int index = 0;
        Face* found = resolve(name, file, index) ? load(file, index) : nullptr;
        if (!found && resolve("", file, index)) found = load(file, index);
        if (!found) found = load(kFallbackFile, 0);
        byName[name] = found;
        return found;
    }

    // The face for style at its size; null when there is none or the size
    // cannot be set.
    Face* sized(const TextStyle& style) {
        if (!(style.fontSize > 0) || style.fontSize > 1e5) return nullptr;
        Face* f = face(style.fontName.asCString());
        if (!f) return nullptr;
        const FT_F26Dot6 size = FT_F26Dot6(std::lround(style.fontSize * 64));
        if (size < 1) return nullptr;
        if (f->size != size) {
            if (FT_Set_Char_Size(f->face, 0, size, 72, 72)) return nullptr;
            f->size = size;
        }
        return f;
    }
};

akStringRenderer::akStringRenderer() : mImpl(std::make_unique<Impl>()) {}

akStringRenderer::~akStringRenderer() = default;

std::string akStringRenderer::faceFile(const vnString::IString& faceName) {
    Face* f = mImpl->face(faceName.asCString());
    return f ? f->file : std::string();
}

std::string akStringRenderer::faceFamily(const vnString::IString& faceName) {
    Face* f = mImpl->face(faceName.asCString());
    return f && f->face->family_name ? f->face->family_name : std::string();
}

namespace {

// Unhinted advances, as the text is measured: 16.16 pixels.
FT_Fixed lineAdvance(FT_Face face, const std::u32string& line) {
    FT_Fixed pen = 0;
    for (const char32_t c : line) {
        FT_Fixed advance = 0;
        if (!FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_HINTING, &advance)) pen += advance;
    }
    return pen;
}

// 26.6 pixels from the top of one line to the next.
FT_Pos lineHeight(FT_Face face) { return FT_MulFix(face->height, face->size->metrics.y_scale); }

}  // namespace

akStringRenderer::Extent akStringRenderer::measure(const vnString::IString& text, const TextStyle& style) {
    Extent extent;
    Face* f = mImpl->sized(style);
    if (!f) return extent;
    FT_Fixed widest = 0;
    const std::vector<std::u32string> lines = linesOf(text);
    for (const std::u32string& line : lines) widest = std::max(widest, lineAdvance(f->face, line));
    extent.width = double(widest) / 65536.0;
    extent.height = double(lineHeight(f->face)) / 64.0 * double(lines.size());
    return extent;
}

vn::Reference<vnImage::Image> akStringRenderer::render(const vnString::IString& text,
                                                       const TextStyle& style) {
    const Extent extent = measure(text, style);
    const double wide = std::ceil(extent.width), high = std::ceil(extent.height);
    if (wide < 1 || high < 1 || wide * high > kMaxPixels) return noPixels();
    const int width = int(wide), height = int(high);
    FT_Face face = mImpl->sized(style)->face;

    // Coverage, top row first, as the glyphs come.
    std::vector<unsigned char> grey(std::size_t(width) * std::size_t(height), 0);
    const FT_Pos ascender = FT_MulFix(face->ascender, face->size->metrics.y_scale);
    FT_Pos baseline = ascender;  // 26.6 from the top
    for (const std::u32string& line : linesOf(text)) {
        FT_Fixed pen = 0;  // 16.16
        for (const char32_t c : line) {
            const FT_UInt glyph = FT_Get_Char_Index(face, c);
            if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
            FT_GlyphSlot slot = face->glyph;
            const FT_Pos x = pen >> 10;  // 26.6
            pen += slot->linearHoriAdvance;
            if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
            // The fractions of the pen position go into the outline, the
            // whole pixels into where the bitmap lands.
            FT_Outline_Translate(&slot->outline, x & 63, -(baseline & 63));
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) continue;
            const FT_Bitmap& bitmap = slot->bitmap;
            const long left = long(x >> 6) + slot->bitmap_left;
            const long top = long(baseline >> 6) - slot->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const long y = top + long(row);
                if (y < 0 || y >= height) continue;
                const unsigned char* source = bitmap.buffer + long(row) * bitmap.pitch;
                unsigned char* target = grey.data() + std::size_t(y) * std::size_t(width);
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    const long px = left + long(column);
                    if (px < 0 || px >= width || !source[column]) continue;
                    target[px] = over(target[px], source[column]);
                }
            }
        }
        baseline += lineHeight(face);
    }

    // White, the coverage as alpha, the bottom row first.
    auto* image = new vnImage::TypedImage<vnImage::Byte4>;
    vn::Reference<vnImage::Image> result(image);
    image->resize(width, height);
    vnImage::Byte4* out = image->pixels();
    for (int r = 0; r < height; ++r) {
        const unsigned char* source = grey.data() + std::size_t(height - 1 - r) * std::size_t(width);
        for (int column = 0; column < width; ++column) *out++ = {255, 255, 255, source[column]};
    }
    return result;
}

}  // namespace akHost
