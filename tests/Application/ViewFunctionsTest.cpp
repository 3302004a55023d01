#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Application/DMG/akDMGModelingPlanes.h"
#include "Application/HUD/akHUDManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICameraEventClient.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Base/vnFilename.h"
#include "Base/vnOSSystem.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomOBJ.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "Resources/akRESLoader.h"
#include "Support/akFunction.h"

// A named namespace: in a batch of test files, fixtures and helpers of an
// anonymous one would clash or warn.
namespace view_functions_test {

namespace fs = std::filesystem;
using akUI::Application;
using akUI::Context;

// These overloads take exactly the types the functions expect. A plain int would fit double and
// bool equally well and not compile, which is why callers write double(host) or double(segments).
vn::Reference<akDYD::Arg> viewArg(double number) { return new akDYD::Arg(number); }
vn::Reference<akDYD::Arg> viewArg(bool flag) { return new akDYD::Arg(flag); }
// Without this overload a string literal would silently convert to bool and arrive as a flag.
vn::Reference<akDYD::Arg> viewArg(const char* text) { return new akDYD::Arg(vnString::CString(text)); }
vn::Reference<akDYD::Arg> viewArg(const std::vector<double>& numbers) {
    vn::vector<double> list;
    for (double x : numbers) list.push_back(x);
    return new akDYD::Arg(list);
}

// Directed edges of a triangle mesh that are not matched by exactly one
// opposite edge: zero for a closed, consistently oriented surface.
int unmatchedEdges(const vnGeom::CompactMesh& mesh) {
    // Counts each directed edge. In a closed surface two neighbouring triangles run through their
    // common edge in opposite directions, so both (a, b) and (b, a) occur once.
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        const vnGeom::MeshTriangle& tri = mesh.getTriangles()[t];
        for (int k = 0; k < 3; ++k) ++directed[{tri.v[k], tri.v[(k + 1) % 3]}];
    }
    int bad = 0;
    for (const auto& [edge, count] : directed) {
        const auto reverse = directed.find({edge.second, edge.first});
        // An edge from a vertex to itself would be its own reverse, hence the last test. A single
        // triangle gives 3, as none of its edges has a partner. A mesh without triangles gives 0,
        // so callers check the triangle count as well.
        bad += count != 1 || reverse == directed.end() || reverse->second != 1 || edge.first == edge.second;
    }
    return bad;
}

// The fabrication tool's form import as the revolve finds it: it records
// each call and reads the file back while it still exists.
struct ImportStandIn {
    struct Call {
        std::string file;
        bool newDocument = false;
        bool read = false;
        // The -1 is no possible edge count, so a record that was not filled in cannot pass for a
        // closed mesh.
        int vertices = 0, triangles = 0, unmatched = -1;
    };
    std::vector<Call> calls;
    bool answer = true;

    // Reads the file during the call because it is gone once the revolve returns. The flag
    // newDocument is recorded but not acted on, and answer lets a test play a failing import.
    bool import(const vnString::CString& file, bool newDocument) {
        Call call{file.c_str(), newDocument};
        vnGeom::CompactMesh mesh;
        call.read = vnGeom::readOBJ(mesh, vnOS::Filename(vnString::IString(file.c_str())));
        call.vertices = mesh.getNumVertices();
        call.triangles = mesh.getNumTriangles();
        call.unmatched = unmatchedEdges(mesh);
        calls.push_back(call);
        return answer;
    }
};

