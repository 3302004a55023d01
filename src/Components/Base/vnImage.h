#pragma once

// The reference-counted image: a block of pixels of one pixel type, rows
// stored bottom row first. Image holds the type code and the size;
// TypedImage<T> holds the pixels. GL-free: textures are built from images
// elsewhere.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "Base/vnReference.h"

namespace vnUtil {
struct IntRange2d;
}

namespace vnImage {

// Four unsigned bytes: red, green, blue, alpha.
struct Byte4 {
    unsigned char r = 0, g = 0, b = 0, a = 0;
};

// Four 32-bit integers.
struct Int4 {
    int v[4] = {0, 0, 0, 0};
};

// An IEEE half float (1 sign, 5 exponent, 10 mantissa bits), kept as its
// bits. Widening to float is exact; narrowing rounds half up on the first
// dropped bit, overflows to infinity and keeps a NaN a NaN.
struct half {
    static unsigned short convert(float value);
    static half fromFloat(float value) { return half{convert(value)}; }
    static float toFloat(unsigned short bits);
    float toFloat() const { return toFloat(bits); }

    unsigned short bits = 0;
};

template <class C>
struct FloatPixel2 {
    C r{}, g{};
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
    // Two floats per pixel, such as the two slopes of a bump map. Kept in
    // memory only: image packets carry codes 0 to 7.
    kPixelFloat2 = 8,
};

// The codes that image packets store.
inline constexpr unsigned int kLastStoredPixelType = kPixelFloat4;

// Bytes per pixel of a type code; 0 for an unknown code.
inline int pixelSize(unsigned int typeCode) {
    static const int sizes[] = {1, 4, 4, 16, 8, 4, 12, 16, 8};
    return typeCode <= kPixelFloat2 ? sizes[typeCode] : 0;
}

// Base of every image: its pixel type code and its size in pixels (0 for an
// empty image). Held through vn::Reference<Image>; TypedImage<T> holds the
// pixels.
class Image : public vn::ReferenceCount {
public:
    ~Image() override = default;

    unsigned int getTypeCode() const { return mTypeCode; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    // 1/width and 1/height; 1 while the size is below 1.
    float getInverseWidth() const { return mInverseWidth; }
    float getInverseHeight() const { return mInverseHeight; }

    virtual int sizeofPixel() const = 0;
    // The image object plus its pixels when it holds any: what a cache charges.
    virtual std::size_t numBytesUsed() const = 0;
    // A new empty image of the same pixel type.
    virtual vn::Reference<Image> cloneType() const = 0;
    // A deep copy: size, inverse sizes, repeat flags and pixels in new storage.
    virtual vn::Reference<Image> clone() const = 0;
    // New size; the pixels are undefined afterwards, and a size of no pixels
    // frees them.
    virtual void resize(int width, int height) = 0;
    // The pixels, row by row from the bottom; null when none are held.
    virtual const void* rawData() const = 0;
    virtual void* rawData() = 0;

    void setRepeat(bool s, bool t) {
        repeatS = s;
        repeatT = t;
    }
    // Origin (0, 0) and the image's size.
    vnUtil::IntRange2d getBounds() const;
    // Every pixel set to its type's full value: 255 in each byte or integer,
    // 1.0 in each float or half.
    void fillOnes();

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
template <>
struct PixelType<FloatPixel2<float>> {
    static constexpr unsigned int code = kPixelFloat2;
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
    std::size_t numBytesUsed() const override {
        return sizeof(*this) + (mPixels ? std::size_t(pixelCount(mWidth, mHeight)) * sizeof(T) : 0);
    }
    vn::Reference<Image> cloneType() const override { return vn::Reference<Image>(new TypedImage<T>); }
    vn::Reference<Image> clone() const override {
        TypedImage<T>* copy = new TypedImage<T>;
        vn::Reference<Image> result(copy);
        copy->resize(mWidth, mHeight);
        if (mPixels && copy->mPixels)
            std::memcpy(copy->mPixels, mPixels, std::size_t(pixelCount(mWidth, mHeight)) * sizeof(T));
        copy->setRepeat(repeatS, repeatT);
        return result;
    }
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
                // Raw storage: the pixel types are implicit-lifetime and left
                // uninitialised, as zeroing would cost a pass over them.
                mPixels = static_cast<T*>(::operator new[](std::size_t(count) * sizeof(T)));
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

    // Lends width × height pixels that stay the caller's: the image never
    // frees them, and a resize to another pixel count lets go of them.
    void wrapPixels(T* pixels, int width, int height) {
        if (pixels != mPixels) {
            freePixels();
            mPixels = pixels;
            mOwnsPixels = false;
        }
        setSize(width, height);
    }

private:
    static std::int64_t pixelCount(int width, int height) {
        return width < 1 || height < 1 ? 0 : std::int64_t(width) * height;
    }
    // Storage of new T[n] and of resize alike: T is trivially destructible,
    // so the array form of operator delete is all that delete[] would call.
    static_assert(std::is_trivially_destructible_v<T>);
    void freePixels() {
        if (mOwnsPixels) ::operator delete[](mPixels);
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
        case kPixelFloat2:
            return vn::Reference<Image>(new TypedImage<FloatPixel2<float>>);
        default:
            return vn::Reference<Image>();
    }
}

// Copies source into destination with the source's bottom-left pixel at
// (x, y). Nothing is copied unless both hold pixels of the same type, x and y
// are not negative and the source fits.
void copySubImage(const Image& source, Image& destination, int x, int y);
// Turns the rows upside down in place; nothing happens below two rows.
void flipVertically(Image& image);
// Exchanges the first and third byte of each of count four-byte pixels.
void swapRedBlue(unsigned char* bytes, std::int64_t count);
// The same over a four-byte image; any other pixel type is left alone.
void swapRedBlue(Image& image);

// What an image holds for the undo history: its pixels plus 32 bytes.
inline int heldBytes(const Image& image) {
    const std::int64_t pixels = std::int64_t(image.getWidth() < 0 ? 0 : image.getWidth()) *
                                (image.getHeight() < 0 ? 0 : image.getHeight()) * image.sizeofPixel();
    return int(pixels + 32);
}

}  // namespace vnImage
