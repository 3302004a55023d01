#pragma once

// Software rasterisers for the depth map: segments and triangles given in unit
// window coordinates (0..1 on both axes) become pixels of a W × H raster,
// handed to a callback. Pixel (x, y) has its centre at ((x + m)·sx, (y + m)·sy)
// with sx = 1 / (W − 1 + 2m), sy = 1 / (H − 1 + 2m) and m the margin.

#include "Base/vnLinearGeometry.h"

namespace vnGeom {

// Draws segments by Bresenham's walk between the pixels of their end points.
class LineRaster {
public:
    // t is where the pixel centre lies along the segment (0 at its first end
    // point); reversed is 1 when the walk runs from the second end point.
    using PixelCallback = void (*)(void* userData, int x, int y, double t, int reversed);

    LineRaster(int width, int height, float margin, PixelCallback callback, void* userData);
    ~LineRaster() {}

    // p and q hold two floats each; returns the number of pixels visited.
    int draw(const float* p, const float* q);
    int walk(int x0, int y0, int x1, int y1);

    int lastColumn;
    int lastRow;
    float scaleX;
    float scaleY;
    float marginX;  // m·sx
    float marginY;  // m·sy
    vnLinear::Segment segment;
    PixelCallback callback;
    void* userData;
};

// Fills triangles row by row; each pixel whose centre lies inside (edges
// included) is reported once with the barycentric weights of its centre.
class TriRaster {
public:
    using PixelCallback = void (*)(void* userData, int x, int y, float wB, float wC);
    // The width and height in pixels of the rectangle about to be scanned.
    using SizeCallback = void (*)(void* userData, int width, int height);

    TriRaster(int width, int height, float margin);
    ~TriRaster() {}

    void setPixelCallback(PixelCallback callback, void* userData);
    void setSizeCallback(SizeCallback callback, void* userData);

    // a, b, c hold two floats each; returns the number of pixels reported.
    int draw(const float* a, const float* b, const float* c);
    int scanRow(const float* a, const float* b, const float* c, int xMin, int xMax, int y);
    void pixelCentre(int x, int y, float* centre) const;

    int lastColumn;
    int lastRow;
    float marginX;  // m·sx
    float marginY;  // m·sy
    float scaleX;
    float scaleY;
    float sorted[3][2];  // the last triangle drawn, lowest y first
    PixelCallback pixelCallback = nullptr;
    void* pixelUserData = nullptr;
    SizeCallback sizeCallback = nullptr;
    void* sizeUserData = nullptr;
};

// The weights of q for the second (wB) and third (wC) vertex of a, b, c in
// single precision; whether q lies inside, edges included. A triangle that is
// degenerate within 1e-6 contains no point.
bool pixelBarycentric(const float* q, const float* a, const float* b, const float* c, float& wC, float& wB);

}  // namespace vnGeom
