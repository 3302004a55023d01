#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "DocumentModel/LinkWalk.h"
#include "Fabrication/StageSupport.h"
#include "Geom/vnGeomMeshPackets.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "PacketFile/DocumentTestSupport.h"
#include "PacketFile/akPFHeader.h"
#include "Render/vnImagePackets.h"
#include "Support/akTxnManager.h"

namespace {

// A session whose document holds an imported box, and a folder for files.
struct Saved {
    document_test::FakeImageIO images;
    akHost::Session session{&images};
    std::string folder;

    Saved() {
        folder = (std::filesystem::temp_directory_path() / "docfile-XXXXXX").string();
        if (!mkdtemp(folder.data())) ADD_FAILURE() << "no folder";
        vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(4, 3, 2);
        session.txnManager().beginTransaction();
        akDMA::FabPipeline* pipeline = akDMA::createFabObjects(box);
        akDMD::FabSliceParams* params = pipeline->getSliceParams();
        akDMD::TypedMod<akDMD::FabSliceParams> m(params);
        params->setMode(akDMD::FabSliceParams::Interlocked);
        params->stockDepth.assign(0.25, &m);
        m.commit();
        session.txnManager().commit();
    }
    ~Saved() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    vnString::IString path(const char* name) const {
        return vnString::IString((folder + "/" + name).c_str());
    }
    akPF::Header header() {
        akPF::Header h;
        EXPECT_TRUE(h.init(document_test::image(64, 64)));
        return h;
    }
};

// A document read with its own manager, freed at the end.
struct Opened {
    akTXN::Manager* manager = nullptr;
    akDMD::Document* document = nullptr;
    ~Opened() {
        if (document) document->destroyDocument();
        if (manager) manager->clear();
        delete manager;
    }
};

const akDMD::Mesh* firstMesh(const akDMD::Document& document) {
    for (const akDMD::Object* object : document.getObjects())
        if (const auto* mesh = object->findAttribute<akDMD::Mesh>(); mesh && mesh->numMeshes() > 0)
            return mesh;
    return nullptr;
}

}  // namespace

TEST(DocumentFile, AFabricationDocumentReadsBackUnderAManagerOfItsOwn) {
    Saved saved;
    akPF::Header header = saved.header();
    ASSERT_TRUE(akDMD::writeDocument(saved.session.document(), header, saved.path("model.plyx")));

    akPF::Header onlyHeader;
    EXPECT_TRUE(akDMD::readDocumentHeader(onlyHeader, saved.path("model.plyx")));
    EXPECT_EQ(
        std::vector<unsigned char>(onlyHeader.thumbnailData().begin(), onlyHeader.thumbnailData().end()),
        std::vector<unsigned char>(header.thumbnailData().begin(), header.thumbnailData().end()));

    Opened opened;
    akPF::Header read;
    ASSERT_TRUE(akDMD::readNewDocument(&opened.manager, &opened.document, read, saved.path("model.plyx")));
    ASSERT_NE(opened.document, nullptr);
    ASSERT_NE(opened.manager, &saved.session.txnManager());
    EXPECT_FALSE(opened.manager->isEnabled());
    EXPECT_EQ(opened.document->getObjects().size(), saved.session.document()->getObjects().size());

    // The input mesh's floats, bit for bit.
    const akDMD::Mesh* before = firstMesh(*saved.session.document());
    const akDMD::Mesh* after = firstMesh(*opened.document);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    const vnGeom::CompactMesh& a = *before->getMesh(0);
    const vnGeom::CompactMesh& b = *after->getMesh(0);
    ASSERT_EQ(a.getNumVertices(), b.getNumVertices());
    EXPECT_EQ(std::memcmp(a.getVertices(), b.getVertices(), sizeof(float) * 3 * a.getNumVertices()), 0);

    // The slice parameters came along.
    const akDMD::FabSliceParams* params = nullptr;
    for (const akDMD::Object* object : opened.document->getObjects())
        if (const auto* p = object->findAttribute<akDMD::FabSliceParams>()) params = p;
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->getMode(), akDMD::FabSliceParams::Interlocked);
    EXPECT_EQ(params->stockDepth.get(), 0.25);
}

