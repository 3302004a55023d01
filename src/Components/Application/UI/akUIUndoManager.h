#pragma once

// The undo machinery of one open document: the document's transaction
// manager and the user interface's, opened, committed and rolled back
// together, and the queue of undo entries recorded after each committed
// change (a pair of states, one per manager). The document's call stack
// opens and commits the transaction of every operation here; the undo and
// redo tasks walk the queue; limits on the entries and on the bytes the
// managers hold erase the oldest entries, never the current one or those
// that can be redone. Main thread only.

#include <list>
#include <memory>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Support/akTxnManager.h"  // the queue owns references to states

namespace akTXN {
class SerializationFactory;
}  // namespace akTXN

namespace akUI {

class UndoQueue {
public:
    // One recorded point of the document: the user interface's state (null
    // while the interface does not record, or once dropped) and the
    // document's. Neighbours may share a document state.
    struct UndoState {
        vn::Reference<akTXN::State> uiState;
        vn::Reference<akTXN::State> documentState;
    };
    using List = std::list<UndoState>;
    using Position = List::iterator;

    UndoQueue() : mCurrent(mStates.end()) {}
    UndoQueue(const UndoQueue&) = delete;
    UndoQueue& operator=(const UndoQueue&) = delete;

    bool isEmpty() const { return mStates.empty(); }
    int size() const { return static_cast<int>(mStates.size()); }
    Position first() { return mStates.begin(); }
    Position last() { return mStates.empty() ? mStates.end() : std::prev(mStates.end()); }
    Position end() { return mStates.end(); }
    Position current() const { return mCurrent; }
    // True for an empty queue.
    bool atFirst() const { return mCurrent == mStates.begin(); }
    bool atLast() const { return mCurrent == mStates.end() || std::next(mCurrent) == mStates.end(); }
    bool canUndo() const { return mCanUndo; }
    bool canRedo() const { return mCanRedo; }

    // Drops the redo branch, appends the entry and makes it current.
    void push(const vn::Reference<akTXN::State>& uiState, const vn::Reference<akTXN::State>& documentState);
    // [from, to); signals each erased document state that no surviving
    // neighbour shares.
    void erase(Position from, Position to);
    void stepBack();
    void stepForward();
    // Everything, without a signal.
    void clear();
    void updateStatus();

    vnRTB::SignalArg<akTXN::State*> stateErasedSignal;
    vnRTB::SignalArg<akTXN::State*> currentChangedSignal;
    vnRTB::SignalVoid statusChangedSignal;

private:
    List mStates;
    // One erased entry's list node, emptied, for the next push: a push and
    // an erase come with every undo step once the queue is full.
    List mSpare;
    Position mCurrent;
    bool mCanUndo = false;
    bool mCanRedo = false;
};

class UndoManager {
public:
    using UndoState = UndoQueue::UndoState;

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

    // Take effect at the next recorded entry.
    void setMemoryLimit(unsigned bytes) { mMemoryLimit = bytes; }
    void setUndoLimit(int entries) { mUndoLimit = entries; }
    unsigned getMemoryLimit() const { return mMemoryLimit; }
    int getUndoLimit() const { return mUndoLimit; }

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

    void undo();
    void redo();
    // The entry recorded now marks the invocation of a new tool; the steps
    // taken with the previous tool become one. Expects the operation's
    // transactions open, and leaves them open.
    void markToolStart();
    // Keeps only the current entry.
    void eraseUndoStates();
    void enforceLimits();

    bool canUndo() const { return !mQueue.isEmpty() && !mQueue.atFirst(); }
    bool canRedo() const { return !mQueue.isEmpty() && !mQueue.atLast(); }

    akTXN::Manager* getDocumentManager() const { return mDocumentManager.get(); }
    akTXN::Manager* getUIManager() const { return mUIManager.get(); }
    UndoQueue& getUndoQueue() { return mQueue; }
    int entryCount() const { return mQueue.size(); }
    // Null while the queue is empty.
    const UndoState* currentEntry() const;

    // After every undo (true) and redo (false).
    vnRTB::SignalArg<bool> undoRedoSignal;
    // After an undo left the current tool.
    vnRTB::SignalVoid toolUndoneSignal;

private:
    void openBoth();
    void commitBoth();
    void restoreCurrentState();
    // uiClosed, documentClosed: that manager closed its empty transaction
    // (closeEmptyTransaction) instead of committing.
    void pushUndoState(bool force, bool uiClosed = false, bool documentClosed = false);
    void undoOutOfTool();
    void collapseToolSteps(UndoQueue::Position stop);
    void resetUIManager();
    // "(ui,document)" of the current entry.
    void describeCurrentState(char* text, int size) const;

    std::unique_ptr<akTXN::Manager> mDocumentManager;
    std::unique_ptr<akTXN::Manager> mUIManager;
    vn::Reference<akTXN::SerializationFactory> mFactory;
    bool mEnabled = false;
    bool mUndoUI = false;
    unsigned mMemoryLimit = 4294967295u;
    int mUndoLimit = 2147483647;
    UndoQueue mQueue;
    UndoQueue::Position mToolMark;
    vn::Reference<akTXN::State> mBaseUIState;
};

}  // namespace akUI
