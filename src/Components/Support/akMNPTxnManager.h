#pragma once

// What a document publishes in the call context while it runs an operation:
// its transaction manager, for constructors of transacted objects. It owns
// nothing.

namespace akTXN {
class Manager;
}

namespace akMNP {

class TxnManager {
public:
    explicit TxnManager(akTXN::Manager* manager = nullptr) : mManager(manager) {}

    akTXN::Manager* manager() const { return mManager; }
    void setManager(akTXN::Manager* manager) { mManager = manager; }

private:
    akTXN::Manager* mManager;
};

}  // namespace akMNP