TEST(DocumentFile, FailuresLeaveNoFileNoDocumentAndNoLeak) {
    Saved saved;
    // An invalid header writes nothing.
    akPF::Header invalid;
    EXPECT_FALSE(akDMD::writeDocument(saved.session.document(), invalid, saved.path("none.plyx")));
    EXPECT_FALSE(std::filesystem::exists(saved.folder + "/none.plyx"));

    akPF::Header header = saved.header();
    ASSERT_TRUE(akDMD::writeDocument(saved.session.document(), header, saved.path("model.plyx")));
    std::ifstream in(saved.folder + "/model.plyx", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 200u);
    // Cut at several points: never a document, never a crash or a leak.
    for (std::size_t cut : {bytes.size() / 4, bytes.size() / 2, bytes.size() - 10}) {
        SCOPED_TRACE(cut);
        std::ofstream(saved.folder + "/cut.plyx", std::ios::binary) << bytes.substr(0, cut);
        Opened opened;
        akPF::Header read;
        EXPECT_FALSE(akDMD::readNewDocument(&opened.manager, &opened.document, read, saved.path("cut.plyx")));
        EXPECT_EQ(opened.manager, nullptr);
        EXPECT_EQ(opened.document, nullptr);
    }
    Opened missing;
    akPF::Header read;
    EXPECT_FALSE(
        akDMD::readNewDocument(&missing.manager, &missing.document, read, saved.path("absent.plyx")));
    EXPECT_FALSE(akDMD::readDocumentHeader(read, saved.path("absent.plyx")));
}

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes one object's packets (and what they refer to) and no document.
class OnlyObject : public akPF::Writer {
public:
    OnlyObject(akSupport::Broadcaster& bus, const akDMD::Object* object) : mObject(object) {
        vnRTB::connectMember(bus.getSignal<akPF::RegisterPacketsMsg>(0),
                             new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, OnlyObject>(
                                 this, &OnlyObject::onRegister),
                             client);
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        akPF::WriteInterface* out = message.writeInterface();
        if (!out) return;
        vnGeom::registerMeshPacketTypes(*message.registry()->packetTypes(), nullptr);
        vnImage::registerImagePacketTypes(*message.registry()->packetTypes(), nullptr);
        out->clientInterfaces.push_back(new akDMD::WriteInterface(*out));
    }
    void writeObjects(akPF::WriteInterface& out) override {
        akDMD::WriteInterface::of(out)->writeObject(mObject);
    }

private:
    const akDMD::Object* mObject;
};

// Every object the registry hands over while a file is read, in file order.
struct ReadOrder : akPF::Reader {
    std::vector<std::pair<vn::TypeInfo, void*>> read;
    explicit ReadOrder(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(1),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, ReadOrder>(this, &ReadOrder::onRegister),
            client);
    }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        if (message.isWriting()) return;
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, ReadOrder>(this, &ReadOrder::onRead), client);
    }
    void onRead(vn::TypeInfo type, void* object) { read.emplace_back(type, object); }
};

}  // namespace

