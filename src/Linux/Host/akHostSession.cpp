#include "Host/akHostSession.h"

#include <boost/shared_ptr.hpp>
#include <filesystem>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIDocument.h"
#include "Base/vnOSSystem.h"
#include "Document/Fabrication/akDMARunCheck.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDObject.h"
#include "Host/IPFactory.h"
#include "Host/RTBNotificationCenter.h"
#include "Host/akAsyncOperation.h"
#include "Host/akTimers.h"
#include "PacketFile/akPFHeader.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"
#include "Support/akLimits.h"
#include "Support/akRESImageIO.h"

namespace akHost {

namespace {

// The image service of a session given none: no image is read or written.
class NoImages : public akRES::ImageIO {
public:
    vnString::IString getTemporaryFolder() override {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
        return vnString::IString(ec ? "/tmp" : folder.c_str());
    }
    void writeImageToMemory(const vn::Reference<vnImage::Image>&, unsigned char*& bytes, int& size) override {
        bytes = nullptr;
        size = 0;
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char*, int) override {
        return vn::Reference<vnImage::Image>();
    }
};

}  // namespace

struct Session::Impl {
    explicit Impl(vnPlatform::RunLoop::Clock clock) : loop(std::move(clock)) {}

    // Declared before the application, which uses them until it is gone.
    vnPlatform::RunLoop loop;
    NoImages noImages;
    akRES::ImageIO* images = nullptr;
    IPFactory factory;
    akTimers* timers = nullptr;  // the application's
    std::unique_ptr<akUI::Application> application;
    std::unique_ptr<RTBNotificationCenter> notifications;
    std::unique_ptr<akTemporaryObjects> temporaryObjects;
    akSupport::CallInfo info;
    // The run refusal taken last, held so that no other can take its place.
    // The refusal or failure told last: a later line that slices nothing
    // anew does not tell it again.
    boost::shared_ptr<const corvel::error_t> toldRefusal;

