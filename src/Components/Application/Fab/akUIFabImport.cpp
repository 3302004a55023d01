/*
 * Brings a model file into a fabrication pipeline, either in one call or as an operation split
 * between a worker thread and the main thread. Both ways share their steps: readMeshFile loads and
 * scales, prepareImportedMesh checks and repairs, placeImportedMesh fills the pipeline and applies
 * the settings, and queueImportTasks queues the tools. A project file skips the mesh steps and is
 * opened as an untitled document. The mesh has to be prepared before a new document is made, and
 * placed inside a document operation opened after that.
 */
#include "Application/Fab/akUIFabImport.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "Application/Fab/akUIFabCommands.h"
#include "Application/Fab/akUIFabImportAsync.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "Base/vnFilename.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMAModelVerdict.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomOBJ.h"
#include "Geom/vnGeomSTL.h"
#include "Geom/vnGeomTransform.h"
#include "Resources/akRESUniqueKeys.h"
#include "Support/akCallInfo.h"
#include "Support/akLimits.h"
#include "Support/akPropertyAccess.h"
#include "Support/akService.h"

namespace akUI {

namespace {

// The placed model's largest extent.
constexpr float kModelSize = 8.0f;

using akSupport::service;

std::string extensionOf(const vnString::CString& path) {
    const vnOS::Filename file{vnString::IString(path)};
    return file.getExtension().asCString();
}

// Compares the extension as it is written, without the folding of case that isOBJ does.
bool isProject(const vnString::CString& path) { return extensionOf(path) == "plyx"; }

bool isOBJ(const vnString::CString& path) {
    std::string extension = extensionOf(path);
    // The cast matters: std::tolower is undefined for a negative value, which a plain char above
    // 127 can be.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == "obj";
}

// Whether the current document has a pipeline; asked in a document
// operation of its own.
bool currentHasPipeline(Application* app) {
    // Tested first, so that no operation is opened without a document. The query's context ends on
    // return, before the caller replaces the document or opens its own operation.
    if (!app->getCurrentDocument()) return false;
    Context query(app, Context::Transacted);
    return fabPipelineExists();
}

void queueTool(Application* app, const char* name) {
    vn::Reference<akSupport::Task> task;
    BuiltinTask::createInvokeToolTask(task, vnString::CString(name));
    app->addTask(task);
}

}  // namespace

// Inside a document operation: the mesh goes into the document's pipeline,
// or new fabrication objects; the settings apply, the full repair runs when
// asked for, a new pipeline waits for a slicing mode, and the pipeline runs.
bool placeImportedMesh(vn::Reference<vnGeom::CompactMesh>& mesh, bool fullRepair) {
    akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    // Remembered now, because the pointer is set in both cases further down and no longer tells a
    // new pipeline from an old one.
    const bool created = pipeline == nullptr;
    if (pipeline) {
        // Auto run stays off in both branches until the last step, so that the pipeline runs with
        // the mesh, the settings and the slicing stage all in place.
        pipeline->setAutoRun(false);
        akDMA::setInputMesh(pipeline, mesh);
    } else {
        pipeline = akDMA::createFabObjects(mesh);
        if (!pipeline) return false;
        pipeline->setAutoRun(false);
    }
    applyFabSettings(pipeline);
    if (fullRepair) akDMA::repairInputMesh(pipeline);
    // Only a pipeline made here has its slicing turned off and its mode set to None; an existing
    // one keeps the mode it had.
    if (created) {
        pipeline->disableStages(akDMA::FabPipeline::Slice);
        if (akDMD::FabSliceParams* params = pipeline->getSliceParams()) {
            akDMD::TypedMod<akDMD::FabSliceParams> mod(params);
            params->setMode(akDMD::FabSliceParams::None);
            mod.commit();
        }
    }
    pipeline->setAutoRun(true);
    return true;
}

void queueImportTasks(Application* app, bool framing) {
    // "Fab" is queued ahead of "FrameScene". Both importers pass false for framing with a project
    // file, which then gets "Fab" alone.
    queueTool(app, "Fab");
    if (framing) queueTool(app, "FrameScene");
}

vn::Reference<vnGeom::CompactMesh> readMeshFile(const vnString::CString& path) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh());
    const vnOS::Filename file{vnString::IString(path)};
    // Whatever is not an OBJ by its extension goes to the STL reader, a file without an extension
    // included.
    const bool read = isOBJ(path) ? vnGeom::readOBJ(*mesh, file) : vnGeom::readSTL(*mesh, file);
    if (!read) return vn::Reference<vnGeom::CompactMesh>();
    // A mesh read without triangles may still hold sequences, so these are converted before the
    // count is tested again.
    if (mesh->getNumTriangles() == 0) vnGeom::meshTriangulateSequences(mesh.get());
    // Nothing to slice: refused like an unreadable file.
    if (mesh->getNumTriangles() == 0) return vn::Reference<vnGeom::CompactMesh>();
    // The unit box comes first, so that one factor fits a model of any size: 200 by 100 by 50
    // becomes 1 by 0.5 by 0.25, then 8 by 4 by 2.
    vnGeom::meshNormalizeToUnitBox(*mesh);
    vnGeom::meshTransform(*mesh, vnLinear::AffineMatrixf(kModelSize));
    return mesh;
}

