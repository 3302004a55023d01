/*
 * Turns a window's layer tree into triangles in one vertex list, drawn in batches that share a
 * texture, and sums each drawing call into a digest. paint and digest both go through walk, which
 * resets the shared painting state and descends with paintLayer; in a dry walk the calls note
 * their arguments but touch no GL. Drawing calls end in quad or triangle, which apply the current
 * transform and opacity on the CPU and append to mVertices, and flush sends that list off.
 * Whatever the pending list depends on (texture, clip, GL state) may change only after a flush.
 */
#include "Platform/UI/vnUIPainter.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "Platform/UI/vnUIWindow.h"

namespace vnPlatform {

namespace {

constexpr int kFloatsPerVertex = 8;  // x, y, u, v, r, g, b, a
// Bound on cached texts, those that rendered to nothing included. When a new text finds 1024
// entries the whole cache is emptied, not the oldest entry alone.
constexpr std::size_t kMaxTexts = 1024;
// The starting sum and multiplier of 64-bit FNV-1a, used by note.
constexpr std::uint64_t kDigestStart = 14695981039346656037ull;
constexpr std::uint64_t kDigestPrime = 1099511628211ull;

// Positions arrive in pixels from the top left and leave in clip space, where y grows upward.
// uScale is 2 / size: at a width of 320, x = 80 becomes 80 * 2 / 320 - 1 = -0.5, and y = 0 becomes
// 1, the top edge.
const char* const kVertexShader = R"(
attribute vec2 aPosition;
attribute vec2 aUV;
attribute vec4 aColor;
uniform vec2 uScale;
varying vec2 vUV;
varying vec4 vColor;
void main() {
    vUV = aUV;
    vColor = aColor;
    gl_Position = vec4(aPosition.x * uScale.x - 1.0, 1.0 - aPosition.y * uScale.y, 0.0, 1.0);
}
)";

// Fills need no texture: a fragment that samples none costs the software
// rasteriser about half as much.
const char* const kSolidFragmentShader = R"(
precision mediump float;
varying vec2 vUV;
varying vec4 vColor;
void main() {
    gl_FragColor = vColor;
}
)";

const char* const kFragmentShader = R"(
precision mediump float;
uniform sampler2D uTexture;
varying vec2 vUV;
varying vec4 vColor;
void main() {
    gl_FragColor = texture2D(uTexture, vUV) * vColor;
}
)";

// Returns 0 with the compiler's log in error when the source is refused; otherwise the caller owns
// the shader and must delete it.
GLuint compile(GLenum kind, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("the painter's shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Both programs take their attributes at the same places, so one vertex
// layout serves either.
GLuint link(const char* fragmentSource, std::string& error) {
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
    if (!vs) return 0;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute places take effect at the next link, so they must be bound before glLinkProgram.
    // They match the 0, 1 and 2 that setUp stores.
    glBindAttribLocation(program, 0, "aPosition");
    glBindAttribLocation(program, 1, "aUV");
    glBindAttribLocation(program, 2, "aColor");
    glLinkProgram(program);
    // An attached shader is only marked for deletion here and goes with its program, so deleting
    // the program later is enough to free all three.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        error = "the painter's shaders do not link";
        return 0;
    }
    return program;
}

}  // namespace

// What the drawing calls read while a layer is painted. opacity is already the product down the
// tree, so a call multiplies it into its colour's alpha once.
struct Painter::State {
    Affine toScreen;
    double opacity = 1;
};

Painter::Painter() : mState(std::make_unique<State>()) {}

// Returns at once inside release when nothing was ever painted, so such a painter needs no context
// to be destroyed.
Painter::~Painter() { release(); }

