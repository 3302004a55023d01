/*
 * Checks the parts of the drawing interfaces that need no GL: the callbacks of the object
 * iterator, the values DrawObject derives from its virtual methods, and the defaults of passes,
 * algorithms and contexts. FakeObject lets a test choose algorithm, tangent flag and per-object
 * texture, from which the base class works out pixel count and data format. RecordingIterator
 * writes each callback into a log, so a test can step with next() and compare the exact sequence.
 * LetterAlg supplies algorithms whose equality is separate from their identity.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnLinearMatrix.h"
#include "Render/Engine/vnRenDrawObject.h"
#include "Render/Engine/vnRenShading.h"

namespace draw_object_test {
namespace {

// Shares chunks with algorithms of the same letter.
class LetterAlg : public vnRen::ShadingAlg {
public:
    // Equality and order look at the letter only, so 'A' at two addresses is one algorithm to the
    // iterator. The casts in both comparisons require the other side to be a LetterAlg too.
    explicit LetterAlg(char c) : letter(c) {}
    bool equals(const ShadingAlg* other) const override {
        return letter == static_cast<const LetterAlg*>(other)->letter;
    }
    bool less(const ShadingAlg* other) const override {
        return letter < static_cast<const LetterAlg*>(other)->letter;
    }
    bool isMultiPass() const override { return false; }
    bool hasPass() const override { return false; }
    void nextPass() override {}
    vnRen::ShadingPass* getPass() override { return nullptr; }
    void reset(vnRen::ShadedDrawContext*) override {}
    bool hasTransparency() const override { return false; }
    bool hasPerObjectShading() const override { return false; }
    bool hasShaderGlow() const override { return false; }
    bool isHiddenGlowSource() const override { return false; }

    char letter;
};

// Adds no meshes in getMeshes(), so its vertex count is 0. Algorithm and texture are borrowed
// pointers that must outlive it, and a null texture stands for an object without per-object
// images.
class FakeObject : public vnRen::DrawObject {
public:
    FakeObject(vnRen::ShadingAlg* a, bool tangents, const vnRen::PerObjTexture* t)
        : alg(a), uvTangents(tangents), texture(t) {}
    const char* getName() const override { return "fake"; }
    vnRen::ShadingAlg* getShadingAlg() override { return alg; }
    void getMeshes(vn::vector<const vnGeom::CompactMesh*>&) const override {}
    void getBoundingBox(float box[6]) const override { std::fill(box, box + 6, 0.0f); }
    void getCenter(float center[3]) const override { std::fill(center, center + 3, 0.0f); }
    bool isFlipped() const override { return false; }
    bool isOpposite() const override { return false; }
    bool isToggleShadeVisible() const override { return true; }
    bool isDiagnosticShadeVisible() const override { return false; }
    bool isWireframeVisible() const override { return false; }
    bool isActive() const override { return true; }
    bool isMesh() const override { return true; }
    bool isOpaque() const override { return true; }
    bool isShadowCasting() const override { return true; }
    const vnRen::PerObjTexture* getPerObjTexture() const override { return texture; }
    void getMatrix(vnLinear::Matrix4f& out) const override { out = vnLinear::Matrix4f(); }
    void getTransform(vnLinear::AffineMatrix& out) const override { out = vnLinear::AffineMatrix(); }
    double getTransformDeterminant() const override { return 1; }
    bool hasUVs() const override { return false; }
    bool canPrepareChordalUVs() const override { return false; }
    bool canPrepareUVTangents() const override { return uvTangents; }
    bool hasTextureUVs() const override { return false; }
    bool prepareChordalUVs() override { return false; }
    bool prepareUVTangents() override { return false; }
    bool prepareDisplacementAttribs() override { return false; }
    bool prepare1DArrayAttribs() override { return false; }
    int invalidateShadingAlg() override { return 0; }

    vnRen::ShadingAlg* alg;
    bool uvTangents;
    const vnRen::PerObjTexture* texture;
};

class RecordingIterator : public vnRen::DrawObjIterator {
public:
    // The base constructor runs before log exists, and virtual calls made from it would not reach
    // these overrides. The log therefore starts empty and holds only callbacks made after
    // construction.
    explicit RecordingIterator(List& objects) : DrawObjIterator(objects) {}
    void beginShadingAlg(vnRen::ShadingAlg* a) override { note("beginShadingAlg", a); }
    void beginDataFormat() override { log.push_back("beginDataFormat"); }
    void endDataFormat() override { log.push_back("endDataFormat"); }
    void endShadingAlg(vnRen::ShadingAlg* a) override { note("endShadingAlg", a); }

    // Appends the algorithm's letter to the callback's name, as in "endShadingAlg A", so the log
    // shows which algorithm was passed and not just that one was.
    void note(const char* what, vnRen::ShadingAlg* a) {
        std::string line = what;
        line += " ";
        line += static_cast<LetterAlg*>(a)->letter;
        log.push_back(line);
    }

    std::vector<std::string> log;
};

TEST(DrawObjIterator, AnEmptyListIsDoneAtOnceAndSaysNothing) {
    // With nothing to iterate, the iterator must already be in its end state: null algorithm and
    // noDataFormat, the same values the next test expects after the last step.
    vnRen::DrawObjIterator::List none;
    RecordingIterator it(none);
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(it.shadingAlg, nullptr);
    EXPECT_EQ(it.dataFormat, vnRen::DrawObject::noDataFormat);
    EXPECT_TRUE(it.log.empty());
}

TEST(DrawObjIterator, FormatChangesWrapAlgorithmChanges) {
    LetterAlg a1('A'), a2('A'), b('B');
    // The first two objects differ in format (0, then 1) but have equal algorithms at different
    // addresses; the last two share format 1 but differ in algorithm. Each step thus changes one
    // thing only.
    FakeObject first(&a1, false, nullptr), second(&a2, true, nullptr), third(&b, true, nullptr);
    vnRen::DrawObjIterator::List objects;
    for (vnRen::DrawObject* o : {&first, &second, &third}) objects.push_back(o);
    RecordingIterator it(objects);
    EXPECT_EQ(it.shadingAlg, &a1);
    EXPECT_EQ(it.dataFormat, 0);
    EXPECT_TRUE(it.log.empty());

    // Step one reports only the format, since a1 equals a2. Step two reports only the algorithm,
    // since the format stays 1. The step past the last object closes both, the format before the
    // algorithm around it.
    const std::vector<std::vector<std::string>> steps = {
        {"endDataFormat", "beginDataFormat"},
        {"endShadingAlg A", "beginShadingAlg B"},
        {"endDataFormat", "endShadingAlg B"},
    };
    for (const auto& expected : steps) {
        // Cleared before each step so that a callback arriving one step early or late shows up as
        // a mismatch.
        it.log.clear();
        it.next();
        EXPECT_EQ(it.log, expected);
    }
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(it.shadingAlg, nullptr);
    EXPECT_EQ(it.dataFormat, vnRen::DrawObject::noDataFormat);
}

TEST(DrawObject, PerObjectTexturesSetPixelCountAndDataFormat) {
    vnImage::TypedImage<vnImage::Byte4> square, strip;
    // Both images hold 16 pixels, 4 x 4 and 2 x 8, so the total is 32 and the null entry between
    // them adds nothing.
    square.resize(4, 4);
    strip.resize(2, 8);
    vnRen::PerObjTexture texture;
    texture.images.push_back(&square);
    texture.images.push_back(nullptr);  // a missing image counts nothing
    texture.images.push_back(&strip);
    // Valid indices are 0 to 2 here. One below and one above must give null instead of reading
    // outside the list.
    EXPECT_EQ(texture.getImage(-1), nullptr);
    EXPECT_EQ(texture.getImage(3), nullptr);
    LetterAlg a('A');

    struct Case {
        const vnRen::PerObjTexture* texture;
        bool tangents;
        long long pixels;
        int format;
    };
    // The format combines two independent bits: 2 when there is a per-object texture and 1 when
    // tangents can be prepared, so both together give 3.
    const Case cases[] = {
        {&texture, false, 32, 2},
        {&texture, true, 32, 3},
        {nullptr, false, 0, 0},
        {nullptr, true, 0, 1},
    };
    for (const Case& c : cases) {
        FakeObject object(&a, c.tangents, c.texture);
        EXPECT_EQ(object.getTexturePixelCount(), c.pixels);
        EXPECT_EQ(object.getDataFormat(), c.format);
        // An object that does not override getMaster() is its own master.
        EXPECT_EQ(object.getMaster(), &object);
        EXPECT_EQ(object.getVertexCount(), 0);
    }
}

// A pass with only the required operations: it draws, at full stride.
class MinimalPass : public vnRen::ShadingPass {
public:
    void beginPass() override {}
    void endPass() override {}
    void getAttributes(vnRen::DeviceContext*, vn::list<vnRen::MeshAttribute>& attributes) override {
        attributes.push_back(vnRen::MeshAttribute("vertices", 3, -1));
    }
};

TEST(ShadingInterfaces, BaseAnswers) {
    MinimalPass pass;
    EXPECT_TRUE(pass.wantDraw());
    EXPECT_EQ(pass.stride(), 1.0f);
    vn::list<vnRen::MeshAttribute> attributes;
    // The null device context is fine for this pass, which ignores it and always adds one
    // attribute at location 3.
    pass.getAttributes(nullptr, attributes);
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes.front().location, 3);
    EXPECT_EQ(attributes.front().array, nullptr);

    LetterAlg a('A'), b('B');
    // An algorithm that says nothing about sides counts as double-sided, so single-sided drawing
    // has to be asked for by an override.
    EXPECT_TRUE(a.doubleSided());
    EXPECT_TRUE(a.name.empty());
    // The functor takes pointers but orders by less(), here 'A' before 'B'. Checking both
    // directions rules out an order by address that happens to fit.
    EXPECT_TRUE(vnRen::ShadingAlgLess()(&a, &b));
    EXPECT_FALSE(vnRen::ShadingAlgLess()(&b, &a));

    // A fresh context has neither device nor camera; code that uses one must set them first or
    // cope with null.
    vnRen::ShadedDrawContext context;
    EXPECT_EQ(context.getDeviceContext(), nullptr);
    EXPECT_EQ(context.getCamera(), nullptr);
    EXPECT_EQ(vnRen::uTangentsArrayName(), vnString::CString("UTangents"));
    EXPECT_EQ(vnRen::displacementNormArrayName(), vnString::CString("displacementNorm"));
}

}  // namespace
}  // namespace draw_object_test
