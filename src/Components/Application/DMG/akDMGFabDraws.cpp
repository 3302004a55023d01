/*
 * Connects the fabrication draws to the message bus and keeps their colours. Start-up hooks two
 * handlers, one registering a factory per object class and the other loading the resource library.
 * The draws call readFabColors as they are made, which refreshes the shared table from the file.
 */
#include "Application/DMG/akDMGFabDraws.h"

#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGFabAssemblyDraw.h"
#include "Application/DMG/akDMGFabSlicesDraw.h"
#include "Base/vnFilename.h"
#include "Base/vnTypeInfo.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Resources/PropertyList/akPLST.h"
#include "Resources/akPLSTLua.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace akDMG {

namespace {

// Indexed by FabColorTable::Entry, so the order must match the enum; a swapped pair would load
// colours into each other's entries without an error. A key left out at the end would be a null
// pointer.
const char* const kSliceKeys[FabColorTable::SliceColorCount] = {
    "sliceCapColor",
    "sliceSideColor",
    "errorCapColor",
    "errorSideColor",
    "componentCapColor",
    "componentSideColor",
    "primaryLineColor",
    "primaryCandidateHighlight",
    "primarySelectionHighlight",
    "primaryBothHighlight",
    "secondaryLineColor",
    "secondaryCandidateHighlight",
    "secondarySelectionHighlight",
    "secondaryBothHighlight",
};

// Keeps the colour when the entry is missing or no array of four numbers.
void readColor(const akPLST::Dictionary& colors, const char* key, vnUtil::Color& color) {
    akPLST::convert(color, colors.get(vnString::CString(key)));
}

}  // namespace

// An index outside the slice entries, SliceColorCount included, gives an empty string and not a
// null pointer.
const char* FabColorTable::key(int entry) {
    return entry >= 0 && entry < SliceColorCount ? kSliceKeys[entry] : "";
}

// The table is built on the first call and handed out by reference, so a colour read for one draw
// is seen by whoever reads the table later.
FabColorTable& fabColorTable() {
    static FabColorTable table = [] {
        FabColorTable t;
        for (vnUtil::Color& c : t.slice) c = vnUtil::Color{0, 0, 0, 1};
        t.prepMesh = vnUtil::Color{0, 0, 0, 1};
        return t;
    }();
    return table;
}

// The file is read again on every call, so a draw made later picks up an edited file. With no
// loader, or a root that is no dictionary, the table stays as it was.
void readFabColors(FabColors which) {
    akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>();
    if (!loader) return;
    vn::Reference<akPLST::Item> root;
    akPLST::readLuaFile(root, vnOS::Filename::join(loader->getDMGFolder(), vnString::IString("Fab.lua")));
    vn::Reference<akPLST::Dictionary> colors = akPLST::asDictionary(root);
    if (!colors) return;
    FabColorTable& table = fabColorTable();
    // Reads the one prepared-mesh key and leaves the slice colours untouched; the other choice
    // does the reverse.
    if (which == FabColors::PrepMesh) {
        readColor(*colors, FabColorTable::prepMeshKey(), table.prepMesh);
        return;
    }
    for (int i = 0; i < FabColorTable::SliceColorCount; ++i)
        readColor(*colors, kSliceKeys[i], table.slice[i]);
}

void initModule() { initializeFabDraws(); }

void initializeFabDraws() {
    // Static because it has to last between calls: needsConnection takes it to tell whether this
    // bus still needs the handlers, and connecting twice would run them twice per message.
    static bool sRehook = true;
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    if (!bus || !bus->needsConnection(sRehook)) return;
    vnRTB::connectGlobal(bus->getSignal<RegisterObjectDrawMsg>(0),
                         new vnRTB::FunctionArgGlobal<RegisterObjectDrawMsg&>(&onRegisterFabObjectDraws));
    vnRTB::connectGlobal(bus->getSignal<akRES::ReadResourceFilesMsg>(0),
                         new vnRTB::FunctionArgGlobal<akRES::ReadResourceFilesMsg&>(&onReadFabResourceFiles));
}

void onRegisterFabObjectDraws(RegisterObjectDrawMsg& message) {
    DocumentDraw* documentDraw = message.getDocumentDraw();
    if (!documentDraw) return;
    // Factories are registered by object class; the assembly draw is not among them, so a
    // slice-set object starts with the slices draw.
    documentDraw->registerObjectDraw(vn::TypeInfo::of<akDMD::FabSlicesClass>(), &createFabSlicesDraw);
    documentDraw->registerObjectDraw(vn::TypeInfo::of<akDMD::FabPrepMeshClass>(), &createFabPrepMeshDraw);
}

void onReadFabResourceFiles(akRES::ReadResourceFilesMsg& message) {
    akRES::Loader* loader = message.getLoader();
    if (!loader) return;
    loader->loadResourceFile(akRES::makeFilename(loader->getDMGFolder(), vnString::IString("FabDMG.lua")));
}

// The class alone does not decide: the attribute is looked up too, and without it no draw is made.
ObjectDraw* createFabSlicesDraw(DocumentDraw* documentDraw, akDMD::Object* object) {
    return object->findAttribute<akDMD::FabSlices>() ? new FabSlicesDraw(documentDraw, object) : nullptr;
}

ObjectDraw* createFabPrepMeshDraw(DocumentDraw* documentDraw, akDMD::Object* object) {
    return object->findAttribute<akDMD::Mesh>() ? new FabPrepMeshDraw(documentDraw, object) : nullptr;
}

}  // namespace akDMG