// A folder that stands in for the temporary directory while it lives.
struct TemporaryDirectoryForTest {
    fs::path path;
    TemporaryDirectoryForTest() {
        std::string name = (fs::temp_directory_path() / "revolveXXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and name
        // holds the real folder afterwards.
        if (!mkdtemp(name.data())) ADD_FAILURE() << "no folder";
        path = name;
        vnOS::setTemporaryDirectory(vnString::IString(name.c_str()));
    }
    ~TemporaryDirectoryForTest() {
        vnOS::setTemporaryDirectory(vnString::IString());
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        fs::remove_all(path, ignored);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

class ViewFunctionsTest : public ::testing::Test {
protected:
    ViewFunctionsTest() : app(&images, &factory, new app_test::Timers, 1) {
        // The fatal ASSERT macros cannot be used in a constructor, so a failure is recorded and
        // the construction goes on.
        EXPECT_TRUE(app.newDocument());
        // The function keeps the address of standIn, a member of this fixture, and the revolve
        // reaches it by this name. Tests change standIn afterwards and the next call sees the
        // change.
        app.getFunctionRegistry()->add(akUI::Function(
            akDYD::makeFunction(vnString::CString("fabImportFormByName"), &standIn, &ImportStandIn::import),
            Context::ApplicationLevel));
    }

    vn::Reference<akDYD::Arg> call(const char* name, const akDYD::ArgList& arguments = {}) {
        return app.dispatch(vnString::CString(name), arguments);
    }
    // Tells a call that did not run, which gives an empty reference and fails the test, from one
    // that ran and answered false.
    bool revolve(const std::vector<double>& profile, int segments) {
        const vn::Reference<akDYD::Arg> result =
            call("newMeshFromRevolvedPolyline", {viewArg(profile), viewArg(double(segments))});
        EXPECT_TRUE(result) << "the call ran";
        return result && result->as<bool>();
    }
    akUI::Document& document() { return *app.getCurrentDocument(); }
    // Looked up on each use, so it follows whichever document is current.
    vnGeom::Camera& camera() { return document().getDataModel()->getCamera()->camera(); }

    // The application is given the addresses of images and factory, so both are declared before it
    // and destroyed after it.
    document_test::FakeImageIO images;
    app_test::Factory factory;
    Application app;
    ImportStandIn standIn;
    TemporaryDirectoryForTest temporary;
};

// A cone: up the outside from the axis, back to the axis at the top.
const std::vector<double> kConeProfile{0, 0, 1, 0, 0, 1};

TEST_F(ViewFunctionsTest, TheViewFunctionsAndTheRevolveAreRegisteredWithTheirOperationTypes) {
    const int query = Context::Untransacted, application = Context::ApplicationLevel;
    const std::pair<const char*, int> rows[] = {
        {"setInterfaceOrientation", query},
        {"enableDrawing", query},
        {"qualifyFormResourcePath", query},
        {"pushTurntableCamera", query},
        {"setTurntableAngle", query},
        {"popTurntableCamera", query},
        {"setCameraDragAnywhere", query},
        {"setCameraTurntable", query},
        {"setCameraRPM", query},
        {"newMeshFromRevolvedPolyline", application},
    };
    for (const auto& [name, type] : rows) {
        const akUI::Function entry = app.getFunctionRegistry()->find(vnString::CString(name));
        ASSERT_TRUE(entry.isValid()) << name;
        EXPECT_EQ(entry.getOperationType(), type) << name;
    }
}

TEST_F(ViewFunctionsTest, EachViewFunctionReachesTheServiceOfTheDocumentInForce) {
    akHUD::Manager& hud = *document().getHUDManager();
    // Host values 3 and 4 map to 3 and 2, crosswise, so subtracting one would be right just for
    // the first two rows.
    const std::pair<int, int> orientations[] = {{1, 0}, {2, 1}, {3, 3}, {4, 2}};
    for (const auto& [host, display] : orientations) {
        call("setInterfaceOrientation", {viewArg(double(host))});
        EXPECT_EQ(hud.getOrientation(), display) << "host orientation " << host;
    }

    call("enableDrawing", {viewArg(false)});
    EXPECT_FALSE(document().isActive());
    call("enableDrawing", {viewArg(true)});
    EXPECT_TRUE(document().isActive());

    const vn::Reference<akDYD::Arg> path = call("qualifyFormResourcePath", {viewArg("Vase/vase.obj")});
    ASSERT_TRUE(path);
    EXPECT_EQ(std::string(path->as<vnString::CString>().c_str()),
              std::string(app.getLoader()->getFormsFolder().asCString()) + "/Vase/vase.obj");

    akUI::CameraEventClient& client = *document().getCameraEventClient();
    call("setCameraDragAnywhere", {viewArg(true)});
    EXPECT_TRUE(client.isDragAnywhere());
    call("setCameraRPM", {viewArg(20.0)});
    EXPECT_EQ(client.getRPM(), 20.0);
    call("setCameraTurntable", {viewArg(true)});
    EXPECT_TRUE(client.isTurntable());
    EXPECT_NE(client.getAnimation(), nullptr) << "turning at once";
    call("setCameraTurntable", {viewArg(false)});
    EXPECT_FALSE(client.isTurntable());
    EXPECT_EQ(client.getAnimation(), nullptr);
}

TEST_F(ViewFunctionsTest, TheTurntableTurnsThePushedCameraAboutTheWorldVerticalAndPopRestoresIt) {
    // The camera looks from (3, -4, 2) at a point on the z axis. No two of the eye's coordinates
    // are equal in size, so a swapped axis or sign shows in the checks.
    ASSERT_TRUE(camera().lookAt(vnLinear::Point(0, 0, 0.5), vnLinear::Point(3, -4, 2),
                                vnLinear::UnitVector(0, 0, 1)));
    const vnLinear::AffineMatrix pushed = camera().getViewMatrix();
    const vnLinear::Point eye = camera().getEye();
    call("pushTurntableCamera");

    call("setTurntableAngle", {viewArg(0.0)});
    // Compared exactly, without a tolerance: an angle of 0 must give back the pushed matrix
    // itself.
    EXPECT_EQ(camera().getViewMatrix(), pushed) << "angle 0 shows the pushed camera";

    // Angles are measured from the pushed camera, never accumulated: half a
    // turn twice is still half a turn, the eye opposite across the z axis.
    for (int round = 0; round < 2; ++round) {
        call("setTurntableAngle", {viewArg(std::numbers::pi)});
        const vnLinear::Point turned = camera().getEye();
        EXPECT_NEAR(turned.x, -eye.x, 1e-9) << round;
        EXPECT_NEAR(turned.y, -eye.y, 1e-9) << round;
        EXPECT_NEAR(turned.z, eye.z, 1e-9) << round;
    }
    // A quarter turn of the world counter-clockwise seen from above shows
    // it from a quarter turn clockwise: (3, -4) goes to (-4, -3).
    call("setTurntableAngle", {viewArg(std::numbers::pi / 2)});
    EXPECT_NEAR(camera().getEye().x, -4, 1e-9);
    EXPECT_NEAR(camera().getEye().y, -3, 1e-9);

    call("popTurntableCamera");
    EXPECT_EQ(camera().getViewMatrix(), pushed);
    EXPECT_FALSE(document().getUndoManager()->canUndo()) << "camera moves are no undo steps";
}

TEST_F(ViewFunctionsTest, AProfileThatGivesNoMeshReturnsFalseAndKeepsTheDocument) {
    akUI::Document* before = app.getCurrentDocument();
    // The last profile has radii 0, 0 and 1e-7: a distance that small still counts as lying on the
    // axis, so there is no surface to build.
    const std::vector<double> profiles[] = {
        {},                     // no point
        {1, 1},                 // one point
        {1, 1, 1, 1, 1, 1},     // points on one spot
        {0, 0, 0, 1, 1e-7, 2},  // never off the axis
    };
    for (const std::vector<double>& profile : profiles) {
        EXPECT_FALSE(revolve(profile, 8)) << profile.size();
        // A failed revolve must not have opened a new document, so the current one has to be the
        // same object as before.
        EXPECT_EQ(app.getCurrentDocument(), before);
    }
    EXPECT_TRUE(standIn.calls.empty()) << "nothing was imported";
    EXPECT_TRUE(temporary.files().empty());
}

TEST_F(ViewFunctionsTest, AGoodProfileReachesTheImportAsAClosedOBJThatIsRemovedAfterwards) {
    // Fewer than three steps revolve in three.
    for (int segments : {0, 1, 2, 3, 4, 16}) {
        standIn.calls.clear();
        EXPECT_TRUE(revolve(kConeProfile, segments)) << segments;
        // Guards the access to front() below, which needs at least one call.
        ASSERT_EQ(standIn.calls.size(), 1u) << segments;
        const ImportStandIn::Call& c = standIn.calls.front();
        EXPECT_TRUE(c.read) << segments;
        EXPECT_TRUE(c.newDocument) << segments;
        EXPECT_EQ(fs::path(c.file).parent_path(), temporary.path) << segments;
        EXPECT_EQ(fs::path(c.file).extension(), ".obj") << segments;
        // An empty mesh would also have no unmatched edges, so the check for closure means
        // something only together with this one.
        EXPECT_GT(c.triangles, 0) << segments;
        EXPECT_EQ(c.unmatched, 0) << segments << ": closed";
        // The cone's rim and its two axis points.
        EXPECT_EQ(c.vertices, std::max(segments, 3) + 2) << segments;
        EXPECT_TRUE(temporary.files().empty()) << segments << ": the file is gone";
    }
}

TEST_F(ViewFunctionsTest, AFailedImportOrWriteLeavesNoTemporaryFile) {
    standIn.answer = false;
    EXPECT_FALSE(revolve(kConeProfile, 8));
    EXPECT_EQ(standIn.calls.size(), 1u);
    EXPECT_TRUE(temporary.files().empty()) << "after a failed import";

    // Files may grow to a few bytes only: the name is reserved, the mesh
    // cannot be written.
    standIn.calls.clear();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be restored without
    // special rights.
    tiny.rlim_cur = 16;
    // By default this signal ends the process when a file would grow past the limit. Ignored, it
    // lets the write fail with an error that the revolve has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked after the limit is lifted, because the limit holds for the
    // whole process, including any file the test output goes to.
    const bool written = revolve(kConeProfile, 8);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(standIn.calls.empty()) << "nothing to import";
    EXPECT_TRUE(temporary.files().empty()) << "after a failed write";
}

TEST_F(ViewFunctionsTest, EveryNewDocumentStartsWithPlanesHiddenTheSkyAndPassSevenOff) {
    // The second round looks at a document created after the first one's settings were changed,
    // which shows that nothing carries over.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Fetched again in each round, since newDocument at the end of the loop makes another
        // document current.
        akUI::Document& d = document();
        EXPECT_FALSE(d.getModelingPlanes()->isVisible());
        akGR::SceneOptions& options = d.getGraphicsPipeline()->getSceneOptions();
        // Every pass but number 7 starts switched on.
        for (int i = 0; i < akGR::SceneOptions::PassCount; ++i) EXPECT_EQ(options.getPass(i), i != 7) << i;
        EXPECT_NE(dynamic_cast<akGR::BackgroundShader*>(options.getBackgroundShader().get()), nullptr);
        // Whatever this document had, the next one starts the same way.
        d.getModelingPlanes()->setVisible(true);
        options.setPass(7, true);
        options.setBackgroundShader(vn::Reference<akGR::Shader>());
        ASSERT_TRUE(app.newDocument());
    }
}

}  // namespace view_functions_test
