// Document files as the application core writes and reads them: offscreen
// pictures drawn on the real EGL context and read back, thumbnails encoded
// as PNG in the header, the file chooser, and inserting a file's objects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application/ANM/akANMManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIDocumentFile.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIScreenPhotographer.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Base/vnFilename.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "GraphicsScene/SceneItems.h"
#include "Render/vnImagePNG.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akRESImageIO.h"
#include "Support/vnKRCache.h"
#include "support/GLContext.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using akUI::Context;

// The host's encoding: PNG both ways.
class PngImages : public akRES::ImageIO {
public:
    vnString::IString getTemporaryFolder() override { return vnString::IString("/tmp"); }
    // A null image gives size 0 and a null pointer. Otherwise the bytes are a new array that this
    // class keeps no hold of, so freeing it is left to whoever asked for the encoding.
    void writeImageToMemory(const vn::Reference<vnImage::Image>& image, unsigned char*& bytes,
                            int& size) override {
        const std::vector<unsigned char> png =
            image ? vnImage::writePNG(*image) : std::vector<unsigned char>();
        size = int(png.size());
        bytes = png.empty() ? nullptr : new unsigned char[png.size()];
        // An empty range copies nothing, so the null pointer of the empty case is not written
        // through.
        std::copy(png.begin(), png.end(), bytes);
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char* bytes, int size) override {
        return vnImage::readPNG(bytes, std::size_t(size));
    }
};

// A file dialog that answers with a file the test names, and remembers how
// it was set up.
class ChosenFile : public akUI::FileDialog {
public:
    ChosenFile(std::string file, bool answer) : mFile(std::move(file)), mAnswer(answer) {}
    // The name is filled in whatever the answer, so a refused dialog still changes the caller's
    // filename. The chooser test checks just that.
    bool run(vnOS::Filename& chosen) override {
        ++runs;
        chosen = vnOS::Filename(vnString::IString(mFile.c_str()));
        return mAnswer;
    }
    int runs = 0;

private:
    std::string mFile;
    bool mAnswer;
};

// The file and the answer are read when a dialog is created, so a test sets them before the call
// that asks. The last dialog is kept by reference, which lets a test look at its mode and filters
// after the call has returned.
class ChoosingFactory : public app_test::Factory {
public:
    vn::Reference<akUI::FileDialog> createFileDialog() override {
        ++fileDialogs;
        last = new ChosenFile(file, answer);
        return last;
    }
    std::string file;
    bool answer = false;
    vn::Reference<ChosenFile> last;
};

class DocumentFileTest : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        // A skip in the base's set-up returns from that function alone. Without this check the
        // rest would run with no GL context.
        if (IsSkipped()) return;
        // The process id keeps test programs running at the same time out of each other's folders,
        // since one test counts the files it finds there.
        folder = fs::temp_directory_path() / ("document-file-test-" + std::to_string(getpid()));
        fs::create_directories(folder);
        app = std::make_unique<akUI::Application>(&images, &factory, new app_test::Timers, 1);
        ASSERT_TRUE(app->newDocument());
        // The box spans z from 1 to 3 while the camera looks along z = 0, so the whole of it lies
        // on one side of the view's middle row. The flip test depends on this.
        addBox({-1, -1, 1}, {1, 1, 3});
        // The modelling plane through the origin fills the view, and the
        // sky all of it: pictures show the box alone.
        akGR::SceneOptions options = pipeline().getSceneOptions();
        // The options are a copy: switching passes on it has no effect on the pipeline until the
        // whole set is handed back.
        options.setPass(akGR::Default3DScene::kLayerOneItems, false);
        options.setPass(akGR::Default3DScene::kBackground, false);
        pipeline().setSceneOptions(options);
    }
    // The application goes while the context is current.
    void TearDown() override {
        app.reset();
        // This runs after a skipped set-up too, with no application and an empty folder path. The
        // error code form reports a failure through ec instead of throwing out of the tear-down.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    akUI::Document& document() { return *app->getCurrentDocument(); }
    akUI::GraphicsPipeline& pipeline() { return *document().getGraphicsPipeline(); }

    // A box added by one operation, and the camera looking at the origin
    // along +y from 10 away, so the box shows above the view's middle.
    void addBox(const float (&lo)[3], const float (&hi)[3]) {
        // The context spans both modifications, so mesh and camera are changed in one operation,
        // which ends with this function. Each modification is opened before its object is touched
        // and committed afterwards.
        Context operation(app.get(), Context::Transacted);
        akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
        document().getDataModel()->addObject(mesh->object());
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        mesh->addMesh(scenetest::box(lo, hi));
        m.commit();
        akDMD::Camera* camera = document().getDataModel()->getCamera();
        akDMD::TypedMod<akDMD::Camera> c(camera);
        vnGeom::Camera view;
        view.setPerspective(vnGeom::Camera::PerspectiveParams(vnLinear::degreesToRadians(40), 1, 0.1, 100));
        view.lookAt({0, 0, 0}, {0, -10, 0}, vnLinear::UnitVector::Z);
        camera->setCamera(view);
        c.commit();
    }

    // One picture inside a query, as the host takes them.
    vn::Reference<vnImage::Image> picture(akUI::ScreenPhotographer& photographer) {
        Context query(app.get(), Context::Untransacted);
        photographer.takePicture();
        return photographer.getImage();
    }

    std::string path(const char* name) const { return (folder / name).string(); }

    // The application is given the addresses of the images and the factory, so both are declared
    // before it and outlive it.
    PngImages images;
    ChoosingFactory factory;
    std::unique_ptr<akUI::Application> app;
    fs::path folder;
};

