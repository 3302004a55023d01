#pragma once

// The Linux host's stand-ins for the objects the application core asks the
// host for: a factory whose dialogs answer at once (a confirm dialog with no
// choice, a file dialog with no file), whose property bar records what it is
// asked, and timers that the host fires by hand. The host layer with its run
// loop and real dialogs replaces them.

#include <string>
#include <vector>

#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUIPropertyBar.h"

namespace akHost {

// One request the property bar received.
struct PropertyBarCall {
    enum Kind { kCreate, kUpdate, kHide };
    Kind kind;
    std::string toolName;
    std::vector<std::string> properties;  // names, in the set's order
};

class Factory : public akUI::Factory {
public:
    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    vn::Reference<akUI::FileDialog> createFileDialog() override;
    vn::Reference<akUI::ConfirmDialog> createConfirmDialog() override;
    akUI::CursorManager* getCursorManager() override { return nullptr; }
    akUI::PropertyBar* createPropertyBar() override;
    akGR::StringRenderer* getStringRenderer() override { return nullptr; }

    // Every request of every property bar made here, in order.
    const std::vector<PropertyBarCall>& propertyBarCalls() const { return mCalls; }
    // The confirm dialogs made here, as their callers left them.
    const std::vector<vn::Reference<akUI::ConfirmDialog>>& confirmDialogs() const { return mDialogs; }
    int fileDialogCount() const { return mFileDialogs; }

private:
    std::vector<PropertyBarCall> mCalls;
    std::vector<vn::Reference<akUI::ConfirmDialog>> mDialogs;
    int mFileDialogs = 0;
};

// Timers run by hand on the stop watch's clock (which tests set): pump()
// is one turn of a run loop with an idle pump, fireDue() sends the timeouts
// whose interval has passed. Counts its live instances so a test sees who
// deletes them.
class Timers : public akEV::Timers {
public:
    Timers() { ++sLive; }
    ~Timers() override;
    static int live() { return sLive; }

    akEV::Timer* createTimer(double seconds) override;
    void startIdlePump() override;
    void stopIdlePump() override;

    // One cycle when the pump runs; false when it does not.
    bool pump();
    // Sends the timeout of every live timer whose interval has passed since
    // it was made or last fired; answers how many fired.
    int fireDue();
    // Some live timer's interval has passed: fireDue would fire it.
    bool hasDue() const;

    bool isPumping() const { return mPumping; }
    int startCount() const { return mStarts; }
    int stopCount() const { return mStops; }
    int liveTimers() const { return static_cast<int>(mTimers.size()); }

private:
    class HostTimer;

    inline static int sLive = 0;
    std::vector<HostTimer*> mTimers;
    bool mPumping = false;
    int mStarts = 0;
    int mStops = 0;
};

}  // namespace akHost
