// The headless driver in the test's own process: the words of a line, a
// model imported as a new document ready for cutting with its view framed on
// it, and opens that fail leaving the open document as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Base/vnImage.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Host/akHostDriver.h"
#include "Host/akHostPicture.h"
#include "Host/akHostSession.h"
#include "PacketFile/akPFHeader.h"
#include "Resources/PropertyList/akPLSTJSON.h"
#include "support/GLContext.h"
#include "support/run_program.h"
#include "support/shapes.h"

namespace {

namespace fs = std::filesystem;

// Each row pairs a line with the words splitWords must make of it. A # opens a comment where a new
// word would start, so a#b stays one word and a # within quotes is plain text. Inside quotes a
// backslash lets a quote or another backslash through, and an empty pair of quotes still counts as
// a word.
TEST(HostDriverWords, BlanksQuotesAndComments) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"# all comment", {}},
        {"open a.stl", {"open", "a.stl"}},
        {"  snapshot\tx.png   20x10 \r", {"snapshot", "x.png", "20x10"}},
        {"open \"my model.stl\"", {"open", "my model.stl"}},
        {R"(open "a \"b\" \\c\d")", {"open", R"(a "b" \c\d)"}},
        {"open \"\"", {"open", ""}},
        {"open a#b # the rest", {"open", "a#b"}},
        {"open \"# not a comment\"", {"open", "# not a comment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with a stale word, so a splitter that appended to what it was given
        // would fail here, even on the empty line.
        std::vector<std::string> words{"left over"};
        std::string problem;
        EXPECT_TRUE(akHost::splitWords(c.text, words, problem)) << problem;
        EXPECT_EQ(words, c.words);
    }
    // The second line does end in a quote, but the backslash before it makes it part of the word,
    // so the opening quote is still unmatched.
    for (const char* open : {"open \"a", "open \"a\\\""}) {
        SCOPED_TRACE(open);
        std::vector<std::string> words;
        std::string problem;
        EXPECT_FALSE(akHost::splitWords(open, words, problem));
        EXPECT_EQ(problem, "a quote is not closed");
    }
}