// With both stream layers off the type table is plain text: the numbers the
// listener order gives, the document's packet last and the history object
// after every other object.
TEST(DocumentFile, APlainFileNumbersItsTypesAndOrdersItsPackets) {
    Saved saved;
    akPF::Header plain = document_test::headerWithFlags(false, false);
    ASSERT_TRUE(akDMD::writeDocument(saved.session.document(), plain, saved.path("plain.plyx")));
    const std::string bytes = slurp(saved.folder + "/plain.plyx");
    for (const char* line : {"   0 packetFile_string\n", "   2 vn.st.mesh\n", "  15 vn.st.image\n",
                             "  19 tvnx.ak.hst.manager\n", "  21 tvnx.ak.dmd.fab.assembly\n",
                             "  29 tvnx.ak.dmd.document\n", "  41 tvnx.ak.dmd.meshTransform\n"})
        EXPECT_NE(bytes.find(line), std::string::npos) << line;

    ReadOrder order(saved.session.bus());
    Opened opened;
    akPF::Header read;
    ASSERT_TRUE(akDMD::readNewDocument(&opened.manager, &opened.document, read, saved.path("plain.plyx")));
    ASSERT_FALSE(order.read.empty());
    EXPECT_EQ(order.read.back().first, vn::TypeInfo::of<akDMD::Document>());
    std::size_t lastObject = 0, historyAt = 0, objects = 0;
    for (std::size_t i = 0; i < order.read.size(); ++i) {
        const vn::TypeInfo type = order.read[i].first;
        // Meshes and images are read by their own readers, never handed over.
        EXPECT_NE(type, vn::TypeInfo::of<vnGeom::CompactMesh>());
        if (type != vn::TypeInfo::of<akDMD::Object>()) continue;
        ++objects;
        lastObject = i;
        if (static_cast<akDMD::Object*>(order.read[i].second) == opened.document->getHistoryObject())
            historyAt = i;
    }
    EXPECT_EQ(objects, opened.document->getObjects().size());
    EXPECT_EQ(historyAt, lastObject);
    EXPECT_GT(firstMesh(*opened.document)->numMeshes(), 0);

    // Saved again, the read document gives a file of the same size that
    // reads back to as many objects.
    ASSERT_TRUE(akDMD::writeDocument(opened.document, plain, saved.path("again.plyx")));
    EXPECT_EQ(slurp(saved.folder + "/again.plyx").size(), bytes.size());
    Opened again;
    ASSERT_TRUE(akDMD::readNewDocument(&again.manager, &again.document, read, saved.path("again.plyx")));
    EXPECT_EQ(again.document->getObjects().size(), opened.document->getObjects().size());

    // The history object's packets alone, from the saved and the read
    // document: the same bytes.
    const auto historyBytes = [&](akDMD::Document* document, const char* name) {
        OnlyObject writer(saved.session.bus(), document->getHistoryObject());
        EXPECT_TRUE(akPF::saveDocumentFile(saved.path(name), plain, writer));
        return slurp(saved.folder + "/" + name);
    };
    const std::string savedHistory = historyBytes(saved.session.document(), "h1.plyx");
    EXPECT_NE(savedHistory.find("tvnx.ak.hst.manager"), std::string::npos);
    EXPECT_TRUE(historyBytes(opened.document, "h2.plyx") == savedHistory);
}

// A save cut short by the file size limit leaves the file it would replace
// as it was.
TEST(DocumentFile, ASaveCutShortLeavesTheOldFileByteIdentical) {
    Saved saved;
    akPF::Header plain = document_test::headerWithFlags(false, false);
    ASSERT_TRUE(akDMD::writeDocument(saved.session.document(), plain, saved.path("keep.plyx")));
    const std::string before = slurp(saved.folder + "/keep.plyx");
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(akDMD::writeDocument(saved.session.document(), plain, saved.path("keep.plyx")) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_TRUE(slurp(saved.folder + "/keep.plyx") == before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(saved.folder)) ++files;
    EXPECT_EQ(files, 1u) << "no partial file left beside it";
}

namespace {

// Where the packets begin: after the header's own bytes.
std::size_t headerSize(const akPF::Header& header) {
    return document_test::writeToMemory([&](ioBufferedStreamOutput& out) { header.write(out); }).size();
}

// A small document (its camera and history) saved with the header.
std::string smallDocument(Saved& saved, akPF::Header& header) {
    akTXN::Manager& txn = saved.session.txnManager();
    txn.setEnabled(false);
    akDMD::Document* fresh = akDMD::Document::create(&txn);
    const bool written = akDMD::writeDocument(fresh, header, saved.path("small.plyx"));
    fresh->destroyDocument();
    txn.setEnabled(true);
    EXPECT_TRUE(written);
    return slurp(saved.folder + "/small.plyx");
}

// Reads each file: false or a document whose objects all name it and none
// of whose links names anything it does not hold. With merge, the file is
// then read into that document too, which follows every link of both.
int readEach(Saved& saved, const std::vector<std::string>& files, bool merge = false) {
    int read = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ofstream(saved.folder + "/damaged.plyx", std::ios::binary) << files[i];
        Opened opened;
        akPF::Header h;
        if (!akDMD::readNewDocument(&opened.manager, &opened.document, h, saved.path("damaged.plyx")))
            continue;
        ++read;
        for (const akDMD::Object* o : opened.document->getObjects())
            EXPECT_EQ(o->getDocument(), opened.document);
        EXPECT_EQ(link_walk::Walk(*opened.document).stray, std::vector<std::string>()) << "file " << i;
        if (!merge) continue;
        akPF::Header again;
        akDMD::readObjectsInto(opened.manager, opened.document, again, saved.path("damaged.plyx"));
        EXPECT_EQ(link_walk::Walk(*opened.document).stray, std::vector<std::string>()) << "file " << i;
    }
    return read;
}

}  // namespace

