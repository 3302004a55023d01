/*
 * Scales, crops and turns pictures, each operation answering with a new picture and leaving its
 * input as it was. Scaling runs through drawn, which makes a transparent canvas and has drawImage
 * filter the image into a rectangle of it, first along rows, then down columns, with weights from
 * Taps. Crops and quarter turns move pixels unchanged; other angles are sampled in turned.
 * Coordinates count from the top-left as seen, but pixel rows lie in memory bottom row first,
 * hence the h - 1 - row in the indexing. What cannot be made comes back as a picture without
 * pixels, not as a null reference.
 */
#include "Online/vnImageTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vnOnline::ImageTransform {

namespace {

using vnImage::Byte4;
using vnPlatform::Point;
using vnPlatform::Rect;
using vnPlatform::Size;

// The part of a pixel a side may run over before it costs another one: 100.0004 stays 100 pixels,
// while 100.002 becomes 101. Without it, rounding noise from a scale or a sine would add a nearly
// empty row or column.
constexpr double kForgiven = 1e-3;

// A canvas side for a size in pixels; 0 for none (not a number, not above
// 0, or over the limit).
int wholePixels(double size) {
    // Written as a negation so that not-a-number also ends here.
    if (!(size > 0)) return 0;
    const double side = std::ceil(size - kForgiven);
    // The limit is tested while the side is still a double, since converting one too large for int
    // is undefined.
    return side >= 1 && side <= kMaxSide ? int(side) : 0;
}

bool hasPixels(const Picture& image) {
    return image.getWidth() >= 1 && image.getHeight() >= 1 && image.pixels();
}

// A transparent canvas; empty when a side is 0.
PictureRef canvas(int width, int height) {
    PictureRef picture(new Picture);
    if (width < 1 || height < 1) return picture;
    picture->resize(width, height);
    // Drawing leaves pixels outside its reach alone, so they keep this zero alpha.
    std::memset(static_cast<void*>(picture->pixels()), 0, size_t(width) * size_t(height) * sizeof(Byte4));
    return picture;
}

// Weighted sums of the four channels.
struct Sum {
    float r = 0, g = 0, b = 0, a = 0;
};

// Clamped before rounding, because summed float weights can land a little above 255 and would wrap
// in the byte.
unsigned char channel(float value) { return (unsigned char)std::lround(std::clamp(value, 0.0f, 255.0f)); }

Byte4 rounded(const Sum& s) { return Byte4{channel(s.r), channel(s.g), channel(s.b), channel(s.a)}; }

// The source pixels under each canvas pixel along one axis: canvas pixel k
// covers [k, k + 1], which the drawing maps onto [(k - at) * ratio,
// (k + 1 - at) * ratio] of the source; each source pixel inside weighs the
// share of the canvas pixel it covers.
struct Taps {
    // A count of 0 marks a canvas pixel the drawing does not reach.
    std::vector<int> first, count;  // per canvas pixel
    std::vector<int> offset;        // into weights, per canvas pixel
    std::vector<float> weights;

