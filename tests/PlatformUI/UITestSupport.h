#pragma once

// What the screen-model tests share: the screen put back to its defaults
// around each test, a run loop on a clock of the test's for transactions to
// finish on, and a recorder of life-cycle calls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIViewController.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformRunLoop.h"

namespace uitest {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        vnPlatform::Screen::main().reset();
        vnPlatform::Screen::main().setRunLoop(&loop);
    }
    void TearDown() override { vnPlatform::Screen::main().reset(); }

    // One pass of the loop, not waiting.
    void pass() { loop.runOnce(0); }

    double now = 0;
    vnPlatform::RunLoop loop{[this] { return now; }};
};

// A screen that writes each call of its life cycle to a shared log as
// "<name> <call>".
class RecordingController : public vnPlatform::ViewController {
public:
    RecordingController(std::string name, std::vector<std::string>& log) : mName(std::move(name)), mLog(log) {
        setTitle(mName);
    }
    void viewDidLoad() override { mLog.push_back(mName + " didLoad"); }
    void viewWillAppear(bool) override { mLog.push_back(mName + " willAppear"); }
    void viewDidAppear(bool) override { mLog.push_back(mName + " didAppear"); }
    void viewWillDisappear(bool) override { mLog.push_back(mName + " willDisappear"); }
    void viewDidDisappear(bool) override { mLog.push_back(mName + " didDisappear"); }
    void viewDidUnload() override { mLog.push_back(mName + " didUnload"); }

private:
    std::string mName;
    std::vector<std::string>& mLog;
};

}  // namespace uitest
