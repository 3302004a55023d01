#pragma once

// The reference-counted image: a block of pixels of one pixel type, rows
// stored bottom row first. Image holds the type code and the size;
// TypedImage<T> holds the pixels. GL-free: textures are built from images
// elsewhere.

#include <cstdint>

#include "Base/vnReference.h"

namespace vnImage {

// Four unsigned bytes: red, green, blue, alpha.
struct Byte4 {
    unsigned char r = 0, g = 0, b = 0, a = 0;
};

// Four 32-bit integers.
struct Int4 {
    int v[4] = {0, 0, 0, 0};
};

// An IEEE half float, kept as its bits.
struct half {
    unsigned short bits = 0;
};

template <class C>
struct FloatPixel3 {
    C r{}, g{}, b{};
};

template <class C>
struct FloatPixel4 {
    C r{}, g{}, b{}, a{};
};

// Pixel type codes held by every image.
enum PixelTypeCode : unsigned int {
    kPixelByte = 0,
    kPixelByte4 = 1,
    kPixelUInt = 2,
    kPixelInt4 = 3,
    kPixelHalf4 = 4,
    kPixelFloat = 5,
    kPixelFloat3 = 6,
    kPixelFloat4 = 7,
};

// Bytes per pixel of a type code; 0 for an unknown code.
inline int pixelSize(unsigned int typeCode) {
    static const int sizes[] = {1, 4, 4, 16, 8, 4, 12, 16};
    return typeCode < 8 ? sizes[typeCode] : 0;
}

// Base of every image: its pixel type code and its size in pixels (0 for an
// empty image). Held through vn::Reference<Image>. The base holds no pixels:
// rawData is null and resize only records the size.
class Image : public vn::ReferenceCount {
public:
    unsigned int getTypeCode() const { return mTypeCode; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    // 1/width and 1/height; 1 while the size is below 1.
    float getInverseWidth() const { return mInverseWidth; }
    float getInverseHeight() const { return mInverseHeight; }

    virtual int sizeofPixel() const { return pixelSize(mTypeCode); }
    // The pixels, row by row from the bottom; null when none are held.
    virtual const void* rawData() const { return nullptr; }
    virtual void* rawData() { return nullptr; }
    // New size; the pixels are undefined afterwards, and a size of no pixels
    // frees them.
    virtual void resize(int width, int height) { setSize(width, height); }

    // Whether texture coordinates wrap along the width (S) and height (T).
    bool repeatS = false;
    bool repeatT = false;

protected:
    Image(unsigned int typeCode, int width, int height) : mTypeCode(typeCode) { setSize(width, height); }

    void setSize(int width, int height) {
        mWidth = width;
        mHeight = height;
        mInverseWidth = width >= 1 ? 1.0f / float(width) : 1.0f;
        mInverseHeight = height >= 1 ? 1.0f / float(height) : 1.0f;
    }

    unsigned int mTypeCode;
    int mWidth = 0;
    int mHeight = 0;
    float mInverseWidth = 1;
    float mInverseHeight = 1;
};

template <class T>
struct PixelType;
template <>
struct PixelType<unsigned char> {
    static constexpr unsigned int code = kPixelByte;
};
template <>
struct PixelType<Byte4> {
    static constexpr unsigned int code = kPixelByte4;
};
template <>
struct PixelType<unsigned int> {
    static constexpr unsigned int code = kPixelUInt;
};
template <>
struct PixelType<Int4> {
    static constexpr unsigned int code = kPixelInt4;
};
template <>
struct PixelType<FloatPixel4<half>> {
    static constexpr unsigned int code = kPixelHalf4;
};
template <>
struct PixelType<float> {
    static constexpr unsigned int code = kPixelFloat;
};
template <>
struct PixelType<FloatPixel3<float>> {
    static constexpr unsigned int code = kPixelFloat3;
};
template <>
struct PixelType<FloatPixel4<float>> {
    static constexpr unsigned int code = kPixelFloat4;
};

// An image whose pixels are values of T, width × height of them.
template <class T>
class TypedImage : public Image {
public:
    TypedImage() : Image(PixelType<T>::code, 0, 0) {}
    ~TypedImage() override { freePixels(); }
    TypedImage(const TypedImage&) = delete;
    TypedImage& operator=(const TypedImage&) = delete;

    int sizeofPixel() const override { return int(sizeof(T)); }
    const void* rawData() const override { return mPixels; }
    void* rawData() override { return mPixels; }
    T* pixels() { return mPixels; }
    const T* pixels() const { return mPixels; }
    bool ownsPixels() const { return mOwnsPixels; }

    // Owned storage of the same pixel count is kept; otherwise owned storage
    // is freed and, for at least one pixel, new (uninitialised) storage
    // allocated. A negative side counts as no pixels.
    void resize(int width, int height) override {
        const std::int64_t count = pixelCount(width, height);
        const bool keep = mOwnsPixels && mPixels && count == pixelCount(mWidth, mHeight);
        if (!keep) {
            freePixels();
            if (count >= 1) {
                mPixels = new T[std::size_t(count)];
                mOwnsPixels = true;
            }
        }
        setSize(width, height);
    }

    // Takes over width × height pixels allocated with new[].
    void adoptPixels(T* pixels, int width, int height) {
        if (pixels == mPixels) return;
        freePixels();
        mPixels = pixels;
        mOwnsPixels = true;
        setSize(width, height);
    }

private:
    static std::int64_t pixelCount(int width, int height) {
        return width < 1 || height < 1 ? 0 : std::int64_t(width) * height;
    }
    void freePixels() {
        if (mOwnsPixels) delete[] mPixels;
        mPixels = nullptr;
    }

    T* mPixels = nullptr;
    bool mOwnsPixels = true;
};

// An empty image of a pixel type code; null for an unknown code.
inline vn::Reference<Image> createImage(unsigned int typeCode) {
    switch (typeCode) {
        case kPixelByte:
            return vn::Reference<Image>(new TypedImage<unsigned char>);
        case kPixelByte4:
            return vn::Reference<Image>(new TypedImage<Byte4>);
        case kPixelUInt:
            return vn::Reference<Image>(new TypedImage<unsigned int>);
        case kPixelInt4:
            return vn::Reference<Image>(new TypedImage<Int4>);
        case kPixelHalf4:
            return vn::Reference<Image>(new TypedImage<FloatPixel4<half>>);
        case kPixelFloat:
            return vn::Reference<Image>(new TypedImage<float>);
        case kPixelFloat3:
            return vn::Reference<Image>(new TypedImage<FloatPixel3<float>>);
        case kPixelFloat4:
            return vn::Reference<Image>(new TypedImage<FloatPixel4<float>>);
        default:
            return vn::Reference<Image>();
    }
}

// What an image holds for the undo history: its pixels plus 32 bytes.
inline int heldBytes(const Image& image) {
    const std::int64_t pixels = std::int64_t(image.getWidth() < 0 ? 0 : image.getWidth()) *
                                (image.getHeight() < 0 ? 0 : image.getHeight()) * image.sizeofPixel();
    return int(pixels + 32);
}

}  // namespace vnImage
