// Start-up steps run once by the application, and idle tasks run one slice at a time.
#pragma once

#include "Base/vnError.h"
#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"

namespace vnUtil {

// A step is a static object of a derived class; its constructor registers it while the program loads.
class Initializer {
public:
    Initializer();
    virtual ~Initializer();

    virtual Error initialize() = 0;
    virtual void finalize() {}

    // Runs every registered step once, highest rank first; the result is the last failure in run order.
    static void initializeAll(Error& result);
    // Finalises the steps that ran, most recent first, and forgets them.
    static void finalizeAll();

    // Declares that prerequisite must run before dependent. A pair that would close a cycle is refused
    // (false), since the ranking would never end on it.
    static bool addPrerequisite(Initializer* dependent, Initializer* prerequisite);

    // The steps waiting for the next initializeAll, and those run since the last finalizeAll (most
    // recent first); null while there are none.
    static const vn::vector<Initializer*>* registered();
    static const vn::vector<Initializer*>* done();

    std::int32_t rank = 0;

private:
    Initializer(const Initializer&) = delete;
    Initializer& operator=(const Initializer&) = delete;
};

class IdleTask : public vn::ReferenceCount {
public:
    IdleTask() = default;
    ~IdleTask() override = default;
    // One slice of the work.
    virtual void run() = 0;
    // Called from run when the work is complete.
    void setDone() { done = true; }

    bool done = false;
};

class IdleTasks {
public:
    virtual ~IdleTasks() { changed.disconnectAll(); }

    // The process-wide set.
    static IdleTasks& instance();

    // Held once; changed is sent when the set becomes non-empty.
    virtual void add(vn::Reference<IdleTask> task) = 0;
    // changed is sent when the set becomes empty.
    virtual void remove(vn::Reference<IdleTask> task) = 0;
    // Runs one slice of the next task in turn.
    virtual void process() = 0;
    virtual bool hasTasks() const = 0;

    vnRTB::SignalVoid changed;
};

class IdleTasksImpl final : public IdleTasks {
public:
    IdleTasksImpl();
    ~IdleTasksImpl() override;

    void add(vn::Reference<IdleTask> task) override;
    void remove(vn::Reference<IdleTask> task) override;
    void process() override;
    bool hasTasks() const override { return !mOrder.empty(); }

private:
    using Order = vn::list<vn::Reference<IdleTask>>;
    Order mOrder;
    vn::map<vn::Reference<IdleTask>, Order::iterator> mIndex;
    Order::iterator mCursor;  // the task that runs next; the end means "start again from the first"
};

}  // namespace vnUtil
