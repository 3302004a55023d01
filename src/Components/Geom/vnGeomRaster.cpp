/*
 * Turns segments and triangles in unit window coordinates into pixel callbacks, with all pixel
 * indices clamped to the raster. A segment has its end points rounded to pixels, and an integer
 * error walk joins them while each pixel centre is projected back onto the stored segment to get
 * its parameter. A triangle is first tested against the window and reduced to a pixel rectangle,
 * whose rows are then scanned with a barycentric test at each centre. Callbacks are optional: the
 * returned counts are the same without them.
 */
#include "Geom/vnGeomRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vnGeom {

namespace {

// An absolute tolerance, applied both to edge extents and to the determinant, which is twice the
// triangle's signed area.
constexpr float kEpsilon = 1e-6f;

// A rounded pixel coordinate clamped to 0..last; NaN gives 0 and nothing
// outside the int range reaches the conversion.
int clampPixel(float v, int last) {
    if (!(v > 0)) return 0;
    if (v >= float(last)) return last;
    return int(v);
}

// Rounds away from the span's inside: down at its low end, up at its high end.
void pixelSpan(float from, float to, int last, int& p0, int& p1) {
    // With last = 9, a span from 0.25 to 0.5 scales to 2.25 and 4.5 and gives pixels 2 to 5; the
    // opposite direction gives 5 to 2.
    const float a = float(last) * from, b = float(last) * to;
    if (from < to) {
        p0 = clampPixel(std::floor(a), last);
        p1 = clampPixel(std::ceil(b), last);
    } else {
        p0 = clampPixel(std::ceil(a), last);
        p1 = clampPixel(std::floor(b), last);
    }
}

}  // namespace

// LineRaster ------------------------------------------------------------------

LineRaster::LineRaster(int width, int height, float margin, PixelCallback cb, void* data)
    : lastColumn(width - 1),
      lastRow(height - 1),
      scaleX(1.0f / (float(width - 1) + 2 * margin)),
      scaleY(1.0f / (float(height - 1) + 2 * margin)),
      marginX(margin * scaleX),
      marginY(margin * scaleY),
      callback(cb),
      userData(data) {}

int LineRaster::draw(const float* p, const float* q) {
    // The walk reads this member for its parameters, so it must be set before walk runs.
    segment = vnLinear::Segment(vnLinear::Point(p[0], p[1], 0), vnLinear::Point(q[0], q[1], 0));
    int x0, x1, y0, y1;
    pixelSpan(p[0], q[0], lastColumn, x0, x1);
    pixelSpan(p[1], q[1], lastRow, y0, y1);
    return walk(x0, y0, x1, y1);
}

int LineRaster::walk(int x0, int y0, int x1, int y1) {
    // The longer axis advances one pixel per step, so the walk has no gaps; a tie goes to x.
    const bool yMajor = std::abs(y1 - y0) > std::abs(x1 - x0);
    int major0 = yMajor ? y0 : x0, major1 = yMajor ? y1 : x1;
    int minor0 = yMajor ? x0 : y0, minor1 = yMajor ? x1 : y1;
    // Only the pixel ends are swapped, not the segment, so t is still measured from p and falls
    // along a reversed walk.
    int reversed = 0;
    if (major0 > major1) {
        std::swap(major0, major1);
        std::swap(minor0, minor1);
        reversed = 1;
    }
    const int step = minor0 < minor1 ? 1 : -1;
    const int dMinor = std::abs(minor1 - minor0), dMajor = major1 - major0;
    int err = 0, minor = minor0;
    for (int major = major0; major <= major1; ++major) {
        const int x = yMajor ? minor : major, y = yMajor ? major : minor;
        if (callback) {
            const vnLinear::Point centre(double(float(x) * scaleX + marginX),
                                         double(float(y) * scaleY + marginY), 0);
            // A centre can project beyond the ends because the pixels were rounded outwards, hence
            // the clamp; values between are cut to float precision.
            double t = segment.parameterOf(centre);
            if (t <= 0)
                t = 0;
            else if (t >= 1)
                t = 1;
            else
                t = double(float(t));
            callback(userData, x, y, t, reversed);
        }
        // The error is kept in units of 1/dMajor pixel. With dMajor 4 and dMinor 1 it runs 1, then
        // 2 becomes -2 with a minor step, then -1, 0, so the minor offsets are 0, 0, 1, 1, 1.
        const int e = err + dMinor;
        if (2 * e < dMajor) {
            err = e;
        } else {
            err = e - dMajor;
            minor += step;
        }
    }
    return dMajor + 1;
}

// TriRaster -------------------------------------------------------------------

TriRaster::TriRaster(int width, int height, float margin)
    : lastColumn(width - 1),
      lastRow(height - 1),
      scaleX(1.0f / (float(width - 1) + 2 * margin)),
      scaleY(1.0f / (float(height - 1) + 2 * margin)),
      sorted{} {
    // Set in the body because the class declares the margins before the scales: an initialiser
    // would read scaleX and scaleY before they have values.
    marginX = margin * scaleX;
    marginY = margin * scaleY;
}

