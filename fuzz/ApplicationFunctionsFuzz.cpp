// The host's calls by name: any argument list of property-list items, given
// to any function the application registers (or to a name it does not),
// gives an answer or a clear refusal, never a crash, a leak or undefined
// behaviour. Texts are short names of a small alphabet without '/', and the
// run stays in a folder of its own, so functions that write files given
// their paths write only there.

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIPropertyBar.h"
#include "FuzzSupport.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"
#include "Support/akRESImageIO.h"

namespace {

class NoImages : public akRES::ImageIO {
public:
    void writeImageToMemory(const vn::Reference<vnImage::Image>&, unsigned char*& bytes, int& size) override {
        bytes = nullptr;
        size = 0;
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char*, int) override {
        return vn::Reference<vnImage::Image>();
    }
};

class PlainTimers : public akEV::Timers {
public:
    akEV::Timer* createTimer(double seconds) override { return new akEV::Timer(seconds); }
    void startIdlePump() override {}
    void stopIdlePump() override {}
};

// Every dialog is cancelled.
class Cancel : public akUI::ConfirmDialog {
protected:
    bool show(int&) override { return false; }
};

class NoFile : public akUI::FileDialog {
public:
    bool run(vnOS::Filename&) override { return false; }
};

class NoBar : public akUI::PropertyBar {
public:
    void hide() override {}

protected:
    void create(const char*, akSupport::PropertySet&) override {}
    void update(const char*, akSupport::PropertySet&) override {}
};

class Factory : public akUI::Factory {
public:
    vn::Reference<akUI::FileDialog> createFileDialog() override { return new NoFile; }
    vn::Reference<akUI::ConfirmDialog> createConfirmDialog() override { return new Cancel; }
    akUI::CursorManager* getCursorManager() override { return nullptr; }
    akUI::PropertyBar* createPropertyBar() override { return new NoBar; }
    akGR::StringRenderer* getStringRenderer() override { return nullptr; }
};

struct World {
    NoImages images;
    Factory factory;
    akUI::Application app{&images, &factory, new PlainTimers, 1};
    std::vector<vnString::CString> names;

    World() {
        VN_FUZZ_CHECK(app.newDocument());
        for (const vnString::CString& name : app.getFunctionRegistry()->getNames()) names.push_back(name);
        names.push_back(vnString::CString("noSuchFunction"));
    }
};

World* world = nullptr;
int sandbox = -1;
int home = -1;

std::string text(FuzzedDataProvider& in) {
    static const char kAlphabet[] = "abcxyz019._- \"\\\xc3\xa9";
    std::string out;
    const int length = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < length; ++i)
        out += kAlphabet[in.ConsumeIntegralInRange<int>(0, sizeof kAlphabet - 2)];
    return out;
}

vn::Reference<akPLST::Item> item(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange(0, depth > 0 ? 5 : 3)) {
        case 0:
            return new akPLST::Double(in.ConsumeFloatingPoint<double>());
        case 1:
            return new akPLST::Bool(in.ConsumeBool());
        case 2:
            return new akPLST::String(vnString::CString(text(in).c_str()));
        case 3:
            return vn::Reference<akPLST::Item>();  // the host's nil
        case 4: {
            vn::Reference<akPLST::Array> array(new akPLST::Array);
            for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) array->append(item(in, depth - 1));
            return array;
        }
        default: {
            vn::Reference<akPLST::Dictionary> dictionary(new akPLST::Dictionary);
            for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
                dictionary->set(vnString::CString(text(in).c_str()), item(in, depth - 1));
            return dictionary;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder of the run's own for whatever the functions write; the
    // calls run there, the fuzzer's own files stay where they were given.
    char folder[] = "/tmp/appfunctions-fuzz-XXXXXX";
    VN_FUZZ_CHECK(mkdtemp(folder) != nullptr);
    sandbox = open(folder, O_RDONLY | O_DIRECTORY);
    home = open(".", O_RDONLY | O_DIRECTORY);
    VN_FUZZ_CHECK(sandbox >= 0 && home >= 0);
    world = new World;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    VN_FUZZ_CHECK(fchdir(sandbox) == 0);
    for (int calls = in.ConsumeIntegralInRange(1, 4); calls > 0 && in.remaining_bytes() > 0; --calls) {
        const vnString::CString& name =
            world->names[in.ConsumeIntegralInRange<std::size_t>(0, world->names.size() - 1)];
        akDYD::ArgList arguments;
        for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
            if (in.ConsumeIntegralInRange(0, 7) == 0)
                arguments.push_back(vn::Reference<akDYD::Arg>());  // no argument object at all
            else
                arguments.push_back(new akDYD::Arg(item(in, 2)));
        }
        try {
            akUI::CallInfoGuard guard(&world->app);
            guard.enter();
            world->app.dispatch(name, arguments);
        } catch (const std::exception&) {
            // A reported failure is an answer.
        }
        // Whatever the call did, a document stays to call into.
        if (!world->app.getCurrentDocument()) VN_FUZZ_CHECK(world->app.newDocument());
    }
    VN_FUZZ_CHECK(fchdir(home) == 0);
    return 0;
}