    // Needs a length above 0. Example: 2 source pixels drawn over 3 canvas pixels give a ratio of
    // 2/3; canvas pixel 1 covers [0.667, 1.333] of the source and takes half of each pixel.
    // Shrinking 4 to 2 gives a ratio of 2, so each canvas pixel averages two source pixels.
    Taps(int canvasSide, int sourceSide, double at, double length) {
        first.assign(size_t(canvasSide), 0);
        count.assign(size_t(canvasSide), 0);
        offset.assign(size_t(canvasSide), 0);
        const double ratio = sourceSide / length;
        for (int k = 0; k < canvasSide; ++k) {
            // Cut to the source's ends while the weights still divide by the full ratio. A canvas
            // pixel only half under the drawing thus gets weights adding up to 0.5 and comes out
            // half transparent.
            const double s0 = std::max((k - at) * ratio, 0.0);
            const double s1 = std::min((k + 1 - at) * ratio, double(sourceSide));
            offset[size_t(k)] = int(weights.size());
            if (!(s1 > s0)) continue;
            const int i0 = int(std::floor(s0));
            const int i1 = std::min(int(std::ceil(s1)), sourceSide);
            first[size_t(k)] = i0;
            count[size_t(k)] = i1 - i0;
            for (int i = i0; i < i1; ++i)
                weights.push_back(float((std::min(s1, i + 1.0) - std::max(s0, double(i))) / ratio));
        }
    }
};

// Draws image into the rectangle where of the transparent canvas, scaled
// to fill it.
void drawImage(Picture& target, const Picture& image, const Rect& where) {
    // Taps divides by the rectangle's sides, so an empty one has to stop here.
    if (!hasPixels(image) || !hasPixels(target) || where.isEmpty()) return;
    const int w = image.getWidth(), h = image.getHeight();
    const int cw = target.getWidth(), ch = target.getHeight();
    const Taps columns(cw, w, where.minX(), where.size.width);
    const Taps rows(ch, h, where.minY(), where.size.height);

    // Canvas columns the drawing reaches.
    int x0 = 0, x1 = cw;
    while (x0 < x1 && columns.count[size_t(x0)] == 0) ++x0;
    while (x1 > x0 && columns.count[size_t(x1 - 1)] == 0) --x1;
    if (x0 == x1) return;

    const Byte4* source = image.pixels();
    Byte4* out = target.pixels();
    // One source row filtered across, kept for the next canvas row, which
    // usually starts on the row this one ended on.
    std::vector<Sum> across(static_cast<size_t>(cw)), sum(static_cast<size_t>(cw));
    // Matches no row, so the first one needed is always filtered.
    int acrossRow = -1;
    for (int y = 0; y < ch; ++y) {
        const int n = rows.count[size_t(y)];
        if (n == 0) continue;
        std::fill(sum.begin() + x0, sum.begin() + x1, Sum{});
        for (int t = 0; t < n; ++t) {
            const int row = rows.first[size_t(y)] + t;
            // Rows are asked for in rising order, so keeping one is enough. Shrinking 3 rows to 2,
            // canvas row 0 uses source rows 0 and 1, and canvas row 1 uses 1 and 2: row 1 is
            // filtered once.
            if (row != acrossRow) {
                const Byte4* line = source + size_t(h - 1 - row) * size_t(w);
                for (int x = x0; x < x1; ++x) {
                    const Byte4* p = line + columns.first[size_t(x)];
                    const float* weight = columns.weights.data() + columns.offset[size_t(x)];
                    Sum s;
                    for (int k = 0, m = columns.count[size_t(x)]; k < m; ++k) {
                        s.r += weight[k] * p[k].r;
                        s.g += weight[k] * p[k].g;
                        s.b += weight[k] * p[k].b;
                        s.a += weight[k] * p[k].a;
                    }
                    across[size_t(x)] = s;
                }
                acrossRow = row;
            }
            // The row's weight times the column weights already in across gives the share of the
            // canvas pixel's area that each source pixel covers.
            const float wy = rows.weights[size_t(rows.offset[size_t(y)] + t)];
            for (int x = x0; x < x1; ++x) {
                Sum& s = sum[size_t(x)];
                const Sum& a = across[size_t(x)];
                s.r += wy * a.r;
                s.g += wy * a.g;
                s.b += wy * a.b;
                s.a += wy * a.a;
            }
        }
        Byte4* line = out + size_t(ch - 1 - y) * size_t(cw);
        // Overwrites instead of blending, which is right only because the canvas starts out
        // transparent.
        for (int x = x0; x < x1; ++x) line[x] = rounded(sum[size_t(x)]);
    }
}

// The rectangle may reach past the canvas; what lies outside is cut off. A canvas side of 0 gives
// the empty picture.
PictureRef drawn(const Picture& image, int width, int height, const Rect& where) {
    if (!hasPixels(image)) return canvas(0, 0);
    PictureRef picture = canvas(width, height);
    drawImage(*picture, image, where);
    return picture;
}

PictureRef copyOf(const Picture& image) {
    PictureRef picture = canvas(image.getWidth(), image.getHeight());
    if (hasPixels(*picture))
        std::memcpy(static_cast<void*>(picture->pixels()), image.pixels(),
                    size_t(image.getWidth()) * size_t(image.getHeight()) * sizeof(Byte4));
    return picture;
}

// Turns by a whole number of clockwise quarter turns, moving each pixel.
PictureRef quarterTurned(const Picture& image, int quarters) {
    // Expects an image with pixels and quarters from 0 to 3, as imageRotatedByDegrees ensures.
    const int w = image.getWidth(), h = image.getHeight();
    if (quarters == 0) return copyOf(image);
    const bool sideways = quarters % 2 != 0;
    const int cw = sideways ? h : w, ch = sideways ? w : h;
    PictureRef picture = canvas(cw, ch);
    const Byte4* source = image.pixels();
    Byte4* out = picture->pixels();
    for (int y = 0; y < ch; ++y) {
        Byte4* line = out + size_t(ch - 1 - y) * size_t(cw);
        for (int x = 0; x < cw; ++x) {
            // The source pixel (u, v), counted from the top-left as seen.
            int u = x, v = y;
            // The mapping runs from canvas to source, so each canvas pixel is filled exactly once.
            // For a 3 by 2 image turned once, the canvas is 2 by 3 and its top-left pixel comes
            // from u = 0, v = 1, the source's bottom-left.
            if (quarters == 1) {
                u = y;
                v = h - 1 - x;
            } else if (quarters == 2) {
                u = w - 1 - x;
                v = h - 1 - y;
            } else if (quarters == 3) {
                u = w - 1 - y;
                v = x;
            }
            line[x] = source[size_t(h - 1 - v) * size_t(w) + size_t(u)];
        }
    }
    return picture;
}

// Any other angle: each canvas pixel's centre turned back onto the image
// and sampled between its four nearest pixels; outside lies transparency,
// which softens the edges.
PictureRef turned(const Picture& image, double radians) {
    const int w = image.getWidth(), h = image.getHeight();
    const double cs = std::cos(radians), sn = std::sin(radians);
    // The upright box around the turned image: 100 by 50 at 30 degrees needs 111.6 by 93.3, so a
    // canvas of 112 by 94.
    const double frameW = std::abs(w * cs) + std::abs(h * sn), frameH = std::abs(w * sn) + std::abs(h * cs);
    const int cw = wholePixels(frameW), ch = wholePixels(frameH);
    PictureRef picture = canvas(cw, ch);
    if (!hasPixels(*picture)) return picture;
    const Byte4* source = image.pixels();
    const auto at = [&](int u, int v) -> Sum {
        if (u < 0 || v < 0 || u >= w || v >= h) return {};
        const Byte4& p = source[size_t(h - 1 - v) * size_t(w) + size_t(u)];
        return {float(p.r), float(p.g), float(p.b), float(p.a)};
    };
    Byte4* out = picture->pixels();
    for (int y = 0; y < ch; ++y) {
        Byte4* line = out + size_t(ch - 1 - y) * size_t(cw);
        for (int x = 0; x < cw; ++x) {
            // Measured from the centre of the unrounded frame, so the fraction gained by rounding
            // up falls at the right and bottom.
            const double px = x + 0.5 - frameW / 2, py = y + 0.5 - frameH / 2;
            // The inverse turn, then from pixel centres.
            const double su = cs * px + sn * py + w / 2.0 - 0.5;
            const double sv = -sn * px + cs * py + h / 2.0 - 0.5;
            const double fu = std::floor(su), fv = std::floor(sv);
            const int u = int(fu), v = int(fv);
            // Index -1 is let through because its neighbour 0 still counts: at su = -0.25, u is -1
            // and tu 0.75, so the edge pixel shows at three quarters.
            if (u < -1 || v < -1 || u >= w || v >= h) continue;
            const float tu = float(su - fu), tv = float(sv - fv);
            const Sum s00 = at(u, v), s10 = at(u + 1, v), s01 = at(u, v + 1), s11 = at(u + 1, v + 1);
            const float w00 = (1 - tu) * (1 - tv), w10 = tu * (1 - tv), w01 = (1 - tu) * tv, w11 = tu * tv;
            Sum s;
            s.r = w00 * s00.r + w10 * s10.r + w01 * s01.r + w11 * s11.r;
            s.g = w00 * s00.g + w10 * s10.g + w01 * s01.g + w11 * s11.g;
            s.b = w00 * s00.b + w10 * s10.b + w01 * s01.b + w11 * s11.b;
            s.a = w00 * s00.a + w10 * s10.a + w01 * s01.a + w11 * s11.a;
            line[x] = rounded(s);
        }
    }
    return picture;
}

}  // namespace

