/*
 * Sends a one-row texture with a single lit column through a blur and reads one screen row back,
 * so the blur's weights appear as red values. The helper builds the texture, draws a full quad
 * between begin and end, and returns the row. The test calls it at two sizes with one blur object,
 * then checks that no program stays bound.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Scene/akGRBlurFrame.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRResourceKeys.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenTexture.h"

namespace {

using BlurFrameTest = scenetest::SceneTest;

// One row of the screen after blurring a texture as wide as the screen
// whose only lit column is the middle one.
std::vector<int> blurredRow(vnRen::DeviceContext& deviceContext, akGR::BlurFrame& blur, int blurSize) {
    const int size = gltest::kScreenSize;
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(size, 1);
    auto* texels = static_cast<vnImage::Byte4*>(image->rawData());
    for (int x = 0; x < size; ++x) texels[x] = {0, 0, 0, 255};
    texels[size / 2] = {255, 255, 255, 255};
    akRES::ImageKey imageKey(
        vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(image.get())));
    akGR::TextureKey texture = akGR::TextureKey::create(imageKey, false);
    vn::Reference<akGR::TextureResource> resource = texture.access();
    // Texture and viewport are equally wide, so nearest filtering gives one texel to a pixel and
    // any spread comes from the blur itself.
    resource->texture->minFilter = resource->texture->magFilter = 1;  // NEAREST

    glViewport(0, 0, size, size);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    akGR::bindSampler(akGR::Sampler2DKey(texture));
    blur.begin(deviceContext, 1, 0, float(size), blurSize);
    akGR::drawUnitQuad();
    blur.end();
    akGR::unbindSampler(akGR::Sampler2DKey(texture));

    std::vector<unsigned char> row(size * 4);
    // The texture is one texel high, so the middle row stands for the whole height.
    glReadPixels(0, size / 2, size, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    std::vector<int> red(size);
    for (int x = 0; x < size; ++x) red[x] = row[x * 4];
    return red;
}

TEST_F(BlurFrameTest, SizeOneKeepsTheTextureAndSizeEightSpreadsAColumnKeepingItsSum) {
    akGR::BlurFrame blur;
    const std::vector<int> sharp = blurredRow(deviceContext, blur, 1);
    for (int x = 0; x < int(sharp.size()); ++x)
        EXPECT_EQ(sharp[x], x == gltest::kScreenSize / 2 ? 255 : 0) << x;

    // A second begin reuses the registered program.
    const std::vector<int> soft = blurredRow(deviceContext, blur, 8);
    int sum = 0, lit = 0, first = -1, last = -1;
    for (int x = 0; x < int(soft.size()); ++x) {
        sum += soft[x];
        if (soft[x] > 0) {
            ++lit;
            if (first < 0) first = x;
            last = x;
        }
    }
    // Rounding to eight bits moves the sum a little: nine columns off by half a level each make
    // 4.5, within 8.
    EXPECT_NEAR(sum, 255, 8);
    EXPECT_GE(lit, 7);
    // The span counts both ends: first 28 and last 36 give 9 columns.
    EXPECT_LE(last - first + 1, 9);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

}  // namespace