bool prepareImportedMesh(vnGeom::CompactMesh* mesh) {
    bool repaired = false;
    std::string problem;
    // A null mesh gives false without reaching the check. Whether a repair took place and what the
    // problem was are dropped here, so callers learn only yes or no.
    return mesh && akDMA::prepareModelForCutting(*mesh, std::string(), repaired, problem);
}

akSupport::PropertyRef findFabSetting(const char* key) {
    const akSupport::PropertySet* settings = service<akSupport::PropertySet>();
    // Having no property set gives the same null as an absent key, so callers need only one test.
    if (!settings) return akSupport::PropertyRef();
    vnString::CString name("ak.tools.Fab.");
    name += key;
    return settings->find(name);
}

namespace {

// Whether the setting key holds a value outside the core's limit for it;
// such a setting is told on standard error and not used.
bool refusedSetting(const char* key, double value) {
    const akSupport::Limit* limit = akSupport::limitOf(key);
    // A key without a limit is accepted with whatever value it holds.
    if (!limit) return false;
    const akSupport::Refusal refused = akSupport::checkLimit(
        std::string("the setting ak.tools.Fab.") + key + " (UI/Properties.lua)", *limit, value);
    if (refused.empty()) return false;
    std::fprintf(stderr, "%s; the setting is not used\n", refused.text().c_str());
    return true;
}

}  // namespace

void applyFabSettings(akDMA::FabPipeline* pipeline) {
    if (!pipeline) return;
    (void)findFabSetting("units");
    akDMD::FabSliceParams* params = pipeline->getSliceParams();
    if (params) {
        const std::pair<const char*, akDMD::Value<double>*> lengths[] = {
            {"kerf", &params->kerf},
            {"stockWidth", &params->stockWidth},
            {"stockHeight", &params->stockHeight},
            {"stockDepth", &params->stockDepth},
        };
        // Inches on both sides; assign records nothing for an equal value.
        for (const auto& [key, field] : lengths)
            if (const akSupport::PropertyRef setting = findFabSetting(key)) {
                const double inches = akSupport::get<double>(setting);
                if (!refusedSetting(key, inches)) field->assign(inches);
            }
    }
    // Stands outside the test for slice parameters because the count is handed to the pipeline
    // itself, so it applies even when there are none.
    if (const akSupport::PropertyRef slices = findFabSetting("numSlices")) {
        const double count = akSupport::get<double>(slices);
        // The limit is checked on the double, before the cast. The cast drops a fraction, so an
        // accepted 12.7 would ask for 12 slices.
        if (!refusedSetting("numSlices", count)) akDMA::distributeSlicesProportionally(pipeline, int(count));
    }
    (void)akDMA::setAssemblyMaterial(0);
}

bool fabImportFormByName(const vnString::CString& path, bool newDocument) {
    Application* app = service<Application>();
    if (!app) return false;
    CallInfoGuard guard(app);
    guard.enter();
    // With newDocument set, the query is skipped. Without it, a current document that has no
    // pipeline still leads to a new document.
    const bool makeNew = newDocument || !currentHasPipeline(app);
    const bool project = isProject(path);
    if (project) {
        if (makeNew && !app->openUntitledDocument(vnString::IString(path))) return false;
    } else {
        // Read and checked before any document goes: a file that fails costs
        // the user nothing.
        vn::Reference<vnGeom::CompactMesh> mesh = readMeshFile(path);
        if (!mesh || !prepareImportedMesh(mesh.get())) return false;
        if (makeNew && !app->newDocument()) return false;
        // Opened after newDocument, so that the operation belongs to the document that receives
        // the mesh. It ends with this block, before the tools are queued.
        Context context(app, Context::Transacted);
        if (!placeImportedMesh(mesh, false)) return false;
    }
    queueImportTasks(app, !project);
    return true;
}

