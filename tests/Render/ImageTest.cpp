#include <gtest/gtest.h>

#include "Render/vnImage.h"

using vnImage::Byte4;
using vnImage::TypedImage;

TEST(Image, Byte4ImageSizes) {
    vn::Reference<TypedImage<Byte4>> image(new TypedImage<Byte4>);
    EXPECT_EQ(image->getTypeCode(), vnImage::kPixelByte4);
    EXPECT_EQ(image->rawData(), nullptr);
    EXPECT_EQ(image->getInverseWidth(), 1.0f);
    image->resize(4, 2);
    EXPECT_EQ(image->sizeofPixel(), 4);
    EXPECT_EQ(image->getInverseWidth(), 0.25f);
    EXPECT_EQ(image->getInverseHeight(), 0.5f);
    ASSERT_NE(image->rawData(), nullptr);
    // All 32 bytes are the image's own (ASan checks the far end).
    unsigned char* bytes = static_cast<unsigned char*>(image->rawData());
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(image->pixels()[7].a, 31);
}

TEST(Image, ResizeKeepsFreesOrReplacesStorage) {
    TypedImage<Byte4> image;
    image.resize(4, 2);
    void* first = image.rawData();
    image.resize(2, 4);  // the same pixel count keeps the storage
    EXPECT_EQ(image.rawData(), first);
    EXPECT_EQ(image.getWidth(), 2);
    image.resize(0, 0);  // frees the pixels
    EXPECT_EQ(image.rawData(), nullptr);
    EXPECT_EQ(image.getInverseWidth(), 1.0f);
    image.resize(-2, -3);  // negative sides hold no pixels
    EXPECT_EQ(image.rawData(), nullptr);
    image.resize(3, 3);
    EXPECT_NE(image.rawData(), nullptr);
}

TEST(Image, AdoptedPixelsAreOwned) {
    TypedImage<unsigned char> image;
    image.resize(8, 8);
    unsigned char* pixels = new unsigned char[6]{1, 2, 3, 4, 5, 6};
    image.adoptPixels(pixels, 3, 2);
    EXPECT_EQ(image.rawData(), pixels);
    EXPECT_TRUE(image.ownsPixels());
    EXPECT_EQ(image.sizeofPixel(), 1);
    EXPECT_FLOAT_EQ(image.getInverseWidth(), 1.0f / 3);
    EXPECT_FLOAT_EQ(image.getInverseHeight(), 0.5f);
}