// A saved file cut at 50 points reads as nothing, and leaves nothing behind.
TEST(DocumentFile, AFileCutAtFiftyPointsReadsAsNothing) {
    Saved saved;
    akPF::Header header = saved.header();
    const std::string bytes = smallDocument(saved, header);
    const std::size_t body = headerSize(header);
    ASSERT_LT(body, bytes.size());
    std::vector<std::string> cuts;
    for (int k = 1; k <= 50; ++k) cuts.push_back(bytes.substr(0, body + (bytes.size() - body) * k / 51));
    EXPECT_EQ(readEach(saved, cuts), 0);
}

// A plain file (no checksum to catch a change) with any byte of its first
// 4 kB after the header flipped reads as a sound document or not at all,
// and leaves nothing behind. Eight cases, each an eighth of the bytes, so
// they run side by side.
class FlippedByte : public ::testing::TestWithParam<int> {};

TEST_P(FlippedByte, ReadsSoundlyOrNotAtAll) {
    Saved saved;
    akPF::Header plain = document_test::headerWithFlags(false, false);
    const std::string small = smallDocument(saved, plain);
    const std::size_t start = headerSize(plain);
    ASSERT_LT(start, small.size());
    std::vector<std::string> flips;
    for (std::size_t i = start + GetParam(); i < std::min(small.size(), start + 4096); i += 8) {
        std::string flipped = small;
        flipped[i] = char(~flipped[i]);
        flips.push_back(flipped);
    }
    readEach(saved, flips);
}

INSTANTIATE_TEST_SUITE_P(DocumentFile, FlippedByte, ::testing::Range(0, 8));

// The same for a fabrication document (a model, its pipeline, materials and
// shading data), every byte of it, each file also merged into the document
// read from it: a flipped object list leaves objects no document holds,
// which the reader frees, and then no link may name them (the pipeline's
// meshes, the material data's materials).
class FlippedFabricationByte : public ::testing::TestWithParam<int> {};

TEST_P(FlippedFabricationByte, LeavesNoLinkToWhatTheReaderFreed) {
    Saved saved;
    akPF::Header plain = document_test::headerWithFlags(false, false);
    ASSERT_TRUE(akDMD::writeDocument(saved.session.document(), plain, saved.path("model.plyx")));
    const std::string bytes = slurp(saved.folder + "/model.plyx");
    const std::size_t start = headerSize(plain);
    ASSERT_LT(start, bytes.size());
    EXPECT_EQ(readEach(saved, {bytes}, true), 1);
    std::vector<std::string> flips;
    for (std::size_t i = start + GetParam(); i < bytes.size(); i += 8) {
        std::string flipped = bytes;
        flipped[i] = char(~flipped[i]);
        flips.push_back(flipped);
    }
    readEach(saved, flips, true);
}

INSTANTIATE_TEST_SUITE_P(DocumentFile, FlippedFabricationByte, ::testing::Range(0, 8));

// Damaged files found by fuzzing: a material data record no shading data
// takes (it had no owner and leaked); an attribute ring link naming an
// object where the read stopped before the links were checked (freeing
// followed it as an attribute); a ring link its partner does not answer
// (unlinking one attribute left another pointing at it); a history relation
// no history manager takes (nothing held it). Each reads as a
// sound document or as nothing; the sanitizer build checks nothing leaks.
TEST(DocumentFile, DamagedFilesFoundByFuzzingFreeWhatTheyRead) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    document_test::FakeImageIO images;
    akHost::Session session(&images);
    for (const char* name : {"unclaimed-material-data.plyx", "wrong-class-ring-link.plyx",
                             "unanswered-ring-link.plyx", "untaken-relation.plyx"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(root) + "/tests/LinuxHost/data/" + name;
        ASSERT_TRUE(std::filesystem::exists(path));
        Opened opened;
        akPF::Header read;
        if (akDMD::readNewDocument(&opened.manager, &opened.document, read,
                                   vnString::IString(path.c_str()))) {
            for (const akDMD::Object* object : opened.document->getObjects())
                EXPECT_EQ(object->getDocument(), opened.document);
        } else {
            EXPECT_EQ(opened.manager, nullptr);
            EXPECT_EQ(opened.document, nullptr);
        }
    }
}