// mProgram marks the whole set as made. It is stored only after both programs link, so a failure
// leaves nothing behind and the next paint tries again.
bool Painter::setUp() {
    if (mProgram) return true;
    const GLuint program = link(kFragmentShader, mError);
    if (!program) return false;
    const GLuint solid = link(kSolidFragmentShader, mError);
    if (!solid) {
        glDeleteProgram(program);
        return false;
    }
    mProgram = program;
    mSolidProgram = solid;
    mPosition = 0;
    mUV = 1;
    mColorAttr = 2;
    mScale = glGetUniformLocation(program, "uScale");
    mSolidScale = glGetUniformLocation(solid, "uScale");
    mSampler = glGetUniformLocation(program, "uTexture");
    glGenBuffers(1, &mBuffer);
    // A single white pixel. Its texture id also marks a batch as plain fills: flush picks the
    // program without a texture lookup when the batch carries it.
    Bitmap white;
    white.width = white.height = 1;
    white.rgba = {255, 255, 255, 255};
    mWhite = upload(white);
    return true;
}

// Safe to repeat: the ids are zeroed at the end, so a second call returns at the first line and a
// later paint makes everything anew.
void Painter::release() {
    if (!mProgram) return;
    for (auto* cache : {&mImages, &mTexts})
        for (const auto& [key, t] : *cache)
            if (t.id) glDeleteTextures(1, &t.id);
    mImages.clear();
    mTexts.clear();
    glDeleteTextures(1, &mWhite);
    glDeleteBuffers(1, &mBuffer);
    glDeleteProgram(mProgram);
    glDeleteProgram(mSolidProgram);
    mProgram = mSolidProgram = mBuffer = mWhite = 0;
}

unsigned Painter::upload(const Bitmap& b) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Bitmap rows follow each other without gaps. An alignment of 8 left by another drawer would
    // make GL skip padding after rows of odd width that is not there.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // ES 2 samples textures whose sides are not powers of two only with clamped edges and no
    // mipmaps, and the default minifying filter wants mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, b.width, b.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, b.rgba.data());
    return id;
}

// A failed setUp returns before anything changes, so the digest and pictures of the last good
// paint stay. The counters are reset here rather than in walk, so digest leaves them alone.
bool Painter::paint(Window& window, int width, int height, Color clearColor) {
    if (!setUp()) return false;
    mQuads = mBatches = 0;
    walk(window, width, height, clearColor);
    mDrawnDigest = mDigest;
    // The swap comes before forgetUnheldImages: the pictures just drawn are then held twice, by
    // mDrawnImages and by their cache entry, and survive. Clearing the other list lets go of the
    // previous paint's pictures, so that these no longer count as held.
    mDrawnImages.swap(mImagesMet);
    mImagesMet.clear();
    forgetUnheldImages();
    return true;
}

void Painter::forgetUnheldImages() {
    // A picture that no one but the painter holds (the screen forgot it,
    // or its cache went), so that this paint did not draw it either, can
    // never be drawn again as it is: one drawn under its name later is
    // another picture, made anew. Its texture and bitmap go now, so
    // pictures drawn anew at every size cost only those shown. Names
    // without a picture hold nothing and are looked up again.
    for (auto it = mImages.begin(); it != mImages.end();) {
        // The cache entry itself is one holder, so a count of 1 means no one else has the picture.
        // An entry without a picture counts 0 and goes too.
        if (it->second.source.use_count() > 1) {
            ++it;
            continue;
        }
        if (it->second.id) glDeleteTextures(1, &it->second.id);
        it = mImages.erase(it);
    }
}

// Leaves drawnDigest and the held pictures of the last paint as they were, so the result can be
// compared with drawnDigest. metContent, though, now speaks of this walk.
std::uint64_t Painter::digest(Window& window, int width, int height, Color clearColor) {
    mDry = true;
    walk(window, width, height, clearColor);
    mDry = false;
    mImagesMet.clear();
    return mDigest;
}

