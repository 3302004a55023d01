/*
 * Gives the fabrication tool its preset editing, its assembly and error queries, and uniform
 * depths taken from the selection. The tool works with its own loaded presets, so each edit
 * changes the stored list first, then reloads it and brings the stock preset into line.
 */
#include "Application/DMG/akDMGSelectionSet.h"
#include "Application/Fab/akUIFabPresets.h"
#include "Application/Fab/akUIFabTool.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "Support/akCallInfo.h"

namespace akUI {

void FabTool::setUniformDepthsFromSelection() {
    akDMG::SelectionSet* selection = akSupport::CallInfo::current().get<akDMG::SelectionSet>();
    if (!selection || selection->isEmpty()) return;
    // Only the first selected item decides, however many there are. Its slice family picks the
    // argument: 1 for the first family, 2 for any other key or when there are no slices.
    const akDMD::SubObject key = selection->getItems().begin()->subObject;
    akDMD::FabSlices* slices = mPipeline->getSlices();
    setUniformDepths(slices && slices->isFirstFamily(key) ? 1 : 2);
}

vn::vector<FabPreset> FabTool::getMfgPresets() { return loadPresets(); }

void FabTool::addMfgPreset(const FabPreset& preset) {
    addStoredMfgPreset(preset);
    reloadPresets();
    syncStockPreset();
}

// The stored list refuses a built-in preset or an index outside it; the reload then follows all
// the same.
void FabTool::deleteMfgPreset(int index) {
    deleteStoredMfgPreset(index);
    reloadPresets();
    syncStockPreset();
}

void FabTool::modifyMfgPreset(int index, const FabPreset& preset) {
    modifyStoredMfgPreset(index, preset);
    reloadPresets();
    syncStockPreset();
}

vn::Reference<akPLST::Item> FabTool::getAssemblyInfo() {
    vn::Reference<akPLST::Dictionary> info(new akPLST::Dictionary);
    // An assembly without steps is treated like none. The same four keys are still set, with an
    // empty name and zeros.
    const bool parts = mAssembly && mAssembly->getNumSteps() >= 1;
    vn::Reference<akPLST::Item> name;
    akPLST::convert(name, parts ? mAssembly->getPartName() : vnString::IString());
    info->set("partName", name);
    info->set("partIndex", new akPLST::Double(parts ? mAssembly->getPartIndex() : 0));
    info->set("numSteps", new akPLST::Double(parts ? mAssembly->getNumSteps() : 0));
    info->set("step", new akPLST::Double(parts ? mAssembly->getStep() : 0));
    return info;
}

bool FabTool::pipelineHasErrors() {
    if (!mPipeline) return false;
    akDMD::FabPipeline* attribute = mPipeline->getPipelineAttribute();
    // The pipeline's own errors are asked first, which saves walking the slices; the walk stops at
    // the first part with an error.
    if (attribute && attribute->numErrors() > 0) return true;
    akDMD::FabSlices* slices = mPipeline->getSlices();
    if (!slices) return false;
    for (int i = 0; i < slices->numSlices(); ++i) {
        const boost::shared_ptr<corvel::slice_t> slice = slices->getSlice(i);
        if (!slice) continue;
        for (const auto& part : slice->parts)
            if (part && !part->errors.empty()) return true;
    }
    return false;
}

}  // namespace akUI