// Assumes four bytes a pixel and rows without padding, and checks no bounds. In a picture 64 wide,
// pixel (3, 2) starts at byte 4 * (2 * 64 + 3) = 524; its alpha is the byte at index 3 from there.
const unsigned char* pixelAt(const vnImage::Image& image, int x, int y) {
    return static_cast<const unsigned char*>(image.rawData()) + 4 * (y * image.getWidth() + x);
}

// Rows holding at least one pixel that is not fully transparent.
std::set<int> drawnRows(const vnImage::Image& image) {
    // The set is ordered, so its first and last elements are the lowest and highest drawn row. It
    // is empty for a fully transparent picture.
    std::set<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixelAt(image, x, y)[3] != 0) rows.insert(y);
    return rows;
}

// Compares all four bytes, alpha included, with those of pixel (0, 0). A picture without pixels
// counts as one colour, and nothing is read from it.
bool oneColour(const vnImage::Image& image) {
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!std::equal(pixelAt(image, x, y), pixelAt(image, x, y) + 4, pixelAt(image, 0, 0)))
                return false;
    return true;
}

// The pipeline's passes as the picture starts.
struct PassesWhileDrawing {
    explicit PassesWhileDrawing(akUI::GraphicsPipeline& watched) : pipeline(watched) {}
    void onBegin(akUI::Document*) {
        const akGR::SceneOptions& now = pipeline.getSceneOptions();
        // The passes are copied, because the pipeline's options are put back once the thumbnail is
        // done and a reference would show the restored ones. A later picture replaces what an
        // earlier one left.
        passes.assign(now.passes, now.passes + akGR::SceneOptions::PassCount);
    }
    akUI::GraphicsPipeline& pipeline;
    std::vector<bool> passes;
    vnRTB::Client client;
};

