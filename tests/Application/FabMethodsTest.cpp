#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Application/DMG/akDMGSelectionSet.h"
#include "Application/Fab/akUIFabPresets.h"
#include "Application/Fab/akUIFabTool.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIToolSet.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "FabBoxSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Resources/PropertyList/akPLSTJSON.h"
#include "Support/akFunction.h"
#include "Support/akPropertyAccess.h"
#include "support/file_opens.h"

namespace fab_methods_test {
namespace {

namespace fs = std::filesystem;

// Standard output and error of a shell command, and its exit status.
std::string fabMethodsRun(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string fabMethodsRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// pdfinfo's page count, -1 when it cannot read the file.
int fabMethodsPdfPages(const std::string& path) {
    int status = 0;
    const std::string info = fabMethodsRun("pdfinfo '" + path + "'", &status);
    const std::size_t at = info.find("Pages:");
    if (status != 0 || at == std::string::npos) return -1;
    return std::atoi(info.c_str() + at + 6);
}

// The image service with a folder of its own for the application's data.
class FabMethodsImages : public document_test::FakeImageIO {
public:
    vnString::IString getApplicationSupportFolder() override { return vnString::IString(folder.c_str()); }
    std::string folder;
};

// JSON text without the blanks outside its strings.
std::string fabMethodsCompact(const std::string& json) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (quoted && c == '\\') {
            out += json.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (quoted || (c != ' ' && c != '\n')) out += c;
    }
    return out;
}

std::vector<std::string> fabMethodsNames(const vn::vector<akUI::FabPreset>& presets) {
    std::vector<std::string> out;
    for (const akUI::FabPreset& p : presets) out.push_back(p.name.asCStringWith(vnString::kConvertPlain));
    return out;
}

// A real application on a new document holding a 4 x 2 x 3 inch box as a
// fabrication model, with the tool "Fab" current; every call goes by name
// through the application, as the screens' calls do. Each test has its own
// folder: the application-support folder is "support" in it.
struct FabMethodsTest : ::testing::Test {
    FabMethodsImages images;
    app_test::Factory factory;
    akUI::Application app{&images, &factory, new app_test::Timers, 1};
    akUI::Document* document = nullptr;
    akDMA::FabPipeline* pipeline = nullptr;
    akDMD::FabSliceParams* params = nullptr;
    std::string dir;

    void SetUp() override {
        char pattern[] = "/tmp/fabmethodsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        images.folder = dir + "/support";
        fs::create_directory(images.folder);
        ASSERT_TRUE(app.newDocument());
        document = app.getCurrentDocument();
        pipeline = fabbox_test::createBoxPipeline(app);
        ASSERT_NE(pipeline, nullptr);
        params = pipeline->getSliceParams();
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createInvokeToolTask(task, "Fab");
        app.addTask(task);
        ASSERT_NE(tool(), nullptr);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(dir, error);
    }

