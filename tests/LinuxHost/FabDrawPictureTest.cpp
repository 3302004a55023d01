// The fabrication draws on screen: a box sliced radially through the
// application's own pipeline, drawn by the headless driver with its slices
// draw and then with the assembly draw in its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGFabAssemblyDraw.h"
#include "Application/DMG/akDMGFabSlicesDraw.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDObject.h"
#include "Fabrication/StageSupport.h"
#include "Host/akHostDriver.h"
#include "Host/akHostModel.h"
#include "Host/akHostSession.h"
#include "Support/akTxnManager.h"
#include "support/GLContext.h"
#include "support/png_picture.h"
#include "support/run_program.h"

namespace fab_draw_picture_test {
namespace {

namespace fs = std::filesystem;

class FabDrawPicture : public gltest::GLTest {
protected:
    // Holds the pictures the driver writes until the test has read them back.
    testprog::ScratchFolder folder{"fab-draw-picture"};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();

    ~FabDrawPicture() override {
        std::fclose(out);
        std::fclose(err);
    }
};

// The share of pixels whose colours differ.
double differing(const testpng::Picture& a, const testpng::Picture& b) {
    // Pictures of different sizes count as wholly different, which also keeps the loop below from
    // reading outside the smaller one.
    if (a.width != b.width || a.height != b.height) return 1.0;
    // Three colour bytes are compared for each pixel, and one differing byte is enough to count
    // it. There is no tolerance for small differences of shade.
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) ++count;
    return double(count) / (a.width * a.height);
}

// Four pictures are taken at one size: before the model, with the slices draw, with the assembly
// draw, and after the reset. Comparing them in pairs shows that both draws appear, that they
// differ, and that the reset brings the first one back.
TEST_F(FabDrawPicture, TheAssemblyDrawShowsTheRadialModelOtherwiseThanTheSlicesDraw) {
    akHost::Driver driver("lumetra", gltest::view(), out, err);
    ASSERT_TRUE(driver.start());
    akHost::Session& session = driver.session();
    // One editing operation each, after which the document updates its draws.
    auto step = [&](auto body) {
        // The operation lasts as long as this scope and so ends with the lambda. Each step
        // therefore finds the one before it finished, which matters because the pipeline made in
        // one step is edited in the next.
        akUI::Context operation(&session.application(), akUI::Context::Transacted);
        body();
    };
    // The picture comes back through a parameter because the ASSERT macros need a function
    // returning void. When one fails it leaves this lambda, not the test around it.
    auto snapshot = [&](const char* name, testpng::Picture& picture) {
        const fs::path path = folder.path / name;
        akHost::ScriptLine line;
        // The words are filled in directly and not split from a line, so a path with blanks needs
        // no quotes.
        line.words = {"snapshot", path.string(), "160x120"};
        ASSERT_EQ(driver.runLine(line), akHost::Driver::kNext);
        ASSERT_TRUE(testpng::readPicture(path, picture));
    };

    testpng::Picture empty, sliced, assembled;
    snapshot("empty.png", empty);

    // A 4 x 3 x 2 box cut radially, its assembly ordered, the view on it.
    vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(4, 3, 2);
    akDMA::FabPipeline* pipeline = nullptr;
    step([&] { pipeline = akDMA::createFabObjects(box); });
    ASSERT_NE(pipeline, nullptr);
    step([&] {
        akDMD::FabSliceParams* params = pipeline->getSliceParams();
        // The modification is opened before the parameters change and committed after the last
        // change, all inside one step.
        akDMD::TypedMod<akDMD::FabSliceParams> m(params);
        params->setMode(akDMD::FabSliceParams::Radial);
        params->stockDepth.assign(0.155, &m);
        m.commit();
    });
    step([&] {
        // Nothing below runs the pipeline by hand. With the assembly stage enabled and auto run on
        // beforehand, distributing the slices is enough to leave both slices and assembly parts,
        // as the two counts checked after it require.
        pipeline->enableStages(akDMA::FabPipeline::Assembly);
        pipeline->setAutoRun(true);
    });
    step([&] { akDMA::distributeSlicesProportionally(pipeline, 6); });
    akDMD::FabSlices* slices = pipeline->getSlices();
    ASSERT_GT(slices->numSlices(), 0);
    // The assembly is an attribute of the same object as the slices, so one draw registered for
    // that object can show either.
    akDMD::FabAssembly* assembly = slices->object()->findAttribute<akDMD::FabAssembly>();
    ASSERT_GT(assembly->numParts(), 0);
    step([&] {
        akDMD::Camera* view = session.document()->getCamera();
        akDMD::TypedMod<akDMD::Camera> m(view);
        // The view is framed for 160 x 120, the size snapshot asks for; the two have to be changed
        // together.
        view->setCamera(akHost::frameModel(box->getBoundingBox(), 160, 120));
        m.commit();
    });

    akDMG::DocumentDraw* registry = session.application().getCurrentDocument()->getDocumentDraw();
    ASSERT_NE(registry, nullptr);
    // The draw is looked up by object, and its type tells which kind is in place before the swap.
    EXPECT_NE(dynamic_cast<akDMG::FabSlicesDraw*>(registry->getObjectDraw(slices->object())), nullptr);
    snapshot("sliced.png", sliced);
    EXPECT_GT(differing(sliced, empty), 0.01) << "the slices show";

    // As the fabrication tool shows the assembly: inside an operation, after
    // which the document updates its draws.
    {
        // The draw is replaced but the document's data is not, so there is no transaction. The
        // scope has to close before the snapshot, since the update comes with its end.
        akUI::Context showing(&session.application(), akUI::Context::UntransactedUpdating);
        registry->setObjectDraw(slices->object(), new akDMG::FabAssemblyDraw(registry, slices->object()));
    }
    snapshot("assembled.png", assembled);
    // One hundredth of 160 x 120 is 192 pixels, so more than that many must change.
    EXPECT_GT(differing(assembled, sliced), 0.01) << "the assembly shows the parts in its own look";
    // A draw that showed nothing would also differ from the slices, and this comparison with the
    // empty picture rules that out.
    EXPECT_GT(differing(assembled, empty), 0.01);

    // Reset: the registered kind of draw again.
    {
        akUI::Context hiding(&session.application(), akUI::Context::UntransactedUpdating);
        registry->resetObjectDraw(slices->object());
    }
    EXPECT_NE(dynamic_cast<akDMG::FabSlicesDraw*>(registry->getObjectDraw(slices->object())), nullptr);
    testpng::Picture again;
    snapshot("again.png", again);
    // Fewer than 19.2 of the 19200 pixels may differ, which leaves room for 19 stray ones but not
    // for another draw.
    EXPECT_LT(differing(again, sliced), 0.001);
}

}  // namespace
}  // namespace fab_draw_picture_test