void Painter::walk(Window& window, int width, int height, Color clearColor) {
    // Layout comes first, since it may move or resize the layers about to be summed up and drawn.
    window.layoutIfNeeded();
    // At least one pixel each way, as bindState divides by both.
    mWidth = std::max(1, width);
    mHeight = std::max(1, height);
    mClips.clear();
    mDigest = kDigestStart;
    mMetContent = false;
    mImagesMet.clear();
    note(mWidth);
    note(mHeight);
    note(clearColor);
    *mState = State();
    if (!mDry) {
        // Remembered so that bindState can return to this frame buffer after a content drawer has
        // bound another.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &mFramebuffer);
        // Set before bindState, which ends its program set-up by making mUsing current.
        mUsing = mProgram;
        // Must precede glClear, which obeys the scissor and the colour mask: with mClips empty,
        // bindState turns the scissor off and opens the mask.
        bindState();
        glClearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
        glClear(GL_COLOR_BUFFER_BIT);
        mBatchTexture = mWhite;
    }
    // The window's own layer is drawn in its bounds, at the screen's origin.
    Layer& root = window.layer();
    const Rect b = root.bounds();
    // Shifts the bounds' origin to (0, 0): bounds starting at (0, 20) move everything up by 20.
    mState->toScreen = Affine::translation(-b.minX(), -b.minY());
    paintLayer(root, 1.0);
    if (mDry) return;
    flush();
    glDisable(GL_SCISSOR_TEST);
    releaseState();
}

void Painter::note(const void* bytes, std::size_t size) {
    // FNV-1a: quick, and a change anywhere changes the sum.
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) mDigest = (mDigest ^ p[i]) * kDigestPrime;
}

void Painter::noteText(const std::string& text) {
    // The length goes first so that neighbouring strings cannot run together: "ab" then "c" and
    // "a" then "bc" have the same bytes but different lengths.
    note(text.size());
    note(text.data(), text.size());
}

// With the transform and opacity in the sum, a layer that only moved or faded changes the digest
// though its own arguments stayed the same.
void Painter::noteCall(char kind) {
    note(kind);
    note(mState->toScreen);
    note(mState->opacity);
}

// mUsing becomes 0 along with GL's program, so the next flush that has something to draw selects
// its program again. The scissor test is not touched here.
void Painter::releaseState() {
    glDisable(GL_BLEND);
    glDisableVertexAttribArray(GLuint(mPosition));
    glDisableVertexAttribArray(GLuint(mUV));
    glDisableVertexAttribArray(GLuint(mColorAttr));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    mUsing = 0;
}

void Painter::bindState() {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(mFramebuffer));
    glViewport(0, 0, mWidth, mHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own factors so that coverage adds up: a half-opaque fill over an opaque pixel
    // gives 0.5 + 1 * 0.5 = 1. With the colour factors it would give 0.5 * 0.5 + 0.5 = 0.75 and
    // leave the frame partly see-through.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // A uniform belongs to the program current when it is set, so each program is made current in
    // turn before mUsing is restored.
    glUseProgram(mSolidProgram);
    glUniform2f(mSolidScale, 2.0f / float(mWidth), 2.0f / float(mHeight));
    glUseProgram(mProgram);
    glUniform2f(mScale, 2.0f / float(mWidth), 2.0f / float(mHeight));
    glUniform1i(mSampler, 0);
    glUseProgram(mUsing);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    // Arrays another drawer left on would be read past their ends.
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < attributes; ++i) glDisableVertexAttribArray(GLuint(i));
    glEnableVertexAttribArray(GLuint(mPosition));
    glEnableVertexAttribArray(GLuint(mUV));
    glEnableVertexAttribArray(GLuint(mColorAttr));
    setScissor(mClips.empty() ? nullptr : &mClips.back());
}

