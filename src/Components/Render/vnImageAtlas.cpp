/*
 * Packs several images of one pixel type into one atlas and works out, for each, the scale and
 * offset that take its unit square to its place there. The constructor fixes the count and the
 * border; build then sizes and packs the ranges, makes the atlas image or just records its layout,
 * and fills the transforms. Ranges include the border, so the image itself starts mBorder in from
 * each side. Pixels come last, each image before its border, because the border is copied from the
 * atlas and not from the source.
 */
#include "Render/vnImageAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vnImage {

// The division rounds down: a kernel of 5 gives a border of 2 pixels, one of 4 gives 1, and 1 or
// less gives none.
ImageAtlas::ImageAtlas(int count, int kernelSize)
    : mCount(count < 0 ? 0 : count),
      mKernelSize(kernelSize),
      mBorder(kernelSize > 1 ? (kernelSize - 1) / 2 : 0) {
    mRanges.resize(mCount);
    mTransforms.resize(mCount);
}

int ImageAtlas::getWidth() const { return mImage ? mImage->getWidth() : mWidth; }
int ImageAtlas::getHeight() const { return mImage ? mImage->getHeight() : mHeight; }

void ImageAtlas::setLayout(int pixelType, int width, int height, int pixelSize) {
    mPixelType = pixelType;
    mWidth = width;
    mHeight = height;
    mPixelSize = pixelSize;
}

void ImageAtlas::setRangeSize(int index, const vnUtil::IntRange2d& bounds) {
    if (index < 0 || index >= mRanges.size()) return;
    mRanges[index].width = bounds.width + 2 * mBorder;
    mRanges[index].height = bounds.height + 2 * mBorder;
}

void ImageAtlas::build(const vn::vector<Image*>& images, float inset, int powerOfTwo, bool createPixels) {
    const int n = images.size();
    if (n < 1 || n != mCount) return;
    for (const Image* image : images)
        if (!image || image->getTypeCode() != images[0]->getTypeCode()) return;

    for (int i = 0; i < n; ++i) setRangeSize(i, images[i]->getBounds());
    vnUtil::IntRange2d bin;
    vnUtil::packRectangles(bin, mRanges, powerOfTwo != 0);
    // Since 64 is a power of two, this floor does not spoil a side packed to one.
    const int width = std::max(64, bin.width), height = std::max(64, bin.height);

    const Image& first = *images[0];
    if (createPixels) {
        mImage = first.cloneType();
        mImage->resize(width, height);
        // The copies below write only inside the ranges, so the gaps between them keep this fill.
        mImage->fillOnes();
    } else {
        setLayout(int(first.getTypeCode()), width, height, first.sizeofPixel());
    }

    // Single precision throughout, as the texture coordinates are.
    const float wa = float(getWidth()), ha = float(getHeight());
    // d is how far, in texels, sampling stays inside the edge. With inset 0 it is 0.5: an image 16
    // wide at x = 1 in a 64-wide atlas gets scale 15/64 and offset 1.5/64, so 0 and 1 land on the
    // centres of its first and last texels. With inset 0.5 the whole width is used.
    const float d = 0.5f - inset;
    const bool plain = std::fabs(d) < 1e-6f;
    for (int i = 0; i < mCount; ++i) {
        const vnUtil::IntRange2d& r = mRanges[i];
        const float x = float(r.x + mBorder), y = float(r.y + mBorder);
        const float w = float(r.width - 2 * mBorder), h = float(r.height - 2 * mBorder);
        vnGeom::Transform2d& t = mTransforms[i];
        t = vnGeom::Transform2d();
        if (plain) {
            t.scaleX = w / wa;
            t.scaleY = h / ha;
            t.offsetX = x / wa;
            t.offsetY = y / ha;
        } else {
            t.scaleX = (w - 2 * d) / wa;
            t.scaleY = (h - 2 * d) / ha;
            t.offsetX = (x + d) / wa;
            t.offsetY = (y + d) / ha;
        }
        t.mode = 0;
    }

    if (!createPixels) return;
    for (int i = 0; i < n; ++i) {
        copySubImage(*images[i], *mImage, mRanges[i].x + mBorder, mRanges[i].y + mBorder);
        copyBorder(*images[i], mRanges[i]);
    }
}

// Each border pixel copies the inner pixel it wraps to (repeat) or is clamped
// to; sources always lie inside, so the order of the copies is free.
void ImageAtlas::copyBorder(const Image& source, const vnUtil::IntRange2d& range) {
    unsigned char* pixels = static_cast<unsigned char*>(mImage->rawData());
    if (mBorder == 0 || !pixels) return;
    vnUtil::IntRange2d inner;
    inner.x = range.x + mBorder;
    inner.y = range.y + mBorder;
    inner.width = range.width - 2 * mBorder;
    inner.height = range.height - 2 * mBorder;
    const int atlasWidth = mImage->getWidth(), atlasHeight = mImage->getHeight();
    if (inner.width < 1 || inner.height < 1 || range.x < 0 || range.y < 0 ||
        range.x + range.width > atlasWidth || range.y + range.height > atlasHeight)
        return;
    const std::size_t size = std::size_t(mImage->sizeofPixel());
    auto at = [&](int px, int py) {
        return pixels + (std::size_t(py) * std::size_t(atlasWidth) + std::size_t(px)) * size;
    };
    for (int py = range.y; py < range.y + range.height; ++py) {
        const bool rowInside = inner.contains(1, py);
        // With a border of 2 and an inner range of columns 2 to 5, column 1 takes column 5 when
        // repeating and column 2 when clamping. Rows and columns choose separately, so an image
        // may repeat along one side only.
        const int sy = source.repeatT ? inner.wrap(1, py) : inner.clamp(1, py);
        for (int px = range.x; px < range.x + range.width; ++px) {
            if (rowInside && inner.contains(0, px)) continue;
            const int sx = source.repeatS ? inner.wrap(0, px) : inner.clamp(0, px);
            std::memcpy(at(px, py), at(sx, sy), size);
        }
    }
}

}  // namespace vnImage
