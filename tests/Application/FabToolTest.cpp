/*
 * Drives the fabrication tool through a real application and checks that its properties, the
 * document's attributes and the display stay in step. A test builds a box model, invokes the tool
 * by a task, writes properties as the host does and then reads both sides: the shown value from
 * the property and the stored one from the attribute. Lengths are stored in inches and shown in
 * the chosen units, so many checks compare the two through a factor such as 2.54 or 25.4. The
 * fixture counts modifications of the slice parameters, which tells one combined change from
 * several and a real change from none. Undo and redo run as tasks too, and the preset source is
 * set before a test and taken back after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGFabAssemblyDraw.h"
#include "Application/DMG/akDMGSelectionSet.h"
#include "Application/Fab/akUIFabTool.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIOperationCallbacks.h"
#include "Application/UI/akUIToolSet.h"
#include "Application/UI/akUITools.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDBoundingBox.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "FabBoxSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Support/TraceCapture.h"
#include "Support/akDebug.h"
#include "Support/akLimits.h"
#include "Support/akProperty.h"
#include "Support/akPropertyAccess.h"

using akSupport::BoundedDouble;
using akUI::Context;
using akUI::FabTool;

namespace {

using FabParamsMod = akDMD::TypedMod<akDMD::FabSliceParams>;

// A tool that is not the fabrication tool.
class NonFabTool : public akUI::Tool {
public:
    using Tool::Tool;
};
class NonFabInfo : public akUI::ToolInfo {
public:
    // The name is the one the task looks the tool up by. The tool is available without any model,
    // so it can be made current in a document that has no pipeline.
    NonFabInfo() : ToolInfo("Plain") {}
    bool isAvailable() const override { return true; }
    akUI::Tool* createTool() override { return new NonFabTool(getName()); }
};

// Turns trace channel 13 on for a scope. The destructor turns it off again even when a failed
// assertion leaves the scope early, so later tests do not trace.
struct FabTraceChannel {
    FabTraceChannel() { akSupport::debugChannels().channel(13)->enable(true); }
    ~FabTraceChannel() { akSupport::debugChannels().channel(13)->enable(false); }
};

// Thirty different names. The creation test finds each of them and also checks that the tool has
// thirty properties, so together the two checks allow no missing and no extra property.
const char* const kFabPropertyNames[] = {"shrinkwrap",        "hollow",
                                         "thicken",           "splitLargeParts",
                                         "checkThinness",     "outline",
                                         "minArea",           "kerf",
                                         "sliceOffset",       "sliceDepth",
                                         "stockWidth",        "stockHeight",
                                         "stockDepth",        "partDiameter",
                                         "depths2",           "stage",
                                         "sliceMode",         "sliceDistribution",
                                         "modelUnits",        "stockUnits",
                                         "materialNameIndex", "stockPreset",
                                         "assemblyTimeParam", "modelWidth",
                                         "modelDepth",        "modelHeight",
                                         "numDepths1",        "numDepths2",
                                         "depthDist1",        "depthDist2"};

}  // namespace

// Outside the anonymous namespace: the tests derive from it.
// A real application with a new document holding a 4 x 2 x 3 inch box as
// a fabrication model, its pipeline run once; the tool is invoked as the
// host does.
struct FabToolTest : ::testing::Test {
    // The image reader and the factory come before the application, which is given their
    // addresses: they exist when it is constructed and are destroyed after it.
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app{&images, &factory, new app_test::Timers, 1};
    akUI::Document* document = nullptr;
    // Null until makeModel has run. The test of a document without a pipeline leaves it that way,
    // so it must not use the helpers that read the pipeline.
    akDMA::FabPipeline* pipeline = nullptr;
    akDMD::FabSliceParams* params = nullptr;
    vnRTB::Client client;
    // Modifications of the slice parameters since makeModel. Tests note the count before a write
    // and compare the difference, because building the model and invoking the tool may already
    // have counted some.
    int paramRecords = 0;

    void SetUp() override {
        // The source belongs to the tool's class and not to one tool, so it is set before a tool
        // exists. An empty list keeps the tests independent of presets from elsewhere; a test that
        // needs some sets its own before or after invoking the tool.
        FabTool::setPresetSource([] { return vn::vector<akUI::FabPreset>(); });
        ASSERT_TRUE(app.newDocument());
        document = app.getCurrentDocument();
    }
    void TearDown() override { FabTool::setPresetSource(nullptr); }

    void makeModel() {
        // Kept out of SetUp so that a test can work with a document that has no pipeline. Call it
        // before invoking the tool, which is refused otherwise.
        pipeline = fabbox_test::createBoxPipeline(app);
        ASSERT_NE(pipeline, nullptr);
        params = pipeline->getSliceParams();
        vnRTB::connectMember(params->object()->modified,
                             new vnRTB::FunctionArgMember<const akDMD::Modification&, FabToolTest>(
                                 this, &FabToolTest::onParams),
                             client);
    }
    void onParams(const akDMD::Modification& m) {
        // The signal belongs to the object, which reports changes of its other attributes through
        // it as well. Those are not counted.
        if (m.attribute() == params) ++paramRecords;
    }

    void invoke(const char* name) {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createInvokeToolTask(task, name);
        // The tests look at the current tool right after this call, so they rely on the task
        // having run by the time it returns.
        app.addTask(task);
    }
    // Null when no tool is current or when it is of another class.
    FabTool* tool() const { return dynamic_cast<FabTool*>(document->getTools()->getCurrentTool()); }
    akSupport::PropertyRef property(const char* name) const {
        akSupport::PropertySet* set = document->getTools()->getCurrentToolProperties();
        // An empty reference when there is no current tool with properties. Callers that may meet
        // this assert the reference before they read it.
        return set ? set->find(name) : akSupport::PropertyRef();
    }
    // The host's write: through a view of the tool's property, one kind-3
    // change in an operation of type 3.
    template <class T>
    void write(const char* name, const T& value) {
        akSupport::PropertyRef target = property(name);
        ASSERT_TRUE(target) << name;
        // The context lasts until the function returns, so the write and what the tool's handlers
        // change in response end up in one operation. That is why a single undo takes back a whole
        // write, display included.
        Context context(&app, Context::Transacted);
        akSupport::PropertyRef view = akSupport::createUnTxdView(target);
        akSupport::set<T>(view, value, akSupport::kPropertyModFull);
    }
    double number(const char* name) const { return akSupport::get<double>(property(name)); }
    // Reads the same properties as number does, but with the range as well as the value.
    BoundedDouble bounded(const char* name) const { return akSupport::get<BoundedDouble>(property(name)); }
    int whole(const char* name) const { return akSupport::get<int>(property(name)); }

    void undo() {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createUndoTask(task);
        app.addTask(task);
    }
    void redo() {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createRedoTask(task);
        app.addTask(task);
    }
    akUI::UndoManager* undoManager() const { return document->getUndoManager(); }
    bool meshShown() const { return pipeline->getPreparedMesh()->isVisible(); }
    bool slicesShown() const { return pipeline->getSlices()->isVisible(); }
    bool assemblyDrawn() const {
        akDMG::DocumentDraw* draws = document->getDocumentDraw();
        // The assembly has no object of its own to look up: while it is shown, the object of the
        // slices has an assembly draw in place of its usual one. So the class of that draw answers
        // the question.
        return draws && dynamic_cast<akDMG::FabAssemblyDraw*>(
                            draws->getObjectDraw(pipeline->getSlices()->object())) != nullptr;
    }
};

TEST_F(FabToolTest, CreationMakesTheThirtyPropertiesFromTheAttributes) {
    makeModel();
    invoke("Fab");
    FabTool* fab = tool();
    ASSERT_NE(fab, nullptr);
    EXPECT_EQ(fab->getName(), vnString::CString("Fab"));
    ASSERT_EQ(fab->getProperties()->properties().size(), 30);
    for (const char* name : kFabPropertyNames) {
        akSupport::PropertyRef p = property(name);
        ASSERT_TRUE(p) << name;
        ASSERT_TRUE(p->value()) << name << " has a value";
        // Two properties stay out of the journal, the shown preset and the assembly time. The
        // others must be transacted, or undo would not bring them back.
        const bool untransacted =
            std::string(name) == "stockPreset" || std::string(name) == "assemblyTimeParam";
        EXPECT_EQ(p->isTransacted(), !untransacted) << name;
    }
    akDMD::FabPrepParams* prep = pipeline->getPrepParams();
    EXPECT_EQ(akSupport::get<bool>(property("shrinkwrap")), prep->shrinkwrap.get());
    EXPECT_EQ(akSupport::get<bool>(property("outline")), params->outline.get());
    EXPECT_DOUBLE_EQ(number("stockWidth"), params->stockWidth.get());
    EXPECT_DOUBLE_EQ(number("sliceDepth"), params->sliceDepth.get());
    EXPECT_EQ(akSupport::get<vn::vector<double>>(property("depths2")).size(), params->depths2.get().size());
    EXPECT_EQ(whole("stage"), 4) << "the pipeline slices";
    EXPECT_EQ(whole("sliceMode"), int(params->getMode()));
    EXPECT_EQ(whole("sliceDistribution"), int(params->getDistribution()));
    // The attribute holds a unit code and the property a position in the tool's own unit list, so
    // the code has to be converted before the two can be compared.
    EXPECT_EQ(whole("stockUnits"),
              akUI::fabUnitProperty(pipeline->getPipelineAttribute()->getStockUnits().get()));
    EXPECT_EQ(whole("stockPreset"), -1) << "no presets";
    EXPECT_EQ(whole("numDepths1"), int(params->depths1.get().size()));
    // The range of a stock size is the application setting's.
    const BoundedDouble width = bounded("stockWidth");
    // The actual limits depend on the application's setting, so the check is just that the range
    // is not empty.
    EXPECT_LE(width.minimum(), width.maximum());
    // The model's size in model units (inches here).
    EXPECT_NEAR(number("modelWidth"), 4, 1e-5);
    EXPECT_NEAR(number("modelDepth"), 2, 1e-5);
    EXPECT_NEAR(number("modelHeight"), 3, 1e-5);
    EXPECT_EQ(bounded("modelHeight").minimum(), 0.1);
    EXPECT_EQ(bounded("modelHeight").maximum(), 100.0);
    EXPECT_FALSE(meshShown());
    EXPECT_TRUE(slicesShown());
    ASSERT_FALSE(factory.barLog.empty());
    EXPECT_EQ(factory.barLog.back(), "create Fab");
}

TEST_F(FabToolTest, WithoutAPipelineTheToolIsNotMadeAndTheCurrentToolStays) {
    app.getToolSet()->registerTool(new NonFabInfo);
    invoke("Plain");
    akUI::Tool* plain = document->getTools()->getCurrentTool();
    ASSERT_NE(plain, nullptr);
    // Taken after the plain tool was made current, so an entry left behind by the refused
    // invocation would show as a difference.
    const int entries = undoManager()->entryCount();
    std::string text;
    {
        // The channel is on before the capture starts, and the text is copied out before both end.
        // Without the channel the tool's message would not be traced.
        FabTraceChannel on;
        TraceCapture capture;
        invoke("Fab");
        text = capture.text();
    }
    // The same tool object, not merely one with the same name: the refusal must come before the
    // current tool is given up.
    EXPECT_EQ(document->getTools()->getCurrentTool(), plain);
    EXPECT_EQ(document->getTools()->getCurrentToolName(), vnString::CString("Plain"));
    EXPECT_EQ(undoManager()->entryCount(), entries);
    EXPECT_NE(text.find("tool Fab: the document has no fabrication pipeline"), std::string::npos) << text;
}

// What each stage shows, for every slicing mode, and that undo brings the
// earlier display back; a stage outside 0 to 9 is refused and changes nothing.
TEST_F(FabToolTest, StagesDecideWhatIsShownAndUndoReturnsIt) {
    makeModel();
    invoke("Fab");
    ASSERT_NE(tool(), nullptr);
    for (int mode = 0; mode <= 4; ++mode) {
        {
            // A context of its own, closed before the stages are written, so the mode is not part
            // of the operation that the undo below takes back.
            Context context(&app, Context::Transacted);
            // The tool's own write runs no handler: only the stage table reads it.
            akSupport::set<int>(property("sliceMode"), mode, akSupport::kPropertyModFull);
        }
        // The first values past either end of the range.
        for (int stage : {-1, 10}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " refused stage " << stage);
            const int held = akSupport::get<int>(property("stage"));
            const bool meshBefore = meshShown(), slicesBefore = slicesShown();
            (void)akSupport::takeRefusal();
            // The refusal text was emptied just before, so what is read next comes from this write
            // and not from an earlier one.
            write("stage", stage);
            EXPECT_EQ(akSupport::takeRefusal(),
                      "stage must be a whole number from 0 to 9, not '" + std::to_string(stage) + "'");
            // A refused stage must not stay in the property either, or the shown stage and the
            // display would disagree.
            EXPECT_EQ(akSupport::get<int>(property("stage")), held);
            EXPECT_EQ(meshShown(), meshBefore);
            EXPECT_EQ(slicesShown(), slicesBefore);
        }
        for (int stage = 0; stage <= 9; ++stage) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " stage " << stage);
            // Recorded before the write, as this is the state the undo has to return to. The stage
            // written always differs from the one held: 4 at first, then the one before it, and 9
            // when the next mode starts. So there is a change to undo each time.
            const bool meshBefore = meshShown(), slicesBefore = slicesShown(), drawBefore = assemblyDrawn();
            const int assemblyBefore = pipeline->getEnabledStages() & akDMA::FabPipeline::Assembly;
            write("stage", stage);
            bool mesh = false, slices = false;
            // Stages 0 and 2 show the model as the mode has it: at stage 2, mode 0 shows the
            // prepared mesh and mode 3 the slices. Stage 1 shows the mesh and stages 3 to 9 the
            // slices whatever the mode.
            if (stage == 0 || stage == 2) {
                mesh = mode == 0;
                slices = mode >= 1;
            } else if (stage == 1) {
                mesh = true;
            } else if (stage >= 3 && stage <= 9) {
                slices = true;
            }
            EXPECT_EQ(meshShown(), mesh);
            EXPECT_EQ(slicesShown(), slices);
            // At stage 8 the slices count as visible like at its neighbours. What differs is the
            // draw class and the pipeline's assembly flag, and both must change together.
            EXPECT_EQ(assemblyDrawn(), stage == 8);
            EXPECT_EQ((pipeline->getEnabledStages() & akDMA::FabPipeline::Assembly) != 0, stage == 8);
            undo();
            EXPECT_EQ(meshShown(), meshBefore);
            EXPECT_EQ(slicesShown(), slicesBefore);
            EXPECT_EQ(assemblyDrawn(), drawBefore);
            EXPECT_EQ(pipeline->getEnabledStages() & akDMA::FabPipeline::Assembly, assemblyBefore);
            // Goes forward again so that the next pass starts from this stage, and checks that
            // redo switches the draw class as the write did.
            redo();
            EXPECT_EQ(assemblyDrawn(), stage == 8);
        }
    }
}

// Stage 6 clears a selection and frames the scene after the next update.
TEST_F(FabToolTest, StageSixClearsTheSelectionAndQueuesTheFraming) {
    makeModel();
    invoke("Fab");
    // Once with nothing selected and once with the slices selected: the framing must be queued
    // either way and not depend on there being something to clear.
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        akDMG::SelectionSet* selection = nullptr;
        {
            Context context(&app, Context::Transacted);
            // The selection set is found through the current call information, which the open
            // context provides. The pointer is used further on after the context has closed.
            selection = akSupport::CallInfo::current().get<akDMG::SelectionSet>();
            ASSERT_NE(selection, nullptr);
            if (selected) selection->addItem(akDMG::SelectionItem(pipeline->getSlices()->object()));
        }
        ASSERT_EQ(selection->isEmpty(), !selected);
        int framed = 0;
        {
            // Does by hand what write does, because the queued callbacks must be counted while the
            // operation is still open. Once the context closes, they have had their turn.
            Context context(&app, Context::Transacted);
            akUI::OperationCallbacks* callbacks =
                akSupport::CallInfo::current().get<akUI::OperationCallbacks>();
            akSupport::set<int>(akSupport::createUnTxdView(property("stage")), 6,
                                akSupport::kPropertyModFull);
            ASSERT_NE(callbacks, nullptr);
            // Walks the list of callbacks to run after the update. Exactly one is expected, so a
            // framing queued twice would fail as well as a missing one.
            for (vnRTB::Connection* c = callbacks->getAfter()->signal.head; c; c = c->next) ++framed;
        }
        EXPECT_TRUE(selection->isEmpty());
        EXPECT_EQ(framed, 1) << "one framing after the update";
        // Leaves stage 6, so that writing 6 in the second round is a change again.
        write("stage", 4);
    }
}

// The unit numbering of the two unit properties and the pipeline's codes.
TEST(FabUnits, PropertyValuesMapOntoTheUnitTable) {
    const struct {
        int value;
        int unit;
    } pairs[] = {
        {0, akSupport::Inch}, {1, akSupport::Foot}, {2, akSupport::Centimetre}, {3, akSupport::Millimetre}};
    for (const auto& p : pairs) {
        // A value no unit has, to tell an output that was written from one that was left alone.
        int unit = -7;
        EXPECT_TRUE(akUI::fabUnitFromProperty(p.value, unit)) << p.value;
        EXPECT_EQ(unit, p.unit) << p.value;
        EXPECT_EQ(akUI::fabUnitProperty(p.unit), p.value) << p.unit;
    }
    // Units the table knows but the tool does not offer. They give -1 rather than the nearest
    // offered unit.
    for (int unit : {akSupport::Metre, akSupport::Kilometre, akSupport::Yard, akSupport::Mile})
        EXPECT_EQ(akUI::fabUnitProperty(unit), -1) << unit;
    int unit = -7;
    EXPECT_FALSE(akUI::fabUnitFromProperty(4, unit));
    EXPECT_FALSE(akUI::fabUnitFromProperty(-1, unit));
    // Both failed conversions must leave the output as it was, so a caller can keep its old unit
    // without a copy.
    EXPECT_EQ(unit, -7);
}

// Stock sizes follow the stock units, the kerf the third unit setting; a
// change of units keeps every stored length.
TEST_F(FabToolTest, StockUnitsRescaleTheShownLengthsAndKeepTheStoredOnes) {
    makeModel();
    invoke("Fab");
    ASSERT_NE(tool(), nullptr);
    const char* const lengths[] = {"stockWidth", "stockHeight", "stockDepth", "kerf"};
    std::vector<BoundedDouble> before;
    // Read while the stock is still shown in inches. After the change to centimetres each value
    // must be 2.54 times the one kept here.
    for (const char* name : lengths) before.push_back(bounded(name));
    const double stored[] = {params->stockWidth.get(), params->stockHeight.get(), params->stockDepth.get(),
                             params->kerf.get()};
    const double sliceDepth = number("sliceDepth");
    const int records = paramRecords;
    write("stockUnits", 2);
    akDMD::FabPipeline* attribute = pipeline->getPipelineAttribute();
    EXPECT_EQ(attribute->getStockUnits().get(), int(akSupport::Centimetre));
    // One write sets two units: the stock's own and the third setting, which the kerf is shown in.
    // Without the second, the kerf would stay in inches beside a stock in centimetres.
    EXPECT_EQ(attribute->getThirdUnits().get(), int(akSupport::Centimetre));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lengths[i]);
        const BoundedDouble now = bounded(lengths[i]);
        EXPECT_NEAR(now.value(), before[i].value() * 2.54, 1e-12);
        // The range is compared where there is one. A minimum above the maximum holds no values,
        // so there is nothing to rescale.
        if (before[i].minimum() <= before[i].maximum()) {
            EXPECT_NEAR(now.minimum(), before[i].minimum() * 2.54, 1e-12);
            EXPECT_NEAR(now.maximum(), before[i].maximum() * 2.54, 1e-12);
        }
    }
    EXPECT_EQ(number("sliceDepth"), sliceDepth) << "shown as stored";
    // Units are kept in the pipeline's attribute and lengths in the slice parameters. A change of
    // units must not write the lengths back, as rounding could then alter them a little each time.
    EXPECT_EQ(paramRecords, records) << "the slice parameters stay";
    EXPECT_EQ(params->stockWidth.get(), stored[0]);
    EXPECT_EQ(params->kerf.get(), stored[3]);

    // The same units again do nothing.
    write("stockUnits", 2);
    // Still one factor of 2.54. Rescaling the shown values again on an unchanged unit would give
    // 2.54 x 2.54.
    EXPECT_NEAR(number("stockWidth"), before[0].value() * 2.54, 1e-12);
    EXPECT_NEAR(number("kerf"), before[3].value() * 2.54, 1e-12);

    // Pushing 100 cm stores inches; the same value again changes nothing.
    write("stockWidth", 100.0);
    // 100 cm is stored as 100 / 2.54, about 39.37 inches.
    EXPECT_NEAR(params->stockWidth.get(), 100 / 2.54, 1e-12);
    EXPECT_EQ(paramRecords, records + 1);
    write("stockWidth", 100.0);
    // The count stays, so an equal value is recognised even though it has been through the
    // conversion to inches and back.
    EXPECT_EQ(paramRecords, records + 1);

    // Pulling a kerf of 0.01 inches in millimetres.
    write("stockUnits", 3);
    {
        Context context(&app, Context::Transacted);
        // Assigned to the field directly, not through the property, to test the other direction:
        // the property has to pick it up and show 0.01 x 25.4 = 0.254 mm.
        params->kerf.assign(0.01);
    }
    EXPECT_NEAR(number("kerf"), 0.254, 1e-12);
    EXPECT_EQ(number("sliceDepth"), params->sliceDepth.get()) << "never converted";
}

TEST_F(FabToolTest, ModelUnitsRescaleTheModelSize) {
    makeModel();
    invoke("Fab");
    const BoundedDouble height = bounded("modelHeight");
    write("modelUnits", 2);
    EXPECT_EQ(pipeline->getPipelineAttribute()->getModelUnits().get(), int(akSupport::Centimetre));
    const BoundedDouble now = bounded("modelHeight");
    // The box is 3 inches high, so 7.62 cm, and the range of 0.1 to 100 inches becomes 0.254 to
    // 254 cm. Value and range must move together, or the value could fall outside its own range.
    EXPECT_NEAR(now.value(), height.value() * 2.54, 1e-9);
    EXPECT_NEAR(now.minimum(), 0.1 * 2.54, 1e-12);
    EXPECT_NEAR(now.maximum(), 100 * 2.54, 1e-12);
}

TEST_F(FabToolTest, InitialModelRangeIsInModelUnits) {
    makeModel();
    {
        Context context(&app, Context::Transacted);
        // Set before the tool exists, so the scaling has to happen while the properties are
        // created. No change of units follows that could do it later.
        pipeline->getPipelineAttribute()->getModelUnits().assign(akSupport::Centimetre);
    }
    invoke("Fab");
    EXPECT_EQ(whole("modelUnits"), 2);
    for (const char* name : {"modelWidth", "modelDepth", "modelHeight"}) {
        EXPECT_NEAR(bounded(name).minimum(), 0.1 * 2.54, 1e-12) << name;
        EXPECT_NEAR(bounded(name).maximum(), 100 * 2.54, 1e-12) << name;
    }
    EXPECT_NEAR(number("modelHeight"), 3 * 2.54, 1e-5);
}

// A stock within 0.0001 mm of a preset selects it; choosing a preset writes
// its lengths in one change.
TEST_F(FabToolTest, StockMatchesPresetsWithinATenThousandthOfAMillimetre) {
    makeModel();
    // Set before the tool is invoked, because the shown preset is already determined when the tool
    // is created.
    FabTool::setPresetSource([] {
        vn::vector<akUI::FabPreset> list;
        akUI::FabPreset a;
        a.units = 2;  // centimetres: never the inch stock
        a.width = 16 * 2.54;
        a.height = 12 * 2.54;
        a.depth = 0.155 * 2.54;
        list.push_back(a);
        akUI::FabPreset b;  // the defaults in inches
        b.units = 0;
        b.width = 16;
        b.height = 12;
        b.depth = 0.155;
        b.kerf = 0;
        list.push_back(b);
        akUI::FabPreset c;
        c.units = 3;
        c.width = 600;
        c.height = 400;
        c.depth = 3;
        c.kerf = 0.2;
        list.push_back(c);
        return list;
    });
    invoke("Fab");
    ASSERT_EQ(params->stockWidth.get(), 16.0);
    // The first preset describes the same sheet in centimetres and comes earlier in the list, yet
    // the second is chosen: a preset has to agree in its units as well as its lengths.
    EXPECT_EQ(whole("stockPreset"), 1);
    // Offsets are given in millimetres and divided by 25.4 for inches: 0.00009 mm lies inside the
    // tolerance of 0.0001 mm and 0.00011 mm outside. The last width, 15.99, is 0.254 mm off.
    const struct {
        double width;  // inches
        int preset;
    } cases[] = {{16 + 0.00009 / 25.4, 1}, {16 + 0.00011 / 25.4, -1}, {16 - 0.00009 / 25.4, 1}, {15.99, -1}};
    for (const auto& c : cases) {
        {
            Context context(&app, Context::Transacted);
            // Each width is absolute, so the cases do not add up. The write goes to the field, and
            // the shown preset has to follow from the modification.
            params->stockWidth.assign(c.width);
        }
        EXPECT_EQ(whole("stockPreset"), c.preset) << c.width;
    }
    // Choosing the millimetre preset: its units, then its lengths in one change.
    const int records = paramRecords;
    write("stockPreset", 2);
    EXPECT_EQ(whole("stockUnits"), 3);
    EXPECT_NEAR(params->stockWidth.get(), 600 / 25.4, 1e-12);
    EXPECT_NEAR(params->stockDepth.get(), 3 / 25.4, 1e-12);
    EXPECT_NEAR(params->kerf.get(), 0.2 / 25.4, 1e-12);
    // Width, height, depth and kerf count as one modification. The units changed too, but they
    // belong to the pipeline's attribute and are not counted here.
    EXPECT_EQ(paramRecords, records + 1);
    EXPECT_NEAR(number("stockWidth"), 600, 1e-9);
    EXPECT_EQ(whole("stockPreset"), 2);
    // The same preset again: nothing to change.
    write("stockPreset", 2);
    EXPECT_EQ(paramRecords, records + 1);
}

// Issue 185: a preset wrote its lengths to the model unchecked (a width of
// 1e300, a depth of -5) while the tool's properties kept theirs. A preset
// with a length outside the limits is refused whole: the model, the units
// and the shown preset stay, and the reason names the preset and the length
// in the preset's unit. One within them applies as before.
TEST_F(FabToolTest, APresetWithALengthOutsideTheLimitsIsRefusedWhole) {
    makeModel();
    const auto preset = [](const char* name, int units, double width, double height, double depth,
                           double kerf) {
        akUI::FabPreset p;
        // The name matters here since the refusal text quotes it.
        p.name = vnString::IString(name);
        p.units = units;
        p.width = width;
        p.height = height;
        p.depth = depth;
        p.kerf = kerf;
        return p;
    };
    // The helper is captured by copy, because the source is kept and called long after this
    // statement.
    FabTool::setPresetSource([preset] {
        vn::vector<akUI::FabPreset> list;
        list.push_back(preset("Card", 3, 600, 400, 3, 0.2));
        // From here on each preset breaks one limit, and a different one: width, depth, kerf and
        // height. The other lengths are acceptable, so a refusal can come from just that one.
        list.push_back(preset("Wide", 3, 1e300, 400, 3, 0.2));
        list.push_back(preset("Thin", 0, 24, 18, -5, 0.01));
        list.push_back(preset("Kerf", 2, 60, 40, 0.3, -1));
        // 84 feet are 1008 inches, over the limit of 1000. The same limit reads 83.33 in feet and
        // 25400 in millimetres, which is why the messages differ in number but not in meaning.
        list.push_back(preset("Tall", 1, 10, 84, 0.01, 0.001));
        return list;
    });
    invoke("Fab");
    // Applies the good preset first, which gives the refused ones a known state to leave
    // untouched.
    write("stockPreset", 0);
    ASSERT_EQ(whole("stockPreset"), 0);
    ASSERT_NEAR(params->stockWidth.get(), 600 / 25.4, 1e-12);
    (void)akSupport::takeRefusal();
    const struct {
        int index;
        const char* refusal;
    } rows[] = {
        {1, "preset 'Wide': width must be at most 25400 mm, not '1e+300'"},
        {2, "preset 'Thin': depth must be a positive number, not '-5'"},
        {3, "preset 'Kerf': kerf must be a number from 0 to 2.54 cm, not '-1'"},
        {4, "preset 'Tall': height must be at most 83.33 ft, not '84'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        const int records = paramRecords;
        write("stockPreset", row.index);
        EXPECT_EQ(akSupport::takeRefusal(), row.refusal);
        // No modification at all, rather than one that is taken back: the lengths must be checked
        // before the first of them is written.
        EXPECT_EQ(paramRecords, records);
        EXPECT_EQ(whole("stockPreset"), 0);
        // The units are written ahead of the lengths when a preset applies, so they would show a
        // refusal that came too late.
        EXPECT_EQ(whole("stockUnits"), 3);
        EXPECT_NEAR(params->stockWidth.get(), 600 / 25.4, 1e-12);
        EXPECT_NEAR(params->stockHeight.get(), 400 / 25.4, 1e-12);
        EXPECT_NEAR(params->stockDepth.get(), 3 / 25.4, 1e-12);
        EXPECT_NEAR(params->kerf.get(), 0.2 / 25.4, 1e-12);
        EXPECT_NEAR(number("stockWidth"), 600, 1e-9);
    }
    // No preset shown: a refused one leaves none shown either.
    {
        Context context(&app, Context::Transacted);
        // 20 inches match none of the presets, so none is shown. The refused choice must fall back
        // to this -1 and not to the last preset that applied.
        params->stockWidth.assign(20.0);
    }
    ASSERT_EQ(whole("stockPreset"), -1);
    write("stockPreset", 1);
    EXPECT_NE(akSupport::takeRefusal(), "");
    EXPECT_EQ(whole("stockPreset"), -1);
    EXPECT_EQ(params->stockWidth.get(), 20.0);
    // Within the limits, a foot preset applies whole.
    FabTool::setPresetSource([preset] {
        vn::vector<akUI::FabPreset> list;
        list.push_back(preset("Tall", 1, 10, 83, 0.01, 0.001));
        return list;
    });
    // The tool is still the same one. Index 0 now means the foot preset, so the list has to be
    // read from the new source when the preset is written.
    write("stockPreset", 0);
    EXPECT_EQ(akSupport::takeRefusal(), "");
    EXPECT_EQ(whole("stockPreset"), 0);
    // 83 feet are 996 inches, just under the limit of 1000. The kerf of 0.001 feet is 0.012
    // inches.
    EXPECT_NEAR(params->stockHeight.get(), 83 * 12, 1e-9);
    EXPECT_NEAR(params->kerf.get(), 0.012, 1e-12);
}

TEST_F(FabToolTest, DoublingTheModelHeightScalesTheModelByTwo) {
    makeModel();
    invoke("Fab");
    const double width = number("modelWidth"), depth = number("modelDepth"), height = number("modelHeight");
    write("modelHeight", BoundedDouble(2 * height, 0.1, 100));
    akDMD::Transform* transform = pipeline->getInputMesh()->object()->findAttribute<akDMD::Transform>();
    ASSERT_NE(transform, nullptr);
    const vnLinear::AffineMatrix& m = transform->getMatrix();
    // Height is the value written, but the scale is the same along the three axes and adds no
    // rotation, so the model keeps its proportions.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], r == c ? 2.0 : 0.0, 1e-12) << r << c;
    EXPECT_NEAR(number("modelWidth"), 2 * width, 1e-5);
    EXPECT_NEAR(number("modelDepth"), 2 * depth, 1e-5);
    // The prepared model follows: its size is what was asked for.
    akDMD::BoundingBox* box = pipeline->getPreparedMesh()->object()->findAttribute<akDMD::BoundingBox>();
    const vnLinear::Box3 world = box->getWorldBox();
    // Measured on the prepared mesh in the world, not read from the property: the pipeline has run
    // again on the scaled input, and the box is 6 high where it was 3.
    EXPECT_NEAR(world.max.z - world.min.z, 2 * height, 1e-4);
    // Asking again for the size it has changes nothing; asking for half
    // returns it to its first size.
    write("modelHeight", BoundedDouble(height, 0.1, 100));
    // 3 inches asked of a model that is now 6 high halve it, so the scale goes from 2 back to 1
    // and does not end at half the first size.
    EXPECT_NEAR(transform->getMatrix().m[0][0], 1.0, 1e-9);
    EXPECT_NEAR(number("modelWidth"), width, 1e-5);
}

namespace {

// Every kind a property's modified signal sends, in order.
struct FabKindRecorder {
    std::vector<int> kinds;
    vnRTB::Client client;
    explicit FabKindRecorder(const akSupport::PropertyRef& property) {
        // The connection holds this recorder's address, so a recorder must stay where it is while
        // it is connected and must not be copied.
        vnRTB::connectMember(
            property->modifiedSignal,
            new vnRTB::Function2ArgsMember<akSupport::ConstPropertyRef, akSupport::PropertyModType,
                                           FabKindRecorder>(this, &FabKindRecorder::onModified),
            client);
    }
    // The property outlives the recorder. Without this its signal would call a recorder that is
    // gone.
    ~FabKindRecorder() { client.disconnectAll(); }
    void onModified(akSupport::ConstPropertyRef, akSupport::PropertyModType type) { kinds.push_back(type); }
};

// Runs no stage while it lives: the model check needs only the attributes.
struct NoFabStages {
    // Copied by the member initializer, which runs before the constructor's body clears the shared
    // stages. The destructor puts the copy back for the tests that follow.
    akDMA::PipelineStages saved = akDMA::pipelineStages();
    NoFabStages() { akDMA::pipelineStages() = akDMA::PipelineStages(); }
    ~NoFabStages() { akDMA::pipelineStages() = saved; }
};

}  // namespace

TEST_F(FabToolTest, OneWriteNotifiesThreeTimesAndTheHandlerRunsOnceWithoutEcho) {
    makeModel();
    invoke("Fab");
    // This name hides the fixture's tool() for the rest of the test.
    FabKindRecorder tool(property("sliceDistribution"));
    int before = paramRecords;
    write("sliceDistribution", 1);
    // One full write sends the three kinds in this order. The handler must react to one of them,
    // which the count of a single modification below confirms.
    EXPECT_EQ(tool.kinds, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(paramRecords, before + 1) << "the distribution handler ran once";
    EXPECT_EQ(int(params->getDistribution()), 1);

    // A connected property writes the field once; the modification that
    // follows does not write the property back.
    akSupport::PropertyRef view = akSupport::createUnTxdView(property("kerf"));
    FabKindRecorder echo(view);
    before = paramRecords;
    {
        Context context(&app, Context::Transacted);
        akSupport::set<double>(view, 0.125, akSupport::kPropertyModFull);
    }
    EXPECT_EQ(paramRecords, before + 1);
    // Exact comparison works because the kerf is shown in inches here, so no factor is applied,
    // and 0.125 has an exact binary form.
    EXPECT_EQ(params->kerf.get(), 0.125);
    EXPECT_TRUE(echo.kinds.empty());

    // A change of another attribute leaves the properties alone.
    FabKindRecorder width(property("stockWidth"));
    {
        Context context(&app, Context::Transacted);
        pipeline->getPipelineAttribute()->getModelUnits().assign(akSupport::Foot);
    }
    EXPECT_TRUE(width.kinds.empty());
    // The property took the model units when the tool was created. Assigning the attribute
    // directly does not reach it, so it still says 0 for inches after the change to feet.
    EXPECT_EQ(whole("modelUnits"), 0);
}

// Seeded edits of the connected properties and the stock units, with undo
// and redo among them: after each, every property shows its field, and an
// undo or redo adds no entry of its own.
TEST_F(FabToolTest, PropertiesFollowTheAttributesThroughUndoAndRedo) {
    // Comes before makeModel, so that not even the first run of the pipeline does any work, and
    // lasts until the end of the test.
    NoFabStages none;
    makeModel();
    invoke("Fab");
    ASSERT_NE(tool(), nullptr);
    const char* const doubles[] = {"minArea",    "kerf",        "sliceOffset",
                                   "stockWidth", "stockHeight", "partDiameter"};
    // In the order of the names above: index i must mean the same quantity in both arrays, and
    // likewise for the flags below.
    akDMD::Value<double>* const doubleFields[] = {&params->minArea,     &params->kerf,
                                                  &params->sliceOffset, &params->stockWidth,
                                                  &params->stockHeight, &params->partDiameter};
    const char* const bools[] = {"splitLargeParts", "checkThinness", "outline"};
    akDMD::Value<bool>* const boolFields[] = {&params->splitLargeParts, &params->checkThinness,
                                              &params->outline};
    akDMD::FabPipeline* attribute = pipeline->getPipelineAttribute();

    // What the model stores, taken from the fields and not from the properties. The properties are
    // compared with it separately.
    struct State {
        std::vector<double> numbers;
        std::vector<bool> flags;
        int stockUnit;
    };
    const auto snapshot = [&] {
        State s;
        for (auto* f : doubleFields) s.numbers.push_back(f->get());
        for (auto* f : boolFields) s.flags.push_back(f->get());
        s.stockUnit = attribute->getStockUnits().get();
        return s;
    };
    const auto check = [&](const State& expected) {
        const State now = snapshot();
        // No tolerance for the stored numbers: undo and redo must bring back the very same values.
        EXPECT_EQ(now.numbers, expected.numbers);
        EXPECT_EQ(now.flags, expected.flags);
        EXPECT_EQ(now.stockUnit, expected.stockUnit);
        for (int i = 0; i < 6; ++i) {
            const std::string name = doubles[i];
            double factor = 1;
            if (name == "kerf") factor = pipeline->unitsPerInch();
            // True for names that begin with "stock". The kerf and the stock sizes are shown in
            // their units; minArea, sliceOffset and partDiameter keep the factor 1 and appear as
            // stored.
            if (name.rfind("stock", 0) == 0) factor = pipeline->stockUnitsPerInch();
            EXPECT_NEAR(number(doubles[i]), doubleFields[i]->get() * factor,
                        1e-9 * std::max(1.0, std::fabs(doubleFields[i]->get() * factor)))
                << name;
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(akSupport::get<bool>(property(bools[i])), boolFields[i]->get());
        EXPECT_EQ(whole("stockUnits"), akUI::fabUnitProperty(attribute->getStockUnits().get()));
    };

    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so the same
    // edits come in each run and a failing edit number can be found again.
    std::mt19937 random(131);
    // A model of the undo history: the recorded states in order, with at as the current one. Undo
    // moves at back, redo moves it forward, and states[at] is what the document must hold.
    std::vector<State> states{snapshot()};
    size_t at = 0;
    int undos = 0, redos = 0;
    for (int edit = 0; edit < 200; ++edit) {
        SCOPED_TRACE(edit);
        const int choice = int(random() % 5);
        if (choice == 3 && at > 0 && undoManager()->canUndo()) {
            const int entries = undoManager()->entryCount();
            undo();
            --at;
            ++undos;
            EXPECT_EQ(undoManager()->entryCount(), entries);
            EXPECT_TRUE(undoManager()->canRedo());
        } else if (choice == 4 && at + 1 < states.size() && undoManager()->canRedo()) {
            const int entries = undoManager()->entryCount();
            redo();
            ++at;
            ++redos;
            EXPECT_EQ(undoManager()->entryCount(), entries);
        } else if (choice == 0 || choice >= 3) {
            const int i = int(random() % 6);
            // Adds between 0.5 and 10.49 to the shown value, so the write is a change each time
            // and makes an undo entry.
            write(doubles[i], number(doubles[i]) + 0.5 + double(random() % 1000) / 100);
            // A new edit ends the redo branch. With five states and at = 2, the list is cut to
            // three, the new state becomes the fourth, and at moves to 3.
            states.resize(at + 1);
            states.push_back(snapshot());
            ++at;
        } else if (choice == 1) {
            const int i = int(random() % 3);
            write(bools[i], !akSupport::get<bool>(property(bools[i])));
            states.resize(at + 1);
            states.push_back(snapshot());
            ++at;
        } else {
            const int current = whole("stockUnits");
            // Steps 1 to 3 places round the four units and so never lands on the current one: from
            // 2 it gives 3, 0 or 1. Writing the same unit would add no undo entry, and the
            // recorded states would run out of step with the journal.
            write("stockUnits", int((current + 1 + random() % 3) % 4));
            states.resize(at + 1);
            states.push_back(snapshot());
            ++at;
        }
        check(states[at]);
        // Stops at the first bad edit, since the later states build on it and would repeat the
        // failure.
        if (HasFailure()) break;
    }
    // Guards the test itself: it fails if the random choices hardly ever reached the undo and redo
    // branches.
    EXPECT_GT(undos, 20);
    EXPECT_GT(redos, 5);
}

// With the assembly shown on a model cut in three parts, the host's time
// writes move the assembly's step.
TEST_F(FabToolTest, AssemblyStepsFollowTheTimeWrittenAtStageEight) {
    makeModel();
    invoke("Fab");
    write("sliceMode", 1);
    EXPECT_EQ(int(params->getMode()), 1);
    EXPECT_EQ(whole("stage"), 4);
    // Stacked plates one inch thick: three of them in the three inches.
    write("stockDepth", 1.0);
    write("stage", 8);
    EXPECT_TRUE(assemblyDrawn());
    akDMD::FabAssembly* assembly = pipeline->getAssembly();
    ASSERT_NE(assembly, nullptr);
    // The model is 3 inches high and the plates 1 inch thick, so 3 / 1 = 3 parts. The steps below
    // need that number.
    ASSERT_EQ(assembly->numParts(), 3);
    const double first = assembly->getStep();
    EXPECT_EQ(bounded("assemblyTimeParam").value(), first);
    // The range runs from 1 to 3, one step for each part, and the value goes to the middle one.
    write("assemblyTimeParam", BoundedDouble(2, 1, 3));
    EXPECT_EQ(assembly->getStep(), 2.0);
    EXPECT_EQ(tool()->getAssemblyStepper()->getPartIndex(), 2);
    // The assembly keeps its step out of the journal: undo leaves the
    // place the user scrubbed to, and the time still shows it.
    undo();
    EXPECT_EQ(assembly->getStep(), 2.0);
    EXPECT_EQ(bounded("assemblyTimeParam").value(), 2.0);
    // The assembly did not start at step 2, so the equality checks above show that the write moved
    // it.
    EXPECT_NE(first, 2.0);
    // The stepper's commands are the tool's functions.
    akUI::FunctionTable* functions = document->getTools()->getCurrentToolFunctions();
    ASSERT_NE(functions, nullptr);
    for (const char* name :
         {"sliceTypeChanged", "setUniformDepths", "assemblyNextStep", "assemblyPrevStep", "assemblyLastStep"})
        EXPECT_TRUE(functions->find(name).isValid()) << name;
}

// A new slicing mode switches slicing and the display stage; the crossing
// modes refill the second depth list with "numDepths2" entries.
TEST_F(FabToolTest, TheSlicingModeSwitchesSlicingAndTheStage) {
    makeModel();
    invoke("Fab");
    // The order makes each mode differ from the one before, so a write is a change each time. Mode
    // 0 turns slicing off and shows the mesh at stage 2; the others turn it on and show the slices
    // at stage 4.
    const struct {
        int mode;
        bool slicing;
        int stage;
        bool mesh;
    } cases[] = {{0, false, 2, true}, {4, true, 4, false}, {1, true, 4, false}, {2, true, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        write("numDepths2", 5);
        const auto list = [](const vn::vector<double>& v) { return std::vector<double>(v.begin(), v.end()); };
        // Taken after "numDepths2" is written and before the mode is, so a difference found later
        // was caused by the mode.
        const std::vector<double> before = list(params->depths2.get());
        write("sliceMode", c.mode);
        EXPECT_EQ(int(params->getMode()), c.mode);
        EXPECT_EQ((pipeline->getEnabledStages() & akDMA::FabPipeline::Slice) != 0, c.slicing);
        EXPECT_EQ(whole("stage"), c.stage);
        EXPECT_EQ(meshShown(), c.mesh);
        EXPECT_EQ(slicesShown(), !c.mesh);
        // Modes 4 and 2 refill the second list, which then has the 5 entries asked for. Modes 0
        // and 1 must leave the list exactly as it was.
        if (c.mode == 4 || c.mode == 2) {
            EXPECT_EQ(params->depths2.get().size(), 5u);
        } else {
            EXPECT_EQ(list(params->depths2.get()), before);
        }
        // Holds whether or not the list was refilled: the property has to show the stored list in
        // both cases.
        EXPECT_EQ(list(akSupport::get<vn::vector<double>>(property("depths2"))), list(params->depths2.get()));
    }
}
