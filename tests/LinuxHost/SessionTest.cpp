/*
 * Each test builds a whole host session and checks what it wired together. Constructing the
 * session publishes its services through the current CallInfo, hooks listeners to its bus and
 * makes a first document, so the tests look services up by type and compare them with the
 * session's own. Later tests go through the session's factory: a recording tool bar or an observer
 * is plugged in, the core's objects are driven, and the recorded calls are compared. The factory's
 * dialogs answer without a user, which lets everything run unattended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIPropertyBar.h"
#include "Base/vnFilename.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMaterial.h"
#include "Geom/vnGeomMesh.h"
#include "Host/IPFactory.h"
#include "Host/akHostSession.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Resources/akRESLoader.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akProperty.h"
#include "Support/akTxnManager.h"
#include "Support/vnKRCache.h"

namespace {

// Counts live connections by walking the linked list from its head. An entry flagged as
// disconnected can still be linked in, so the plain length could be too high: three entries with
// one flagged give 2, and an empty list gives 0.
int connections(const vnRTB::ConnectionList& signal) {
    int n = 0;
    for (const vnRTB::Connection* c = signal.head; c; c = c->next) n += c->disconnected ? 0 : 1;
    return n;
}

}  // namespace

TEST(HostSession, StartsTheServicesAndADocumentWithItsMaterials) {
    // Twice: the second session's bus gets every hook again.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Declared inside the loop, so the first session is destroyed before the second is
        // constructed.
        akHost::Session session;
        const akSupport::CallInfo& info = akSupport::CallInfo::current();
        // Addresses are compared, not mere presence: in the second run a pointer left over from
        // the first session must not pass.
        EXPECT_EQ(info.get<akSupport::Broadcaster>(), &session.bus());
        EXPECT_EQ(info.get<akDMD::ClassRegistry>(), &session.registry());
        EXPECT_EQ(info.get<akRES::Loader>(), &session.loader());
        EXPECT_EQ(info.get<akDMD::Document>(), session.document());
        EXPECT_EQ(&vnKRCache::Manager::instance(), &session.cache());
        EXPECT_EQ(session.cache().getMemoryLimit(), 24u * 1024u * 1024u);
        for (const char* id :
             {akDMD::kMeshClassId, akDMD::kHistoryClassId, akDMD::kCameraClassId,
              akDMD::kBlinnMaterialClassId, akDMD::kImageClassId, akDMD::kLayeredMaterialClassId,
              akDMD::kPlanarProjMaterialClassId, "tvnx.ak.dmd.fabPipelineClass",
              "tvnx.ak.dmd.fabPrepMeshClass", "tvnx.ak.dmd.fabSlicesClass"})
            EXPECT_NE(session.registry().find(id), nullptr) << id;
        // The bundle's fabrication resources were read.
        EXPECT_NE(session.loader().findLibrary("DMD"), nullptr);
        // The counts are exact and the same in both runs, so a hook missing from the second
        // session fails here just as one connected twice does.
        EXPECT_EQ(connections(session.bus().getSignal<akPF::RegisterPacketsMsg>(0)), 3);
        EXPECT_EQ(connections(session.bus().getSignal<akDMD::DocumentRestoredMsg>(0)), 1);

        akDMD::Document* document = session.document();
        ASSERT_NE(document, nullptr);
        EXPECT_NE(document->getCamera(), nullptr);
        EXPECT_NE(document->getHistoryManager(), nullptr);
        ASSERT_NE(document->getLayeredMaterial(), nullptr);
        // The cast gives null both for no current material and for one of another class, so the
        // assertion below covers the two cases before the name is read.
        auto* current = dynamic_cast<akDMD::BlinnMaterial*>(document->getCurrentMaterial());
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->getName(), vnString::IString("Default"));
        // Making the document is not an undo step.
        EXPECT_EQ(session.txnManager().previousState(session.txnManager().currentState()).get(), nullptr);
    }
}

TEST(HostSession, AModelGetsItsFabricationObjects) {
    akHost::Session session;
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4));
    // Four corners of a tetrahedron: the origin and the unit point on each axis.
    const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh->setVertices(4, v);
    mesh->setNumTriangles(4);
    // The surface is closed and wound outward: every edge is shared by two triangles that run it
    // in opposite directions. For example, {0, 2, 1} lies in the z = 0 plane and its normal points
    // to -z, away from vertex 3.
    const vnGeom::MeshTriangle t[] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    for (int i = 0; i < 4; ++i) mesh->getTriangles()[i] = t[i];
    // The objects are created inside a transaction, and the lookup below comes after the commit,
    // so it is the committed state that must hold the pipeline.
    session.txnManager().beginTransaction();
    akDMA::FabPipeline* pipeline = akDMA::createFabObjects(mesh);
    session.txnManager().commit();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(akDMA::findPipeline(), pipeline);
    EXPECT_EQ(pipeline->getAssembly()->getMaterialName(), vnString::CString("Cardboard"));
}

namespace {

// The host's property tool bar, recording what it is asked.
struct RecordingToolBar : akHost::PropertyToolBar {
    std::vector<std::string> calls;
    std::vector<std::string> properties;  // of the latest show
    void showWithProperties(const std::vector<akSupport::Property*>& list, const std::string& name) override {
        calls.push_back("show " + name);
        properties.clear();
        // Names are copied into strings, so they can be compared after the bar is hidden and the
        // tool bar detached.
        for (akSupport::Property* property : list) properties.push_back(property->name().c_str());
    }
    void remove() override { calls.push_back("remove"); }
};

}  // namespace

TEST(HostSession, ThePropertyBarForwardsToTheHostsToolBar) {
    akHost::Session session;
    akUI::PropertyBar* bar = akSupport::CallInfo::current().get<akUI::PropertyBar>();
    ASSERT_NE(bar, nullptr) << "the document's bar, made by the host's factory";
    akSupport::PropertySet* settings = session.application().getPropertySet();
    ASSERT_NE(settings, nullptr);
    // No tool bar yet, as on the device: nothing happens and nothing fails.
    bar->show("Fab", *settings);
    bar->hide();
    RecordingToolBar toolBar;
    session.factory().setPropertyToolBar(&toolBar);
    bar->show("Fab", *settings);
    bar->show("Fab", *settings);
    bar->hide();
    // The factory was given a plain pointer to a local that is destroyed before the session, so it
    // is taken back here.
    session.factory().setPropertyToolBar(nullptr);
    // Three entries only: the show and hide made before the tool bar was set are not replayed, and
    // the repeated show is forwarded again, not merged with the first.
    EXPECT_EQ(toolBar.calls, (std::vector<std::string>{"show Fab", "show Fab", "remove"}));
    // The bundle's settings: the six fabrication entries, in name order.
    EXPECT_EQ(toolBar.properties,
              (std::vector<std::string>{"ak.tools.Fab.kerf", "ak.tools.Fab.numSlices",
                                        "ak.tools.Fab.stockDepth", "ak.tools.Fab.stockHeight",
                                        "ak.tools.Fab.stockWidth", "ak.tools.Fab.units"}));
}

TEST(HostSession, TheHostsDialogsAnswerAtOnce) {
    akHost::Session session;
    vn::Reference<akUI::ConfirmDialog> confirm = session.factory().createConfirmDialog();
    confirm->addButton(0);
    confirm->addButton(1);
    confirm->run();
    // The result matches neither button added, 0 nor 1, so a caller can't mistake it for a choice.
    EXPECT_EQ(confirm->result, -1);
    EXPECT_TRUE(confirm->isCancelled());
    vnOS::Filename chosen;
    EXPECT_FALSE(session.factory().createFileDialog()->run(chosen));
    EXPECT_TRUE(chosen.getName().empty());
    EXPECT_EQ(session.factory().getCursorManager(), nullptr);
    EXPECT_EQ(session.factory().getApplication(), &session.application());
    // The core's own question, asked through the factory: no choice is a refusal.
    EXPECT_FALSE(session.application().openDocumentWithDialog());
}

// An observer of the factory sees each question filled in, and the answer
// stays none.
TEST(HostSession, TheConfirmObserverSeesTheQuestionBeforeTheAnswer) {
    akHost::Session session;
    std::vector<std::string> seen;
    // The lambda holds a reference to the local list. It joins title, message and button types
    // with bars, in the order the dialog keeps them.
    session.factory().setConfirmObserver([&](const akUI::ConfirmDialog& d) {
        std::string line = d.title.asCString();
        line.append("|").append(d.message.asCString());
        for (const akUI::ConfirmDialog::Button& b : d.buttons)
            line.append("|").append(std::to_string(b.type));
        seen.push_back(line);
    });
    vn::Reference<akUI::ConfirmDialog> confirm = session.factory().createConfirmDialog();
    confirm->setTitle(vnString::IString("Import Failed"));
    confirm->setMessage(vnString::IString("Mesh could not be imported."));
    confirm->addButton(3);
    confirm->addButton(1);
    confirm->run();
    // One line proves that the observer is called once for the run, not at each setter, and 3
    // before 1 shows that the buttons keep the order they were added in.
    EXPECT_EQ(seen, (std::vector<std::string>{"Import Failed|Mesh could not be imported.|3|1"}));
    EXPECT_EQ(confirm->result, -1);
    EXPECT_TRUE(confirm->isCancelled());
    session.factory().setConfirmObserver(nullptr);
    session.factory().createConfirmDialog()->run();
    EXPECT_EQ(seen.size(), 1u) << "no observer, nothing seen";
}
