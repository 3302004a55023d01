#pragma once

// The host's text rasteriser: draws a text in the face and size the core
// names (FreeType, with fontconfig resolving the face name) and answers a
// four-byte image of white pixels whose alpha is the glyphs' coverage, rows
// bottom-up as GL textures want them. Sizes are in points, one pixel each.
// A face name that names no installed face draws in DejaVu Sans. Main
// thread only: faces are loaded once and kept.

#include <memory>
#include <string>

#include "Graphics/Scene/akGRScene.h"

namespace akHost {

// The text rasteriser the host factory hands the core.
class akStringRenderer : public akGR::StringRenderer {
public:
    // A text's size in points as it is measured before it is drawn.
    struct Extent {
        double width = 0;
        double height = 0;
    };

    akStringRenderer();
    ~akStringRenderer() override;
    akStringRenderer(const akStringRenderer&) = delete;
    akStringRenderer& operator=(const akStringRenderer&) = delete;

    // The measured size rounded up to whole pixels; lines break at '\n'. An
    // image of no pixels when nothing can be drawn (no text, no face, a size
    // that is not positive or too large), never an empty reference.
    vn::Reference<vnImage::Image> render(const vnString::IString& text, const TextStyle& style) override;

    // The unrounded size: the widest line's advance and the lines' height.
    Extent measure(const vnString::IString& text, const TextStyle& style);
    // The face a name resolves to: its file and its family name; empty when
    // not even the fallback face loads.
    std::string faceFile(const vnString::IString& faceName);
    std::string faceFamily(const vnString::IString& faceName);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace akHost