    akUI::Document& current() { return *application->getCurrentDocument(); }
    // The application's services, then the current document's, in force.
    void publish() {
        info = akSupport::CallInfo();
        application->fillCallInfo(info);
        if (akUI::Document* document = application->getCurrentDocument()) document->fillCallInfo(info);
        akUI::Application::setCurrentCallInfo(&info);
    }
};

Session::Session(akRES::ImageIO* images, vnPlatform::RunLoop::Clock clock)
    : mImpl(new Impl(std::move(clock))) {
    Impl& s = *mImpl;
    s.images = images ? images : &s.noImages;
    // As the device's host does at launch: the core's temporary files (a
    // revolved profile on its way to the import, plot pages) go to the
    // platform's folder, not to a fallback the system may not have.
    vnOS::setTemporaryDirectory(s.images->getTemporaryFolder());
    s.timers = new akTimers(s.loop);
    s.application = std::make_unique<akUI::Application>(s.images, &s.factory, s.timers,
                                                        akUI::Application::kPlatformIPhone);
    s.timers->setApplication(s.application.get());
    s.factory.setApplication(s.application.get());
    s.application->newDocument();
    s.notifications = std::make_unique<RTBNotificationCenter>(s.application.get());
    s.temporaryObjects = std::make_unique<akTemporaryObjects>(*s.application, s.loop);
    s.publish();
}

Session::~Session() {
    // A caller may have put a provider of its own in place meanwhile.
    akSupport::CallInfo::setProvider(&akUI::Application::provideCallInfo);
    mImpl->notifications.reset();
    mImpl->application.reset();
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
}

akUI::Application& Session::application() { return *mImpl->application; }
vnPlatform::RunLoop& Session::runLoop() { return mImpl->loop; }
IPFactory& Session::factory() { return mImpl->factory; }
akTimers& Session::timers() { return *mImpl->timers; }
RTBNotificationCenter& Session::notifications() { return *mImpl->notifications; }
akTemporaryObjects& Session::temporaryObjects() { return *mImpl->temporaryObjects; }
akSupport::Broadcaster& Session::bus() { return *mImpl->application->getBroadcaster(); }
akSupport::CallInfo& Session::callInfo() { return mImpl->info; }
akDMD::ClassRegistry& Session::registry() { return *mImpl->application->getClassRegistry(); }
akRES::Loader& Session::loader() { return *mImpl->application->getLoader(); }
vnKRCache::Manager& Session::cache() { return *mImpl->application->getCacheManager(); }
akTXN::Manager& Session::txnManager() { return *mImpl->current().getTxnManager(); }
akDMD::Document* Session::document() { return mImpl->current().getDataModel(); }

bool Session::openDocument(const vnString::IString& path, akPF::Header& header) {
    Impl& s = *mImpl;
    // As the host opens files: the application's dispatch function, with
    // the session's call information set aside meanwhile.
    akDYD::ArgList arguments;
    arguments.push_back(new akDYD::Arg(path));
    vn::Reference<akDYD::Arg> answer;
    try {
        akUI::CallInfoGuard guard(s.application.get());
        guard.enter();
        answer = s.application->dispatch(vnString::CString("openDocumentWithFilename"), arguments);
    } catch (...) {
        s.publish();
        throw;
    }
    s.publish();
    const bool opened = answer && answer->as<bool>();
    if (opened) akDMD::readDocumentHeader(header, path);
    return opened;
}

bool Session::openUntitledDocument(const vnString::IString& path) {
    Impl& s = *mImpl;
    bool opened = false;
    try {
        akUI::CallInfoGuard guard(s.application.get());
        guard.enter();
        opened = s.application->openUntitledDocument(path);
    } catch (...) {
        s.publish();
        throw;
    }
    s.publish();
    return opened;
}

bool Session::openProject(const std::string& path, bool untitled, std::string& why) {
    why.clear();
    // A refusal noted before is not this file's.
    (void)akSupport::takeRefusal();
    bool opened = false;
    try {
        akPF::Header header;
        const vnString::IString file(path.c_str());
        opened = untitled ? openUntitledDocument(file) : openDocument(file, header);
    } catch (const std::exception& e) {
        why = e.what();
    }
    const std::string refused = akSupport::takeRefusal();
    if (!opened && why.empty()) why = refused;
    return opened;
}

void Session::refresh() { mImpl->publish(); }

std::string plainWords(const std::string& message) {
    // The section chaining's own words name its function and the mesh's
    // faults in its terms.
    const std::size_t chain = message.find("lines_to_polygons");
    if (chain != std::string::npos) {
        const std::size_t colon = message.find(": ");
        return (colon < chain ? message.substr(0, colon) : std::string("slicing error")) +
               ": the model's sections do not close into outlines: its surface is open, or bodies meet along "
               "an edge or at a corner, where the slices cut it; a model file is repaired as it is read";
    }
    const std::size_t check = message.find("assertion failed, condition = ");
    if (check == std::string::npos) return message;
    const std::size_t colon = message.find(": ");
    const bool labelled = colon < check && message.find_first_of("/:.") >= colon;
    return (labelled ? message.substr(0, colon) : std::string("slicing error")) +
           ": the geometry library could not finish this step on this model";
}

std::string Session::takeRunRefusal(bool failures) {
    akUI::Document* current = mImpl->application->getCurrentDocument();
    akDMD::Document* document = current ? current->getDataModel() : nullptr;
    if (!document) return {};
    // A slicing that made no part, only errors, failed, as plans fails it.
    bool sliced = false, parts = false;
    for (akDMD::Object* object : document->getObjects()) {
        if (const auto* params = object->findAttribute<akDMD::FabSliceParams>())
            sliced = sliced || params->getMode() != akDMD::FabSliceParams::None;
        if (const auto* set = object->findAttribute<akDMD::FabSlices>())
            parts = parts || !set->getParts().empty();
    }
    for (akDMD::Object* object : document->getObjects()) {
        const akDMD::FabPipeline* pipeline = object->findAttribute<akDMD::FabPipeline>();
        if (!pipeline) continue;
        boost::shared_ptr<const corvel::error_t> entry = akDMA::runRefused(*pipeline);
        const bool failed = failures && !entry && sliced && !parts && pipeline->numErrors() > 0;
        if (failed) entry = pipeline->getError(0);
        if (!entry || entry == mImpl->toldRefusal) continue;
        mImpl->toldRefusal = entry;
        return plainWords(entry->message());
    }
    return {};
}

bool Session::newDocument() {
    const bool made = mImpl->application->newDocument();
    mImpl->publish();
    return made;
}

}  // namespace akHost