    akUI::FabTool* tool() const {
        return dynamic_cast<akUI::FabTool*>(document->getTools()->getCurrentTool());
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string userCopy() const { return images.folder + "/PyxoLumetraPresets.lua"; }

    // The answer as JSON, "null" for none.
    std::string call(const char* name, const std::vector<std::string>& jsonArguments = {}) {
        akDYD::ArgList arguments;
        for (const std::string& json : jsonArguments) {
            vn::Reference<akPLST::Item> item;
            std::string problem;
            EXPECT_TRUE(akPLST::fromJSON(json, item, problem)) << json << ": " << problem;
            arguments.push_back(new akDYD::Arg(item));
        }
        akUI::CallInfoGuard guard(&app);
        guard.enter();
        vn::Reference<akDYD::Arg> result = app.dispatch(vnString::CString(name), arguments);
        if (!result || !result->item()) return "null";
        return fabMethodsCompact(akPLST::toJSON(vn::Reference<const akPLST::Item>(result->item())).c_str());
    }
    template <class T>
    void write(const char* name, const T& value) {
        akSupport::PropertyRef target = document->getTools()->getCurrentToolProperties()->find(name);
        ASSERT_TRUE(target) << name;
        akUI::Context context(&app, akUI::Context::Transacted);
        akSupport::set<T>(akSupport::createUnTxdView(target), value, akSupport::kPropertyModFull);
    }
    int sheets() const { return pipeline->getLayout() ? pipeline->getLayout()->numSheets() : 0; }
    // Stacked plates one inch thick: three 4 x 2 parts, one to a sheet of
    // stock 5 x 3 inches, or all on one sheet of 20 x 20.
    void slice(double stockSide) {
        write("sliceMode", 1);
        write("stockUnits", 0);
        write("stockDepth", 1.0);
        write("stockWidth", stockSide);
        write("stockHeight", stockSide == 20 ? 20.0 : 3.0);
    }
    vn::vector<akUI::FabPreset> presets() {
        akUI::Context context(&app, akUI::Context::Untransacted);
        return akUI::loadMfgPresets();
    }
};

// The plans go where the path's extension says, and the answer is the
// number of sheets written, checked by the outside readers.
TEST_F(FabMethodsTest, WriteOutputFileWritesPdfOrEpsSheetsAndAnswersTheSheetCount) {
    slice(5);
    ASSERT_EQ(sheets(), 3);
    EXPECT_EQ(call("writeOutputFile", {"\"" + path("LayoutPlans.pdf") + "\""}), "3");
    int status = 0;
    const std::string check = fabMethodsRun("qpdf --check '" + path("LayoutPlans.pdf") + "'", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(fabMethodsPdfPages(path("LayoutPlans.pdf")), 3);

    // Lower-case "eps": one file per sheet beside the path, none at it.
    EXPECT_EQ(call("writeOutputFile", {"\"" + path("x.eps") + "\""}), "3");
    EXPECT_FALSE(fs::exists(path("x.eps")));
    for (int i = 0; i < 3; ++i) {
        const std::string eps = path("x-" + std::to_string(i) + ".eps");
        ASSERT_TRUE(fs::exists(eps)) << eps;
        const std::string out = fabMethodsRun(
            "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=nullpage '" + eps + "'", &status);
        EXPECT_EQ(status, 0) << eps << ": " << out;
    }
    EXPECT_FALSE(fs::exists(path("x-3.eps")));

    // Any other spelling is a PDF.
    for (const char* name : {"Plans.EPS", "plans", "dotted.name/plans.Eps"}) {
        SCOPED_TRACE(name);
        if (std::string(name).find('/') != std::string::npos) fs::create_directory(path("dotted.name"));
        EXPECT_EQ(call("writeOutputFile", {"\"" + path(name) + "\""}), "3");
        EXPECT_EQ(fabMethodsRead(path(name)).rfind("%PDF", 0), 0u);
        EXPECT_EQ(fabMethodsPdfPages(path(name)), 3);
    }
}

TEST_F(FabMethodsTest, WriteOutputFileOfOneSheetWritesThePathItself) {
    slice(20);
    ASSERT_EQ(sheets(), 1);
    EXPECT_EQ(call("writeOutputFile", {"\"" + path("one.eps") + "\""}), "1");
    EXPECT_TRUE(fs::exists(path("one.eps")));
    EXPECT_FALSE(fs::exists(path("one-0.eps")));
    EXPECT_EQ(fabMethodsRead(path("one.eps")).rfind("%!PS-Adobe", 0), 0u);
    EXPECT_EQ(call("writeOutputFile", {"\"" + path("one.pdf") + "\""}), "1");
    EXPECT_EQ(fabMethodsPdfPages(path("one.pdf")), 1);
}

// Nothing to write, or nowhere to write it: 0 and no file.
TEST_F(FabMethodsTest, WriteOutputFileWritesNothingWithoutSlicingOrWithoutAFolder) {
    slice(5);
    ASSERT_EQ(sheets(), 3);
    std::ofstream(path("plain-file")) << "not a folder";
    for (const char* name : {"missing/LayoutPlans.pdf", "missing/x.eps", "plain-file/LayoutPlans.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call("writeOutputFile", {"\"" + path(name) + "\""}), "0");
        EXPECT_FALSE(fs::exists(path(name)));
    }
    EXPECT_FALSE(fs::exists(path("missing")));

