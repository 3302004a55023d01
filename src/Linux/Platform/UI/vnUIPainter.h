#pragma once

// Draws a window's layer tree with OpenGL ES 2 into the frame buffer bound
// when paint is called: each layer's background, image and border, then
// what its view draws, then its sublayers, opacity multiplying down the
// tree. Quads are gathered and drawn in batches that share a texture;
// text and images become textures once and are kept while their pictures
// are (text up to a bound). The same painter
// serves the SDL window and the headless view. Needs a current context;
// GL objects are made on the first paint and freed by release (or the
// destructor) while that context is current.
//
// Every paint also sums up what it drew in a digest: each drawing call
// with its arguments, the place and opacity it draws at, the clip, the
// images by their pictures and the texts by their words and font. digest
// walks the window as paint does and sums it alike without drawing (no
// context needed), so a window whose digest is the last paint's would be
// drawn as it is shown, but for what the content drawer draws.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIScreen.h"

namespace vnPlatform {

class GLContentView;
class Layer;
class Window;

class Painter {
public:
    Painter();
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Lays the window out, clears to clearColor and draws it over width by
    // height pixels, a point a pixel. False, with error() saying why, when
    // the GL objects cannot be made.
    bool paint(Window& window, int width, int height, Color clearColor = Color::black());
    const std::string& error() const { return mError; }
    void release();

    // What paint would draw now, summed up without drawing; the window is
    // laid out first, as paint does.
    std::uint64_t digest(Window& window, int width, int height, Color clearColor = Color::black());
    // The digest of what the last paint drew (0 before the first).
    std::uint64_t drawnDigest() const { return mDrawnDigest; }
    // Whether the last paint or digest met a GL content view with room to
    // draw in and a drawer for it.
    bool metContent() const { return mMetContent; }

    // Draws a GL content view's area when the paint reaches it: area is its
    // rectangle in frame-buffer pixels from the top left, cut to the
    // clipping views around it. The drawer may change any GL state but the
    // frame buffer's contents outside area; the painter sets its own again
    // afterwards. Without a drawer such views draw as plain views.
    using ContentDrawer = std::function<void(const GLContentView& view, const Rect& area)>;
    void setContentDrawer(ContentDrawer drawer) { mContentDrawer = std::move(drawer); }

    // For views' paintContent: in the view's bounds coordinates, the
    // view's opacity applied.
    void fillRect(const Rect& r, Color c);
    // Stretched over r; nothing when the image cannot be read.
    void drawImage(const std::string& name, const Rect& r, float alpha = 1.0f);
    // The text's lines drawn from top left at origin in the colour.
    void drawText(const std::string& text, const Font& font, Color c, Point origin);
    void strokeRect(const Rect& r, double width, Color c);
    // A linear gradient from r's top to its bottom through the colours
    // (two or more), evenly spaced.
    void fillVerticalGradient(const Rect& r, const std::vector<Color>& colors);
    // The disc of radius reach about centre: inner within radius r0, outer
    // from r1 on, blended in between.
    void fillRadialGradient(Point centre, double r0, double r1, double reach, Color inner, Color outer);
    // The polygon through the points (closed by itself), filled by the
    // non-zero winding rule in rows one unit high.
    void fillPolygon(const std::vector<Point>& points, Color c);
    // Lines from point to point, width wide, each end squared off by half
    // the width.
    void strokePolyline(const std::vector<Point>& points, double width, Color c);

    // Textures kept for text and for pictures, and how many quads the last
    // paint drew in how many batches.
    std::size_t cachedTextCount() const { return mTexts.size(); }
    std::size_t cachedImageCount() const { return mImages.size(); }
    int lastQuadCount() const { return mQuads; }
    int lastBatchCount() const { return mBatches; }

private:
    struct Texture {
        unsigned id = 0;
        int width = 0;
        int height = 0;
        // The picture an image's texture holds: one set anew under the same
        // name (a clip's next frame) is uploaded again.
        std::shared_ptr<const Bitmap> source;
    };
    bool setUp();
    // Lays out and walks the window, drawing unless mDry; the digest in
    // mDigest.
    void walk(Window& window, int width, int height, Color clearColor);
    // Adds bytes, or a value's bytes, to the digest.
    void note(const void* bytes, std::size_t size);
    template <class T>
    void note(const T& value) {
        note(&value, sizeof value);
    }
    void noteText(const std::string& text);
    // A drawing call: its kind and the place and opacity it draws at.
    void noteCall(char kind);
    void fill(const Rect& r, Color c) { quad(r, c, mWhite); }
    // The GL state every paint draws in, on the frame buffer it began on.
    void bindState();
    // Leaves GL as a drawer of its own expects it: no program, buffer,
    // texture or vertex array of the painter's bound, blending off.
    void releaseState();
    void paintLayer(const Layer& layer, double opacity);
    void quad(const Rect& r, Color c, unsigned texture);
    // One untextured triangle, a colour at each corner.
    void triangle(const Point (&p)[3], const Color (&c)[3]);
    void flush();
    unsigned upload(const Bitmap& b);
    void setScissor(const Rect* r);
    // The texture of the picture b shown under name, made or made again.
    const Texture* imageTexture(const std::string& name, const std::shared_ptr<const Bitmap>& b);
    const Texture* textTexture(const std::string& line, const Font& font);
    // Frees the textures of pictures that only the painter holds.
    void forgetUnheldImages();

    unsigned mProgram = 0;       // textured quads
    unsigned mSolidProgram = 0;  // fills
    unsigned mUsing = 0;
    unsigned mBuffer = 0;
    unsigned mWhite = 0;
    int mPosition = -1, mUV = -1, mColorAttr = -1, mScale = -1, mSolidScale = -1, mSampler = -1;
    std::string mError;

    int mWidth = 0;
    int mHeight = 0;
    // The painting state: local -> screen transform and opacity.
    struct State;
    std::unique_ptr<State> mState;
    std::vector<float> mVertices;
    unsigned mBatchTexture = 0;
    int mQuads = 0;
    int mBatches = 0;
    std::vector<Rect> mClips;  // screen rectangles, innermost last

    int mFramebuffer = 0;
    ContentDrawer mContentDrawer;

    // The walk only sums up, drawing nothing (digest).
    bool mDry = false;
    std::uint64_t mDigest = 0;
    std::uint64_t mDrawnDigest = 0;
    bool mMetContent = false;
    // The pictures the last paint drew, held so that no picture made since
    // can take the place in memory, and the digest, of one of them.
    std::vector<std::shared_ptr<const Bitmap>> mDrawnImages;
    std::vector<std::shared_ptr<const Bitmap>> mImagesMet;

    std::map<std::string, Texture> mImages;
    std::map<std::string, Texture> mTexts;
};

}  // namespace vnPlatform
