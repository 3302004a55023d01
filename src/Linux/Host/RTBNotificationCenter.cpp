/*
 * Turns signals from the application and its current document into named notifications. The
 * constructor connects the new-document signal through mNewDocClient, and followCurrentDocument
 * connects the document's signals through mDocumentClient. Keeping two clients lets a change of
 * document drop the old document's connections while the application's stays in place.
 */
#include "Host/RTBNotificationCenter.h"

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformNotificationCenter.h"

namespace akHost {

namespace {

using Handler = void (RTBNotificationCenter::*)(akUI::Document*);

// The client decides which disconnectAll later ends this connection.
void connect(vnRTB::SignalArg<akUI::Document*>& signal, RTBNotificationCenter* center, Handler handler,
             vnRTB::Client& client) {
    vnRTB::connectMember(
        signal, new vnRTB::FunctionArgMember<akUI::Document*, RTBNotificationCenter>(center, handler),
        client);
}

}  // namespace

RTBNotificationCenter::RTBNotificationCenter(akUI::Application* application,
                                             vnPlatform::NotificationCenter* center)
    : mApplication(application), mCenter(center ? *center : vnPlatform::NotificationCenter::defaultCenter()) {
    connect(mApplication->newDocumentSignal, this, &RTBNotificationCenter::onNewDoc, mNewDocClient);
    followCurrentDocument();
}

RTBNotificationCenter::~RTBNotificationCenter() {
    mApplication = nullptr;
    // The connections hold a plain pointer to this object, so they must end before it does.
    mDocumentClient.disconnectAll();
    mNewDocClient.disconnectAll();
}

void RTBNotificationCenter::followCurrentDocument() {
    // Disconnecting first also keeps a repeated call from posting each signal twice. With no
    // current document, nothing stays connected.
    mDocumentClient.disconnectAll();
    akUI::Document* document = mApplication->getCurrentDocument();
    if (!document) return;
    connect(document->toolChanged, this, &RTBNotificationCenter::onToolChanged, mDocumentClient);
    connect(document->redraw, this, &RTBNotificationCenter::onDocUpdate, mDocumentClient);
    connect(document->undoStatusChanged, this, &RTBNotificationCenter::onUndoStatusChanged, mDocumentClient);
}

void RTBNotificationCenter::post(const char* trace, const char* name) {
    vnPlatform::Log::trace(trace);
    mCenter.post(name);
}

// The argument is ignored: followCurrentDocument asks the application, so the new document must
// already be current when this signal fires.
void RTBNotificationCenter::onNewDoc(akUI::Document*) {
    post("RTBNotification onNewDoc", kNewDoc);
    followCurrentDocument();
}

void RTBNotificationCenter::onToolChanged(akUI::Document*) {
    post("RTBNotification onToolChanged", kToolChange);
}

void RTBNotificationCenter::onDocUpdate(akUI::Document*) { post("RTBNotification onDocUpdate", kUpdateDoc); }

void RTBNotificationCenter::onUndoStatusChanged(akUI::Document*) {
    post("RTBNotification onUndoStatusChanged", kUndoStatusChange);
}

}  // namespace akHost
