// One default per slice field (issue 162): the stock, kerf and other slice
// settings start alike whichever reader is asked: a new pipeline's slice
// parameters, the slicer's own settings, and the application's settings read
// from UI/Properties.lua. The first two take their numbers from one table;
// the settings file is data, so this is what holds it to that table.
#include <gtest/gtest.h>

#include <string>

#include "Application/UI/akUIApplication.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "FabBoxSupport.h"
#include "Support/akProperty.h"
#include "Support/akPropertyAccess.h"

// A named namespace: in a batch of test files, helpers of an anonymous one
// would clash.
namespace slice_defaults_test {

TEST(SliceDefaults, TheSliceParametersTheSlicerAndTheSettingsFileAgree) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akDMA::FabPipeline* pipeline = fabbox_test::createBoxPipeline(app);
    ASSERT_NE(pipeline, nullptr);
    const akDMD::FabSliceParams& params = *pipeline->getSliceParams();
    corvel::prop_manager slicer;
    corvel::slicer::register_props(slicer);
    const akSupport::PropertySet* settings = app.getPropertySet();
    ASSERT_NE(settings, nullptr);

    struct Row {
        const akDMD::Value<double>& field;
        const char* slicerName;
        const char* settingsName;  // null: the settings file has none
    };
    const Row rows[] = {
        {params.stockWidth, "stock_width", "ak.tools.Fab.stockWidth"},
        {params.stockHeight, "stock_height", "ak.tools.Fab.stockHeight"},
        {params.stockDepth, "stock_depth", "ak.tools.Fab.stockDepth"},
        {params.kerf, "kerf", "ak.tools.Fab.kerf"},
        {params.minArea, "filter_area", nullptr},
        {params.sliceOffset, "slice_offset", nullptr},
        {params.partDiameter, "biscuit_diameter", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slicerName);
        EXPECT_EQ(slicer.get<double>(row.slicerName), row.field.get())
            << "the slicer and the slice parameters";
        if (!row.settingsName) continue;
        const akSupport::PropertyRef setting = settings->find(vnString::CString(row.settingsName));
        ASSERT_TRUE(setting) << row.settingsName << " is missing from Properties.lua";
        EXPECT_EQ(akSupport::get<double>(setting), row.field.get())
            << "Properties.lua and the slice parameters";
    }
    EXPECT_EQ(slicer.get<bool>("is_outline"), params.outline.get());
    EXPECT_EQ(slicer.get<bool>("is_check_thinness"), params.checkThinness.get());
    EXPECT_EQ(slicer.get<bool>("split_large_parts"), params.splitLargeParts.get());
    // The sheet the README promises for --stock.
    EXPECT_EQ(params.stockWidth.get(), 16.0);
    EXPECT_EQ(params.stockHeight.get(), 12.0);
    EXPECT_EQ(params.stockDepth.get(), 0.155);
}

}  // namespace slice_defaults_test