// The words call and the method's name are skipped, and what follows is read value by value. Text
// that is no JSON value here, such as p.plyx, 1x2 and also null, becomes a plain text. Quotes keep
// "12" a text where a bare 1 is a number, and blanks inside brackets do not split an argument.
TEST(HostDriverWords, CallArgumentsAreJSONValuesOrBareText) {
    const struct {
        const char* line;
        const char* arguments;  // each as JSON, on one line, separated by " | "
    } cases[] = {
        {"call haveCurrentDocument", ""},
        {"call f 1 -2.5 true false", "1 | -2.5 | true | false"},
        {"call f \"two words\" [1, \"a b\", [true]] {\"k\": 2}",
         "\"two words\" | [1, \"a b\", [true]] | {k}"},
        {"call f p.plyx null 1x2 \"12\"", "\"p.plyx\" | \"null\" | \"1x2\" | \"12\""},
        {"call \"f\" a # the rest is a comment", "\"a\""},
        {"  call\tf\t\"\\u00e9\\n\"", "\"\xC3\xA9\\n\""},
        {"call f a#b", "\"a#b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<vn::Reference<akPLST::Item>> items;
        std::string problem;
        ASSERT_TRUE(akHost::parseCallArguments(c.line, items, problem)) << problem;
        std::string text;
        for (const vn::Reference<akPLST::Item>& item : items) {
            std::string one = akPLST::toJSON(vn::Reference<const akPLST::Item>(item)).c_str();
            // The text from toJSON carries one character at its end that the table leaves out, so
            // it is dropped before the comparison.
            one.pop_back();
            // A dictionary is written as {k} whatever it holds, so that row proves the kind of the
            // item and not its contents.
            if (akPLST::asDictionary(item)) one = "{k}";
            text += (text.empty() ? "" : " | ") + one;
        }
        EXPECT_EQ(text, c.arguments);
    }
    // Arguments and characters are counted from 1, and characters from the start of the whole
    // line. In the first row the bracket is character 8 and the line has 12, so the missing end is
    // reported at 13. In the second, character 12 is the backslash of the bad escape.
    const struct {
        const char* line;
        const char* problem;
    } bad[] = {
        {"call f [1, 2", "argument 1 does not read as JSON: an array needs , or ] here (at character 13)"},
        {"call f 1 \"a\\q\"", "argument 2 does not read as JSON: unknown escape in a text (at character 12)"},
        {"call f \"a\"b", "argument 1 runs on into \"b\"; put a blank after it"},
    };
    for (const auto& c : bad) {
        std::vector<vn::Reference<akPLST::Item>> items;
        std::string problem;
        EXPECT_FALSE(akHost::parseCallArguments(c.line, items, problem)) << c.line;
        EXPECT_EQ(problem, c.problem);
    }
}

// Both sides must lie in 1 to 8192, joined by a small x with nothing after the second number. The
// rows sit on the edges: 8192 passes, while 8193, 0 and a minus sign do not.
TEST(HostDriverWords, PictureSizes) {
    struct Case {
        const char* text;
        bool good;
        int width, height;
    } cases[] = {
        {"200x150", true, 200, 150}, {"1x1", true, 1, 1},     {"8192x8192", true, 8192, 8192},
        {"0x10", false, 0, 0},       {"8193x1", false, 0, 0}, {"10x", false, 0, 0},
        {"x10", false, 0, 0},        {"10X10", false, 0, 0},  {"-1x5", false, 0, 0},
        {"99999999x1", false, 0, 0}, {"10x10x", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No good row expects -7, so finding it again after a refusal shows that parsePictureSize
        // writes to its outputs on success alone.
        int width = -7, height = -7;
        EXPECT_EQ(akHost::parsePictureSize(c.text, width, height), c.good);
        EXPECT_EQ(width, c.good ? c.width : -7);
        EXPECT_EQ(height, c.good ? c.height : -7);
    }
}

class HostDriver : public gltest::GLTest {
protected:
    testprog::ScratchFolder folder{"host-driver"};
    // These temporary files stand in for the driver's output and error streams, so a test can read
    // back what the driver said.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();

    // The driver is a local of the test body and is gone before this runs, so nothing still writes
    // to the streams when they are closed.
    ~HostDriver() override {
        std::fclose(out);
        std::fclose(err);
    }
    // Reads a stream from its start while the driver still uses it. The flush brings out what is
    // buffered, and reading on to the end of the file leaves the position behind the last byte, so
    // the driver's next line is appended instead of overwriting the first.
    static std::string text(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string all;
        // The character is held as an int so that a byte of 0xFF is not taken for EOF.
        for (int c; (c = std::fgetc(file)) != EOF;) all.push_back(char(c));
        return all;
    }
};

// Gathers the mesh of each object that has one, in the document's order. The pointers are borrowed
// from the document, so two equal lists mean the very same mesh objects and not merely equal
// shapes.
std::vector<akDMD::Mesh*> meshes(const akDMD::Document& document) {
    std::vector<akDMD::Mesh*> found;
    for (akDMD::Object* object : document.getObjects())
        if (auto* mesh = object->findAttribute<akDMD::Mesh>()) found.push_back(mesh);
    return found;
}

// The good import has to come first: its document is the one the failing opens must leave alone,
// and the project file used later is written from it.
TEST_F(HostDriver, AModelIsImportedForCuttingInViewAndFailedOpensKeepIt) {
    // A box 4 x 2 x 1 away from the origin.
    shapes::Mesh box = shapes::cube();
    for (auto& v : box.vertices) v = {10 + 4 * v[0], -3 + 2 * v[1], 5 + v[2]};
    const fs::path model = folder.path / "box.stl";
    shapes::write_stl(model.string(), box, true);

    akHost::Driver driver("lumetra", gltest::view(), out, err);
    ASSERT_TRUE(driver.start()) << text(err);
    ASSERT_TRUE(driver.open(model.string())) << text(err);
    akUI::Application& application = driver.session().application();
    akUI::Document* opened = application.getCurrentDocument();
    ASSERT_NE(opened, nullptr);
    akDMD::Document* document = opened->getDataModel();
    // An imported model leaves the document without a filename, whereas opening a project, at the
    // end of this test, gives it the project's path.
    EXPECT_TRUE(opened->getFilename().empty());
    EXPECT_EQ(std::string(opened->getCurrentToolName().c_str()), "Fab");

    // The fabrication model: the box, its largest side 8, centred.
    akDMA::FabPipeline* pipeline = nullptr;
    {
        // findPipeline is given no document, so the application is entered and a context opened
        // around it. Nothing is edited, hence no transaction, and the braces end both before the
        // driver is used again.
        akUI::CallInfoGuard guard(&application);
        guard.enter();
        akUI::Context context(&application, akUI::Context::Untransacted);
        pipeline = akDMA::findPipeline();
    }
    ASSERT_NE(pipeline, nullptr);
    ASSERT_EQ(pipeline->getInputMesh()->numMeshes(), 1);
    const vnGeom::CompactMesh& input = *pipeline->getInputMesh()->getMesh(0);
    // Two triangles for each of the six faces.
    EXPECT_EQ(input.getNumTriangles(), 12);
    // The sides 4, 2 and 1 of the file are doubled, which brings the largest to 8 and keeps the
    // proportions.
    const float sides[3] = {8, 4, 2};
    for (int a = 0; a < 3; ++a) {
        float lo = 1e30f, hi = -1e30f;
        // Vertices lie in one flat array of x, y, z, so coordinate a of vertex i is at 3 * i + a.
        for (int i = 0; i < input.getNumVertices(); ++i) {
            lo = std::min(lo, input.getVertices()[3 * i + a]);
            hi = std::max(hi, input.getVertices()[3 * i + a]);
        }
        EXPECT_NEAR(hi - lo, sides[a], 1e-4) << "axis " << a;
        // The sum of the two ends is twice the middle, so it is zero for a centred box: on the
        // first axis -4 and 4 give a length of 8 and a sum of 0.
        EXPECT_NEAR(hi + lo, 0, 1e-4) << "axis " << a;
    }
    // Kept from before the failing opens, to be compared by address after each of them.
    const std::vector<akDMD::Mesh*> found = meshes(*document);

    // The view looks at the box from outside it.
    const vnGeom::Camera& camera = document->getCamera()->camera();
    const vnLinear::Point eye = camera.getEye();
    const vnLinear::UnitVector view = camera.getViewDirection();
    // The box is centred on the origin, so the way from the eye to its middle is the eye's
    // position negated.
    const double toCentre[3] = {-eye.x, -eye.y, -eye.z};
    const double distance =
        std::sqrt(toCentre[0] * toCentre[0] + toCentre[1] * toCentre[1] + toCentre[2] * toCentre[2]);
    // Half the diagonal of the box is about 4.58, so an eye farther off than that lies outside the
    // sphere around the box, whatever its direction.
    EXPECT_GT(distance, std::sqrt(8 * 8 + 4 * 4 + 2 * 2) / 2);
    // The view direction has length 1, so dividing the dot product by the distance gives the
    // cosine of the angle between them. More than 0.9 means the view points within about 26
    // degrees of the middle.
    EXPECT_GT((toCentre[0] * view.x + toCentre[1] * view.y + toCentre[2] * view.z) / distance, 0.9);

    // A project of that document, cut short; a missing file; a model that
    // is not one: none of them touches the open document.
    const fs::path project = folder.path / "p.plyx", truncated = folder.path / "truncated.plyx";
    {
        // The reference below takes hold of the image, while the typed pointer stays in use for
        // resizing it before the header is made from it.
        auto* image = new vnImage::TypedImage<vnImage::Byte4>;
        vn::Reference<vnImage::Image> thumbnail(image);
        image->resize(4, 4);
        akPF::Header header;
        ASSERT_TRUE(header.init(thumbnail));
        ASSERT_TRUE(akDMD::writeDocument(document, header, vnString::IString(project.c_str())));
    }
    fs::copy_file(project, truncated);
    // Two thirds of the bytes are kept from the start, so the file begins like a real project and
    // breaks off inside.
    fs::resize_file(truncated, fs::file_size(project) * 2 / 3);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the driver opens it. Its first line is a proper vertex and the second cannot be read.
    std::ofstream(folder.path / "bad.obj") << "v 0 0 0\nnonsense\n";
    // A refused model is told as the screens tell it, a project that does
    // not open without.
    const struct {
        fs::path path;
        // Whether a confirm line is expected before the driver's own. The extension decides it for
        // files that do not exist: missing.STL, in capitals, is still handled as a model,
        // missing.plyx as a project.
        bool dialog;
    } failing[] = {{truncated, false},
                   {folder.path / "missing.plyx", false},
                   {folder.path / "bad.obj", true},
                   {folder.path / "missing.STL", true}};
    for (const auto& [path, dialog] : failing) {
        SCOPED_TRACE(path);
        // The stream holds all output so far, so its length is noted to compare just what this
        // open adds.
        const size_t before = text(out).size();
        EXPECT_FALSE(driver.open(path.string()));
        // The same application document, the same data model in it and the same meshes in that: a
        // failed open may not swap any of the three for an equal copy.
        EXPECT_EQ(application.getCurrentDocument(), opened);
        EXPECT_EQ(opened->getDataModel(), document);
        EXPECT_EQ(meshes(*document), found);
        EXPECT_EQ(text(out).substr(before),
                  (dialog ? "confirm: Import Failed: Mesh could not be imported. []\n" : "") +
                      ("cannot open " + path.string() + ": the current document is kept\n"));
    }
    // The whole project reads back as a document of its own.
    ASSERT_TRUE(driver.open(project.string())) << text(err);
    akUI::Document* reopened = application.getCurrentDocument();
    EXPECT_TRUE(reopened->getFilename() == vnString::IString(project.c_str()));
    // Read back from the file, the meshes are new objects, so their number is compared and not
    // their addresses.
    EXPECT_EQ(meshes(*reopened->getDataModel()).size(), found.size());
}

}  // namespace
