/*
 * Sends a document's signals and checks which notification names reach the default centre and
 * which trace lines reach the log. The fixture's observers and log sink append to shared vectors
 * in order of arrival, so a test can compare whole sequences. They are in place before a test
 * creates its session, so a test clears what start-up recorded before it acts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Host/RTBNotificationCenter.h"
#include "Host/akHostSession.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformNotificationCenter.h"

namespace notification_bridge_test {
namespace {

using akHost::RTBNotificationCenter;

// The bridge's four names as the default centre delivers them, and the
// trace lines.
struct Bridge : ::testing::Test {
    std::vector<std::string> posted;
    std::vector<std::string> traces;
    // Kept so that TearDown removes exactly the observers SetUp added.
    std::vector<vnPlatform::NotificationCenter::ObserverId> ids;

    void SetUp() override {
        for (const char* name :
             {RTBNotificationCenter::kNewDoc, RTBNotificationCenter::kUpdateDoc,
              RTBNotificationCenter::kToolChange, RTBNotificationCenter::kUndoStatusChange})
            ids.push_back(vnPlatform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const std::string& n) { posted.push_back(n); }));
        vnPlatform::Log::setVerbose(true);
        vnPlatform::Log::setSink([this](const std::string& line) { traces.push_back(line); });
    }
    // The observers and the sink capture this, and the centre and the log outlive the fixture, so
    // both must be detached before it is destroyed. A test's session is local to its body and has
    // already gone by now, with the vectors still there to receive anything it posts on the way
    // out.
    void TearDown() override {
        for (auto id : ids) vnPlatform::NotificationCenter::defaultCenter().removeObserver(id);
        vnPlatform::Log::setSink(nullptr);
        vnPlatform::Log::setVerbose(false);
    }
};

TEST_F(Bridge, EachSignalPostsItsNameOnce) {
    akHost::Session session;
    akUI::Document* document = session.application().getCurrentDocument();
    ASSERT_NE(document, nullptr);
    posted.clear();
    traces.clear();
    document->toolChanged.send(document);
    document->redraw.send(document);
    document->undoStatusChanged.send(document);
    // Leaves neither a name nor a trace, so both lists below end after three entries.
    document->statusChanged.send(document);  // not one of the four
    EXPECT_EQ(posted, (std::vector<std::string>{"RTBToolChangeNotification", "RTBUpdateDocNotification",
                                                "RTBUndoStatusChangeNotification"}));
    EXPECT_EQ(traces,
              (std::vector<std::string>{"RTBNotification onToolChanged", "RTBNotification onDocUpdate",
                                        "RTBNotification onUndoStatusChanged"}));
}

TEST_F(Bridge, TheBridgeFollowsANewDocument) {
    akHost::Session session;
    const akUI::Document* first = session.application().getCurrentDocument();
    int firstConnections = 0;
    // Walks the signal's linked list of listeners. The first document is read only here, before
    // newDocument replaces it as the current one.
    for (const vnRTB::Connection* c = first->redraw.head; c; c = c->next) ++firstConnections;
    posted.clear();
    ASSERT_TRUE(session.newDocument());
    akUI::Document* second = session.application().getCurrentDocument();
    // Stops the test here if nothing was posted, because front() on an empty vector is undefined.
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "RTBNewDocNotification"), 1);
    EXPECT_EQ(posted.front(), "RTBNewDocNotification")
        << "nothing of the new document before its announcement";
    posted.clear();
    second->redraw.send(second);
    second->toolChanged.send(second);
    EXPECT_EQ(posted, (std::vector<std::string>{"RTBUpdateDocNotification", "RTBToolChangeNotification"}));
    // An equal count shows that opening another document does not pile up listeners, which would
    // post the same name several times for one redraw.
    int secondConnections = 0;
    for (const vnRTB::Connection* c = second->redraw.head; c; c = c->next) ++secondConnections;
    EXPECT_EQ(secondConnections, firstConnections) << "one bridge connection, not one per document seen";
}

}  // namespace
}  // namespace notification_bridge_test
