/*
 * Publishes the fabrication commands to the application. The unit's connect function subscribes
 * two handlers to the message bus: one adds the frame-scene action to the tool set, the other
 * fills the function table with named functions and their operation types. Both handlers do
 * nothing when their message carries no target. The small functions at the end adapt pipeline,
 * material and camera calls to the signatures registered here.
 */
#include "Application/Fab/akUIFabCommands.h"

#include "Application/Fab/akUIFabForms.h"
#include "Application/Fab/akUIFabImport.h"
#include "Application/UI/akUICameraManipulator.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUIToolSet.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMaterialPresets.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"

namespace akUI {

namespace {

// The return and argument types are deduced from the function pointer, so a command's signature is
// stated only in its declaration. An overloaded function would need a cast to choose one.
template <class R, class... A>
void add(FunctionTable& table, const char* name, R (*function)(A...), Context::OperationType type) {
    table.add(Function(akDYD::makeFunction(vnString::CString(name), function), type));
}

void connect(akSupport::Broadcaster& bus) {
    vnRTB::connectGlobal(bus.getSignal<InitializeToolsMsg>(0),
                         new vnRTB::FunctionArgGlobal<InitializeToolsMsg&>(&registerFabActions));
    vnRTB::connectGlobal(bus.getSignal<InitializeFunctionsMsg>(0),
                         new vnRTB::FunctionArgGlobal<InitializeFunctionsMsg&>(&registerFabFunctions));
}

// A local static is built on the first call, so the unit does not depend on the initialisation
// order of other source files.
RegistrationUnit& fabCommandUnit() {
    static RegistrationUnit unit(&connect);
    return unit;
}

}  // namespace

void initFabCommands() { fabCommandUnit().run(); }

void registerFabActions(InitializeToolsMsg& message) {
    if (ToolSet* tools = message.getTools())
        tools->registerAction(vnString::CString("FrameScene"), &frameScene);
}

void registerFabFunctions(InitializeFunctionsMsg& message) {
    FunctionTable* table = message.getRegistry();
    if (!table) return;
    // The operation type is stored with each function, so it has to match what the function does
    // to the document: changing a command's behaviour may mean changing its type below.
    const Context::OperationType txn = Context::Transacted, query = Context::Untransacted,
                                 application = Context::ApplicationLevel;
    add(*table, "fabGetFormNames", &fabGetFormNames, query);
    add(*table, "fabGetNumForms", &fabGetNumForms, query);
    add(*table, "fabGetFormNameByIndex", &fabGetFormNameByIndex, query);
    add(*table, "fabGetFormFilename", &fabGetFormFilename, query);
    add(*table, "fabGetFormFilenameByIndex", &fabGetFormFilenameByIndex, query);
    add(*table, "fabGetFormOpenFilename", &fabGetFormOpenFilename, application);
    add(*table, "fabReportImportError", &fabReportImportError, application);
    add(*table, "fabImportFormByName", &fabImportFormByName, application);
    add(*table, "fabImportFormByNameAsync", &fabImportFormByNameAsync, query);
    add(*table, "fabPipelineExists", &fabPipelineExists, query);
    add(*table, "fabPipelineSlicingEnabled", &fabPipelineSlicingEnabled, query);
    add(*table, "fabGetMaterialNames", &fabGetMaterialNames, txn);
    add(*table, "fabSetMaterialByIndex", &fabSetMaterialByIndex, txn);
    add(*table, "fabSetParentAssetID", &fabSetParentAssetID, txn);
    add(*table, "fabGetParentAssetID", &fabGetParentAssetID, query);
}

// The argument is there for the action's signature and is ignored.
void frameScene(const vnString::CString&) { writeDocumentView(frameSceneView()); }

bool fabPipelineExists() { return akDMA::findPipeline() != nullptr; }

bool fabPipelineSlicingEnabled() {
    const akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    // Tests the slice bit alone, so other enabled stages do not matter; without a pipeline the
    // answer is false.
    return pipeline && (pipeline->getEnabledStages() & akDMA::FabPipeline::Slice) != 0;
}

vn::vector<vnString::CString> fabGetMaterialNames() { return akDMA::getMaterialNames(); }

// The result is dropped on purpose: the command returns nothing, so its caller is not told the
// outcome.
void fabSetMaterialByIndex(int index) { (void)akDMA::setAssemblyMaterial(index); }

}  // namespace akUI