TEST_F(DocumentFileTest, APictureReservesItsBytesOnceAndReplacesItsImage) {
    vnKRCache::Manager& cache = *app->getCacheManager();
    const std::uint32_t limit = cache.getMemoryLimit();
    // A picture of 256 by 256 pixels at 4 bytes each takes 262144 bytes. The limit is unsigned, so
    // it must exceed that for the subtractions below not to wrap around.
    ASSERT_GT(limit, 262144u);
    {
        akUI::ScreenPhotographer photographer(256, 256, false, false);
        EXPECT_EQ(photographer.getImage().get(), nullptr);
        const vn::Reference<vnImage::Image> first = picture(photographer);
        ASSERT_NE(first.get(), nullptr);
        EXPECT_EQ(first->getWidth(), 256);
        EXPECT_EQ(first->getHeight(), 256);
        EXPECT_EQ(first->getTypeCode(), vnImage::kPixelByte4);
        EXPECT_EQ(cache.getMemoryLimit(), limit - 262144u);
        EXPECT_FALSE(drawnRows(*first).empty()) << "the box is drawn";

        const vn::Reference<vnImage::Image> second = picture(photographer);
        // The first image is still held here, so its address cannot have been reused and different
        // pointers do mean different images.
        EXPECT_NE(second.get(), first.get()) << "each picture is a new image";
        EXPECT_EQ(cache.getMemoryLimit(), limit - 262144u) << "reserved once per photographer";
        EXPECT_EQ(drawnRows(*second), drawnRows(*first));
    }
    EXPECT_EQ(cache.getMemoryLimit(), limit) << "given back with the photographer";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The box lies above the view's middle: GL reads the bottom row first, so
// a flipped picture has it in its first rows.
TEST_F(DocumentFileTest, AFlippedPictureHasTheTopOfTheViewFirst) {
    akUI::ScreenPhotographer plain(64, 48, false, false), flipped(64, 48, false, true);
    const vn::Reference<vnImage::Image> up = picture(plain), down = picture(flipped);
    const std::set<int> upRows = drawnRows(*up), downRows = drawnRows(*down);

    ASSERT_FALSE(downRows.empty());
    // Of 48 rows, 0 to 23 are one half and 24 to 47 the other. The flipped picture's last drawn
    // row must be in the first half, and the plain picture's first drawn row in the second.
    EXPECT_LT(*downRows.rbegin(), 24) << "flipped: the box in the upper half, first";
    EXPECT_GE(*upRows.begin(), 24) << "as read: the box in the last rows";
    // Row y of one picture is row 47 - y of the other, so row 40 matches row 7, with x unchanged.
    // The assertion stops at the first differing pixel instead of reporting up to 3072 of them.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_TRUE(std::equal(pixelAt(*up, x, y), pixelAt(*up, x, y) + 4, pixelAt(*down, x, 47 - y)))
                << x << ", " << y;
}

TEST_F(DocumentFileTest, ThumbnailsLeaveTheBackgroundOutAndTheOptionsAsTheyWere) {
    // Options of our own, so a restore to defaults would show.
    akGR::SceneOptions mine = pipeline().getSceneOptions();
    mine.setPass(7, false);
    // The fixture turned these two passes off. They are turned on again so that the thumbnail has
    // something to suppress and something to restore.
    mine.setPass(akGR::Default3DScene::kBackground, true);
    mine.setPass(akGR::Default3DScene::kLayerOneItems, true);
    mine.lineWidth = 3.5f;
    mine.setBackgroundShader(
        vn::Reference<akGR::Shader>(new akGR::BackgroundShader(akGR::BackgroundShader::createDefaultRamp())));
    pipeline().setSceneOptions(mine);

    // What counts is whether the variable is set, not its value: "0" and the empty string keep the
    // layer just as "1" does. The same application serves all four cases, so the variable has to
    // be looked up for each thumbnail and not once at start.
    struct Case {
        const char* xray;  // null: unset
        bool keepsLayerOne;
    } cases[] = {{nullptr, false}, {"0", true}, {"", true}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xray ? std::string("AK_THUMBNAIL_WANT_XRAY=\"") + c.xray + "\"" : "unset");
        app_test::ScopedEnv env("AK_THUMBNAIL_WANT_XRAY", c.xray);
        PassesWhileDrawing recorder(pipeline());
        vnRTB::connectMember(document().offscreenRenderBegin,
                             new vnRTB::FunctionArgMember<akUI::Document*, PassesWhileDrawing>(
                                 &recorder, &PassesWhileDrawing::onBegin),
                             recorder.client);
        vn::Reference<vnImage::Image> thumbnail;
        {
            Context query(app.get(), Context::Untransacted);
            thumbnail = akUI::renderThumbnail(32, 32);
        }
        const std::vector<bool>& during = recorder.passes;
        ASSERT_NE(thumbnail.get(), nullptr);
        EXPECT_EQ(thumbnail->getWidth(), 32);
        // The recorder is new for each case, so a full list shows that the signal came during this
        // thumbnail. It also guards the indexing below, since without the signal the list would be
        // empty.
        ASSERT_EQ(during.size(), std::size_t(akGR::SceneOptions::PassCount));
        for (int i = 0; i < akGR::SceneOptions::PassCount; ++i) {
            // The background is off in every case and the layer follows the variable. The
            // remaining passes, pass 7 among them, keep the values set above.
            const bool expected = i == akGR::Default3DScene::kBackground      ? false
                                  : i == akGR::Default3DScene::kLayerOneItems ? c.keepsLayerOne
                                                                              : mine.getPass(i);
            EXPECT_EQ(during[i], expected) << "pass " << i << " while drawing";
        }
        const akGR::SceneOptions& after = pipeline().getSceneOptions();
        for (int i = 0; i < akGR::SceneOptions::PassCount; ++i)
            EXPECT_EQ(after.getPass(i), mine.getPass(i)) << "pass " << i << " afterwards";
        EXPECT_EQ(after.lineWidth, 3.5f);
        // Compares pointers: the very same shader object has to be back, not an equal one.
        EXPECT_EQ(after.getBackgroundShader().get(), mine.getBackgroundShader().get());
        // No background: the corners stay clear, unless the modelling
        // plane, in the x-ray layer, covers them.
        if (!c.keepsLayerOne) {
            EXPECT_EQ(pixelAt(*thumbnail, 0, 0)[3], 0);
        }
    }
}

