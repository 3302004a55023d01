#pragma once

// Draws a window's layer tree with OpenGL ES 2 into the frame buffer bound
// when paint is called: each layer's background, image and border, then
// what its view draws, then its sublayers, opacity multiplying down the
// tree. Quads are gathered and drawn in batches that share a texture;
// text and images become textures once and are kept. The same painter
// serves the SDL window and the headless view. Needs a current context;
// GL objects are made on the first paint and freed by release (or the
// destructor) while that context is current.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIScreen.h"

namespace vnPlatform {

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

    // For views' paintContent: in the view's bounds coordinates, the
    // view's opacity applied.
    void fillRect(const Rect& r, Color c);
    // Stretched over r; nothing when the image cannot be read.
    void drawImage(const std::string& name, const Rect& r, float alpha = 1.0f);
    // The text's lines drawn from top left at origin in the colour.
    void drawText(const std::string& text, const Font& font, Color c, Point origin);
    void strokeRect(const Rect& r, double width, Color c);

    // Textures kept for text, and how many quads the last paint drew in how
    // many batches.
    std::size_t cachedTextCount() const { return mTexts.size(); }
    int lastQuadCount() const { return mQuads; }
    int lastBatchCount() const { return mBatches; }

private:
    struct Texture {
        unsigned id = 0;
        int width = 0;
        int height = 0;
    };
    bool setUp();
    void paintLayer(const Layer& layer, double opacity);
    void quad(const Rect& r, Color c, unsigned texture);
    void flush();
    unsigned upload(const Bitmap& b);
    void setScissor(const Rect* r);
    const Texture* imageTexture(const std::string& name);
    const Texture* textTexture(const std::string& line, const Font& font);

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

    std::map<std::string, Texture> mImages;
    std::map<std::string, Texture> mTexts;
};

}  // namespace vnPlatform