    write("sliceMode", 0);
    for (const char* name : {"LayoutPlans.pdf", "x.eps", "plans"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call("writeOutputFile", {"\"" + path(name) + "\""}), "0");
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"plain-file", "support"}));
}

// The tool's methods are in its own table under the kind of operation the
// screens expect them to open.
TEST_F(FabMethodsTest, TheMethodsAreTheToolsWithTheirOperationTypes) {
    akUI::FunctionTable* functions = document->getTools()->getCurrentToolFunctions();
    ASSERT_NE(functions, nullptr);
    const struct {
        const char* name;
        akUI::Context::OperationType type;
    } table[] = {{"sliceTypeChanged", akUI::Context::Transacted},
                 {"writeOutputFile", akUI::Context::Untransacted},
                 {"setUniformDepths", akUI::Context::Transacted},
                 {"setUniformDepthsFromSelection", akUI::Context::Transacted},
                 {"getMfgPresets", akUI::Context::Untransacted},
                 {"addMfgPreset", akUI::Context::Untransacted},
                 {"deleteMfgPreset", akUI::Context::Untransacted},
                 {"modifyMfgPreset", akUI::Context::Untransacted},
                 {"assemblyNextStep", akUI::Context::Transacted},
                 {"assemblyPrevStep", akUI::Context::Transacted},
                 {"assemblyLastStep", akUI::Context::Transacted},
                 {"getAssemblyInfo", akUI::Context::Transacted},
                 {"pipelineHasErrors", akUI::Context::Transacted}};
    EXPECT_EQ(functions->size(), int(std::size(table)));
    for (const auto& entry : table) {
        const akUI::Function f = functions->find(entry.name);
        ASSERT_TRUE(f.isValid()) << entry.name;
        EXPECT_EQ(f.getOperationType(), entry.type) << entry.name;
    }
}

