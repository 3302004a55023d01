#pragma once

// Fixtures of the application tests: the host's objects as test doubles (an
// image service with a fixed encoding, a factory whose confirm dialog gives
// a chosen answer and whose property bar records, timers that count
// themselves) and a registration unit whose listeners record every start-up
// message with the types of the call information in force.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUIPropertyBar.h"
#include "Base/vnOSSystem.h"
#include "PacketFile/DocumentTestSupport.h"
#include "Support/akCallInfo.h"
#include "support/scoped_env.h"

namespace app_test {

// Puts the stop watches on a clock the test sets, for as long as it lives.
class FakeClock {
public:
    explicit FakeClock(double seconds = 0.0) {
        now = seconds;
        vnOS::StopWatch::setClock(&read);
    }
    ~FakeClock() { vnOS::StopWatch::setClock(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void set(double seconds) { now = seconds; }

private:
    static void read(std::int32_t& seconds, std::int32_t& nanoseconds) {
        const double whole = std::floor(now);
        seconds = static_cast<std::int32_t>(whole);
        nanoseconds = static_cast<std::int32_t>(std::lround((now - whole) * 1e9));
        if (nanoseconds >= 1000000000) {
            ++seconds;
            nanoseconds -= 1000000000;
        }
    }
    inline static double now = 0.0;
};

// Records every ask of the core; its timers are plain ones.
class Timers : public akEV::Timers {
public:
    Timers() { ++live; }
    ~Timers() override { --live; }
    inline static int live = 0;

    akEV::Timer* createTimer(double seconds) override { return new akEV::Timer(seconds); }
    void startIdlePump() override { ++starts; }
    void stopIdlePump() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

class Dialog : public akUI::ConfirmDialog {
public:
    explicit Dialog(int answer) : mAnswer(answer) {}

protected:
    bool show(int& chosen) override {
        if (mAnswer < 0) return false;
        chosen = mAnswer;
        return true;
    }

private:
    int mAnswer;
};

class NoFile : public akUI::FileDialog {
public:
    bool run(vnOS::Filename&) override { return false; }
};

class Bar : public akUI::PropertyBar {
public:
    explicit Bar(std::vector<std::string>& log) : mLog(log) {}
    void hide() override { mLog.push_back("hide"); }

protected:
    void create(const char* name, akSupport::PropertySet&) override {
        mLog.push_back(std::string("create ") + name);
    }
    void update(const char* name, akSupport::PropertySet&) override {
        mLog.push_back(std::string("update ") + name);
    }

private:
    std::vector<std::string>& mLog;
};

class Factory : public akUI::Factory {
public:
    vn::Reference<akUI::FileDialog> createFileDialog() override {
        ++fileDialogs;
        return new NoFile;
    }
    vn::Reference<akUI::ConfirmDialog> createConfirmDialog() override {
        vn::Reference<akUI::ConfirmDialog> d(new Dialog(answer));
        dialogs.push_back(d);
        return d;
    }
    akUI::CursorManager* getCursorManager() override { return cursors; }
    akUI::PropertyBar* createPropertyBar() override { return new Bar(barLog); }
    akGR::StringRenderer* getStringRenderer() override { return nullptr; }

    int answer = -1;                         // the button index the confirm dialogs choose; -1 none
    akUI::CursorManager* cursors = nullptr;  // none, as the Linux host's
    int fileDialogs = 0;
    std::vector<vn::Reference<akUI::ConfirmDialog>> dialogs;
    std::vector<std::string> barLog;
};

// The type names of the entries of the call information in force.
inline std::vector<std::string> entryTypes() {
    std::vector<std::string> out;
    const akSupport::CallInfo& info = akSupport::CallInfo::current();
    for (int i = 0; i < info.size(); ++i) out.push_back(info.entry(i).type->name());
    return out;
}
using ScopedEnv = testenv::ScopedEnv;

}  // namespace app_test
