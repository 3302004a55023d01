#pragma once

// Fitting, cutting, scaling and turning four-byte images, as the share
// screens need before an upload. Each call draws into a new transparent
// canvas and answers it; the image passed in is never changed.
//
// Positions and sizes are in pixels of the picture as seen, the origin at
// its top-left corner and y growing downwards (the images store their rows
// bottom-up; that is the helpers' business). A canvas side is the size
// asked for rounded up to a whole pixel, a thousandth of a pixel of
// rounding noise forgiven. Pixels are premultiplied by their alpha, as the
// core's images hold them. Drawing averages every source pixel under a
// canvas pixel by the area it covers (a box filter); a canvas pixel the
// drawn rectangle covers only in part gets that part of it, over
// transparency. An image without pixels,
// a canvas of no pixels or one with a side over kMaxSide gives an empty
// image.

#include "Base/vnImage.h"
#include "Base/vnReference.h"
#include "Platform/UI/vnUIGeometry.h"

namespace vnOnline::ImageTransform {

using Picture = vnImage::TypedImage<vnImage::Byte4>;
using PictureRef = vn::Reference<Picture>;

inline constexpr int kMaxSide = 32768;

// The image shrunk, its aspect kept, so that neither side exceeds the
// bound: the smaller of the rectangle's width and height, cut to a whole
// number (its origin plays no part). An image within the bound comes back
// as a copy. The shrunk side is rounded to the nearest pixel and the image
// fills the canvas, so no half-covered row or column is left at its edge.
PictureRef fitImage(const Picture& image, const vnPlatform::Rect& rect);

// The pixels inside rect, widened to whole pixels and cut to the image;
// empty when they do not meet.
PictureRef imageAtRect(const Picture& image, const vnPlatform::Rect& rect);

// Exactly size, filled by the image scaled by the larger of the two
// ratios and centred, its overhang cut off.
PictureRef imageByScalingProportionallyToMinimumSize(const Picture& image, vnPlatform::Size size);

// The image scaled by the smaller of the two ratios: alone, at the scaled
// size (clipToAspectBounds), or centred on a canvas of size with
// transparent margins.
PictureRef imageByScalingProportionallyToSize(const Picture& image, vnPlatform::Size size,
                                              bool clipToAspectBounds = false);

// The image stretched to size.
PictureRef imageByScalingToSize(const Picture& image, vnPlatform::Size size);

// The image turned clockwise (as seen) about its centre, on a canvas that
// holds the whole turned image. A whole number of quarter turns moves the
// pixels exactly; any other angle samples the image bilinearly.
PictureRef imageRotatedByDegrees(const Picture& image, double degrees);
PictureRef imageRotatedByRadians(const Picture& image, double radians);

}  // namespace vnOnline::ImageTransform
