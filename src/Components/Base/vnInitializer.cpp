#include "Base/vnInitializer.h"

#include <algorithm>
#include <deque>

#include "Base/vnOSFile.h"

namespace vnUtil {

namespace {

struct Registry {
    vn::vector<Initializer*>* registered = nullptr;
    vn::vector<Initializer*>* done = nullptr;
    vn::list<std::pair<Initializer*, Initializer*>>* prerequisites = nullptr;  // (dependent, prerequisite)
};

// Steps register while the program loads, in any order of translation units.
Registry& registry() {
    static Registry r;
    return r;
}

// Reaches target from start by following prerequisite pairs.
bool reaches(const vn::list<std::pair<Initializer*, Initializer*>>& pairs, Initializer* start,
             Initializer* target) {
    std::deque<Initializer*> queue{start};
    vn::vector<Initializer*> seen;
    while (!queue.empty()) {
        Initializer* step = queue.front();
        queue.pop_front();
        if (step == target) return true;
        if (std::find(seen.begin(), seen.end(), step) != seen.end()) continue;
        seen.push_back(step);
        for (const auto& pair : pairs)
            if (pair.first == step) queue.push_back(pair.second);
    }
    return false;
}

}  // namespace

Initializer::Initializer() {
    Registry& r = registry();
    if (!r.registered) r.registered = new vn::vector<Initializer*>;
    r.registered->push_back(this);
}

// A step destroyed before it ran (or was finalised) must not be left behind as a dangling entry.
Initializer::~Initializer() {
    Registry& r = registry();
    for (vn::vector<Initializer*>* list : {r.registered, r.done}) {
        if (!list) continue;
        for (auto it = list->begin(); it != list->end();) it = (*it == this) ? list->erase(it) : it + 1;
    }
    if (r.prerequisites) {
        for (auto it = r.prerequisites->begin(); it != r.prerequisites->end();)
            it = (it->first == this || it->second == this) ? r.prerequisites->erase(it) : std::next(it);
    }
}

bool Initializer::addPrerequisite(Initializer* dependent, Initializer* prerequisite) {
    if (!dependent || !prerequisite || dependent == prerequisite) return false;
    Registry& r = registry();
    if (!r.prerequisites) r.prerequisites = new vn::list<std::pair<Initializer*, Initializer*>>;
    if (reaches(*r.prerequisites, prerequisite, dependent)) return false;
    r.prerequisites->push_back(std::pair<Initializer*, Initializer*>(dependent, prerequisite));
    return true;
}

const vn::vector<Initializer*>* Initializer::registered() { return registry().registered; }
const vn::vector<Initializer*>* Initializer::done() { return registry().done; }

void Initializer::initializeAll(Error& result) {
    Registry& r = registry();
    if (!r.registered) {
        result = Error();
        return;
    }
    vn::vector<Initializer*>& steps = *r.registered;
    if (r.prerequisites) {
        // Breadth-first: every path to a step raises its rank by one, so a prerequisite ends above
        // each of its dependents.
        std::deque<Initializer*> queue(steps.begin(), steps.end());
        while (!queue.empty()) {
            Initializer* step = queue.front();
            queue.pop_front();
            ++step->rank;
            for (const auto& pair : *r.prerequisites)
                if (pair.first == step) queue.push_back(pair.second);
        }
    }
    if (!r.done) {
        r.done = new vn::vector<Initializer*>;
        r.done->reserve(steps.size());
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](Initializer* a, Initializer* b) { return a->rank > b->rank; });

    // Taken out of the registry first: a step registered while these run waits for the next call.
    vn::vector<Initializer*>* running = r.registered;
    r.registered = nullptr;
    delete r.prerequisites;
    r.prerequisites = nullptr;

    Error combined;
    for (Initializer* step : *running) {
        Error error = step->initialize();
        r.done->insert(r.done->begin(), step);
        if (error.code != 0) combined = error;
    }
    delete running;
    result = combined;
}

void Initializer::finalizeAll() {
    Registry& r = registry();
    if (!r.done) return;
    vn::vector<Initializer*>* list = r.done;
    r.done = nullptr;
    for (Initializer* step : *list) step->finalize();
    delete list;
}

// IdleTasks -----------------------------------------------------------------

IdleTasks& IdleTasks::instance() {
    static IdleTasksImpl set;
    return set;
}

IdleTasksImpl::IdleTasksImpl() : mCursor(mOrder.end()) {}

IdleTasksImpl::~IdleTasksImpl() = default;

void IdleTasksImpl::add(vn::Reference<IdleTask> task) {
    if (!task || mIndex.find(task) != mIndex.end()) return;
    mOrder.push_back(task);
    mIndex.insert(task, Order::iterator(std::prev(mOrder.end())));
    if (mOrder.size() == 1) changed.send();
}

void IdleTasksImpl::remove(vn::Reference<IdleTask> task) {
    auto found = mIndex.find(task);
    if (found == mIndex.end()) return;
    Order::iterator position = found->second;
    if (mCursor == position) ++mCursor;
    mIndex.erase(found);
    mOrder.erase(position);
    if (mOrder.empty()) changed.send();
}

void IdleTasksImpl::process() {
    if (mOrder.empty()) return;
    if (mCursor == mOrder.end()) mCursor = mOrder.begin();
    vn::Reference<IdleTask> task = *mCursor;
    ++mCursor;
    task->run();
    if (task->done) remove(task);
}

}  // namespace vnUtil

namespace {
// Registered here, beside the code that runs the steps, so linking the start-up also links this step.
vnOS::FileFactoryInitializer sFileFactoryInitializer;
}  // namespace
