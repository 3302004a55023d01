#pragma once

// The form import: brings a mesh file (STL, or Wavefront OBJ by its
// extension) or a project file ("plyx") into a new or the current
// document, sets the fabrication pipeline up from the application's
// "ak.tools.Fab." settings and queues the tool "Fab" and the framing of the
// scene. The model is read and checked before any document is replaced: a
// failed import leaves the current document current and unchanged. The
// asynchronous form tests and repairs the mesh on a thread of its own and
// places it on the main thread when the host finishes the operation. Also
// the failure message and the model's parent asset identifier.

#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Support/akProperty.h"

namespace akDMA {
class FabPipeline;
}
namespace vnGeom {
class CompactMesh;
}

namespace akUI {

// The model of the file, centred on the origin with its largest extent 8;
// null when the file cannot be read or holds no triangles.
vn::Reference<vnGeom::CompactMesh> readMeshFile(const vnString::CString& path);
// Judges the mesh as plans judges a model: closed up to rounding is welded
// closed, a sound surface is kept as it is, any other is repaired in place.
// False when the repair refuses it.
bool prepareImportedMesh(vnGeom::CompactMesh* mesh);
// The application setting "ak.tools.Fab." + key; null when absent.
akSupport::PropertyRef findFabSetting(const char* key);
// Kerf and stock sizes from the settings where they differ, the slice count
// spread over the model, the assembly in material preset 0. A missing
// setting leaves its value alone.
void applyFabSettings(akDMA::FabPipeline* pipeline);

// True when the model was placed (or the project opened) and the tool
// queued. With newDocument false, the model goes into the current
// document's pipeline when it has one.
bool fabImportFormByName(const vnString::CString& path, bool newDocument);
// The temporary-object key of the started import, for the host to run; empty
// when the mesh file cannot be read. A project file is not read here: it
// opens when the operation finishes.
vnString::CString fabImportFormByNameAsync(const vnString::CString& path, bool newDocument);
// "Import Failed": "Mesh could not be imported." in the host's confirm dialog.
void fabReportImportError();
// Kept with the current pipeline, saved and undone with it; nothing without
// a pipeline.
void fabSetParentAssetID(const vnString::CString& identifier);
vnString::CString fabGetParentAssetID();

}  // namespace akUI