// Shrinks to a square bound, the rectangle's smaller side, and never enlarges. A 400 by 200 image
// in a 100 by 80 rectangle has the bound 80 and becomes 80 by 40. The shorter side is kept at 1 or
// more, so a very thin image does not vanish.
PictureRef fitImage(const Picture& image, const Rect& rect) {
    if (!hasPixels(image)) return canvas(0, 0);
    const double smaller = std::min(rect.size.width, rect.size.height);
    const int bound = smaller >= 1 ? int(std::min(smaller, double(kMaxSide))) : 0;
    const int w = image.getWidth(), h = image.getHeight();
    if (w <= bound && h <= bound) return copyOf(image);
    if (bound == 0) return canvas(0, 0);
    const double r = double(w) / double(h);
    int width = bound, height = bound;
    if (r > 1)
        height = std::max(1, int(std::lround(bound / r)));
    else
        width = std::max(1, int(std::lround(bound * r)));
    return drawn(image, width, height, Rect(0, 0, width, height));
}

// Crops without scaling. Edges are widened to whole pixels, so x from 1.5 to 4.5 takes columns 1
// to 4; parts beyond the image are dropped, not padded.
PictureRef imageAtRect(const Picture& image, const Rect& rect) {
    if (!hasPixels(image) || !(rect.size.width > 0) || !(rect.size.height > 0)) return canvas(0, 0);
    // Whole pixels around the rectangle, inside the image.
    const double left = std::max(std::floor(rect.minX()), 0.0);
    const double top = std::max(std::floor(rect.minY()), 0.0);
    const double right = std::min(std::ceil(rect.maxX()), double(image.getWidth()));
    const double bottom = std::min(std::ceil(rect.maxY()), double(image.getHeight()));
    if (!(right > left) || !(bottom > top)) return canvas(0, 0);
    const int x0 = int(left), y0 = int(top), cw = int(right) - x0, ch = int(bottom) - y0;
    const int w = image.getWidth(), h = image.getHeight();
    PictureRef picture = canvas(cw, ch);
    for (int y = 0; y < ch; ++y)
        std::memcpy(static_cast<void*>(picture->pixels() + size_t(ch - 1 - y) * size_t(cw)),
                    image.pixels() + size_t(h - 1 - (y0 + y)) * size_t(w) + size_t(x0),
                    size_t(cw) * sizeof(Byte4));
    return picture;
}