TEST_F(DocumentFileTest, AWrittenFileReadsBackWithItsThumbnail) {
    const std::string file = path("saved.plyx");
    {
        Context query(app.get(), Context::Untransacted);
        ASSERT_TRUE(akUI::writeDocumentFile(vnString::IString(file.c_str()), 256, 256));
    }
    // Drawn at the thumbnail's size and not flipped, so the sets of drawn rows can be compared
    // directly. A flip anywhere between writing and reading would move the box to the other half.
    akUI::ScreenPhotographer photographer(256, 256, false, false);
    const vn::Reference<vnImage::Image> drawn = picture(photographer);

    Context query(app.get(), Context::Untransacted);
    const vn::Reference<vnImage::Image> thumbnail =
        akUI::readHeaderThumbnail(vnString::IString(file.c_str()));
    ASSERT_NE(thumbnail.get(), nullptr);
    EXPECT_EQ(thumbnail->getWidth(), 256);
    EXPECT_EQ(thumbnail->getHeight(), 256);
    EXPECT_FALSE(oneColour(*thumbnail));
    EXPECT_EQ(drawnRows(*thumbnail), drawnRows(*drawn)) << "rows kept in order through the file";

    vn::vector<unsigned char> data;
    ASSERT_TRUE(akUI::readHeaderThumbnailData(vnString::IString(file.c_str()), data));
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The data must be longer than the signature before eight bytes of it are compared. A match
    // shows that the header yields the encoded PNG and not decoded pixels.
    ASSERT_GT(data.size(), 8);
    EXPECT_TRUE(std::equal(signature, signature + 8, data.begin()));

    akTXN::Manager* manager = nullptr;
    akDMD::Document* read = nullptr;
    vnString::IString name(file.c_str());
    ASSERT_TRUE(akUI::readDocumentFile(manager, read, name, false));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getObjects().size(), document().getDataModel()->getObjects().size());
    EXPECT_EQ(factory.fileDialogs, 0) << "a named file asks no one";
    // The read hands both objects to the caller. The document goes first, while the transaction
    // manager it was made with still exists; then the manager is cleared and deleted.
    read->destroyDocument();
    manager->clear();
    delete manager;
}

TEST_F(DocumentFileTest, FailedWritesLeaveTheFileAsItWas) {
    const std::string file = path("kept.plyx");
    {
        std::ofstream out(file, std::ios::binary);
        out << "earlier contents";
    }
    const std::string missing = path("no-such-folder/x.plyx");
    Context query(app.get(), Context::Untransacted);
    EXPECT_FALSE(akUI::writeDocumentFileIfNamed(vnString::IString(), 256, 256));
    EXPECT_FALSE(akUI::writeDocumentFile(vnString::IString(missing.c_str()), 256, 256));
    EXPECT_FALSE(fs::exists(missing));
    // The folder and the file can be written, so it is the width of 1025 that makes this fail. The
    // earlier contents survive only if the target is not truncated before the refusal.
    EXPECT_FALSE(akUI::writeDocumentFile(vnString::IString(file.c_str()), 1025, 16))
        << "too large a thumbnail";
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier contents");
    // Counts the folder's entries: the one allowed is kept.plyx itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary left";

    // Nor do headers that do not read give a thumbnail or touch the data.
    vn::vector<unsigned char> data;
    // A marker element: a failed read that cleared, resized or overwrote the vector would be
    // noticed.
    data.push_back(7);
    // Two ways to fail: a file that exists but holds plain text, and a path whose folder does not
    // exist.
    for (const std::string& bad : {file, missing}) {
        EXPECT_EQ(akUI::readHeaderThumbnail(vnString::IString(bad.c_str())).get(), nullptr) << bad;
        EXPECT_FALSE(akUI::readHeaderThumbnailData(vnString::IString(bad.c_str()), data)) << bad;
        ASSERT_EQ(data.size(), 1);
        EXPECT_EQ(data[0], 7);
    }
}

