/*
 * Checks 2D textures from upload to drawing: the names and formats sent to GL, filters and
 * wrapping, the texture unit used, partial row updates, and deletion through a cache. An upload
 * comes first and gives the texture its name and size; bind then makes it current and brings its
 * filter and wrap settings into effect. Some tests compare recorded GL calls or queried GL state,
 * while others draw the texture into an off-screen target of the same size and compare the pixels
 * read back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "RenderEngine/EngineTestSupport.h"
#include "support/GLContext.h"
#include "support/GLRecorder.h"

namespace texture_test {
namespace {

using enginetest::integer;
using enginetest::textureParameter;
using gltest::GLRecorder;
using TextureTest = gltest::GLTest;
using vnImage::Byte4;

// Six distinct texels, bottom row first.
vn::Reference<vnImage::TypedImage<Byte4>> sixTexels() {
    vn::Reference<vnImage::TypedImage<Byte4>> image(new vnImage::TypedImage<Byte4>);
    image->resize(2, 3);
    for (int i = 0; i < 6; ++i)
        image->pixels()[i] =
            Byte4{static_cast<unsigned char>(40 * i), static_cast<unsigned char>(200 - 30 * i),
                  static_cast<unsigned char>(i % 2 ? 255 : 0), 255};
    return image;
}

TEST_F(TextureTest, DefaultAndMipmappedTexturesBindTheirFiltersAndRepeat) {
    struct Case {
        bool mipmapped;
        GLint minFilter;
    };
    for (const Case& c : {Case{false, GL_LINEAR}, Case{true, GL_LINEAR_MIPMAP_LINEAR}}) {
        vn::Reference<vnImage::TypedImage<Byte4>> image = sixTexels();
        // Wrapping is taken from the image; without these flags the texture clamps to its edge, as
        // the next test shows.
        image->repeatS = image->repeatT = true;
        vnRen::GLMachine machine;
        // The machine hands over a texture that the caller must delete.
        std::unique_ptr<vnRen::Texture2D> texture(machine.createTexture2D(c.mipmapped));
        EXPECT_EQ(texture->textureUnit, 0);
        texture->setImage(image.get());
        texture->bind();
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(texture->name));
        EXPECT_EQ(textureParameter(texture->name, GL_TEXTURE_MIN_FILTER), c.minFilter);
        EXPECT_EQ(textureParameter(texture->name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(textureParameter(texture->name, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(textureParameter(texture->name, GL_TEXTURE_WRAP_T), GL_REPEAT);
        EXPECT_EQ(vnGL::glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(TextureTest, ImageTexelsDrawBackExactlyWithClampAndNearest) {
    vn::Reference<vnImage::TypedImage<Byte4>> image = sixTexels();
    vnRen::Texture2D texture(0, false);
    texture.setImage(image.get());
    EXPECT_TRUE(texture.hasPixels);
    EXPECT_EQ(texture.width, 2);
    EXPECT_EQ(texture.height, 3);
    // Code 1 selects GL_NEAREST. The fields are set after the upload and still take effect,
    // because bind sends them. Nearest filtering at one pixel per texel makes an exact comparison
    // possible.
    texture.minFilter = texture.magFilter = 1;
    // Created first: creating binds the target's own colour texture.
    vnGL::FrameBufferObject target(0x02, 2, 3, false, false);
    ASSERT_TRUE(target.create());
    texture.bind();
    EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    target.bind();
    vnGL::glViewport(0, 0, 2, 3);
    enginetest::drawTexture();
    target.unbind();
    std::vector<unsigned char> pixels(2 * 3 * 4);
    target.readPixels(0, 0, 2, 3, pixels.data());
    // The target is read bottom row first, the same order as the image, so the bytes compare
    // directly without a flip.
    EXPECT_EQ(0, std::memcmp(pixels.data(), image->pixels(), pixels.size()));
}

// A second upload with a new size respecifies the existing texture instead of generating another
// name, so the first one is not leaked.
TEST_F(TextureTest, FirstUploadMakesTheOnlyName) {
    vn::Reference<vnImage::TypedImage<Byte4>> image = sixTexels();
    vnRen::Texture2D texture(0, false);
    GLRecorder recorder;
    texture.setImage(image.get());
    const unsigned int first = texture.name;
    image->resize(4, 4);
    texture.setImage(image.get());
    EXPECT_EQ(texture.name, first);
    EXPECT_EQ(recorder.matching("glGenTextures").size(), 1u);
    EXPECT_EQ(recorder.matching("glTexImage2D").size(), 2u);
    EXPECT_EQ(texture.width, 4);
    // Rows are packed without padding. GL's default alignment of 4 would misread rows whose byte
    // length is not a multiple of 4, such as three grey pixels.
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
}

TEST_F(TextureTest, TextureOnUnitTwoLeavesTheActiveUnitAsItWas) {
    vn::Reference<vnImage::TypedImage<Byte4>> image = sixTexels();
    vnRen::Texture2D texture(2, false);
    // Unit 1 stands for whatever a caller had active. It is neither the texture's own unit nor the
    // default 0, so a wrong restore to either would show.
    vnGL::glActiveTexture(GL_TEXTURE1);
    texture.setImage(image.get());
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    {
        GLRecorder recorder;
        texture.bind();
        // Bind switches to the texture's unit and then back to the unit it found active.
        EXPECT_EQ(recorder.matching("glActiveTexture"),
                  (std::vector<std::string>{enginetest::call("glActiveTexture", {GL_TEXTURE2}),
                                            enginetest::call("glActiveTexture", {GL_TEXTURE1})}));
    }
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    // The active unit 1 has no texture bound; the binding went to unit 2, which has to be made
    // active before it can be queried.
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
    vnGL::glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(texture.name));
    vnGL::glActiveTexture(GL_TEXTURE0);
}

TEST_F(TextureTest, NonZeroUnitWithoutTextureUnitsDoesNothing) {
    vnRen::Texture2D texture(3, false);
    // The override outlasts this block, so it is lifted again with -1 below.
    vnGL::overrideFeature(0, 0);
    {
        GLRecorder recorder;
        texture.bind();
        texture.unbind();
        texture.setImage(sixTexels().get());
        EXPECT_TRUE(recorder.calls.empty());
    }
    vnGL::overrideFeature(0, -1);
    // Even setImage returned early, so no GL name was made.
    EXPECT_FALSE(texture.created);
}

TEST_F(TextureTest, PixelTypesUploadWithTheirFormatsOrNotAtAll) {
    vn::Reference<vnImage::TypedImage<unsigned char>> grey(new vnImage::TypedImage<unsigned char>);
    grey->resize(3, 1);
    vn::Reference<vnImage::TypedImage<float>> depth(new vnImage::TypedImage<float>);
    depth->resize(3, 1);
    vnRen::Texture2D greyTexture(0, false), floatTexture(0, false);
    GLRecorder recorder;
    greyTexture.setImage(grey.get());
    EXPECT_EQ(recorder.matching("glTexImage2D"),
              std::vector<std::string>{"glTexImage2D(3553, 0, 6409, 3, 1, 0, 6409, 5121, ptr)"});
    recorder.calls.clear();
    floatTexture.setImage(depth.get());
    // A null image is ignored just like the float image: no GL call, no error, and the texture
    // still counts as having no pixels.
    floatTexture.setImage(nullptr);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(floatTexture.hasPixels);
    EXPECT_EQ(vnGL::glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, UpdateRowsReplacesPackedRowsOnly) {
    vn::Reference<vnImage::TypedImage<Byte4>> image = sixTexels();
    vnRen::Texture2D texture(0, false);
    texture.setImage(image.get());
    texture.minFilter = texture.magFilter = 1;

    vn::Reference<vnImage::TypedImage<Byte4>> row(new vnImage::TypedImage<Byte4>);
    row->resize(2, 1);
    row->pixels()[0] = row->pixels()[1] = Byte4{9, 8, 7, 255};
    // Replaces one row of two texels starting at column 0, row 1; the rows above and below must
    // keep their contents.
    texture.updateRows(row.get(), 0, 1, 2, 1);
    // More rows than the image holds are refused rather than read past it.
    texture.updateRows(row.get(), 0, 0, 2, 3);

    vnGL::FrameBufferObject target(0x02, 2, 3, false, false);
    ASSERT_TRUE(target.create());
    texture.bind();
    target.bind();
    vnGL::glViewport(0, 0, 2, 3);
    enginetest::drawTexture();
    target.unbind();
    std::vector<unsigned char> pixels(2 * 3 * 4);
    target.readPixels(0, 0, 2, 3, pixels.data());
    std::vector<unsigned char> expected(pixels.size());
    std::memcpy(expected.data(), image->pixels(), expected.size());
    // Row 1 of a two-texel-wide image is texels 2 and 3, bytes 8 to 15. Both new texels have the
    // same colour, so the first is copied twice.
    for (int i = 2; i < 4; ++i) std::memcpy(&expected[i * 4], row->pixels(), 4);
    EXPECT_EQ(pixels, expected);
}

TEST_F(TextureTest, CacheDeletesItsSamplers) {
    vnRen::GLMachine machine;
    // The names are kept apart from the textures because the cache deletes those at the end of the
    // block, leaving the pointers dangling.
    GLuint names[3] = {};
    {
        vnRen::TextureCache cache(&machine);
        vnRen::Texture2D* textures[3];
        for (int i = 0; i < 3; ++i) {
            textures[i] = machine.createTexture2D(false);
            // The upload gives each texture a real GL name; without one, glIsTexture would be
            // false in any case and the final check would prove nothing.
            textures[i]->setImage(sixTexels().get());
            names[i] = textures[i]->name;
        }
        cache.byName.insert(vnString::IString("a"), textures[0]);
        cache.byNumber.insert(7, textures[1]);
        // A null image pointer is accepted as a key, and the texture stored under it is deleted
        // like the others.
        cache.byImage.insert(nullptr, textures[2]);
    }
    for (GLuint name : names) EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
}  // namespace texture_test
