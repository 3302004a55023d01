#pragma once

// The start-up the application core does, built once for Linux programs
// and tests: message bus in the call context, the document model's and the
// fabrication module's start-up (in that order, which fixes the packet type
// numbers), the class registry and its registration message, the resource
// loader on the application folder and the reading of the modules'
// resource files, the resource cache (24 MB, page file in a temporary
// folder of its own), a transaction manager and a new document with its
// default materials. One session at a time: it installs the process-wide
// call-context provider and cache instance, and removes them when it goes.

#include <memory>

#include "Base/vnString.h"

namespace akDMD {
class ClassRegistry;
class Document;
}  // namespace akDMD
namespace akPF {
class Header;
}
namespace akRES {
class ImageIO;
class Loader;
}  // namespace akRES
namespace akSupport {
class Broadcaster;
class CallInfo;
}  // namespace akSupport
namespace akTXN {
class Manager;
}
namespace vnKRCache {
class Manager;
}

namespace akHost {

class Session {
public:
    static constexpr unsigned kCacheBytes = 24u * 1024u * 1024u;

    // applicationFolder empty: the folder of the running program. images may
    // be null (nothing then reads or writes image files).
    explicit Session(const vnString::IString& applicationFolder = vnString::IString(),
                     akRES::ImageIO* images = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    akSupport::Broadcaster& bus();
    akSupport::CallInfo& callInfo();
    akDMD::ClassRegistry& registry();
    akRES::Loader& loader();
    vnKRCache::Manager& cache();
    // The manager and document current now: the session's own until a
    // document file is opened.
    akTXN::Manager& txnManager();
    akDMD::Document* document();

    // Opens a document file as the current document, in place of the one
    // current now, as the application opens one: recording on, then
    // DocumentRestoredMsg (inside one transaction, so the pipeline resumes
    // and rebuilds what the file does not store) and NewDocumentMsg. False,
    // changing nothing, when the file does not read.
    bool openDocument(const vnString::IString& path, akPF::Header& header);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace akHost