TEST_F(DocumentFileTest, TheChooserAsksForOneDocumentFileToOpen) {
    // The refusing case comes last on purpose or not, but its answer stays in the factory, and the
    // read at the end of the test depends on that refusal.
    struct Case {
        bool answer;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        factory.file = path("picked.plyx");
        factory.answer = c.answer;
        vnString::IString chosen;
        {
            Context query(app.get(), Context::Untransacted);
            EXPECT_EQ(akUI::chooseDocumentFile(chosen), c.answer);
        }
        EXPECT_EQ(chosen, vnString::IString(factory.file.c_str())) << "the dialog's name either way";
        ASSERT_NE(factory.last.get(), nullptr);
        const akUI::FileDialog& dialog = *factory.last;
        EXPECT_FALSE(dialog.saveMode);
        ASSERT_EQ(dialog.filters.size(), 1u);
        EXPECT_EQ(dialog.filters[0].description, vnString::IString("PLYX files"));
        EXPECT_EQ(dialog.filters[0].extensions, std::vector<vnString::IString>{vnString::IString("plyx")});
    }

    // A read that asks, answered with no file, reads nothing.
    akTXN::Manager* manager = nullptr;
    akDMD::Document* read = nullptr;
    vnString::IString name;
    Context query(app.get(), Context::Untransacted);
    // The name is empty and the last argument allows asking, so the dialog decides. After its
    // refusal both output pointers must still be null.
    EXPECT_FALSE(akUI::readDocumentFile(manager, read, name, true));
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(manager, nullptr);
}

TEST_F(DocumentFileTest, InsertingAddsTheFilesObjectsAsOneStepThenLooksAtThem) {
    const std::string file = path("inserted.plyx");
    {
        Context query(app.get(), Context::Untransacted);
        ASSERT_TRUE(akUI::writeDocumentFile(vnString::IString(file.c_str()), 64, 64));
    }
    akDMD::Document* model = document().getDataModel();
    // The file was written from this same document, so it holds a copy of the fixture's box, and
    // inserting it adds one object to those counted here.
    const std::size_t before = model->getObjects().size();
    akUI::UndoManager& undo = *document().getUndoManager();
    document().attachUndoQueue();

    // No file chosen: nothing read, no task.
    factory.file = file;
    factory.answer = false;
    {
        Context operation(app.get(), Context::Transacted);
        EXPECT_FALSE(akUI::insertDocumentFile(undo.getDocumentManager(), document(), model));
    }
    EXPECT_EQ(model->getObjects().size(), before);

    // The look-at task is recognised by its trace, which needs this channel on. The text is taken
    // before the channel is turned off again.
    akSupport::debugChannels().channel(14)->enable(true);
    LogCapture log;
    factory.answer = true;
    {
        Context operation(app.get(), Context::Transacted);
        EXPECT_TRUE(akUI::insertDocumentFile(undo.getDocumentManager(), document(), model));
    }
    const std::string traced = log.text();
    akSupport::debugChannels().channel(14)->enable(false);
    EXPECT_EQ(model->getObjects().size(), before + 1) << "the file's box beside ours";
    EXPECT_NE(traced.find("task look-at 0x"), std::string::npos) << traced;
    EXPECT_FALSE(document().hasTasks()) << "the look-at task ran";
    EXPECT_EQ(document().getAnimationManager()->intervalCount(), 1) << "the camera glides to frame the scene";
    EXPECT_TRUE(undo.canUndo());
    {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createUndoTask(task);
        document().addTask(task);
    }
    EXPECT_EQ(model->getObjects().size(), before) << "one undo takes the inserted objects away";

    // The host's insert request, a queued task that opens its undo step.
    document().addTask(vn::Reference<akSupport::Task>(
        new akUI::BuiltinTask(Context::OpenUndoable, akUI::BuiltinTask::InsertFile)));
    // The factory still accepts with the same file, so the queued task finds its answer ready and
    // has run by the time adding it returns.
    EXPECT_FALSE(document().hasTasks());
    EXPECT_EQ(model->getObjects().size(), before + 1) << "inserted through the task";
}

}  // namespace