TEST_F(FabMethodsTest, AssemblyInfoDescribesTheCurrentStep) {
    EXPECT_EQ(call("getAssemblyInfo"), R"({"numSteps":0,"partIndex":0,"partName":"","step":0})");
    slice(5);
    write("stage", 8);
    ASSERT_EQ(pipeline->getAssembly()->numParts(), 3);
    call("assemblyLastStep");
    const std::string info = call("getAssemblyInfo");
    EXPECT_NE(info.find(R"("numSteps":3,"partIndex":3,"partName":"Part: )"), std::string::npos) << info;
    EXPECT_NE(info.find(R"("step":3})"), std::string::npos) << info;
    call("assemblyPrevStep");
    EXPECT_NE(call("getAssemblyInfo").find(R"("partIndex":2,)"), std::string::npos);
}

// One problem on one part of one slice is enough.
TEST_F(FabMethodsTest, PipelineHasErrorsSeesAProblemOfOnePart) {
    slice(5);
    ASSERT_EQ(pipeline->getPipelineAttribute()->numErrors(), 0);
    EXPECT_EQ(call("pipelineHasErrors"), "false");
    akDMD::FabSlices* slices = pipeline->getSlices();
    ASSERT_GE(slices->numSlices(), 2);
    boost::shared_ptr<corvel::slice_t> last = slices->getSlice(slices->numSlices() - 1);
    ASSERT_FALSE(last->parts.empty());
    last->parts.back()->errors.push_back(boost::shared_ptr<corvel::error_t>());
    EXPECT_EQ(call("pipelineHasErrors"), "true");
    last->parts.back()->errors.clear();
}

// With nothing selected there is no slice to take the depth list from.
TEST_F(FabMethodsTest, UniformDepthsFromAnEmptySelectionChangesNothing) {
    write("sliceMode", 4);
    const std::vector<double> first(params->depths1.get().begin(), params->depths1.get().end());
    const std::vector<double> second(params->depths2.get().begin(), params->depths2.get().end());
    write("numDepths1", int(first.size()) + 2);
    write("numDepths2", int(second.size()) + 2);
    const std::vector<double> before1(params->depths1.get().begin(), params->depths1.get().end());
    const std::vector<double> before2(params->depths2.get().begin(), params->depths2.get().end());
    EXPECT_EQ(call("setUniformDepthsFromSelection"), "null");
    EXPECT_EQ(std::vector<double>(params->depths1.get().begin(), params->depths1.get().end()), before1);
    EXPECT_EQ(std::vector<double>(params->depths2.get().begin(), params->depths2.get().end()), before2);
}

// The shipped list is read while the user has no copy; each change writes
// the user's copy, and reading it again gives the same list.
TEST_F(FabMethodsTest, PresetChangesWriteTheUserCopyAndReadBack) {
    const std::string shipped = call("getMfgPresets");
    const vn::vector<akUI::FabPreset> defaults = presets();
    ASSERT_GE(defaults.size(), 5u);
    for (const akUI::FabPreset& p : defaults) EXPECT_TRUE(p.builtin);
    EXPECT_NE(shipped.find(fabMethodsNames(defaults)[4]), std::string::npos);
    EXPECT_FALSE(fs::exists(userCopy()));

    // A name that breaks out of a quoted Lua string unless it is escaped.
    const std::string tricky = R"({"name":"Mine \\\" \n os.execute('touch X') --\\","units":2,"width":60,)"
                               R"("height":40,"depth":0.3,"kerf":0.02})";
    EXPECT_EQ(call("addMfgPreset", {tricky}), "null");
    ASSERT_TRUE(fs::exists(userCopy()));
    vn::vector<akUI::FabPreset> now = presets();
    ASSERT_EQ(now.size(), defaults.size() + 1);
    const akUI::FabPreset& mine = now.back();
    EXPECT_EQ(fabMethodsNames(now).back(), "Mine \\\" \n os.execute('touch X') --\\");
    EXPECT_FALSE(mine.builtin);
    EXPECT_EQ(mine.units, 2);
    EXPECT_EQ(mine.unit(), akSupport::Centimetre);
    EXPECT_EQ(mine.widthValue().value, 60);
    EXPECT_EQ(mine.widthValue().unit, int(akSupport::Centimetre));
    EXPECT_EQ(mine.kerfValue().value, 0.02);
    EXPECT_FALSE(fs::exists("X"));
    EXPECT_EQ(call("getMfgPresets"), call("getMfgPresets"));

    // Modify replaces every field; delete moves the later ones down.
    EXPECT_EQ(call("modifyMfgPreset", {"1", R"({"name":"Other","builtin":false,"units":7,"width":5})"}),
              "null");
    now = presets();
    EXPECT_EQ(fabMethodsNames(now)[1], "Other");
    EXPECT_FALSE(now[1].builtin);
    EXPECT_EQ(now[1].unit(), akSupport::Millimetre);
    EXPECT_EQ(now[1].height, 0);
    EXPECT_EQ(call("deleteMfgPreset", {"1"}), "null");
    now = presets();
    ASSERT_EQ(now.size(), defaults.size());
    EXPECT_EQ(fabMethodsNames(now)[1], fabMethodsNames(defaults)[2]);
    EXPECT_EQ(fabMethodsNames(now).back(), fabMethodsNames(presets()).back());
}