void Painter::paintLayer(const Layer& layer, double parentOpacity) {
    const double opacity = parentOpacity * layer.opacity();
    // Opacity is the product of this layer's and those above: 0.05 inside 0.05 is 0.0025, and the
    // layer is skipped with all its sublayers. Nothing is noted, so the digest is the same as if
    // it were hidden.
    if (layer.isHidden() || opacity < 0.004) return;
    const State saved = *mState;
    mState->opacity = opacity;
    const Rect b = layer.bounds();
    if (layer.backgroundColor().a > 0) fillRect(b, layer.backgroundColor());
    if (!layer.contentsImage().empty()) drawImage(layer.contentsImage(), b);
    if (const View* v = layer.view()) {
        const auto* content = dynamic_cast<const GLContentView*>(v);
        if (content && mContentDrawer) {
            // The view's box on the screen, taken from two opposite corners and cut by the
            // innermost clip.
            Rect area = Rect::spanning(mState->toScreen.apply(b.origin),
                                       mState->toScreen.apply({b.maxX(), b.maxY()}));
            if (!mClips.empty()) area = mClips.back().intersection(area);
            note('C');
            note(area);
            mMetContent = mMetContent || !area.isEmpty();
            // What lies behind the view must be on the frame buffer before the drawer adds to it.
            flush();
            if (!area.isEmpty() && !mDry) {
                // The document binds only what it draws with: the painter's buffer, program and
                // arrays left bound would stand in for the rest (it showed its clear colour only).
                releaseState();
                mContentDrawer(*content, area);
                bindState();
            }
        }
        v->paintContent(*this);
    }
    if (layer.borderWidth() > 0) strokeRect(b, layer.borderWidth(), layer.borderColor());
    // The clip starts after the layer's own background, image, content and border, so its box cuts
    // only the sublayers.
    const bool clips = layer.masksToBounds();
    if (clips) {
        Rect box =
            Rect::spanning(mState->toScreen.apply(b.origin), mState->toScreen.apply({b.maxX(), b.maxY()}));
        // Each box is already cut by the one around it, so the last entry of mClips is the whole
        // clip in force.
        if (!mClips.empty()) box = mClips.back().intersection(box);
        mClips.push_back(box);
        note('S');
        note(box);
        setScissor(&mClips.back());
    }
    // A copy is needed because the loop overwrites mState->toScreen for each sublayer. A
    // sublayer's points go first into this layer's coordinates, then to the screen.
    const Affine toScreen = mState->toScreen;
    for (const Layer::Ptr& sub : layer.sublayers()) {
        mState->toScreen = sub->toSuperlayer().then(toScreen);
        paintLayer(*sub, opacity);
    }
    if (clips) {
        // The end of a clip is noted as well, so that something drawn after it differs in the
        // digest from the same thing drawn inside it.
        note('s');
        mClips.pop_back();
        setScissor(mClips.empty() ? nullptr : &mClips.back());
    }
    *mState = saved;
}

void Painter::setScissor(const Rect* r) {
    if (mDry) return;
    // Quads already gathered belong to the old clip and must be drawn under it.
    flush();
    if (!r) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    // The edges are rounded, not the size, so boxes that share an edge still meet. GL counts y
    // from the bottom: on a height of 480, a box from y 20 to 100 gets y = 480 - 100 = 380 and
    // height 80. The bounds of 0 keep a negative size, which GL refuses, from reaching it.
    const long x0 = std::lround(r->minX()), x1 = std::lround(r->maxX());
    const long y0 = std::lround(r->minY()), y1 = std::lround(r->maxY());
    glScissor(GLint(x0), GLint(mHeight - y1), GLsizei(std::max(0L, x1 - x0)), GLsizei(std::max(0L, y1 - y0)));
}

void Painter::quad(const Rect& r, Color c, unsigned texture) {
    if (mDry || r.isEmpty()) return;
    const float alpha = float(double(c.a) * mState->opacity);
    if (alpha <= 0) return;
    // A batch has one texture, so a change of texture draws what is pending first. Drawing order
    // is thereby kept, as later quads must cover earlier ones.
    if (texture != mBatchTexture) {
        flush();
        mBatchTexture = texture;
    }
    // Corners are transformed here rather than in the shader, so quads of different layers can
    // share a batch.
    const Affine& t = mState->toScreen;
    const Point p[4] = {t.apply({r.minX(), r.minY()}), t.apply({r.maxX(), r.minY()}),
                        t.apply({r.minX(), r.maxY()}), t.apply({r.maxX(), r.maxY()})};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Two triangles, 0-1-2 and 2-1-3, sharing the diagonal from top right to bottom left.
    for (const int i : {0, 1, 2, 2, 1, 3}) {
        mVertices.insert(mVertices.end(),
                         {float(p[i].x), float(p[i].y), uv[i][0], uv[i][1], c.r, c.g, c.b, alpha});
    }
    ++mQuads;
}

