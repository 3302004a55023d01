/*
 * Builds the program of each listed shader on a live GL context and checks that it links, offers
 * the expected number of attributes and is not shared with another entry. A table of cases drives
 * one loop: prepare makes the program, getProgramData hands it out, and a set of program pointers
 * collects them. A shader made afterwards with the same settings must then find the existing
 * program.
 */
#include <gtest/gtest.h>

#include <string>

#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRMaterialShaders.h"
#include "Graphics/Scene/akGRSliceShaders.h"
#include "GraphicsScene/ShaderPixels.h"

namespace {

using ShaderProgramsTest = scenetest::ShaderPixelsTest;

// Status starts at 0, which equals GL_FALSE, so a query that writes nothing reads as a failure.
GLint programStatus(GLuint program, GLenum what) {
    GLint status = 0;
    glGetProgramiv(program, what, &status);
    return status;
}

TEST_F(ShaderProgramsTest, EveryProgramCompilesAndLinksWithItsAttributes) {
    // Held to the end of the test, since the texture made from the image goes with the last key.
    const akRES::ImageKey image = scenetest::solidImage(2, 2, vnImage::Byte4{10, 20, 30, 255});
    vn::Reference<akGR::CeramicShader> mapped(new akGR::CeramicShader);
    // With a colour map set the ceramic shader needs a third attribute, against two for the plain
    // one in the table.
    mapped->colorMap = akGR::Sampler2DKey(akGR::TextureKey::create(image, false));
    struct Case {
        const char* what;
        vn::Reference<akGR::Shader> shader;
        int attributes;
    };
    const Case cases[] = {
        {"lambert", vn::Reference<akGR::Shader>(new akGR::LambertShader), 2},
        {"fab", vn::Reference<akGR::Shader>(new akGR::FabShader), 2},
        {"plastic", vn::Reference<akGR::Shader>(new akGR::PlasticShader), 2},
        {"white wash", vn::Reference<akGR::Shader>(new akGR::WhiteWashShader), 2},
        {"toon", vn::Reference<akGR::Shader>(new akGR::ToonShader), 2},
        {"blinn", vn::Reference<akGR::Shader>(new akGR::BlinnShader(new akMAT::Blinn(false))), 2},
        {"ceramic", vn::Reference<akGR::Shader>(new akGR::CeramicShader), 2},
        {"ceramic with diffuse map", vn::Reference<akGR::Shader>(mapped.get()), 3},
        {"solid texture", vn::Reference<akGR::Shader>(new akGR::SolidTextureShader), 1},
        {"textured surface", vn::Reference<akGR::Shader>(new akGR::TexturedSurfaceShader), 2},
        {"cardboard", vn::Reference<akGR::Shader>(new akGR::CardboardShader), 1},
    };
    vn::set<const vnGL::ShaderProgram*> programs;
    for (const Case& c : cases) {
        c.shader->prepare(deviceContext);
        const vnGL::ShaderProgram* program = c.shader->getProgramData()->program;
        // Stops the test here, as the next line dereferences the program.
        ASSERT_NE(program, nullptr) << c.what;
        EXPECT_EQ(programStatus(program->program, GL_LINK_STATUS), GL_TRUE) << c.what;
        // The set drops duplicates, so two cases sharing a program would leave it smaller than the
        // table.
        programs.insert(program);
        const vn::list<vnRen::MeshAttribute>& attributes = c.shader->getAttributes(deviceContext);
        EXPECT_EQ(int(attributes.size()), c.attributes) << c.what;
        for (const vnRen::MeshAttribute& attribute : attributes)
            EXPECT_GE(attribute.location, 0) << c.what << " " << attribute.name.c_str();
    }
    // One program each: the two ceramic variants too, whichever came first.
    EXPECT_EQ(programs.size(), std::size(cases));
    vn::Reference<akGR::CeramicShader> later(new akGR::CeramicShader);
    later->colorMap = mapped->colorMap;
    // Prepared after both variants are built: it must match the mapped one by its settings, not
    // simply get the latest or first ceramic program.
    later->prepare(deviceContext);
    EXPECT_EQ(later->getProgramData()->program, mapped->getProgramData()->program);
}

}  // namespace