// Fills the whole size by taking the larger factor and cutting the overflow equally on both sides.
// For 200 by 100 into 50 by 50 the factor is 0.5, the drawing 100 by 50, and at.x is -25.
PictureRef imageByScalingProportionallyToMinimumSize(const Picture& image, Size size) {
    if (!hasPixels(image)) return canvas(0, 0);
    const double w = image.getWidth(), h = image.getHeight();
    const int cw = wholePixels(size.width), ch = wholePixels(size.height);
    if (w == size.width && h == size.height) return drawn(image, cw, ch, Rect(0, 0, size.width, size.height));
    const double fw = size.width / w, fh = size.height / h;
    const double factor = std::max(fw, fh);
    const double sw = w * factor, sh = h * factor;
    Point at;
    if (fw > fh)
        at.y = (size.height - sh) / 2;
    else if (fw < fh)
        at.x = (size.width - sw) / 2;
    return drawn(image, cw, ch, Rect(at.x, at.y, sw, sh));
}

// Fits the whole image by taking the smaller factor. For 200 by 100 into 50 by 50 the drawing is
// 50 by 25: clipped, that is the canvas; otherwise it sits at y 12.5 on a 50 by 50 canvas between
// transparent bands.
PictureRef imageByScalingProportionallyToSize(const Picture& image, Size size, bool clipToAspectBounds) {
    if (!hasPixels(image)) return canvas(0, 0);
    const double w = image.getWidth(), h = image.getHeight();
    if (w == size.width && h == size.height)
        return drawn(image, wholePixels(size.width), wholePixels(size.height),
                     Rect(0, 0, size.width, size.height));
    const double fw = size.width / w, fh = size.height / h;
    const double factor = std::min(fw, fh);
    const double sw = w * factor, sh = h * factor;
    if (clipToAspectBounds) return drawn(image, wholePixels(sw), wholePixels(sh), Rect(0, 0, sw, sh));
    Point at;
    if (fw < fh)
        at.y = (size.height - sh) / 2;
    else if (fw > fh)
        at.x = (size.width - sw) / 2;
    return drawn(image, wholePixels(size.width), wholePixels(size.height), Rect(at.x, at.y, sw, sh));
}

// Stretches each axis on its own, so proportions are not kept.
PictureRef imageByScalingToSize(const Picture& image, Size size) {
    return drawn(image, wholePixels(size.width), wholePixels(size.height),
                 Rect(0, 0, size.width, size.height));
}

PictureRef imageRotatedByRadians(const Picture& image, double radians) {
    // Through degrees in single precision, as the turn by degrees reads them.
    const float degrees = float(double(float(radians) * 180.0f) / M_PI);
    // The single precision matters: a float of half pi comes out as exactly 90 and so takes the
    // quarter-turn path.
    return imageRotatedByDegrees(image, degrees);
}

PictureRef imageRotatedByDegrees(const Picture& image, double degrees) {
    if (!hasPixels(image) || !std::isfinite(degrees)) return canvas(0, 0);
    const double turns = degrees / 90.0;
    // Whole quarter turns skip the sampling and stay sharp. The double fmod brings negatives into
    // 0 to 3: -90 degrees is -1, then 3; 450 is 5, then 1.
    if (turns == std::floor(turns)) {
        const int quarters = int(std::fmod(std::fmod(turns, 4.0) + 4.0, 4.0));
        return quarterTurned(image, quarters);
    }
    return turned(image, float(degrees * M_PI / 180.0));
}

}  // namespace vnOnline::ImageTransform