// Does nothing when no vertices are pending, as in a dry walk, so callers may flush freely. A
// batch is counted only when drawn.
void Painter::flush() {
    if (mVertices.empty()) return;
    const unsigned program = mBatchTexture == mWhite ? mSolidProgram : mProgram;
    if (program != mUsing) {
        glUseProgram(program);
        mUsing = program;
    }
    // Bound at each draw, because upload leaves its own new texture bound while a batch is still
    // pending.
    glBindTexture(GL_TEXTURE_2D, mBatchTexture);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mVertices.size() * sizeof(float)), mVertices.data(),
                 GL_STREAM_DRAW);
    // A vertex is 8 floats, 32 bytes: position at byte 0, texture place at 8, colour at 16.
    const GLsizei stride = kFloatsPerVertex * sizeof(float);
    glVertexAttribPointer(GLuint(mPosition), 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(GLuint(mUV), 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glVertexAttribPointer(GLuint(mColorAttr), 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(4 * sizeof(float)));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(mVertices.size() / kFloatsPerVertex));
    mVertices.clear();
    ++mBatches;
}

void Painter::fillRect(const Rect& r, Color c) {
    noteCall('R');
    note(r);
    note(c);
    fill(r, c);
}

void Painter::strokeRect(const Rect& r, double width, Color c) {
    noteCall('B');
    note(r);
    note(width);
    note(c);
    // At most half the shorter side, so opposite strips never overlap: a width of 3 on a 10 by 4
    // rectangle becomes 2, and the side strips shrink to height 0.
    const double w = std::min({width, r.size.width / 2, r.size.height / 2});
    if (!(w > 0)) return;
    fill(Rect(r.minX(), r.minY(), r.size.width, w), c);
    fill(Rect(r.minX(), r.maxY() - w, r.size.width, w), c);
    // The side strips stop short of the top and bottom ones, so a translucent border is not
    // blended twice at its corners.
    fill(Rect(r.minX(), r.minY() + w, w, r.size.height - 2 * w), c);
    fill(Rect(r.maxX() - w, r.minY() + w, w, r.size.height - 2 * w), c);
}

// Uses the white texture, so it shares batches with plain fills. It does not add to mQuads;
// callers count the shape as they see fit.
void Painter::triangle(const Point (&p)[3], const Color (&c)[3]) {
    if (mDry) return;
    if (mWhite != mBatchTexture) {
        flush();
        mBatchTexture = mWhite;
    }
    const Affine& t = mState->toScreen;
    for (int i = 0; i < 3; ++i) {
        const Point q = t.apply(p[i]);
        const float alpha = float(double(c[i].a) * mState->opacity);
        mVertices.insert(mVertices.end(),
                         {float(q.x), float(q.y), 0.5f, 0.5f, c[i].r, c[i].g, c[i].b, alpha});
    }
}

void Painter::fillVerticalGradient(const Rect& r, const std::vector<Color>& colors) {
    noteCall('G');
    note(r);
    for (const Color& c : colors) note(c);
    if (mDry || r.isEmpty() || colors.empty()) return;
    // One colour is a plain fill; the band height below would divide by zero.
    if (colors.size() == 1) return fill(r, colors[0]);
    const double band = r.size.height / double(colors.size() - 1);
    for (std::size_t i = 0; i + 1 < colors.size(); ++i) {
        // Three colours over a height of 100 give bands 0 to 50 and 50 to 100. The last band takes
        // r's own bottom, so rounding cannot leave it short.
        const double y0 = r.minY() + band * double(i), y1 = i + 2 == colors.size() ? r.maxY() : y0 + band;
        const Point a{r.minX(), y0}, b{r.maxX(), y0}, c{r.minX(), y1}, d{r.maxX(), y1};
        triangle({a, b, c}, {colors[i], colors[i], colors[i + 1]});
        triangle({c, b, d}, {colors[i + 1], colors[i], colors[i + 1]});
    }
    ++mQuads;
}

