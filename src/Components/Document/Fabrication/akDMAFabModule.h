#pragma once

// The fabrication model's connections to the rest of the system: module
// start-up and its hooks (class registration, the fabrication resource
// file, the resumption of a restored document's pipeline), the creation of
// the fabrication objects of an imported model, the search for a
// document's pipeline, the default materials of a new document, the
// assembly's preset choice and the view state handed to the host.

#include "Base/vnReference.h"
#include "Resources/PropertyList/akPLST.h"

namespace vnGeom {
class CompactMesh;
}
namespace akRES {
class ReadResourceFilesMsg;
}
namespace akPF {
class RegisterPacketsMsg;
}

namespace akDMD {

class Document;
class DocumentRestoredMsg;
class RegisterClassesMsg;

// The document model's start-up: hooks the core class registration, the
// core packet types, the fabrication class registration and the
// fabrication packet types, in that order (once per message bus each).
void initModule();
// Once per bus: registerFabPackets on RegisterPacketsMsg, order key 0.
void registerFabPacketsHook();
// Adds the eight fabrication packet types; reading and writing alike.
void registerFabPackets(akPF::RegisterPacketsMsg& message);
// Once per bus: registerFabClasses on RegisterClassesMsg and
// readFabResources on ReadResourceFilesMsg, both with order key 0.
void hookFabClassRegistration();
// Adds the pipeline, prepared-mesh and slice-set classes, in that order.
void registerFabClasses(RegisterClassesMsg& message);
// Has the loader read "FabDMD.lua" of its DMD folder.
void readFabResources(akRES::ReadResourceFilesMsg& message);

}  // namespace akDMD

namespace akDMA {

class ConversionAhead;
class FabPipeline;

// The fabrication module's start-up: the history's packet hook, the
// document model's start-up, the document-restored hook, the stages.
void initModule();
// Once per bus: onDocumentRestored on DocumentRestoredMsg, order key 0.
void hookDocumentRestored();
// Resumes the pipeline of a document just read: slicing off for mode 0,
// then the whole due chain with the slice positions of the file kept.
void onDocumentRestored(akDMD::DocumentRestoredMsg& message);
// Sends the geometry library's progress lines, warnings and failed-check
// reports to debug channel 0, which prints only when enabled, and silences
// the half-edge mesh library's refusals ("PolyMeshT::add_face: complex
// vertex") unless that channel is enabled when this is first called: a
// program speaks to its users in its own words. Later calls do nothing.
void routeLibraryMessages();
// The controller of the first pipeline attribute of the call context's
// document (made on first use), or null.
FabPipeline* findPipeline();
// True when every pipeline of the document links all its stages and tools
// rely on: its slice and preparation parameters, the prepared mesh with its
// half-edge form, the slice set with its layout and assembly, the slice set
// linking the pipeline's slice parameters. Every pipeline made has them, so
// one read without is damaged. The model may be missing: a door tells a
// project without one in its own words.
bool pipelinesWhole(const akDMD::Document& document);
// The input mesh, prepared-mesh, slice-set and pipeline objects of a model,
// added in that order to the call context's document; both meshes hidden,
// the half-edge form stored without a tree, auto-run off. The half-edge
// form and tree come from ahead when given (it must be of mesh, unchanged).
FabPipeline* createFabObjects(vn::Reference<vnGeom::CompactMesh>& mesh, ConversionAhead* ahead = nullptr);
// Shows the assembly in preset index (a committed change with mask 2).
// False, changing nothing, without a pipeline or for an index outside the
// presets.
bool setAssemblyMaterial(int index);
// A layered material and the current Blinn material "Default" for the call
// context's document.
void createDefaultMaterials();
// The view state of the call context's camera: version, camera (eye, view,
// up, fov) and world (up, front).
void writeViewState(vn::Reference<akPLST::Item>& out);

}  // namespace akDMA
