#include "Host/akHostSession.h"

#include <filesystem>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Host/akHostFactory.h"
#include "Support/akCallInfo.h"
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
    // Declared before the application, which uses them until it is gone.
    NoImages noImages;
    akRES::ImageIO* images = nullptr;
    Factory factory;
    std::unique_ptr<akUI::Application> application;
    akSupport::CallInfo info;

    akUI::Document& current() { return *application->getCurrentDocument(); }
    // The application's services, then the current document's, in force.
    void publish() {
        info = akSupport::CallInfo();
        application->fillCallInfo(info);
        if (akUI::Document* document = application->getCurrentDocument()) document->fillCallInfo(info);
        akUI::Application::setCurrentCallInfo(&info);
    }
};

Session::Session(akRES::ImageIO* images) : mImpl(new Impl) {
    Impl& s = *mImpl;
    s.images = images ? images : &s.noImages;
    s.application = std::make_unique<akUI::Application>(s.images, &s.factory, new Timers,
                                                        akUI::Application::kPlatformIPhone);
    s.application->newDocument();
    s.publish();
}

Session::~Session() {
    // A caller may have put a provider of its own in place meanwhile.
    akSupport::CallInfo::setProvider(&akUI::Application::provideCallInfo);
    mImpl->application.reset();
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
}

akUI::Application& Session::application() { return *mImpl->application; }
Factory& Session::factory() { return mImpl->factory; }
akSupport::Broadcaster& Session::bus() { return *mImpl->application->getBroadcaster(); }
akSupport::CallInfo& Session::callInfo() { return mImpl->info; }
akDMD::ClassRegistry& Session::registry() { return *mImpl->application->getClassRegistry(); }
akRES::Loader& Session::loader() { return *mImpl->application->getLoader(); }
vnKRCache::Manager& Session::cache() { return *mImpl->application->getCacheManager(); }
akTXN::Manager& Session::txnManager() { return *mImpl->current().getTxnManager(); }
akDMD::Document* Session::document() { return mImpl->current().getDataModel(); }

bool Session::openDocument(const vnString::IString& path, akPF::Header& header) {
    Impl& s = *mImpl;
    const bool opened = s.application->openDocument(path);
    s.publish();
    if (opened) akDMD::readDocumentHeader(header, path);
    return opened;
}

void Session::refresh() { mImpl->publish(); }

bool Session::newDocument() {
    const bool made = mImpl->application->newDocument();
    mImpl->publish();
    return made;
}

}  // namespace akHost
