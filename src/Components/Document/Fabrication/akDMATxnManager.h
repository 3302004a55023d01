#pragma once

// The call-context entry through which the pipeline controller finds its
// transaction manager: the open document publishes the user interface's
// manager here, so that the controller's switches are undone with the
// interface's state. Without the entry the controller takes the document's
// manager.

namespace akTXN {
class Manager;
}

namespace akDMA {

struct TxnManager {
    akTXN::Manager* manager = nullptr;
};

// The manager of the current call context's entry, else the document's
// (akDMD::currentTxnManager, which throws when there is none).
akTXN::Manager& pipelineTxnManager();

}  // namespace akDMA
