#pragma once

// The Linux programs' and tests' way into the application core: the main
// run loop, the host's factory and timers on it, the application started on
// them (message bus, modules, class registry, resources, cache, property
// set, function table), its first new document and the notification bridge
// that follows the documents. The session keeps one call
// information in force while it lives, the application's services and then
// the document's, as if one long operation ran. One session at a time: the
// call-information provider and the cache accessor are process-wide, and
// go with the session.

#include <memory>
#include <string>

#include "Base/vnString.h"
#include "Platform/vnPlatformRunLoop.h"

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
namespace akUI {
class Application;
}
namespace vnKRCache {
class Manager;
}

namespace akHost {

class IPFactory;
class RTBNotificationCenter;
class akTemporaryObjects;
class akTimers;

// An internal check of the geometry library ("file:function:line: assertion
// failed, condition = ...") means nothing to the user: the step that gave up
// is named instead ("notching error: the geometry library could not finish
// this step on this model"); sections that do not chain into outlines are
// told by what in the model makes them so; other messages stay as they are.
std::string plainWords(const std::string& message);

class Session {
public:
    // images may be null: the session then has an image service that reads
    // and writes no images and names only the temporary folder. The run
    // loop reads clock (by default the steady clock).
    explicit Session(akRES::ImageIO* images = nullptr, vnPlatform::RunLoop::Clock clock = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    akUI::Application& application();
    vnPlatform::RunLoop& runLoop();
    IPFactory& factory();
    akTimers& timers();
    RTBNotificationCenter& notifications();
    akTemporaryObjects& temporaryObjects();
    akSupport::Broadcaster& bus();
    akSupport::CallInfo& callInfo();
    akDMD::ClassRegistry& registry();
    akRES::Loader& loader();
    vnKRCache::Manager& cache();
    // The current document's manager and data-model document.
    akTXN::Manager& txnManager();
    akDMD::Document* document();

    // Opens a document file as the current document, in place of the one
    // current now, through the application's dispatch function
    // "openDocumentWithFilename" as the host calls it, and reads its header
    // into header. False, changing nothing, when the file does not read.
    bool openDocument(const vnString::IString& path, akPF::Header& header);
    // The same, but the document keeps no file name: a save has to be told
    // where to write, so the file read stays as it is.
    bool openUntitledDocument(const vnString::IString& path);
    // Opens a project file as openDocument (untitled: openUntitledDocument)
    // does. When it does not open, why holds the reason in the words plans
    // --open prints after the file's name: the value the project reader
    // refused ("the project's kerf must be a number from 0 to 1 in, not
    // 'nan'") or what stopped the reading; empty when the file is simply not
    // a project (damaged or of another kind).
    bool openProject(const std::string& path, bool untitled, std::string& why);
    // A new empty document as the current one, in place of the one current
    // now (the application's newDocument).
    bool newDocument();
    // Puts the services of the document current now in force again, after
    // work that ran in operations of its own (which may have replaced the
    // document) with the session's call information set aside.
    void refresh();
    // The refusal of a slicing run past the limits (Document/Fabrication/
    // akDMARunCheck.h) that the current document's pipeline holds, in the
    // fabrication tool's words, or with failures the failure of a slicing
    // that made no part (its first error; the screens tell those their own
    // way), the first time it is asked for; empty when there is none or it
    // was taken before.
    std::string takeRunRefusal(bool failures = false);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace akHost
