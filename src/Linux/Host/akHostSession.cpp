#include "Host/akHostSession.h"

#include <filesystem>
#include <system_error>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/History/akHSTManager.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Resources/akRESLoader.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"
#include "Support/vnKRCache.h"

namespace akHost {

namespace {

akSupport::CallInfo* sCurrent = nullptr;

std::string makeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "host-cache-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "no cache folder");
    return pattern;
}

}  // namespace

struct Session::Impl {
    // Members in the order of start-up; they go in reverse.
    akSupport::Broadcaster bus;
    akSupport::CallInfo info;
    akDMD::ClassRegistry registry;
    std::unique_ptr<akRES::Loader> loader;
    std::string cacheFolder;
    std::unique_ptr<vnKRCache::Manager> cache;
    akTXN::Manager txn;
    akDMD::TxnManager txnEntry{&txn};
    akHST::TxnManager historyEntry{&txn};
    akDMD::Document* document = nullptr;
    // The manager of a document opened from a file; the current one then.
    std::unique_ptr<akTXN::Manager> opened;
    akRES::ImageIO* images = nullptr;

    akTXN::Manager& current() { return opened ? *opened : txn; }
    // The services in start-up order; the document last.
    void publish() {
        info = akSupport::CallInfo();
        info.add(&bus);
        if (images) info.add(images);
        info.add(&registry);
        if (loader) info.add(loader.get());
        info.add(&txnEntry);
        info.add(&historyEntry);
        if (document) info.add(document);
    }
    void dropDocument() {
        akTXN::Manager& m = current();
        m.setEnabled(false);
        if (document) document->destroyDocument();
        document = nullptr;
        m.clear();
    }
};

Session::Session(const vnString::IString& applicationFolder, akRES::ImageIO* images) : mImpl(new Impl) {
    Impl& s = *mImpl;
    s.images = images;
    s.info.add(&s.bus);
    if (images) s.info.add(images);
    sCurrent = &s.info;
    akSupport::CallInfo::setProvider([]() -> const akSupport::CallInfo& { return *sCurrent; });

    akDMD::initModule();
    akDMA::initModule();

    s.info.add(&s.registry);
    akDMD::RegisterClassesMsg classes(&s.registry);
    s.bus.broadcast(classes);

    s.loader = applicationFolder.empty() ? std::make_unique<akRES::Loader>(images)
                                         : std::make_unique<akRES::Loader>(images, applicationFolder);
    s.info.add(s.loader.get());
    akRES::ReadResourceFilesMsg resources(s.loader.get());
    s.bus.broadcast(resources);

    s.cacheFolder = makeTemporaryFolder();
    s.cache = std::make_unique<vnKRCache::Manager>(vnString::IString(s.cacheFolder.c_str()));
    s.cache->setMemoryLimit(kCacheBytes);
    vnKRCache::Manager* cache = s.cache.get();
    vnKRCache::Manager::setInstanceFunction([cache]() -> vnKRCache::Manager& { return *cache; });

    s.info.add(&s.txnEntry);
    s.info.add(&s.historyEntry);
    // The new document is where undo starts: its making is not an undo step.
    s.txn.setEnabled(false);
    s.document = akDMD::Document::create(&s.txn);
    s.info.add(s.document);
    akDMA::createDefaultMaterials();
    s.txn.setEnabled(true);
}

Session::~Session() {
    Impl& s = *mImpl;
    s.dropDocument();
    s.opened.reset();
    s.txn.setEnabled(false);
    s.txn.clear();
    vnKRCache::Manager::setInstanceFunction(nullptr);
    s.cache.reset();
    std::error_code ignored;
    std::filesystem::remove_all(s.cacheFolder, ignored);
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    sCurrent = nullptr;
}

akSupport::Broadcaster& Session::bus() { return mImpl->bus; }
akSupport::CallInfo& Session::callInfo() { return mImpl->info; }
akDMD::ClassRegistry& Session::registry() { return mImpl->registry; }
akRES::Loader& Session::loader() { return *mImpl->loader; }
vnKRCache::Manager& Session::cache() { return *mImpl->cache; }
akTXN::Manager& Session::txnManager() { return mImpl->current(); }
akDMD::Document* Session::document() { return mImpl->document; }

bool Session::openDocument(const vnString::IString& path, akPF::Header& header) {
    Impl& s = *mImpl;
    akTXN::Manager* manager = nullptr;
    akDMD::Document* document = nullptr;
    if (!akDMD::readNewDocument(&manager, &document, header, path)) return false;
    s.dropDocument();
    s.opened.reset(manager);
    s.document = document;
    s.txnEntry.manager = manager;
    s.historyEntry = akHST::TxnManager(manager);
    s.publish();
    manager->setEnabled(true);
    manager->beginTransaction();
    try {
        akDMD::DocumentRestoredMsg restored(document);
        s.bus.broadcast(restored);
    } catch (...) {
        manager->commit();
        throw;
    }
    manager->commit();
    akDMD::NewDocumentMsg current(document);
    s.bus.broadcast(current);
    return true;
}

}  // namespace akHost
