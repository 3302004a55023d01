/*
 * Keeps a document's undo history as a list of state pairs and moves two transaction managers
 * along it together. An operation returns both managers to the current entry before opening
 * transactions on them; a recorded commit adds an entry if either saved a change, cutting off the
 * redo branch and trimming the oldest entries. Undo and redo move the position first and then send
 * the managers to that entry's states. The tool mark is a position in the same list, so it must be
 * reset whenever its entry is erased.
 */
#include "Application/UI/akUIUndoManager.h"

#include <cstdio>

#include "Resources/akRESTxnSerialization.h"
#include "Support/akDebug.h"
#include "Support/akTxnManager.h"

namespace akUI {

namespace {

constexpr int kChannel = 15;

// The state a manager is at after its newest commit: when that commit
// recorded nothing, the manager goes back to where it started and that
// state is kept instead. changed tells whether the state is a new one. A
// manager that closed its empty transaction without a commit is already
// back there.
vn::Reference<akTXN::State> settledState(akTXN::Manager& manager, bool closedEmpty, bool& changed) {
    vn::Reference<akTXN::State> state = manager.currentState();
    if (closedEmpty) return state;
    // A state with no predecessor counts as new even if its step is empty. Otherwise, if state 8
    // follows 7 and recorded nothing, the manager goes back to 7 and changed is left alone.
    const vn::Reference<akTXN::State> parent = manager.previousState(state);
    if (parent && manager.isStepEmpty(state)) {
        manager.gotoState(parent);
        return parent;
    }
    changed = true;
    return state;
}

int stateId(const vn::Reference<akTXN::State>& state) { return state ? state->id() : -1; }

}  // namespace

// Queue -------------------------------------------------------------------------

void UndoQueue::updateStatus() {
    // The flags hold what was last announced, so listeners hear only of a changed answer, not of
    // every push or step.
    const bool canUndo = !mStates.empty() && !atFirst();
    const bool canRedo = !mStates.empty() && !atLast();
    if (canUndo == mCanUndo && canRedo == mCanRedo) return;
    mCanUndo = canUndo;
    mCanRedo = canRedo;
    statusChangedSignal.send();
}

void UndoQueue::push(const vn::Reference<akTXN::State>& uiState,
                     const vn::Reference<akTXN::State>& documentState) {
    // Read before the redo branch goes: the arguments may be held there.
    UndoState entry{uiState, documentState};
    if (!mStates.empty()) erase(std::next(mCurrent), mStates.end());
    if (mSpare.empty()) {
        mStates.push_back(std::move(entry));
    } else {
        // Reuses the node that erase kept, so a push into a full queue allocates no list node.
        mSpare.front() = std::move(entry);
        mStates.splice(mStates.end(), mSpare, mSpare.begin());
    }
    mCurrent = std::prev(mStates.end());
    // The new entry, not the argument: the argument may have been an entry
    // of the erased branch.
    currentChangedSignal.send(mCurrent->documentState.get());
    updateStatus();
}

void UndoQueue::erase(Position from, Position to) {
    if (from == to) return;
    for (Position at = from; at != to; ++at) {
        akTXN::State* state = at->documentState.get();
        const bool sharedBefore = at != mStates.begin() && std::prev(at)->documentState.get() == state;
        const bool sharedAfter =
            std::next(at) != mStates.end() && std::next(at)->documentState.get() == state;
        // With document states 4, 4, 5, erasing the first entry sends nothing, since the second
        // still has 4; erasing that one next does signal 4.
        if (!sharedBefore && !sharedAfter) stateErasedSignal.send(state);
    }
    // The current entry is never among them; should it be, the entry after
    // the erased ones takes its place.
    for (Position at = from; at != to; ++at)
        if (at == mCurrent) mCurrent = to;
    // Each entry leaves the list before its states are released, as an
    // erase does; one emptied node is kept.
    while (from != to) {
        // from advances before its node changes lists; afterwards it would walk the wrong one.
        List gone;
        gone.splice(gone.end(), mStates, from++);
        gone.back().documentState = nullptr;
        gone.back().uiState = nullptr;
        if (mSpare.empty()) mSpare.splice(mSpare.end(), gone);
    }
    // Reached when the erased range ran to the end and included the current entry; the last
    // survivor takes over.
    if (mCurrent == mStates.end() && !mStates.empty()) mCurrent = std::prev(mStates.end());
    updateStatus();
}

void UndoQueue::stepBack() {
    if (mStates.empty() || atFirst()) return;
    --mCurrent;
    // Listeners get the new document state here, before the managers have moved to it; undo
    // restores them afterwards.
    currentChangedSignal.send(mCurrent->documentState.get());
    updateStatus();
}

void UndoQueue::stepForward() {
    if (atLast()) return;
    ++mCurrent;
    currentChangedSignal.send(mCurrent->documentState.get());
    updateStatus();
}

void UndoQueue::clear() {
    mStates.clear();
    mCurrent = mStates.end();
}

// Manager -----------------------------------------------------------------------

UndoManager::UndoManager(akTXN::Manager* documentManager)
    : mDocumentManager(documentManager), mUIManager(std::make_unique<akTXN::Manager>()) {
    // The end position stands for no mark. It never equals the current position of a filled queue,
    // so undo can compare the two directly.
    mToolMark = mQueue.end();
    mDocumentManager->setEnabled(false);
    mUIManager->setEnabled(false);
}

UndoManager::~UndoManager() {
    // The entries and the base state hold states of both managers: release
    // them first.
    mQueue.clear();
    mBaseUIState = nullptr;
    mDocumentManager.reset();
    mUIManager.reset();
}

void UndoManager::enable(bool undoUI) {
    mFactory = new akRES::TxnSerializationFactory;
    mDocumentManager->setSerializationFactory(mFactory);
    mUIManager->setSerializationFactory(mFactory);
    mEnabled = true;
    mUndoUI = undoUI;
    mDocumentManager->setEnabled(true);
    mUIManager->setEnabled(undoUI);
    pushUndoState(false);
}

void UndoManager::disable() {
    mQueue.clear();
    mToolMark = mQueue.end();
    mBaseUIState = nullptr;
    mDocumentManager->setEnabled(false);
    mUIManager->setEnabled(false);
    mEnabled = false;
    mUndoUI = false;
}

const UndoManager::UndoState* UndoManager::currentEntry() const {
    const UndoQueue::Position current = mQueue.current();
    return mQueue.isEmpty() ? nullptr : &*current;
}

void UndoManager::describeCurrentState(char* text, int size) const {
    const UndoState* entry = currentEntry();
    std::snprintf(text, size, "(%d,%d)", entry ? stateId(entry->uiState) : -1,
                  entry ? stateId(entry->documentState) : -1);
}

void UndoManager::openBoth() {
    // Both managers start from the current entry, so after an undo the next commit branches off
    // there.
    restoreCurrentState();
    // Most operations record nothing in the interface's manager.
    mUIManager->beginTransactionLazily();
    mDocumentManager->beginTransaction();
}

void UndoManager::commitBoth() {
    // The entries keep what they need; the states handed back go at once.
    mUIManager->commit();
    mDocumentManager->commit();
}

void UndoManager::startTransaction() {
    if (!mEnabled) return;
    akSupport::DebugScope scope("startTransaction", kChannel);
    if (scope.isEnabled()) scope.print("startTransaction");
    openBoth();
}

void UndoManager::startUnrecordedTransaction() {
    if (!mEnabled) return;
    openBoth();
}

void UndoManager::commitTransaction() {
    if (!mEnabled) return;
    // A switched-off interface manager counts as empty, so the document alone then decides whether
    // an entry is made.
    const bool empty = (!mUIManager->isEnabled() || mUIManager->isOpenTransactionEmpty()) &&
                       mDocumentManager->isOpenTransactionEmpty();
    // An entry follows: a manager that recorded nothing would settle back to
    // where it started, so it closes its transaction without a state.
    bool uiClosed = false, documentClosed = false;
    if (!empty) {
        uiClosed = mUndoUI && mUIManager->closeEmptyTransaction();
        documentClosed = mDocumentManager->closeEmptyTransaction();
    }
    commitBoth();
    // A manager closed empty is already where it started, and settledState then leaves changed
    // alone. If only the document changed, its new state is paired with the interface's old one.
    if (!empty) pushUndoState(false, uiClosed, documentClosed);
    akSupport::DebugScope scope("commitTransaction", kChannel);
    // Formatted only for a reader: every operation commits.
    if (!scope.isEnabled()) return;
    char text[64];
    describeCurrentState(text, sizeof text);
    scope.print("commitTransaction: %s", text);
}

void UndoManager::commitUnrecordedTransaction() {
    if (!mEnabled) return;
    commitBoth();
}

void UndoManager::rollbackTransaction() {
    if (!mEnabled) return;
    akSupport::DebugScope scope("rollbackTransaction", kChannel);
    scope.print("rollbackTransaction");
    mUIManager->rollback();
    mDocumentManager->rollback();
    // The rollback ended the open level, so both begin again and the running operation can still
    // commit.
    mUIManager->beginTransaction();
    mDocumentManager->beginTransaction();
}

void UndoManager::abandonTransaction() {
    if (!mEnabled) return;
    akSupport::DebugScope scope("abandonTransaction", kChannel);
    scope.print("abandonTransaction");
    // Innermost levels first, down to the outermost, which closes.
    for (akTXN::Manager* manager : {mUIManager.get(), mDocumentManager.get()})
        while (manager->isTransactionOpen()) manager->rollback();
}

void UndoManager::restoreCurrentState() {
    const UndoState* entry = currentEntry();
    if (!entry) return;
    mDocumentManager->gotoState(entry->documentState);
    // Entries lose their interface state when a tool's steps are collapsed; the base state set by
    // undoOutOfTool then serves instead. With neither, the interface's manager stays where it is.
    const vn::Reference<akTXN::State> ui = entry->uiState ? entry->uiState : mBaseUIState;
    if (ui) mUIManager->gotoState(ui);
}

void UndoManager::pushUndoState(bool force, bool uiClosed, bool documentClosed) {
    bool changed = false;
    vn::Reference<akTXN::State> ui;
    if (mUndoUI) ui = settledState(*mUIManager, uiClosed, changed);
    const vn::Reference<akTXN::State> document = settledState(*mDocumentManager, documentClosed, changed);
    // markToolStart forces an entry even when nothing changed; it then repeats the document state
    // before it.
    if (!changed && !force) return;
    // The redo branch goes: a tool mark in it goes with it.
    for (UndoQueue::Position at = mQueue.current(); !mQueue.isEmpty() && at != mQueue.end(); ++at)
        if (at == mToolMark && at != mQueue.current()) mToolMark = mQueue.end();
    mQueue.push(ui, document);
    enforceLimits();
}

void UndoManager::undo() {
    if (!mEnabled) return;
    char text[64];
    {
        akSupport::DebugScope scope("undo", kChannel);
        describeCurrentState(text, sizeof text);
        scope.print("Undo: before: %s", text);
    }
    if (!mQueue.isEmpty() && !mQueue.atFirst()) {
        mQueue.stepBack();
        // Landing on the mark means the tool's first step has been undone, so the tool goes as
        // well. That may move the position back once more, so the managers are restored after it.
        if (mQueue.current() == mToolMark) undoOutOfTool();
        restoreCurrentState();
    }
    {
        akSupport::DebugScope scope("undo", kChannel);
        describeCurrentState(text, sizeof text);
        scope.print("      after: %s", text);
    }
    // Sent even if there was no earlier entry to go to.
    undoRedoSignal.send(true);
}

void UndoManager::redo() {
    if (!mEnabled) return;
    char text[64];
    {
        akSupport::DebugScope scope("redo", kChannel);
        describeCurrentState(text, sizeof text);
        scope.print("Redo: before: %s", text);
    }
    if (!mQueue.isEmpty() && !mQueue.atLast()) {
        mQueue.stepForward();
        restoreCurrentState();
    }
    {
        akSupport::DebugScope scope("redo", kChannel);
        describeCurrentState(text, sizeof text);
        scope.print("      after: %s", text);
    }
    undoRedoSignal.send(false);
}

void UndoManager::resetUIManager() {
    mUIManager->clear();
    if (mFactory) mUIManager->setSerializationFactory(mFactory);
}

void UndoManager::undoOutOfTool() {
    {
        akSupport::DebugScope scope("undoOutOfTool", kChannel);
        scope.print("      undoing out of tool");
    }
    // The managers must reach the marked entry while its interface state still exists; it is
    // dropped below, before the interface's manager is cleared.
    restoreCurrentState();
    mQueue.last()->uiState = nullptr;
    mToolMark->uiState = nullptr;
    resetUIManager();
    mBaseUIState = mUIManager->currentState();
    if (mToolMark != mQueue.first()) mQueue.stepBack();
    // With document states 10, 10, 11, 12 and the mark on the second entry, the first is now
    // current and the two in the middle are erased, so one redo goes from 10 straight to 12.
    collapseToolSteps(mQueue.last());
    mToolMark = mQueue.end();
    toolUndoneSignal.send();
}

void UndoManager::markToolStart() {
    if (!mEnabled || !mUndoUI) return;
    commitBoth();
    pushUndoState(true);
    resetUIManager();
    // The state just pushed predates the reset, so the entry takes the cleared manager's state
    // instead.
    if (!mQueue.isEmpty()) mQueue.current()->uiState = mUIManager->currentState();
    collapseToolSteps(mQueue.current());
    mToolMark = mQueue.current();
    mUIManager->beginTransaction();
    mDocumentManager->beginTransaction();
}

void UndoManager::collapseToolSteps(UndoQueue::Position stop) {
    UndoQueue::Position start = mToolMark;
    if (start == mQueue.end()) {
        if (mQueue.isEmpty() || !mQueue.first()->uiState || mQueue.first() == stop) return;
        start = mQueue.first();
    }
    if (start == stop) return;
    start->uiState = nullptr;
    UndoQueue::Position from;
    // start is kept as the point the collapsed steps lead from, unless a neighbour of the run
    // already has its document state. With states 1, 3, 4, 5, 5, start on the 3 and stop on the
    // last 5, the 4 and the first 5 go, leaving 1, 3, 5.
    if (start == mQueue.current())
        from = std::next(start);
    else if (start != mQueue.first() && std::prev(start)->documentState.get() == start->documentState.get())
        from = start;
    else if (stop != mQueue.end() && stop->documentState.get() == start->documentState.get())
        from = start;
    else
        from = std::next(start);
    // Done before the erase, which takes the marked entry out of the list.
    if (from == mToolMark || (from == start && start == mToolMark)) mToolMark = mQueue.end();
    mQueue.erase(from, stop);
}

void UndoManager::eraseUndoStates() {
    if (!mEnabled) return;
    akSupport::DebugScope scope("eraseUndoStates", kChannel);
    scope.print("eraseUndoStates");
    if (mQueue.isEmpty()) return;
    const UndoQueue::Position current = mQueue.current();
    mQueue.erase(std::next(current), mQueue.end());
    mQueue.erase(mQueue.first(), current);
    mToolMark = mQueue.end();
}

void UndoManager::enforceLimits() {
    auto bytes = [this] {
        return static_cast<unsigned>(mDocumentManager->memoryUsage()) +
               static_cast<unsigned>(mUIManager->memoryUsage());
    };
    unsigned used = bytes();
    {
        // Every operation passes here: the print is skipped unread.
        akSupport::DebugScope scope("enforceLimits", kChannel);
        if (scope.isEnabled()) scope.print("undo memory used: %d", static_cast<int>(used));
    }
    if (mQueue.size() < mUndoLimit && used <= mMemoryLimit) return;
    int erased = 0;
    // Stops at the current entry whatever the limits, so entries that can be redone stay too. With
    // a limit of 2 and five entries, the second current, one is erased and four remain.
    while (!mQueue.atFirst() && (used > mMemoryLimit || mQueue.size() > mUndoLimit)) {
        if (mQueue.first() == mToolMark) mToolMark = mQueue.end();
        mQueue.erase(mQueue.first(), std::next(mQueue.first()));
        ++erased;
        used = bytes();
    }
    akSupport::DebugScope scope("enforceLimits", kChannel);
    if (scope.isEnabled())
        scope.print("erased %d undo states, used: %d bytes, undos: %d", erased, static_cast<int>(used),
                    mQueue.size());
}

}  // namespace akUI
