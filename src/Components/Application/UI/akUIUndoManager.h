#pragma once

// The undo machinery of one open document: the document's transaction
// manager and the user interface's, opened, committed and rolled back
// together, and the entries recorded after each committed change (a pair
// of states, one per manager). The document's call stack opens and
// commits the transaction of every operation here. Main thread only.

#include <list>
#include <memory>

#include "Base/vnReference.h"

namespace akTXN {
class Manager;
class State;
}  // namespace akTXN

namespace akUI {

class UndoManager {
public:
    // One recorded point of the document: the user interface's state (null
    // while the interface does not record) and the document's.
    struct UndoState {
        vn::Reference<akTXN::State> uiState;
        vn::Reference<akTXN::State> documentState;
    };

    // Takes over documentManager; makes the user interface's manager. Both
    // are switched off until enable.
    explicit UndoManager(akTXN::Manager* documentManager);
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Switches recording on (the interface's too when undoUI) and records
    // the state now as the first entry.
    void enable(bool undoUI);
    // Forgets every entry and switches both managers off.
    void disable();
    bool isEnabled() const { return mEnabled; }

    // Nothing below acts while disabled.
    void startTransaction();
    // As startTransaction, for work that is to be no undo step.
    void startUnrecordedTransaction();
    // Commits both; records an entry unless neither recorded anything.
    void commitTransaction();
    // Commits both and records no entry.
    void commitUnrecordedTransaction();
    // Every object changed in the open transactions returns to its state at
    // their start; the transactions stay open.
    void rollbackTransaction();
    // As rollbackTransaction, and closes them: the operation that opened
    // them failed.
    void abandonTransaction();

    akTXN::Manager* getDocumentManager() const { return mDocumentManager.get(); }
    akTXN::Manager* getUIManager() const { return mUIManager.get(); }

    // Entries, oldest first; the current one is the newest recorded.
    int entryCount() const { return static_cast<int>(mStates.size()); }
    const UndoState* currentEntry() const;

private:
    void openBoth();
    void commitBoth();
    void restoreCurrentState();
    void pushUndoState(bool force);

    std::unique_ptr<akTXN::Manager> mDocumentManager;
    std::unique_ptr<akTXN::Manager> mUIManager;
    bool mEnabled = false;
    bool mUndoUI = false;
    std::list<UndoState> mStates;
    std::list<UndoState>::iterator mCurrent = mStates.end();
};

}  // namespace akUI
