/*
 * Checks how the objects of one document are taken into another: in memory with Document::merge,
 * through files with readObjectsInto and readNewDocument, and across two sessions with
 * openDocument. The merge tests build the second document in a Source, which makes it current
 * while a body runs and then gives the call context back to the session; both happen inside one
 * open transaction. The reading tests start from an Imported session whose set-up is already
 * committed, write their files into a temporary Folder and compare Model snapshots from before and
 * after. A refused read must leave an equal snapshot, and an accepted one must go back in a single
 * undo step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/History/akHSTManager.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMaterial.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Fabrication/StageSupport.h"
#include "Geom/vnGeomMeshPackets.h"
#include "Host/akHostSession.h"
#include "PacketFile/DocumentTestSupport.h"
#include "PacketFile/akPFDocumentFile.h"
#include "PacketFile/akPFHeader.h"
#include "Render/vnImagePackets.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnManager.h"

namespace merge_test {
namespace {

using akDMD::Document;
using akDMD::Object;

// The shading numbers are fixed, so two materials made here differ in colour alone. Both calls
// come while a transaction is open on the session's manager, and the edit is committed before the
// document gets the object.
akDMD::BlinnMaterial* addBlinn(Document* document, akMAT::Color color) {
    akDMD::BlinnMaterial* blinn = akDMD::BlinnMaterialClass::createMaterial();
    akDMD::TypedMod<akDMD::Material> m(blinn);
    blinn->setColor(color);
    blinn->setShading(0.190184, 0.20122);
    m.commit();
    document->addObject(blinn->object());
    return blinn;
}

// Together with addBlinn's shading numbers this has to compare equal to the material a new session
// starts with; the first merge test asserts it, so the colour and the shading change together or
// not at all.
const akMAT::Color kGrey{0.585227f, 0.585227f, 0.585227f, 1.0f};

// A second document under the session's manager, current in the call
// context while `within` runs, as a document read from a file would be.
struct Source {
    akHost::Session& session;
    // Wraps the session's own manager, so edits to the source and to the target land in the same
    // transaction.
    akDMD::TxnManager entry;
    akSupport::CallInfo info;
    // Not freed by Source: the tests call destroyDocument themselves, after the merge and before
    // they commit.
    Document* document;

    // The context differs from the session's in its document and transaction entry; the registry,
    // bus and loader are the session's own.
    explicit Source(akHost::Session& s) : session(s), entry(&s.txnManager()) {
        document = Document::create(&s.txnManager());
        info.add(document);
        info.add(&entry);
        info.add(&s.registry());
        info.add(&s.bus());
        info.add(&s.loader());
    }
    // createDefaultMaterials and createFabObjects take no document and work on the one in the call
    // context. Swapping the provider is what sends their objects to the source instead of the
    // target.
    template <class F>
    void within(F body) {
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return info; });
        body();
        // Puts the session's context back, so what follows the body sees the target as current
        // again.
        akSupport::CallInfo::setProvider(
            [this]() -> const akSupport::CallInfo& { return session.callInfo(); });
    }
};

struct Folder {
    std::string path;
    Folder() {
        path = (std::filesystem::temp_directory_path() / "merge-XXXXXX").string();
        // mkdtemp replaces the six X in place, so path holds the real name afterwards. A
        // constructor can't use ASSERT, which returns from the function, hence the plain failure.
        if (!mkdtemp(path.data())) ADD_FAILURE() << "no folder";
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    vnString::IString file(const char* name) const { return vnString::IString((path + "/" + name).c_str()); }
};

akPF::Header header() {
    akPF::Header h;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(h.init(document_test::image(64, 64)));
    return h;
}

// A session whose document holds the fabrication objects of a box.
struct Imported {
    // Declared ahead of the session, which is given its address: members are destroyed in reverse
    // order, so the images outlive the session.
    document_test::FakeImageIO images;
    akHost::Session session{&images};
    akDMA::FabPipeline* pipeline = nullptr;
    // The import is a transaction of its own, committed here, so a state marked later in a test
    // lies after it and an undo to that mark keeps the box.
    Imported() {
        session.txnManager().beginTransaction();
        vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(4, 3, 2);
        pipeline = akDMA::createFabObjects(box);
        session.txnManager().commit();
    }
};

// Goes from the mesh's object to its shading attribute and on to the base material of the default
// material data; null when the object has no shading attribute.
akDMD::BlinnMaterial* baseOf(const akDMD::Mesh* mesh) {
    const auto* shading = mesh->object()->findAttribute<akDMD::MeshShadingData>();
    return shading ? shading->getDefaultMaterialData()->getBaseMaterial() : nullptr;
}

// A copy of the pointers in document order, which stays as it was while the document gains or
// loses objects. Comparing two such lists compares identity and order, not contents.
std::vector<Object*> objectsOf(const Document& d) {
    std::vector<Object*> list;
    for (Object* o : d.getObjects()) list.push_back(o);
    return list;
}

// Writes one object and no document, as a damaged or foreign file would.
class NoDocumentWriter : public akPF::Writer {
public:
    // Listens on the session's bus for the message that asks for packet types, which is how the
    // writer gets to set up the file before writeObjects runs.
    NoDocumentWriter(akSupport::Broadcaster& bus, const Object* object) : mObject(object) {
        vnRTB::connectMember(bus.getSignal<akPF::RegisterPacketsMsg>(0),
                             new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, NoDocumentWriter>(
                                 this, &NoDocumentWriter::onRegister),
                             client);
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        akPF::WriteInterface* out = message.writeInterface();
        // A message without a write interface has nothing for a writer to add to.
        if (!out) return;
        vnGeom::registerMeshPacketTypes(*message.registry()->packetTypes(), nullptr);
        vnImage::registerImagePacketTypes(*message.registry()->packetTypes(), nullptr);
        // writeObjects finds this interface again through WriteInterface::of, so it has to be in
        // the list before any object is written.
        out->clientInterfaces.push_back(new akDMD::WriteInterface(*out));
    }
    void writeObjects(akPF::WriteInterface& out) override {
        akDMD::WriteInterface::of(out)->writeObject(mObject);
    }

private:
    // Borrowed from the document that holds it, which must outlive the writer.
    const Object* mObject;
};

// What a read into the document may change, to compare before and after.
struct Model {
    std::vector<Object*> objects;
    // Kept beside the list of objects, since an object could stay listed while its own link to the
    // document has changed.
    std::vector<Document*> owners;
    std::vector<akDMD::Material*> layers;
    akDMD::Material* current;
    // Shows what the lists can't: objects or undo records that a failed read left with the
    // transaction manager. The undo checks compare single fields and leave this one out.
    int memory;
    explicit Model(akHost::Session& session) {
        Document* d = session.document();
        objects = objectsOf(*d);
        for (Object* o : objects) owners.push_back(o->getDocument());
        for (akDMD::Material* m : d->getLayeredMaterial()->getLayers()) layers.push_back(m);
        current = d->getCurrentMaterial();
        memory = session.txnManager().memoryUsage();
    }
    // Compares member by member, the vectors in order and the pointers by address, so a layer
    // swapped for an equal copy counts as a change.
    bool operator==(const Model&) const = default;
};

// Both documents report into one list, which makes the order between removals from the source and
// additions to the target visible, not just the order within either.
struct Recorder {
    vnRTB::Client client;
    std::vector<std::pair<char, Object*>> events;
    void removed(Object* o) { events.emplace_back('-', o); }
    void added(Object* o) { events.emplace_back('+', o); }
};

TEST(Merge, EqualMaterialsAreSharedAndEverythingElseMovesInSourceOrder) {
    document_test::FakeImageIO images;
    akHost::Session session(&images);
    Document* target = session.document();
    akTXN::Manager& txn = session.txnManager();
    txn.beginTransaction();
    akDMD::BlinnMaterial* first = target->getCurrentMaterial()
                                      ? dynamic_cast<akDMD::BlinnMaterial*>(target->getCurrentMaterial())
                                      : nullptr;
    ASSERT_NE(first, nullptr);
    // An equal material later in the list: the first one stands for both.
    akDMD::BlinnMaterial* second = addBlinn(target, kGrey);
    // Without two equal candidates in the target, the test couldn't tell that the merge picks the
    // first.
    ASSERT_EQ(second->compare(*first), 0);
    Object* targetCamera = target->getCameraObject();
    Object* targetHistory = target->getHistoryObject();
    akDMD::LayeredMaterial* targetLayers = target->getLayeredMaterial();

    Source source(session);
    akDMD::BlinnMaterial* red = nullptr;
    akDMA::FabPipeline* pipeline = nullptr;
    // The default materials come first, so that the grey one is there for the mesh to use, as
    // asserted below. Red is added after them and ahead of the fabrication objects, which makes it
    // the first object expected to move.
    source.within([&] {
        akDMA::createDefaultMaterials();
        red = addBlinn(source.document, {1, 0, 0, 1});
        vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(2, 2, 2);
        pipeline = akDMA::createFabObjects(box);
    });
    ASSERT_NE(pipeline, nullptr);
    Document* s = source.document;
    akDMD::BlinnMaterial* sourceGrey = dynamic_cast<akDMD::BlinnMaterial*>(s->getCurrentMaterial());
    ASSERT_EQ(baseOf(pipeline->getInputMesh()), sourceGrey);

    std::vector<Object*> expectedMoves;
    // Gathered before the merge, while the source still holds everything. Left out are the four
    // objects that stay behind: camera, history, layered material and the grey that is equal to
    // the target's.
    for (Object* o : s->getObjects())
        if (o != s->getCameraObject() && o != s->getHistoryObject() &&
            o != s->getLayeredMaterial()->object() && o != sourceGrey->object())
            expectedMoves.push_back(o);
    ASSERT_EQ(expectedMoves.size(), 5u);  // the red material and the four fabrication objects
    EXPECT_EQ(expectedMoves[0], red->object());

    Recorder recorder;
    // Connected once both documents are filled, so the objects made during set-up are not
    // recorded.
    vnRTB::connectMember(s->objectRemoved,
                         new vnRTB::FunctionArgMember<Object*, Recorder>(&recorder, &Recorder::removed),
                         recorder.client);
    vnRTB::connectMember(target->objectAdded,
                         new vnRTB::FunctionArgMember<Object*, Recorder>(&recorder, &Recorder::added),
                         recorder.client);
    const std::size_t before = target->getObjects().size();

    target->merge(*s);

    // The source lets go of every moving object before the target takes the first. With five moves
    // that is ten events: red leaves at index 0 and arrives at index 5.
    std::vector<std::pair<char, Object*>> expected;
    for (Object* o : expectedMoves) expected.emplace_back('-', o);
    for (Object* o : expectedMoves) expected.emplace_back('+', o);
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(target->getObjects().size(), before + expectedMoves.size());
    for (Object* o : expectedMoves) EXPECT_EQ(o->getDocument(), target);
    // The moved mesh draws with the target's first equal material.
    EXPECT_EQ(baseOf(pipeline->getInputMesh()), first);
    EXPECT_EQ(pipeline->getInputMesh()
                  ->object()
                  ->findAttribute<akDMD::MeshShadingData>()
                  ->getDefaultMaterialData()
                  ->getLayeredMaterial(),
              targetLayers);
    // The target keeps its own camera, history and materials; the source
    // keeps its camera, history, layered material and the shared material.
    EXPECT_EQ(target->getCameraObject(), targetCamera);
    EXPECT_EQ(target->getHistoryObject(), targetHistory);
    EXPECT_EQ(target->getLayeredMaterial(), targetLayers);
    EXPECT_EQ(target->getCurrentMaterial(), first);
    EXPECT_EQ(s->getCurrentMaterial(), nullptr);
    EXPECT_EQ(objectsOf(*s), (std::vector<Object*>{s->getCameraObject(), s->getHistoryObject(),
                                                   s->getLayeredMaterial()->object(), sourceGrey->object()}));
    // Stops recording before the source is destroyed, so its teardown can't reach the recorder.
    recorder.client.disconnectAll();
    s->destroyDocument();
    txn.commit();
}

// Files may hold no layered material: the layers are then not merged.
TEST(Merge, ASideWithoutALayeredMaterialSkipsTheLayers) {
    // The first pass gives the source no default materials while the target keeps its own; the
    // second pass turns this round.
    for (bool targetHasNone : {false, true}) {
        SCOPED_TRACE(targetHasNone);
        document_test::FakeImageIO images;
        akHost::Session session(&images);
        Document* target = session.document();
        session.txnManager().beginTransaction();
        akDMD::LayeredMaterial* layers = target->getLayeredMaterial();
        const std::size_t layerCount = layers->getLayers().size();
        Source source(session);
        source.within([&] {
            if (targetHasNone) akDMA::createDefaultMaterials();
            vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(1, 1, 1);
            akDMA::createFabObjects(box);
        });
        if (targetHasNone) {
            // The document drops its link before the object is deleted, so it doesn't go on naming
            // a deleted material.
            target->setLayeredMaterial(nullptr);
            target->deleteObject(layers->object());
        }
        akDMD::LayeredMaterial* sourceLayers = source.document->getLayeredMaterial();
        // Counted after the deletion above, so the removed layered material doesn't enter the sum.
        const std::size_t before = target->getObjects().size();
        target->merge(*source.document);
        // Four fabrication objects move in both passes. In the second the source's layered
        // material moves as well, which makes five.
        EXPECT_EQ(target->getObjects().size(), before + 4 + (targetHasNone ? 1 : 0));
        if (targetHasNone) {
            // The layers the moved mesh draws with came along.
            EXPECT_EQ(target->getLayeredMaterial(), sourceLayers);
            EXPECT_EQ(sourceLayers->object()->getDocument(), target);
        } else {
            EXPECT_EQ(layers->getLayers().size(), layerCount);
        }
        source.document->destroyDocument();
        session.txnManager().commit();
    }
}

TEST(ReadInto, AFileReadIntoItsOwnDocumentSharesMaterialsAndUndoesExactly) {
    Imported f;
    Folder folder;
    Document* target = f.session.document();
    akPF::Header h = header();
    ASSERT_TRUE(akDMD::writeDocument(target, h, folder.file("a.plyx")));
    akTXN::Manager& txn = f.session.txnManager();
    // Taken after the write, so that the read is the one thing between this snapshot and the next.
    const Model before(f.session);
    const vn::Reference<akTXN::State> mark = txn.currentState();

    akPF::Header read;
    ASSERT_TRUE(akDMD::readObjectsInto(&txn, target, read, folder.file("a.plyx")));
    // The four fabrication objects came in; the materials were equal, so
    // the new mesh draws with the document's own.
    const std::vector<Object*> after = objectsOf(*target);
    ASSERT_EQ(after.size(), before.objects.size() + 4);
    // Objects read in are appended, so the new ones start at the old count, and the first of them
    // carries the mesh. They must also have been handed over to the target's manager, or its undo
    // could not take them back.
    for (std::size_t i = before.objects.size(); i < after.size(); ++i) {
        EXPECT_EQ(after[i]->getDocument(), target);
        EXPECT_EQ(after[i]->manager(), &txn);
    }
    const auto* newMesh = after[before.objects.size()]->findAttribute<akDMD::Mesh>();
    ASSERT_NE(newMesh, nullptr);
    EXPECT_EQ(baseOf(newMesh), target->getCurrentMaterial());
    EXPECT_EQ(Model(f.session).layers, before.layers);

    // One undo step takes the read back.
    ASSERT_EQ(txn.previousState(txn.currentState()).get(), mark.get());
    txn.gotoState(mark);
    EXPECT_EQ(Model(f.session).objects, before.objects);
    EXPECT_EQ(Model(f.session).owners, before.owners);
    EXPECT_EQ(target->getCurrentMaterial(), before.current);
}

TEST(ReadInto, AFileThatCannotBeMergedChangesNothingAndFreesWhatItRead) {
    Imported f;
    Folder folder;
    Document* target = f.session.document();
    akTXN::Manager& txn = f.session.txnManager();
    akPF::Header h = header();
    {
        // The inner block ends this writer before the next files are saved on the same bus.
        NoDocumentWriter writer(f.session.bus(), f.pipeline->getInputMesh()->object());
        ASSERT_TRUE(akPF::saveDocumentFile(folder.file("nodocument.plyx"), h, writer));
    }
    // The document's layered material named by a Blinn material.
    akDMD::LayeredMaterial* layers = target->getLayeredMaterial();
    // The cast forces the wrong class into the link so that the file records it; the pointer is
    // there for the length of the write and no longer.
    target->setLayeredMaterial(reinterpret_cast<akDMD::LayeredMaterial*>(target->getCurrentMaterial()));
    const bool written = akDMD::writeDocument(target, h, folder.file("wrongclass.plyx"));
    // Put back before the result is asserted, since a failed ASSERT returns at once and would
    // leave the document with the false link.
    target->setLayeredMaterial(layers);
    ASSERT_TRUE(written);
    ASSERT_TRUE(akDMD::writeDocument(target, h, folder.file("whole.plyx")));
    std::ifstream in(folder.path + "/whole.plyx", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the first three quarters, rounded down: of 1001 bytes, 750. The unnamed stream closes
    // at the end of the statement, so the file is complete before the loop reads it.
    std::ofstream(folder.path + "/cut.plyx", std::ios::binary) << bytes.substr(0, bytes.size() * 3 / 4);

    for (const char* name : {"nodocument.plyx", "wrongclass.plyx", "cut.plyx"}) {
        SCOPED_TRACE(name);
        // With recording off there is no undo record to fall back on, so a refused read has to
        // leave the document unchanged in that mode too.
        for (bool recording : {true, false}) {
            txn.setEnabled(recording);
            // Taken after the switch, so that a change in memory use from switching isn't put down
            // to the read.
            const Model before(f.session);
            akPF::Header read;
            EXPECT_FALSE(akDMD::readObjectsInto(&txn, target, read, folder.file(name)));
            EXPECT_TRUE(Model(f.session) == before);
            EXPECT_FALSE(txn.isTransactionOpen());
        }
        txn.setEnabled(true);
        akTXN::Manager* manager = nullptr;
        Document* document = nullptr;
        akPF::Header read;
        // Both results start as null and must stay null on failure, so the caller has nothing to
        // free.
        EXPECT_FALSE(akDMD::readNewDocument(&manager, &document, read, folder.file(name)));
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(document, nullptr);
    }
    // Another manager than the target's is refused.
    akTXN::Manager other;
    akPF::Header read;
    // The file is the uncut one, so the foreign manager is the reason left for refusing it.
    EXPECT_FALSE(akDMD::readObjectsInto(&other, target, read, folder.file("whole.plyx")));
}

// The history of a file may say it handed out many more keys than it holds;
// merging it walks every one. Up to the spare allowance past the keys in use
// the file merges and its keys are taken over; far past them (ten million,
// int's last) it is refused whole, before any walk, alone and merged.
TEST(ReadInto, AHistoryHandingOutKeysFarPastThoseItHoldsIsRefused) {
    Imported f;
    Folder folder;
    Document* target = f.session.document();
    akTXN::Manager& txn = f.session.txnManager();
    akHST::Manager* history = target->getHistoryManager();
    ASSERT_NE(history, nullptr);
    // Starting from zero, the number handed out is also the excess over the keys in use, which
    // makes the limit below exact.
    ASSERT_EQ(history->nextKey, 0);
    // The first value sits right on the limit and must still pass; the last is one where adding
    // even a single key would overflow an int.
    for (const int handedOut : {akHST::Manager::kSpareKeys, 10000000, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(handedOut);
        history->nextKey = handedOut;
        akPF::Header h = header();
        const bool written = akDMD::writeDocument(target, h, folder.file("keys.plyx"));
        // Reset before the assertion and the snapshot, so the inflated count lives in the file and
        // not in the target.
        history->nextKey = 0;
        ASSERT_TRUE(written);
        const bool sound = handedOut == akHST::Manager::kSpareKeys;
        const Model before(f.session);
        const vn::Reference<akTXN::State> mark = txn.currentState();
        akPF::Header read;
        EXPECT_EQ(akDMD::readObjectsInto(&txn, target, read, folder.file("keys.plyx")), sound);
        if (sound) {
            // The target had handed out none, so after the merge its count equals the file's.
            EXPECT_EQ(history->nextKey, handedOut);
            // The undo must bring back the counter as well as the objects; the next pass relies on
            // starting from zero again.
            txn.gotoState(mark);
            EXPECT_EQ(history->nextKey, 0);
            EXPECT_EQ(Model(f.session).objects, before.objects);
        } else {
            EXPECT_TRUE(Model(f.session) == before);
        }
        akTXN::Manager* manager = nullptr;
        Document* document = nullptr;
        EXPECT_EQ(akDMD::readNewDocument(&manager, &document, read, folder.file("keys.plyx")), sound);
        // An accepted file leaves a document and a manager that belong to the test. The document
        // goes first, while its manager still exists, then the manager is cleared and deleted.
        if (document) {
            EXPECT_EQ(document->getHistoryManager()->nextKey, handedOut);
            document->destroyDocument();
            manager->clear();
            delete manager;
        }
    }
}

// A project saved by one session and opened by the next: the restored
// pipeline rebuilds as many slices, parts and sheets.
TEST(OpenDocument, TheRestoredPipelineRebuildsThePlans) {
    Folder folder;
    document_test::FakeImageIO images;
    int slices = 0, parts = 0, sheets = 0;
    {
        // This session ends with the block, so the file and the three counts are what carries over
        // to the second one.
        akHost::Session session(&images);
        akTXN::Manager& txn = session.txnManager();
        txn.beginTransaction();
        vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(4, 3, 2);
        akDMA::FabPipeline* pipeline = akDMA::createFabObjects(box);
        akDMD::FabSliceParams* params = pipeline->getSliceParams();
        akDMD::TypedMod<akDMD::FabSliceParams> m(params);
        params->setMode(akDMD::FabSliceParams::Stacked);
        m.commit();
        txn.commit();
        // Auto-run is switched on in a second transaction, once the stacked mode is committed, so
        // the plans are made for that mode. The counts are read after this commit.
        txn.beginTransaction();
        pipeline->setAutoRun(true);
        txn.commit();
        slices = pipeline->getSlices()->numSlices();
        parts = int(pipeline->getSlices()->getParts().size());
        sheets = pipeline->getLayout()->numSheets();
        akPF::Header h = header();
        ASSERT_TRUE(akDMD::writeDocument(session.document(), h, folder.file("p.plyx")));
    }
    // Rules out that the comparisons below pass on empty plans.
    ASSERT_GT(sheets, 0);
    akHost::Session session(&images);
    akPF::Header read;
    ASSERT_TRUE(session.openDocument(folder.file("p.plyx"), read));
    // Opening a project must leave undo recording switched on for the edits that follow.
    EXPECT_TRUE(session.txnManager().isEnabled());
    // Looked up afresh, because the pointer from the first session ended with that session.
    akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->getSlices()->numSlices(), slices);
    EXPECT_EQ(int(pipeline->getSlices()->getParts().size()), parts);
    EXPECT_EQ(pipeline->getLayout()->numSheets(), sheets);
}

}  // namespace
}  // namespace merge_test