// A wrong index or a wrong kind of preset changes neither the list nor the
// file; nor does deleting a shipped preset.
TEST_F(FabMethodsTest, BadPresetIndexesAndValuesChangeNothing) {
    call("addMfgPreset", {R"({"name":"Mine","units":2,"width":60,"height":40,"depth":0.3,"kerf":0.02})"});
    const std::string file = fabMethodsRead(userCopy());
    const std::string list = call("getMfgPresets");
    const int n = int(presets().size());
    for (const std::string& index : {std::string("-1"), std::to_string(n), std::string("2147483647")}) {
        SCOPED_TRACE(index);
        call("deleteMfgPreset", {index});
        call("modifyMfgPreset", {index, R"({"name":"Bad"})"});
        write("stockPreset", std::atoi(index.c_str()));
    }
    call("deleteMfgPreset", {"0"});
    call("addMfgPreset", {R"(["name","Bad"])"});
    call("addMfgPreset", {"3"});
    call("modifyMfgPreset", {"0", "\"Bad\""});
    EXPECT_EQ(fabMethodsRead(userCopy()), file);
    EXPECT_EQ(call("getMfgPresets"), list);
}

// The presets file is data: what it would run is not run, and a copy that
// does not read leaves the user with the shipped list, the file kept.
TEST_F(FabMethodsTest, AUserCopyThatIsNotDataIsNotRunAndIsKept) {
    const std::size_t shipped = presets().size();
    const std::string marker = path("ran");
    const std::string scripts[] = {
        "os.execute('touch " + marker + "')\nplist(array())\n",
        "io.open('" + marker + "', 'w')\nplist(array())\n",
        "plist(array(dict(\"name\", \"A\"), 3))\n",
        "plist(dict(\"name\", \"A\"))\n",
        "this is not Lua",
    };
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        std::ofstream(userCopy()) << script;
        testing::internal::CaptureStderr();
        EXPECT_EQ(presets().size(), shipped);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(userCopy() + " cannot be read; the built-in presets are used"), std::string::npos)
            << said;
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_EQ(fabMethodsRead(userCopy()), script);
    }
    // A change starts again from the shipped list and keeps the old copy aside.
    call("addMfgPreset", {R"({"name":"Mine"})"});
    EXPECT_EQ(presets().size(), shipped + 1);
    EXPECT_EQ(fabMethodsRead(userCopy() + ".bad"), scripts[4]);
}

// Issue 192: the list was read from the file at every use. It is read once
// per version of the file: calls in between find it read, and a change made
// outside the program or by a method is read at the next call, once.
TEST_F(FabMethodsTest, TheUserCopyIsReadOncePerVersionOfItsFile) {
    const auto preset = [](const char* name) {
        return std::string("dict(\"name\", \"") + name +
               "\", \"units\", 3, \"width\", 600, \"height\", 400, \"depth\", 3, \"kerf\", 0.2)";
    };
    std::ofstream(userCopy()) << "plist(array(" << preset("One") << "))\n";
    testprog::FileOpens opens(images.folder, "PyxoLumetraPresets.lua");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fabMethodsNames(presets()), std::vector<std::string>{"One"});
    EXPECT_EQ(call("getMfgPresets"), call("getMfgPresets"));
    write("stockPreset", 0);
    EXPECT_EQ(opens.count(), 1);

    std::ofstream(userCopy()) << "plist(array(" << preset("One") << ", " << preset("Two") << "))\n";
    ASSERT_EQ(opens.count(), 1) << "the outside change";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fabMethodsNames(presets()), (std::vector<std::string>{"One", "Two"}));
    write("stockPreset", 1);
    EXPECT_EQ(opens.count(), 1);

    call("deleteMfgPreset", {"0"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fabMethodsNames(presets()), std::vector<std::string>{"Two"});
    call("getMfgPresets");
    EXPECT_EQ(opens.count(), 1);
}

}  // namespace
}  // namespace fab_methods_test
