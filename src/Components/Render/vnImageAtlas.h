#pragma once

// Several images of one pixel type packed into one atlas image, each inside a
// border of copied pixels, with the texture transform that maps an image's
// unit square onto its place.

#include "Base/vnImage.h"
#include "Base/vnSMPSort.h"
#include "Base/vnVector.h"
#include "Geom/vnGeomTransform.h"

namespace vnImage {

// Built once by its owner; a changed set of images needs a new atlas.
class ImageAtlas {
public:
    // Room for count images; the border is (kernelSize - 1) / 2 pixels.
    ImageAtlas(int count, int kernelSize);
    ImageAtlas(const ImageAtlas&) = delete;
    ImageAtlas& operator=(const ImageAtlas&) = delete;

    // Packs count images (at least 64 × 64, each side a power of two when
    // powerOfTwo is set). Inset keeps sampling 0.5 - inset texels inside each
    // image's edge. With createPixels the atlas image is built, otherwise only
    // its layout recorded. Images of mixed pixel types, a list of another
    // length or a null image leave everything unchanged.
    void build(const vn::vector<Image*>& images, float inset, int powerOfTwo, bool createPixels);

    const vn::vector<vnUtil::IntRange2d>& getRanges() const { return mRanges; }
    const vn::vector<vnGeom::Transform2d>& getTransforms() const { return mTransforms; }
    const vn::Reference<Image>& getImage() const { return mImage; }
    int getBorder() const { return mBorder; }
    // The atlas image's size, or the recorded one when built without pixels.
    int getWidth() const;
    int getHeight() const;
    int getPixelType() const { return mPixelType; }
    int getPixelSize() const { return mPixelSize; }

    void setLayout(int pixelType, int width, int height, int pixelSize);
    // Range index gets the bounds' size plus the border on every side.
    void setRangeSize(int index, const vnUtil::IntRange2d& bounds);

private:
    void copyBorder(const Image& source, const vnUtil::IntRange2d& range);

    vn::Reference<Image> mImage;
    vn::vector<vnUtil::IntRange2d> mRanges;
    vn::vector<vnGeom::Transform2d> mTransforms;
    int mCount;
    [[maybe_unused]] int mKernelSize;  // kept as made; the borders are sized by mBorder
    int mBorder;
    int mPixelType = 1;
    int mWidth = -1;
    int mHeight = -1;
    int mPixelSize = 0;
};

}  // namespace vnImage