void Painter::fillRadialGradient(Point centre, double r0, double r1, double reach, Color inner, Color outer) {
    noteCall('O');
    for (const double value : {centre.x, centre.y, r0, r1, reach}) note(value);
    note(inner);
    note(outer);
    if (mDry) return;
    constexpr int kSectors = 96;
    constexpr int kRings = 24;
    // Forces 0 <= r0 <= r1 <= reach, so the radii below never decrease.
    r0 = std::max(r0, 0.0);
    r1 = std::max(r1, r0);
    reach = std::max(reach, r1);
    // Radii from the centre out with the colour at each: the blend is cut in
    // rings so that it follows the radius, not the rings' chords.
    std::vector<double> radii{0, r0};
    for (int k = 1; k <= kRings; ++k) radii.push_back(r0 + (r1 - r0) * k / kRings);
    // The outline has 96 straight sides whose middles lie nearer the centre than their ends.
    // Dividing by the cosine puts the middles on the circle: a reach of 100 gives corners at about
    // 100.05.
    radii.push_back(reach / std::cos(M_PI / kSectors));
    const auto colorAt = [&](double radius) {
        // These two returns cover every radius when r0 equals r1, so the division is not reached
        // with zero. With r0 = 10 and r1 = 34, radius 22 gives f = 0.5.
        if (radius <= r0) return inner;
        if (radius >= r1) return outer;
        const float f = float((radius - r0) / (r1 - r0));
        return Color{inner.r + (outer.r - inner.r) * f, inner.g + (outer.g - inner.g) * f,
                     inner.b + (outer.b - inner.b) * f, inner.a + (outer.a - inner.a) * f};
    };
    for (int s = 0; s < kSectors; ++s) {
        const double a0 = 2 * M_PI * s / kSectors, a1 = 2 * M_PI * (s + 1) / kSectors;
        const auto at = [&](double radius, double angle) {
            return Point{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
        };
        for (std::size_t k = 0; k + 1 < radii.size(); ++k) {
            const double ra = radii[k], rb = radii[k + 1];
            // Rings without width are skipped, such as the first when r0 is 0.
            if (!(rb > ra)) continue;
            const Color ca = colorAt(ra), cb = colorAt(rb);
            // At the centre the ring's inner edge is a single point, so one triangle fills the
            // sector.
            if (ra == 0) {
                triangle({centre, at(rb, a0), at(rb, a1)}, {ca, cb, cb});
                continue;
            }
            const Point p0 = at(ra, a0), p1 = at(ra, a1), q0 = at(rb, a0), q1 = at(rb, a1);
            triangle({p0, q0, p1}, {ca, cb, ca});
            triangle({p1, q0, q1}, {ca, cb, cb});
        }
    }
    ++mQuads;
}

void Painter::fillPolygon(const std::vector<Point>& points, Color c) {
    noteCall('P');
    for (const Point& p : points) note(p);
    note(c);
    if (mDry || points.size() < 3) return;
    double top = points[0].y, bottom = points[0].y;
    for (const Point& p : points) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    struct Crossing {
        double x;
        int winding;
    };
    std::vector<Crossing> crossings;
    for (double y = std::floor(top); y < bottom; y += 1) {
        // A row is sampled at its middle; a row whose middle lies outside the polygon finds no
        // crossings.
        const double yc = y + 0.5;
        crossings.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % points.size()];
            // Points exactly on yc count as above it, so a corner shared by two edges is not
            // counted twice. Level edges are skipped too, which keeps b.y - a.y from being zero
            // below.
            if ((a.y <= yc) == (b.y <= yc)) continue;
            crossings.push_back({a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            // For a square from x 0 to 10, the edge at 0 gives -1 and the one at 10 gives +1, so
            // the span between them is filled. The last crossing needs no span, since a closed
            // outline brings the sum back to 0.
            winding += crossings[i].winding;
            if (winding != 0) fill(Rect(crossings[i].x, y, crossings[i + 1].x - crossings[i].x, 1), c);
        }
    }
}

void Painter::strokePolyline(const std::vector<Point>& points, double width, Color c) {
    noteCall('L');
    for (const Point& p : points) note(p);
    note(width);
    note(c);
    if (mDry || !(width > 0)) return;
    const double half = width / 2;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point a = points[i], b = points[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        // Two equal points give no direction and would divide by zero.
        if (!(length > 0)) continue;
        // From (0, 0) to (10, 0) with width 2, u is (1, 0) and the corners run from x -1 to 11 and
        // y -1 to 1. The extra half width at each end covers the joints between segments.
        const double ux = dx / length * half, uy = dy / length * half;
        // Along the line (u) and across it (n = u turned a quarter).
        const Point p0{a.x - ux - uy, a.y - uy + ux}, p1{a.x - ux + uy, a.y - uy - ux};
        const Point p2{b.x + ux - uy, b.y + uy + ux}, p3{b.x + ux + uy, b.y + uy - ux};
        triangle({p0, p1, p2}, {c, c, c});
        triangle({p2, p1, p3}, {c, c, c});
        ++mQuads;
    }
}

// Entries are keyed by name but valid only for the picture they were made from; another picture
// under the name replaces the entry. A missing or empty picture is kept with id 0 and yields null.
const Painter::Texture* Painter::imageTexture(const std::string& name,
                                              const std::shared_ptr<const Bitmap>& b) {
    auto found = mImages.find(name);
    if (found != mImages.end() && found->second.source != b) {
        if (found->second.id) glDeleteTextures(1, &found->second.id);
        mImages.erase(found);
        found = mImages.end();
    }
    if (found == mImages.end()) {
        Texture t;
        if (b && !b->isEmpty()) t = {upload(*b), b->width, b->height, b};
        t.source = b;
        found = mImages.emplace(name, t).first;
    }
    return found->second.id ? &found->second : nullptr;
}

const Painter::Texture* Painter::textTexture(const std::string& text, const Font& font) {
    // The separators keep the end of the face, the size and the start of the text from running
    // together into the key of another text.
    std::string key = font.face;
    key += '\x1f';
    key += std::to_string(font.size);
    key += '\x1f';
    key += text;
    auto found = mTexts.find(key);
    if (found == mTexts.end()) {
        TextServices* services = Screen::main().textServices();
        // Not cached, so the text is tried again at the next paint.
        if (!services) return nullptr;
        if (mTexts.size() >= kMaxTexts) {
            // Whatever the current frame still needs is made again.
            flush();
            for (const auto& [k, t] : mTexts)
                if (t.id) glDeleteTextures(1, &t.id);
            mTexts.clear();
        }
        Texture t;
        const Bitmap b = services->render(text, font);
        // GL will read width * height * 4 bytes, so a bitmap of any other size is not uploaded.
        // The entry is still stored, with id 0, so the text is not rendered again at each paint.
        if (!b.isEmpty() && b.rgba.size() == std::size_t(b.width) * std::size_t(b.height) * 4)
            t = {upload(b), b.width, b.height, nullptr};
        found = mTexts.emplace(std::move(key), t).first;
    }
    return found->second.id ? &found->second : nullptr;
}

void Painter::drawImage(const std::string& name, const Rect& r, float alpha) {
    // The picture, not its name: one set anew under the same name is drawn anew.
    std::shared_ptr<const Bitmap> b = Screen::main().image(name);
    noteCall('I');
    noteText(name);
    note(b.get());
    note(r);
    note(alpha);
    // Held during a dry walk as well, so no picture met can be freed and its address, which the
    // digest contains, taken by another before the walk ends.
    mImagesMet.push_back(b);
    if (mDry) return;
    if (const Texture* t = imageTexture(name, b)) quad(r, Color::white(alpha), t->id);
}

void Painter::drawText(const std::string& text, const Font& font, Color c, Point origin) {
    // Empty text draws nothing and is not noted, so it does not affect the digest.
    if (text.empty()) return;
    noteCall('T');
    noteText(text);
    noteText(font.face);
    note(font.size);
    note(c);
    note(origin);
    if (mDry) return;
    if (const Texture* t = textTexture(text, font))
        quad(Rect(origin.x, origin.y, t->width, t->height), c, t->id);
}

}  // namespace vnPlatform
