#pragma once

// Notifications by name: observers register for a name and are called, on
// the posting thread and before post returns, each time a notification of
// that name is posted. Posts carry no object and no user information.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vnPlatform {

class NotificationCenter {
public:
    using Observer = std::function<void(const std::string& name)>;
    using ObserverId = std::uint64_t;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's own centre.
    static NotificationCenter& defaultCenter();

    ObserverId addObserver(const std::string& name, Observer observer);
    // An unknown id changes nothing. Safe from inside an observer.
    void removeObserver(ObserverId id);
    // Calls the name's observers in the order they were added. One removed
    // during the post is not called after its removal; one added during it
    // is first called by the next post.
    void post(const std::string& name);
    int observerCount(const std::string& name) const;

private:
    struct Entry {
        std::string name;
        std::shared_ptr<Observer> observer;
    };

    mutable std::mutex mMutex;
    std::map<ObserverId, Entry> mObservers;  // ids grow: the map keeps the order of adding
    ObserverId mNextId = 1;
};

}  // namespace vnPlatform
