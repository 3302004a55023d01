#include "Application/UI/akUIApplicationFunctions.h"

#include <unistd.h>

#include <string>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIDocumentFile.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "Application/UI/akUIUndoManager.h"
#include "Base/vnOSReplaceFile.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Model/akDMDDocument.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/ioBufferedStream.h"
#include "Resources/PropertyList/akPLSTJSON.h"
#include "Resources/akRESImageKeys.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"

namespace akUI {

namespace {

constexpr std::int32_t kBlock = 4096;
// Larger pictures than the host shows anywhere would only exhaust memory.
constexpr int kMaxPictureSide = 8192;

using Type = Context::OperationType;

Application* application() { return akSupport::CallInfo::current().get<Application>(); }

Document* document() {
    Application* app = application();
    return app ? app->getCurrentDocument() : nullptr;
}

UndoManager* undoManager() { return akSupport::CallInfo::current().get<UndoManager>(); }

// Application-level work runs with the operation's call information set
// aside: the application's document operations install their own.
template <class F>
auto asApplication(F work) {
    Application* app = application();
    CallInfoGuard guard(app);
    guard.enter();
    return work(*app);
}

void queue(vn::Reference<akSupport::Task> task) {
    asApplication([&](Application& app) {
        app.addTask(task);
        return true;
    });
}

// The functions ----------------------------------------------------------------

// Discarding a modified document asks first: a refusal, or no answer,
// keeps it and answers false.
bool newDocument() {
    return asApplication([](Application& app) { return app.checkDocument() && app.newDocument(); });
}

bool newDocumentSkipConfirm() {
    return asApplication([](Application& app) { return app.newDocument(); });
}

bool openDocument() {
    return asApplication([](Application& app) { return app.openDocumentWithDialog(); });
}

bool openDocumentWithFilename(const vnString::IString& path) {
    // A copy: the argument's storage belongs to the caller.
    const vnString::IString file(path);
    return asApplication([&](Application& app) { return app.openDocument(file); });
}

bool checkDocument() {
    return asApplication([](Application& app) { return app.checkDocument(); });
}

bool saveDocument() {
    vn::Reference<akSupport::Task> task;
    BuiltinTask::createSaveTask(task, kSaveThumbnailSide, kSaveThumbnailSide);
    queue(task);
    return true;
}

bool saveDocumentAs() {
    // With no name the save-as writes nothing: the host names its files.
    vn::Reference<akSupport::Task> task;
    BuiltinTask::createSaveAsTask(task, vnString::CString(), kSaveThumbnailSide, kSaveThumbnailSide);
    queue(task);
    return true;
}

bool haveCurrentDocument() { return document() != nullptr; }

vnString::CString getCurrentTool() {
    Document* d = document();
    return d ? d->getCurrentToolName() : vnString::CString();
}

vnString::IString getCurrentDocumentFilename() {
    Document* d = document();
    return d ? d->getFilename() : vnString::IString();
}

void clearCurrentDocumentFilename() {
    if (Document* d = document()) d->clearFilename();
}

bool canCurrentDocumentUndo() {
    UndoManager* undo = undoManager();
    return undo && undo->canUndo();
}

bool canCurrentDocumentRedo() {
    UndoManager* undo = undoManager();
    return undo && undo->canRedo();
}

void undoCurrentDocument() {
    vn::Reference<akSupport::Task> task;
    BuiltinTask::createUndoTask(task);
    queue(task);
}

void redoCurrentDocument() {
    vn::Reference<akSupport::Task> task;
    BuiltinTask::createRedoTask(task);
    queue(task);
}

void eraseCurrentDocumentUndo() {
    if (UndoManager* undo = undoManager()) undo->eraseUndoStates();
}

vnString::CString getCurrentCameraAsJSON() {
    if (!document()) return vnString::CString();
    vn::Reference<akPLST::Item> state;
    akDMA::writeViewState(state);
    return akPLST::toJSON(vn::Reference<const akPLST::Item>(state));
}

// Hands the image to the host under a new identifier, for as long as the
// operation lasts: a locked unique entry of the resource cache.
vnString::CString handOver(const vn::Reference<vnImage::Image>& image) {
    const vnKRCache::Key<akRES::UniqueImageKeyData> key =
        vnKRCache::Key<akRES::UniqueImageKeyData>::create(image);
    key.lockResource();
    return application()->getTemporaryKeys()->create(TemporaryKeys::Key(key));
}

vnString::CString getDocumentFileThumbnail(const vnString::IString& path) {
    const vn::Reference<vnImage::Image> image = readHeaderThumbnail(path);
    return image ? handOver(image) : vnString::CString();
}

vnString::CString renderThumbnailFunction(int width, int height) {
    // Nothing to draw, or a size the picture cannot have: no identifier.
    if (!document() || width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return vnString::CString();
    const vn::Reference<vnImage::Image> image = renderThumbnail(width, height);
    return image ? handOver(image) : vnString::CString();
}

void compressFileFunction(const vnString::IString& from, const vnString::IString& to) {
    compressFile(from, to);
}

bool isValidPacketFileFunction(const vnString::IString& path) { return isValidPacketFile(path); }

void declareMemoryUsageToCache(int bytes) {
    // The resource lowers the cache's limit while it lives and lets the
    // cache shed what no longer fits; a count below 1 frees nothing.
    if (bytes <= 0) return;
    vn::Reference<akRES::ExternalResource> held(new akRES::ExternalResource(unsigned(bytes)));
}

bool hasCurrentDocumentBeenModified() {
    Document* d = document();
    return d && d->isModified();
}

// Registration -------------------------------------------------------------------

template <class R, class... A>
void add(FunctionTable& table, const char* name, R (*function)(A...), Type type) {
    table.add(Function(akDYD::makeFunction(vnString::CString(name), function), type));
}

void onInitializeFunctions(InitializeFunctionsMsg& message) {
    FunctionTable* table = message.getRegistry();
    if (!table) return;
    FunctionTable& t = *table;
    const Type app = Context::ApplicationLevel, query = Context::Untransacted;
    add(t, "newDocument", &newDocument, app);
    add(t, "newDocumentSkipConfirm", &newDocumentSkipConfirm, app);
    add(t, "openDocument", &openDocument, app);
    add(t, "openDocumentWithFilename", &openDocumentWithFilename, app);
    add(t, "checkDocument", &checkDocument, app);
    add(t, "saveDocument", &saveDocument, app);
    add(t, "saveDocumentAs", &saveDocumentAs, app);
    add(t, "haveCurrentDocument", &haveCurrentDocument, query);
    add(t, "getCurrentTool", &getCurrentTool, query);
    add(t, "getCurrentDocumentFilename", &getCurrentDocumentFilename, query);
    add(t, "clearCurrentDocumentFilename", &clearCurrentDocumentFilename, query);
    add(t, "canCurrentDocumentUndo", &canCurrentDocumentUndo, query);
    add(t, "canCurrentDocumentRedo", &canCurrentDocumentRedo, query);
    add(t, "undoCurrentDocument", &undoCurrentDocument, app);
    add(t, "redoCurrentDocument", &redoCurrentDocument, app);
    add(t, "eraseCurrentDocumentUndo", &eraseCurrentDocumentUndo, query);
    add(t, "getCurrentCameraAsJSON", &getCurrentCameraAsJSON, query);
    add(t, "getDocumentFileThumbnail", &getDocumentFileThumbnail, query);
    add(t, "renderThumbnail", &renderThumbnailFunction, query);
    add(t, "compressFile", &compressFileFunction, query);
    add(t, "isValidPacketFile", &isValidPacketFileFunction, query);
    add(t, "declareMemoryUsageToCache", &declareMemoryUsageToCache, query);
    add(t, "hasCurrentDocumentBeenModified", &hasCurrentDocumentBeenModified, query);
}

// Notifications -------------------------------------------------------------------

// The document's signals hand over the document, which names the
// application even where no call information is in force.
template <const char* Name>
void forward(Document* d) {
    if (d && d->getApplication()) notifyHost(*d->getApplication(), vnString::CString(Name));
}

constexpr char kToolChanged[] = "onToolChanged";
constexpr char kRenamed[] = "onDocumentRenamed";
constexpr char kStatusChanged[] = "onDocumentStatusChanged";
constexpr char kUndoStatusChanged[] = "onDocumentUndoStatusChanged";

void hook(vnRTB::SignalArg<Document*>& signal, void (*handler)(Document*)) {
    // No subscriber: the handler lives as long as the document's signal.
    vnRTB::connectGlobal(signal, new vnRTB::FunctionArgGlobal<Document*>(handler));
}

void onNewDocument(akDMD::NewDocumentMsg&) {
    Application* app = application();
    Document* d = app ? app->getCurrentDocument() : nullptr;
    if (!d) return;
    hook(d->toolChanged, &forward<kToolChanged>);
    hook(d->filenameChanged, &forward<kRenamed>);
    hook(d->statusChanged, &forward<kStatusChanged>);
    hook(d->undoStatusChanged, &forward<kUndoStatusChanged>);
    notifyHost(*app, vnString::CString("onNewDocument"));
}

void connect(akSupport::Broadcaster& bus) {
    vnRTB::connectGlobal(bus.getSignal<InitializeFunctionsMsg>(0),
                         new vnRTB::FunctionArgGlobal<InitializeFunctionsMsg&>(&onInitializeFunctions));
    vnRTB::connectGlobal(bus.getSignal<akDMD::NewDocumentMsg>(0),
                         new vnRTB::FunctionArgGlobal<akDMD::NewDocumentMsg&>(&onNewDocument));
}

// The rest of a document file after its header, through the layers the
// header announces.
bool openLayers(ioBufferedStreamInput& in, const vnString::IString& path, akPF::Header& header) {
    in.open(path);
    if (!in.isOpen() || in.status() != ioStreamGood || !header.read(in)) return false;
    if (header.isChecksummed()) in.enableChecksum(true);
    if (header.isCompressed()) in.enableCompression(true);
    return in.status() == ioStreamGood;
}

bool endedWell(const ioBufferedStreamInput& in) {
    return in.status() == ioStreamEndOfFile || in.status() == ioStreamEndOfCompressed;
}

}  // namespace

RegistrationUnit& applicationFunctionUnit() {
    static RegistrationUnit unit(&connect);
    return unit;
}

void notifyHost(Application& application, const vnString::CString& name) {
    // The host registers its hooks in the application's table; a tool's
    // table is not searched, since these signals fire while a tool is
    // being replaced, its old table already gone.
    FunctionTable* table = application.getFunctionRegistry();
    FunctionTable* fallback = table->getFallback();
    table->setFallback(nullptr);
    const Function entry = table->find(name);
    table->setFallback(fallback);
    if (entry.isValid()) entry.getFunction()->call(akDYD::ArgList());
}

bool isValidPacketFile(const vnString::IString& path) {
    ioBufferedStreamInput in;
    akPF::Header header;
    if (!openLayers(in, path, header)) return false;
    unsigned char block[kBlock];
    while (in.read(block, kBlock) > 0 && in.status() == ioStreamGood) {}
    const bool valid = endedWell(in);
    in.close();
    return valid;
}

bool compressFile(const vnString::IString& from, const vnString::IString& to, std::string* problem) {
    ioBufferedStreamInput in;
    akPF::Header old;
    if (!openLayers(in, from, old)) {
        if (problem) *problem = std::string(from.asCString()) + ": not a readable document file";
        return false;
    }
    akPF::Header header;
    if (!header.init(old.thumbnail())) {
        if (problem) *problem = std::string(from.asCString()) + ": its thumbnail cannot be read";
        return false;
    }
    bool damaged = false;
    // Written beside the target and renamed over it only when complete, so
    // a failure (or the input being the target) leaves the target as it was.
    const bool written = vnOS::replaceFileContents(
        to.asCString(),
        [&](int fd, const char*) {
            const int own = ::dup(fd);
            if (own < 0) return false;
            ioBufferedStreamOutput out;
            out.adopt(own);
            if (!out.isOpen()) return false;
            if (!header.write(out)) {
                out.close();
                return false;
            }
            out.enableChecksum(true);
            out.enableCompression(true);
            unsigned char block[kBlock];
            for (std::int32_t n; (n = in.read(block, kBlock)) > 0;) out.write(block, n);
            damaged = !endedWell(in);
            out.close();
            return !damaged && out.status() == ioStreamGood;
        },
        problem);
    in.close();
    if (damaged && problem) *problem = std::string(from.asCString()) + ": the document file is damaged";
    return written;
}

}  // namespace akUI
