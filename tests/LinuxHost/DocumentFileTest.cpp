#include <gtest/gtest.h>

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
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Fabrication/StageSupport.h"
#include "Host/akHostSession.h"
#include "PacketFile/DocumentTestSupport.h"
#include "PacketFile/akPFHeader.h"
#include "Support/akTxnManager.h"

namespace {

// A session whose document holds an imported box, and a folder for files.
struct Saved {
    document_test::FakeImageIO images;
    akHost::Session session{vnString::IString(), &images};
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