vnString::CString fabImportFormByNameAsync(const vnString::CString& path, bool newDocument) {
    Application* app = service<Application>();
    if (!app || !app->getTemporaryKeys()) return vnString::CString();
    // Settled when the import starts and carried by the operation; finish does not ask again.
    const bool makeNew = newDocument || !fabPipelineExists();
    // A project opens when the operation finishes; only a mesh is read now.
    vn::Reference<vnGeom::CompactMesh> mesh;
    if (!isProject(path)) {
        mesh = readMeshFile(path);
        if (!mesh) return vnString::CString();
    }
    const vn::Reference<AsyncOperation> operation(new ImportFormAsync(app, path, mesh, makeNew));
    using OperationKey = vnKRCache::Key<akRES::UniqueKeyData<AsyncOperation>>;
    const OperationKey key = OperationKey::create(operation);
    return app->getTemporaryKeys()->create(TemporaryKeys::Key(key));
}

void fabReportImportError() {
    Application* app = service<Application>();
    Factory* factory = service<Factory>();
    if (!app || !factory) return;
    CallInfoGuard guard(app);
    guard.enter();
    Context context(app, Context::ApplicationLevel);
    const vn::Reference<ConfirmDialog> dialog = factory->createConfirmDialog();
    // Without a dialog from the host the failure goes unreported here.
    if (!dialog) return;
    dialog->setTitle(vnString::IString("Import Failed"));
    dialog->setMessage(vnString::IString("Mesh could not be imported."));
    dialog->run();
}

void fabSetParentAssetID(const vnString::CString& identifier) {
    const akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    akDMD::FabPipeline* attribute = pipeline ? pipeline->getPipelineAttribute() : nullptr;
    // Covers both a missing pipeline and a pipeline without its attribute, before any modification
    // is opened.
    if (!attribute) return;
    akDMD::TypedMod<akDMD::FabPipeline> mod(attribute);
    attribute->setParentAssetId(identifier);
    mod.commit();
}

vnString::CString fabGetParentAssetID() {
    const akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    const akDMD::FabPipeline* attribute = pipeline ? pipeline->getPipelineAttribute() : nullptr;
    return attribute ? attribute->getParentAssetId() : vnString::CString();
}

// ImportFormAsync ---------------------------------------------------------------

ImportFormAsync::ImportFormAsync(Application* app, const vnString::CString& path,
                                 const vn::Reference<vnGeom::CompactMesh>& mesh, bool newDocument)
    : mApplication(app), mPath(path), mMesh(mesh), mNewDocument(newDocument) {}

// Defined here because the header only declares CompactMesh, and releasing the reference to it
// belongs where the type is complete.
ImportFormAsync::~ImportFormAsync() = default;

void ImportFormAsync::run() {
    mWorkThread = std::this_thread::get_id();
    // Works on the path and the mesh and leaves mApplication alone, since documents are handled in
    // finish. A project has nothing to check yet and counts as a success; a null mesh fails.
    mSuccess = isProject(mPath) || prepareImportedMesh(mMesh.get());
}

vn::Reference<akPLST::Item> ImportFormAsync::finish() {
    // After a failed run no document is opened or replaced. From here each step overwrites
    // mSuccess, so a refused new document prevents the placement, and a failed placement prevents
    // the queueing.
    if (mSuccess && mApplication) {
        CallInfoGuard guard(mApplication);
        guard.enter();
        const bool project = isProject(mPath);
        if (project) {
            if (mNewDocument) mSuccess = mApplication->openUntitledDocument(vnString::IString(mPath));
        } else {
            if (mNewDocument) mSuccess = mApplication->newDocument();
            if (mSuccess) {
                Context context(mApplication, Context::Transacted);
                mSuccess = placeImportedMesh(mMesh, false);
            }
        }
        if (mSuccess) queueImportTasks(mApplication, !project);
    }
    // Failure also gives an item, a false Bool, not a null reference.
    return vn::Reference<akPLST::Item>(new akPLST::Bool(mSuccess));
}

}  // namespace akUI
