/*
 * Decides file names, order and bookkeeping around the session's opening of projects and the
 * core's save task. Opens go through openInApplication and saves through saveDocumentAs, which
 * judges success by the document's rename signal. openTransientDocument and closeTransientDocument
 * form a pair: the first saves the old document to the temporary file and notes in mDocWasUnnamed
 * whether it lacked a name, the second uses both to bring it back. A flag in the settings lets
 * restoreDocumentOnStartup find that file at the next launch.
 */
#include "Host/akDocumentFiles.h"

#include <cstdio>
#include <exception>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIDocumentFile.h"
#include "Base/vnRTB.h"
#include "Base/vnString.h"
#include "Host/akHostSession.h"
#include "Host/akTimers.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Support/akRESImageIO.h"
#include "Support/akTask.h"

namespace akHost {

namespace {

// Counts the saves a document reports: a save that wrote its file renames
// the document, one that failed reports nothing.
struct SaveWatch {
    int saves = 0;
    vnRTB::Client client;
    void onRenamed(akUI::Document*) { ++saves; }
};

// A failed write is only logged; callers are not told and carry on.
void writeSettings(vnPlatform::UserDefaults& defaults) {
    std::string error;
    if (!defaults.synchronize(&error))
        vnPlatform::Log::problem("the settings could not be written to " + defaults.path() + ": " + error);
}

}  // namespace

akDocumentFiles::akDocumentFiles(Session& session, vnPlatform::UserDefaults& defaults, akRES::ImageIO& images)
    : mSession(session), mDefaults(defaults), mImages(images) {}

akDocumentFiles::~akDocumentFiles() = default;

std::string akDocumentFiles::getCurrentDocumentFilename() const {
    return mDefaults.getString(kCurrentDocumentKey);
}

void akDocumentFiles::setCurrentDocumentFilename(const std::string& path) {
    // An empty path removes the key instead of storing an empty string, because saveTemporaryFile
    // tests with contains whether a file is recorded.
    if (path.empty())
        mDefaults.remove(kCurrentDocumentKey);
    else
        mDefaults.setString(kCurrentDocumentKey, path);
    writeSettings(mDefaults);
}

bool akDocumentFiles::haveTemporaryFile() const { return mDefaults.getBool(kHaveTemporaryFileKey); }

void akDocumentFiles::setHaveTemporaryFile(bool have) {
    mDefaults.setBool(kHaveTemporaryFileKey, have);
    writeSettings(mDefaults);
}

std::string akDocumentFiles::getTemporaryDocumentFilename() const {
    std::string folder = mImages.getLibraryFolder().asCString();
    // Folders "/data/lib" and "/data/lib/" give the same path. An empty folder gets no slash,
    // which leaves the bare name, relative to the working directory, rather than a path at the
    // root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + kTemporaryDocumentName;
}

bool akDocumentFiles::openInApplication(const std::string& path, bool untitled) {
    // The session puts its reason into mOpenProblem. When it gives none, the log line falls back
    // to a general wording while openProblem() stays empty.
    const bool opened = mSession.openProject(path, untitled, mOpenProblem);
    if (!opened)
        vnPlatform::Log::problem("cannot open " + path + ": " +
                                 (mOpenProblem.empty()
                                      ? "not a project that can be read (damaged or of another kind)"
                                      : mOpenProblem));
    return opened;
}

// The application reads the file before it lets the current document go,
// so a file that does not open costs nothing: the record stays too.
bool akDocumentFiles::openDocument(const std::string& path, bool setCurrentFile) {
    const bool opened = openInApplication(path);
    if (opened && setCurrentFile) setCurrentDocumentFilename(path);
    return opened;
}

bool akDocumentFiles::openUntitledDocument(const std::string& path) {
    const bool opened = openInApplication(path, true);
    // The record is dropped only after success; otherwise the old document is still current and
    // its record still holds.
    if (opened) setCurrentDocumentFilename(std::string());
    return opened;
}

bool akDocumentFiles::saveDocumentAs(const std::string& path, bool setCurrentFile) {
    akUI::Application& application = mSession.application();
    akUI::Document* document = application.getCurrentDocument();
    if (!document || path.empty()) return false;
    SaveWatch watch;
    // Connected before the task is posted, because the save may run inside postTask and its rename
    // would otherwise be missed.
    vnRTB::connectMember(
        document->filenameChanged,
        new vnRTB::FunctionArgMember<akUI::Document*, SaveWatch>(&watch, &SaveWatch::onRenamed),
        watch.client);
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createSaveAsTask(task, vnString::CString(path.c_str()), kThumbnailSide,
                                        kThumbnailSide);
    bool failed = false;
    try {
        postTask(&application, task.get());
    } catch (const std::exception& e) {
        vnPlatform::Log::problem("cannot save " + path + ": " + e.what());
        failed = true;
    }
    // The watch lives on this stack frame while the document lives on, so the connection is cut
    // before either return below. From here the count is final: only a save that ran within
    // postTask is in it.
    watch.client.disconnectAll();
    mSession.refresh();
    if (failed) return false;
    // A record of a file that was never written would send the next launch
    // to a missing or stale file.
    const bool written = watch.saves > 0;
    if (written && setCurrentFile) setCurrentDocumentFilename(path);
    return written;
}

bool akDocumentFiles::restoreDocumentOnStartup() {
    if (!haveTemporaryFile()) return false;
    // The flag is cleared on disk before the file is opened, so a launch that dies while opening
    // it does not try the same file again.
    setHaveTemporaryFile(false);
    if (openDocument(getTemporaryDocumentFilename(), false)) return true;
    setCurrentDocumentFilename(std::string());
    return false;
}

bool akDocumentFiles::saveTemporaryFile() {
    vnPlatform::Log::trace("saveTemporaryFile");
    // Taken before the save and kept even when the save fails.
    mShouldRestoreTemp = mDefaults.contains(kCurrentDocumentKey);
    // Passing false keeps the user's own file on record although the document has just been saved
    // under the temporary name.
    if (!saveDocumentAs(getTemporaryDocumentFilename(), false)) return false;
    setHaveTemporaryFile(true);
    return true;
}

void akDocumentFiles::clearTemporaryFile() { setHaveTemporaryFile(false); }

bool akDocumentFiles::openTransientDocument(const std::string& path) {
    akUI::Document* document = mSession.application().getCurrentDocument();
    // Must be read before saveTemporaryFile: that save renames the document, after which its file
    // name is no longer empty. Having no document counts as unnamed, but then the save fails and
    // nothing is opened.
    mDocWasUnnamed = !document || document->getFilename().empty();
    // Without the copy set aside there would be no way back.
    if (!saveTemporaryFile()) return false;
    // If this open fails the flag stays set, so restoreDocumentOnStartup would still find the
    // copy.
    return openInApplication(path);
}

void akDocumentFiles::closeTransientDocument() {
    // The reopened document belongs to the temporary file, so one that was unnamed before has to
    // lose that name again.
    if (openInApplication(getTemporaryDocumentFilename()) && mDocWasUnnamed) {
        akUI::Application& application = mSession.application();
        {
            // The inner braces close this context before the session refreshes; the header readers
            // and duplicateForm below keep the same order.
            akUI::Context context(&application, akUI::Context::Untransacted);
            if (akUI::Document* document = application.getCurrentDocument()) document->clearFilename();
        }
        mSession.refresh();
    }
    clearTemporaryFile();
}

void akDocumentFiles::invokeToolWithName(const std::string& name) {
    akUI::Application& application = mSession.application();
    if (!application.getCurrentDocument()) return;
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createInvokeToolTask(task, vnString::CString(name.c_str()));
    try {
        postTask(&application, task.get());
    } catch (const std::exception& e) {
        vnPlatform::Log::problem("the tool " + name + " could not be invoked: " + e.what());
    }
    // Reached after a failure too, since the tool may have changed something before it threw.
    mSession.refresh();
}

std::vector<unsigned char> akDocumentFiles::readPNGDataFromFile(const std::string& path) {
    vn::vector<unsigned char> data;
    {
        akUI::Context context(&mSession.application(), akUI::Context::Untransacted);
        akUI::readHeaderThumbnailData(vnString::IString(path.c_str()), data);
    }
    mSession.refresh();
    // Copies the bytes out of the core's own vector type; if nothing was read the result is simply
    // empty.
    return std::vector<unsigned char>(data.begin(), data.end());
}

vn::Reference<vnImage::Image> akDocumentFiles::getHeaderImageFromFile(const std::string& path) {
    vn::Reference<vnImage::Image> image;
    {
        akUI::Context context(&mSession.application(), akUI::Context::Untransacted);
        image = akUI::readHeaderThumbnail(vnString::IString(path.c_str()));
    }
    mSession.refresh();
    // An image without area, such as 0 by 238, is answered as null, so callers need only one test.
    if (image && (image->getWidth() <= 0 || image->getHeight() <= 0)) return vn::Reference<vnImage::Image>();
    return image;
}

void akDocumentFiles::duplicateForm(const std::string& form, const std::string& inDir,
                                    const std::string& toDir, const std::string& thumbDir) {
    {
        akUI::Context context(&mSession.application(), akUI::Context::Untransacted);
        // The context stays open around the virtual call, so an override's work runs inside the
        // operation.
        performDuplicationOn(form, inDir, toDir, thumbDir);
    }
    mSession.refresh();
}

void akDocumentFiles::performDuplicationOn(const std::string&, const std::string&, const std::string&,
                                           const std::string&) {}

}  // namespace akHost
