#pragma once

// The call-context entry through which new document objects, attributes and
// other transacted document members find their transaction manager.

namespace akTXN {
class Manager;
}

namespace akDMD {

struct TxnManager {
    akTXN::Manager* manager = nullptr;
};

// The manager of the current call context's TxnManager entry. Throws
// std::logic_error when there is none: nothing can be constructed then.
akTXN::Manager& currentTxnManager();

}  // namespace akDMD