void TriRaster::setPixelCallback(PixelCallback callback, void* userData) {
    pixelCallback = callback;
    pixelUserData = userData;
}

void TriRaster::setSizeCallback(SizeCallback callback, void* userData) {
    sizeCallback = callback;
    sizeUserData = userData;
}

void TriRaster::pixelCentre(int x, int y, float* centre) const {
    centre[0] = float(x) * scaleX + marginX;
    centre[1] = float(y) * scaleY + marginY;
}

int TriRaster::draw(const float* a, const float* b, const float* c) {
    // Highest y first; equal y by larger x first.
    const float* v[3] = {a, b, c};
    auto before = [](const float* p, const float* q) { return p[1] > q[1] || (p[1] == q[1] && p[0] > q[0]); };
    // The insertion sort std::sort runs on three, written out: the same
    // comparisons in the same order, so the same order even for NaN.
    for (int i = 1; i < 3; ++i) {
        const float* value = v[i];
        int k = i;
        if (before(value, v[0])) {
            for (; k > 0; --k) v[k] = v[k - 1];
        } else {
            for (; before(value, v[k - 1]); --k) v[k] = v[k - 1];
        }
        v[k] = value;
    }
    const float minX = std::min({a[0], b[0], c[0]}), maxX = std::max({a[0], b[0], c[0]});
    // A triangle wholly outside the window returns before the size callback and leaves sorted
    // holding the previous triangle.
    if (v[2][1] > 1 || v[0][1] < 0 || minX > 1 || maxX < 0) return 0;
    for (int k = 0; k < 3; ++k) {
        sorted[k][0] = v[2 - k][0];
        sorted[k][1] = v[2 - k][1];
    }
    // A map one pixel wide (or high) has only pixel 0 on that axis, which
    // is what the rounding would come to.
    const int yBottom = lastRow == 0 ? 0 : clampPixel(std::floor(float(lastRow) * v[2][1]), lastRow);
    const int yTop = lastRow == 0 ? 0 : clampPixel(std::ceil(float(lastRow) * v[0][1]), lastRow);
    // Rounding outwards only bounds the candidates; the test in scanRow decides which pixels are
    // reported.
    const int xMin = lastColumn == 0 ? 0 : clampPixel(std::floor(float(lastColumn) * minX), lastColumn);
    const int xMax = lastColumn == 0 ? 0 : clampPixel(std::ceil(float(lastColumn) * maxX), lastColumn);
    if (sizeCallback) sizeCallback(sizeUserData, xMax - xMin + 1, yTop - yBottom + 1);
    if (yTop <= yBottom) return scanRow(a, b, c, xMin, xMax, yBottom);
    int count = 0;
    // The caller's vertex order is passed on, not the sorted one, so the weights belong to b and c
    // as given.
    for (int y = yBottom; y <= yTop; ++y) count += scanRow(a, b, c, xMin, xMax, y);
    return count;
}

int TriRaster::scanRow(const float* a, const float* b, const float* c, int xMin, int xMax, int y) {
    int count = 0;
    for (int x = xMin; x <= xMax; ++x) {
        float centre[2], wB, wC;
        pixelCentre(x, y, centre);
        // The weights come back as wC, wB but go to the callback as wB, wC.
        if (pixelBarycentric(centre, a, b, c, wC, wB)) {
            if (pixelCallback) pixelCallback(pixelUserData, x, y, wB, wC);
            ++count;
        } else if (count > 0) {
            break;  // a triangle covers one span per row
        }
    }
    return count;
}

// Solves q - a = wB·(b - a) + wC·(c - a). For a = (0,0), b = (1,0), c = (0,1) and q = (0.25,0.5),
// det is 1, wC 0.5 and wB 0.25. Either winding works, since the division keeps the sign of det. A
// degenerate triangle returns before the weights are written.
bool pixelBarycentric(const float* q, const float* a, const float* b, const float* c, float& wC, float& wB) {
    const float bax = b[0] - a[0], bay = b[1] - a[1], cax = c[0] - a[0], cay = c[1] - a[1];
    const float qax = q[0] - a[0], qay = q[1] - a[1];
    if (std::fabs(bax) >= kEpsilon) {
        const float det = cay * bax - cax * bay;
        // Written as a negation so that a NaN determinant is rejected too.
        if (!(std::fabs(det) >= kEpsilon)) return false;
        wC = (qay * bax - qax * bay) / det;
        wB = (qax - wC * cax) / bax;
    } else {
        // Here b - a has practically no x extent, so x alone fixes wC, and y then gives wB.
        if (!(std::fabs(cax) >= kEpsilon) || !(std::fabs(bay) >= kEpsilon)) return false;
        wC = qax / cax;
        wB = (qay - wC * cay) / bay;
    }
    return wC >= 0 && wC <= 1 && wB >= 0 && wB + wC <= 1;
}

}  // namespace vnGeom