// Damaged files whose object list no longer names an object that something
// kept links: the reader frees what no document holds, so such links must go
// before anything follows them. One byte changed in a saved project drops the
// model's object from the list: opening it built the pipeline controller
// from the freed mesh. Another drops the Blinn material's object: merging
// the file into an open document followed a material data record to the
// freed material. Each reads, alone and merged into the document read, with
// every link naming a part of the document, and without a model or that
// material.
TEST(DocumentFile, NoLinkNamesWhatTheReaderFreed) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    document_test::FakeImageIO images;
    akHost::Session session(&images);
    for (const char* name : {"pipeline-model-unlisted.plyx", "material-data-material-unlisted.plyx"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(root) + "/tests/LinuxHost/data/" + name;
        ASSERT_TRUE(std::filesystem::exists(path));
        Opened opened;
        akPF::Header read;
        ASSERT_TRUE(
            akDMD::readNewDocument(&opened.manager, &opened.document, read, vnString::IString(path.c_str())));
        const link_walk::Walk walk(*opened.document);
        EXPECT_GT(walk.links, 20);
        EXPECT_EQ(walk.stray, std::vector<std::string>());
        const akDMD::FabPipeline* pipeline = nullptr;
        const akDMD::MaterialData* record = nullptr;
        for (const akDMD::Object* o : opened.document->getObjects()) {
            if (const auto* p = o->findAttribute<akDMD::FabPipeline>()) pipeline = p;
            if (const auto* s = o->findAttribute<akDMD::ShadingData>()) record = s->getDefaultMaterialData();
        }
        ASSERT_NE(pipeline, nullptr);
        ASSERT_NE(record, nullptr);
        if (std::string(name).rfind("pipeline", 0) == 0)
            EXPECT_EQ(pipeline->getInputMeshAttribute(), nullptr);
        else
            EXPECT_EQ(record->getBaseMaterial(), nullptr);
        akPF::Header again;
        EXPECT_TRUE(
            akDMD::readObjectsInto(opened.manager, opened.document, again, vnString::IString(path.c_str())));
        EXPECT_EQ(link_walk::Walk(*opened.document).stray, std::vector<std::string>());
    }
}

// Writes the seeds of the document fuzz target to $VN_DOCUMENT_SEED_DIR: a
// small fabrication document saved as the application saves it, and the
// same with both stream layers off so that mutations reach the packets.
// Images are real PNG, as the fuzz target decodes them.
TEST(DocumentFile, SeedsForTheDocumentFuzzTarget) {
    const char* folder = std::getenv("VN_DOCUMENT_SEED_DIR");
    if (!folder) GTEST_SKIP() << "VN_DOCUMENT_SEED_DIR not set";
    akHost::akImageIO images;
    akHost::Session session(&images);
    session.txnManager().beginTransaction();
    vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(2, 2, 1);
    akDMA::FabPipeline* pipeline = akDMA::createFabObjects(box);
    akDMD::FabSliceParams* params = pipeline->getSliceParams();
    akDMD::TypedMod<akDMD::FabSliceParams> m(params);
    params->setMode(akDMD::FabSliceParams::Stacked);
    params->stockDepth.assign(0.5, &m);
    m.commit();
    session.txnManager().commit();

    auto* thumbnail = new vnImage::TypedImage<vnImage::Byte4>;
    vn::Reference<vnImage::Image> picture(thumbnail);
    thumbnail->resize(4, 4);
    for (int i = 0; i < 16; ++i) thumbnail->pixels()[i] = {static_cast<unsigned char>(i * 16), 0, 0, 255};
    akPF::Header saved;
    ASSERT_TRUE(saved.init(picture));
    ASSERT_TRUE(akDMD::writeDocument(session.document(), saved,
                                     vnString::IString((std::string(folder) + "/saved.plyx").c_str())));

    document_test::Bytes bytes =
        document_test::writeToMemory([&](ioBufferedStreamOutput& out) { EXPECT_TRUE(saved.write(out)); });
    bytes[bytes.size() - 2] = 0;
    bytes[bytes.size() - 1] = 0;
    akPF::Header plain;
    vnOS::MemoryIOStream memory;
    packet_test::fill(memory, bytes);
    ioBufferedStreamInput in;
    in.attach(&memory);
    ASSERT_TRUE(plain.read(in));
    ASSERT_TRUE(akDMD::writeDocument(session.document(), plain,
                                     vnString::IString((std::string(folder) + "/plain.plyx").c_str())));
    for (const char* name : {"/saved.plyx", "/plain.plyx"}) {
        Opened opened;
        akPF::Header read;
        EXPECT_TRUE(akDMD::readNewDocument(&opened.manager, &opened.document, read,
                                           vnString::IString((std::string(folder) + name).c_str())))
            << name;
    }
}
