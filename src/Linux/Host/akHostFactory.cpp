/*
 * Answers the application core's requests for dialogs, a property bar and timers without a user or
 * a run loop. Property bars write into the call log of the factory that made them, so the requests
 * of several bars end up in one sequence. Timers register on creation and leave the list on
 * deletion; time passes for them just when the host calls pump or fireDue.
 */
#include "Host/akHostFactory.h"

#include <algorithm>

#include "Support/akProperty.h"

namespace akHost {

namespace {

class FileDialog : public akUI::FileDialog {
public:
    bool run(vnOS::Filename&) override { return false; }
};

class ConfirmDialog : public akUI::ConfirmDialog {
protected:
    // The int stays as the caller passed it.
    bool show(int&) override { return false; }
};

class PropertyBar : public akUI::PropertyBar {
public:
    explicit PropertyBar(std::vector<PropertyBarCall>& log) : mLog(log) {}
    void hide() override { mLog.push_back(PropertyBarCall{PropertyBarCall::kHide, {}, {}}); }

protected:
    void create(const char* name, akSupport::PropertySet& properties) override {
        record(PropertyBarCall::kCreate, name, properties);
    }
    void update(const char* name, akSupport::PropertySet& properties) override {
        record(PropertyBarCall::kUpdate, name, properties);
    }

private:
    void record(PropertyBarCall::Kind kind, const char* name, akSupport::PropertySet& properties) {
        // A null name is logged as an empty string, since std::string must not be built from null.
        PropertyBarCall call{kind, name ? name : "", {}};
        for (const auto& entry : properties.properties()) call.properties.emplace_back(entry.first.c_str());
        mLog.push_back(std::move(call));
    }

    // Belongs to the factory, which must outlive the bar.
    std::vector<PropertyBarCall>& mLog;
};

}  // namespace

vn::Reference<akUI::FileDialog> Factory::createFileDialog() {
    ++mFileDialogs;
    return new FileDialog;
}

vn::Reference<akUI::ConfirmDialog> Factory::createConfirmDialog() {
    vn::Reference<akUI::ConfirmDialog> dialog(new ConfirmDialog);
    // This second reference lets the dialog be inspected after its caller drops it.
    mDialogs.push_back(dialog);
    return dialog;
}

akUI::PropertyBar* Factory::createPropertyBar() { return new PropertyBar(mCalls); }

// Unregisters itself when its owner deletes it.
class Timers::HostTimer : public akEV::Timer {
public:
    HostTimer(Timers* owner, double seconds) : akEV::Timer(seconds), host(owner) {}
    ~HostTimer() override {
        if (host) std::erase(host->mTimers, this);
    }
    Timers* host;
    int fired = 0;
};

Timers::~Timers() {
    // Timers still alive are not deleted here; clearing host keeps their destructors from reaching
    // into the destroyed list.
    for (HostTimer* timer : mTimers) timer->host = nullptr;
    --sLive;
}

akEV::Timer* Timers::createTimer(double seconds) {
    HostTimer* timer = new HostTimer(this, seconds);
    mTimers.push_back(timer);
    return timer;
}

// Asks while in the state asked for change nothing; the counts are of
// actual starts and stops.
void Timers::startIdlePump() {
    if (!mPumping) ++mStarts;
    mPumping = true;
}

void Timers::stopIdlePump() {
    if (mPumping) ++mStops;
    mPumping = false;
}

bool Timers::pump() {
    if (!mPumping) return false;
    runIdleFunctions();
    return true;
}

int Timers::fireDue() {
    // A handler may delete any timer: fire from a copy, checking each is
    // still registered.
    const std::vector<HostTimer*> due = mTimers;
    int count = 0;
    for (HostTimer* timer : due) {
        if (std::find(mTimers.begin(), mTimers.end(), timer) == mTimers.end()) continue;
        const double interval = timer->getInterval();
        // At most one timeout per call: with interval 0.5 and elapsed 1.6, three calls fire (0.5,
        // 1.0, 1.5) and the fourth waits for 2.0.
        if (timer->getElapsed() < interval * (timer->fired + 1)) continue;
        // Counted before sending, because the handler may delete this timer.
        ++timer->fired;
        ++count;
        timer->timeoutSignal.send(timer);
    }
    return count;
}

bool Timers::hasDue() const {
    return std::any_of(mTimers.begin(), mTimers.end(), [](const HostTimer* timer) {
        return timer->getElapsed() >= timer->getInterval() * (timer->fired + 1);
    });
}

}  // namespace akHost
