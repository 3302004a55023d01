/*
 * Moves documents between files and the running application, finding the factory, data-model
 * document and graphics pipeline it needs in the call information in force. Reading and inserting
 * can share one file chooser, and each step runs only if the one before it succeeded. Writing goes
 * the other way: the view is drawn into a thumbnail, the thumbnail goes into a header, and only
 * then is the file written. Most failures come back as false or null, but an exception thrown
 * while drawing passes through to the caller.
 */
#include "Application/UI/akUIDocumentFile.h"

#include <cstdlib>

#include "Application/UI/akUICameraAnimation.h"
#include "Application/UI/akUICameraManipulator.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIScreenPhotographer.h"
#include "Base/vnFilename.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "PacketFile/akPFHeader.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akTask.h"
#include "Support/akTxnManager.h"

namespace akUI {

namespace {

// The channel the look-at task traces on.
constexpr int kTaskChannel = 14;

// How long the camera takes to glide to the framing view.
constexpr double kLookAtSeconds = 0.5;

// Frames the scene once the inserted objects are drawn: a glide from the
// current view, which deletes itself at its end.
void beginLookAt(akSupport::SignalTask& task) {
    akSupport::DebugScope scope("beginLookAt", kTaskChannel);
    scope.print("task look-at %p\n", static_cast<void*>(&task));
    // The framing view is worked out when the task runs, not when it is queued, so it can take in
    // the objects just inserted.
    CameraTransition::create(frameSceneView(), kLookAtSeconds);
}

}  // namespace

// Without a factory or a dialog, path keeps its old value; once the dialog has run, path is
// overwritten even on a cancel, so callers must go by the result.
bool chooseDocumentFile(vnString::IString& path) {
    Factory* factory = akSupport::CallInfo::current().get<Factory>();
    vn::Reference<FileDialog> dialog = factory ? factory->createFileDialog() : nullptr;
    if (!dialog) return false;
    dialog->setSaveMode(false);
    // Only the text shown is upper-cased: an extension "abc" would read "ABC files" while the
    // filter still admits "abc".
    vnString::CString upper(akPF::documentExtension());
    upper.toUpper();
    FileDialog::Filter filter;
    vnString::CString description;
    description.format("%s files", upper.c_str());
    filter.description = vnString::IString(description);
    filter.extensions.push_back(vnString::IString(akPF::documentExtension()));
    dialog->setFilter(filter);
    vnOS::Filename chosen;
    const bool answered = dialog->run(chosen);
    path = chosen.path;
    return answered;
}

bool readDocumentFile(akTXN::Manager*& manager, akDMD::Document*& document, vnString::IString& path,
                      bool ask) {
    // Cleared before anything can fail, so a cancelled choice hands back nulls and not the
    // caller's old pointers.
    manager = nullptr;
    document = nullptr;
    if (ask && !chooseDocumentFile(path)) return false;
    akPF::Header header;
    if (!akDMD::readNewDocument(&manager, &document, header, path)) return false;
    if (akDMA::pipelinesWhole(*document)) return true;
    // Damaged: the stages and the tools would follow the links it lacks.
    document->destroyDocument();
    // The manager outlives the document it served, and both pointers are nulled after the delete
    // so the caller cannot reach what is gone.
    manager->clear();
    delete manager;
    manager = nullptr;
    document = nullptr;
    return false;
}

bool writeDocumentFile(const vnString::IString& path, int width, int height) {
    akDMD::Document* document = akSupport::CallInfo::current().get<akDMD::Document>();
    // The header takes no larger thumbnail: refused before any drawing.
    const int most = akPF::Header::kMaxThumbnailSide;
    if (!document || width < 1 || height < 1 || width > most || height > most) return false;
    akPF::Header header;
    // Thumbnail and header are finished before writeDocument is called, so a failure here never
    // touches the file at path.
    if (!header.init(renderThumbnail(width, height))) return false;
    return akDMD::writeDocument(document, header, path);
}

bool writeDocumentFileIfNamed(const vnString::IString& path, int width, int height) {
    // Tested first, so a document without a name costs no offscreen drawing.
    if (path.isEmpty()) return false;
    return writeDocumentFile(path, width, height);
}

bool insertDocumentFile(akTXN::Manager* manager, Document& document, akDMD::Document* target) {
    vnString::IString path;
    if (!chooseDocumentFile(path)) return false;
    akPF::Header header;
    if (!akDMD::readObjectsInto(manager, target, header, path)) return false;
    vn::Reference<akSupport::SignalTask> task(new akSupport::SignalTask(1));
    vnRTB::connectGlobal(task->signal, new vnRTB::FunctionArgGlobal<akSupport::SignalTask&>(&beginLookAt));
    // With the queue idle addTask runs the task before returning, so the objects must be read and
    // the signal connected by now.
    document.addTask(vn::Reference<akSupport::Task>(task.get()));
    return true;
}

vn::Reference<vnImage::Image> renderThumbnail(int width, int height) {
    GraphicsPipeline* pipeline = akSupport::CallInfo::current().get<GraphicsPipeline>();
    if (!pipeline) return vn::Reference<vnImage::Image>();
    // A copy, not a reference: the scene's own options change below.
    const akGR::SceneOptions saved = pipeline->getSceneOptions();
    akGR::SceneOptions options = saved;
    options.setPass(akGR::Default3DScene::kBackground, false);
    if (!std::getenv("AK_THUMBNAIL_WANT_XRAY")) options.setPass(akGR::Default3DScene::kLayerOneItems, false);
    pipeline->setSceneOptions(options);
    ScreenPhotographer photographer(width, height, false, false);
    try {
        photographer.takePicture();
    } catch (...) {
        // The view shares this pipeline, so without the restore a failed picture would leave it
        // drawing with the background pass off.
        pipeline->setSceneOptions(saved);
        throw;
    }
    pipeline->setSceneOptions(saved);
    return photographer.getImage();
}

vn::Reference<vnImage::Image> readHeaderThumbnail(const vnString::IString& path) {
    akPF::Header header;
    if (!akDMD::readDocumentHeader(header, path)) return vn::Reference<vnImage::Image>();
    return header.thumbnail();
}

bool readHeaderThumbnailData(const vnString::IString& path, vn::vector<unsigned char>& data) {
    akPF::Header header;
    if (!akDMD::readDocumentHeader(header, path)) return false;
    // True says only that the header was read; whether data holds any bytes is for the caller to
    // check.
    data = header.thumbnailData();
    return true;
}

}  // namespace akUI
