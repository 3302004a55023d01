#pragma once

// The core's four announcements as notifications by name, so any screen can
// observe them without holding a core object: the application's new
// document, and the current document's tool change, update (its redraw
// signal) and undo status. Each handler writes its trace line, then posts
// its name with no object. After posting a new document the centre follows
// it: the old document's connections go, so its later signals post nothing.
// One per application, created after its first document and gone before
// the application. Main thread only.

#include "Base/vnRTB.h"

namespace akUI {
class Application;
class Document;
}  // namespace akUI
namespace vnPlatform {
class NotificationCenter;
}

namespace akHost {

class RTBNotificationCenter {
public:
    static constexpr const char* kNewDoc = "RTBNewDocNotification";
    static constexpr const char* kUpdateDoc = "RTBUpdateDocNotification";
    static constexpr const char* kToolChange = "RTBToolChangeNotification";
    static constexpr const char* kUndoStatusChange = "RTBUndoStatusChangeNotification";

    // Posts to center, by default the process's own. The application must
    // have a current document.
    explicit RTBNotificationCenter(akUI::Application* application,
                                   vnPlatform::NotificationCenter* center = nullptr);
    ~RTBNotificationCenter();
    RTBNotificationCenter(const RTBNotificationCenter&) = delete;
    RTBNotificationCenter& operator=(const RTBNotificationCenter&) = delete;

    akUI::Application* getUiApp() const { return mApplication; }

    void onNewDoc(akUI::Document* document);
    void onToolChanged(akUI::Document* document);
    void onDocUpdate(akUI::Document* document);
    void onUndoStatusChanged(akUI::Document* document);

private:
    // The current document's three signals, in place of those connected now.
    void followCurrentDocument();
    void post(const char* trace, const char* name);

    akUI::Application* mApplication;
    vnPlatform::NotificationCenter& mCenter;
    vnRTB::Client mNewDocClient;
    vnRTB::Client mDocumentClient;
};

}  // namespace akHost
