/*
 * Keeps a registry of named observers and calls the matching ones in turn on the posting thread. A
 * post first collects the matching ids, then looks each one up again just before its call, so
 * observers may add or remove others while it runs. One mutex guards the map and the id counter,
 * and it is released before an observer is called.
 */
#include "Platform/vnPlatformNotificationCenter.h"

#include <vector>

namespace vnPlatform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard<std::mutex> lock(mMutex);
    const ObserverId id = mNextId++;
    mObservers.emplace(id, Entry{name, std::make_shared<Observer>(std::move(observer))});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard<std::mutex> lock(mMutex);
    mObservers.erase(id);
}

void NotificationCenter::post(const std::string& name) {
    std::vector<ObserverId> ids;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& [id, entry] : mObservers)
            if (entry.name == name) ids.push_back(id);
    }
    for (const ObserverId id : ids) {
        std::shared_ptr<Observer> observer;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const auto found = mObservers.find(id);
            if (found == mObservers.end()) continue;
            // The shared pointer keeps the function alive if its entry is removed while it runs.
            observer = found->second.observer;
        }
        (*observer)(name);
    }
}

int NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mMutex);
    int count = 0;
    for (const auto& entry : mObservers) count += entry.second.name == name;
    return count;
}

}  // namespace vnPlatform
